// The device adapter: alarm and frame callbacks of the SDK, stream open and
// close on a device handle, key frames, the clock and the common controls.
#include "sdk_adapter.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <string>

#include "access_lib.h"
#include "dev_sdk_config.h"
#include "platform/shell_cmd.h"
#include "platform_conf.h"

namespace {

bool IsPcmType(int t) { return t == 12 || t == 14 || t == 22 || t == 4; }

// What the unit's encoder is set to for the coded audio types.
struct CodedAudio {
  int type;
  const char* encodeType;
  int sampleRate;
  int bitRate;
};
const CodedAudio kCodedAudio[] = {
    {2, "G.711A", 8000, 64000},
    {20, "AAC", 16000, 16000},
};
const CodedAudio kCodedAudioOther = {0, "G.711", 8000, 64000};

const CodedAudio& CodedAudioOf(int type) {
  for (const CodedAudio& c : kCodedAudio) {
    if (c.type == type) return c;
  }
  return kCodedAudioOther;
}

struct ResolutionRow {
  int stream;
  const char* name;
  int width;
  int height;
};
const ResolutionRow kResolutions[] = {
    {0, "D1", 720, 576},       {0, "960P", 1080, 960}, {0, "1080P", 1920, 1080}, {0, nullptr, 1280, 720},
    {1, "CIF", 320, 288},      {1, "640X360", 640, 360}, {1, "480X360", 480, 360}, {1, nullptr, 640, 480},
};

// True when the step from `last` to `pts` leaves room for a frame between
// them: more than one and a half periods of the configured rate and of the
// step before (a stream whose rate falls, as at night, is no gap after its
// first longer step); never for a time going back.
bool FramesMissedBefore(double last, double pts, int fps, double prevStep) {
  if (fps <= 0) return false;
  const double step = pts - last;
  return step > 1.5 * (1000.0 / fps) && (prevStep <= 0 || step > 1.5 * prevStep);
}

// Builds one video frame in the handle's area and hands it to the sink;
// the handle's mutex is held over building and relay.
void RelayVideo(SdkHandle* h, int streamField, const void* frame, int length, int frameType, double pts,
                bool guard) {
  std::lock_guard<std::mutex> lock(h->mutex);
  StreamSinkFn sink = h->streamSink.load();
  if (sink == nullptr) return;
  void* user = h->streamUser.load();
  bool drop = length < 0 || static_cast<size_t>(length) > kMaxMediaPayload || (frame == nullptr && length > 0);
  const bool reset = h->driftReset.exchange(0) != 0;
  if (reset) h->videoPtsKnown = false;
  if (!drop && guard) {
    if (reset) h->drift.set = false;
    drop = !DriftGuardStep(&h->drift, frameType, pts, MonotonicSeconds());
  }
  if (!drop) {
    const bool gap = h->videoPtsKnown &&
                     FramesMissedBefore(h->lastVideoPts, pts, h->frameRate.load(), h->lastVideoStep);
    h->lastVideoStep = h->videoPtsKnown && pts > h->lastVideoPts ? pts - h->lastVideoPts : 0;
    h->lastVideoPts = pts;
    h->videoPtsKnown = true;
    if (gap && frameType != 1) {
      // A reader left behind is moved on to the service's oldest frame: the
      // P-frames after the gap lack their reference, as after a drop.
      printf("video of stream %d skipped from %.0f to %.0f\n", streamField, pts - h->lastVideoStep, pts);
      drop = true;
    }
  }
  if (drop) {
    StreamDropFn d = h->streamDrop.load();
    if (d != nullptr) d(user);
    return;
  }
  MediaFrameHeader& m = h->hdr;
  m.head.kind[0] = 'v';
  m.head.kind[1] = 'd';
  m.head.frameType = frameType == 1 ? 1 : 2;
  m.head.codec = h->videoCodec.load();
  m.stream = static_cast<uint8_t>(streamField);
  m.sync = 0;
  m.word76 = static_cast<uint16_t>(h->height.load() & 0x0FFF);
  m.word78 = static_cast<uint16_t>(h->width.load() & 0x0FFF);
  m.fps = static_cast<uint8_t>(h->frameRate.load());
  m.packedTime = PackFrameTimeNow();
  if (BuildMediaFramePrefix(h->framePrefix, m, static_cast<size_t>(length)) > 0)
    sink(h->framePrefix, static_cast<const uint8_t*>(frame), length, user);
}

// Builds one audio frame of `payload` in the handle's area and hands it to
// the sink; the caller holds the handle's mutex.
void RelayAudioLocked(SdkHandle* h, StreamSinkFn sink, const void* payload, int length) {
  MediaFrameHeader& m = h->hdr;
  m.head.kind[0] = 'a';
  m.head.kind[1] = 'd';
  m.head.frameType = 0;
  m.head.codec = h->audioCodec.load();
  m.stream = h->audioStreamIndex.load();
  m.sync = 0;
  m.word76 = static_cast<uint16_t>(1 | ((h->audioBits.load() & 0xFF) << 8));
  m.word78 = static_cast<uint16_t>(h->audioRate.load());
  m.fps = 0;
  m.packedTime = PackFrameTimeNow();
  if (BuildMediaFramePrefix(h->framePrefix, m, static_cast<size_t>(length)) > 0)
    sink(h->framePrefix, static_cast<const uint8_t*>(payload), length, h->streamUser.load());
}

bool BadBlock(const void* data, int length) {
  return length < 0 || static_cast<size_t>(length) > kMaxMediaPayload || (data == nullptr && length > 0);
}

// The level alarm's step for one PCM block: the event goes to the alarm
// sink (code 29, flag 1 up, 0 over, the block's level).
void MeasureBlock(SdkHandle* h, const void* data, int length) {
  if (h->threshold <= 0 || h->talk == nullptr || h->talk->DualtalkState() != 0) return;
  const int level = BlockLevel(static_cast<const uint8_t*>(data), length);
  if (level == kLevelNotMeasured) return;
  EventSinkFn sink = h->alarmSink.load();
  const LevelEvent e = LevelStep(&h->level, level, dev_sdk_get_run_ms(), sink != nullptr);
  if (e == LevelEvent::kNone || sink == nullptr) return;
  AlarmReportItem ev;
  memset(&ev, 0, sizeof ev);
  ev.Alarm_code = 29;
  ev.Alarm_flag = e == LevelEvent::kUp ? 1 : 0;
  ev.Alarm_level = level;
  sink(&ev, h->alarmUser.load());
}

void KvsdkDiag(const char* tag, const char* text) { write_bug_log_if(tag, text, 1, 0); }

// Talk playback's event: the broadcast target was reached (code 44).
void TalkEvent(void* user, int code, int flag) {
  SdkHandle* h = static_cast<SdkHandle*>(user);
  EventSinkFn sink = h != nullptr ? h->alarmSink.load() : nullptr;
  if (sink == nullptr) return;
  AlarmReportItem ev;
  memset(&ev, 0, sizeof ev);
  ev.Alarm_code = code;
  ev.Alarm_flag = flag;
  sink(&ev, h->alarmUser.load());
}

}  // namespace

