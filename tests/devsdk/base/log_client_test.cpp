// The log-service client against a small log service played by a thread on
// queue channel 19.
#include "base/log_client.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

constexpr long kType = 0x77777777L;

// Takes requests of type 0x77777777 and answers each with ret = 100 + cmd at
// byte 12 of the reply (8 after the type word), other words set to noise.
class FakeLogService {
 public:
  struct Request {
    ssize_t size;
    int cmd;
    int client;
    std::vector<unsigned char> payload;  // the 2000 bytes after cmd and client
  };

  FakeLogService() {
    qid_ = msgget(ftok("/opt/ch", 19), IPC_CREAT | 0666);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeLogService() {
    stop_.store(true);
    struct {
      long mtype;
      unsigned char body[2008];
    } wake{};
    wake.mtype = kType;  // wakes the blocked receive
    msgsnd(qid_, &wake, sizeof(wake.body), 0);
    thread_.join();
    msgctl(qid_, IPC_RMID, nullptr);
  }

  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  void Serve() {
    for (;;) {
      struct {
        long mtype;
        unsigned char body[2008];
      } req{};
      ssize_t n = msgrcv(qid_, &req, sizeof(req.body), kType, 0);
      if (stop_.load() || n < 0) return;
      Request r{n, static_cast<int>(Le32(req.body)), static_cast<int>(Le32(req.body + 4)),
                std::vector<unsigned char>(req.body + 8, req.body + 2008)};
      {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(r);
      }
      struct {
        long mtype;
        unsigned char body[1012];
      } rsp{};
      rsp.mtype = kType + r.client;
      PutLe32(rsp.body + 0, static_cast<uint32_t>(r.cmd));
      PutLe32(rsp.body + 4, 0x55555555u);
      PutLe32(rsp.body + 8, static_cast<uint32_t>(100 + r.cmd));
      PutLe32(rsp.body + 12, 0x66666666u);
      msgsnd(qid_, &rsp, sizeof(rsp.body), 0);
    }
  }

  int qid_ = -1;
  std::mutex mu_;
  std::vector<Request> requests_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(LogClient, RequestsBeforeStartFail) {
  LogMsgDrvExit();
  EXPECT_EQ(-1, MsgLogClearAll());
  EXPECT_EQ(-1, MsgLogBackup());
  EXPECT_EQ(-1, MsgLogRemoveFile("20240315.log"));
}

TEST(LogClient, EachRequestCarriesItsCommandAndPayload) {
  unsigned char condition[88];
  for (int i = 0; i < 88; ++i) condition[i] = static_cast<unsigned char>(i + 1);
  std::string long_name(300, 'n');

  std::vector<unsigned char> condition_payload(condition, condition + 88);
  std::vector<unsigned char> name_payload(256, 0);
  memcpy(name_payload.data(), "20240315.log", 12);
  std::vector<unsigned char> long_payload(256, 0);
  memset(long_payload.data(), 'n', 255);  // cut to 255 characters and a NUL

  struct Case {
    const char* what;
    std::function<int()> call;
    int cmd;
    std::vector<unsigned char> payload;  // leading payload bytes; the rest must be zero
  } cases[] = {
      {"clear", [&] { return MsgLogClear(condition); }, 2, condition_payload},
      {"clear all", [] { return MsgLogClearAll(); }, 3, {}},
      {"backup", [] { return MsgLogBackup(); }, 4, {}},
      {"remove file", [] { return MsgLogRemoveFile("20240315.log"); }, 5, name_payload},
      {"remove file, long name", [&] { return MsgLogRemoveFile(long_name.c_str()); }, 5, long_payload},
  };

  FakeLogService service;
  ASSERT_EQ(0, LogMsgDrvInit(11));
  for (const Case& c : cases) {
    size_t before = service.Requests().size();
    EXPECT_EQ(100 + c.cmd, c.call()) << c.what;
    std::vector<FakeLogService::Request> seen = service.Requests();
    ASSERT_EQ(before + 1, seen.size()) << c.what;
    const FakeLogService::Request& r = seen.back();
    EXPECT_EQ(2008, r.size) << c.what;
    EXPECT_EQ(c.cmd, r.cmd) << c.what;
    EXPECT_EQ(11, r.client) << c.what;
    std::vector<unsigned char> want = c.payload;
    want.resize(r.payload.size(), 0);
    EXPECT_EQ(want, r.payload) << c.what;
  }
  EXPECT_EQ(-1, MsgLogClear(nullptr));
  EXPECT_EQ(5u, service.Requests().size()) << "a refused request must not be sent";
  EXPECT_EQ(0, LogMsgDrvExit());
  EXPECT_EQ(-1, MsgLogBackup()) << "requests after the exit";
}

}  // namespace
