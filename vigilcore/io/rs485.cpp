// The RS485 port /dev/ttyS2 and the pass-through of the server's "xd"
// requests.
#include "rs485.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "access_lib.h"
#include "service_context.h"

namespace {

const Rs485Speed kSpeeds[] = {
    {2400, B2400, "2400"},     {4800, B4800, "4800"},       {9600, B9600, "9600"},
    {19200, B19200, "19200"},  {115200, B115200, "115200"},
};
const Rs485Speed kDefaultSpeed = {9600, B9600, "error baud rate, use default 9600."};

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

int PollFor(int fd, short events, int ms) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r > 0 && (p.revents & events) == 0) return -1;  // hang-up or error only
    return r;
  }
}

}  // namespace

Rs485Speed rs485_speed(int serialRate) {
  for (const Rs485Speed& s : kSpeeds) {
    if (s.rate == serialRate) return s;
  }
  return kDefaultSpeed;
}

std::string rs485_hex(const uint8_t* data, size_t len) {
  static const char kHex[] = "0123456789abcdef";
  if (len > kRs485BufSize) len = kRs485BufSize;
  std::string out;
  out.reserve(len * 2);
  for (size_t i = 0; i < len; ++i) {
    out.push_back(kHex[data[i] >> 4]);
    out.push_back(kHex[data[i] & 0x0F]);
  }
  return out;
}

int SetupSerial(int port, int speed, int spare) {
  (void)port;
  (void)spare;
  // Never the controlling terminal; the descriptor stays non-blocking so
  // that a write is bounded by its own wait.
  const int fd = open(kRs485Device, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    printf("open %s device failed\n", kRs485Device);
    return -1;
  }
  termios cur{};
  if (tcgetattr(fd, &cur) != 0) {
    close(fd);
    printf("SetupSerial 1\n");
    return -1;
  }
  termios t;
  memset(&t, 0, sizeof t);
  t.c_cflag |= CLOCAL | CREAD;
  const Rs485Speed s = rs485_speed(speed);
  printf("%s\n", s.text);
  cfsetispeed(&t, s.speed);
  cfsetospeed(&t, s.speed);
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB);
  t.c_cflag |= CS8;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    close(fd);
    printf("com set error\n");
    return -1;
  }
  return fd;
}

int CloseRs485(int fd) {
  if (fd < 0) return -1;
  close(fd);
  return 0;
}

int DiscardRs485Input(int fd) {
  if (fd < 0) return 0;
  int waiting = 0;
  if (ioctl(fd, FIONREAD, &waiting) != 0) waiting = 0;
  tcflush(fd, TCIFLUSH);
  // A pty or a slow line may hold more than the driver counted.
  uint8_t junk[256];
  while (read(fd, junk, sizeof junk) > 0) {
  }
  return waiting;
}

int ReadRs485(int fd, uint8_t* buf, int* len) {
  if (fd < 0) {
    printf("rs485 not open, read fail\n");
    if (len != nullptr) *len = 0;
    return -2;
  }
  int cap = len != nullptr && *len > 0 ? *len : static_cast<int>(kRs485BufSize);
  if (cap > static_cast<int>(kRs485BufSize)) cap = static_cast<int>(kRs485BufSize);
  *len = 0;
  const int sel = PollFor(fd, POLLIN, kRs485WaitMs);
  printf("selectret : %d\n", sel);
  if (sel <= 0) return -1;
  int waiting = 0;
  if (ioctl(fd, FIONREAD, &waiting) != 0) waiting = 0;
  printf("rs232 need read : %d\n", waiting);
  // An answer still arriving is read to its end: until a silence, a full
  // buffer or the answer's time limit.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kRs485AnswerMs);
  int got = 0;
  while (got < cap) {
    const ssize_t n = read(fd, buf + got, static_cast<size_t>(cap - got < 255 ? cap - got : 255));
    if (n > 0) {
      got += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    const int left = MsLeft(end);
    if (left == 0) break;
    if (PollFor(fd, POLLIN, left < kRs485SilenceMs ? left : kRs485SilenceMs) <= 0) break;
  }
  if (got <= 0) return -1;
  printf("real read len %d, %s\n", got, rs485_hex(buf, static_cast<size_t>(got)).c_str());
  *len = got;
  return 0;
}

int WriteRs485(int fd, const uint8_t* data, int len) {
  if (fd < 0) {
    printf("rs485 not open, write fail\n");
    return -2;
  }
  if (len <= 0) return -1;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kRs485WaitMs);
  int done = 0;
  // Every byte goes out within the limit, or the write failed.
  while (done < len) {
    const int left = MsLeft(end);
    if (left == 0 || PollFor(fd, POLLOUT, left) <= 0) return -1;
    const ssize_t n = write(fd, data + done, static_cast<size_t>(len - done));
    if (n > 0) {
      done += static_cast<int>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return -1;
    }
  }
  printf("write len %d, %s\n", done, rs485_hex(data, static_cast<size_t>(done)).c_str());
  return 0;
}