// ---------------------------------------------------------------- records

KvsdkContext* NewKVSDK() {
  KvsdkContext* a = new (std::nothrow) KvsdkContext();
  // The speech preprocessor of the u-law relay, one per process.
  if (a != nullptr && CaptureDenoiserCreate() != 0) printf("speex_preprocess_state_init fail\n");
  return a;
}

void ReleaseKVSDK(KvsdkContext* adapter) {
  if (adapter == nullptr) return;
  CaptureDenoiserDestroy();
  {
    std::lock_guard<std::mutex> lock(adapter->mutex);
    for (BroadcastPacket& p : adapter->broadcast_data_list) delete[] p.data;
    adapter->broadcast_data_list.clear();
  }
  delete adapter;
}

SdkHandle* NewSdkHandle(KvsdkContext* adapter, const char* devid, int denoise, int threshold, int hold) {
  SdkHandle* h = new (std::nothrow) SdkHandle();
  if (h == nullptr) return nullptr;
  snprintf(h->devid, sizeof h->devid, "%s", devid != nullptr ? devid : "");
  h->hdr.head.devid = h->devid;
  h->audioClosed = 1;
  h->adapter = adapter;
  h->denoise = denoise;
  h->threshold = threshold;
  h->hold = hold;
  h->mp3Rate = 16000;
  h->audioBits = 16;
  h->level.threshold = threshold;
  h->level.holdSec = hold;
  TalkOps ops = SdkTalkOps();
  ops.diag = KvsdkDiag;
  ops.event = TalkEvent;
  ops.eventUser = h;
  h->talk = new (std::nothrow) TalkPlayback(ops);
  if (h->talk == nullptr) {
    delete h;
    return nullptr;
  }
  dev_sdk_get_dev_info(&h->devInfo);
  dev_sdk_get_capability(&h->capability);
  h->productType = dev_sdk_get_product_type();
  return h;
}

