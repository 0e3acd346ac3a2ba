// The device SDK's life cycle and device queries (public dev_sdk_ API).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dev_sdk_alarm.h"
#include "dev_sdk_stream.h"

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
#define DEVSDK_CAPABILITY_WORDS 7

// Seven capability words; the first is PTZ control.
typedef struct DevSdkCapability {
  int32_t words[DEVSDK_CAPABILITY_WORDS];
} DevSdkCapability;

// Called on the aux link's thread with each firmware alarm, the item by
// value; the result is not used.
typedef int (*DevSdkAlarmCallback)(AlarmReportItem item, void* user);
typedef void (*DevSdkMessageCallback)(int kind, const char* body, void* user);
typedef void (*DevSdkLogFunc)(int level, const char* format, const char* function, int line, ...);

// The application log function (NULL: those diagnostics are off).
extern DevSdkLogFunc g_log_func;
// 1 unless the media configuration disables private data.
extern int g_enable_private_data;
#define DEVSDK_VERSION_INFO_SIZE 512

// type 2 for both programs (process index 11). 0, or -1 when the aux thread
// cannot be started; ends the process (status 0) when a configuration
// section cannot be fetched.
int dev_sdk_init(int type);
// Starts with the given process index, nice value and reader-id base.
int dev_sdk_init_common(unsigned prockey, int priority, int reader_base);
// 0; safe to call again and without a prior init.
int dev_sdk_release(void);
int dev_sdk_register_callback(DevSdkAlarmCallback alarm, DevSdkMessageCallback message, DevSdkLogFunc log,
                              void* user);
// "QUELLFORD V2.0.0" with the build date and time.
const char* dev_sdk_get_version(void);
int dev_sdk_get_capability(DevSdkCapability* cap);
int dev_sdk_wait_network_ok(void);
int dev_sdk_get_product_type(void);
const char* dev_sdk_get_dev_module(void);
// *size: capacity in, text length out. -2 when the text and its NUL do not fit.
int dev_sdk_get_module_config(int id, char* buffer, int* size);
int dev_sdk_set_module_config(int id, const char* xml);
int dev_sdk_reboot(void);
int dev_sdk_config_network(void);
int dev_sdk_user_account_request(const char* user, const char* password, const char* group, const char* extra);
int dev_sdk_is_third_stream_enabled(void);
const void* dev_sdk_get_video_capability(int* count);
const void* dev_sdk_get_audio_capability(int* count);
int dev_sdk_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
int dev_sdk_stop_audio_play(void);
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
