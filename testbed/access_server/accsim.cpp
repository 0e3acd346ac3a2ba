#include "accsim.h"

#include "acc_talk.h"
#include "../tool_options.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace accsim {

namespace {

using Clock = std::chrono::steady_clock;

bool ReadWholeFile(const std::string& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool ParseInt(const std::string& s, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < -2147483647L - 1 || v > 2147483647L) return false;
  *out = static_cast<int>(v);
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

// ---------------------------------------------------------------- options

int ParseLoginReply(const std::string& word, LoginReply* out) {
  static const struct { const char* word; LoginReply mode; } kModes[] = {
      {"dev", LoginReply::kDev},        {"usr", LoginReply::kUsr},
      {"bare", LoginReply::kBare},      {"noroot", LoginReply::kNoRoot},
      {"nothing", LoginReply::kNothing},
  };
  for (const auto& m : kModes) {
    if (word == m.word) {
      *out = m.mode;
      return 0;
    }
  }
  return -1;
}

// A talk file: its "ad" frames, the first after `delayMs`, the others paced.
static int AppendTalkSteps(const Bytes& file, const std::string& words, const std::string& devid, int delayMs,
                           std::vector<ScriptStep>* out, std::string* err) {
  TalkSendSpec spec;
  if (ParseTalkSpec(words, &spec, err) != 0) return -1;
  bool first = true;
  for (Bytes& f : TalkFrames(devid, file, spec)) {
    ScriptStep s;
    s.delayMs = first ? delayMs : spec.paceMs;
    s.frame = std::move(f);
    out->push_back(std::move(s));
    first = false;
  }
  return 0;
}

int ParseScript(const std::string& text, const std::string& baseDir, const std::string& devid,
                std::vector<ScriptStep>* out, std::string* err) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  out->clear();
  auto fail = [&](const std::string& why) {
    if (err) *err = "script line " + std::to_string(lineNo) + ": " + why;
    return -1;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    std::istringstream ls(t);
    std::string delayWord, kind;
    ls >> delayWord >> kind;
    ScriptStep step;
    if (!ParseInt(delayWord, &step.delayMs) || step.delayMs < 0) return fail("bad delay '" + delayWord + "'");
    if (kind.empty()) return fail("no frame kind");
    std::string rest;
    std::getline(ls, rest);
    rest = Trim(rest);
    Bytes file;
    bool haveFile = false;
    if (!rest.empty() && rest[0] == '@') {
      size_t sp = rest.find_first_of(" \t");
      std::string path = rest.substr(1, sp == std::string::npos ? std::string::npos : sp - 1);
      rest = sp == std::string::npos ? "" : Trim(rest.substr(sp));
      if (path.empty()) return fail("empty file name");
      if (path[0] != '/' && !baseDir.empty()) path = baseDir + "/" + path;
      if (!ReadWholeFile(path, &file)) return fail("cannot read " + path);
      haveFile = true;
    }
    if (kind == "file") {
      if (!haveFile) return fail("file needs @FILE");
      FileSendSpec spec;
      std::string why;
      if (ParseFileSpec(rest, &spec, &why) != 0) return fail(why);
      bool first = true;
      for (Bytes& f : FileFrames(devid, file, spec)) {
        ScriptStep s;
        s.delayMs = first ? step.delayMs : 0;
        s.frame = std::move(f);
        out->push_back(std::move(s));
        first = false;
      }
      continue;
    }
    if (kind == "talk") {
      if (!haveFile) return fail("talk needs @FILE");
      if (AppendTalkSteps(file, rest, devid, step.delayMs, out, err) != 0) return fail(err ? *err : "bad talk");
      continue;
    }
    if (kind == "raw") {
      if (!haveFile) return fail("raw needs @FILE");
      step.frame = file;
    } else if (kind.size() != 2) {
      return fail("kind must be two letters: '" + kind + "'");
    } else if (KindHasXmlLength(kind)) {
      step.frame = EncodeData(kind, devid, rest, file);
    } else if (KindHasMediaHeader(kind)) {
      Bytes payload = haveFile ? file : Bytes(rest.begin(), rest.end());
      step.frame = EncodeMedia(kind, 0, 0, devid, Bytes(), payload);
    } else {
      std::string body = haveFile && rest.empty() ? std::string(file.begin(), file.end()) : rest;
      step.frame = EncodeXml(devid, body, kind);
    }
    out->push_back(std::move(step));
  }
  return 0;
}

int ParseArgs(int argc, char** argv, ServerOptions* o, std::string* err) {
  auto fail = [&](const std::string& why) {
    if (err) *err = why;
    return -1;
  };
  enum {
    kListen = 1, kRecord, kLoginReply, kSess, kTime, kClientId, kNoClientId, kNoPeriodReply, kRefuse, kSilent,
    kCloseAfter, kScript, kDevid, kVerbose, kHelp
  };
  static const struct option kLong[] = {
      {"listen", required_argument, nullptr, kListen},         {"record", required_argument, nullptr, kRecord},
      {"login-reply", required_argument, nullptr, kLoginReply}, {"sess", required_argument, nullptr, kSess},
      {"time", required_argument, nullptr, kTime},             {"client-id", required_argument, nullptr, kClientId},
      {"no-client-id", no_argument, nullptr, kNoClientId},     {"no-period-reply", no_argument, nullptr, kNoPeriodReply},
      {"refuse", no_argument, nullptr, kRefuse},               {"silent", no_argument, nullptr, kSilent},
      {"close-after", required_argument, nullptr, kCloseAfter}, {"script", required_argument, nullptr, kScript},
      {"devid", required_argument, nullptr, kDevid},           {"verbose", no_argument, nullptr, kVerbose},
      {"help", no_argument, nullptr, kHelp},                   {nullptr, 0, nullptr, 0}};
  std::string scriptPath;
  const int rc = testbed::ForEachOption(argc, argv, kLong, [&](int c, const std::string& v) {
    int n = 0;
    switch (c) {
      case kListen: {
        const size_t colon = v.rfind(':');
        if (colon == std::string::npos || !ParseInt(v.substr(colon + 1), &n) || n < 0 || n > 65535)
          return fail("--listen needs ADDR:PORT, not '" + v + "'");
        o->addr = v.substr(0, colon);
        o->port = static_cast<uint16_t>(n);
        in_addr probe;
        if (inet_pton(AF_INET, o->addr.c_str(), &probe) != 1) return fail("--listen: bad IPv4 address '" + o->addr + "'");
        break;
      }
      case kRecord: o->recordPath = v; break;
      case kLoginReply:
        if (ParseLoginReply(v, &o->login) != 0) return fail("--login-reply needs dev, usr, bare, noroot or nothing");
        break;
      case kSess:
        if (!ParseInt(v, &o->sess)) return fail("--sess needs a number");
        break;
      case kTime: o->time = v; break;
      case kClientId:
        o->clientId = v;
        o->sendClientId = true;
        break;
      case kNoClientId: o->sendClientId = false; break;
      case kNoPeriodReply: o->replyPeriod = false; break;
      case kRefuse: o->refuse = true; break;
      case kSilent: o->silent = true; break;
      case kCloseAfter:
        if (!ParseInt(v, &o->closeAfter) || o->closeAfter < 0) return fail("--close-after needs a count");
        break;
      case kScript: scriptPath = v; break;
      case kDevid: o->devid = v; break;
      case kVerbose: o->verbose = true; break;
      case kHelp: return 1;
    }
    return 0;
  }, err);
  if (rc != 0) return rc;
  if (!scriptPath.empty()) {
    Bytes text;
    if (!ReadWholeFile(scriptPath, &text)) return fail("cannot read " + scriptPath);
    size_t slash = scriptPath.rfind('/');
    std::string dir = slash == std::string::npos ? "." : scriptPath.substr(0, slash);
    if (ParseScript(std::string(text.begin(), text.end()), dir, o->devid, &o->script, err) != 0) return -1;
  }
  return 0;
}

// ---------------------------------------------------------------- replies

std::string NowText() {
  time_t now = time(nullptr);
  struct tm t;
  gmtime_r(&now, &t);
  char buf[80];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
           t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::string LoginReplyText(const ServerOptions& o) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string time = o.time.empty() ? NowText() : o.time;
  std::string attrs = " sess=\"" + std::to_string(o.sess) + "\" time=\"" + XmlEscape(time) + "\"";
  if (o.sendClientId) attrs += " client_id=\"" + XmlEscape(o.clientId) + "\"";
  switch (o.login) {
    case LoginReply::kDev: return decl + "<root ord=\"dev_login_ret\"" + attrs + " />\n";
    case LoginReply::kUsr: return decl + "<root ord=\"usr_login_ret\"" + attrs + " />\n";
    case LoginReply::kBare: return decl + "<root ord=\"dev_login_ret\" />\n";
    case LoginReply::kNoRoot: return decl + "<reply ord=\"dev_login_ret\"" + attrs + " />\n";
    case LoginReply::kNothing: return "";
  }
  return "";
}

std::string PeriodReplyText(int sess, const std::string& time) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root ord=\"period_resp_ret\" sess=\"" +
         std::to_string(sess) + "\" time=\"" + XmlEscape(time) + "\" />\n";
}

