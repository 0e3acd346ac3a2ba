// Vigilcore, the alarm service: loads the settings, builds the context,
// starts it and ticks every 100 ms until SIGINT.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "service_context.h"

namespace {
volatile sig_atomic_t g_sigint = 0;
}  // namespace

// Only marks the signal; the main loop stops and destroys.
extern "C" void HandleSigint(int signo) { g_sigint = signo; }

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
  g_serviceContext = ctx;
  service_context_start(ctx);
  while (g_sigint == 0) {
    usleep(100 * 1000);
    service_context_tick(ctx);
  }
  const int signo = g_sigint;
  ServiceContext* c = g_serviceContext.exchange(nullptr);
  service_context_stop(c);
  service_context_destroy(c);
  printf("\nsigno[%d] user exit\n", signo);
  return 0;
}
