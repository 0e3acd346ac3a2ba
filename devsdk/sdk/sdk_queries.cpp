// The SDK's capability and device queries and the small public operations
// that forward to the system client.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "config/config_platform.h"
#include "ipc/sdk_state.h"
#include "ipc/sys_commands.h"
#include "platform/product_table.h"
#include "platform/res_tables.h"

extern "C" int dev_sdk_get_VideoConfig(Video* cfg);

namespace {

bool Initialised() { return gSdkData.initialised.load() != 0; }

char* AddrText(uint32_t addr, char* buf, size_t size) { return SdkPlatform().net_addr_to_str(addr, buf, size); }

// The first of the optional links that is up, else the wired one.
const char* ActiveInterface() {
  static const char* const kOrder[] = {"ppp0", "br0", "eth1", "ra0"};
  for (const char* name : kOrder) {
    if (SdkPlatform().net_is_up(name)) return name;
  }
  return "eth0";
}

}  // namespace

namespace {
// Guards the address fields of gSdkData.dev_info; never destroyed.
std::mutex& DevInfoMutex() {
  static std::mutex* mu = new std::mutex;
  return *mu;
}
}  // namespace

extern "C" {

int dev_sdk_get_capability(DevSdkCapability* cap) {
  if (!Initialised() || cap == nullptr) return -1;
  *cap = gSdkData.capability;
  return 0;
}

int dev_sdk_wait_network_ok(void) {
  const SdkPlatformOps& net = SdkPlatform();
  char ip[16] = {}, gateway[16] = {};
  const char* ifname = "eth0";
  bool done = false;
  int passes = 0;
  while (gSdkData.running.load() != 0) {
    uint32_t gw = net.net_get_gateway();
    SDK_LOG(8, "gateway_addr = 0x%x", gw);
    ifname = ActiveInterface();
    uint32_t addr = net.net_get_ifaddr(ifname);
    if (addr == 0xFFFFFFFFu) addr = 0;
    bool ppp = strcmp(ifname, "ppp0") == 0;
    if (addr != 0 && (ppp || gw != 0)) {
      AddrText(addr, ip, sizeof ip);
      AddrText(gw, gateway, sizeof gateway);
      SDK_LOG(8, "ip = %s, gateway = %s", ip, gateway);
      done = true;
      break;
    }
    if (++passes >= 61) {
      SDK_LOG(8, "wait gateway and ip address ready...");
      passes = 0;
    }
    sleep(1);
  }
  if (!done) SDK_LOG(8, "exited loop");
  uint8_t mac[6] = {};
  net.net_get_hwaddr("eth0", mac);
  char mask[16] = {};
  uint32_t m = net.net_get_netmask(ifname);
  if (m != 0xFFFFFFFFu) AddrText(m, mask, sizeof mask);
  {
    // Threads of the application ask at once (the login and the session).
    std::lock_guard<std::mutex> lock(DevInfoMutex());
    DevSdkDevInfo& info = gSdkData.dev_info;
    memcpy(info.ip, ip, sizeof info.ip);
    memcpy(info.gateway, gateway, sizeof info.gateway);
    memcpy(info.mac, mac, sizeof mac);
    memcpy(info.netmask, mask, sizeof info.netmask);
  }
  SDK_LOG(8, "macaddr: %02x%02x%02x%02x%02x%02x netmask; %s", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5],
          mask);
  return 0;
}

int dev_sdk_get_dev_info(DevSdkDevInfo* info) {
  if (!Initialised() || info == nullptr) return -1;
  dev_sdk_wait_network_ok();
  std::lock_guard<std::mutex> lock(DevInfoMutex());
  memcpy(info, &gSdkData.dev_info, sizeof *info);
  return 0;
}

int dev_sdk_get_product_type(void) { return GetProductType(); }

const char* dev_sdk_get_dev_module(void) {
  static char model[64];
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  if (model[0] == '\0') {
    char buf[64] = {};
    if (GetDeviceTypeStr(buf) != 0) {
      SDK_LOG(16, "Unknown device type.");
    } else {
      buf[sizeof buf - 1] = '\0';
      memcpy(model, buf, sizeof model);
    }
  }
  return model;
}

int dev_sdk_get_module_config(int id, char* buffer, int* size) {
  if (!Initialised() || buffer == nullptr || size == nullptr) return -1;
  char* text = nullptr;
  int len = 0;
  int rc = MsgGetModuleConfig(id, &text, &len, 1);
  // Any result but 0 fails, the buffer untouched (1 carries no text).
  if (rc != 0) return rc;
  if (len < 0 || *size <= len) {
    free(text);
    return -2;
  }
  memcpy(buffer, text, static_cast<size_t>(len));
  buffer[len] = '\0';
  *size = len;
  free(text);
  return 0;
}

int dev_sdk_set_module_config(int id, const char* xml) {
  if (!Initialised()) return -1;
  return MsgSetModuleConfig(id, xml);
}

int dev_sdk_reboot(void) { return MsgSystemReboot(); }
int dev_sdk_config_network(void) { return MsgConfigNetwork(); }

int dev_sdk_user_account_request(const char* user, const char* password, const char* group, const char* extra) {
  char value[8] = {};
  if (extra != nullptr) memcpy(value, extra, strnlen(extra, sizeof value));
  return MsgUserAccountRequest106(user, password, group, value);
}

int dev_sdk_is_third_stream_enabled(void) {
  std::unique_ptr<Video> video(new (std::nothrow) Video());
  if (!video) return 0;
  if (dev_sdk_get_VideoConfig(video.get()) != 0) return 0;
  return video->Encode.EncodeConfig[2].Enable != 0 ? 1 : 0;
}

const void* dev_sdk_get_video_capability(int* count) {
  if (count == nullptr) {
    SDK_LOG(16, "input param is NULL.");
    return nullptr;
  }
  VideoResEntry* table = nullptr;
  *count = GetVideoResEntryCount(&table);
  SDK_LOG(1, "Get item count %d.", *count);
  return *count > 0 ? table : nullptr;
}

const void* dev_sdk_get_audio_capability(int* count) {
  if (count == nullptr) {
    SDK_LOG(16, "input param is NULL.");
    return nullptr;
  }
  AudioCodecEntry* table = nullptr;
  *count = GetAudioEntryCount(&table);
  SDK_LOG(1, "Get item count %d.", *count);
  return *count > 0 ? table : nullptr;
}

uint32_t dev_sdk_get_run_ms(void) { return SdkPlatform().SystemGetTimeofRunMs(); }

int dev_sdk_log(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  DevSdkLogFunc f = __atomic_load_n(&g_log_func, __ATOMIC_ACQUIRE);
  if (f != nullptr) f(1, "[%s] %d %s\n", "dev_sdk_log", __LINE__, text);
  return n;
}

int dev_sdk_stop_audio_play(void) { return 0; }

int dev_sdk_get_version_info(char* info) {
  if (info == nullptr) return -1;
  return MsgGetSystemVersionInfo(info);
}

}  // extern "C"