void FreeSdkHandle(SdkHandle* h) {
  if (h == nullptr) return;
  delete h->talk;  // ends its sync thread
  delete h;
}

// ---------------------------------------------------------------- SDK callbacks

int OnAlarmCallback(AlarmReportItem item, void* user) {
  SdkHandle* h = static_cast<SdkHandle*>(user);
  if (h == nullptr) return 0;
  EventSinkFn sink = h->alarmSink.load();
  if (sink == nullptr) return 0;
  void* sinkUser = h->alarmUser.load();
  AlarmReportItem ev;
  memset(&ev, 0, sizeof ev);
  ev.Year = item.Year;
  ev.Month = item.Month;
  ev.Day = item.Day;
  ev.WDay = item.WDay;
  ev.Hour = item.Hour;
  ev.Minute = item.Minute;
  ev.Second = item.Second;
  ev.Alarm_code = item.Alarm_code;
  ev.Alarm_level = item.Alarm_level;
  // The firmware's text is not trusted to end inside its field.
  char data[sizeof item.Alarm_data + 1];
  memcpy(data, item.Alarm_data, sizeof item.Alarm_data);
  data[sizeof item.Alarm_data] = '\0';
  const int code = item.Alarm_code;
  switch (code) {
    case 1: {
      printf("OnAlarmCallback code=%d, %s, %d, %d\n", code, data, item.Alarm_flag, item.Alarm_level);
      PlatformConf conf;
      memset(&conf, 0, sizeof conf);
      platform_conf_read(&conf);
      const int values[3] = {conf.io_out1, conf.io_out2, conf.io_out3};
      for (int i = 0; i < 3; ++i) {
        const int r = dev_sdk_control_io_output(i + 1, values[i]);
        printf("%s:dev_sdk_control_io_output(%d, %d) ret[%d]\n", "OnAlarmCallback", i + 1, values[i], r);
      }
      break;
    }
    case 14:
    case 22:
      printf("OnAlarmCallback code=%d, %s, %d, %d\n", code, data, item.Alarm_flag, item.Alarm_level);
      ev.Alarm_flag = 1;
      sink(&ev, sinkUser);
      break;
    case 29:
      printf("OnAlarmCallback AUDIO_LSA=%d, %s, %d, %d\n", code, data, item.Alarm_flag, item.Alarm_level);
      ev.Alarm_flag = 1;
      sink(&ev, sinkUser);
      break;
    case 23:
      printf("OnAlarmCallback code=ALARM_CODE_JPEG_CAPTURED, %s, %d, %d\n", data, item.Alarm_flag,
             item.Alarm_level);
      ev.Alarm_flag = 1;
      memcpy(ev.Alarm_data, data, sizeof ev.Alarm_data - 1);
      sink(&ev, sinkUser);
      break;
    case 33:
      sink(&ev, sinkUser);
      printf("OnAlarmCallback code=%d, %s, %d, %d\n", code, data, item.Alarm_flag, item.Alarm_level);
      break;
    case 24:
      printf("OnAlarmCallback code=ALARM_CODE_RS485_DATA, %s, %d, %d\n", data, item.Alarm_flag,
             item.Alarm_level);
      break;
    case 15:
    case 16:
      printf("OnAlarmCallback code=%d, %s, %d, %d\n", code, data, item.Alarm_flag, item.Alarm_level);
      break;
    default:
      printf("OnAlarmCallback other code=%d %s, %d, %d\n", code, data, item.Alarm_flag, item.Alarm_level);
      break;
  }
  return 0;
}

void OnCntlRespCallback(int code, const char* text, void* user) {
  if (user != nullptr) printf("OnCntlRespCallback code=%d, %s\n", code, text != nullptr ? text : "");
}

int OnEventCallback(int code, int value) {
  printf("OnEventCallback code=%d, %d\n", code, value);
  return 0;
}

int OnMainStreamCallback(int stream, const void* frame, int length, int frameType, double pts, int attr6,
                         int attr7, void* user) {
  (void)stream;
  (void)attr6;
  (void)attr7;
  SdkHandle* h = static_cast<SdkHandle*>(user);
  if (h != nullptr) RelayVideo(h, 0, frame, length, frameType, pts, true);
  return 0;
}

