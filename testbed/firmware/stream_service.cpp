#include "stream_service.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fwsim.h"

namespace fwsim {

namespace {

constexpr size_t kBody = 260;
constexpr size_t kArgs = 20;
constexpr uint32_t kPhysAddr = 0x90000000u;
const int kKinds[] = {0, 1, 2, 4};

struct Msg {
  long mtype;
  uint8_t body[kBody];
};

std::string N(const char* k, long long v) { return std::string(",\"") + k + "\":" + std::to_string(v); }
std::string S(const char* k, const std::string& v) { return std::string(",\"") + k + "\":\"" + v + "\""; }

// Runs argv (no shell); its standard output into *out when set. 0 when it
// exits 0.
int Run(const std::vector<std::string>& args, std::string* out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(fds[1], 1);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      if (!out) dup2(null, 1);
    }
    std::vector<char*> av;
    for (const std::string& a : args) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    execvp(av[0], av.data());
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0 && out) out->append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

bool ReadAll(const std::string& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::vector<SourcePacket> Blocks(size_t total, size_t block) {
  std::vector<SourcePacket> v;
  for (size_t p = 0; p + block <= total; p += block) v.push_back({p, block, true});
  return v;
}

std::vector<std::string> Split(const std::string& s, char c) {
  std::vector<std::string> out;
  std::string one;
  std::istringstream in(s);
  while (std::getline(in, one, c)) out.push_back(one);
  return out;
}

}  // namespace

int MakeStreamSources(const std::string& dir, int seconds, bool aac, std::string* err) {
  mkdir(dir.c_str(), 0755);
  const std::string t = std::to_string(seconds);
  const std::vector<std::string> base = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i"};
  struct Job {
    const char* file;
    std::vector<std::string> args;
  };
  std::vector<Job> jobs = {
      {"main.h264",
       {"testsrc2=size=720x576:rate=25", "-t", t, "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-bf", "0",
        "-pix_fmt", "yuv420p", "-f", "h264"}},
      {"sub.h265",
       {"testsrc2=size=640x360:rate=25", "-t", t, "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
        "keyint=25:log-level=error", "-pix_fmt", "yuv420p", "-f", "hevc"}},
      {"audio.alaw", {"sine=frequency=440:sample_rate=8000", "-t", t, "-ac", "1", "-c:a", "pcm_alaw", "-f", "alaw"}},
      {"pcm.s16le",
       {"sine=frequency=660:sample_rate=32000", "-t", t, "-ac", "1", "-c:a", "pcm_s16le", "-f", "s16le"}},
  };
  if (aac) {
    jobs.push_back({"audio.aac",
                    {"sine=frequency=440:sample_rate=16000", "-t", t, "-ac", "1", "-c:a", "aac", "-b:a", "16k", "-f",
                     "adts"}});
  }
  for (const Job& j : jobs) {
    std::string path = dir + "/" + j.file;
    if (access(path.c_str(), R_OK) == 0) continue;
    std::vector<std::string> args = base;
    args.insert(args.end(), j.args.begin(), j.args.end());
    args.push_back(path);
    if (Run(args, nullptr) != 0) {
      if (err) *err = std::string("ffmpeg could not make ") + j.file;
      return -1;
    }
  }
  return 0;
}

int ProbePackets(const std::string& path, std::vector<SourcePacket>* out, std::string* err) {
  std::string text;
  if (Run({"ffprobe", "-v", "error", "-show_entries", "packet=pos,size,flags", "-of", "compact", path}, &text) != 0) {
    if (err) *err = "ffprobe failed on " + path;
    return -1;
  }
  out->clear();
  for (const std::string& line : Split(text, '\n')) {
    if (line.compare(0, 7, "packet|") != 0) continue;
    SourcePacket p;
    bool havePos = false, haveSize = false;
    for (const std::string& kv : Split(line.substr(7), '|')) {
      size_t eq = kv.find('=');
      if (eq == std::string::npos) continue;
      std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
      if (k == "pos" && !v.empty() && v != "N/A") {
        p.pos = std::stoull(v);
        havePos = true;
      } else if (k == "size") {
        p.size = std::stoull(v);
        haveSize = true;
      } else if (k == "flags") {
        p.key = !v.empty() && v[0] == 'K';
      }
    }
    if (havePos && haveSize && p.size > 0) out->push_back(p);
  }
  if (out->empty()) {
    if (err) *err = "no packets in " + path;
    return -1;
  }
  return 0;
}

int LoadStreamSources(const std::string& dir, bool aac, std::vector<StreamSource>* out, std::string* err) {
  out->clear();
  struct Row {
    int kind;
    const char* file;
    size_t block;  // 0: frames from ffprobe
    int periodMs;
    bool video;
  } rows[] = {
      {0, "main.h264", 0, 40, true},
      {1, "sub.h265", 0, 40, true},
      {2, aac ? "audio.aac" : "audio.alaw", aac ? 0u : 320u, aac ? 64 : 40, false},
      {4, "pcm.s16le", 2560, 40, false},
  };
  for (const Row& r : rows) {
    StreamSource s;
    s.kind = r.kind;
    s.periodMs = r.periodMs;
    s.video = r.video;
    std::string path = dir + "/" + r.file;
    if (!ReadAll(path, &s.data)) {
      if (err) *err = "cannot read " + path;
      return -1;
    }
    if (r.block) {
      s.packets = Blocks(s.data.size(), r.block);
    } else if (ProbePackets(path, &s.packets, err) != 0) {
      return -1;
    }
    for (const SourcePacket& p : s.packets) {
      if (p.pos + p.size > s.data.size()) {
        if (err) *err = "packet past the end of " + path;
        return -1;
      }
    }
    out->push_back(std::move(s));
  }
  return 0;
}

StreamService::StreamService(Journal* journal, StreamOptions o) : journal_(journal), opt_(std::move(o)) {}

StreamService::~StreamService() { Stop(); }

const StreamSource* StreamService::Source(int kind) const {
  for (const StreamSource& s : sources_)
    if (s.kind == kind) return &s;
  return nullptr;
}

int StreamService::Start(std::string* err) {
  for (const std::string& line : opt_.faults) {
    std::string w = line, v;
    size_t eq = line.find('=');
    if (eq != std::string::npos) {
      w = line.substr(0, eq);
      v = line.substr(eq + 1);
    }
    if (w == "silent") {
      silent_ = true;
    } else if (w == "slow") {
      slowMs_ = atol(v.c_str());
    } else if (w == "killed") {
      killAfter_ = atol(v.c_str());
    } else if (w == "diff_time") {
      for (const std::string& d : Split(v, ',')) diffTimes_.push_back(atof(d.c_str()));
    } else if (w == "overwrite-after-unlock") {
      overwrite_ = true;
    } else if (w == "key-on-request") {
      keyOnRequest_ = true;
    } else if (w == "wrong") {
      static const char* kRows[] = {"past-end", "len0", "len-neg", "split", "vol300", "vol-neg", "offset0",
                                    "offset-past"};
      bool ok = false;
      for (const char* r : kRows) ok = ok || v == r;
      if (!ok) {
        if (err) *err = "unknown wrong row '" + v + "'";
        return -1;
      }
      wrong_ = v;
    } else {
      if (err) *err = "unknown stream fault '" + line + "'";
      return -1;
    }
  }
  std::string dir = opt_.sources;
  if (dir.empty()) dir = "/tmp/fwsim-stream-sources";
  if (MakeStreamSources(dir, 4, opt_.aac, err) != 0) return -1;
  if (LoadStreamSources(dir, opt_.aac, &sources_, err) != 0) return -1;

  mkdir(kKeyDir, 0755);
  key_t qk = ftok(kKeyDir, kStreamId), sk = ftok(kKeyDir, kCmemKeyId);
  if (qk == -1 || sk == -1) {
    if (err) *err = "ftok failed";
    return -1;
  }
  qid_ = msgget(qk, IPC_CREAT | 0666);
  shmid_ = shmget(sk, opt_.segmentSize, IPC_CREAT | 0660);
  if (shmid_ < 0) shmid_ = shmget(sk, 0, 0);
  struct shmid_ds ds;
  if (qid_ < 0 || shmid_ < 0 || shmctl(shmid_, IPC_STAT, &ds) != 0 || ds.shm_segsz <= kCmemHeader) {
    if (err) *err = "cannot make queue 21 or the CMEM segment";
    return -1;
  }
  void* a = shmat(shmid_, nullptr, 0);
  if (a == reinterpret_cast<void*>(-1)) {
    if (err) *err = "cannot attach the CMEM segment";
    return -1;
  }
  seg_ = static_cast<uint8_t*>(a);
  segSize_ = ds.shm_segsz;
  mem_ = seg_ + kCmemHeader;
  memSize_ = segSize_ - kCmemHeader;
  uint32_t offset = kCmemHeader;
  if (wrong_ == "offset0") offset = 0;
  if (wrong_ == "offset-past") offset = static_cast<uint32_t>(segSize_ + 4096);
  if (memcmp(seg_, "qfcm", 4) != 0) {
    memset(seg_, 0, kCmemHeader);
    memcpy(seg_, "qfcm", 4);
    PutU32(seg_ + 4, static_cast<uint32_t>(getpid()));
    PutU32(seg_ + 20, 1);
    PutU32(seg_ + 24, static_cast<uint32_t>(getpid()));
  }
  PutU32(seg_ + 16, offset);
  journal_->Write("stream", "start",
                  N("qid", qid_) + N("shm", shmid_) + N("size", static_cast<long long>(segSize_)) + N("offset", offset) +
                      N("private_data", opt_.privateData ? 1 : 0));
  server_ = std::thread([this] { Serve(); });
  writer_ = std::thread([this] { Writer(); });
  return 0;
}

void StreamService::Stop() {
  stop_.store(true);
  if (server_.joinable()) server_.join();
  if (writer_.joinable()) writer_.join();
  if (seg_) {
    shmdt(seg_);
    seg_ = nullptr;
  }
}

void StreamService::RequestKey(int kind) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = kinds_.find(kind);
  const StreamSource* src = Source(kind);
  if (it == kinds_.end() || !src) return;
  size_t p = it->second.packet;
  for (size_t i = 0; i < src->packets.size(); ++i) {
    size_t q = (p + i) % src->packets.size();
    if (src->packets[q].key) {
      it->second.packet = q;
      break;
    }
  }
  journal_->Write("stream", "idr", N("kind", kind) + N("packet", static_cast<long long>(it->second.packet)));
}

