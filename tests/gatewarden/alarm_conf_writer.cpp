// The alarm service's key writer (its own temporary file) in a loop:
// alarm_conf_writer KEY ROUNDS sets KEY to 1..ROUNDS.
#include <stdio.h>
#include <stdlib.h>

#include "platform_conf.h"
#include "sandbox_guard.h"

int main(int argc, char** argv) {
  if (int rc = vctest::RefuseOutsideSandbox(argv[0])) return rc;
  if (argc != 3) return 2;
  const int rounds = atoi(argv[2]);
  for (int i = 1; i <= rounds; ++i) {
    char v[16];
    snprintf(v, sizeof v, "%d", i);
    if (platform_conf_set(argv[1], v, 0) != 0) return 1;
  }
  return 0;
}