// ---------------------------------------------------------------- server

AccServer::AccServer(ServerOptions o) : opt_(std::move(o)) {}

AccServer::~AccServer() { Stop(); }

int AccServer::Start() {
  if (thread_.joinable()) return -1;
  sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(opt_.port);
  if (inet_pton(AF_INET, opt_.addr.c_str(), &sa.sin_addr) != 1) return -1;
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return -1;
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listenFd_, 8) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return -1;
  }
  socklen_t len = sizeof sa;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    close(listenFd_);
    listenFd_ = -1;
    return -1;
  }
  if (!opt_.recordPath.empty()) {
    record_ = fopen(opt_.recordPath.c_str(), "w");
    if (record_ == nullptr) {
      close(listenFd_);
      close(wakeFd_);
      listenFd_ = wakeFd_ = -1;
      return -1;
    }
  }
  stop_ = false;
  thread_ = std::thread(&AccServer::Run, this);
  return 0;
}

void AccServer::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    uint64_t one = 1;
    ssize_t w = write(wakeFd_, &one, sizeof one);
    (void)w;
    thread_.join();
  }
  CloseConn();
  if (listenFd_ >= 0) close(listenFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
  if (record_ != nullptr) fclose(record_);
  record_ = nullptr;
}

bool AccServer::Connected() const {
  std::lock_guard<std::mutex> lock(connMu_);
  return connFd_ >= 0;
}