void StreamService::CheckKeyFiles() {
  for (int kind : kKinds) {
    std::string path = "/tmp/fwsim-stream-idr." + std::to_string(kind);
    if (unlink(path.c_str()) != 0) continue;
    if (keyOnRequest_) {
      RequestKey(kind);
    } else {
      journal_->Write("stream", "idr", N("kind", kind) + N("ignored", 1));
    }
  }
}

const StreamService::Entry* StreamService::Find(int kind, uint64_t seq) const {
  const Entry* best = nullptr;
  for (const Entry& e : ring_) {
    if (e.kind == kind && e.seq >= seq && (!best || e.seq < best->seq)) best = &e;
  }
  return best;
}

const StreamService::Entry* StreamService::NewestKey(int kind) const {
  const Entry* best = nullptr;
  for (const Entry& e : ring_) {
    if (e.kind == kind && e.type == 1 && (!best || e.seq > best->seq)) best = &e;
  }
  return best;
}

StreamService::Entry* StreamService::FindMutable(int kind, uint64_t seq) {
  for (Entry& e : ring_)
    if (e.kind == kind && e.seq == seq) return &e;
  return nullptr;
}

bool StreamService::WriteFrame(int kind, KindState* ks, const StreamSource& src) {
  const SourcePacket& p = src.packets[ks->packet];
  const bool priv = src.video && opt_.privateData;
  size_t len = p.size + (priv ? 16 : 0);
  if (len > memSize_) return true;  // never fits: skipped
  size_t at = writePos_;
  if (at + len > memSize_) at = 0;
  for (const Entry& e : ring_) {
    if (e.offset < at + len && at < e.offset + e.length && e.locks > 0) {
      journal_->Write("stream", "blocked", N("kind", kind) + N("seq", static_cast<long long>(ks->seq)));
      return false;  // a locked frame is never overwritten: try next tick
    }
  }
  ring_.erase(std::remove_if(ring_.begin(), ring_.end(),
                             [&](const Entry& e) { return e.offset < at + len && at < e.offset + e.length; }),
              ring_.end());
  memcpy(mem_ + at, src.data.data() + p.pos, p.size);
  if (priv) {
    uint8_t tail[16] = {'f', 'w', 's', 'i', 'm', '-', 'p', 'r', 'i', 'v'};
    PutU32(tail + 12, static_cast<uint32_t>(ks->seq));
    memcpy(mem_ + at + p.size, tail, 16);
  }
  Entry e{kind, ks->seq, at, len, src.video ? (p.key ? 1 : 0) : 1,
          static_cast<double>(ks->frames) * src.periodMs, 0};
  ring_.push_back(e);
  writePos_ = at + len;
  ks->seq++;
  ks->frames++;
  ks->packet = (ks->packet + 1) % src.packets.size();
  return true;
}

