// What the configuration store needs from the platform services (character
// sets, DDNS provider list, modem query, product identity). One table of hooks so the store builds and tests on its own;
// the platform code installs its functions here as they land.
#pragma once

#include <cstddef>
#include <cstdint>

struct ConfigPlatformOps {
  // Converters write a NUL-terminated text of at most out_size - 1 bytes.
  void (*utf8_to_gb2312)(const char* in, char* out, size_t out_size);
  void (*gb2312_to_utf8)(const char* in, char* out, size_t out_size);
  void (*ddns_type_list)(char* out, size_t out_size);
  int (*g3_module_type)();  // >= 1 a module type, else none
  const char* (*product_type_str)();
  int (*product_type)();
  // 1 when the product's resolution list has an H.265 row ("H265+" counts).
  // Stand-in until the resolution tables land: no such row.
  int (*video_res_has_h265)();
};

ConfigPlatformOps& ConfigPlatform();
// The built-in stand-ins, for tests that replaced some hooks.
const ConfigPlatformOps& ConfigPlatformDefaults();
