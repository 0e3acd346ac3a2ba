// What the configuration store still needs from platform services that have
// not landed (DDNS provider list, time-zone rules, the shell). One table of
// hooks so the store builds and tests on its own; the platform code replaces
// each hook by a direct call as it lands.
#pragma once

#include <cstddef>
#include <cstdint>

struct DstRule;

struct ConfigPlatformOps {
  void (*ddns_type_list)(char* out, size_t out_size);
  // First daylight-saving rule whose zone code equals zone; 0 found, -1 none.
  int (*find_dst_rule)(int zone, DstRule* start, DstRule* end);
  int (*shell)(const char* line);  // shell status of the line
};

ConfigPlatformOps& ConfigPlatform();
// The built-in stand-ins, for tests that replaced some hooks.
const ConfigPlatformOps& ConfigPlatformDefaults();
