// Entries for the parts of the library still to come; the code that builds
// a part deletes its entries here.
#include "not_yet_built.h"

#include <atomic>

#include "ipc/slog.h"

namespace {

void NotBuilt(std::atomic<bool>* logged, const char* name) {
  if (!logged->exchange(true)) SLOG(8, 7, "%s: not built yet", name);
}

}  // namespace

#define NOT_BUILT()                 \
  static std::atomic<bool> logged{false}; \
  NotBuilt(&logged, __func__)

extern "C" {

int AuxMsgDrvInit(int) { NOT_BUILT(); return -1; }
int AuxMsgDrvExit(void) { NOT_BUILT(); return -1; }
// The thread ends at once: no alarm or message callback is ever called.
void* aux_thread(void*) { NOT_BUILT(); return nullptr; }
int frame_mgr_init(FrameMgr*, int) { NOT_BUILT(); return -1; }
int frame_mgr_destroy(FrameMgr*) { NOT_BUILT(); return -1; }
// Media service channel: the stream interface waits for it first.
int MediaMsgInitWait(int) { NOT_BUILT(); return -1; }
int MediaMsgExit(void) { NOT_BUILT(); return -1; }

}  // extern "C"
