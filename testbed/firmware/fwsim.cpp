#include "fwsim.h"
#include "talk_service.h"

#include "aux_service.h"
#include "../tool_options.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fwsim {

namespace {

constexpr size_t kMaxBody = 65536;
constexpr size_t kHexMax = 4096;  // payload bytes shown in a journal line
constexpr int kWrongCmdStep = 1000;

struct QueueMsg {
  long mtype;
  uint8_t body[kMaxBody];
};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool ParseLong(const std::string& s, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = strtol(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

bool ReadWhole(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

key_t ChannelKey(int id) {
  mkdir(kKeyDir, 0755);
  return ftok(kKeyDir, id);
}

std::string Num(const char* name, long long v) { return std::string(",\"") + name + "\":" + std::to_string(v); }
std::string Str(const char* name, const std::string& json) { return std::string(",\"") + name + "\":" + json; }

std::string RecordJson(const SysRecord& r) {
  return Num("src", r.src) + Num("cmd", r.cmd) + Num("flag", r.flag) + Num("result", r.result) +
         Num("reserved", r.reserved) + Num("offset", r.offset) + Num("length", r.length);
}

std::string FieldsJson(const std::vector<Field>& fields, const uint8_t* p, size_t n) {
  std::string out;
  for (const Field& f : fields) {
    if (static_cast<size_t>(f.offset) + static_cast<size_t>(f.width) > n) continue;
    out += out.empty() ? "{" : ",";
    out += std::string("\"") + f.name + "\":";
    switch (f.kind) {
      case FieldKind::kI32: out += std::to_string(GetI32(p + f.offset)); break;
      case FieldKind::kText: out += JsonText(p + f.offset, static_cast<size_t>(f.width)); break;
      case FieldKind::kBytes: out += "\"" + Hex(p + f.offset, static_cast<size_t>(f.width)) + "\""; break;
    }
  }
  return out.empty() ? "" : out + "}";
}

const char* kBadXml = "<MediaConfig>\r\n<Video>\r\n<Capture Brightness=\"1";

}  // namespace

int64_t MonoMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const char* ServiceName(Service s) {
  switch (s) {
    case Service::kMain: return "main";
    case Service::kMedia: return "media";
    case Service::kStream: return "stream";
    case Service::kLog: return "log";
    case Service::kAux: return "aux";
    case Service::kTalk: return "talk";
    case Service::kWeb: return "web";
  }
  return "?";
}

// ---------------------------------------------------------------- options

bool Fault::Matches(int cmd) const {
  if (cmds.empty()) return true;
  for (int c : cmds)
    if (c == cmd) return true;
  return false;
}

int ParseFault(const std::string& text, Fault* out, std::string* err) {
  static const struct { const char* word; bool needsValue; bool takesValue; } kWords[] = {
      {"slow", true, true},        {"silent", false, false},     {"wrong-cmd-first", false, false},
      {"wrong-cmd-only", false, false}, {"result", true, true},  {"offset", true, true},
      {"length", true, true},      {"body60", false, false},     {"bad-xml", false, false},
      {"jam", false, false},       {"remove-queue", false, false}, {"exit", false, true},
      // aux service
      {"auth", true, true},        {"auth-silent", false, false}, {"close-after-login", false, false},
      {"bad-flag", false, false},  {"bad-length", true, true},  {"byte-at-a-time", false, false},
      {"bad-header", false, false}, {"auth-empty-body", false, false},
      {"closed", false, false},    {"status", true, true},       {"status-2byte", false, false},
      {"absent", false, false},    {"full", false, false},  // web service
      // main: the snapshot command 1043
      {"snap-grows", false, false}, {"snap-empty", false, false}, {"snap-no-event", false, false},
      {"snap-other-path", false, false},
  };
  Fault f;
  f.line = Trim(text);
  std::istringstream in(f.line);
  std::string tok;
  bool haveWord = false;
  while (in >> tok) {
    std::string key = tok, val;
    size_t eq = tok.find('=');
    if (eq != std::string::npos) {
      key = tok.substr(0, eq);
      val = tok.substr(eq + 1);
    }
    if (key == "cmd") {
      std::istringstream cs(val);
      std::string one;
      while (std::getline(cs, one, ',')) {
        long c;
        if (!ParseLong(one, &c)) {
          if (err) *err = "bad cmd list '" + val + "'";
          return -1;
        }
        f.cmds.push_back(static_cast<int>(c));
      }
      continue;
    }
    if (haveWord) {
      if (err) *err = "two faults on one line: '" + f.line + "'";
      return -1;
    }
    bool known = false;
    for (const auto& w : kWords) {
      if (key != w.word) continue;
      known = true;
      if (eq != std::string::npos) {
        if (!w.takesValue || !ParseLong(val, &f.value)) {
          if (err) *err = "bad value in '" + tok + "'";
          return -1;
        }
        f.hasValue = true;
      } else if (w.needsValue) {
        if (err) *err = "'" + key + "' needs =VALUE";
        return -1;
      }
    }
    if (!known) {
      if (err) *err = "unknown fault '" + key + "'";
      return -1;
    }
    f.word = key;
    haveWord = true;
  }
  if (!haveWord) {
    if (err) *err = "no fault in '" + f.line + "'";
    return -1;
  }
  *out = f;
  return 0;
}

int ParseArgs(int argc, char** argv, Options* out, bool* keeper, std::string* err) {
  Options o;
  bool haveService = false;
  if (keeper) *keeper = false;
  auto fail = [&](const std::string& why) {
    if (err) *err = why;
    return -1;
  };
  enum {
    kService = 1, kTalkAudio, kFixtures, kFields, kJournal, kControl, kSnapJpeg, kAuxControl, kFault, kMark,
    kSources, kSegment, kAac, kPrivateData, kStreamFault, kPort, kKeeper, kHelp
  };
  static const struct option kLong[] = {
      {"service", required_argument, nullptr, kService},       {"talk-audio", required_argument, nullptr, kTalkAudio},
      {"fixtures", required_argument, nullptr, kFixtures},     {"fields", required_argument, nullptr, kFields},
      {"journal", required_argument, nullptr, kJournal},       {"control", required_argument, nullptr, kControl},
      {"snap-jpeg", required_argument, nullptr, kSnapJpeg},    {"aux-control", required_argument, nullptr, kAuxControl},
      {"fault", required_argument, nullptr, kFault},           {"mark", required_argument, nullptr, kMark},
      {"sources", required_argument, nullptr, kSources},       {"segment", required_argument, nullptr, kSegment},
      {"aac", no_argument, nullptr, kAac},                     {"private-data", required_argument, nullptr, kPrivateData},
      {"stream-fault", required_argument, nullptr, kStreamFault}, {"port", required_argument, nullptr, kPort},
      {"keeper", no_argument, nullptr, kKeeper},               {"help", no_argument, nullptr, kHelp},
      {nullptr, 0, nullptr, 0}};
  static const struct {
    const char* n;
    Service s;
  } kNames[] = {{"main", Service::kMain}, {"media", Service::kMedia}, {"stream", Service::kStream},
                {"log", Service::kLog},   {"aux", Service::kAux},     {"talk", Service::kTalk},
                {"web", Service::kWeb}};
  const int rc = testbed::ForEachOption(argc, argv, kLong, [&](int c, const std::string& v) {
    long n = 0;
    switch (c) {
      case kService: {
        bool ok = false;
        for (const auto& name : kNames)
          if (v == name.n) {
            o.service = name.s;
            ok = true;
          }
        if (!ok) return fail("unknown service '" + v + "'");
        haveService = true;
        break;
      }
      case kTalkAudio: o.talkAudio = v; break;
      case kFixtures: o.fixtures = v; break;
      case kFields: o.fields = v; break;
      case kJournal: o.journal = v; break;
      case kControl: o.control = v; break;
      case kSnapJpeg: o.snapJpeg = v; break;
      case kAuxControl: o.auxControl = v; break;
      case kFault: {
        Fault f;
        if (ParseFault(v, &f, err) != 0) return -1;
        o.faults.push_back(v);
        break;
      }
      case kMark:
        if (v == "now") {
          o.mark = MarkMode::kNow;
        } else if (v == "never") {
          o.mark = MarkMode::kNever;
        } else if (ParseLong(v, &n) && n >= 0) {
          o.mark = MarkMode::kLater;
          o.markDelayMs = static_cast<int>(n);
        } else {
          return fail("--mark takes now, never or milliseconds");
        }
        break;
      case kSources: o.sources = v; break;
      case kSegment:
        if (!ParseLong(v, &n) || n <= 1024) return fail("--segment takes a size above 1024");
        o.segmentSize = static_cast<size_t>(n);
        break;
      case kAac: o.aac = true; break;
      case kPrivateData: o.privateData = v != "0"; break;
      case kStreamFault: o.streamFaults.push_back(v); break;
      case kPort:
        if (!ParseLong(v, &n) || n <= 0 || n > 65535) return fail("--port takes a TCP port");
        o.port = static_cast<int>(n);
        break;
      case kKeeper:
        if (keeper) *keeper = true;
        break;
      case kHelp: return 1;
    }
    return 0;
  }, err);
  if (rc != 0) return rc;
  if (!haveService) {
    if (err) *err = "--service is required";
    return -1;
  }
  *out = o;
  return 0;
}

int ParseQueueServiceArgs(int argc, char** argv, QueueServiceArgs* out, std::string* err) {
  enum { kService = 1, kJournal, kFault, kKeeper, kHelp };
  static const struct option kLong[] = {{"service", required_argument, nullptr, kService},
                                        {"journal", required_argument, nullptr, kJournal},
                                        {"fault", required_argument, nullptr, kFault},
                                        {"keeper", no_argument, nullptr, kKeeper},
                                        {"help", no_argument, nullptr, kHelp},
                                        {nullptr, 0, nullptr, 0}};
  QueueServiceArgs a;
  const int rc = testbed::ForEachOption(
      argc, argv, kLong,
      [&](int c, const std::string& v) {
        switch (c) {
          case kService:
            a.service = v;
            break;
          case kJournal:
            a.journal = v;
            break;
          case kFault:
            a.faults.push_back(v);
            break;
          case kKeeper:
            a.keeper = true;
            break;
          case kHelp:
            return 1;
        }
        return 0;
      },
      err);
  if (rc == 0) *out = a;
  return rc;
}

int LoadFields(const std::string& path, Bytes* image, std::string* err) {
  std::string text;
  if (!ReadWhole(path, &text)) {
    if (err) *err = "cannot read " + path;
    return -1;
  }
  std::istringstream in(text);
  std::string line;
  int no = 0;
  while (std::getline(in, line)) {
    ++no;
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    std::istringstream ls(t);
    std::string offWord, widthWord;
    ls >> offWord >> widthWord;
    std::string rest;
    std::getline(ls, rest);
    rest = Trim(rest);
    long off, width;
    auto fail = [&](const std::string& why) {
      if (err) *err = path + ":" + std::to_string(no) + ": " + why;
      return -1;
    };
    if (!ParseLong(offWord, &off) || !ParseLong(widthWord, &width) || off < 0 || width <= 0)
      return fail("bad offset or width");
    if (static_cast<size_t>(off + width) > image->size()) return fail("field outside the image");
    uint8_t* p = image->data() + off;
    if (!rest.empty() && rest[0] == '"') {
      if (rest.size() < 2 || rest.back() != '"') return fail("unterminated text");
      std::string s = rest.substr(1, rest.size() - 2);
      if (static_cast<long>(s.size()) > width - 1) return fail("text longer than its field");
      memset(p, 0, static_cast<size_t>(width));
      memcpy(p, s.data(), s.size());
    } else {
      long v;
      if (!ParseLong(rest, &v)) return fail("bad value '" + rest + "'");
      if (width != 1 && width != 2 && width != 4) return fail("numbers are 1, 2 or 4 bytes wide");
      for (long i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(static_cast<unsigned long>(v) >> (8 * i));
    }
  }
  return 0;
}

// ---------------------------------------------------------------- journal

Journal::~Journal() {
  if (fd_ >= 0) close(fd_);
}

int Journal::Open(const std::string& path, bool keepLines) {
  keep_ = keepLines;
  if (path.empty()) return 0;
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return fd_ >= 0 ? 0 : -1;
}

void Journal::Write(const char* service, const char* event, const std::string& fields) {
  if (fd_ < 0 && !keep_) return;
  std::string line = "{\"t_ms\":" + std::to_string(MonoMs()) + ",\"service\":\"" + service + "\",\"event\":\"" +
                     event + "\",\"pid\":" + std::to_string(getpid()) + fields + "}";
  if (fd_ >= 0) {
    std::string l = line + "\n";
    (void)!write(fd_, l.data(), l.size());
  }
  if (keep_) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(line);
    cv_.notify_all();
  }
}

std::vector<std::string> Journal::Lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

bool Journal::WaitFor(const std::function<bool(const std::string&)>& match, int timeoutMs, std::string* out) const {
  std::unique_lock<std::mutex> lock(mu_);
  size_t next = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (; next < lines_.size(); ++next) {
      if (match(lines_[next])) {
        if (out) *out = lines_[next];
        return true;
      }
    }
    if (cv_.wait_until(lock, until) == std::cv_status::timeout && next == lines_.size()) return false;
  }
}

// ---------------------------------------------------------------- service

Sim::Sim(Options o) : opt_(std::move(o)) {}

Sim::~Sim() { Stop(); }

bool Sim::SleepMs(long ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stop_.load()) {
    auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(5)));
  }
  return false;
}

