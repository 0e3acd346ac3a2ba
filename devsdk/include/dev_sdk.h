// The device SDK's life cycle and device queries (public dev_sdk_ API).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Device-information block, copied out byte for byte (182 bytes, texts
// zero-terminated).
typedef struct DevSdkDevInfo {
  char serial[128];   // 0: serial number
  uint8_t mac[6];     // 128: MAC address of eth0, raw bytes
  char ip[16];        // 134: IPv4 address of the active interface, dotted
  char gateway[16];   // 150: default gateway, dotted
  char netmask[16];   // 166: netmask of the active interface, dotted
} DevSdkDevInfo;

#define DEVSDK_DEV_INFO_SIZE 182
#define DEVSDK_VERSION_INFO_SIZE 512

// type 2 for both programs (process index 11). 0, or -1 when the aux thread
// cannot be started; ends the process (status 0) when a configuration
// section cannot be fetched.
int dev_sdk_init(int type);
// 0; safe to call again and without a prior init.
int dev_sdk_release(void);
// Waits for the network, then copies the block; -1 before initialisation.
int dev_sdk_get_dev_info(DevSdkDevInfo* info);
// Monotonic milliseconds, wrapping at 32 bits.
uint32_t dev_sdk_get_run_ms(void);
// The system version information: DEVSDK_VERSION_INFO_SIZE bytes, cleared
// and then filled with the answer; its firmware version text leads it.
int dev_sdk_get_version_info(char* info);

#ifdef __cplusplus
}

static_assert(sizeof(DevSdkDevInfo) == DEVSDK_DEV_INFO_SIZE, "DevSdkDevInfo is 182 bytes");
static_assert(offsetof(DevSdkDevInfo, mac) == 128, "mac at 128");
static_assert(offsetof(DevSdkDevInfo, ip) == 134, "ip at 134");
static_assert(offsetof(DevSdkDevInfo, netmask) == 166, "netmask at 166");
#endif
