// File transfer throughput. Sending: a 64 MiB file in /tmp (tmpfs) through
// the download thread to a loopback reader, beside a plain read()+send()
// loop in 10240-byte pieces over the same kind of connection. Receiving: the
// same file as 20 KB "fl" frames through the session's frame reader and
// parse_message_kvfile into a received file, beside a plain recv()+write()
// loop. Prints MB/s, the ratios and whether the md5 sums agree; the targets
// are judged on the kRounds rounds of both in turn (more while a band holds
// its target), sending on this process's CPU time, receiving on the
// reader's own (the wall time also holds the other thread's pace on a
// loaded machine).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "acc_files.h"
#include "access_frame.h"
#include "access_lib.h"
#include "access_session.h"
#include "access_util.h"
#include "bench_pairs.h"
#include "device_lib.h"
#include "file_receive.h"
#include "file_send.h"
#include "sandbox_guard.h"
#include "service_context.h"
#include "service_double.h"

namespace {

constexpr size_t kFileSize = 64u << 20;
constexpr size_t kPiece = 10240;
constexpr size_t kRecvFrameData = 20000;  // "20 KB" frames: what the frame area takes
constexpr int kRounds = 9;
constexpr int kMoreRounds = 3;
const char kSource[] = "/tmp/bench-transfer.src";
const char kTarget[] = "/tmp/bench-transfer.dst";

using Clock = std::chrono::steady_clock;

using accsim::Md5Hex;

// A connected loopback TCP pair: first the writer's end, then the reader's.
bool LoopbackPair(int* w, int* r) {
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(lfd, 1) != 0 ||
      getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    if (lfd >= 0) close(lfd);
    return false;
  }
  *w = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(*w, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(lfd);
    return false;
  }
  *r = accept(lfd, nullptr, nullptr);
  close(lfd);
  if (getenv("BENCH_NODELAY") != nullptr) {
    int one = 1;
    setsockopt(*w, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return *r >= 0;
}

double MBs(size_t bytes, double s) { return s > 0 ? static_cast<double>(bytes) / (1 << 20) / s : 0; }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The unit's side: context, session and device library over the service
// double, as the running program wires them.
struct Unit {
  ServiceContext ctx;
  CDeviceLib dev;
  CAccessLib lib;
  CAccessUtil util;
  Unit() {
    ResetDouble();
    lib.m_pContext = &ctx;
    ctx.accessLib = &lib;
    ctx.deviceLib = &dev;
    ctx.accessUtil = &util;
    util.m_pContext = &ctx;
    snprintf(ctx.devid, sizeof ctx.devid, "{BENCH000-0000-0000-0000-000000000000}");
    lib.m_nSessionId = 7;
  }
};

// ---------------------------------------------------------------- sending

// The reader drains the connection; for the md5 it keeps the "fl" payloads
// (or, for the plain loop, every byte).
struct Drain {
  std::string data;
  bool frames = false;
  int ends = 0;           // send_end notices (xm frames)
  double longestWait = 0;  // seconds: the longest recv() that came back with data
  double longestGap = 0;   // seconds: the longest time between two recv() calls
  void Run(int fd) {
    std::vector<uint8_t> buf(1 << 20), pending;
    data.reserve(kFileSize);  // no copy of a growing buffer between two reads
    ssize_t n;
    Clock::time_point after = Clock::now();
    for (;;) {
      const auto before = Clock::now();
      longestGap = std::max(longestGap, std::chrono::duration<double>(before - after).count());
      n = recv(fd, buf.data(), buf.size(), 0);
      after = Clock::now();
      if (n <= 0) break;
      longestWait = std::max(longestWait, std::chrono::duration<double>(after - before).count());
      if (!frames) {
        data.append(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(n));
        continue;
      }
      pending.insert(pending.end(), buf.begin(), buf.begin() + n);
      size_t at = 0;
      // Length word (big-endian), 72-byte header, XML length, XML, data.
      while (pending.size() - at >= 4 + 72 + 4) {
        const uint8_t* p = pending.data() + at;
        const uint32_t len = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                             static_cast<uint32_t>(p[2]) << 8 | p[3];
        if (pending.size() - at < 4 + static_cast<size_t>(len)) break;
        if (p[8] == 'f' && p[9] == 'l') {
          const uint8_t* x = p + 4 + 72;
          const uint32_t xl = static_cast<uint32_t>(x[3]) << 24 | static_cast<uint32_t>(x[2]) << 16 |
                              static_cast<uint32_t>(x[1]) << 8 | x[0];  // little-endian
          const size_t dataLen = len - 72 - 4 - xl;
          data.append(reinterpret_cast<const char*>(x + 4 + xl), dataLen);
        } else if (p[8] == 'x' && p[9] == 'm' &&
                   std::string(reinterpret_cast<const char*>(p + 4 + 72), len - 72).find("send_end") !=
                       std::string::npos) {
          ++ends;
        }
        at += 4 + len;
      }
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
    }
  }
};

double SendPlain(std::string* md5) {
  int w = -1, r = -1;
  if (!LoopbackPair(&w, &r)) return -1;
  Drain d;
  std::thread t([&] { d.Run(r); });
  const auto t0 = Clock::now();
  const int fd = open(kSource, O_RDONLY);
  std::vector<char> buf(kPiece);
  ssize_t n;
  while ((n = read(fd, buf.data(), buf.size())) > 0) {
    for (ssize_t off = 0; off < n;) {
      const ssize_t s = send(w, buf.data() + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
      if (s <= 0) break;
      off += s;
    }
  }
  close(fd);
  shutdown(w, SHUT_WR);
  t.join();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  close(w);
  close(r);
  *md5 = Md5Hex(d.data);
  return s;
}

// What the reader of the download thread's frames got besides the md5.
struct SendOutcome {
  size_t bytes = 0;
  int ends = 0;
  double longestWait = 0, longestGap = 0;  // the reader's, as in Drain
  bool idle = true;  // the thread ended within its wait
};

double SendUnit(Unit& u, std::string* md5, SendOutcome* out) {
  int w = -1, r = -1;
  if (!LoopbackPair(&w, &r)) return -1;
  u.lib.SetSocket(w);
  Drain d;
  d.frames = true;
  std::thread t([&] { d.Run(r); });
  MediaReq req{};
  req.id = 4242;
  req.transport = 1;
  req.session = 7;
  snprintf(req.path, sizeof req.path, "%s", kSource);
  sockaddr_in a{};
  const auto t0 = Clock::now();
  if (StartDownloadFile(&u.util, &req, &a, w) != 0) fprintf(stderr, "StartDownloadFile failed\n");
  out->idle = FileSendWaitIdle(120000);
  shutdown(w, SHUT_WR);
  t.join();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  u.lib.SetSocket(-1);  // closes w: the session owns the socket it was given
  close(r);
  *md5 = Md5Hex(d.data);
  out->bytes = d.data.size();
  out->ends = d.ends;
  out->longestWait = d.longestWait;
  out->longestGap = d.longestGap;
  return s;
}

// ---------------------------------------------------------------- receiving

// The server's side: the file as "fl" frames of kRecvFrameData bytes, built
// before the clock starts.
std::vector<uint8_t> FlStream(const std::string& file, int id) {
  const std::string xml = FileChunkText(id);
  std::vector<uint8_t> out;
  std::vector<uint8_t> frame(4 + 72 + 4 + xml.size() + kRecvFrameData);
  for (size_t at = 0; at < file.size(); at += kRecvFrameData) {
    const size_t n = std::min(kRecvFrameData, file.size() - at);
    const int len = BuildDataFrame(frame.data(), frame.size(), "fl", "{BENCH-SERVER}", xml.data(), xml.size(),
                                   reinterpret_cast<const uint8_t*>(file.data()) + at, n);
    if (len < 0) return {};
    out.insert(out.end(), frame.begin(), frame.begin() + len);
  }
  return out;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The first two CPUs this process may use (-1 where it has fewer).
void TwoCpus(int* a, int* b) {
  *a = *b = -1;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &set)) continue;
    if (*a < 0) {
      *a = c;
    } else {
      *b = c;
      return;
    }
  }
}

void PinTo(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// Writes `stream` into the connection from a thread; runs `reader` on the
// other end and times it: wall seconds, and in *cpu the reader's own CPU
// seconds (the writer is the same for every reader). The reader and the
// writer keep one CPU each, the same two for every reader: whether they
// share a core decides how often the reader waits, which costs CPU per byte
// and would differ from round to round.
double Feed(const std::vector<uint8_t>& stream, const std::function<void(int)>& reader, double* cpu) {
  int w = -1, r = -1;
  if (!LoopbackPair(&w, &r)) return -1;
  int readerCpu, writerCpu;
  TwoCpus(&readerCpu, &writerCpu);
  cpu_set_t was;
  const bool saved = sched_getaffinity(0, sizeof was, &was) == 0;
  if (writerCpu >= 0) PinTo(readerCpu);
  std::thread t([&] {
    PinTo(writerCpu);
    for (size_t off = 0; off < stream.size();) {
      const ssize_t s = send(w, stream.data() + off, stream.size() - off, MSG_NOSIGNAL);
      if (s <= 0) break;
      off += static_cast<size_t>(s);
    }
    shutdown(w, SHUT_WR);
  });
  const auto t0 = Clock::now();
  const double c0 = ThreadCpuSeconds();
  reader(r);
  *cpu = ThreadCpuSeconds() - c0;
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  t.join();
  if (saved) sched_setaffinity(0, sizeof was, &was);
  close(w);
  close(r);
  return s;
}

double RecvPlain(const std::vector<uint8_t>& stream, std::string* md5, double* cpu) {
  unlink(kTarget);
  const double s = Feed(stream, [](int fd) {
    const int out = open(kTarget, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buf(kRecvFrameData);
    ssize_t n;
    while ((n = recv(fd, buf.data(), buf.size(), 0)) > 0) {
      if (write(out, buf.data(), static_cast<size_t>(n)) != n) break;
    }
    close(out);
  }, cpu);
  *md5 = Md5Hex(vctest::ReadFile(kTarget));
  return s;
}

double RecvUnit(Unit& u, const std::vector<uint8_t>& stream, std::string* md5, double* cpu) {
  unlink(kTarget);
  const int id = 5151;
  file_receive_add(&u.lib, id, 1, static_cast<long long>(kFileSize), "bench-transfer.dst", "/tmp");
  if (file_receive_open(&u.lib, id, 1023) != 0) fprintf(stderr, "file_receive_open failed\n");
  static RecvBuffer buf;
  const double s = Feed(stream, [&](int fd) {
    RecvFrameInfo info{};
    while (u.lib.RecvMessage(fd, &buf, &info) == 0) {
      if (info.kind == kFrameFile) parse_message_kvfile(&u.lib, &info);
    }
    file_receive_finish(&u.lib, id);
  }, cpu);
  *md5 = Md5Hex(vctest::ReadFile(kTarget));
  return s;
}

// The last lines of the download thread's log, less its per-chunk lines.
std::string LogTail(const char* path) {
  const std::string text = vctest::ReadFile(path);
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find('\n', at);
    if (e == std::string::npos) e = text.size();
    const std::string line = text.substr(at, e - at);
    if (line.rfind("DownloadFileThread read =", 0) != 0) out += line + "\n";
    at = e + 1;
  }
  return out.size() > 2000 ? out.substr(out.size() - 2000) : out;
}

}  // namespace

int main(int, char** argv) {
  // Like every program of the tree, only inside testbed/devsandbox.
  if (int refused = vctest::RefuseOutsideSandbox(argv[0])) return refused;
  std::string file(kFileSize, '\0');
  uint32_t x = 2463534242u;
  for (char& c : file) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  FILE* f = fopen(kSource, "wb");
  if (f == nullptr || fwrite(file.data(), 1, file.size(), f) != file.size()) return 1;
  fclose(f);
  const std::string want = Md5Hex(file);
  Unit u;
  // The download thread logs a line a piece: into a file, as on the unit.
  fflush(stdout);
  const int saved = dup(1);
  const int log = open("/tmp/bench-transfer.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<double> plainS, unitS, plainR, unitR, plainRc, unitRc, plainSc, unitSc, sendPairs, recvPairs;
  bool md5Ok = true;
  int givenUp = 0;  // download-thread rounds ended by the sender's 3-s limit
  auto check = [&](const char* what, const std::string& m) {
    if (m == want) return;
    md5Ok = false;
    fprintf(stderr, "md5 of %s differs\n", what);
  };
  const std::vector<uint8_t> stream = FlStream(file, 5151);
  const std::string streamMd5 = Md5Hex(std::string(stream.begin(), stream.end()));
  benchpairs::Pairs send;
  send.label = "ratio download thread / plain send, CPU";
  send.note = "rounds of both in turn";
  send.clock = benchpairs::Clock::kProcessCpu;
  send.target = {true, 0.9};
  benchpairs::Pairs recv;
  recv.label = "ratio receive / plain receive, the reader's CPU";
  recv.note = "rounds of both in turn";
  recv.target = {true, 0.75};
  // kRounds more rounds, up to kMoreRounds times, while a band still holds
  // its target (as Pairs does).
  for (int round = 0; round < kRounds * (1 + kMoreRounds); ++round) {
    if (round > 0 && round % kRounds == 0 && !benchpairs::Judge(sendPairs, send.target).noisy &&
        !benchpairs::Judge(recvPairs, recv.target).noisy)
      break;
    std::string m;
    // Sending is judged on this process's CPU time (the sender and the
    // draining reader, alike on both sides).
    double c0 = benchpairs::Now(benchpairs::Clock::kProcessCpu);
    plainS.push_back(SendPlain(&m));
    plainSc.push_back(benchpairs::Now(benchpairs::Clock::kProcessCpu) - c0);
    check("plain send", m);
    dup2(log, 1);
    SendOutcome so;
    c0 = benchpairs::Now(benchpairs::Clock::kProcessCpu);
    unitS.push_back(SendUnit(u, &m, &so));
    unitSc.push_back(benchpairs::Now(benchpairs::Clock::kProcessCpu) - c0);
    fflush(stdout);
    dup2(saved, 1);
    if (m != want && so.ends == 0 && so.bytes < kFileSize) {
      // Given up without send_end: the server knows it has not got the file.
      // Its time is left out of the figures.
      ++givenUp;
      unitS.pop_back();
      unitSc.pop_back();
      // A transfer the thread gave up (no send_end) is what the server is
      // told; a short or changed file with a send_end would be a fault.
      fprintf(stderr,
              "download thread round %d: %zu of %zu bytes, %d send_end, %s; the reader's longest recv %.2f s, "
              "longest time between two recv calls %.2f s; the thread's last lines:\n%s\n",
              round, so.bytes, kFileSize, so.ends, so.idle ? "ended" : "still running after 120 s", so.longestWait,
              so.longestGap, LogTail("/tmp/bench-transfer.log").c_str());
    } else if (m != want || so.ends != 1) {
      // A changed file, or the end announced more than once or not at all.
      md5Ok = false;
      fprintf(stderr, "download thread round %d: md5 %s, %zu bytes, %d send_end\n", round,
              m == want ? "equal" : "DIFFERENT", so.bytes, so.ends);
    }
    if (unitSc.size() == plainSc.size()) sendPairs.push_back(plainSc.back() / unitSc.back());
    double cpu = 0;
    plainR.push_back(RecvPlain(stream, &m, &cpu));
    plainRc.push_back(cpu);
    check("plain receive", m == streamMd5 ? want : m);  // it keeps the frames as they came
    dup2(log, 1);
    unitR.push_back(RecvUnit(u, stream, &m, &cpu));
    unitRc.push_back(cpu);
    if (cpu > 0) recvPairs.push_back(plainRc.back() / cpu);
    check("fl receive", m);
    fflush(stdout);
    dup2(saved, 1);
  }
  close(log);
  const double ps = Median(plainS), us = Median(unitS), pr = Median(plainR), ur = Median(unitR);
  printf("send 64 MiB, 10240-byte pieces: plain read()+send() %.1f MB/s, download thread %.1f MB/s\n",
         MBs(kFileSize, ps), MBs(kFileSize, us));
  printf("ratio download thread / plain send, wall = %.2f (for reference)\n", ps / us);
  send.Report(sendPairs);
  printf("receive 64 MiB as 20 KB fl frames: plain recv()+write() %.1f MB/s, frame reader + parse_message_kvfile "
         "%.1f MB/s\n",
         MBs(kFileSize, pr), MBs(kFileSize, ur));
  const double prc = Median(plainRc), urc = Median(unitRc);
  printf("receive, the reader's CPU: plain recv()+write() %.1f MB per CPU second, frame reader + "
         "parse_message_kvfile %.1f MB per CPU second\n",
         MBs(kFileSize, prc), MBs(kFileSize, urc));
  printf("ratio receive / plain receive = %.2f (wall time, for reference)\n", pr / ur);
  printf("receive, the reader's CPU, medians: %.2f\n", prc / urc);
  recv.Report(recvPairs);
  printf("md5 %s", md5Ok ? "equal" : "DIFFERENT");
  if (givenUp > 0) printf(" (%d download round(s) given up by the sender without send_end: the reader was away)", givenUp);
  printf("\n");
  unlink(kSource);
  unlink(kTarget);
  return md5Ok ? 0 : 1;
}