std::string Sim::ReadFixture(const std::string& name, bool* found) const {
  std::string text;
  *found = !opt_.fixtures.empty() && ReadWhole(opt_.fixtures + "/" + name, &text);
  return text;
}

int Sim::Start() {
  if (journal_.Open(opt_.journal, opt_.keepLines) != 0) {
    fprintf(stderr, "fwsim: cannot open journal %s\n", opt_.journal.c_str());
    return -1;
  }
  std::string err;
  for (const std::string& line : opt_.faults) {
    Fault f;
    if (ParseFault(line, &f, &err) != 0) {
      fprintf(stderr, "fwsim: %s\n", err.c_str());
      return -1;
    }
    optFaults_.push_back(f);
    optDone_.push_back(false);
  }
  const char* svc = ServiceName(opt_.service);
  switch (opt_.service) {
    case Service::kMain: {
      key_t k1 = ChannelKey(kMainId), k22 = ChannelKey(kConfigShmId);
      if (k1 == -1 || k22 == -1) return -1;
      qid_ = msgget(k1, IPC_CREAT | 0666);
      sysShm_ = shmget(k1, kSysShmSize, IPC_CREAT | 0660);
      if (sysShm_ < 0) sysShm_ = shmget(k1, 0, 0);
      if (qid_ < 0 || sysShm_ < 0) return -1;
      struct shmid_ds ds;
      if (shmctl(sysShm_, IPC_STAT, &ds) != 0 || ds.shm_segsz < kSysShmSize) return -1;
      void* a = shmat(sysShm_, nullptr, 0);
      if (a == reinterpret_cast<void*>(-1)) return -1;
      sys_ = static_cast<uint8_t*>(a);

      image_.assign(kImageSize, 0);
      std::string fields = opt_.fields;
      if (fields.empty() && !opt_.fixtures.empty()) {
        std::string probe = opt_.fixtures + "/image.fields";
        if (access(probe.c_str(), R_OK) == 0) fields = probe;
      }
      if (!fields.empty() && LoadFields(fields, &image_, &err) != 0) {
        fprintf(stderr, "fwsim: %s\n", err.c_str());
        return -1;
      }
      xmlSets_.assign(ModuleParts().size(), std::string());
      xmlSet_.assign(ModuleParts().size(), false);

      cfgShm_ = shmget(k22, kConfigShmSize, IPC_CREAT | 0660);
      if (cfgShm_ < 0) cfgShm_ = shmget(k22, 0, 0);
      if (cfgShm_ >= 0 && shmctl(cfgShm_, IPC_STAT, &ds) == 0 && ds.shm_segsz >= kConfigShmSize) {
        a = shmat(cfgShm_, nullptr, 0);
        if (a != reinterpret_cast<void*>(-1)) cfg_ = static_cast<uint8_t*>(a);
      }
      journal_.Write(svc, "start", Num("qid", qid_) + Num("shm", sysShm_) + Num("config_shm", cfg_ ? cfgShm_ : -1));
      if (cfg_) {
        if (opt_.mark != MarkMode::kNow) __atomic_store_n(reinterpret_cast<uint32_t*>(cfg_), 0u, __ATOMIC_RELEASE);
        memcpy(cfg_ + kConfigHeader, image_.data(), kImageSize);
        if (opt_.mark == MarkMode::kNow) {
          MarkCopy();
        } else if (opt_.mark == MarkMode::kLater) {
          markThread_ = std::thread([this] {
            if (SleepMs(opt_.markDelayMs)) MarkCopy();
          });
        }
      } else {
        journal_.Write(svc, "fault", Str("what", "\"no usable configuration segment\""));
      }
      thread_ = std::thread([this] { MainLoop(); });
      return 0;
    }
    case Service::kMedia: {
      key_t k = ChannelKey(kMediaId);
      if (k == -1) return -1;
      qid_ = msgget(k, IPC_CREAT | 0666);
      mediaShm_ = shmget(k, kMediaShmSize, IPC_CREAT | 0660);
      if (qid_ < 0 || mediaShm_ < 0) return -1;
      journal_.Write(svc, "start", Num("qid", qid_) + Num("shm", mediaShm_));
      thread_ = std::thread([this] { MediaLoop(); });
      return 0;
    }
    case Service::kStream: {
      StreamOptions so;
      so.segmentSize = opt_.segmentSize;
      so.sources = opt_.sources;
      so.aac = opt_.aac;
      so.privateData = opt_.privateData;
      {
        // The MediaConfig fixture decides, as the unit's encoder does.
        bool found = false;
        std::string media = ReadFixture("main/500.xml", &found);
        if (found && media.find("DisablePrivateData=\"1\"") != std::string::npos) so.privateData = false;
      }
      so.faults = opt_.streamFaults;
      so.inProcess = opt_.inProcess;
      stream_.reset(new StreamService(&journal_, so));
      if (stream_->Start(&err) != 0) {
        fprintf(stderr, "fwsim: %s\n", err.c_str());
        stream_.reset();
        return -1;
      }
      qid_ = stream_->qid();
      return 0;
    }
    case Service::kAux: {
      AuxOptions ao;
      FixtureAccount(opt_.fixtures, &ao.user, &ao.password);
      ao.port = opt_.port > 0 ? opt_.port : FixturePtzPort(opt_.fixtures);
      if (ao.port <= 0) ao.port = 8091;
      ao.control = opt_.control;
      ao.faults = opt_.faults;
      aux_.reset(new AuxService(&journal_, ao));
      return aux_->Start();
    }
    case Service::kLog: {
      udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (udp_ < 0) return -1;
      int one = 1;
      setsockopt(udp_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
      struct sockaddr_in sa;
      memset(&sa, 0, sizeof(sa));
      sa.sin_family = AF_INET;
      sa.sin_port = htons(kLogPort);
      sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(udp_, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa)) != 0) {
        close(udp_);
        udp_ = -1;
        return -1;
      }
      journal_.Write(svc, "start", Num("port", kLogPort));
      thread_ = std::thread([this] { LogLoop(); });
      return 0;
    }
    case Service::kTalk:
      talk_.reset(new TalkService(&journal_, opt_.talkAudio, opt_.faults));
      return talk_->Start();
    case Service::kWeb: {
      bool absent = false, full = false;
      for (const Fault& f : optFaults_) {
        absent = absent || f.word == "absent";
        full = full || f.word == "full";
      }
      if (absent) {
        journal_.Write(svc, "start", Num("qid", -1));
        return 0;
      }
      key_t k = ChannelKey(kWebId);
      if (k == -1) return -1;
      qid_ = msgget(k, IPC_CREAT | 0666);
      if (qid_ < 0) return -1;
      journal_.Write(svc, "start", Num("qid", qid_));
      if (full) {
        // Fill the queue and stop reading: senders without waiting fail.
        auto* m = new QueueMsg;
        memset(m, 0, sizeof *m);
        m->mtype = 99;
        while (msgsnd(qid_, m, kWebBody, IPC_NOWAIT) == 0) {
        }
        delete m;
        journal_.Write(svc, "fault", Str("what", "\"full\""));
        return 0;
      }
      thread_ = std::thread([this] { WebLoop(); });
      return 0;
    }
  }
  return -1;
}