int OnSubStreamCallback(int stream, const void* frame, int length, int frameType, double pts, int attr6,
                        int attr7, void* user) {
  (void)stream;
  (void)attr6;
  (void)attr7;
  SdkHandle* h = static_cast<SdkHandle*>(user);
  if (h != nullptr) RelayVideo(h, 1, frame, length, frameType, pts, false);
  return 0;
}

int OnAudioStreamCallback(const void* data, int length, int attr6, void* user, double pts) {
  (void)attr6;
  (void)pts;
  SdkHandle* h = static_cast<SdkHandle*>(user);
  if (h == nullptr) return 0;
  MeasureBlock(h, data, length);
  std::lock_guard<std::mutex> lock(h->mutex);
  StreamSinkFn sink = h->streamSink.load();
  if (sink == nullptr || h->audioClosed.load() != 0) return 0;
  // PCM under a coded type would corrupt that stream: the coded reader
  // serves those.
  if (!PcmReaderRelays(h->audioCodec.load()) || BadBlock(data, length)) return 0;
  const uint8_t* out = nullptr;
  const int n = h->capture.Convert(static_cast<const uint8_t*>(data), length, &out);
  if (n > 0 && out != nullptr) RelayAudioLocked(h, sink, out, n);
  return 0;
}

int OnCodedAudioStreamCallback(const void* data, int length, int attr6, void* user, double pts) {
  (void)attr6;
  (void)pts;
  SdkHandle* h = static_cast<SdkHandle*>(user);
  if (h == nullptr) return 0;
  std::lock_guard<std::mutex> lock(h->mutex);
  StreamSinkFn sink = h->streamSink.load();
  if (sink == nullptr || h->audioClosed.load() != 0) return 0;
  if (!CodedReaderRelays(h->audioCodec.load()) || BadBlock(data, length)) return 0;
  RelayAudioLocked(h, sink, data, length);
  return 0;
}

// ---------------------------------------------------------------- operations

int StartAlarmCallback(KvsdkContext* adapter, SdkHandle* h, int spare, EventSinkFn sink, void* user) {
  (void)adapter;
  (void)spare;
  if (h == nullptr) return 1;
  h->alarmUser = user;
  h->alarmSink = sink;
  const int r = dev_sdk_register_callback(OnAlarmCallback, OnCntlRespCallback, nullptr, h);
  if (h->threshold > 0) dev_sdk_start_audiopcm(0, 0, OnAudioStreamCallback, h);
  printf("StartAlarmCallback=%d\n", r);
  return 1;
}

int SetStreamCallback(KvsdkContext* adapter, SdkHandle* h, int spare, StreamSinkFn sink, void* user) {
  (void)adapter;
  (void)spare;
  if (h == nullptr) return 1;
  std::lock_guard<std::mutex> lock(h->mutex);
  h->streamUser = user;
  h->streamSink = sink;
  return 1;
}

void SetStreamDropCallback(SdkHandle* h, StreamDropFn drop) {
  if (h != nullptr) h->streamDrop = drop;
}

void ResolutionSize(int stream, const char* name, int* width, int* height) {
  const int s = stream == 1 ? 1 : 0;
  for (const ResolutionRow& r : kResolutions) {
    if (r.stream != s) continue;
    if (r.name == nullptr || (name != nullptr && strcmp(r.name, name) == 0)) {
      *width = r.width;
      *height = r.height;
      return;
    }
  }
}

