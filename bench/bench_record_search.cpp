// The record search over a 30-day tmpfs card at /mnt/mmc0: 288 five-minute
// schedule files a day with sidecars, 24 motion files and 24 pictures a day.
// A cold one-day ReplayQuery against an opendir/readdir/stat walk of the same
// folders, and GetRecordDistribute against a loop reading each sidecar of the
// day; ratios >= 0.7 wanted, judged on interleaved pairs of CPU time (the
// table beside them is one run of each); the cached query's time is printed.
// Run inside testbed/devsandbox (it mounts the card).
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench_median.h"
#include "bench_pairs.h"
#include "dev_sdk_record.h"
#include "sandbox_guard.h"

namespace {

const char* kCard = "/mnt/mmc0";
const char* kTypes[] = {"manual", "schedule", "motion", "alarm"};

void Put(const std::string& path, const void* data, size_t n) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (write(fd, data, n) < 0) {
  }
  close(fd);
}

void Le32(unsigned char* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i));
}

std::string DayName(int d) {
  char b[16];
  snprintf(b, sizeof(b), "202611%02d", d);
  return b;
}

void Record(const std::string& dir, int sec_of_day, int dur, int32_t day_epoch, const char* tail) {
  char name[64];
  snprintf(name, sizeof(name), "%02d%02d%02d-%s", sec_of_day / 3600, sec_of_day / 60 % 60, sec_of_day % 60, tail);
  std::string path = dir + "/" + name;
  std::string body(200, 'v');
  Put(path, body.data(), body.size());
  unsigned char info[304] = {0};
  Le32(info + 260, day_epoch + sec_of_day);
  Le32(info + 268, day_epoch + sec_of_day + dur);
  Put(path + ".info", info, sizeof(info));
}

bool BuildCard() {
  setenv("TZ", "UTC", 1);
  tzset();
  mkdir(kCard, 0755);
  if (mount("tmpfs", kCard, "tmpfs", 0, "size=256m,nr_inodes=65536") != 0) {
    perror("mount /mnt/mmc0");
    return false;
  }
  for (const char* t : kTypes) mkdir((std::string(kCard) + "/" + t).c_str(), 0755);
  for (int d = 1; d <= 30; ++d) {
    struct tm tm = {};
    tm.tm_year = 126;
    tm.tm_mon = 10;
    tm.tm_mday = d;
    tm.tm_isdst = -1;
    int32_t epoch = static_cast<int32_t>(mktime(&tm));
    std::string sched = std::string(kCard) + "/schedule/" + DayName(d);
    std::string motion = std::string(kCard) + "/motion/" + DayName(d);
    mkdir(sched.c_str(), 0755);
    mkdir(motion.c_str(), 0755);
    for (int i = 0; i < 288; ++i) Record(sched, i * 300, 300, epoch, "av_1.qfl");
    for (int i = 0; i < 24; ++i) {
      Record(motion, i * 3600 + 300, 30, epoch, "av_1.avi");
      char pic[64];
      snprintf(pic, sizeof(pic), "/snap_%02d0500.jpg", i);
      Put(motion + pic, "jpg", 3);
      struct timespec ts[2] = {{epoch + i * 3600 + 300, 0}, {epoch + i * 3600 + 300, 0}};
      utimensat(AT_FDCWD, (motion + pic).c_str(), ts, 0);
    }
  }
  return true;
}

REPLAY_QUERY_CONDITION Day15() {
  REPLAY_QUERY_CONDITION c;
  memset(&c, 0, sizeof(c));
  c.type = -1;
  c.start.tm_year = c.end.tm_year = 126;
  c.start.tm_mon = c.end.tm_mon = 10;
  c.start.tm_mday = c.end.tm_mday = 15;
  c.end.tm_hour = 23;
  c.end.tm_min = 59;
  c.end.tm_sec = 59;
  c.kind = -1;
  c.stream = c.size_min = c.size_max = -1;
  return c;
}