void Sim::Stop() {
  stop_.store(true);
  if (stream_) stream_->Stop();
  if (aux_) aux_->Stop();
  if (talk_) talk_->Stop();
  if (thread_.joinable()) thread_.join();
  if (markThread_.joinable()) markThread_.join();
  {
    std::vector<std::thread> snaps;
    {
      std::lock_guard<std::mutex> lock(snapMu_);
      snaps.swap(snapThreads_);
    }
    for (std::thread& t : snaps) t.join();
  }
  if (sys_) shmdt(sys_);
  if (cfg_) shmdt(cfg_);
  sys_ = cfg_ = nullptr;
  if (udp_ >= 0) close(udp_);
  udp_ = -1;
}

void Sim::MarkCopy() {
  // The image is all in place before the mark says so.
  __atomic_store_n(reinterpret_cast<uint32_t*>(cfg_), kConfigMark, __ATOMIC_RELEASE);
  journal_.Write(ServiceName(opt_.service), "mark", Str("value", "\"0xaabbccdd\""));
}

std::vector<Fault> Sim::CurrentFaults(int cmd) {
  std::vector<Fault> out;
  for (size_t i = 0; i < optFaults_.size(); ++i)
    if (!optDone_[i] && optFaults_[i].Matches(cmd)) out.push_back(optFaults_[i]);
  if (!opt_.control.empty()) {
    std::string text;
    if (ReadWhole(opt_.control, &text)) {
      std::istringstream in(text);
      std::string line;
      while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        Fault f;
        std::string err;
        if (ParseFault(t, &f, &err) != 0) {
          journal_.Write(ServiceName(opt_.service), "fault", Str("bad_control_line", JsonText(t)));
          continue;
        }
        f.line = t;
        if (f.Matches(cmd)) out.push_back(f);
      }
    }
  }
  return out;
}

