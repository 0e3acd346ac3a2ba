// Gatewarden, the supervisor: plays the start prompt, records its build
// stamp, reads the daily restart time, opens the configuration port, then
// keeps Vigilcore and VigilcoreGB running and restarts Vigilcore daily.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "build_stamp.h"
#include "cmd_commands.h"
#include "cmd_server.h"
#include "dev_sdk.h"
#include "dev_sdk_config.h"
#include "platform_conf.h"
#include "reboot_schedule.h"
#include "service_watch.h"

namespace {

const char kLibrary[] = "/tmp/oem/app/libdevsdk.so";
const char kStartPrompt[] = "/tmp/oem/mp3/tcalling.mp3";

void SleepMs(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int64_t MonoMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void RemoveLibrary() {
  if (unlink(kLibrary) == 0) {
    printf("removed %s\n", kLibrary);
  } else if (errno != ENOENT) {
    printf("remove %s: %s\n", kLibrary, strerror(errno));
  }
}

// The start prompt through the SDK, held only for these about 2 seconds.
// Skipped while Vigilcore runs: both use the same process index, so its
// replies would be taken from it, and a request that times out reboots the
// unit.
void PlayStartPrompt() {
  gatewarden::ServiceScan scan;
  if (gatewarden::ScanServices("/proc", &scan, false) == 0 && !scan.vigilcore.empty()) {
    printf("Vigilcore is running (pid %d): no start prompt\n", scan.vigilcore.front());
    return;
  }
  if (dev_sdk_init(2) != 0) {
    printf("dev_sdk_init failed: no start prompt\n");
    dev_sdk_release();
    return;
  }
  SleepMs(1000);
  dev_sdk_stop_audio_file();
  dev_sdk_set_audio_volumn(10, 10);
  dev_sdk_play_audio_file(kStartPrompt, 1, 0);
  SleepMs(500);
  dev_sdk_stop_audio_file();
  SleepMs(500);
  dev_sdk_release();
}

[[noreturn]] void WatchLoop(const RebootSchedule& schedule) {
  gatewarden::WatchLoopState state;
  for (;;) {
    ReapServices();
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    const gatewarden::WatchStep step = gatewarden::NextWatchStep(MonoMs(), local, schedule, &state);
    switch (step.action) {
      case gatewarden::WatchAction::kCheck: {
        const int r = CheckServices();
        if (r != 0) {
          StartServices(r);
        } else {
          printf("-----Vigilcore & VigilcoreGB are running-----\n");
        }
        fflush(stdout);
        break;
      }
      case gatewarden::WatchAction::kEndVigilcore:
        EndVigilcore("daily restart");
        break;
      case gatewarden::WatchAction::kSleep:
        SleepMs(step.sleep_ms);
        break;
    }
  }
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  RemoveLibrary();
  PlayStartPrompt();
  printf("-----Gatewarden server begin-----\n");

  RebootSchedule schedule;
  memset(&schedule, 0, sizeof schedule);
  LoadRebootTime(&schedule);

  char stamp[BUILD_STAMP_SIZE];
  MakeBuildStamp(stamp, g_build_date, g_build_time);
  platform_conf_set("deamontime", stamp, 0);

  // rebootAlarmApp ends the alarm service as the daily restart does; the
  // watch loop starts it again.
  SetAlarmServiceStopper([]() { return EndVigilcore("rebootAlarmApp"); });
  StartCmdServer();
  WatchLoop(schedule);
}
