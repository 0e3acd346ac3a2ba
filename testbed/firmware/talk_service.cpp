#include "talk_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace fwsim {

namespace {

constexpr uint16_t kTalkPort = 9998;
constexpr uint32_t kAudioMagic = 0xEEBBAADDu;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int64_t MonoUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string JField(const char* name, long long v) { return std::string(",\"") + name + "\":" + std::to_string(v); }

uint32_t Rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

}  // namespace

TalkDatagramView DecodeTalkDatagram(const uint8_t* p, size_t n) {
  TalkDatagramView v;
  if (n < 32) return v;
  v.ok = true;
  v.magic = Le32(p);
  v.index = static_cast<int32_t>(Le32(p + 4));
  v.zero8 = Le32(p + 8);
  v.stamp = Le32(p + 12);
  v.length = Le32(p + 16);
  v.zeroTail = true;
  for (size_t i = 20; i < 32; ++i) v.zeroTail = v.zeroTail && p[i] == 0;
  v.audio = p + 32;
  v.audioLen = n - 32;
  if (v.audioLen >= 12 && Le32(v.audio) == kAudioMagic) {
    v.inner = true;
    v.innerType = Le16(v.audio + 4);
    v.word1 = Le16(v.audio + 6);
    v.word2 = Le16(v.audio + 8);
    v.word3 = Le16(v.audio + 10);
    v.audio += 12;
    v.audioLen -= 12;
  }
  return v;
}

// SHA-1 (FIPS 180-4), the testbed's own.
std::string Sha1Hex(const uint8_t* data, size_t n) {
  uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  std::vector<uint8_t> m(data, data + n);
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  const uint64_t bits = static_cast<uint64_t>(n) * 8;
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  for (size_t off = 0; off < m.size(); off += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
      w[i] = (static_cast<uint32_t>(m[off + 4 * i]) << 24) | (static_cast<uint32_t>(m[off + 4 * i + 1]) << 16) |
             (static_cast<uint32_t>(m[off + 4 * i + 2]) << 8) | m[off + 4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999u;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1u;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDCu;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6u;
      }
      const uint32_t t = Rol(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = Rol(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint32_t v : h)
    for (int s = 28; s >= 0; s -= 4) out.push_back(kHex[(v >> s) & 0xF]);
  return out;
}

TalkService::TalkService(Journal* journal, std::string audioPath, std::vector<std::string> faults)
    : journal_(journal), audioPath_(std::move(audioPath)), faults_(std::move(faults)) {}

TalkService::~TalkService() { Stop(); }

int TalkService::WriteStatus(const std::string& how) {
  const int fd = open("/tmp/audio.status", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  int v = atoi(how.c_str());
  const ssize_t want = how == "2byte" ? 2 : static_cast<ssize_t>(sizeof v);
  const ssize_t n = write(fd, &v, static_cast<size_t>(want));
  close(fd);
  return n == want ? 0 : -1;
}

int TalkService::Start() {
  bool closed = false;
  for (const std::string& f : faults_) {
    if (f == "closed") closed = true;
    if (f.rfind("slow", 0) == 0) slow_ = true;
    if (f.rfind("status=", 0) == 0 && WriteStatus(f.substr(7)) != 0) return -1;
    if (f == "status-2byte" && WriteStatus("2byte") != 0) return -1;
  }
  if (journal_ != nullptr) journal_->Write("talk", "start", JField("port", kTalkPort) + JField("closed", closed));
  if (closed) return 0;
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return -1;
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (slow_) {
    int small = 4096;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  setsockopt(fd_, SOL_SOCKET, SO_RXQ_OVFL, &one, sizeof one);
  struct sockaddr_in sa {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(kTalkPort);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd_, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd_);
    fd_ = -1;
    return -1;
  }
  thread_ = std::thread([this] { Loop(); });
  return 0;
}

void TalkService::Stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::vector<std::vector<uint8_t>> TalkService::Datagrams() const {
  std::lock_guard<std::mutex> lock(mu_);
  return datagrams_;
}

void TalkService::Loop() {
  std::vector<uint8_t> buf(70000);
  int audioFd = audioPath_.empty() ? -1 : open(audioPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  while (!stop_.load()) {
    struct pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    if (slow_) usleep(20000);
    // The kernel counts what it dropped on a full receive buffer.
    char control[CMSG_SPACE(sizeof(uint32_t))];
    struct iovec iov = {buf.data(), buf.size()};
    struct msghdr msg {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd_, &msg, 0);
    if (n < 0) continue;
    const int64_t at = MonoUs();
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
        uint32_t drops = 0;
        memcpy(&drops, CMSG_DATA(c), sizeof drops);
        dropped_.store(static_cast<int>(drops));
      }
    }
    const TalkDatagramView v = DecodeTalkDatagram(buf.data(), static_cast<size_t>(n));
    std::string j = JField("t_us", at) + JField("size", n);
    if (v.ok) {
      j += JField("magic", v.magic) + JField("index", v.index) + JField("zero", v.zero8) + JField("stamp", v.stamp) +
           JField("length", v.length) + JField("zero_tail", v.zeroTail) + JField("length_ok", static_cast<int64_t>(v.length) == static_cast<int64_t>(n) - 32);
      if (v.inner)
        j += JField("inner_type", v.innerType) + JField("word1", v.word1) + JField("word2", v.word2) +
             JField("word3", v.word3);
      j += JField("audio", static_cast<long long>(v.audioLen)) + ",\"sha1\":\"" + Sha1Hex(v.audio, v.audioLen) + "\"";
      if (audioFd >= 0 && v.audioLen > 0) {
        if (write(audioFd, v.audio, v.audioLen) < 0) j += ",\"error\":\"audio file\"";
      }
    } else {
      j += ",\"error\":\"short\"";
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      datagrams_.emplace_back(buf.begin(), buf.begin() + n);
    }
    if (journal_ != nullptr) journal_->Write("talk", "datagram", j);
    received_.fetch_add(1);
  }
  if (audioFd >= 0) close(audioFd);
}

}  // namespace fwsim