void Sim::DropControlLine(const std::string& line) {
  for (size_t i = 0; i < optFaults_.size(); ++i)
    if (optFaults_[i].line == line) optDone_[i] = true;
  if (opt_.control.empty()) return;
  std::string text, kept;
  if (!ReadWhole(opt_.control, &text)) return;
  std::istringstream in(text);
  std::string l;
  bool dropped = false;
  while (std::getline(in, l)) {
    if (!dropped && Trim(l) == line) {
      dropped = true;
      continue;
    }
    kept += l + "\n";
  }
  if (!dropped) return;
  std::string tmp = opt_.control + ".fwsim-tmp";
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  out << kept;
  out.close();
  rename(tmp.c_str(), opt_.control.c_str());
}

// jam, remove-queue and exit; `cmd` -1 for the idle look (only lines without cmd=).
bool Sim::ImmediateActions(const std::vector<Fault>& faults, int cmd) {
  const char* svc = ServiceName(opt_.service);
  for (const Fault& f : faults) {
    if (cmd < 0 && !f.cmds.empty()) continue;
    if (f.word == "jam") {
      DropControlLine(f.line);
      DoJam();
      return true;
    }
    if (f.word == "remove-queue") {
      DropControlLine(f.line);
      int rc = msgctl(qid_, IPC_RMID, nullptr);
      journal_.Write(svc, "fault", Str("what", "\"remove-queue\"") + Num("rc", rc));
      stuck_.store(true);
      return true;
    }
    if (f.word == "exit") {
      DropControlLine(f.line);
      int status = f.hasValue ? static_cast<int>(f.value) : 0;
      journal_.Write(svc, "exit", Num("status", status));
      exitStatus_.store(status);
      exited_.store(true);
      stop_.store(true);
      return true;
    }
  }
  return false;
}

