#include "platform/net_route.h"

#include <arpa/inet.h>
#include <errno.h>
#include <net/route.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/slog.h"

namespace {

constexpr int kMaxRoutes = 100;
constexpr size_t kLineMax = 129;

// The lines after the header as a reader with a 130-byte line buffer sees
// them: a longer line comes in pieces, each one counted.
std::vector<std::string> RouteLines(const char* text, size_t len) {
  std::vector<std::string> lines;
  if (!text) return lines;
  std::string t(text, strnlen(text, len));
  size_t pos = 0;
  bool header = true;
  while (pos < t.size() && static_cast<int>(lines.size()) < kMaxRoutes) {
    size_t eol = t.find('\n', pos);
    size_t end = eol == std::string::npos ? t.size() : eol + 1;
    if (end - pos > kLineMax) end = pos + kLineMax;
    if (header) {
      header = false;
    } else {
      lines.push_back(t.substr(pos, end - pos));
    }
    pos = end;
  }
  return lines;
}

bool ReadRouteFile(std::string* text) {
  FILE* f = fopen("/proc/net/route", "r");
  if (!f) {
    SLOG(8, 7, "/proc/net/route");
    SLOG(1, 7, "INET (IPv4) not configured in this system.");
    return false;
  }
  char buf[4096];
  size_t n;
  while (text->size() < 256 * 1024 && (n = fread(buf, 1, sizeof(buf), f)) > 0) text->append(buf, n);
  fclose(f);
  return true;
}

int GatewayRoute(unsigned long request, uint32_t gateway, const char* what) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SLOG(8, 7, "socket error");
    return -1;
  }
  struct rtentry rt;
  memset(&rt, 0, sizeof(rt));
  struct sockaddr_in* sin = reinterpret_cast<struct sockaddr_in*>(&rt.rt_dst);
  sin->sin_family = AF_INET;
  sin = reinterpret_cast<struct sockaddr_in*>(&rt.rt_genmask);
  sin->sin_family = AF_INET;
  sin = reinterpret_cast<struct sockaddr_in*>(&rt.rt_gateway);
  sin->sin_family = AF_INET;
  sin->sin_addr.s_addr = gateway;
  rt.rt_flags = RTF_UP | RTF_GATEWAY;
  int rc = ioctl(fd, request, &rt);
  int err = errno;
  close(fd);
  if (rc < 0) {
    if (request == SIOCADDRT) {
      SLOG(8, 7, "ioctl SIOCADDRT(%s)", strerror(err));
    } else {
      SLOG(8, 7, "%s", what);
    }
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

int net_parse_gateway_line(const char* line, uint32_t* gateway) {
  if (!line) return -1;
  char ifname[16];
  unsigned dest = 0, gw = 0, flags = 0;
  // Widths keep a long interface name inside its field.
  if (sscanf(line, "%15s\t%8X\t%8X\t%8X\t", ifname, &dest, &gw, &flags) != 4) return -1;
  if ((flags & (RTF_UP | RTF_GATEWAY)) != (RTF_UP | RTF_GATEWAY)) return -1;
  if (gateway) *gateway = gw;
  return 0;
}

int RouteTextGateways(const char* text, size_t len, uint32_t* out, int max) {
  int n = 0;
  for (const std::string& line : RouteLines(text, len)) {
    uint32_t gw = 0;
    if (net_parse_gateway_line(line.c_str(), &gw) != 0) continue;
    if (out && n < max) out[n] = gw;
    ++n;
  }
  return n < max ? n : max;
}

int RouteTextHasRoute(const char* text, size_t len, uint32_t dest, uint32_t mask, const char* ifname) {
  if (!ifname) return 0;
  for (const std::string& line : RouteLines(text, len)) {
    char name[16];
    unsigned d = 0, gw = 0, flags = 0, m = 0;
    int refcnt = 0, use = 0, metric = 0;
    if (sscanf(line.c_str(), "%15s\t%8X\t%8X\t%8X\t%d\t%d\t%d\t%8X", name, &d, &gw, &flags, &refcnt, &use, &metric,
               &m) != 8) {
      continue;
    }
    if (strcmp(name, ifname) == 0 && d == dest && m == mask) return 1;
  }
  return 0;
}

int net_add_gateway(uint32_t gateway) { return GatewayRoute(SIOCADDRT, gateway, "ioctl SIOCADDRT"); }

int net_del_gateway(uint32_t gateway) { return GatewayRoute(SIOCDELRT, gateway, "ioctl SIOCDELRT"); }

uint32_t net_get_gateway(void) {
  std::string text;
  if (!ReadRouteFile(&text)) return 0;
  uint32_t gw = 0;
  return RouteTextGateways(text.data(), text.size(), &gw, 1) > 0 ? gw : 0;
}

int net_clean_gateway(void) {
  std::string text;
  if (!ReadRouteFile(&text)) return -1;
  uint32_t gws[kMaxRoutes];
  int n = RouteTextGateways(text.data(), text.size(), gws, kMaxRoutes);
  for (int i = 0; i < n; ++i) net_del_gateway(gws[i]);
  return 0;
}

int net_set_gateway(uint32_t gateway) {
  if (net_clean_gateway() != 0) return -1;
  return net_add_gateway(gateway);
}

int net_get_route(uint32_t dest, uint32_t mask, const char* ifname) {
  std::string text;
  if (!ReadRouteFile(&text)) return 0;
  return RouteTextHasRoute(text.data(), text.size(), dest, mask, ifname);
}

}  // extern "C"
