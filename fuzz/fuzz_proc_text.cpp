// libFuzzer target: every reader of kernel and program text in the platform
// utilities (route lines, resolv.conf, /proc/<pid>/stat and status, meminfo,
// /proc/stat, /proc/mtd, /proc/mounts, pidof and netstat output).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/flash.h"
#include "platform/mount_check.h"
#include "platform/net_dns.h"
#include "platform/net_route.h"
#include "platform/netif.h"
#include "platform/proc_info.h"
#include "platform/process_stop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::string line(text, size);  // NUL-ended copy for the line readers
  uint32_t gw = 0;
  net_parse_gateway_line(line.c_str(), &gw);
  uint32_t gws[8];
  RouteTextGateways(text, size, gws, 8);
  RouteTextHasRoute(text, size, 0, 0, "eth0");
  ResolvTextFirstServer(text, size);
  char a[64], b[16];
  ResolvTextTwoServers(text, size, a, sizeof(a), b, sizeof(b));
  ParsePidStatTicks(text, size);
  ParsePidStatState(text, size);
  ParseStatusNumber(text, size, "Threads:", 100);
  ParseStatusNumber(text, size, "VmRSS", 100);
  char name[16];
  long v = 0;
  ParseMeminfoFirstLine(text, size, name, sizeof(name), &v);
  ParseMeminfoKb(text, size, "MemTotal:", &v);
  ParseProcStatCpuTotal(text, size);
  ParseMtdSize(text, size, "mtd0");
  MountTextHasPath(text, size, "/mnt/mmc0");
  ParsePidofOutput(text, size);
  ParseNetstatListenQueue(text, size, 2220);
  int matched = 0;
  CmdlineListHasDhcp(text, size, "eth0", &matched);
  ProcessListHasLive(line, "quorl_server");
  char items[64];
  size_t n = size < sizeof(items) - 1 ? size : sizeof(items) - 1;
  for (size_t i = 0; i < n; ++i) items[i] = text[i] ? text[i] : ' ';
  items[n] = '\0';
  get_items(items, static_cast<int>(size % 20));
  return 0;
}