namespace KVSDK {

int OpenStream(KvsdkContext* adapter, SdkHandle* h, int camera, int audioType, int kind, int stream,
               int* outRate) {
  (void)adapter;
  if (h == nullptr || stream < 0 || stream > 1) return 0;
  const int rate = audioType == 22 ? 16000 : audioType == 4 ? (h->denoise < 1 ? 44100 : 16000) : 32000;
  printf("stream open, -%d-%d-%d-%d--\n", camera, audioType, kind, stream);
  const bool wantAudio = kind == 3 || kind == 6;
  const bool wantVideo = kind != 6;
  if (wantAudio) {
    // The relay's resampler and MP3 encoder for this type (none for the
    // others); the callbacks use them under the mutex.
    std::lock_guard<std::mutex> lock(h->mutex);
    if (h->capture.Open(audioType, h->denoise) < 0) {
      printf("audio conversion of type %d cannot be made\n", audioType);
      return 0;
    }
  }
  Audio audio;
  memset(&audio, 0, sizeof audio);
  static Video video;  // 2 KiB; opens are serialised by the stream mutex
  if (kind == 6) {
    printf("audio stream open\n");
  } else {
    if (kind != 3 && kind != 7) printf("only video stream open\n");
    memset(&video, 0, sizeof video);
    dev_sdk_get_VideoConfig(&video);
  }
  dev_sdk_get_AudioConfig(&audio);
  h->encodeSampleRate = audio.Encode.SampleRate;
  h->encodeBitRate = audio.Encode.BitRate;

  if (wantVideo) {
    const EncodeConfig& e = video.Encode.EncodeConfig[stream];
    char format[sizeof e.EncodeFormat + 1] = {};
    memcpy(format, e.EncodeFormat, sizeof e.EncodeFormat);
    char res[sizeof e.Resolution + 1] = {};
    memcpy(res, e.Resolution, sizeof e.Resolution);
    int w = 0, hh = 0;
    ResolutionSize(stream, res, &w, &hh);
    h->videoCodec = strcmp(format, "H265") == 0 ? 3 : 1;
    h->width = w;
    h->height = hh;
    h->frameRate = e.FrameRate;
    h->driftReset = 1;
    const bool sub = stream == 1 && (kind == 3 || kind == 7);
    const int r = dev_sdk_start_video(0, stream, sub ? OnSubStreamCallback : OnMainStreamCallback, h);
    if (r != 0) {
      printf("dev_sdk_start_video(%d) ret[%d]\n", stream, r);
      return 0;
    }
    dev_sdk_request_idr(0, stream);
  }

  if (wantAudio) {
    int r = 0;
    h->audioCodec = static_cast<uint8_t>(audioType);
    h->audioStreamIndex = stream == 1 ? 1 : 0;
    h->audioBits = 16;
    if (IsPcmType(audioType)) {
      h->audioRate = rate;
      // With a level-alarm threshold the main stream's PCM reader runs
      // already.
      if (!(stream == 0 && h->threshold > 0)) r = dev_sdk_start_audiopcm(0, stream, OnAudioStreamCallback, h);
    } else {
      const CodedAudio& c = CodedAudioOf(audioType);
      audio.Capture.Channels = 1;
      snprintf(audio.Encode.EncodeType, sizeof audio.Encode.EncodeType, "%s", c.encodeType);
      audio.Encode.SampleRate = c.sampleRate;
      audio.Encode.BitRate = c.bitRate;
      dev_sdk_set_AudioConfig(&audio);
      // The frames carry the rate the encoder is now set to.
      h->audioRate = c.sampleRate;
      r = dev_sdk_start_audio(0, stream, OnCodedAudioStreamCallback, h);
    }
    if (r != 0) {
      printf("audio reader of stream %d ret[%d]\n", stream, r);
      if (wantVideo) dev_sdk_stop_video(0, stream);
      return 0;
    }
    h->audioClosed = 0;
  }
  if (outRate != nullptr) *outRate = rate;
  return 1;
}

int CloseStream(KvsdkContext* adapter, SdkHandle* h, int camera, int stream, int kind) {
  (void)adapter;
  if (h == nullptr) return 1;
  const int type = h->audioCodec.load();
  printf("KVSDK::CloseStream %d-%d-%d-%d\n", camera, stream, kind, type);
  if (kind == 3 || kind == 6) {
    h->audioClosed = 1;
    if (IsPcmType(type)) {
      if (!(stream == 0 && h->threshold > 0)) dev_sdk_stop_audiopcm(0, stream);
      std::lock_guard<std::mutex> lock(h->mutex);
      h->capture.Close();
    } else {
      dev_sdk_stop_audio(0, stream);
    }
  }
  if (kind == 3 || kind == 7) dev_sdk_stop_video(0, stream);
  return 1;
}

int SetDeviceTime(KvsdkContext* adapter, SdkHandle* h, int year, int month, int day, int hour, int minute,
                  int second, int skip) {
  (void)adapter;
  (void)h;
  printf("KVSDK::SetDeviceTime =%d,%d,%d,%d,%d,%d\n", year, month, day, hour, minute, second);
  if (skip != 0) return 1;
  TimeConfig tc;
  memset(&tc, 0, sizeof tc);
  dev_sdk_get_TimeConfig(&tc);
  DevSdkTimeBlock t;
  memset(&t, 0, sizeof t);
  t.tm[0] = second;
  t.tm[1] = minute;
  t.tm[2] = hour;
  t.tm[3] = day;
  t.tm[4] = month - 1;
  t.tm[5] = year - 1900;
  t.zone = tc.TimeZone;
  dev_sdk_set_time(t);
  return 1;
}

}  // namespace KVSDK

