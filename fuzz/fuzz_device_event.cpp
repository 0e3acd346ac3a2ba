// libFuzzer target: firmware alarm items (168 bytes each, Alarm_data not
// necessarily terminated, any code) through the session's event sink, with
// a capture request list the input builds: its first byte picks online
// and answer mode, the next 128 bytes are a request path (a match for a
// snapshot item settles a real file), then come the items.
#include <string.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "device_events.h"
#include "fuzz_session.h"

namespace {

using vcfuzz::Check;

vcfuzz::FuzzSession* const g_s = &vcfuzz::g_session;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + 128) return 0;
  CAccessLib* lib = g_s->lib;
  g_s->ctx->bDeviceOnline = data[0] & 1;
  lib->m_bCapAnswerMode = (data[0] >> 1) & 1;
  lib->m_bIoActive = (data[0] >> 2) & 1;
  {
    std::lock_guard<std::mutex> lock(lib->reqCapMutex);
    lib->reqCapList.clear();
  }
  CapReq r;
  memcpy(r.path, data + 1, sizeof r.path);
  r.path[sizeof r.path - 1] = '\0';
  memcpy(r.name, data + 1, sizeof r.name - 1);
  for (size_t i = 0; i < kCapReqLimit + 2; ++i) lib->QueueCapReq(r);
  {
    std::lock_guard<std::mutex> lock(lib->reqCapMutex);
    Check(lib->reqCapList.size() == kCapReqLimit);
  }
  for (size_t off = 1 + 128; off + sizeof(AlarmReportItem) <= size; off += sizeof(AlarmReportItem)) {
    AlarmReportItem ev;
    memcpy(&ev, data + off, sizeof ev);
    const int rc = OnDeviceEvent(&ev, lib);
    Check(rc == 0 || rc == -1);
  }
  std::lock_guard<std::mutex> lock(lib->reqCapMutex);
  Check(lib->reqCapList.size() <= kCapReqLimit);
  return 0;
}
