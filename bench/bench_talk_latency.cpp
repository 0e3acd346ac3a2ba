// Talk latency: from the datagram's send to its arrival at the talk service
// (fwsim's receiver in this process, 127.0.0.1:9998), 1000 frames of 640
// bytes (20 ms of 16-kHz PCM) at 50 a second each, in 10 interleaved rounds
// of 100 frames a row:
//   udp    "ad" frames as UDP datagrams through the UDP talk receiver and
//          talk playback, as the unit plays them;
//   ad     the same frames handed to talk playback as the access link's
//          reader does (send time = the hand-over);
//   plain  a recv() -> sendto() relay of datagrams of the same sizes, whose
//          socket has the UDP talk socket's 2048-byte receive buffer.
// Prints p50/p99/max in ms and the counts. Targets, against the plain relay
// measured in the same rounds (a shared machine delays both alike): each
// round's p50 and p99 over the plain relay's, median of the rounds <= 2; no
// datagram lost beyond what the kernel dropped at a full receive buffer (the
// unit's 2048 bytes hold about two datagrams), which is printed apart.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "acc_codec.h"
#include "bench_pairs.h"
#include "fwsim.h"
#include "sandbox_guard.h"
#include "talk_playback.h"
#include "talk_service.h"
#include "udp_talk.h"

