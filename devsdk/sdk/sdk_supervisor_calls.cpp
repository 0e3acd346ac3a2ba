// Main-control calls that only the supervisor's build of the library offers.
#include "sdk/sdk_supervisor_calls.h"

#include <cstdio>
#include <cstring>

#include "dev_sdk_control.h"
#include "ipc/sys_commands.h"

extern "C" {

int dev_sdk_get_serial_hex(char* out) {
  if (out == nullptr) return -1;
  // A short answer leaves the rest of the buffer: start from zeros.
  unsigned char sn[8] = {};
  const int r = MsgGetDeviceSerialNumber(reinterpret_cast<char*>(sn));
  if (r != 0) return r;
  snprintf(out, 17, "%02X%02X%02X%02X%02X%02X%02X%02X", sn[0], sn[1], sn[2], sn[3], sn[4], sn[5], sn[6], sn[7]);
  return r;
}

int NotifyIndexedAlarm(int index) {
  static const int kCodes[] = {151, 152, 153, 154};
  if (index < 0 || index >= static_cast<int>(sizeof kCodes / sizeof kCodes[0])) return -1;
  const unsigned char data[220] = {};
  return MsgNotifyAlarm(kCodes[index], 0, 1, data);
}

}  // extern "C"