void StreamService::Writer() {
  while (!stop_.load()) {
    CheckKeyFiles();
    {
      std::lock_guard<std::mutex> lock(mu_);
      int64_t now = MonoMs();
      for (auto& kv : kinds_) {
        KindState& ks = kv.second;
        const StreamSource* src = Source(kv.first);
        if (!ks.started || !src || src->packets.empty()) continue;
        if (now < ks.due) continue;
        if (WriteFrame(kv.first, &ks, *src)) ks.due += src->periodMs;
        // Far behind (a stall): no burst to catch up.
        if (ks.due < now - 200) ks.due = now;
      }
    }
    usleep(2000);
  }
}

void StreamService::Reply(uint8_t* body, int result) {
  PutI32(body + 8, result);
  PutI32(body + 12, 0);
  PutI32(body + 16, 0);
  Msg m;
  m.mtype = GetI32(body);
  memcpy(m.body, body, kBody);
  if (m.mtype <= 0) return;
  int rc;
  while ((rc = msgsnd(qid_, &m, kBody, IPC_NOWAIT)) != 0 && errno == EINTR) {
  }
  // A full queue (records nobody takes) loses the reply: said, so that a
  // requester that hears nothing can be told apart from one never heard.
  if (rc != 0) {
    const int e = errno;
    journal_->Write("stream", "reply-lost", N("to", m.mtype) + N("cmd", GetI32(body + 4)) + N("errno", e));
  }
}

