// Entries for the parts of the alarm service still to come; the code that
// builds a part deletes its entries here. Each logs "NAME: not built yet"
// once and returns its failure result; threads wait for the stop flag.
#include <stdio.h>

#include <atomic>

#include "access_lib.h"
#include "access_util.h"
#include "device_lib.h"
#include "io_logic.h"
#include "rs485.h"

namespace {

void NotBuilt(std::atomic<bool>* logged, const char* name) {
  if (!logged->exchange(true)) printf("%s: not built yet\n", name);
}

}  // namespace

#define NOT_BUILT(name)                   \
  static std::atomic<bool> logged{false}; \
  NotBuilt(&logged, name)

// IO inputs and outputs.
void reset_io_output_state(CAccessLib*) { NOT_BUILT("reset_io_output_state"); }
void ctrl_io_state(CAccessLib*, int, int, int, int) { NOT_BUILT("ctrl_io_state"); }
void read_io_thread(CAccessLib* lib) {
  NOT_BUILT("read_io_thread");
  while (lib->m_bStop.load() == 0) lib->SleepMs(100);
}
// Device events.
int OnDeviceEvent(AlarmReportItem*, void*) {
  NOT_BUILT("OnDeviceEvent");
  return -1;
}
// RS485.
void rs485_trans_thread(CAccessLib* lib) {
  NOT_BUILT("rs485_trans_thread");
  while (lib->m_bStop.load() == 0) lib->SleepMs(100);
}
int CAccessLib::OpenSerial() {
  NOT_BUILT("OpenSerial");
  m_bSerialOpen = 0;
  return -1;
}
void CAccessLib::CloseSerial() { NOT_BUILT("CloseSerial"); }
// File sends.
int CAccessUtil::StartDownloadFile(const MediaReq*, const struct sockaddr_in*, int) {
  NOT_BUILT("StartDownloadFile");
  return -1;
}
// Scheduled MP3 tasks.
int CAccessUtil::LoadSchedules() {
  NOT_BUILT("LoadSchedules");
  return -1;
}
// Talk playback.
int CDeviceLib::PlayTalkAudio(const unsigned char*, int, int, int) {
  NOT_BUILT("PlayTalkAudio");
  return 1;
}
