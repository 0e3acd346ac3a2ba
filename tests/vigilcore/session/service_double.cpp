#include "service_double.h"
#include "dev_sdk_control.h"
#include "dev_sdk_talk.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "access_lib.h"
#include "access_util.h"
#include "command_dispatch.h"
#include "platform/shell_cmd.h"
#include "device_lib.h"
#include "file_send.h"
#include "io_logic.h"
#include "rs485.h"
#include "sdk_adapter.h"
#include "session_hooks.h"

DoubleScript g_double;
DoubleReaders g_readers;
DoubleJournal g_journal;

namespace {
std::mutex g_dispatchMu;
DispatchScript g_dispatch;
}  // namespace

void ScriptDispatch(const DispatchScript& s) {
  std::lock_guard<std::mutex> lock(g_dispatchMu);
  g_dispatch = s;
}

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
  ScriptDispatch(DispatchScript());
  std::lock_guard<std::mutex> lock(g_readers.readersMu);
  for (auto& r : g_readers.video) r = {};
  for (auto& r : g_readers.audio) r = {};
  for (auto& r : g_readers.audiopcm) r = {};
  g_readers.alarmCb = nullptr;
  g_readers.alarmUser = nullptr;
}

bool DoubleFeedVideo(int stream, const void* frame, int length, int frameType, double pts) {
  DoubleReader<DoubleVideoCb> r;
  {
    std::lock_guard<std::mutex> lock(g_readers.readersMu);
    if (stream < 0 || stream > 3) return false;
    r = g_readers.video[stream];
  }
  if (r.cb == nullptr) return false;
  r.cb(stream, frame, length, frameType, pts, 0, 0, r.user);
  return true;
}

bool DoubleFeedAudio(bool pcm, int stream, const void* data, int length) {
  DoubleReader<DoubleAudioCb> r;
  {
    std::lock_guard<std::mutex> lock(g_readers.readersMu);
    if (stream < 0 || stream > 1) return false;
    r = pcm ? g_readers.audiopcm[stream] : g_readers.audio[stream];
  }
  if (r.cb == nullptr) return false;
  r.cb(data, length, 0, r.user, 0);
  return true;
}