bool AccServer::WaitAccepted(int n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(connMu_);
  return connCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return accepted_.load() >= n; });
}

bool AccServer::WaitDisconnected(int timeoutMs) {
  std::unique_lock<std::mutex> lock(connMu_);
  return connCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return connFd_ < 0; });
}

int AccServer::SendLocked(const uint8_t* p, size_t len) {
  if (connFd_ < 0) return -1;
  size_t sent = 0;
  while (sent < len) {
    ssize_t n = send(connFd_, p + sent, len - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    sent += static_cast<size_t>(n);
  }
  return 0;
}

int AccServer::Send(const Bytes& frame) {
  std::lock_guard<std::mutex> lock(connMu_);
  return SendLocked(frame.data(), frame.size());
}

int AccServer::SendXml(const std::string& xml) { return Send(EncodeXml(opt_.devid, xml)); }

void AccServer::Disconnect() {
  // shutdown() only: the server thread owns the descriptor and closes it
  // when it reads the end.
  std::lock_guard<std::mutex> lock(connMu_);
  if (connFd_ >= 0) shutdown(connFd_, SHUT_RDWR);
}

void AccServer::PauseReading(int ms) {
  const long long now =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
  pauseUntilMs_ = now + ms;
}

size_t AccServer::FrameCount() const {
  std::lock_guard<std::mutex> lock(framesMu_);
  return frames_.size();
}

std::vector<Frame> AccServer::Frames() const {
  std::lock_guard<std::mutex> lock(framesMu_);
  return frames_;
}

bool AccServer::WaitFrame(const std::function<bool(const Frame&)>& match, int timeoutMs, Frame* out, size_t from) {
  std::unique_lock<std::mutex> lock(framesMu_);
  size_t seen = from;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (; seen < frames_.size(); ++seen) {
      if (match(frames_[seen])) {
        if (out) *out = frames_[seen];
        return true;
      }
    }
    if (framesCv_.wait_until(lock, deadline) == std::cv_status::timeout) {
      for (; seen < frames_.size(); ++seen) {
        if (match(frames_[seen])) {
          if (out) *out = frames_[seen];
          return true;
        }
      }
      return false;
    }
  }
}