StreamService::KindState& StreamService::StartKind(int kind) {
  KindState& ks = kinds_[kind];
  if (!ks.started && Source(kind)) {
    ks.started = true;
    ks.due = MonoMs();
  }
  return ks;
}

void StreamService::HandleLock(uint8_t* body, int kind, int id) {
  uint8_t* args = body + kArgs;
  if (cursors_.find({kind, id}) == cursors_.end()) {
    // A reader from before a restart of the service: it reads on without
    // registering again, so it is taken as registered.
    KindState& ks = StartKind(kind);
    const Entry* oldest = Find(kind, 0);
    cursors_[{kind, id}].next = oldest ? oldest->seq : ks.seq;
    journal_->Write("stream", "register", N("kind", kind) + N("id", id) + N("implicit", 1));
  }
  Cursor& c = cursors_[{kind, id}];
  const Entry* e = nullptr;
  if (c.locked) {
    e = FindMutable(kind, c.lockedSeq);
  } else {
    e = Find(kind, c.next);
  }
  if (!e) {
    c.locked = false;
    memset(args, 0, 32);
    Reply(body, 0);
    return;
  }
  if (!c.locked) {
    FindMutable(kind, e->seq)->locks++;
    c.locked = true;
    c.lockedSeq = e->seq;
    c.next = e->seq + 1;
  }
  int64_t offset = static_cast<int64_t>(e->offset);
  int64_t length = static_cast<int64_t>(e->length);
  bool wrongNow = !wrong_.empty() && e->seq % 10 == 5;
  if (wrongNow) {
    if (wrong_ == "past-end") offset = static_cast<int64_t>(memSize_) - length / 2;
    if (wrong_ == "len0") length = 0;
    if (wrong_ == "len-neg") length = -5;
    if (wrong_ == "split") offset = static_cast<int64_t>(memSize_) - 100;
    if (wrong_ == "past-end" || wrong_ == "len0" || wrong_ == "len-neg" || wrong_ == "split") {
      journal_->Write("stream", "wrong", S("row", wrong_) + N("kind", kind) + N("seq", static_cast<long long>(e->seq)));
    }
  }
  memset(args, 0, 32);
  PutU32(args, static_cast<uint32_t>(offset));
  PutI32(args + 4, static_cast<int32_t>(length));
  PutI32(args + 8, e->type);
  PutI32(args + 12, static_cast<int32_t>(e->seq));
  memcpy(args + 16, &e->pts, 8);
  PutI32(args + 24, kind);
  PutI32(args + 28, 0);
  journal_->Write("stream", "lock",
                  N("kind", kind) + N("id", id) + N("seq", static_cast<long long>(e->seq)) +
                      N("offset", static_cast<long long>(e->offset)) + N("length", static_cast<long long>(e->length)) +
                      N("type", e->type));
  Reply(body, 1);
}