// The session test against the simulated firmware builds this file with
// VC_DOUBLE_REAL_SDK and links the real device library in place of the
// dev_sdk_ calls below.
#ifndef VC_DOUBLE_REAL_SDK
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
  {
    std::lock_guard<std::mutex> lock(g_readers.readersMu);
    for (auto& r : g_readers.video) r = {};
    for (auto& r : g_readers.audio) r = {};
    for (auto& r : g_readers.audiopcm) r = {};
    g_readers.alarmCb = nullptr;
  }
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
#ifdef VC_DOUBLE_REAL_DISPATCH
// The timed shell runner (the server's req_exe_sh, which only the real
// dispatcher runs): recorded, never run (fuzzer text included).
namespace {
int RecordTimedShell(const char* api, const char* line, int timeout_ms, int* result) {
  if (strcmp(api, "sh_with_timeout") != 0) return 0;
  g_journal.Add(std::string("sh_with_timeout(") + line + "," + std::to_string(timeout_ms) + ")");
  *result = 0;
  return 1;
}
const bool g_timedShellRecorded = (SetShellRecorder(RecordTimedShell), true);
}  // namespace
#endif
// Stream readers: a started reader is recorded with its callback and user,
// so tests feed frames through DoubleFeedVideo / DoubleFeedAudio.
int dev_sdk_start_video(int camera, int stream, DevSdkVideoCallback cb, void* user) {
  g_journal.Add(Fmt("dev_sdk_start_video", camera, stream));
  if (stream < 0 || stream > 3) return -2;
  if (g_double.startVideoResult != 0) return g_double.startVideoResult;
  std::lock_guard<std::mutex> lock(g_readers.readersMu);
  g_readers.video[stream] = {cb, user};
  return 0;
}
int dev_sdk_start_audio(int camera, int stream, DevSdkAudioCallback cb, void* user) {
  g_journal.Add(Fmt("dev_sdk_start_audio", camera, stream));
  if (stream < 0 || stream > 1) return -2;
  if (g_double.startAudioResult != 0) return g_double.startAudioResult;
  std::lock_guard<std::mutex> lock(g_readers.readersMu);
  g_readers.audio[stream] = {cb, user};
  return 0;
}
int dev_sdk_start_audiopcm(int camera, int stream, DevSdkAudioCallback cb, void* user) {
  g_journal.Add(Fmt("dev_sdk_start_audiopcm", camera, stream));
  if (stream < 0 || stream > 1) return -2;
  if (g_double.startAudioResult != 0) return g_double.startAudioResult;
  std::lock_guard<std::mutex> lock(g_readers.readersMu);
  g_readers.audiopcm[stream] = {cb, user};
  return 0;
}
int dev_sdk_stop_video(int camera, int stream) {
  g_journal.Add(Fmt("dev_sdk_stop_video", camera, stream));
  std::lock_guard<std::mutex> lock(g_readers.readersMu);
  if (stream >= 0 && stream <= 3) g_readers.video[stream] = {};
  return 0;
}
int dev_sdk_stop_audio(int camera, int stream) {
  g_journal.Add(Fmt("dev_sdk_stop_audio", camera, stream));
  std::lock_guard<std::mutex> lock(g_readers.readersMu);
  if (stream >= 0 && stream <= 1) g_readers.audio[stream] = {};
  return 0;
}
int dev_sdk_stop_audiopcm(int camera, int stream) {
  g_journal.Add(Fmt("dev_sdk_stop_audiopcm", camera, stream));
  std::lock_guard<std::mutex> lock(g_readers.readersMu);
  if (stream >= 0 && stream <= 1) g_readers.audiopcm[stream] = {};
  return 0;
}
int dev_sdk_request_idr(int camera, int stream) {
  g_journal.Add(Fmt("dev_sdk_request_idr", camera, stream));
  return 0;
}
int dev_sdk_register_callback(DevSdkAlarmCallback alarm, DevSdkMessageCallback message, DevSdkLogFunc log,
                              void* user) {
  (void)message;
  (void)log;
  g_journal.Add("dev_sdk_register_callback");
  std::lock_guard<std::mutex> lock(g_readers.readersMu);
  g_readers.alarmCb = alarm;
  g_readers.alarmUser = user;
  return 0;
}
int dev_sdk_get_capability(DevSdkCapability* cap) {
  memset(cap, 0, sizeof *cap);
  return 0;
}
int dev_sdk_get_product_type(void) { return 0; }
int dev_sdk_get_VideoConfig(Video* cfg) {
  memset(cfg, 0, sizeof *cfg);
  const char* res[2] = {"D1", "640X360"};
  const char* enc[2] = {"H264", "H265"};
  const int fps[2] = {25, 15};
  for (int i = 0; i < 2; ++i) {
    snprintf(cfg->Encode.EncodeConfig[i].Resolution, sizeof cfg->Encode.EncodeConfig[i].Resolution, "%s", res[i]);
    snprintf(cfg->Encode.EncodeConfig[i].EncodeFormat, sizeof cfg->Encode.EncodeConfig[i].EncodeFormat, "%s",
             enc[i]);
    cfg->Encode.EncodeConfig[i].FrameRate = fps[i];
  }
  return 0;
}
int dev_sdk_get_AudioConfig(Audio* cfg) {
  *cfg = g_double.audioConfig;
  return 0;
}
int dev_sdk_set_AudioConfig(Audio* cfg) {
  g_journal.Add(std::string("dev_sdk_set_AudioConfig(") + cfg->Encode.EncodeType + "," +
                std::to_string(cfg->Encode.SampleRate) + "," + std::to_string(cfg->Encode.BitRate) + "," +
                std::to_string(cfg->Capture.Channels) + ")");
  g_double.audioConfig = *cfg;
  return 0;
}
int dev_sdk_get_TimeConfig(TimeConfig* cfg) {
  memset(cfg, 0, sizeof *cfg);
  cfg->TimeZone = g_double.timeZone;
  return 0;
}
int dev_sdk_set_time(DevSdkTimeBlock t) {
  char b[96];
  snprintf(b, sizeof b, "dev_sdk_set_time(%04d-%02d-%02d %02d:%02d:%02d,%d)", t.tm[5] + 1900, t.tm[4] + 1,
           t.tm[3], t.tm[2], t.tm[1], t.tm[0], t.zone);
  g_journal.Add(b);
  return 0;
}
int dev_sdk_set_motion_detect(int on) {
  g_journal.Add(Fmt("dev_sdk_set_motion_detect", on));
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
int dev_sdk_system_reboot(void) {
  g_journal.Add("dev_sdk_system_reboot");
  return 0;
}
int dev_sdk_dynamic_overlay_set_title(const char* text, int transparency) {
  g_journal.Add(std::string("dev_sdk_dynamic_overlay_set_title(") + text + "," + std::to_string(transparency) + ")");
  return g_double.titleResult;
}
int dev_sdk_set_VideoEncodeConfig(VideoEncode* cfg) {
  g_journal.Add("dev_sdk_set_VideoEncodeConfig");
  g_double.videoEncode = *cfg;
  return 0;
}
// Talk playback: what reaches the player.
int dev_sdk_stop_audio_play() {
  g_journal.Add("dev_sdk_stop_audio_play");
  return 0;
}
int dev_sdk_start_talk(int mode) {
  g_journal.Add("dev_sdk_start_talk(" + std::to_string(mode) + ")");
  return g_double.startTalkResult;
}
int dev_sdk_talk_play_audio(const void* data, int len, int word1, int word2) {
  (void)data;
  g_journal.Add("dev_sdk_talk_play_audio(" + std::to_string(len) + "," + std::to_string(word1) + "," +
                std::to_string(word2) + ")");
  return 0;
}
int dev_sdk_talk_play_pcm(const void* data, int len) {
  (void)data;
  g_journal.Add("dev_sdk_talk_play_pcm(" + std::to_string(len) + ")");
  return 0;
}
int dev_sdk_talk_playdata(const void* data, int len) {
  (void)data;
  g_journal.Add("dev_sdk_talk_playdata(" + std::to_string(len) + ")");
  return 0;
}
int dev_sdk_set_input_alarm_audio_action(int channel, AudioPlayAction action) {
  g_journal.Add("dev_sdk_set_input_alarm_audio_action(" + std::to_string(channel) + "," +
                std::to_string(action.Enable) + "," + std::to_string(action.Times) + "," + action.FileName + ")");
  return 0;
}
}  // extern "C"
#endif  // VC_DOUBLE_REAL_SDK

