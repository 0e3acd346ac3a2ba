// The CKVSDK adapter: the device SDK's streams and alarms turned into media
// frames for the stream sink and events for the event sink. Its operations
// return 1 for success and 0 for failure; the Sdk... wrappers the rest of
// the alarm service calls return the inverse.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

#include "dev_sdk.h"
#include "dev_sdk_alarm.h"
#include "dev_sdk_stream.h"
#include "capture_audio.h"
#include "media_frame.h"
#include "talk_playback.h"

struct Audio;

// One media frame: `prefix` (kMediaFramePrefix bytes: the length word and
// the header) followed on the wire by `len` payload bytes where the reader
// left them.
using StreamSinkFn = int (*)(const uint8_t* prefix, const uint8_t* payload, int len, void* user);
using StreamDropFn = void (*)(void* user);
using EventSinkFn = int (*)(AlarmReportItem* ev, void* user);

// One broadcast audio packet of the talk queue.
struct BroadcastPacket {
  uint8_t syncFlag = 0;
  uint8_t target = 0;
  uint32_t stamp = 0;
  int32_t length = 0;
  uint8_t* data = nullptr;
};

// The adapter context (one per process).
struct KvsdkContext {
  std::list<BroadcastPacket> broadcast_data_list;
  int32_t syncMode = 0;
  int32_t targetReached = 0;
  int32_t target = 0;
  uint32_t syncStart = 0;
  pthread_t syncThread = 0;
  int32_t stopRequest = 1;
  int32_t need_sync_broadcast = 0;
  int32_t inLoop = 0;
  std::mutex mutex;
  int32_t syncTalkMark = 0;
  int32_t noTrimming = 1;
};

// One device handle (one per login; the alarm service has two).
struct SdkHandle {
  // The length word and header of the frame being relayed: the payload is
  // sent from the reader's copy, not copied behind them.
  uint8_t framePrefix[kMediaFramePrefix];
  char devid[64];
  std::atomic<StreamSinkFn> streamSink;
  std::atomic<void*> streamUser;
  std::atomic<StreamDropFn> streamDrop;
  std::atomic<uint8_t> videoCodec;
  std::atomic<int32_t> width, height, frameRate;
  DriftGuard drift;  // the main stream's reference, touched on its reader thread
  std::atomic<int32_t> driftReset;  // 1: the next frame sets the reference
  // The last relayed video frame's time, touched on its reader thread under
  // the mutex: a jump past it means the service skipped frames.
  double lastVideoPts;
  double lastVideoStep;  // the step before it; 0 when not known
  bool videoPtsKnown;
  std::atomic<int32_t> audioClosed;
  uint16_t mp3Rate;
  std::atomic<int32_t> audioRate;
  std::atomic<int32_t> audioBits;
  std::atomic<uint8_t> audioCodec;
  std::atomic<uint8_t> audioStreamIndex;
  int32_t encodeSampleRate;  // of the Audio configuration read at the open
  int32_t encodeBitRate;
  // The relay's conversions (resampler, MP3 encoder), made by the open and
  // freed by the close under the mutex.
  CaptureConverter capture;
  // Talk playback: codec, rate, outputs, talk state and broadcast queue.
  TalkPlayback* talk;
  MediaFrameHeader hdr;  // identifier set at login: no allocation per frame
  std::atomic<EventSinkFn> alarmSink;
  std::atomic<void*> alarmUser;
  DevSdkDevInfo devInfo;
  DevSdkCapability capability;
  int32_t productType;
  KvsdkContext* adapter;
  int32_t denoise;
  int32_t threshold;
  int32_t hold;
  // The level alarm: touched only on the PCM reader thread of stream 0.
  LevelAlarm level;
  std::mutex mutex;
};

// ---------------------------------------------------------------- records

KvsdkContext* NewKVSDK();
void ReleaseKVSDK(KvsdkContext* adapter);
SdkHandle* NewSdkHandle(KvsdkContext* adapter, const char* devid, int denoise, int threshold, int hold);
void FreeSdkHandle(SdkHandle* h);

// ---------------------------------------------------------------- SDK callbacks

int OnAlarmCallback(AlarmReportItem item, void* user);
void OnCntlRespCallback(int code, const char* text, void* user);
int OnEventCallback(int code, int value);
int OnMainStreamCallback(int stream, const void* frame, int length, int frameType, double pts, int attr6,
                         int attr7, void* user);
int OnSubStreamCallback(int stream, const void* frame, int length, int frameType, double pts, int attr6,
                        int attr7, void* user);
