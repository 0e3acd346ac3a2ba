// What the configuration store needs from the platform services (character
// sets, DDNS provider list, modem query, product identity, time-zone rules,
// the shell). One table of hooks so the store builds and tests on its own;
// the platform code installs its functions here as they land.
#pragma once

#include <cstddef>
#include <cstdint>

struct DstRule;

struct ConfigPlatformOps {
  // Converters write a NUL-terminated text of at most out_size - 1 bytes.
  void (*utf8_to_gb2312)(const char* in, char* out, size_t out_size);
  void (*gb2312_to_utf8)(const char* in, char* out, size_t out_size);
  void (*ddns_type_list)(char* out, size_t out_size);
  int (*g3_module_type)();  // >= 1 a module type, else none
  const char* (*product_type_str)();
  int (*product_type)();
  // First daylight-saving rule whose zone code equals zone; 0 found, -1 none.
  int (*find_dst_rule)(int zone, DstRule* start, DstRule* end);
  int (*shell)(const char* line);  // shell status of the line
  // 1 when the product's resolution list has an H.265 row ("H265+" counts).
  // Stand-in until the resolution tables land: no such row.
  int (*video_res_has_h265)();
};

ConfigPlatformOps& ConfigPlatform();
// The built-in stand-ins, for tests that replaced some hooks.
const ConfigPlatformOps& ConfigPlatformDefaults();

// What the device SDK core and the configuration request handlers need from
// platform services that land with their own code: the network-interface
// queries, the device serial number and the run-time clock. The stand-ins
// read the kernel directly; the platform code points these at its functions.
struct NetIfInfo {
  uint8_t mac[6];
  uint32_t ip;       // addresses as stored in memory (network byte order)
  uint32_t netmask;
  uint32_t gateway;
  uint32_t dns;
};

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
