// What the configuration store still needs from a platform service that has
// not landed (the DDNS provider list). A hook so the store builds and tests
// on its own; the DDNS client replaces it by a direct call when it lands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/netif.h"

struct ConfigPlatformOps {
  void (*ddns_type_list)(char* out, size_t out_size);
};

ConfigPlatformOps& ConfigPlatform();
// The built-in stand-ins, for tests that replaced some hooks.
const ConfigPlatformOps& ConfigPlatformDefaults();

// The platform queries the device SDK core and the configuration request
// handlers use: the network-interface queries, the device serial number and
// the run-time clock. They point at the platform services' functions; tests
// replace single entries with fakes.

struct SdkPlatformOps {
  int (*net_get_info)(const char* ifname, NetIfInfo* info);  // 0, -1
  // First two name servers of /etc/resolv.conf (both cleared first); 0, -1.
  int (*net_get_two_dns)(char* first, size_t first_size, char* second, size_t second_size);
  const char* (*net_get_wifi_sta_ifname)();
  uint32_t (*net_get_gateway)();               // 0: no default route
  int (*net_is_up)(const char* ifname);        // 1, 0
  uint32_t (*net_get_ifaddr)(const char* ifname);   // all bits set: none
  uint32_t (*net_get_netmask)(const char* ifname);  // all bits set: none
  int (*net_get_hwaddr)(const char* ifname, uint8_t mac[6]);  // 0, -1
  char* (*net_addr_to_str)(uint32_t addr, char* buf, size_t size);
  int (*GetDeviceSerialStr)(char* out);  // out holds >= 32 bytes; 0, -1
  uint32_t (*SystemGetTimeofRunMs)();    // monotonic ms, wraps at 32 bits
};

SdkPlatformOps& SdkPlatform();
const SdkPlatformOps& SdkPlatformDefaults();
