#include "service_double.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "access_lib.h"
#include "access_util.h"
#include "command_dispatch.h"
#include "device_lib.h"
#include "io_logic.h"
#include "rs485.h"

DoubleScript g_double;
DoubleJournal g_journal;

void DoubleJournal::Add(const std::string& line) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.push_back(line);
  if (!g_double.journalPath.empty()) {
    FILE* f = fopen(g_double.journalPath.c_str(), "a");
    if (f != nullptr) {
      fprintf(f, "%s\n", line.c_str());
      fclose(f);
    }
  }
}

std::vector<std::string> DoubleJournal::Lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

bool DoubleJournal::Has(const std::string& prefix) const { return Count(prefix) > 0; }

int DoubleJournal::Count(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(mu_);
  int n = 0;
  for (const std::string& l : lines_) n += l.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
  return n;
}

void DoubleJournal::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.clear();
}

void ResetDouble() {
  g_double = DoubleScript();
  snprintf(g_double.devInfo.serial, sizeof g_double.devInfo.serial, "%s", "SN-0001");
  const unsigned char mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  memcpy(g_double.devInfo.mac, mac, 6);
  g_journal.Clear();
}

namespace {
std::string Fmt(const char* name, int a) { return std::string(name) + "(" + std::to_string(a) + ")"; }
std::string Fmt(const char* name, int a, int b) {
  return std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")";
}
}  // namespace

// ---------------------------------------------------------------- dev_sdk_

extern "C" {
int dev_sdk_init(int type) {
  g_journal.Add(Fmt("dev_sdk_init", type));
  return 0;
}
int dev_sdk_release(void) {
  g_journal.Add("dev_sdk_release");
  return 0;
}
int dev_sdk_get_dev_info(DevSdkDevInfo* info) {
  g_journal.Add("dev_sdk_get_dev_info");
  *info = g_double.devInfo;
  return 0;
}
uint32_t dev_sdk_get_run_ms(void) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000);
}
int dev_sdk_get_version_info(char* info) {
  g_journal.Add("dev_sdk_get_version_info");
  memset(info, 0, DEVSDK_VERSION_INFO_SIZE);
  snprintf(info, DEVSDK_VERSION_INFO_SIZE, "%s", g_double.version.c_str());
  return 0;
}
int dev_sdk_get_netLanInfo(DevSdkLanInfo* info) {
  memset(info, 0, sizeof *info);
  snprintf(info->IPAddress, sizeof info->IPAddress, "%s", g_double.lanIp.c_str());
  return 0;
}
int dev_sdk_get_VideoEncodeConfig(VideoEncode* cfg) {
  *cfg = g_double.videoEncode;
  return 0;
}
int dev_sdk_get_AudioAlarm(AudioAlarm* cfg) {
  g_journal.Add("dev_sdk_get_AudioAlarm");
  if (g_double.audioAlarmGetResult != 0) return g_double.audioAlarmGetResult;
  *cfg = g_double.audioAlarm;
  return 0;
}
int dev_sdk_get_MotionDetectAlarm(MotionDetectAlarm* cfg) {
  memset(cfg, 0, sizeof *cfg);
  cfg->Enable = g_double.motionEnable;
  return 0;
}
int dev_sdk_set_AudioAlarmAlarm(AudioAlarm* cfg) {
  g_journal.Add("dev_sdk_set_AudioAlarmAlarm(" + std::to_string(cfg->enable_babycry) + "," +
                std::to_string(cfg->sensity_babycry) + "," + std::to_string(cfg->enable_lsd) + "," +
                std::to_string(cfg->sensity_lsd) + ")");
  return g_double.audioAlarmSetResult;
}
int dev_sdk_ptz_trans_data(int channel, DevSdkPtzTransData* data) {
  const int n = data->length < 0 ? 0 : data->length > 18 ? 18 : data->length;
  g_journal.Add("dev_sdk_ptz_trans_data(" + std::to_string(channel) + "," +
                std::to_string(data->length) + "," +
                std::string(reinterpret_cast<const char*>(data->data), static_cast<size_t>(n)) + ")");
  return g_double.ptzResult;
}
int dev_sdk_set_audio_volumn(int input, int output) {
  g_journal.Add(Fmt("dev_sdk_set_audio_volumn", input, output));
  return 0;
}
int dev_sdk_control_led(int gpio, int mode) {
  g_journal.Add(Fmt("dev_sdk_control_led", gpio, mode));
  return 0;
}
int dev_sdk_play_audio_file(const char* path, int times, int value) {
  g_journal.Add(std::string("dev_sdk_play_audio_file(") + path + "," + std::to_string(times) + "," +
                std::to_string(value) + ")");
  return 0;
}
int dev_sdk_app_local_update(const char* path) {
  g_journal.Add(std::string("dev_sdk_app_local_update(") + path + ")");
  return 0;
}
int dev_sdk_stop_audio_file(void) {
  g_journal.Add("dev_sdk_stop_audio_file");
  return 0;
}
int dev_sdk_get_audio_play_status(void) { return g_double.audioPlayStatus; }
int dev_sdk_control_io_output(int channel, int value) {
  g_journal.Add(Fmt("dev_sdk_control_io_output", channel, value));
  if (channel >= 0 && channel < 8) g_double.ioOut[channel] = value;
  return 0;
}
int dev_sdk_get_io_output_status(int channel, int* value) {
  *value = (channel >= 0 && channel < 8) ? g_double.ioOut[channel] : 0;
  return 0;
}
// The shell runner: recorded, never run (fuzzer text included).
int sh_with_timeout(const char* cmd, int timeout_ms) {
  g_journal.Add(std::string("sh_with_timeout(") + (cmd != nullptr ? cmd : "") + "," + std::to_string(timeout_ms) + ")");
  return 0;
}
int dev_sdk_get_io_input_status(int channel, int* value) {
  if (g_double.ioInResult < 0) return g_double.ioInResult;
  *value = (channel >= 1 && channel <= 4) ? g_double.ioIn[channel - 1] : 0;
  return 0;
}
int dev_sdk_get_platformCfg(PlatformConfig* cfg) {
  memset(cfg, 0, sizeof *cfg);
  cfg->Enable = g_double.platformEnable;
  return 0;
}
int dev_sdk_snap_jpeg_file(int stream, int mode, const char* dir, const char* name) {
  g_journal.Add("dev_sdk_snap_jpeg_file(" + std::to_string(stream) + "," + std::to_string(mode) +
                "," + dir + "," + name + ")");
  if (g_double.onSnap) g_double.onSnap(dir, name);
  return g_double.snapResult;
}
}  // extern "C"

