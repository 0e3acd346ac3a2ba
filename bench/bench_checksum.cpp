// CRC-32 and MD5 against their yardsticks in one run: Crc32Buffer against
// zlib's crc32(), the MD5 against OpenSSL's EVP MD5, and the file forms
// against a 64-KiB read loop with zlib / EVP (md5sum timed too). Each
// yardstick's ratio (ours / theirs in throughput), judged on interleaved
// pairs of CPU time, is printed at the end, with
// the peak-RSS growth of GetFileMd5 on the 16-MiB file. Run it inside
// testbed/devsandbox like every binary that links the device library.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_pairs.h"
#include "platform/checksum.h"

namespace {

const char kFile[] = "/tmp/bench_checksum.bin";
constexpr size_t kBuf = 1 << 20;
constexpr size_t kFileSize = 16 << 20;

std::vector<unsigned char>& Buffer() {
  static std::vector<unsigned char> b = [] {
    std::vector<unsigned char> v(kBuf);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    return v;
  }();
  return b;
}

void MakeFile() {
  FILE* f = fopen(kFile, "wb");
  for (size_t i = 0; i < kFileSize / kBuf; ++i) fwrite(Buffer().data(), 1, kBuf, f);
  fclose(f);
}

void EvpMd5(const void* p, size_t n, unsigned char* out) {
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  EVP_DigestInit_ex(c, EVP_md5(), nullptr);
  EVP_DigestUpdate(c, p, n);
  unsigned len = 0;
  EVP_DigestFinal_ex(c, out, &len);
  EVP_MD_CTX_free(c);
}

template <typename Fn>
void ReadLoop(Fn fn) {
  static unsigned char buf[64 * 1024];
  int fd = open(kFile, O_RDONLY);
  ssize_t n;
  while ((n = read(fd, buf, sizeof(buf))) > 0) fn(buf, static_cast<size_t>(n));
  close(fd);
}

void BM_Crc32Buffer(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(Crc32Buffer(Buffer().data(), kBuf));
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * kBuf));
}
void BM_ZlibCrc32(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(crc32(0, Buffer().data(), kBuf));
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * kBuf));
}
void BM_Md5(benchmark::State& s) {
  char hex[33];
  for (auto _ : s) benchmark::DoNotOptimize(Md5HexString(hex, Buffer().data(), kBuf));
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * kBuf));
}
void BM_EvpMd5(benchmark::State& s) {
  unsigned char d[16];
  for (auto _ : s) {
    EvpMd5(Buffer().data(), kBuf, d);
    benchmark::DoNotOptimize(d);
  }
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * kBuf));
}
void BM_GetFileCrc(benchmark::State& s) {
  uint32_t c = 0;
  for (auto _ : s) benchmark::DoNotOptimize(GetFileCrc(kFile, &c));
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * kFileSize));
}
void BM_ReadLoopCrc(benchmark::State& s) {
  for (auto _ : s) {
    uLong c = crc32(0, Z_NULL, 0);
    ReadLoop([&](const unsigned char* p, size_t n) { c = crc32(c, p, static_cast<uInt>(n)); });
    benchmark::DoNotOptimize(c);
  }
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * kFileSize));
}
void BM_GetFileMd5(benchmark::State& s) {
  char out[33];
  for (auto _ : s) benchmark::DoNotOptimize(GetFileMd5(kFile, out, sizeof(out)));
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * kFileSize));
}
void BM_ReadLoopEvp(benchmark::State& s) {
  for (auto _ : s) {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    EVP_DigestInit_ex(c, EVP_md5(), nullptr);
    ReadLoop([&](const unsigned char* p, size_t n) { EVP_DigestUpdate(c, p, n); });
    unsigned char d[16];
    unsigned len = 0;
    EVP_DigestFinal_ex(c, d, &len);
    EVP_MD_CTX_free(c);
  }
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * kFileSize));
}

BENCHMARK(BM_Crc32Buffer);
BENCHMARK(BM_ZlibCrc32);
BENCHMARK(BM_Md5);
BENCHMARK(BM_EvpMd5);
BENCHMARK(BM_GetFileCrc);
BENCHMARK(BM_ReadLoopCrc);
BENCHMARK(BM_GetFileMd5);
BENCHMARK(BM_ReadLoopEvp);

// CPU seconds of one call, the best of `rounds` (md5sum's, for reference).
double Best(const std::function<void()>& fn, int rounds) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i)
    best = std::min(best, benchpairs::Time(
                              benchpairs::Clock::kProcessCpu, [&](long) { fn(); }, 1));
  return best;
}

long PeakRssKb() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A side of a pair: `fn` `n` times.
benchpairs::Batch Times(const std::function<void()>& fn) {
  return [fn](long n) {
    while (n-- > 0) fn();
  };
}

void PrintRatios() {
  char hex[33];
  unsigned char d[16];
  uint32_t c = 0;
  benchpairs::PinHere();
  printf("\nratios (yardstick / ours in time, interleaved pairs):\n");
  benchpairs::Pairs p;
  p.label = "  Crc32Buffer 1 MiB vs zlib crc32()";
  p.note = "zlib inside";
  p.target = {true, 0.95};
  p.Run(Times([&] { benchmark::DoNotOptimize(Crc32Buffer(Buffer().data(), kBuf)); }),
        Times([&] { benchmark::DoNotOptimize(crc32(0, Buffer().data(), kBuf)); }));
  p.label = "  MD5 1 MiB vs OpenSSL EVP MD5";
  p.note = "";
  p.target = {true, 0.8};
  p.Run(Times([&] { Md5HexString(hex, Buffer().data(), kBuf); }), Times([&] { EvpMd5(Buffer().data(), kBuf, d); }));
  p.batchSeconds = 0.1;
  p.label = "  GetFileCrc 16 MiB vs 64-KiB loop + zlib";
  p.target = {true, 0.9};
  p.Run(Times([&] { GetFileCrc(kFile, &c); }), Times([&] {
          uLong x = crc32(0, Z_NULL, 0);
          ReadLoop([&](const unsigned char* q, size_t n) { x = crc32(x, q, static_cast<uInt>(n)); });
          benchmark::DoNotOptimize(x);
        }));
  long rss0 = PeakRssKb();
  GetFileMd5(kFile, hex, sizeof(hex));
  long rss_growth = PeakRssKb() - rss0;
  p.label = "  GetFileMd5 16 MiB vs 64-KiB loop + EVP";
  p.Run(Times([&] { GetFileMd5(kFile, hex, sizeof(hex)); }), Times([&] {
          EVP_MD_CTX* x = EVP_MD_CTX_new();
          EVP_DigestInit_ex(x, EVP_md5(), nullptr);
          ReadLoop([&](const unsigned char* q, size_t n) { EVP_DigestUpdate(x, q, n); });
          unsigned len = 0;
          EVP_DigestFinal_ex(x, d, &len);
          EVP_MD_CTX_free(x);
        }));
  double fmd5 = Best([&] { GetFileMd5(kFile, hex, sizeof(hex)); }, 5);
  double sum = Best([&] {
    std::string cmd = std::string("md5sum ") + kFile + " >/dev/null";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "md5sum failed\n");
  }, 5);
  printf("  md5sum of the 16-MiB file:                %.1f ms CPU (GetFileMd5 %.1f ms)\n", sum * 1e3, fmd5 * 1e3);
  printf("  GetFileMd5 peak-RSS growth = %ld KiB (<= 1023 wanted)\n", rss_growth);
}

}  // namespace

int main(int argc, char** argv) {
  MakeFile();
  PrintRatios();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  unlink(kFile);
  return 0;
}
