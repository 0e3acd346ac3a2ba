// libFuzzer target: arbitrary bytes as a configuration document, through the
// whole-document reader (every section reader) and back out through the
// writer, and as an FTP list for the shell-escaping reader. The readers
// log and may touch the unit's files: it runs only inside testbed/devsandbox.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "config/config_document.h"
#include "config/config_sections.h"
#include "config/config_xml.h"
#include "config/xml_dom.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  vcfuzz::RefuseOutsideSandbox(argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the document ends at its first NUL, as a file read does
  IxmlDoc doc = ParseConfigText(text.c_str());
  if (doc) {
    IxmlList hold;
    IXML_Node* root = FirstElementByName(doc.get(), "ORLISKConfig", &hold);
    if (root != nullptr) {
      std::unique_ptr<GlobalConfig> g(new GlobalConfig);
      IxmlList kids = ChildList(root);
      ReadConfigDocument(kids.get(), g.get());
      free(MakeConfigDocumentXml(g.get()));
    }
  }
  // The public part readers, each on the same text: every element reader
  // and the fill-flag paths, then the part's writer.
  std::unique_ptr<GlobalConfig> p(new GlobalConfig());
  for (int fill = 0; fill < 2; ++fill) {
    GetMediaCfgByXml(&p->Media, text.c_str(), fill);
    GetMediaStreamCfgByXml(&p->MediaStream, text.c_str(), fill);
    Media_getVideoCaptureByXml(&p->Media.Video.Capture, text.c_str(), fill);
  }
  Media_getVideoOverlayByXml(&p->Media.Video.Osd, text.c_str());
  Media_getVideoUserOverlayByXml(&p->Media.Video.User, text.c_str());
  GetAlarmConfigByXml(&p->Alarm, text.c_str());
  InputAlarm_getAlarmChannelCfgByXml(&p->Alarm.Input.Channels[0], text.c_str());
  Alarm_getPdByXml(&p->Alarm.Pd, text.c_str());
  getTimeSpanByXml(&p->Alarm.Motion.Spans, text.c_str());
  free(MediaCfgToXml(&p->Media));
  free(MediaStreamCfgToXml(&p->MediaStream));
  free(AlarmConfigToXml(&p->Alarm));
  FTPConfig list[kFtpServers];
  Server_getFtpsByXml_test(list, text.c_str());
  return 0;
}
