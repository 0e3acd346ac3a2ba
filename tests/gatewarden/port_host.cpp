// The configuration port alone, as the supervisor runs it, for the port
// tests: serves until SIGTERM, then stops the server and leaves with 0.
// rebootAlarmApp is recorded (one line in $CMD_PORT_STOP_JOURNAL) instead of
// ending anything.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include "cmd_commands.h"
#include "cmd_server.h"
#include "sandbox_guard.h"

namespace {

int RecordStop() {
  const char* path = getenv("CMD_PORT_STOP_JOURNAL");
  FILE* f = fopen(path != nullptr ? path : "/tmp/cmd-port-stops", "a");
  if (f == nullptr) return -1;
  fputs("rebootAlarmApp\n", f);
  fclose(f);
  return 1;
}

}  // namespace

int main(int, char** argv) {
  if (int rc = vctest::RefuseOutsideSandbox(argv[0])) return rc;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  SetAlarmServiceStopper(RecordStop);
  if (StartCmdServer() != 0) return 1;
  printf("port host ready\n");
  int sig = 0;
  sigwait(&set, &sig);
  StopCmdServer();
  printf("port host stopped\n");
  return 0;
}