// The PCM reader's entry: every block is measured for the level alarm and
// relayed (converted) for the PCM types.
int OnAudioStreamCallback(const void* data, int length, int attr6, void* user, double pts);
// The coded-audio reader's entry: blocks relayed as they came for the coded
// types, never measured.
int OnCodedAudioStreamCallback(const void* data, int length, int attr6, void* user, double pts);

// ---------------------------------------------------------------- adapter operations

int StartAlarmCallback(KvsdkContext* adapter, SdkHandle* h, int spare, EventSinkFn sink, void* user);
int SetStreamCallback(KvsdkContext* adapter, SdkHandle* h, int spare, StreamSinkFn sink, void* user);
// Where the adapter reports a video frame it dropped itself.
void SetStreamDropCallback(SdkHandle* h, StreamDropFn drop);
namespace KVSDK {
int OpenStream(KvsdkContext* adapter, SdkHandle* h, int camera, int audioType, int kind, int stream,
               int* outRate);
int CloseStream(KvsdkContext* adapter, SdkHandle* h, int camera, int stream, int kind);
int SetDeviceTime(KvsdkContext* adapter, SdkHandle* h, int year, int month, int day, int hour, int minute,
                  int second, int skip);
}  // namespace KVSDK
int ForceKeyFrame(KvsdkContext* adapter, SdkHandle* h, int camera, int stream);
int CommonControl(KvsdkContext* adapter, int spare, int type, int a, int b);
int GetDualtalkState(KvsdkContext* adapter, SdkHandle* h);
int StartDualtalk(KvsdkContext* adapter, SdkHandle* h, int spare, int codec, int rate, int io1, int io2,
                  int io3, int io4, int io5, int io6, int mode, int broadcastType, int target);
int StopDualtalk(KvsdkContext* adapter, SdkHandle* h);
int SendDualtalkData(KvsdkContext* adapter, SdkHandle* h, const unsigned char* data, int len, uint8_t syncFlag,
                     uint8_t target);
int PlayTalkData(KvsdkContext* adapter, SdkHandle* h, const unsigned char* data, int len);
int StartSyncTalkData(KvsdkContext* adapter, SdkHandle* h);
int StopSyncTalkData(KvsdkContext* adapter, SdkHandle* h);
// The input (flag non-zero) or output state of a channel; 1.
int GetIoState(int spare1, int spare2, int input, int channel, int* value);
// Builds the sound action of an input-alarm channel and stores it when
// `store` is non-zero; 1.
int SetInputAlarmAudioAction(int spare1, int spare2, int store, int channel, int enable, int times,
                             const char* fileName);
// Drives the audio output switch through the IO device (outputs 0 and 1;
// others: nothing).
int CtrlAudioOutput(int value, int spare, int output);
// Appends to the diagnostics log under "CKVSDK".
void WriteKvsdkLog(int spare, const char* text);

// ---------------------------------------------------------------- wrappers (0 success)

int SdkOpenStream(KvsdkContext* adapter, SdkHandle* h, int camera, int audioType, int kind, int stream,
                  int* outRate);
int SdkCloseStream(KvsdkContext* adapter, SdkHandle* h, int camera, int stream, int kind);
int SdkSetStreamCallback(KvsdkContext* adapter, SdkHandle* h, int spare, StreamSinkFn sink, void* user);
int SdkForceKeyFrame(KvsdkContext* adapter, SdkHandle* h, int camera, int stream);
int SdkStartAlarmCallback(KvsdkContext* adapter, SdkHandle* h, int spare, EventSinkFn sink, void* user);
int SdkSetDeviceTime(KvsdkContext* adapter, SdkHandle* h, int year, int month, int day, int hour, int minute,
                     int second, int skip);
int SdkCommonControl(KvsdkContext* adapter, int spare, int type, int a, int b);
int SdkGetDualtalkState(KvsdkContext* adapter, SdkHandle* h);
int SdkStartDualtalk(KvsdkContext* adapter, SdkHandle* h, int spare, int codec, int rate, int io1, int io2,
                     int io3, int io4, int io5, int io6, int mode, int broadcastType, int target);
int SdkStopDualtalk(KvsdkContext* adapter, SdkHandle* h, int spare);
int SdkSendDualtalkData(KvsdkContext* adapter, SdkHandle* h, const unsigned char* data, int len,
                        uint8_t syncFlag, uint8_t target);
int SdkStartSyncTalk(KvsdkContext* adapter, SdkHandle* h);
int SdkStopSyncTalk(KvsdkContext* adapter, SdkHandle* h);

// Width and height of a stream's resolution name (the stream's encode entry).
void ResolutionSize(int stream, const char* name, int* width, int* height);