void AccServer::CloseConn() {
  std::lock_guard<std::mutex> lock(connMu_);
  if (connFd_ >= 0) close(connFd_);
  connFd_ = -1;
  scriptRunning_ = false;
  connCv_.notify_all();
}

void AccServer::OnAccept() {
  int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  // The unit re-registers on a new connection: the newest one is the session.
  CloseConn();
  int n = ++accepted_;
  if (opt_.verbose) printf("accsim: connection %d\n", n);
  if (opt_.refuse) {
    close(fd);
    std::lock_guard<std::mutex> lock(connMu_);
    connCv_.notify_all();
    return;
  }
  // A unit that stops reading must not stall the server for ever.
  timeval tv = {5, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  decoder_ = StreamDecoder();
  connFrames_ = 0;
  scriptNext_ = 0;
  std::lock_guard<std::mutex> lock(connMu_);
  connFd_ = fd;
  connCv_.notify_all();
}

void AccServer::OnReadable() {
  uint8_t buf[65536];
  ssize_t r;
  do {
    r = recv(connFd_, buf, sizeof buf, 0);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) {
    CloseConn();
    return;
  }
  decoder_.Feed(buf, static_cast<size_t>(r));
  for (;;) {
    Frame f;
    StreamDecoder::Result res = decoder_.Next(&f);
    if (res == StreamDecoder::kNeedMore) break;
    if (res == StreamDecoder::kBroken) {
      Frame broken;
      broken.error = "length";
      OnFrame(broken);
      CloseConn();
      return;
    }
    OnFrame(f);
    if (connFd_ < 0) return;
  }
}

void AccServer::NoteFile(const Frame& f) {
  std::string id;
  bool end = false;
  if (f.kind == "fl" && f.error.empty()) {
    if (!XmlAttr(f.xml, "id", &id)) return;
  } else if (f.kind == "xm") {
    std::string ord;
    if (!XmlAttr(f.Text(), "ord", &ord) || ord != "send_end" || !XmlAttr(f.Text(), "send_id", &id)) return;
    end = true;
  } else {
    return;
  }
  const int n = atoi(id.c_str());
  auto it = std::find_if(files_.begin(), files_.end(), [n](const Reassembly& r) { return r.id == n; });
  if (it == files_.end()) {
    files_.push_back(Reassembly());
    it = files_.end() - 1;
    it->id = n;
  }
  if (end) {
    it->ended = true;
    if (record_ != nullptr) {
      fprintf(record_, "%s\n", it->Json().c_str());
      fflush(record_);
    }
    if (opt_.verbose) printf("accsim: file %s\n", it->Json().c_str());
  } else {
    it->chunks.push_back(f.data.size());
    it->bytes.append(f.data.begin(), f.data.end());
  }
}

bool AccServer::Received(int id, Reassembly* out) const {
  std::lock_guard<std::mutex> lock(framesMu_);
  for (const Reassembly& r : files_) {
    if (r.id != id) continue;
    if (out) *out = r;
    return true;
  }
  return false;
}

bool AccServer::WaitFileEnd(int id, int timeoutMs, Reassembly* out) {
  std::unique_lock<std::mutex> lock(framesMu_);
  auto done = [&] {
    for (const Reassembly& r : files_)
      if (r.id == id && r.ended) return true;
    return false;
  };
  const bool ok = framesCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
  if (out) {
    *out = Reassembly();
    out->id = id;
    for (const Reassembly& r : files_)
      if (r.id == id) *out = r;
  }
  return ok;
}

void AccServer::ForgetFile(int id) {
  std::lock_guard<std::mutex> lock(framesMu_);
  files_.erase(std::remove_if(files_.begin(), files_.end(), [id](const Reassembly& r) { return r.id == id; }),
               files_.end());
}

int AccServer::SendFile(const Bytes& data, const FileSendSpec& spec) {
  for (const Bytes& f : FileFrames(opt_.devid, data, spec))
    if (Send(f) != 0) return -1;
  return 0;
}

void AccServer::OnFrame(const Frame& f) {
  {
    std::lock_guard<std::mutex> lock(framesMu_);
    if (record_ != nullptr) {
      fprintf(record_, "%s\n", FrameJson(f, accepted_.load()).c_str());
      fflush(record_);
    }
    if (opt_.keepFrames) frames_.push_back(f);
    NoteFile(f);
  }
  framesCv_.notify_all();
  if (opt_.onFrame) opt_.onFrame(f);
  if (opt_.verbose) printf("accsim: recv %s n=%u\n", f.kind.c_str(), f.n);

  if (!opt_.silent && f.error.empty() && !KindHasMediaHeader(f.kind) && !KindHasXmlLength(f.kind)) {
    std::string xml = f.Text();
    std::string ord;
    if (XmlAttr(xml, "ord", &ord)) {
      if (ord == "dev_login") {
        std::string reply = LoginReplyText(opt_);
        if (!reply.empty()) {
          Bytes frame = EncodeXml(opt_.devid, reply);
          std::lock_guard<std::mutex> lock(connMu_);
          SendLocked(frame.data(), frame.size());
        }
        if (!opt_.script.empty()) {
          scriptRunning_ = true;
          scriptNext_ = 0;
          scriptDue_ = Clock::now() + std::chrono::milliseconds(opt_.script[0].delayMs);
        }
      } else if (ord == "period_resp" && opt_.replyPeriod) {
        std::string sess;
        int s = opt_.sess;
        if (XmlAttr(xml, "sess", &sess)) ParseInt(sess, &s);
        Bytes frame = EncodeXml(opt_.devid, PeriodReplyText(s, opt_.time.empty() ? NowText() : opt_.time));
        std::lock_guard<std::mutex> lock(connMu_);
        SendLocked(frame.data(), frame.size());
      }
    }
  }
  if (opt_.closeAfter > 0 && ++connFrames_ >= opt_.closeAfter) CloseConn();
}

void AccServer::RunScript() {
  while (scriptRunning_ && scriptNext_ < opt_.script.size() && Clock::now() >= scriptDue_) {
    const ScriptStep& step = opt_.script[scriptNext_++];
    {
      std::lock_guard<std::mutex> lock(connMu_);
      SendLocked(step.frame.data(), step.frame.size());
    }
    if (scriptNext_ < opt_.script.size())
      scriptDue_ = Clock::now() + std::chrono::milliseconds(opt_.script[scriptNext_].delayMs);
    else
      scriptRunning_ = false;
  }
}

void AccServer::Run() {
  while (!stop_) {
    pollfd fds[3];
    fds[0] = {wakeFd_, POLLIN, 0};
    fds[1] = {listenFd_, POLLIN, 0};
    int nfds = 2;
    int conn;
    {
      std::lock_guard<std::mutex> lock(connMu_);
      conn = connFd_;
    }
    const long long nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    const bool paused = nowMs < pauseUntilMs_.load();
    if (conn >= 0 && !paused) fds[nfds++] = {conn, POLLIN, 0};
    int timeout = paused ? 20 : 500;
    if (scriptRunning_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(scriptDue_ - Clock::now()).count();
      timeout = left < 0 ? 0 : static_cast<int>(std::min<long long>(left, timeout));
    }
    int r = poll(fds, static_cast<nfds_t>(nfds), timeout);
    if (r < 0 && errno != EINTR) break;
    if (r > 0) {
      if (fds[0].revents & POLLIN) {
        uint64_t v;
        ssize_t rd = read(wakeFd_, &v, sizeof v);
        (void)rd;
      }
      if (fds[1].revents & POLLIN) OnAccept();
      if (nfds == 3 && fds[2].revents != 0 && connFd_ == conn) OnReadable();
    }
    if (connFd_ >= 0) RunScript();
  }
}

}  // namespace accsim
