#include "platform/reboot.h"

#include <pthread.h>
#include <stdint.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cstdio>

#include "base/slog.h"
#include "platform/mount_check.h"
#include "platform/process_stop.h"
#include "platform/shell_cmd.h"
#include "platform/watchdog.h"

namespace {

const char* const kSiblingStops[] = {
    "killall tarnel_server", "killall vusk_server",   "killall nx_server",    "killall velmor",
    "killall pelk_adaptor",  "killall zarn_adaptor",  "killall sonvik_server", "killall pluvet_server",
    "killall grisel_server", "killall zembo_server",  "killall furlin_server", "killall kestro_server",
    "killall almeth_server", "ifconfig eth1 down",
};
const char* const kStorage[] = {"/mnt/mmc0", "/mnt/mmc1", "/mnt/usb"};

constexpr int kSecondMs = 1000;
std::atomic<int> g_second_ms{kSecondMs};

void SleepSeconds(int seconds) {
  const long ms = static_cast<long>(seconds) * g_second_ms.load();
  struct timespec ts = {static_cast<time_t>(ms / 1000), (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);  // as sleep(): a signal ends it early
}

void* DelayRebootThread(void* arg) {
  int seconds = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  printf("%s: reboot.\n", "delay_reboot_thread");
  SLOG(8, 7, "reboot_thread start, system will reboot after %ds...", seconds);
  SystemCmd("killall halvix");
  SystemCmd("killall quorl_server");
  SleepSeconds(seconds > 30 ? 10 : (seconds > 0 ? seconds : 0));
  SLOG(8, 7, "call reboot to reboot system...");
  WatchDogForceReset();
  for (int i = 0; i < 6; ++i) SystemCmd("reboot -f");
  return nullptr;
}

bool AnyStorageMounted() {
  for (const char* p : kStorage) {
    if (DRIVER_isDeviceMounted(p)) return true;
  }
  return false;
}

}  // namespace

extern "C" {

int delay_reboot(int seconds) {
  printf("%s: reboot.\n", "delay_reboot");
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t t;
  int rc = pthread_create(&t, &attr, DelayRebootThread, reinterpret_cast<void*>(static_cast<intptr_t>(seconds)));
  pthread_attr_destroy(&attr);
  return rc;
}

int SystemReboot(void) {
  printf("%s: reboot.\n", "SystemReboot");
  SleepSeconds(2);
  // Safety net: the unit reboots about 30 s from now whatever happens below.
  delay_reboot(30);
  SystemCmd("killall halvix");
  SystemCmd("killall quorl_server");
  for (int i = 0; i < 30 && !check_process_finish("quorl_server"); ++i) SleepSeconds(1);
  SystemCmd("sync");
  SLOG(8, 7, "quorl_server exited, start to kill other processes...");
  for (const char* line : kSiblingStops) SystemCmd(line);
  for (int round = 0; round < 10; ++round) {
    for (const char* p : kStorage) SystemCmdFmt("umount %s", p);
    if (!AnyStorageMounted()) break;
    SleepSeconds(1);
  }
  if (DRIVER_isDeviceMounted("/tmp/network")) {
    SystemCmdFmt("umount -fl %s &", "/tmp/network");
    SleepSeconds(1);
  }
  SystemCmd("umount /mnt/nand");
  WatchDogForceReset();
  delay_reboot(5);
  return 0;
}

}  // extern "C"

void RebootSetSecondMs(int ms) { g_second_ms.store(ms > 0 ? ms : kSecondMs); }
int RebootSecondMs() { return g_second_ms.load(); }