void Sim::DoJam() {
  // A stuck service: its queue fills up with requests nobody answers.
  QueueMsg m;
  m.mtype = kMainId;
  SysRecord filler;  // src 0, cmd 0: never answered, never journalled
  EncodeSys(filler, m.body);
  int n = 0;
  while (msgsnd(qid_, &m, kSysBody, IPC_NOWAIT) == 0) ++n;
  int e = errno;
  journal_.Write(ServiceName(opt_.service), "fault", Str("what", "\"jam\"") + Num("messages", n) + Num("errno", e));
  stuck_.store(true);
}

void Sim::Idle() {
  // Looks at the control file for faults that act at once.
  if (opt_.control.empty()) return;
  int64_t now = MonoMs();
  if (now - controlSeen_ < 20) return;
  controlSeen_ = now;
  std::vector<Fault> faults = CurrentFaults(-1);
  ImmediateActions(faults, -1);
}

void Sim::MainLoop() {
  // Faults given as options that act at once.
  std::vector<Fault> startFaults;
  for (const Fault& f : optFaults_)
    if (f.cmds.empty()) startFaults.push_back(f);
  ImmediateActions(startFaults, -1);

  auto* m = new QueueMsg;
  int backoffUs = 0;
  bool idleSaid = false;
  while (!stop_.load()) {
    if (stuck_.load()) {
      SleepMs(5);
      continue;
    }
    ssize_t n = msgrcv(qid_, m, kMaxBody, kMainId, IPC_NOWAIT | MSG_NOERROR);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EIDRM || errno == EINVAL) {
        journal_.Write("main", "fault", Str("what", "\"queue gone\""));
        stuck_.store(true);
        continue;
      }
      if (!idleSaid) {
        // Queue 1 is empty for the first time: whatever a stuck predecessor
        // left is worked off, and requests sent now are read.
        journal_.Write("main", "idle", Num("drained", drained_));
        idleSaid = true;
      }
      Idle();
      // Poll at once after a request, then back off to 1 ms.
      if (backoffUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(backoffUs));
      backoffUs = backoffUs == 0 ? 20 : std::min(backoffUs * 2, 1000);
      continue;
    }
    backoffUs = 0;
    ServeMain(m->body, static_cast<size_t>(n));
  }
  delete m;
}

