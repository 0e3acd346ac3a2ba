// The IO outputs: rest values, driven levels with their read-back, and the
// active-input lookup.
#include <stdio.h>

#include "access_lib.h"
#include "dev_sdk_config.h"
#include "io_inputs.h"
#include "io_logic.h"
#include "service_context.h"

namespace {

// Drives one output and logs the result; the read-back result is returned
// through *status (-1 when it could not be read).
int Drive(const char* name, int channel, int value, bool readBack, int* status) {
  const int ret = dev_sdk_control_io_output(channel, value);
  printf("%s:dev_sdk_control_io_output(%d, %d) ret[%d]\n", name, channel, value, ret);
  if (!readBack) return ret;
  int v = -1;
  const int gret = dev_sdk_get_io_output_status(channel, &v);
  printf("%s:dev_sdk_get_io_output_status(%d, %d) ret[%d]\n", name, channel, v, gret);
  if (status != nullptr) *status = gret == 0 ? v : -1;
  return ret;
}

}  // namespace

void reset_io_output_state(CAccessLib* lib) {
  ServiceContext* ctx = lib->m_pContext;
  const int rest[3] = {ctx->io_out1.load(), ctx->io_out2.load(), ctx->io_out3.load()};
  for (int ch = 1; ch <= 3; ++ch) Drive("reset_io_output_state", ch, rest[ch - 1], false, nullptr);
}

void ctrl_io_state(CAccessLib* lib, int v1, int v2, int v3, int with3) {
  (void)lib;
  int s1 = -1, s2 = -1, s3 = -1;
  Drive("ctrl_io_state", 1, v1, true, &s1);
  Drive("ctrl_io_state", 2, v2, true, &s2);
  if (with3 > 0) {
    Drive("ctrl_io_state", 3, v3, true, &s3);
  } else {
    printf("ctrl_io_state dev_sdk_get_io_output_status:1-%d, status=%d, 2-%d, status=%d\n", v1, s1,
           v2, s2);
  }
}

int get_active_input(CAccessLib* lib, int first, int* num, AlarmReportItem* ev) {
  (void)lib;
  int in[4] = {0, 0, 0, 0};
  for (int ch = first < 1 ? 1 : first; ch <= 4; ++ch) {
    int v = 0;
    if (dev_sdk_get_io_input_status(ch, &v) == 0 && v == 1) in[ch - 1] = 1;
  }
  const int n = lowest_active_input(in, first);
  if (n < 0) return -1;
  if (num != nullptr) *num = n;
  if (ev != nullptr) ev->Alarm_flag = 1;
  return 0;
}
