#include "config/config_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/system_config.h"

namespace {

void NoDdnsList(char* out, size_t n) {
  if (out != nullptr && n > 0) out[0] = '\0';
}

const ConfigPlatformOps kDefaults = {NoDdnsList};

}  // namespace

ConfigPlatformOps& ConfigPlatform() {
  static ConfigPlatformOps ops = kDefaults;
  return ops;
}

const ConfigPlatformOps& ConfigPlatformDefaults() { return kDefaults; }
