#include "record_service.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <time.h>
#include <unistd.h>

#include <sstream>

#include "fw_wire.h"

namespace fwsim {
namespace {

struct RecordMsg {
  long mtype;
  uint8_t body[kRecordBody + 64];
};

std::string Num(const char* name, long long v) { return std::string(",\"") + name + "\":" + std::to_string(v); }


}  // namespace

int ParseRecordFault(const std::string& line, RecordFault* out, std::string* err) {
  std::istringstream in(line);
  std::string tok;
  RecordFault f;
  while (in >> tok) {
    size_t eq = tok.find('=');
    std::string w = tok.substr(0, eq);
    long v = 0;
    if (eq != std::string::npos) {
      char* end = nullptr;
      v = strtol(tok.c_str() + eq + 1, &end, 10);
      if (end == tok.c_str() + eq + 1 || *end != 0) {
        if (err) *err = "bad number in '" + tok + "'";
        return -1;
      }
    }
    if (w == "cmd") {
      f.cmd = static_cast<int>(v);
    } else if (f.word.empty() && (w == "slow" || w == "result" || w == "wrong" || w == "silent")) {
      f.word = w;
      f.value = v;
    } else {
      if (err) *err = "unknown record fault '" + tok + "'";
      return -1;
    }
  }
  if (f.word.empty()) {
    if (err) *err = "empty record fault";
    return -1;
  }
  *out = f;
  return 0;
}

RecordSim::RecordSim(RecordOptions o) : opt_(std::move(o)) {}
RecordSim::~RecordSim() { Stop(); }

const RecordFault* RecordSim::Find(const char* word, int cmd) const {
  for (const RecordFault& f : faults_)
    if (f.word == word && (f.cmd == 0 || f.cmd == cmd)) return &f;
  return nullptr;
}

int RecordSim::Start() {
  for (const std::string& line : opt_.faults) {
    RecordFault f;
    std::string err;
    if (ParseRecordFault(line, &f, &err) != 0) {
      fprintf(stderr, "fwsim: %s\n", err.c_str());
      return -1;
    }
    faults_.push_back(f);
  }
  if (journal_.Open(opt_.journal, opt_.keepLines) != 0) return -1;
  key_t k = ftok(kKeyDir, kRecordId);
  if (k == -1) return -1;
  qid_ = msgget(k, IPC_CREAT | 0666);
  if (qid_ < 0) return -1;
  journal_.Write("record", "start", Num("qid", qid_));
  thread_ = std::thread([this] { Loop(); });
  return 0;
}

void RecordSim::Stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void RecordSim::SendAnswer(long to, int cmd, int result) {
  RecordMsg m;
  memset(&m, 0, sizeof(m));
  m.mtype = to;
  PutI32(m.body + 0, 0);
  PutI32(m.body + 4, cmd);
  PutI32(m.body + 8, result);
  int rc = msgsnd(qid_, &m, kRecordBody, IPC_NOWAIT);
  journal_.Write("record", "answer",
                 Num("to", to) + Num("cmd", cmd) + Num("result", result) + (rc == 0 ? "" : Num("send_errno", errno)));
}

void RecordSim::Serve(const uint8_t* b, size_t n, long type) {
  std::string j = Num("type", type) + Num("size", static_cast<long long>(n));
  if (n != kRecordBody) {
    journal_.Write("record", "req", j + ",\"error\":\"unexpected size\"");
    return;
  }
  int src = GetI32(b), cmd = GetI32(b + 4), result = GetI32(b + 8);
  const uint8_t* p = b + 12;
  j += Num("src", src) + Num("cmd", cmd) + Num("result", result);
  if (cmd == 3) {
    int len = GetI32(p + 12);
    j += Num("a", GetI32(p)) + Num("b", GetI32(p + 4)) + Num("c", GetI32(p + 8)) + Num("length", len);
    size_t nz = 0;  // payload bytes past the data that are not zero
    size_t from = 16 + static_cast<size_t>(len >= 0 && len <= 512 ? len : 0);
    for (size_t i = from; i < kRecordPayload; ++i) nz += p[i] != 0;
    j += Num("nonzero_after", static_cast<long long>(nz));
    if (len > 0 && len <= 512) {
      static const char d[] = "0123456789abcdef";
      std::string hex;
      for (int i = 0; i < len; ++i) {
        hex += d[p[16 + i] >> 4];
        hex += d[p[16 + i] & 15];
      }
      j += ",\"data\":\"" + hex + "\"";
    }
  } else if (cmd == 4 || cmd == 5 || cmd == 6 || cmd == 1052) {
    size_t len = strnlen(reinterpret_cast<const char*>(p), kRecordPayload);
    j += Num("text_length", static_cast<long long>(len)) + ",\"text\":" + JsonText(p, len);
  }
  journal_.Write("record", "req", j);
  served_.fetch_add(1);
  if (cmd != 5 && cmd != 6) return;
  const RecordFault* r = Find("result", cmd);
  const RecordFault* slow = Find("slow", cmd);
  if (cmd == 5 && Find("wrong", cmd)) SendAnswer(src, 6, -99);
  pending_.push_back({MonoMs() + (slow ? slow->value : 0), src, cmd, r ? static_cast<int>(r->value) : 0});
}

void RecordSim::Loop() {
  auto* m = new RecordMsg;
  bool silent = Find("silent", 0) != nullptr;
  if (silent) journal_.Write("record", "fault", ",\"what\":\"silent\"");
  while (!stop_.load()) {
    int64_t now = MonoMs();
    for (size_t i = 0; i < pending_.size();) {
      if (pending_[i].due <= now) {
        SendAnswer(pending_[i].to, pending_[i].cmd, pending_[i].result);
        pending_.erase(pending_.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    ssize_t n = silent ? -1 : msgrcv(qid_, m, kRecordBody + 64, kRecordId, IPC_NOWAIT | MSG_NOERROR);
    if (n < 0) {
      if (!silent && (errno == EIDRM || errno == EINVAL)) break;
      usleep(1000);
      continue;
    }
    Serve(m->body, static_cast<size_t>(n), m->mtype);
  }
  delete m;
}

int RunRecordService(const RecordOptions& o, volatile sig_atomic_t* stop) {
  RecordSim sim(o);
  if (sim.Start() != 0) {
    fprintf(stderr, "fwsim: cannot start the record service\n");
    return 1;
  }
  printf("fwsim record ready\n");
  fflush(stdout);
  while (!*stop) usleep(20 * 1000);
  sim.Stop();
  return 0;
}

}  // namespace fwsim