#ifdef VC_DOUBLE_REAL_SDK
// The real device library's shell lines (a queue-6 restart, the IO node)
// are recorded, never run.
namespace {
int RecordAnyShell(const char* api, const char* line, int timeout_ms, int* result) {
  (void)timeout_ms;
  g_journal.Add(std::string("shell:") + api + ":" + (line != nullptr ? line : ""));
  *result = 0;
  return 1;
}
const bool g_shellRecorded = (SetShellRecorder(RecordAnyShell), true);
}  // namespace
#endif

// ---------------------------------------------------------------- other parts

#ifndef VC_DOUBLE_REAL_DISPATCH
// The dispatcher's tests link the real file senders.
int StartDownloadFile(CAccessUtil* util, const MediaReq* req, const sockaddr_in* addr, int sock) {
  (void)util;
  (void)addr;
  (void)sock;
  g_journal.Add("StartDownloadFile(" + std::to_string(req->id) + "," + std::to_string(req->session) +
                "," + req->path + ")");
  return 0;
}

int StartFtpUpload(CAccessUtil* util, const MediaReq* req) {
  (void)util;
  g_journal.Add("StartFtpUpload(" + std::to_string(req->id) + "," + std::to_string(req->session) +
                "," + std::to_string(req->transport) + "," + std::to_string(req->deleteAfterSend) +
                "," + req->path + "," + req->name + ")");
  return 0;
}
#endif

#ifndef VC_DOUBLE_REAL_DISPATCH
// Scripted replies for the session scenarios; the dispatcher's own tests
// build this file with VC_DOUBLE_REAL_DISPATCH and link the real one.
int parse_message_kvxml(CAccessLib* lib, char* reply1, const RecvFrameInfo* frame, char* reply2) {
  lib->m_timeCmd = lib->SessionNow();
  const char* xml = reinterpret_cast<const char*>(frame->body);
  g_journal.Add(std::string("kvxml:") + xml);
  // The server's keepalive answer gets what the dispatcher gives it:
  // nothing. The script is for the case's own commands; a keepalive round
  // that passes while one is scripted must not send its replies again.
  if (strstr(xml, "ord=\"period_resp_ret\"") != nullptr) return 1;
  std::lock_guard<std::mutex> lock(g_dispatchMu);
  snprintf(reply1, kReplyBufSize, "%s", g_dispatch.reply1.c_str());
  snprintf(reply2, kReplyBufSize, "%s", g_dispatch.reply2.c_str());
  return g_dispatch.result;
}
#endif

#ifndef VC_DOUBLE_REAL_IO
// Recorded stand-ins of the IO logic for the session scenarios; the IO
// tests build this file with VC_DOUBLE_REAL_IO and link the real one.
int OnDeviceEvent(AlarmReportItem* ev, void* user) {
  (void)user;
  g_journal.Add("OnDeviceEvent(" + std::to_string(ev->Alarm_code) + "," + std::to_string(ev->Alarm_flag) + "," +
                std::to_string(ev->Alarm_level) + "," + ev->Alarm_data + ")");
  return 0;
}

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
int rs485_open_serial(CAccessLib* lib) {
  g_journal.Add("OpenSerial");
  lib->m_bSerialOpen = 1;
  return 1;
}
void rs485_close_serial(CAccessLib* lib) {
  g_journal.Add("CloseSerial");
  lib->m_bSerialOpen = 0;
}
#endif  // VC_DOUBLE_REAL_IO

// ---------------------------------------------------------------- hooks

// What the program's start-up registers with the session. The floors'
// registrations name the IO logic and the file senders: where this file has
// stand-ins of them (built without VC_DOUBLE_REAL_IO, VC_DOUBLE_REAL_DISPATCH)
// the linker takes those, as it does for every other caller.
namespace {
void RegisterSessionHooks() {
  register_media_hooks();
  register_io_hooks();
  register_files_hooks();
  // Not register_command_hooks(): that would link the real dispatcher beside
  // the scripted one.
  g_sessionHooks.dispatchXml = parse_message_kvxml;
}
const bool g_sessionHooksRegistered = (RegisterSessionHooks(), true);
}  // namespace