namespace {

// True inside testbed/devsandbox: its marker names this mount namespace.
bool InsideDeviceSandbox() {
  std::ifstream in("/run/devsandbox/marker");
  std::string marker;
  std::getline(in, marker);
  char ns[PATH_MAX] = {0};
  ssize_t n = readlink("/proc/self/ns/mnt", ns, sizeof(ns) - 1);
  return !marker.empty() && n > 0 && marker == std::string(ns, static_cast<size_t>(n));
}

// The unit's reboot: the sandbox's recording stand-in, never outside it.
int RunSandboxReboot() {
  if (!InsideDeviceSandbox()) return -1;
  char arg0[] = "reboot";
  char* argv[] = {arg0, nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "reboot", nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

void Sim::ServeMain(const uint8_t* body, size_t n) {
  if (n < kSysBody) {
    journal_.Write("main", "req", Num("size", static_cast<long long>(n)) + Str("error", "\"short record\""));
    return;
  }
  SysRecord req = DecodeSys(body);
  if (req.src == 0 && req.cmd == 0) {  // jam filler
    ++drained_;
    return;
  }
  served_.fetch_add(1);

  // The payload, when it lies inside the system segment.
  bool payloadOk = req.offset >= 0 && req.length >= 0 &&
                   static_cast<uint64_t>(req.offset) + static_cast<uint64_t>(req.length) <= kSysShmSize;
  Bytes payload;
  if (payloadOk && req.length > 0) payload.assign(sys_ + req.offset, sys_ + req.offset + req.length);

  const ModulePart* get = PartByGetId(req.cmd);
  const ModulePart* set = PartBySetId(req.cmd);
  const SysCommand* sc = CommandByNumber(req.cmd);
  std::string j = RecordJson(req) + Num("size", static_cast<long long>(n));
  if (get) j += Str("part", JsonText(get->name)) + Str("kind", "\"get\"");
  if (set) j += Str("part", JsonText(set->name)) + Str("kind", "\"set\"");
  if (sc) j += Str("name", JsonText(sc->name));
  if (!payloadOk) j += Str("error", "\"payload outside the system segment\"");
  if (!payload.empty()) {
    size_t shown = std::min(payload.size(), kHexMax);
    j += Str("payload", "\"" + Hex(payload.data(), shown) + "\"");
    if (shown < payload.size()) j += Str("payload_cut", "true");
    if (set && req.flag == 1) j += Str("text", JsonText(std::string(payload.begin(), payload.end())));
    if (sc && sc->textPayload) j += Str("text", JsonText(std::string(payload.begin(), payload.end())));
    if (sc && !sc->request.empty()) {
      std::string fields = FieldsJson(sc->request, payload.data(), payload.size());
      if (!fields.empty()) j += Str("fields", fields);
    }
  }
  if (sc && sc->journalOnly) j += Str("journal_only", "true");
  journal_.Write("main", "req", j);
  if (req.cmd == 1007) {
    int rc = RunSandboxReboot();
    journal_.Write("main", "reboot", Num("status", rc) + (rc == -1 ? Str("error", "\"not inside the device sandbox\"") : ""));
  }

  std::vector<Fault> faults = CurrentFaults(req.cmd);
  if (ImmediateActions(faults, req.cmd)) return;
  if (req.cmd == 1043 && payloadOk && payload.size() >= 136) StartSnapshot(payload.data(), faults);
  if (req.src == 0) return;  // no answer wanted

  for (const Fault& f : faults) {
    if (f.word == "slow") {
      journal_.Write("main", "fault", Str("what", "\"slow\"") + Num("ms", f.value) + Num("cmd", req.cmd));
      if (!SleepMs(f.value)) return;
    }
  }
  for (const Fault& f : faults) {
    if (f.word == "silent") {
      journal_.Write("main", "fault", Str("what", "\"silent\"") + Num("cmd", req.cmd));
      return;
    }
  }
  int flag = req.flag, result = 0;
  Bytes answer;
  if (!payloadOk) {
    result = -1;
  } else if (!BuildAnswer(req, payload.data(), &flag, &answer, &result)) {
    result = -1;
  }
  Answer(req, req.cmd, result, flag, answer, faults);
}

bool Sim::BuildAnswer(const SysRecord& req, const uint8_t* payload, int* flag, Bytes* out, int* result) {
  *result = 0;
  const auto& parts = ModuleParts();
  if (const ModulePart* get = PartByGetId(req.cmd)) {
    size_t idx = static_cast<size_t>(get - parts.data());
    if (req.flag != 0) {
      *flag = 1;
      if (xmlSet_[idx]) {
        out->assign(xmlSets_[idx].begin(), xmlSets_[idx].end());
        return true;
      }
      bool found;
      std::string xml = ReadFixture("main/" + std::to_string(req.cmd) + ".xml", &found);
      if (!found) {
        journal_.Write("main", "fault", Str("what", "\"no fixture\"") + Num("cmd", req.cmd));
        return false;
      }
      out->assign(xml.begin(), xml.end());
      return true;
    }
    *flag = 0;
    long off = get->offset >= 0 ? get->offset : PartByGetId(305)->offset;
    out->assign(image_.begin() + off, image_.begin() + off + get->size);
    return true;
  }
  if (const ModulePart* set = PartBySetId(req.cmd)) {
    size_t idx = static_cast<size_t>(set - parts.data());
    *flag = req.flag;
    if (req.cmd == 670 || req.cmd == 681) {
      if (req.length != set->size) return false;
      memcpy(image_.data() + set->offset, payload, static_cast<size_t>(set->size));
      if (cfg_) memcpy(cfg_ + kConfigHeader + set->offset, payload, static_cast<size_t>(set->size));
      return true;
    }
    xmlSets_[idx].assign(reinterpret_cast<const char*>(payload), static_cast<size_t>(req.length));
    xmlSet_[idx] = true;
    return true;
  }
  const SysCommand* sc = CommandByNumber(req.cmd);
  if (!sc) {
    journal_.Write("main", "fault", Str("what", "\"unknown command\"") + Num("cmd", req.cmd));
    return false;
  }
  *flag = 0;
  bool found = false;
  std::string fixture = ReadFixture("main/cmd" + std::to_string(req.cmd) + ".bin", &found);
  if (req.cmd == 1028) replayName_.assign(reinterpret_cast<const char*>(payload), static_cast<size_t>(req.length));
  switch (sc->answer) {
    case AnswerKind::kResult:
    case AnswerKind::kNone:
      return true;
    case AnswerKind::kText: {
      std::string text = found ? fixture : (req.cmd == 1029 ? replayName_ : std::string(sc->answerText));
      out->assign(text.begin(), text.end());
      if (!found && out->size() < static_cast<size_t>(sc->answerSize)) out->resize(static_cast<size_t>(sc->answerSize), 0);
      return true;
    }
    case AnswerKind::kZeros:
      if (found) out->assign(fixture.begin(), fixture.end());
      else out->assign(static_cast<size_t>(sc->answerSize), 0);
      return true;
    case AnswerKind::kLogin: {
      if (found) {
        out->assign(fixture.begin(), fixture.end());
        return true;
      }
      out->assign(72, 0);
      const char* group = "admin";
      const char* session = "fwsim-session-0001";
      memcpy(out->data(), group, strlen(group));
      memcpy(out->data() + 32, session, strlen(session));
      return true;
    }
    case AnswerKind::kDdns: {
      if (found) {
        out->assign(fixture.begin(), fixture.end());
        return true;
      }
      out->assign(132, 0);
      memcpy(out->data(), sc->answerText, strlen(sc->answerText));
      return true;
    }
  }
  return true;
}

void Sim::Answer(const SysRecord& req, int cmd, int result, int flag, const Bytes& payloadIn,
                 const std::vector<Fault>& faults) {
  Bytes payload = payloadIn;
  bool body60 = false, wrongFirst = false, wrongOnly = false;
  bool haveOffset = false, haveLength = false;
  long offset = 0, length = 0;
  for (const Fault& f : faults) {
    if (f.word == "result") result = static_cast<int>(f.value);
    else if (f.word == "offset") haveOffset = true, offset = f.value;
    else if (f.word == "length") haveLength = true, length = f.value;
    else if (f.word == "body60") body60 = true;
    else if (f.word == "wrong-cmd-first") wrongFirst = true;
    else if (f.word == "wrong-cmd-only") wrongOnly = true;
    else if (f.word == "bad-xml") payload.assign(kBadXml, kBadXml + strlen(kBadXml)), flag = 1;
  }
  // Where the payload goes: the requester's slot, or as far back as it has
  // to so that it stays inside the segment.
  long at = req.offset;
  if (payload.size() > kSysShmSize) {
    payload.clear();
    result = result == 0 ? -1 : result;
  }
  if (at < 0 || static_cast<size_t>(at) + payload.size() > kSysShmSize) at = static_cast<long>(kSysShmSize - payload.size());
  if (haveOffset) at = offset;
  bool fits = at >= 0 && static_cast<uint64_t>(at) + payload.size() <= kSysShmSize;
  if (fits && !payload.empty()) memcpy(sys_ + at, payload.data(), payload.size());

  SysRecord ans;
  ans.src = req.src;
  ans.cmd = cmd;
  ans.flag = flag;
  ans.result = result;
  ans.offset = static_cast<int32_t>(at);
  ans.length = static_cast<int32_t>(haveLength ? length : static_cast<long>(payload.size()));

  QueueMsg m;
  m.mtype = req.src;
  auto send = [&](const SysRecord& r, size_t size, const char* note) {
    memset(m.body, 0, size);
    EncodeSys(r, m.body);
    int rc = -1;
    for (int i = 0; i < 200 && !stop_.load(); ++i) {
      rc = msgsnd(qid_, &m, size, IPC_NOWAIT);
      if (rc == 0 || errno != EAGAIN) break;
      SleepMs(5);
    }
    journal_.Write("main", "answer",
                   Num("type", req.src) + RecordJson(r) + Num("size", static_cast<long long>(size)) +
                       (note ? Str("note", JsonText(note)) : std::string()) + (rc == 0 ? "" : Num("send_errno", errno)));
  };
  if (wrongFirst || wrongOnly) {
    SysRecord wrong = ans;
    wrong.cmd = cmd + kWrongCmdStep;
    wrong.length = 0;
    send(wrong, kSysBody, "wrong cmd");
    if (wrongOnly) return;
  }
  send(ans, body60 ? 60 : kSysBody, body60 ? "60-byte body" : nullptr);
}

// ---------------------------------------------------------------- snapshots

namespace {

std::string FieldText(const uint8_t* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
}

bool AppendBytes(const std::string& path, const std::string& bytes, bool truncate) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND), 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  close(fd);
  return done == bytes.size();
}

}  // namespace

// Command 1043: the encoder writes the picture to dir/file in pieces, then
// the aux service reports it (code 23, Alarm_data = the path).
void Sim::StartSnapshot(const uint8_t* payload, const std::vector<Fault>& faults) {
  std::string dir = FieldText(payload + 8, 64), file = FieldText(payload + 72, 64);
  std::string path = dir.empty() || dir.back() == '/' ? dir + file : dir + "/" + file;
  bool grows = false, empty = false, noEvent = false, otherPath = false;
  for (const Fault& f : faults) {
    grows = grows || f.word == "snap-grows";
    empty = empty || f.word == "snap-empty";
    noEvent = noEvent || f.word == "snap-no-event";
    otherPath = otherPath || f.word == "snap-other-path";
  }
  std::string jpeg;
  if (!empty && !ReadWhole(opt_.snapJpeg, &jpeg)) {
    journal_.Write("main", "fault", Str("what", "\"no snapshot source\"") + Str("source", JsonText(opt_.snapJpeg)));
    return;
  }
  std::lock_guard<std::mutex> lock(snapMu_);
  snapThreads_.emplace_back([=] {
    const std::string reported = otherPath ? path + ".other.jpeg" : path;
    auto push = [&] {
      if (noEvent || opt_.auxControl.empty()) return;
      const std::string line = "alarm 23:1:" + reported + "\n";
      AppendBytes(opt_.auxControl, line, false);
      journal_.Write("main", "snap_event", Str("path", JsonText(reported)));
    };
    if (empty) {
      AppendBytes(path, "", true);
      journal_.Write("main", "snap", Str("path", JsonText(path)) + Num("bytes", 0));
      push();
      return;
    }
    if (grows) {
      // A piece every 40 ms for 30 s: the file never settles.
      const size_t piece = std::max<size_t>(1, jpeg.size() / 8);
      AppendBytes(path, jpeg.substr(0, piece), true);
      push();
      size_t total = piece;
      const int64_t end = MonoMs() + 30000;
      // A loaded machine may hold the writer back long enough for the file
      // to look settled: such gaps are journalled (at most, the time from
      // before one piece to after the next), so a test can tell.
      int64_t prevBefore = MonoMs();
      while (MonoMs() < end && SleepMs(40)) {
        const int64_t before = MonoMs();
        AppendBytes(path, jpeg.substr(total % jpeg.size(), piece), false);
        total += piece;
        const int64_t gap = MonoMs() - prevBefore;
        if (gap >= 60) journal_.Write("main", "snap_gap", Str("path", JsonText(path)) + Num("ms", gap));
        prevBefore = before;
      }
      journal_.Write("main", "snap", Str("path", JsonText(path)) + Num("bytes", static_cast<long long>(total)) +
                                         Str("grown", "true"));
      return;
    }
    const size_t third = jpeg.size() / 3;
    const size_t cuts[] = {0, third, 2 * third, jpeg.size()};
    for (int i = 0; i < 3; ++i) {
      if (i > 0 && !SleepMs(60)) return;
      // Stamped before the write: the file cannot have changed earlier.
      const int64_t at = MonoMs();
      AppendBytes(path, jpeg.substr(cuts[i], cuts[i + 1] - cuts[i]), i == 0);
      journal_.Write("main", "snap_piece", Str("path", JsonText(path)) + Num("piece", i) + Num("mono_ms", at));
    }
    journal_.Write("main", "snap", Str("path", JsonText(path)) + Num("bytes", static_cast<long long>(jpeg.size())));
    push();
  });
}

void Sim::QueueLoop(int qid, long type, size_t body, const char* service) {
  auto* m = new QueueMsg;
  while (!stop_.load()) {
    ssize_t n = msgrcv(qid, m, kMaxBody, type, IPC_NOWAIT | MSG_NOERROR);
    if (n < 0) {
      if (errno == EIDRM || errno == EINVAL) break;
      SleepMs(1);
      continue;
    }
    std::string j = Num("type", m->mtype) + Num("size", static_cast<long long>(n));
    if (static_cast<size_t>(n) >= 12) j += Num("src", GetI32(m->body)) + Num("cmd", GetI32(m->body + 4));
    if (static_cast<size_t>(n) != body) j += Str("error", "\"unexpected size\"");
    j += Str("body", "\"" + Hex(m->body, std::min(static_cast<size_t>(n), kHexMax)) + "\"");
    journal_.Write(service, "req", j);
    served_.fetch_add(1);
  }
  delete m;
}

// The web service's notice: i32 command, i32 length, 244 text bytes.
void Sim::WebLoop() {
  auto* m = new QueueMsg;
  while (!stop_.load()) {
    ssize_t n = msgrcv(qid_, m, kMaxBody, kWebId, IPC_NOWAIT | MSG_NOERROR);
    if (n < 0) {
      if (errno == EIDRM || errno == EINVAL) break;
      SleepMs(1);
      continue;
    }
    std::string j = Num("type", m->mtype) + Num("size", static_cast<long long>(n));
    if (static_cast<size_t>(n) >= 8) j += Num("cmd", GetI32(m->body)) + Num("len", GetI32(m->body + 4));
    if (static_cast<size_t>(n) > 8) {
      const size_t cap = static_cast<size_t>(n) - 8;
      j += Str("text", JsonText(m->body + 8, strnlen(reinterpret_cast<const char*>(m->body + 8), cap)));
    }
    if (static_cast<size_t>(n) != kWebBody) j += Str("error", "\"unexpected size\"");
    journal_.Write("web", "req", j);
    served_.fetch_add(1);
  }
  delete m;
}

void Sim::LogLoop() {
  uint8_t buf[2048];
  while (!stop_.load()) {
    struct pollfd p = {udp_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    ssize_t n = recv(udp_, buf, sizeof(buf), 0);
    if (n < 0) continue;
    std::string j = Num("size", n);
    if (static_cast<size_t>(n) >= 20) {
      j += Str("magic", "\"0x" + Hex(buf + 3, 1) + Hex(buf + 2, 1) + Hex(buf + 1, 1) + Hex(buf, 1) + "\"") +
           Num("time", GetU32(buf + 4)) + Num("index", GetI32(buf + 8)) + Num("level", GetI32(buf + 12)) +
           Num("module", GetI32(buf + 16)) + Str("text", JsonText(buf + 20, static_cast<size_t>(n) - 20));
    }
    if (static_cast<size_t>(n) != kLogDatagram) j += Str("error", "\"unexpected size\"");
    journal_.Write("log", "line", j);
    served_.fetch_add(1);
  }
}

bool AppendControl(const std::string& path, const std::string& text) {
  for (;;) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat held, named;
    bool current = flock(fd, LOCK_EX) == 0 && fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
                   held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    bool ok = current && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (current) return ok;
  }
}

}  // namespace fwsim
