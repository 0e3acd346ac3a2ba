// Device controls of the public dev_sdk_ API: time, network, reboot,
// identity and update requests to the main-control service, the OSD
// position helper and the idle loop. IO outputs and the LED are in
// dev_sdk_config.h.
#pragma once

#include <stdint.h>

#include "dev_sdk_config.h"  // DevSdkTimeBlock

#ifdef __cplusplus
extern "C" {
#endif

// Sets the clock (and with _zone the zone too); the store's result.
int dev_sdk_set_system_time(const DevSdkTimeBlock* t);
int dev_sdk_set_system_time_zone(const DevSdkTimeBlock* t);

int dev_sdk_set_replay_filename(const char* name);
int dev_sdk_get_replay_filename(char name[256]);
int dev_sdk_set_ircut(int value);
// Asks the encoder for a JPEG of the stream into dir/file.
int dev_sdk_snap_jpeg_file(int stream, int mode, const char* dir, const char* file);
int dev_sdk_set_gateway(const char* gateway);
int dev_sdk_set_ip(const char* ip, const char* netmask, const char* gateway);
int dev_sdk_set_dns(const char* dns);
int dev_sdk_system_reboot(void);
int dev_sdk_config_restore(void);
int dev_sdk_get_cmd1014_info(char info[80]);
int dev_sdk_get_serial_number(char serial[8]);  // at most 8 bytes, not cleared
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
// The serial number as 16 upper-case hexadecimal digits and a NUL (out holds
// at least 17 bytes); a failing request returns its code and writes nothing.
int dev_sdk_get_serial_hex(char* out);
#endif
int dev_sdk_get_network_status(char status[4520]);
int dev_sdk_get_wifi_ap_infos(char infos[10804]);
int dev_sdk_app_local_update(const char* path);
// dst holds at least 200 bytes; the text is cut at a character boundary.
void dev_sdk_gb2312_to_utf8(const char* src, char* dst, int flag);

// OSD position pair: mode 0 a corner 0..3, mode 1 x in the low and y in the
// high 16 bits. *valid is 0 (and x = y = 0) for any other pair.
void dev_sdk_unpack_overlay_position(int mode, uint32_t value, int* x, int* y, int* valid);

// Never returns.
void dev_sdk_idle_loop(void) __attribute__((noreturn));

#ifdef __cplusplus
}

#endif
