#include "ipc/aux_link.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "base/wire_le.h"
#include "dev_sdk_aux.h"
#include "ipc/aux_message.h"
#include "ipc/aux_queue.h"

namespace {

// The alarm code of call events and hang-ups; an item of this code with flag
// 2 is the call-number notice. The supervisor's build uses its own code.
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
constexpr int kCallEventCode = 150;
#else
constexpr int kCallEventCode = 44;
#endif

constexpr int kIoTimeoutMs = 1000;
constexpr int kPollMs = 10;  // a queue without a wake descriptor is looked at this often
// How long an idle link sleeps before it looks at the stop flag again; the
// release also wakes it at once through the queue.
constexpr int kStopCheckMs = 500;

void SleepMs(int ms) {
  struct timespec ts = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

bool Running(const std::atomic<int32_t>* running) { return !running || running->load() != 0; }

// Exactly `size` bytes; false on closure, error or time-out.
bool RecvAll(int fd, void* buf, size_t size, const std::atomic<int32_t>* running) {
  auto* p = static_cast<unsigned char*>(buf);
  size_t got = 0;
  while (got < size) {
    if (!Running(running)) return false;
    struct pollfd pfd = {fd, POLLIN, 0};
    int r = poll(&pfd, 1, kIoTimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = recv(fd, p + got, size - got, 0);
    if (n < 0 && (errno == EINTR)) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

int OpenLink(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SDK_LOG(8, "socket error, err = %s", strerror(errno));
    return -1;
  }
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    SDK_LOG(8, "set optioin SO_REUSEADDR failed, errno = %d, error info = %s", errno, strerror(errno));
  struct timeval tv = {kIoTimeoutMs / 1000, 0};
  if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
    SDK_LOG(8, "set optioin SO_SNDTIMEO failed, errno = %d, error info = %s", errno, strerror(errno));
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    SDK_LOG(8, "set optioin SO_RCVTIMEO failed, errno = %d, error info = %s", errno, strerror(errno));
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0) {
    SDK_LOG(8, "CTcpStreamSend::SendFrame(): connect aux_server failed! err=%s", strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

// Sends the oldest queued frame whole; it is dropped either way (a frame the
// peer refuses must not wedge the link). False when the connection failed.
bool SendOldest(DevSdkData* sdk, int fd) {
  FrameItem item = {nullptr, 0, 0};
  if (frame_mgr_pop(&sdk->aux_queue, &item) <= 0) return true;
  bool ok = AuxSendAll(fd, item.data, static_cast<size_t>(item.size), &sdk->aux_running);
  free(item.data);
  if (!ok) SDK_LOG(8, "send request failed, err = %s", strerror(errno));
  return ok;
}

// Drains the queue's wake descriptor: it counts pushes, not frames.
void TakeWakes(int wake) {
  uint64_t n;
  while (read(wake, &n, sizeof n) == static_cast<ssize_t>(sizeof n)) {
  }
}

// The read-write loop of one connection; returns when it ends. It sleeps
// in poll until the peer sends, a frame is queued (the queue's wake
// descriptor) or the stop flag may have changed.
void Serve(DevSdkData* sdk, int fd) {
  const int wake = frame_mgr_wake_fd(&sdk->aux_queue);
  while (sdk->aux_running.load() != 0) {
    // Writability is asked only with frames queued: an idle link must not spin.
    const bool queued = frame_mgr_count(&sdk->aux_queue) > 0;
    struct pollfd pfd[2] = {{fd, static_cast<short>(POLLIN | (queued ? POLLOUT : 0)), 0}, {wake, POLLIN, 0}};
    int r = poll(pfd, wake >= 0 ? 2 : 1, wake >= 0 ? kStopCheckMs : kPollMs);
    if (r < 0) {
      if (errno == EINTR) {
        SleepMs(1);
        continue;
      }
      SDK_LOG(8, "select failed, err=%s", strerror(errno));
      return;
    }
    if (r == 0) continue;
    if (wake >= 0 && (pfd[1].revents & POLLIN)) TakeWakes(wake);
    if ((pfd[0].revents & POLLOUT) && !SendOldest(sdk, fd)) return;
    if (pfd[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      std::string text;
      switch (AuxReadFrame(fd, &text, &sdk->aux_running)) {
        case AuxRead::kFrame:
          AuxHandleText(sdk, text.c_str());
          break;
        case AuxRead::kBadFlag:
        case AuxRead::kBadSize:
          break;
        case AuxRead::kFailed:
          return;
      }
    }
  }
}

}  // namespace

AuxRead AuxReadFrame(int fd, std::string* text, const std::atomic<int32_t>* running) {
  unsigned char word[4];
  if (!RecvAll(fd, word, 4, running)) {
    SDK_LOG(8, "recv flag failed, err = %s", strerror(errno));
    return AuxRead::kFailed;
  }
  const uint32_t flag = devsdk::GetLe32(word);
  if (flag != AUX_FRAME_FLAG) {
    SDK_LOG(8, "Got bad flag, flag = 0x%08x", flag);
    return AuxRead::kBadFlag;
  }
  if (!RecvAll(fd, word, 4, running)) {
    SDK_LOG(8, "recv size failed, err = %s", strerror(errno));
    return AuxRead::kFailed;
  }
  const int32_t size = devsdk::GetLeI32(word);
  if (size <= 0 || size > AUX_FRAME_MAX_TEXT) {
    SDK_LOG(8, "Got bad msgSize!!!");
    return AuxRead::kBadSize;
  }
  text->assign(static_cast<size_t>(size), '\0');
  if (!RecvAll(fd, &(*text)[0], static_cast<size_t>(size), running)) {
    SDK_LOG(8, "read msgSock failed, err = %s", strerror(errno));
    text->clear();
    return AuxRead::kFailed;
  }
  // A NUL inside ends the text, as it would for the parser.
  text->resize(strlen(text->c_str()));
  return AuxRead::kFrame;
}

bool AuxSendAll(int fd, const void* data, size_t size, const std::atomic<int32_t>* running) {
  const auto* p = static_cast<const unsigned char*>(data);
  size_t sent = 0;
  while (sent < size) {
    if (!Running(running)) return false;
    ssize_t n = send(fd, p + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the send time-out of 1 s ends it too
    sent += static_cast<size_t>(n);
  }
  return true;
}

void AuxHandleText(DevSdkData* sdk, const char* text) {
  char type[AUX_HEADER_FIELD], code[AUX_HEADER_FIELD], flag[AUX_HEADER_FIELD];
  char* body = nullptr;
  int body_len = 0;
  if (GetMessageHeader(text, type, code, flag, &body, &body_len) < 0) {
    SDK_LOG(8, "Got bad message!!!");
    return;
  }
  if (strcmp(code, "CMD_USER_AUTH") == 0 && strcmp(flag, "0") == 0) {
    SDK_LOG(8, "CAuxClient::MainThread(): login ok!");
  } else if (strcmp(code, "CMD_REPORT_ALARM") == 0) {
    AlarmReportItem* items = nullptr;
    int n = ParseAlarmReportParam(body, &items);
    for (int i = 0; i < n; ++i) {
      AlarmReportItem& it = items[i];
      void (*call_event)(int) = sdk->call_event_callback.load();
      if (it.Alarm_code == kCallEventCode && it.Alarm_flag == 2 && call_event)
        call_event(static_cast<int>(strtol(it.Alarm_data, nullptr, 10)));
      DevSdkAlarmCallback alarm = sdk->alarm_callback.load();
      if (alarm) alarm(it, sdk->user.load());
    }
    free(items);
  } else if (strcmp(code, "PTZ_CMD") == 0) {
    // Answers to PTZ commands are not used.
  } else if (DevSdkMessageCallback message = sdk->message_callback.load()) {
    message(0, body, sdk->user.load());
  }
  free(body);
}

extern "C" {

int AuxSendFrame(DevSdkData* sdk, const char* text, int length) {
  if (!sdk || !text || length <= 0) return -1;
  std::string frame = AuxFrameBytes(std::string(text, static_cast<size_t>(length)));
  void* data = malloc(frame.size());
  if (!data) return -1;
  memcpy(data, frame.data(), frame.size());
  if (frame_mgr_push(&sdk->aux_queue, data, static_cast<int>(frame.size()), 0) < 0) {
    free(data);
    return -1;
  }
  return 0;
}

void* aux_thread(void* arg) {
  auto* sdk = static_cast<DevSdkData*>(arg);
  const int port = sdk->media_stream.PTZPort;
  const Account& account = sdk->user_config.Accounts[0];
  char user[sizeof account.Username + 1] = {};
  char password[sizeof account.Password + 1] = {};
  memcpy(user, account.Username, sizeof account.Username);
  memcpy(password, account.Password, sizeof account.Password);
  SDK_LOG(8, "aux_thread enter main loop, running = %d", sdk->aux_running.load());
  while (sdk->aux_running.load() != 0) {
    int fd = OpenLink(port);
    if (fd < 0) {
      SleepMs(100);
      continue;
    }
    SDK_LOG(8, "connect aux_server ok!!!");
    // The login goes first on every connection: the service drops what comes
    // before it. Frames queued meanwhile follow.
    std::string login = AuxFrameBytes(AuxUserAuthText(user, password));
    const bool logged = AuxSendAll(fd, login.data(), login.size(), &sdk->aux_running);
    memset(&login[0], 0, login.size());
    if (logged) {
      SDK_LOG(8, "aux_thread enter read write loop...");
      Serve(sdk, fd);
    } else {
      SDK_LOG(8, "send request failed, err = %s", strerror(errno));
    }
    close(fd);
    SDK_LOG(8, "aux_thread exit read write loop, running = %d", sdk->aux_running.load());
  }
  memset(password, 0, sizeof password);
  SDK_LOG(8, "aux_thread exit main loop");
  return nullptr;
}

namespace {

bool Started() { return gSdkData.initialised.load() != 0 || gSdkData.aux_running.load() != 0; }

}  // namespace

int dev_sdk_aux_system_control(int, int code, const char* text) {
  if (!text || !Started()) return -1;
  char number[16];
  snprintf(number, sizeof number, "%d", code);
  std::string msg = AuxEnvelope("SYSTEM_CONTROL_MESSAGE", number, "0", text);
  return AuxSendFrame(&gSdkData, msg.c_str(), static_cast<int>(msg.size()));
}

int dev_sdk_aux_ptz_control(int, const char* text) {
  if (!text || !Started()) return -1;
  std::string msg = AuxEnvelope("PTZ_CONTROL_MESSAGE", "PTZ_CMD", "0", text);
  return AuxSendFrame(&gSdkData, msg.c_str(), static_cast<int>(msg.size()));
}

int dev_sdk_set_call_event_callback(void (*callback)(int)) {
  gSdkData.call_event_callback = callback;
  return 0;
}

static int ReportCallEvent(int flag, const char* text) {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  AuxAlarmTime t = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return AuxMsgReportAlarm(&t, kCallEventCode, flag, 1, text);
}

int dev_sdk_report_call_event(const char* text) { return ReportCallEvent(0, text ? text : ""); }

int dev_sdk_report_hangup(void) { return ReportCallEvent(1, "hangup call"); }

}  // extern "C"
