// Stand-in until the configuration port lands: the supervisor runs without it.
#include "cmd_server.h"

#include <stdio.h>

extern "C" int StartCmdServer(void) {
  printf("StartCmdServer: not built yet\n");
  fflush(stdout);
  return -1;
}

extern "C" void StopCmdServer(void) {}
