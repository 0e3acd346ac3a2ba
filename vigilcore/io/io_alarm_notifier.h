// The IO-alarm notifier: one 40-byte TCP packet to IOAlarmUrl:IOAlarmPort
// per first-key press, one notifier at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <string>
#include <thread>

class CAccessLib;

constexpr size_t kIoAlarmPacketSize = 40;
constexpr size_t kIoAlarmNameSize = 32;
// Sends of the packet tried before the notifier gives up on a dead peer.
constexpr int kIoAlarmSendTries = 3;

// The packet for a device name (cut to 32 bytes; the length field holds the
// bytes actually sent). Returns 40.
size_t BuildIoAlarmPacket(const char* devname, uint8_t out[kIoAlarmPacketSize]);

// 1 while a notifier runs.
extern std::atomic<int> bInThd;

struct IoAlarmTarget {
  std::string addr;  // dotted IPv4 address
  int port = 0;
  std::string devname;
};

// Connects (a new socket per attempt, one attempt every 1 to 3 s while the
// peer refuses, until the session stops), sends the packet and closes.
// 0 when the whole packet went out, -1 otherwise. Clears bInThd at its end.
int io_alarm_thread(CAccessLib* lib, const IoAlarmTarget& target);

// Owns the notifier thread of the IO-input thread: joined by the next start
// and when the owner goes.
class IoAlarmNotifier {
 public:
  ~IoAlarmNotifier();
  // Starts a notifier with the context's settings unless one runs; true
  // when one was started.
  bool Start(CAccessLib* lib);
  bool Start(CAccessLib* lib, const IoAlarmTarget& target);
  void Join();

 private:
  std::thread thread_;
};