int ForceKeyFrame(KvsdkContext* adapter, SdkHandle* h, int camera, int stream) {
  (void)adapter;
  if (h == nullptr) return 1;
  printf("ForceKeyFrame do it\n");
  dev_sdk_request_idr(camera, stream);
  return 1;
}

int CommonControl(KvsdkContext* adapter, int spare, int type, int a, int b) {
  (void)adapter;
  (void)spare;
  switch (type) {
    case 1:
      dev_sdk_control_led(100, b);
      break;
    case 2:
      printf("common:dev_sdk_set_audio_volumn before(%d, %d)\n", a, b);
      if (b >= 0) dev_sdk_set_audio_volumn(a, b);
      printf("common:dev_sdk_set_audio_volumn after(%d, %d)\n", a, b);
      break;
    case 3: {
      int r = dev_sdk_control_io_output(a, b);
      printf("%s:dev_sdk_control_io_output(%d, %d) ret[%d]\n", "CommonControl", a, b, r);
      int v = 0;
      r = dev_sdk_get_io_output_status(a, &v);
      printf("dev_sdk_get_io_output_status(%d, %d) ret[%d]\n", a, v, r);
      break;
    }
    case 4:
      dev_sdk_set_motion_detect(a);
      break;
    default:
      break;
  }
  return 1;
}

int GetDualtalkState(KvsdkContext* adapter, SdkHandle* h) {
  (void)adapter;
  return h != nullptr && h->talk != nullptr ? h->talk->DualtalkState() : 0;
}

// ---------------------------------------------------------------- talk

int StartDualtalk(KvsdkContext* adapter, SdkHandle* h, int spare, int codec, int rate, int io1, int io2,
                  int io3, int io4, int io5, int io6, int mode, int broadcastType, int target) {
  (void)adapter;
  (void)spare;
  // Outputs 4-6 have no wiring on this unit.
  (void)io4;
  (void)io5;
  (void)io6;
  if (h == nullptr || h->talk == nullptr) return 1;
  return h->talk->StartDualtalk(codec, rate, io1, io2, io3, mode, broadcastType, target);
}

int StopDualtalk(KvsdkContext* adapter, SdkHandle* h) {
  (void)adapter;
  if (h == nullptr || h->talk == nullptr) {
    printf("after StopDualtalk(TRUE)\n");
    return 1;
  }
  return h->talk->StopDualtalk();
}

int SendDualtalkData(KvsdkContext* adapter, SdkHandle* h, const unsigned char* data, int len, uint8_t syncFlag,
                     uint8_t target) {
  (void)adapter;
  if (h == nullptr || h->talk == nullptr) return 0;
  return h->talk->SendDualtalkData(data, len, syncFlag, target);
}

int PlayTalkData(KvsdkContext* adapter, SdkHandle* h, const unsigned char* data, int len) {
  (void)adapter;
  if (h == nullptr || h->talk == nullptr) return 1;
  return h->talk->PlayTalkData(data, len);
}

int StartSyncTalkData(KvsdkContext* adapter, SdkHandle* h) {
  (void)adapter;
  if (h != nullptr && h->talk != nullptr) return h->talk->StartSyncTalkData();
  printf("recv StartSyncTalkData\n");
  return 0;
}

int StopSyncTalkData(KvsdkContext* adapter, SdkHandle* h) {
  (void)adapter;
  if (h != nullptr && h->talk != nullptr) return h->talk->StopSyncTalkData();
  return 0;
}

// ---------------------------------------------------------------- IO and logs

int GetIoState(int spare1, int spare2, int input, int channel, int* value) {
  (void)spare1;
  (void)spare2;
  int v = 0;
  if (input != 0) {
    dev_sdk_get_io_input_status(channel, &v);
  } else {
    dev_sdk_get_io_output_status(channel, &v);
  }
  if (value != nullptr) *value = v;
  return 1;
}

