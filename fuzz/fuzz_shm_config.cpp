// libFuzzer target: any image in the shared configuration copy (marked
// filled) through every local handler, raw and XML, with network queries
// answered by fakes. Reads past a field or the image and writes past the
// requester's slot are what ASan watches for.
#include <arpa/inet.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstring>

#include "base/shm_segment.h"
#include "config/config_platform.h"
#include "config/module_ids.h"
#include "config/shm_config.h"
#include "ipc/config_requests.h"

namespace {

int FakeInfo(const char*, NetIfInfo* info) {
  memset(info, 0, sizeof *info);
  info->ip = inet_addr("10.0.0.2");
  info->netmask = inet_addr("255.0.0.0");
  info->gateway = inet_addr("10.0.0.1");
  return 0;
}
int FakeDns(char* a, size_t an, char* b, size_t bn) {
  snprintf(a, an, "%s", "10.0.0.53");
  snprintf(b, bn, "%s", "10.0.0.54");
  return 0;
}

unsigned char* g_image = nullptr;

bool Setup() {
  SdkPlatform().net_get_info = FakeInfo;
  SdkPlatform().net_get_two_dns = FakeDns;
  if (ShmInit(1) < 0) return false;
  unsigned char* base = static_cast<unsigned char*>(GetShmConfigPtr());
  if (base == nullptr || MarkShmConfigReady() == nullptr) return false;
  g_image = base + SHM_CONFIG_HEADER_SIZE;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  if (!ready) return 0;
  memset(g_image, 0, sizeof(GlobalConfig));
  memcpy(g_image, data, size < sizeof(GlobalConfig) ? size : sizeof(GlobalConfig));
  for (size_t i = 0; i < kModuleConfigCount; ++i) {
    for (int flag = 0; flag < 2; ++flag) {
      SysMsgRecord r{};
      r.mtype = 1;
      r.src = 11;
      r.cmd = kModuleConfigTable[i].get_id;
      r.flag = flag;
      r.offset = 294912;
      if (ConfigRequestDispatch(&r) == 0 && (r.length < 0 || r.length > 32768)) __builtin_trap();
    }
  }
  return 0;
}