namespace {

constexpr int kFrames = 100;  // a round
constexpr int kRounds = 10;
constexpr int kPeriodUs = 20000;  // 50 a second
constexpr size_t kAudio = 640;
constexpr uint16_t kUnitPort = 47315;
constexpr uint16_t kPlainPort = 47316;

int64_t NowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SleepUntil(int64_t us) {
  struct timespec ts;
  ts.tv_sec = us / 1000000;
  ts.tv_nsec = (us % 1000000) * 1000;
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

// Arrival times (µs) the talk service journalled, from line `from` on.
std::vector<int64_t> Arrivals(const fwsim::Journal& j, size_t from) {
  std::vector<int64_t> out;
  const std::vector<std::string> lines = j.Lines();
  for (size_t i = from; i < lines.size(); ++i) {
    const size_t at = lines[i].find("\"t_us\":");
    if (lines[i].find("\"event\":\"datagram\"") == std::string::npos || at == std::string::npos) continue;
    out.push_back(atoll(lines[i].c_str() + at + 7));
  }
  return out;
}

struct Row {
  const char* name;
  double p50 = 0, p99 = 0, max = 0;
  int sent = 0, arrived = 0;
};

double Pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

// Each frame's audio starts with its sequence number (little-endian), so a
// lost datagram does not pair the later arrivals with the wrong sends.
void Stamp(accsim::Bytes* frame, uint32_t seq) {
  const size_t at = frame->size() - kAudio;
  for (int b = 0; b < 4; ++b) (*frame)[at + b] = static_cast<uint8_t>(seq >> (8 * b));
}

Row Measure(const char* name, const fwsim::Journal& j, const fwsim::TalkService& talk,
            const std::function<void(const accsim::Bytes&)>& send, accsim::Bytes frame) {
  Row r;
  r.name = name;
  const size_t from = j.Lines().size(), fromDatagram = talk.Datagrams().size();
  std::vector<int64_t> sentAt(kFrames);
  const int64_t t0 = NowUs() + 10000;
  for (int i = 0; i < kFrames; ++i) {
    Stamp(&frame, static_cast<uint32_t>(i));
    SleepUntil(t0 + static_cast<int64_t>(i) * kPeriodUs);
    sentAt[i] = NowUs();
    send(frame);
    ++r.sent;
  }
  // The last ones may still be on their way.
  const int64_t until = NowUs() + 1000000;
  std::vector<int64_t> got;
  while ((got = Arrivals(j, from)).size() < static_cast<size_t>(kFrames) && NowUs() < until) usleep(10000);
  const std::vector<std::vector<uint8_t>> datagrams = talk.Datagrams();
  std::vector<double> lat;
  for (size_t k = 0; k < got.size() && fromDatagram + k < datagrams.size(); ++k) {
    const std::vector<uint8_t>& d = datagrams[fromDatagram + k];
    if (d.size() < kAudio) continue;
    const size_t at = d.size() - kAudio;
    const uint32_t seq = d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
    if (seq >= static_cast<uint32_t>(kFrames)) continue;
    ++r.arrived;
    lat.push_back(static_cast<double>(got[k] - sentAt[seq]) / 1000.0);
  }
  r.p50 = Pct(lat, 0.50);
  r.p99 = Pct(lat, 0.99);
  r.max = lat.empty() ? 0 : *std::max_element(lat.begin(), lat.end());
  return r;
}

int UdpTo(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The kernel's drop count of the UDP sockets bound to `port` (/proc/net/udp's
// last column, summed: a sender bound to the same port has a line of its
// own), -1 when none is found.
long SocketDrops(uint16_t port) {
  FILE* f = fopen("/proc/net/udp", "r");
  if (f == nullptr) return -1;
  char line[512];
  char want[16];
  snprintf(want, sizeof want, ":%04X ", port);
  long drops = -1;
  while (fgets(line, sizeof line, f) != nullptr) {
    const char* local = strchr(line, ':');  // after the slot number
    if (local == nullptr || strstr(local + 1, want) != strchr(local + 1, ':')) continue;
    const char* last = strrchr(line, ' ');
    if (last != nullptr) drops = (drops < 0 ? 0 : drops) + atol(last + 1);
  }
  fclose(f);
  return drops;
}

// The host's UDP receive-buffer errors (/proc/net/snmp, RcvbufErrors).
long RcvbufErrors() {
  FILE* f = fopen("/proc/net/snmp", "r");
  if (f == nullptr) return -1;
  char names[1024], values[1024];
  long out = -1;
  while (fgets(names, sizeof names, f) != nullptr && fgets(values, sizeof values, f) != nullptr) {
    if (strncmp(names, "Udp:", 4) != 0) continue;
    int column = -1, i = 0;
    for (char* t = strtok(names, " \n"); t != nullptr; t = strtok(nullptr, " \n"), ++i)
      if (strcmp(t, "RcvbufErrors") == 0) column = i;
    i = 0;
    for (char* t = strtok(values, " \n"); t != nullptr; t = strtok(nullptr, " \n"), ++i)
      if (i == column) out = atol(t);
    break;
  }
  fclose(f);
  return out;
}

void Print(const char* name, const std::vector<Row>& rounds) {
  std::vector<double> p50, p99;
  double max = 0;
  int sent = 0, arrived = 0;
  for (const Row& r : rounds) {
    p50.push_back(r.p50);
    p99.push_back(r.p99);
    max = std::max(max, r.max);
    sent += r.sent;
    arrived += r.arrived;
  }
  printf("%-6s p50 %.3f ms  p99 %.3f ms (medians of the rounds)  max %.3f ms  sent %d arrived %d\n", name,
         Pct(p50, 0.5), Pct(p99, 0.5), max, sent, arrived);
}

// Each round's figure of ours over the plain relay's, judged.
void Judge(const char* name, const char* what, const std::vector<Row>& ours, const std::vector<Row>& plain,
           double Row::*figure) {
  benchpairs::Pairs p;
  p.label = std::string(name) + " " + what + " / plain " + what;
  p.note = "latency, rounds of 100 frames";
  p.clock = benchpairs::Clock::kWall;
  p.target = {false, 2.0};
  p.oursOverYardstick = true;
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size() && i < plain.size(); ++i)
    if (ours[i].*figure > 0 && plain[i].*figure > 0) ratios.push_back(ours[i].*figure / plain[i].*figure);
  p.Report(ratios);
}

}  // namespace

int main() {
  std::string why;
  if (!vctest::InsideSandbox(&why)) {
    fprintf(stderr, "bench_talk_latency runs only inside testbed/devsandbox: %s\n", why.c_str());
    return 2;
  }
  fwsim::Journal journal;
  journal.Open("", true);
  fwsim::TalkService talk(&journal, "", {});
  if (talk.Start() != 0) {
    fprintf(stderr, "the talk service does not start\n");
    return 1;
  }

  // Talk playback with the SDK's own player calls; outputs and the LED are
  // not part of the path measured.
  TalkOps ops = SdkTalkOps();
  ops.control_io_output = [](int, int) { return 0; };
  ops.get_io_output_status = [](int, int* v) {
    *v = 0;
    return 0;
  };
  ops.control_led = [](int, int) { return 0; };
  TalkPlayback playback(ops);
  UdpTalk::Hooks hooks;
  // Talk playback answers a started talk with 1.
  hooks.startTalk = [&] { return playback.StartDualtalk(12, 16000, -1, -1, -1, 2, 0, 0) == 1 ? 0 : -1; };
  hooks.stopTalk = [&] { return playback.StopDualtalk() == 1 ? 0 : -1; };
  hooks.play = [&](const UdpTalkAudio& a) {
    playback.SendDualtalkData(a.data, a.len, static_cast<uint8_t>(a.formatLow), static_cast<uint8_t>(a.formatHigh));
  };
  UdpTalk udp(hooks);
  if (udp.RequestBroadcast(kUnitPort) != 0) {
    fprintf(stderr, "the UDP talk does not start\n");
    return 1;
  }
  accsim::Bytes audio(kAudio);
  for (size_t i = 0; i < kAudio; ++i) audio[i] = static_cast<uint8_t>(i * 13 + 5);
  const accsim::Bytes frame = accsim::EncodeTalkAudio("{BENCH}", 0, 0, audio);

  const int unitFd = UdpTo(kUnitPort);

  // The plain relay: the same datagram in, the size the talk service gets
  // out, the audio (and its sequence number) at the same place. Its socket
  // gets the receive buffer the UDP talk socket has.
  const int in = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int rcvbuf = 2048;
  setsockopt(in, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPlainPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(in, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) {
    fprintf(stderr, "plain relay bind: %s\n", strerror(errno));
    return 1;
  }
  std::atomic<size_t> outSize{kAudio + 40};
  std::atomic<bool> stop{false};
  std::thread relay([&] {
    const int out = UdpTo(9998);
    std::vector<uint8_t> buf(20480), copy(20480);
    while (!stop.load()) {
      const ssize_t n = recv(in, buf.data(), buf.size(), 0);
      const size_t size = outSize.load();
      if (n <= 0 || static_cast<size_t>(n) < size) continue;
      memcpy(copy.data(), buf.data() + (static_cast<size_t>(n) - size), size);
      (void)!send(out, copy.data(), size, 0);
    }
    close(out);
  });
  const int plainFd = UdpTo(kPlainPort);

  const long rcvbufBefore = RcvbufErrors(), unitDrops0 = SocketDrops(kUnitPort), plainDrops0 = SocketDrops(kPlainPort),
             serviceDrops0 = SocketDrops(9998);
  std::vector<Row> udpRows, adRows, plainRows;
  for (int round = 0; round < kRounds; ++round) {
    // The rows take turns at going first.
    for (int k = 0; k < 3; ++k) {
      switch ((round + k) % 3) {
        case 0:
          udpRows.push_back(Measure(
              "udp", journal, talk, [&](const accsim::Bytes& b) { (void)!send(unitFd, b.data(), b.size(), 0); },
              frame));
          break;
        case 1:
          // The access link's reader hands the frame's audio over as it is.
          adRows.push_back(Measure(
              "ad", journal, talk,
              [&](const accsim::Bytes& b) {
                UdpTalkAudio t{};
                if (UdpTalkDatagramAudio(b.data(), b.size(), &t))
                  playback.SendDualtalkData(t.data, t.len, static_cast<uint8_t>(t.formatLow),
                                            static_cast<uint8_t>(t.formatHigh));
              },
              frame));
          break;
        default:
          plainRows.push_back(Measure(
              "plain", journal, talk, [&](const accsim::Bytes& b) { (void)!send(plainFd, b.data(), b.size(), 0); },
              frame));
          break;
      }
      // The plain relay sends what the talk service got last from ours.
      const std::vector<std::vector<uint8_t>> seen = talk.Datagrams();
      if (!seen.empty()) outSize.store(seen.back().size());
    }
  }
  const long unitDrops = SocketDrops(kUnitPort) - unitDrops0, plainDrops = SocketDrops(kPlainPort) - plainDrops0,
             serviceDrops = SocketDrops(9998) - serviceDrops0, rcvbufErrors = RcvbufErrors() - rcvbufBefore;
  udp.StopBroadcast();
  close(unitFd);
  stop.store(true);
  (void)!send(plainFd, "x", 1, 0);
  relay.join();
  close(plainFd);
  close(in);
  talk.Stop();

  Print("udp", udpRows);
  Print("ad", adRows);
  Print("plain", plainRows);
  Judge("udp", "p50", udpRows, plainRows, &Row::p50);
  Judge("udp", "p99", udpRows, plainRows, &Row::p99);
  Judge("ad", "p50", adRows, plainRows, &Row::p50);
  Judge("ad", "p99", adRows, plainRows, &Row::p99);
  // Where lost datagrams went: the kernel's drops at a full receive buffer
  // (the UDP talk socket's, the plain relay's, the talk service's) are
  // counted apart; anything else lost is ours.
  long lostAll = 0, beyondAll = 0;
  auto lost = [&](const char* name, const std::vector<Row>& rows, long drops) {
    int sent = 0, arrived = 0;
    for (const Row& r : rows) {
      sent += r.sent;
      arrived += r.arrived;
    }
    const long beyond = sent - arrived - drops;
    printf("%s: lost %d of %d, %ld of them dropped by the kernel at a full receive buffer; lost otherwise %ld\n", name,
           sent - arrived, sent, drops, beyond < 0 ? 0 : beyond);
    lostAll += sent - arrived;
    beyondAll += beyond < 0 ? 0 : beyond;
  };
  lost("udp", udpRows, unitDrops + serviceDrops);
  lost("ad", adRows, 0);
  lost("plain", plainRows, plainDrops);
  printf(
      "talk service: received %d, dropped %d; kernel drops: UDP talk socket %ld, plain relay's socket %ld, the talk "
      "service's socket %ld; receive-buffer errors of the sandbox's network %ld\n",
      talk.Received(), talk.Dropped(), unitDrops, plainDrops, serviceDrops, rcvbufErrors);
  // The sandbox's network holds only this program's sockets: a drop its
  // receive-buffer count shows that no socket's line did (seen once: 1 of
  // 1,000, every line at 0) is still the kernel's at a full buffer.
  const long kernel = std::max(unitDrops + plainDrops + serviceDrops, rcvbufErrors);
  const long ours = std::min(beyondAll, std::max(0L, lostAll - kernel));
  printf("datagrams lost otherwise than at a full receive buffer = %ld (<= 0 wanted)\n", ours);
  return ours <= 0 ? 0 : 1;
}