int SetInputAlarmAudioAction(int spare1, int spare2, int store, int channel, int enable, int times,
                             const char* fileName) {
  (void)spare1;
  (void)spare2;
  AudioPlayAction a;
  memset(&a, 0, sizeof a);
  a.Enable = enable;
  a.Times = times;
  a.Intervel = 0;
  snprintf(a.FileName, sizeof a.FileName, "%s", fileName != nullptr ? fileName : "");
  if (store != 0) dev_sdk_set_input_alarm_audio_action(channel, a);
  return 1;
}

int CtrlAudioOutput(int value, int spare, int output) {
  (void)spare;
  if (output > 1) return 0;
  // The node may be missing after a firmware update; mknod fails harmlessly
  // when it is there.
  SystemCmd("mknod /dev/io c 97 0");
  const int fd = open("/dev/io", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    printf("open audio io error\n");
    return 0;
  }
  printf("CtrlAudioOutput=%d\n", output);
  const unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(output)};
  const ssize_t n = write(fd, bytes, sizeof bytes);
  close(fd);
  return n == static_cast<ssize_t>(sizeof bytes) ? 1 : 0;
}

void WriteKvsdkLog(int spare, const char* text) {
  (void)spare;
  write_bug_log_if("CKVSDK", text != nullptr ? text : "", 1, 0);
}

// ---------------------------------------------------------------- wrappers

int SdkOpenStream(KvsdkContext* adapter, SdkHandle* h, int camera, int audioType, int kind, int stream,
                  int* outRate) {
  return KVSDK::OpenStream(adapter, h, camera, audioType, kind, stream, outRate) != 0 ? 0 : 1;
}
int SdkCloseStream(KvsdkContext* adapter, SdkHandle* h, int camera, int stream, int kind) {
  return KVSDK::CloseStream(adapter, h, camera, stream, kind) != 0 ? 0 : 1;
}
int SdkSetStreamCallback(KvsdkContext* adapter, SdkHandle* h, int spare, StreamSinkFn sink, void* user) {
  SetStreamCallback(adapter, h, spare, sink, user);
  return 0;
}
int SdkForceKeyFrame(KvsdkContext* adapter, SdkHandle* h, int camera, int stream) {
  return ForceKeyFrame(adapter, h, camera, stream) != 0 ? 0 : 1;
}
int SdkStartAlarmCallback(KvsdkContext* adapter, SdkHandle* h, int spare, EventSinkFn sink, void* user) {
  return StartAlarmCallback(adapter, h, spare, sink, user) != 0 ? 0 : 1;
}
int SdkSetDeviceTime(KvsdkContext* adapter, SdkHandle* h, int year, int month, int day, int hour, int minute,
                     int second, int skip) {
  return KVSDK::SetDeviceTime(adapter, h, year, month, day, hour, minute, second, skip) != 0 ? 0 : 1;
}
int SdkCommonControl(KvsdkContext* adapter, int spare, int type, int a, int b) {
  return CommonControl(adapter, spare, type, a, b) != 0 ? 0 : 1;
}
int SdkGetDualtalkState(KvsdkContext* adapter, SdkHandle* h) { return GetDualtalkState(adapter, h); }
int SdkStartDualtalk(KvsdkContext* adapter, SdkHandle* h, int spare, int codec, int rate, int io1, int io2,
                     int io3, int io4, int io5, int io6, int mode, int broadcastType, int target) {
  return StartDualtalk(adapter, h, spare, codec, rate, io1, io2, io3, io4, io5, io6, mode, broadcastType,
                       target) != 0
             ? 0
             : 1;
}
int SdkStopDualtalk(KvsdkContext* adapter, SdkHandle* h, int spare) {
  (void)spare;
  return StopDualtalk(adapter, h) != 0 ? 0 : 1;
}
int SdkSendDualtalkData(KvsdkContext* adapter, SdkHandle* h, const unsigned char* data, int len,
                        uint8_t syncFlag, uint8_t target) {
  return SendDualtalkData(adapter, h, data, len, syncFlag, target) != 0 ? 0 : 1;
}
int SdkStartSyncTalk(KvsdkContext* adapter, SdkHandle* h) {
  StartSyncTalkData(adapter, h);
  return 0;
}
int SdkStopSyncTalk(KvsdkContext* adapter, SdkHandle* h) {
  StopSyncTalkData(adapter, h);
  return 0;
}
