#include "aux_service.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "fw_wire.h"
#include "fwsim.h"

namespace fwsim {

namespace {

constexpr uint32_t kFlag = 0x51589158u;
constexpr int kAuxId = 6;
constexpr size_t kAuxBody = 336;
constexpr size_t kMaxText = 1 << 20;

std::string Num(const char* name, long long v) { return std::string(",\"") + name + "\":" + std::to_string(v); }
std::string Str(const char* name, const std::string& json) { return std::string(",\"") + name + "\":" + json; }

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  PutU32(reinterpret_cast<uint8_t*>(&s[0]), v);
  return s;
}

std::string Frame(const std::string& text) { return Le32(kFlag) + Le32(static_cast<uint32_t>(text.size())) + text; }

std::string Envelope(const std::string& type, const std::string& code, const std::string& flag,
                     const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ORLISK>\n<MESSAGE_HEADER\nMsg_type=\"" + type +
         "\"\nMsg_code=\"" + code + "\"\nMsg_flag=\"" + flag + "\"\n/>\n" +
         (body.empty() ? "<MESSAGE_BODY/>\n</XML_ORLISK>"
                       : "<MESSAGE_BODY>\n" + body + "\n</MESSAGE_BODY>\n</XML_ORLISK>");
}

std::string Unescape(const std::string& s) {
  static const struct { const char* ref; char c; } kRefs[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool done = false;
    if (s[i] == '&') {
      for (const auto& r : kRefs) {
        size_t n = strlen(r.ref);
        if (s.compare(i, n, r.ref) == 0) {
          out += r.c;
          i += n;
          done = true;
          break;
        }
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

// The value of NAME="..." (unescaped); false when absent.
bool Attr(const std::string& text, const std::string& name, std::string* out) {
  size_t at = text.find(name + "=\"");
  if (at == std::string::npos) return false;
  at += name.size() + 2;
  size_t end = text.find('"', at);
  if (end == std::string::npos) return false;
  *out = Unescape(text.substr(at, end - at));
  return true;
}

std::string AlarmBody(const std::string& items) {
  std::string body = "<ALARM_REPORT_PARAM>";
  std::istringstream in(items);
  std::string item;
  while (in >> item) {
    std::string code = item, flag = "0", data, level = "1";
    size_t a = item.find(':');
    if (a != std::string::npos) {
      code = item.substr(0, a);
      size_t b = item.find(':', a + 1);
      flag = item.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
      if (b != std::string::npos) data = item.substr(b + 1);
    }
    // "level=N" as the data gives the item's level instead.
    if (data.compare(0, 6, "level=") == 0) {
      level = data.substr(6);
      data.clear();
    }
    body += "\n<ALARM_ITEM>\n<ALARM_TIME Year=\"2026\" Month=\"12\" Day=\"15\" WDay=\"2\" Hour=\"10\" Minute=\"20\" "
            "Second=\"30\"/>\n<ALARM_INFO Alarm_code=\"" + code + "\" Alarm_flag=\"" + flag +
            "\" Alarm_level=\"" + level + "\" Alarm_data=\"" + data + "\"/>\n</ALARM_ITEM>";
  }
  return body + "\n</ALARM_REPORT_PARAM>";
}

bool RecvAll(int fd, void* buf, size_t n, const std::atomic<bool>& stop) {
  auto* p = static_cast<uint8_t*>(buf);
  size_t got = 0;
  while (got < n && !stop.load()) {
    struct pollfd pfd = {fd, POLLIN, 0};
    int r = poll(&pfd, 1, 20);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) continue;
    ssize_t k = recv(fd, p + got, n - got, 0);
    if (k <= 0) return false;
    got += static_cast<size_t>(k);
  }
  return got == n;
}

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

}  // namespace

bool FixtureAccount(const std::string& fixtures, std::string* user, std::string* password) {
  std::string xml;
  if (!ReadFile(fixtures + "/main/203.xml", &xml)) return false;
  size_t at = xml.find("<Account");
  if (at == std::string::npos) return false;
  size_t end = xml.find("/>", at);
  std::string account = xml.substr(at, end == std::string::npos ? std::string::npos : end - at);
  return Attr(account, "Username", user) && Attr(account, "Password", password);
}

int FixturePtzPort(const std::string& fixtures) {
  std::string xml, v;
  if (!ReadFile(fixtures + "/main/600.xml", &xml) || !Attr(xml, "PTZPort", &v)) return -1;
  return atoi(v.c_str());
}

AuxService::AuxService(Journal* journal, AuxOptions o) : journal_(journal), opt_(std::move(o)) {}

AuxService::~AuxService() { Stop(); }

bool AuxService::Has(const char* word, std::string* value) const {
  for (const std::string& f : opt_.faults) {
    std::string key = f, val;
    size_t eq = f.find('=');
    if (eq != std::string::npos) {
      key = f.substr(0, eq);
      val = f.substr(eq + 1);
    }
    if (key == word) {
      if (value) *value = val;
      return true;
    }
  }
  return false;
}

int AuxService::Start() {
  mkdir(kKeyDir, 0755);
  key_t k = ftok(kKeyDir, kAuxId);
  if (k == -1) return -1;
  qid_ = msgget(k, IPC_CREAT | 0666);
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (qid_ < 0 || listen_ < 0) return -1;
  int one = 1;
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(opt_.port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0 || listen(listen_, 4) != 0) {
    close(listen_);
    listen_ = -1;
    return -1;
  }
  journal_->Write("aux", "start", Num("port", opt_.port) + Num("qid", qid_));
  tcp_ = std::thread([this] { TcpLoop(); });
  queue_ = std::thread([this] { QueueLoop(); });
  return 0;
}

void AuxService::Stop() {
  stop_.store(true);
  if (tcp_.joinable()) tcp_.join();
  if (queue_.joinable()) queue_.join();
  if (listen_ >= 0) close(listen_);
  listen_ = -1;
}

void AuxService::TcpLoop() {
  while (!stop_.load()) {
    struct pollfd pfd = {listen_, POLLIN, 0};
    if (poll(&pfd, 1, 20) <= 0) continue;
    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    journal_->Write("aux", "connect", "");
    Serve(fd);
    close(fd);
    journal_->Write("aux", "closed", "");
  }
}

bool AuxService::SendBytes(int fd, const std::string& bytes, bool slow) {
  size_t step = slow ? 1 : bytes.size();
  for (size_t i = 0; i < bytes.size(); i += step) {
    size_t n = std::min(step, bytes.size() - i);
    if (send(fd, bytes.data() + i, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return false;
    if (slow) usleep(1000);
  }
  return true;
}

bool AuxService::Push(int fd, const std::string& text) {
  const bool slow = Has("byte-at-a-time");
  std::string v;
  if (Has("bad-flag") && !SendBytes(fd, Le32(0x12345678u), slow)) return false;
  if (Has("bad-length", &v) && !SendBytes(fd, Le32(kFlag) + Le32(static_cast<uint32_t>(atol(v.c_str()))), slow))
    return false;
  if (Has("bad-header")) {
    // The header's last value is never closed, and the body is no XML either.
    std::string bad = "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ORLISK>\n<MESSAGE_HEADER\n"
                      "Msg_type=\"SYSTEM_MESSAGE\"\nMsg_code=\"CMD_NOTICE\nMsg_flag=\"0\"\n/>\n"
                      "<MESSAGE_BODY>\n<broken\n</MESSAGE_BODY>\n</XML_ORLISK>";
    if (!SendBytes(fd, Frame(bad), slow)) return false;
  }
  return SendBytes(fd, Frame(text), slow);
}

// Runs the control file's lines once each; false when the connection is to end.
bool AuxService::Control(int fd) {
  if (opt_.control.empty()) return true;
  std::string taken = opt_.control + ".taken";
  if (rename(opt_.control.c_str(), taken.c_str()) != 0) return true;
  // A writer that still holds the file (AppendControl) ends its line first.
  std::string text;
  int lock = open(taken.c_str(), O_RDONLY | O_CLOEXEC);
  if (lock >= 0) flock(lock, LOCK_EX);
  ReadFile(taken, &text);
  unlink(taken.c_str());
  if (lock >= 0) close(lock);
  std::istringstream in(text);
  std::string line;
  bool keep = true;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string word;
    if (!(ls >> word)) continue;
    std::string rest;
    std::getline(ls, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (word == "alarm") {
      keep = Push(fd, Envelope("ALARM_REPORT_MESSAGE", "CMD_REPORT_ALARM", "0", AlarmBody(rest))) && keep;
      journal_->Write("aux", "pushed", Str("what", "\"alarm\"") + Str("items", JsonText(rest)));
    } else if (word == "message") {
      std::istringstream ms(rest);
      std::string code, flag, body;
      ms >> code >> flag;
      std::getline(ms, body);
      if (!body.empty() && body[0] == ' ') body.erase(0, 1);
      keep = Push(fd, Envelope("SYSTEM_MESSAGE", code, flag, body)) && keep;
      journal_->Write("aux", "pushed", Str("what", "\"message\"") + Str("code", JsonText(code)));
    } else if (word == "close") {
      keep = false;
    } else {
      journal_->Write("aux", "fault", Str("bad_control_line", JsonText(line)));
    }
  }
  return keep;
}

void AuxService::Serve(int fd) {
  bool logged = false;
  while (!stop_.load()) {
    if (logged && !Control(fd)) return;
    struct pollfd pfd = {fd, POLLIN, 0};
    int r = poll(&pfd, 1, 20);
    if (r < 0 && errno != EINTR) return;
    if (r <= 0) continue;
    uint8_t head[8];
    if (!RecvAll(fd, head, sizeof head, stop_)) return;
    const uint32_t flag = GetU32(head);
    const uint32_t len = GetU32(head + 4);
    if (flag != kFlag || len == 0 || len > kMaxText) {
      journal_->Write("aux", "fault", Str("what", "\"bad frame header\"") + Num("flag", flag) + Num("length", len));
      return;
    }
    std::string text(len, '\0');
    if (!RecvAll(fd, &text[0], len, stop_)) return;
    std::string type, code, mflag;
    Attr(text, "Msg_type", &type);
    Attr(text, "Msg_code", &code);
    Attr(text, "Msg_flag", &mflag);
    if (!logged) {
      // The first frame of a connection must be the login.
      std::string user, password;
      const bool isLogin = code == "CMD_USER_AUTH";
      if (isLogin) {
        Attr(text, "Username", &user);
        Attr(text, "Password", &password);
      }
      const bool match = isLogin && user == opt_.user && password == opt_.password;
      journal_->Write("aux", "login",
                      Str("first", isLogin ? "true" : "false") + Str("user", JsonText(user)) +
                          Str("match", match ? "true" : "false") + Num("size", static_cast<long long>(len)) +
                          Str("escaped", text.find("&quot;") != std::string::npos ? "true" : "false"));
      std::fill(password.begin(), password.end(), '\0');
      if (!isLogin) continue;  // an authenticating peer drops what comes first
      logged = true;
      std::string answer;
      if (!Has("auth-silent")) {
        std::string forced;
        std::string a = Has("auth", &forced) ? forced : (match ? "0" : "1");
        const std::string body = Has("auth-empty-body") ? "" : "<USER_AUTH_RESULT Result=\"" + a + "\"/>";
        if (!SendBytes(fd, Frame(Envelope("USER_AUTH_MESSAGE", "CMD_USER_AUTH", a, body)), false)) return;
      }
      if (Has("close-after-login")) return;
      continue;
    }
    journal_->Write("aux", "frame",
                    Str("type", JsonText(type)) + Str("code", JsonText(code)) + Str("flag", JsonText(mflag)) +
                        Str("text", JsonText(text)));
  }
}

void AuxService::QueueLoop() {
  struct {
    long mtype;
    uint8_t body[kAuxBody];
  } m;
  while (!stop_.load()) {
    ssize_t n = msgrcv(qid_, &m, kAuxBody, kAuxId, IPC_NOWAIT | MSG_NOERROR);
    if (n < 0) {
      // A removed queue stays gone until the service is started again.
      usleep(2000);
      continue;
    }
    const uint8_t* b = m.body;
    const int cmd = GetI32(b + 4);
    std::string j = Num("size", n) + Num("reply", GetI32(b)) + Num("cmd", cmd);
    const uint8_t* p = b + 16;
    if (cmd == 131) {
      j += Num("year", GetI32(p)) + Num("month", GetI32(p + 4)) + Num("day", GetI32(p + 8)) +
           Num("hour", GetI32(p + 12)) + Num("minute", GetI32(p + 16)) + Num("second", GetI32(p + 20)) +
           Num("code", GetI32(p + 24)) + Num("flag", GetI32(p + 28)) + Num("level", GetI32(p + 32)) +
           Str("text", JsonText(p + 36, 220));
    } else if (cmd == 120 || cmd == 1052) {
      j += Str("text", JsonText(p, 320));
    } else if (cmd == 121 || cmd == 125) {
      j += Num("length", GetI32(p)) + Str("data", "\"" + Hex(p + 4, 20) + "\"");
    }
    journal_->Write("aux", "queue", j);
  }
}

}  // namespace fwsim
