// libFuzzer target: bytes from the communication service. They go through
// the frame reader on a socket pair (as many frames as they hold), each
// frame's text through the handler with callbacks set, and the whole input
// as text through GetMessageHeader and ParseAlarmReportParam.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "ipc/aux_link.h"
#include "ipc/aux_message.h"

namespace {

DevSdkData g_sdk;
int g_items = 0;

int OnAlarm(AlarmReportItem it, void*) {
  vcfuzz::Check(strnlen(it.Alarm_data, sizeof it.Alarm_data) < sizeof it.Alarm_data);
  ++g_items;
  return 0;
}
void OnMessage(int, const char* body, void*) { vcfuzz::Check(body != nullptr); }
void OnCall(int) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  vcfuzz::RefuseOutsideSandbox(argv);
  g_sdk.alarm_callback = OnAlarm;
  g_sdk.message_callback = OnMessage;
  g_sdk.call_event_callback = OnCall;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  int big = 1 << 20;
  setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  fcntl(sv[1], F_SETFL, O_NONBLOCK);
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = send(sv[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  shutdown(sv[1], SHUT_WR);
  std::atomic<int32_t> running{1};
  for (;;) {
    std::string text;
    AuxRead r = AuxReadFrame(sv[0], &text, &running);
    if (r == AuxRead::kFailed) break;
    if (r == AuxRead::kFrame) {
      vcfuzz::Check(text.size() <= AUX_FRAME_MAX_TEXT);
      AuxHandleText(&g_sdk, text.c_str());
    }
  }
  close(sv[0]);
  close(sv[1]);

  const std::string text(reinterpret_cast<const char*>(data), size);
  char type[AUX_HEADER_FIELD], code[AUX_HEADER_FIELD], flag[AUX_HEADER_FIELD];
  char* body = nullptr;
  int len = -1;
  int rc = GetMessageHeader(text.c_str(), type, code, flag, &body, &len);
  vcfuzz::Check(strlen(type) < AUX_HEADER_FIELD && strlen(code) < AUX_HEADER_FIELD && strlen(flag) < AUX_HEADER_FIELD);
  if (rc == 0) {
    vcfuzz::Check(body != nullptr && static_cast<int>(strlen(body)) <= len);
    AlarmReportItem* items = nullptr;
    int n = ParseAlarmReportParam(body, &items);
    vcfuzz::Check(n < 0 ? items == nullptr : items != nullptr);
    free(items);
  } else {
    vcfuzz::Check(body == nullptr);
  }
  free(body);
  AlarmReportItem* items = nullptr;
  int n = ParseAlarmReportParam(text.c_str(), &items);
  for (int i = 0; i < n; ++i) vcfuzz::Check(strnlen(items[i].Alarm_data, 128) < 128);
  free(items);
  return 0;
}
