// Vigilcore, the alarm service: loads the settings, builds the context,
// starts it and ticks every 100 ms until the tick's work is done, then
// sleeps until SIGINT.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "service.h"

namespace {
volatile sig_atomic_t g_sigint = 0;
// The write end of the main loop's wake pipe (-1 before it exists).
volatile sig_atomic_t g_wakeFd = -1;
}  // namespace

// Only marks the signal and wakes the main loop; it stops and destroys.
extern "C" void HandleSigint(int signo) {
  g_sigint = signo;
  const int fd = g_wakeFd;
  if (fd >= 0) {
    const int saved = errno;
    const char one = 1;
    if (write(fd, &one, 1) < 0) {
    }
    errno = saved;
  }
}

int main() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = HandleSigint;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGINT, &sa, nullptr) != 0) {
    printf("signal SIGINT fail\n");
    return 1;
  }
  ServiceSettings s;
  memset(&s.conf, 0, sizeof s.conf);
  s.conf.talkCapVol = 70;
  platform_conf_load(&s.conf);
  ServiceContext* ctx = service_context_create(s);
  if (ctx == nullptr) {
    printf("service context: out of memory\n");
    return 1;
  }
  int wake[2] = {-1, -1};
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) g_wakeFd = wake[1];
  g_serviceContext = ctx;
  service_context_start(ctx);
  // Once the tick has done its one job (1) the loop only waits for the
  // signal; without the pipe it keeps the 100-ms steps.
  bool ticking = true;
  while (g_sigint == 0) {
    if (ticking || wake[0] < 0) {
      usleep(100 * 1000);
      if (service_context_tick(ctx) == 1) ticking = false;
    } else {
      pollfd p = {wake[0], POLLIN, 0};
      poll(&p, 1, -1);
    }
  }
  const int signo = g_sigint;
  ServiceContext* c = g_serviceContext.exchange(nullptr);
  service_context_stop(c);
  service_context_destroy(c);
  printf("\nsigno[%d] user exit\n", signo);
  g_wakeFd = -1;
  if (wake[0] >= 0) {
    close(wake[0]);
    close(wake[1]);
  }
  return 0;
}