int rs485_open_serial(CAccessLib* lib) {
  std::lock_guard<std::mutex> lock(lib->m_serialMutex);
  const int rate = lib->m_pContext != nullptr ? lib->m_pContext->serialRate.load() : 9600;
  printf("serial rate:%d\n", rate);
  const int old = lib->m_nSerialFd.exchange(-1);
  if (old >= 0) CloseRs485(old);
  const int fd = SetupSerial(2, rate, 0);
  lib->m_nSerialFd = fd;
  lib->m_bSerialOpen = fd >= 0 ? 1 : 0;
  return fd;
}

void rs485_close_serial(CAccessLib* lib) {
  std::lock_guard<std::mutex> lock(lib->m_serialMutex);
  lib->m_bSerialOpen = 0;
  CloseRs485(lib->m_nSerialFd.exchange(-1));
}

namespace {

// One request: write, wait, read the answer, all under the port's lock.
// 0 with the answer, -1 when the write or the read failed.
int Exchange(CAccessLib* lib, const TransparentReq& req, uint8_t* answer, int* answerLen) {
  std::lock_guard<std::mutex> lock(lib->m_serialMutex);
  const int fd = lib->m_nSerialFd.load();
  const int stale = DiscardRs485Input(fd);
  if (stale > 0) printf("rs485 discarded %d bytes before the request\n", stale);
  const int len = req.len < static_cast<int>(kRs485BufSize) ? req.len : static_cast<int>(kRs485BufSize);
  const int w = WriteRs485(fd, req.data, len);
  printf("write %s. return=%d\n", rs485_hex(req.data, static_cast<size_t>(len > 0 ? len : 0)).c_str(),
         w);
  if (w != 0) return -1;
  usleep(7000);
  *answerLen = static_cast<int>(kRs485BufSize);
  return ReadRs485(fd, answer, answerLen) == 0 ? 0 : -1;
}

}  // namespace

// An idle thread's sleep; a queued request or the stop ends it at once.
constexpr int kRs485IdleWaitMs = 60000;

void rs485_trans_thread(CAccessLib* lib) {
  for (;;) {
    if (lib->m_bStop.load() != 0) {
      if (lib->m_bSerialOpen.load() != 0) rs485_close_serial(lib);
      return;
    }
    if (lib->m_pContext->bDeviceOnline.load() == 0 || lib->m_bSerialOpen.load() == 0) {
      if (lib->m_pContext->bDeviceOnline.load() != 0 && lib->m_nSerialFd.load() < 0) rs485_open_serial(lib);
      lib->SleepMs(500);
      continue;
    }
    TransparentReq req;
    bool have = false;
    {
      std::lock_guard<std::mutex> lock(lib->rs485Mutex);
      if (!lib->rs485List.empty()) {
        req = lib->rs485List.front();
        lib->rs485List.pop_front();
        have = true;
      }
    }
    if (have && req.ready != 0) {
      uint8_t answer[kRs485BufSize] = {};
      int n = 0;
      if (Exchange(lib, req, answer, &n) != 0) {
        printf("read 485 data fail\n");
      } else if (n == 0) {
        printf("read 485 data len = 0\n");
      } else if (lib->SendTransparent(answer, static_cast<size_t>(n), 2) == 0) {
        printf("sent 485 data:%s\n", rs485_hex(answer, static_cast<size_t>(n)).c_str());
      } else {
        printf("sent 485 data len:%d\n", n);
      }
    }
    if (have) {
      lib->SleepMs(100);  // the port's pace: one request per 100 ms
      continue;
    }
    // Nothing queued: sleep until a request is queued (its sender wakes the
    // sleepers) or the stop, rather than looking every 100 ms.
    lib->SleepUntil(kRs485IdleWaitMs, [lib] {
      std::lock_guard<std::mutex> lock(lib->rs485Mutex);
      return !lib->rs485List.empty();
    });
  }
}