// ---------------------------------------------------------------- other parts

CDeviceLib::CDeviceLib() = default;
CDeviceLib::~CDeviceLib() = default;
int CDeviceLib::Start() {
  g_journal.Add("CDeviceLib::Start");
  return 0;
}
int CDeviceLib::SetRunning() { return 0; }
int CDeviceLib::ClearRunning() { return 0; }
int CDeviceLib::PlayTalkAudio(const unsigned char* data, int len, int syncFlag, int target) {
  (void)data;
  g_journal.Add("PlayTalkAudio(" + std::to_string(len) + "," + std::to_string(syncFlag) + "," +
                std::to_string(target) + ")");
  return 0;
}
int CDeviceLib::SetDeviceTime(int year, int month, int day, int hour, int minute, int second, int skip) {
  char b[96];
  snprintf(b, sizeof b, "SetDeviceTime(%04d-%02d-%02d %02d:%02d:%02d,%d)", year, month, day, hour,
           minute, second, skip);
  g_journal.Add(b);
  return 0;
}
int DestroyDeviceSdkInstance() { return 0; }

CAccessUtil::CAccessUtil() = default;
CAccessUtil::~CAccessUtil() = default;
#ifndef VC_DOUBLE_REAL_DISPATCH
// The dispatcher's tests link the real schedules and file senders.
int CAccessUtil::LoadSchedules() { return 0; }
#endif
int CAccessUtil::Start() { return 0; }
int CAccessUtil::Stop() { return 0; }
int CAccessUtil::StopAllStreams() { return 0; }
int CAccessUtil::SetChannelSocket(const sockaddr_in* addr, int sock) {
  (void)addr;
  g_journal.Add(std::string("SetChannelSocket(") + (sock > 0 ? "sock" : "none") + ")");
  return 0;
}
int CAccessUtil::SetChannelActive(int v) {
  g_journal.Add(Fmt("SetChannelActive", v));
  return 0;
}
#ifndef VC_DOUBLE_REAL_DISPATCH
int CAccessUtil::StartDownloadFile(const MediaReq* req, const sockaddr_in* addr, int sock) {
  (void)addr;
  (void)sock;
  g_journal.Add("StartDownloadFile(" + std::to_string(req->id) + "," + std::to_string(req->session) +
                "," + req->path + ")");
  return 0;
}
#endif

int CAccessUtil::StartFtpUpload(const MediaReq* req) {
  g_journal.Add("StartFtpUpload(" + std::to_string(req->id) + "," + std::to_string(req->session) +
                "," + std::to_string(req->transport) + "," + std::to_string(req->deleteAfterSend) +
                "," + req->path + "," + req->name + ")");
  return 0;
}

#ifndef VC_DOUBLE_REAL_DISPATCH
// Scripted replies for the session scenarios; the dispatcher's own tests
// build this file with VC_DOUBLE_REAL_DISPATCH and link the real one.
int parse_message_kvxml(CAccessLib* lib, char* reply1, const RecvFrameInfo* frame, char* reply2) {
  lib->m_timeCmd = lib->SessionNow();
  g_journal.Add(std::string("kvxml:") + reinterpret_cast<const char*>(frame->body));
  snprintf(reply1, kReplyBufSize, "%s", g_double.dispatchReply1.c_str());
  snprintf(reply2, kReplyBufSize, "%s", g_double.dispatchReply2.c_str());
  return g_double.dispatchResult;
}
#endif

#ifndef VC_DOUBLE_REAL_IO
// Recorded stand-ins of the IO logic for the session scenarios; the IO
// tests build this file with VC_DOUBLE_REAL_IO and link the real one.
void reset_io_output_state(CAccessLib* lib) {
  (void)lib;
  g_journal.Add("reset_io_output_state");
}
void ctrl_io_state(CAccessLib* lib, int v1, int v2, int v3, int with3) {
  (void)lib;
  g_journal.Add("ctrl_io_state(" + std::to_string(v1) + "," + std::to_string(v2) + "," +
                std::to_string(v3) + "," + std::to_string(with3) + ")");
}
void read_io_thread(CAccessLib* lib) {
  while (lib->m_bStop.load() == 0) lib->SleepMs(20);
}
void rs485_trans_thread(CAccessLib* lib) {
  while (lib->m_bStop.load() == 0) lib->SleepMs(20);
}
int CAccessLib::OpenSerial() {
  g_journal.Add("OpenSerial");
  m_bSerialOpen = 1;
  return 1;
}
void CAccessLib::CloseSerial() {
  g_journal.Add("CloseSerial");
  m_bSerialOpen = 0;
}
#endif  // VC_DOUBLE_REAL_IO
