#include "adapter_service.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include "fw_wire.h"

namespace fwsim {
namespace {

struct AdapterMsg {
  long mtype;
  uint8_t body[kAdapterBody + 64];
};

struct NameRow {
  int queue;
  const char* service;  // --service word
  const char* process;  // firmware process name
};
const NameRow kNames[] = {
    {7, "tarnel_server", "tarnel_server"}, {8, "velmor", "velmor"},
    {9, "p2p", "brevon_caster"},           {12, "pelk_adaptor", "pelk_adaptor"},
    {15, "sonvik_server", "sonvik_server"}, {16, "nx_server", "nx_server"},
};

constexpr long kFillerType = 100000;

std::string Num(const char* name, long long v) { return std::string(",\"") + name + "\":" + std::to_string(v); }

}  // namespace

const char* AdapterProcessName(int queue) {
  for (const NameRow& r : kNames)
    if (r.queue == queue) return r.process;
  return nullptr;
}

int AdapterQueueByName(const std::string& name) {
  for (const NameRow& r : kNames)
    if (name == r.service) return r.queue;
  return -1;
}

AdapterSim::AdapterSim(AdapterOptions o) : opt_(std::move(o)) {}
AdapterSim::~AdapterSim() { Stop(); }

int AdapterSim::Start() {
  const char* n = AdapterProcessName(opt_.queue);
  if (n == nullptr) {
    fprintf(stderr, "fwsim: no adapter service on queue %d\n", opt_.queue);
    return -1;
  }
  name_ = n;
  for (const std::string& f : opt_.faults) {
    if (f == "jam") {
      jamAtStart_ = true;
    } else if (f == "remove-queue") {
      removeAtStart_ = true;
    } else if (f == "login=never") {
      loginNever_ = true;
    } else if (f == "login-wrong") {
      loginWrong_ = true;
    } else if (f.compare(0, 6, "login=") == 0) {
      loginDelay_ = atol(f.c_str() + 6);
    } else if (f.compare(0, 7, "status=") == 0) {
      status_ = atoi(f.c_str() + 7);
    } else {
      fprintf(stderr, "fwsim: unknown adapter fault '%s'\n", f.c_str());
      return -1;
    }
  }
  if (journal_.Open(opt_.journal, opt_.keepLines) != 0) return -1;
  key_t k = ftok(kKeyDir, opt_.queue);
  if (k == -1) return -1;
  int q = msgget(k, IPC_CREAT | 0666);
  if (q < 0) return -1;
  qid_.store(q);
  journal_.Write(name_, "start", Num("qid", q) + Num("queue", opt_.queue));
  if (jamAtStart_) Jam();
  if (removeAtStart_) RemoveQueue();
  thread_ = std::thread([this] { Loop(); });
  return 0;
}

void AdapterSim::Stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void AdapterSim::Jam() {
  reading_.store(false);
  AdapterMsg m;
  memset(&m, 0, sizeof(m));
  m.mtype = kFillerType;
  int filled = 0;
  while (msgsnd(qid_.load(), &m, kAdapterBody, IPC_NOWAIT) == 0) ++filled;
  journal_.Write(name_, "fault", ",\"what\":\"jam\"" + Num("filled", filled));
}

void AdapterSim::RemoveQueue() {
  reading_.store(false);
  msgctl(qid_.load(), IPC_RMID, nullptr);
  journal_.Write(name_, "fault", ",\"what\":\"remove-queue\"");
}

void AdapterSim::SendLoginAnswer(long to, int64_t delay) {
  AdapterMsg m;
  memset(&m, 0, sizeof(m));
  m.mtype = to;
  const int cmd = loginWrong_ ? 1074 : 1073;
  PutI32(m.body + 4, cmd);
  PutI32(m.body + 12, status_);
  // The block: byte i holds i + 1, so a shifted copy shows.
  for (int i = 0; i < 140; ++i) m.body[16 + i] = static_cast<uint8_t>(i + 1);
  int rc = msgsnd(qid_.load(), &m, kAdapterBody, IPC_NOWAIT);
  journal_.Write(name_, "answer",
                 Num("to", to) + Num("cmd", cmd) + Num("result", status_) + Num("delay_ms", delay) +
                     (rc == 0 ? "" : Num("send_errno", errno)));
}

void AdapterSim::Serve(const uint8_t* b, size_t n, long type) {
  std::string j = Num("type", type) + Num("size", static_cast<long long>(n));
  if (n != kAdapterBody) {
    journal_.Write(name_, "req", j + ",\"error\":\"unexpected size\"");
    return;
  }
  const int src = GetI32(b), cmd = GetI32(b + 4);
  j += Num("src", src) + Num("cmd", cmd) + Num("reserved", GetI32(b + 8)) + Num("result", GetI32(b + 12));
  const uint8_t* p = b + 16;
  auto tail_nonzero = [&](size_t from) {
    size_t nz = 0;
    for (size_t i = from; i < kAdapterBody; ++i) nz += b[i] != 0;
    return Num("nonzero_after", static_cast<long long>(nz));
  };
  if (cmd == 131) {
    j += ",\"time\":[";
    for (int i = 0; i < 6; ++i) j += (i ? "," : "") + std::to_string(GetI32(p + 4 * i));
    j += "],\"values\":[" + std::to_string(GetI32(p + 24)) + "," + std::to_string(GetI32(p + 28)) + "," +
         std::to_string(GetI32(p + 32)) + "]";
    size_t len = strnlen(reinterpret_cast<const char*>(p + 36), 220);
    j += Num("text_length", static_cast<long long>(len)) + ",\"text\":" + JsonText(p + 36, len);
    j += tail_nonzero(16 + 36 + len);
  } else if (cmd == 1052) {
    size_t len = strnlen(reinterpret_cast<const char*>(p), 256);
    j += Num("text_length", static_cast<long long>(len)) + ",\"text\":" + JsonText(p, len);
    j += tail_nonzero(16 + len);
  } else if (cmd == 1096) {
    int len = GetI32(b + 144);
    j += Num("length", len) + ",\"data\":\"" + Hex(p, len >= 0 && len <= 128 ? static_cast<size_t>(len) : 0) + "\"";
  } else {
    j += tail_nonzero(16);
  }
  journal_.Write(name_, "req", j);
  served_.fetch_add(1);
  if (cmd == 1073 && opt_.queue == 12 && !loginNever_) pending_.push_back({MonoMs() + loginDelay_, src});
}

void AdapterSim::Loop() {
  auto* m = new AdapterMsg;
  while (!stop_.load()) {
    int64_t now = MonoMs();
    for (size_t i = 0; i < pending_.size();) {
      if (pending_[i].due <= now) {
        SendLoginAnswer(pending_[i].to, loginDelay_);
        pending_.erase(pending_.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    if (!reading_.load()) {
      usleep(2000);
      continue;
    }
    ssize_t n = msgrcv(qid_.load(), m, kAdapterBody + 64, opt_.queue, IPC_NOWAIT | MSG_NOERROR);
    if (n < 0) {
      usleep(1000);
      continue;
    }
    Serve(m->body, static_cast<size_t>(n), m->mtype);
  }
  delete m;
}

int RunAdapterService(const AdapterOptions& o, volatile sig_atomic_t* stop) {
  AdapterSim sim(o);
  if (sim.Start() != 0) {
    fprintf(stderr, "fwsim: cannot start the adapter service\n");
    return 1;
  }
  printf("fwsim %s ready\n", AdapterProcessName(o.queue));
  fflush(stdout);
  while (!*stop) usleep(20 * 1000);
  sim.Stop();
  return 0;
}

}  // namespace fwsim
