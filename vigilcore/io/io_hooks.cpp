// io/'s entries in the session's hooks.
#include "io_logic.h"
#include "rs485.h"
#include "session_hooks.h"

void register_io_hooks() {
  g_sessionHooks.ioThread = read_io_thread;
  g_sessionHooks.serialThread = rs485_trans_thread;
  g_sessionHooks.openSerial = rs485_open_serial;
  g_sessionHooks.closeSerial = rs485_close_serial;
  g_sessionHooks.resetOutputs = reset_io_output_state;
  g_sessionHooks.driveOutputs = ctrl_io_state;
}
