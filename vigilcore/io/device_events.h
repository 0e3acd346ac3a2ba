// The device side's event sink and the snapshot settling rule.
#pragma once

#include <stdint.h>

#include "dev_sdk_alarm.h"
#include "io_logic.h"

class CAccessLib;

// Event codes the sink takes.
constexpr int kEventSyncReached = 44;
constexpr int kEventSnapshot = 23;
constexpr int kEventLevelAlarm = 29;
constexpr int kEventDevAlarmStart = 14;
constexpr int kEventDevAlarmEnd = 33;

constexpr const char* kOfflineEventPrompt = "/tmp/oem/mp3/terror.mp3";
constexpr const char* kSendDelMark = "sended_del";
// Session word and send id of the uploads the unit starts on its own.
constexpr uint32_t kOwnUploadSession = 0xFEDCBA98u;
constexpr uint32_t kOwnUploadId = 0xFEDCBA97u;

// OnDeviceEvent (io_logic.h): 0 taken, -1 refused.

// Settling a snapshot file: its size is read every 50 ms until three
// readings in a row agree (the size before the first counting as 0), or
// the bound passes, when the file counts as empty.
constexpr int kSettlePollMs = 50;
constexpr uint32_t kSettleLimitMs = 5000;

enum class SettleResult { Wait, Ready, Empty };

struct SettleState {
  long long last = 0;  // the size before the first reading counts as 0
  int same = 1;
  uint32_t startMs = 0;
  bool started = false;
};

// One reading: `size` is the file's size (0 for a failed stat).
SettleResult settle_step(SettleState& st, long long size, uint32_t nowMs);

// Polls `path` until it settles: the size when ready, 0 when empty.
long long SettleFile(CAccessLib* lib, const char* path);
