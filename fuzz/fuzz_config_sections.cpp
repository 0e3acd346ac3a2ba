// libFuzzer target: arbitrary bytes as configuration text for one reader a
// run: the whole-document reader (every section reader) and its writer, a
// public part reader and its part's writer, or the FTP list of the
// shell-escaping reader. The first byte picks the reader (low bits) and the
// fill flag (top bit); the rest is the text. One parse a run keeps the
// target fast enough to find something in a short run; every reader still
// gets every kind of text over the runs. The readers log and may touch the
// unit's files: it runs only inside testbed/devsandbox.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/xml_dom.h"
#include "config/config_document.h"
#include "config/config_sections.h"
#include "config/config_xml.h"
#include "fuzz_support.h"

namespace {

void WholeDocument(const char* text, int, GlobalConfig* g) {
  IxmlDoc doc = ParseConfigText(text);
  if (!doc) return;
  IxmlList hold;
  IXML_Node* root = FirstElementByName(doc.get(), "ORLISKConfig", &hold);
  if (root == nullptr) return;
  IxmlList kids = ChildList(root);
  ReadConfigDocument(kids.get(), g);
  free(MakeConfigDocumentXml(g));
}

void Media(const char* text, int fill, GlobalConfig* g) {
  GetMediaCfgByXml(&g->Media, text, fill);
  free(MediaCfgToXml(&g->Media));
}

void MediaStream(const char* text, int fill, GlobalConfig* g) {
  GetMediaStreamCfgByXml(&g->MediaStream, text, fill);
  free(MediaStreamCfgToXml(&g->MediaStream));
}

void Capture(const char* text, int fill, GlobalConfig* g) {
  Media_getVideoCaptureByXml(&g->Media.Video.Capture, text, fill);
  free(MediaCfgToXml(&g->Media));
}

void Overlay(const char* text, int, GlobalConfig* g) {
  Media_getVideoOverlayByXml(&g->Media.Video.Osd, text);
  free(MediaCfgToXml(&g->Media));
}

void UserOverlay(const char* text, int, GlobalConfig* g) {
  Media_getVideoUserOverlayByXml(&g->Media.Video.User, text);
  free(MediaCfgToXml(&g->Media));
}

void Alarm(const char* text, int, GlobalConfig* g) {
  GetAlarmConfigByXml(&g->Alarm, text);
  free(AlarmConfigToXml(&g->Alarm));
}

void AlarmChannel(const char* text, int, GlobalConfig* g) {
  InputAlarm_getAlarmChannelCfgByXml(&g->Alarm.Input.Channels[0], text);
  free(AlarmConfigToXml(&g->Alarm));
}

void Pd(const char* text, int, GlobalConfig* g) {
  Alarm_getPdByXml(&g->Alarm.Pd, text);
  free(AlarmConfigToXml(&g->Alarm));
}

void Spans(const char* text, int, GlobalConfig* g) {
  getTimeSpanByXml(&g->Alarm.Motion.Spans, text);
  free(AlarmConfigToXml(&g->Alarm));
}

void FtpList(const char* text, int, GlobalConfig*) {
  FTPConfig list[kFtpServers];
  Server_getFtpsByXml_test(list, text);
}

// The order is the seeds' too (fuzz/tools/make_seeds.py, CONFIG_READERS).
void (*const kReaders[])(const char*, int, GlobalConfig*) = {
    WholeDocument, Media, MediaStream, Capture, Overlay, UserOverlay,
    Alarm,         AlarmChannel, Pd, Spans, FtpList,
};
constexpr size_t kReaderCount = sizeof(kReaders) / sizeof(kReaders[0]);

// One record for every run: a fresh one a run is a large block, mapped and
// faulted in anew under ASan.
GlobalConfig* g_config = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  vcfuzz::RefuseOutsideSandbox(argv);
  g_config = new GlobalConfig();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t pick = (data[0] & 0x7F) % kReaderCount;
  const int fill = data[0] >> 7;
  // The text ends at its first NUL, as a file read does.
  const std::string text(reinterpret_cast<const char*>(data + 1),
                         strnlen(reinterpret_cast<const char*>(data + 1), size - 1));
  // Each run starts from the same zeroed record, as the readers' callers do.
  memset(g_config, 0, sizeof(*g_config));
  kReaders[pick](text.c_str(), fill, g_config);
  return 0;
}
