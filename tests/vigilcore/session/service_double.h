// Recording test double of the device SDK functions and of the service
// pieces the session calls but other parts build; it registers the
// session's hooks as the program's start-up does. Each test scripts the
// results through g_double and reads back what was called.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "dev_sdk.h"
#include "dev_sdk_config.h"

using DoubleVideoCb = int (*)(int stream, const void* frame, int length, int frameType, double pts, int attr6,
                              int attr7, void* user);
using DoubleAudioCb = int (*)(const void* data, int length, int attr6, void* user, double pts);
template <typename Cb>
struct DoubleReader {
  Cb cb = nullptr;
  void* user = nullptr;
};

struct DoubleScript {
  DevSdkDevInfo devInfo{};
  std::string version = "V1.2.3 build 2024-05-06 10:11:12";
  std::string lanIp = "192.168.1.10";
  int ioIn[4] = {0, 0, 0, 0};
  int ioInResult = 0;
  int ioOut[8] = {};          // last level driven per output channel
  int platformEnable = 0;     // Enable of the PlatformConfig
  int snapResult = 0;
  // Called by the snapshot request (the tests write the file from it).
  std::function<void(const char* dir, const char* name)> onSnap;
  int motionEnable = 0;
  int audioPlayStatus = 0;
  // Audio alarm part: what the getter hands out and the two results.
  AudioAlarm audioAlarm{};
  int audioAlarmGetResult = 0;
  int audioAlarmSetResult = 0;
  int ptzResult = 0;
  // What dev_sdk_get_VideoEncodeConfig hands out.
  VideoEncode videoEncode{};
  // When set, every call is also appended here (for child processes).
  std::string journalPath;
  // Stream readers the code under test started (cleared by their stop).
  int startVideoResult = 0;
  int startAudioResult = 0;
  Audio audioConfig{};
  int timeZone = 8;
  int startTalkResult = 0;
  int titleResult = 0;
};

// What the code under test registered with the SDK.
struct DoubleReaders {
  std::mutex readersMu;
  DoubleReader<DoubleVideoCb> video[4];
  DoubleReader<DoubleAudioCb> audio[2];
  DoubleReader<DoubleAudioCb> audiopcm[2];
  DevSdkAlarmCallback alarmCb = nullptr;
  void* alarmUser = nullptr;
};

class DoubleJournal {
 public:
  void Add(const std::string& line);
  std::vector<std::string> Lines() const;
  bool Has(const std::string& prefix) const;
  int Count(const std::string& prefix) const;
  void Clear();

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

extern DoubleScript g_double;
extern DoubleReaders g_readers;
extern DoubleJournal g_journal;

// What the command dispatcher double answers the commands handed to it. The
// receive thread reads it while the case runs, so it is set under a lock.
struct DispatchScript {
  int result = 1;
  std::string reply1;
  std::string reply2;
};
void ScriptDispatch(const DispatchScript& s);

// Resets the script (the dispatcher's included) and the journal.
void ResetDouble();
// Hands one frame to the started reader of that stream as the SDK would;
// false when none runs.
bool DoubleFeedVideo(int stream, const void* frame, int length, int frameType, double pts);
bool DoubleFeedAudio(bool pcm, int stream, const void* data, int length);
