// A tiny main-control service for in-process tests: a thread that takes
// requests of type 1 from queue 1, decodes them from the documented byte
// layout with its own code, and answers as the test's handler says.
#pragma once

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vctest {

inline int32_t GetI32(const unsigned char* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
inline void PutI32(unsigned char* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = u & 0xFF;
  p[1] = (u >> 8) & 0xFF;
  p[2] = (u >> 16) & 0xFF;
  p[3] = (u >> 24) & 0xFF;
}

struct PeerRequest {
  long mtype = 0;
  int32_t src = 0, cmd = 0, flag = 0, result = 0, offset = 0, length = 0;
  std::vector<unsigned char> payload;  // read from the system segment
};

struct PeerAnswer {
  bool send = true;
  int32_t cmd = 0, flag = 0, result = 0, offset = 0, length = 0;
  std::vector<unsigned char> payload;  // written at offset when not empty
  size_t body_size = 28;               // bytes after the type word
};

class MainControlPeer {
 public:
  using Handler = std::function<PeerAnswer(const PeerRequest&)>;

  MainControlPeer() {
    qid_ = msgget(ftok("/opt/ch", 1), IPC_CREAT | 0666);
    int shmid = shmget(ftok("/opt/ch", 1), 0x88000, IPC_CREAT | 0660);
    if (shmid < 0) shmid = shmget(ftok("/opt/ch", 1), 0, 0);
    shm_ = shmid >= 0 ? static_cast<unsigned char*>(shmat(shmid, nullptr, 0)) : nullptr;
    if (shm_ == reinterpret_cast<unsigned char*>(-1)) shm_ = nullptr;
  }
  ~MainControlPeer() {
    Stop();
    if (shm_ != nullptr) shmdt(shm_);
  }
  int qid() const { return qid_; }
  unsigned char* shm() const { return shm_; }

  // Echo of the request's payload, same cmd, result 0, in the requester's slot.
  static PeerAnswer Echo(const PeerRequest& r) {
    PeerAnswer a;
    a.cmd = r.cmd;
    a.flag = r.flag;
    a.offset = r.offset;
    a.length = r.length;
    return a;
  }

  void Start(Handler h) {
    handler_ = std::move(h);
    run_ = true;
    thread_ = std::thread([this] { Loop(); });
  }
  void Stop() {
    run_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<PeerRequest> Requests() {
    std::lock_guard<std::mutex> l(mu_);
    return seen_;
  }

  // Queues an answer for `to` now, as a late or stray one would be.
  void Answer(long to, const PeerAnswer& a) {
    if (!a.payload.empty() && shm_ != nullptr && a.offset >= 0 &&
        static_cast<size_t>(a.offset) + a.payload.size() <= 0x88000)
      memcpy(shm_ + a.offset, a.payload.data(), a.payload.size());
    std::vector<unsigned char> msg(sizeof(long) + a.body_size, 0);
    memcpy(msg.data(), &to, sizeof(long));
    unsigned char* b = msg.data() + sizeof(long);
    if (a.body_size >= 28) {
      PutI32(b + 0, 1);
      PutI32(b + 4, a.cmd);
      PutI32(b + 8, a.flag);
      PutI32(b + 12, a.result);
      PutI32(b + 20, a.offset);
      PutI32(b + 24, a.length);
    }
    msgsnd(qid_, msg.data(), a.body_size, IPC_NOWAIT);
  }

 private:
  void Loop() {
    while (run_) {
      struct {
        long mtype;
        unsigned char body[28];
      } m;
      ssize_t n = msgrcv(qid_, &m, sizeof m.body, 1, IPC_NOWAIT | MSG_NOERROR);
      if (n < 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        continue;
      }
      PeerRequest r;
      r.mtype = m.mtype;
      r.src = GetI32(m.body);
      r.cmd = GetI32(m.body + 4);
      r.flag = GetI32(m.body + 8);
      r.result = GetI32(m.body + 12);
      r.offset = GetI32(m.body + 20);
      r.length = GetI32(m.body + 24);
      if (shm_ != nullptr && r.offset >= 0 && r.length > 0 && static_cast<size_t>(r.offset) + r.length <= 0x88000)
        r.payload.assign(shm_ + r.offset, shm_ + r.offset + r.length);
      {
        std::lock_guard<std::mutex> l(mu_);
        seen_.push_back(r);
      }
      PeerAnswer a = handler_(r);
      if (a.send && r.src != 0) Answer(r.src, a);
    }
  }

  int qid_ = -1;
  unsigned char* shm_ = nullptr;
  Handler handler_;
  std::atomic<bool> run_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<PeerRequest> seen_;
};

}  // namespace vctest
