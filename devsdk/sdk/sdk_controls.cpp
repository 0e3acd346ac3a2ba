// Device controls of the public API: key frames and prompt files through the
// media service, PTZ data through the aux queue, the clock, and the audio and
// alarm settings stored through the main-control service.
#include <string.h>

#include <algorithm>
#include <memory>

#include "base/wire_le.h"
#include "dev_sdk_config.h"
#include "ipc/aux_queue.h"
#include "ipc/media_client.h"
#include "ipc/sys_commands.h"

extern "C" {

int ReadAudioPlayStatus(void);

int dev_sdk_request_idr(int, int stream) {
  MediaMsgRequestIdr(stream);
  return 0;
}

int dev_sdk_play_audio_file(const char* path, int times, int value) {
  return SetPlayAudioFileStart(path, times, value, 3);
}

int dev_sdk_stop_audio_file(void) { return SetPlayAudioFileStop(); }

int dev_sdk_get_audio_play_status(void) { return ReadAudioPlayStatus(); }

int dev_sdk_ptz_trans_data(int, DevSdkPtzTransData* data) {
  if (!data) return -1;
  unsigned char rec[24] = {};
  const int length = std::max(0, std::min<int>(data->length, DEVSDK_PTZ_TRANS_MAX));
  devsdk::PutLeI32(rec, length);
  memcpy(rec + 4, data->data, static_cast<size_t>(length));
  return AuxMsgPTZCmdTransData(rec);
}

int dev_sdk_set_AudioConfig(Audio* cfg) { return MsgSetAudioConfig(cfg); }

int dev_sdk_set_AudioAlarmAlarm(AudioAlarm* cfg) { return MsgSetAudioAlarm(cfg); }

int dev_sdk_set_time(DevSdkTimeBlock time) {
  SysTimeWords tm;
  memcpy(tm.w, time.tm, sizeof tm.w);
  return MsgSetSystemTime(tm, time.zone, 1);
}

int dev_sdk_set_audio_volumn(int input, int output) {
  AudioCapture cap;
  memset(&cap, 0, sizeof cap);
  if (dev_sdk_get_AudioCaptureConfig(&cap) != 0) return -1;
  cap.Volume = static_cast<int16_t>(std::clamp(input, 0, 100));
  cap.VolumePlay = static_cast<int16_t>(std::clamp(output, 0, 100));
  return MsgSetAudioCapture(&cap) == 0 ? 0 : -1;
}

int dev_sdk_set_motion_detect(int on) {
  // Records of several KiB stay off the caller's stack.
  std::unique_ptr<MotionDetectAlarm> md(new MotionDetectAlarm());
  if (dev_sdk_get_MotionDetectAlarm(md.get()) != 0) return -1;
  md->Enable = on > 0 ? 1 : 0;
  return MsgSetMotionDetectAlarm(md.get()) == 0 ? 0 : -1;
}

int dev_sdk_set_input_alarm_audio_action(int channel, AudioPlayAction action) {
  if (channel < 1 || channel > 4) channel = 1;
  std::unique_ptr<InputAlarm> in(new InputAlarm());
  if (dev_sdk_get_InputAlarm(in.get()) != 0) return -1;
  in->Channels[channel - 1].Play = action;
  return MsgSetInputAlarm(in.get()) == 0 ? 0 : -1;
}

}  // extern "C"
