#include "config/config_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/system_config.h"
#include "platform/ddns.h"

namespace {

void DdnsList(char* out, size_t n) { GetDdnsTypeList(out, n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n)); }

const ConfigPlatformOps kDefaults = {DdnsList};

}  // namespace

ConfigPlatformOps& ConfigPlatform() {
  static ConfigPlatformOps ops = kDefaults;
  return ops;
}

const ConfigPlatformOps& ConfigPlatformDefaults() { return kDefaults; }