void StreamService::Serve() {
  Msg m;
  bool dead = false;
  while (!stop_.load()) {
    ssize_t n = msgrcv(qid_, &m, kBody, kStreamId, IPC_NOWAIT | MSG_NOERROR);
    if (n < 0) {
      if (errno == EIDRM || errno == EINVAL) break;
      usleep(1000);
      continue;
    }
    if (static_cast<size_t>(n) != kBody) {
      journal_->Write("stream", "req", N("size", n) + S("error", "unexpected size"));
      continue;
    }
    uint8_t* body = m.body;
    const int src = GetI32(body), cmd = GetI32(body + 4);
    uint8_t* args = body + kArgs;
    const int kind = GetI32(args), id = GetI32(args + 4);
    if (dead || silent_) {
      journal_->Write("stream", "req", N("src", src) + N("cmd", cmd) + S("fault", dead ? "killed" : "silent"));
      continue;
    }
    if (slowMs_ > 0) usleep(static_cast<useconds_t>(slowMs_) * 1000);
    std::lock_guard<std::mutex> lock(mu_);
    switch (cmd) {
      case 1:
        memset(args, 0, 8);
        PutU32(args, kPhysAddr);
        PutU32(args + 4, static_cast<uint32_t>(memSize_));
        journal_->Write("stream", "req", N("size", n) + N("src", src) + N("cmd", cmd));
        Reply(body, 0);
        break;
      case 2: {
        double diff = diffNext_ < diffTimes_.size() ? diffTimes_[diffNext_++] : 0.0;
        double in;
        memcpy(&in, args + 8, 8);
        memcpy(args + 8, &diff, 8);
        KindState& ks = StartKind(kind);
        Cursor& c = cursors_[{kind, id}];
        if (c.next == 0 && !c.locked) {
          const Entry* key = NewestKey(kind);
          c.next = key ? key->seq : ks.seq;
        }
        journal_->Write("stream", "register", N("src", src) + N("kind", kind) + N("id", id) + N("diff_time", (long long)diff));
        Reply(body, 0);
        break;
      }
      case 3: {
        auto it = cursors_.find({kind, id});
        if (it != cursors_.end()) {
          if (it->second.locked) {
            Entry* e = FindMutable(kind, it->second.lockedSeq);
            if (e && e->locks > 0) e->locks--;
          }
          cursors_.erase(it);
        }
        journal_->Write("stream", "unregister", N("src", src) + N("kind", kind) + N("id", id));
        Reply(body, 0);
        break;
      }
      case 4: {
        const StreamSource* s = Source(kind);
        int32_t len = 0;
        memset(args, 0, 4 + 128);
        if (s && !s->packets.empty()) {
          len = static_cast<int32_t>(std::min<size_t>(64, s->packets[0].size));
          memcpy(args + 4, s->data.data() + s->packets[0].pos, static_cast<size_t>(len));
        }
        if (wrong_ == "vol300") len = 300;
        if (wrong_ == "vol-neg") len = -1;
        PutI32(args, len);
        journal_->Write("stream", "vol", N("src", src) + N("kind", kind) + N("length", len));
        Reply(body, s ? 1 : -1);
        break;
      }
      case 5: {
        uint64_t oldest = 0, newest = 0, count = 0;
        for (const Entry& e : ring_) {
          if (e.kind != kind) continue;
          if (count == 0 || e.seq < oldest) oldest = e.seq;
          newest = std::max(newest, e.seq);
          count++;
        }
        PutI32(args, static_cast<int32_t>(count));
        PutI32(args + 4, static_cast<int32_t>(oldest));
        PutI32(args + 8, static_cast<int32_t>(newest));
        PutI32(args + 12, static_cast<int32_t>(cursors_[{kind, id}].next));
        Reply(body, 1);
        break;
      }
      case 6:
        if (killAfter_ >= 0 && ++locks_ > killAfter_) {
          journal_->Write("stream", "killed", N("locks", locks_));
          if (!opt_.inProcess) raise(SIGKILL);
          dead = true;
          break;
        }
        HandleLock(body, kind, id);
        break;
      case 7: {
        auto it = cursors_.find({kind, id});
        if (it == cursors_.end() || !it->second.locked) {
          Reply(body, -1);
          break;
        }
        Entry* e = FindMutable(kind, it->second.lockedSeq);
        it->second.locked = false;
        if (e) {
          if (e->locks > 0) e->locks--;
          if (overwrite_) memset(mem_ + e->offset, 0xEE, e->length);
        }
        journal_->Write("stream", "unlock", N("kind", kind) + N("id", id) + N("seq", static_cast<long long>(it->second.lockedSeq)));
        Reply(body, 0);
        break;
      }
      case 8:
        memset(args, 0, 8);
        journal_->Write("stream", "req", N("size", n) + N("src", src) + N("cmd", cmd));
        Reply(body, 1);
        break;
      default:
        journal_->Write("stream", "req", N("size", n) + N("src", src) + N("cmd", cmd));
        Reply(body, cmd >= 9 && cmd <= 11 ? 0 : -1);
        break;
    }
  }
}

}  // namespace fwsim