int ColdQuery() {
  REPLAY_QUERY_CONDITION c = Day15();
  int total = 0;
  ReplayQueryCacheClear();
  REPLAY_QUERY_RESULT r;
  memset(&r, 0, sizeof(r));
  ReplayQuery(&c, &r, 0, 20, &total);
  return total;
}

// What any search must do at least: list the day's folders and stat each entry.
size_t WalkStat() {
  size_t n = 0;
  for (const char* t : kTypes) {
    std::string dir = std::string(kCard) + "/" + t + "/" + DayName(15);
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    while (struct dirent* e = readdir(d)) {
      struct stat st;
      if (fstatat(dirfd(d), e->d_name, &st, 0) == 0) ++n;
    }
    closedir(d);
  }
  return n;
}

void DayMap() {
  char map[1440];
  ReplayQueryCacheClear();
  GetRecordDistribute(2026, 11, 15, map);
  benchmark::DoNotOptimize(map);
}

// Reading each record sidecar of the day, found by a walk.
void ReadSidecars() {
  unsigned char buf[304];
  for (const char* t : kTypes) {
    std::string dir = std::string(kCard) + "/" + t + "/" + DayName(15);
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    while (struct dirent* e = readdir(d)) {
      size_t len = strlen(e->d_name);
      if (len < 5 || strcmp(e->d_name + len - 5, ".info") != 0) continue;
      int fd = openat(dirfd(d), e->d_name, O_RDONLY);
      if (fd < 0) continue;
      benchmark::DoNotOptimize(read(fd, buf, sizeof(buf)));
      close(fd);
    }
    closedir(d);
  }
}

void BM_ReplayQueryCold(benchmark::State& state) {
  int total = 0;
  for (auto _ : state) total = ColdQuery();
  state.counters["matches"] = total;
}

void BM_ReplayQueryCached(benchmark::State& state) {
  REPLAY_QUERY_CONDITION c = Day15();
  int total = 0;
  ReplayQueryCacheClear();
  for (auto _ : state) {
    REPLAY_QUERY_RESULT r;
    memset(&r, 0, sizeof(r));
    ReplayQuery(&c, &r, 0, 20, &total);
  }
  state.counters["matches"] = total;
}

void BM_WalkStat(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) n = WalkStat();
  state.counters["entries"] = static_cast<double>(n);
}

void BM_GetRecordDistribute(benchmark::State& state) {
  for (auto _ : state) DayMap();
}

void BM_ReadSidecars(benchmark::State& state) {
  for (auto _ : state) ReadSidecars();
}

BENCHMARK(BM_ReplayQueryCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayQueryCached)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_WalkStat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetRecordDistribute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSidecars)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (int refused = vctest::RefuseOutsideSandbox(argv[0])) return refused;
  if (!BuildCard()) return 1;
  benchmark::Initialize(&argc, argv);
  MedianRecorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  // The verdicts: interleaved pairs on this core, CPU time.
  benchpairs::PinHere();
  benchpairs::Pairs p;
  p.target = {true, 0.7};
  p.label = "ratio BM_WalkStat / BM_ReplayQueryCold";
  p.note = "cold one-day query";
  p.Run(
      [](long n) {
        while (n-- > 0) benchmark::DoNotOptimize(ColdQuery());
      },
      [](long n) {
        while (n-- > 0) benchmark::DoNotOptimize(WalkStat());
      });
  p.label = "ratio BM_ReadSidecars / BM_GetRecordDistribute";
  p.note = "day map";
  p.Run(
      [](long n) {
        while (n-- > 0) DayMap();
      },
      [](long n) {
        while (n-- > 0) ReadSidecars();
      });
  if (rec.times.count("BM_ReplayQueryCached"))
    printf("cached one-day query: %.1f us\n", rec.times["BM_ReplayQueryCached"]);
  umount2(kCard, MNT_DETACH);
  benchmark::Shutdown();
  return 0;
}
