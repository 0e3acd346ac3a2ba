// Stand-ins of the platform queries the SDK core uses, until the platform
// services' own functions are installed in SdkPlatform(): they read the
// kernel the way the unit does (interface ioctls, /proc/net/route,
// /etc/resolv.conf).
#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "config/config_platform.h"

namespace {

// One ioctl on a datagram socket of its own.
bool IfIoctl(const char* ifname, unsigned long req, struct ifreq* ifr) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  memset(ifr, 0, sizeof *ifr);
  snprintf(ifr->ifr_name, sizeof ifr->ifr_name, "%s", ifname ? ifname : "");
  bool ok = ioctl(fd, req, ifr) == 0;
  close(fd);
  return ok;
}

uint32_t IfAddr(const char* ifname, unsigned long req) {
  struct ifreq ifr;
  if (!IfIoctl(ifname, req, &ifr)) return 0xFFFFFFFFu;
  struct sockaddr_in sin;
  memcpy(&sin, &ifr.ifr_addr, sizeof sin);
  return sin.sin_addr.s_addr;
}

uint32_t GetIfaddr(const char* ifname) { return IfAddr(ifname, SIOCGIFADDR); }
uint32_t GetNetmask(const char* ifname) { return IfAddr(ifname, SIOCGIFNETMASK); }

int IsUp(const char* ifname) {
  struct ifreq ifr;
  if (!IfIoctl(ifname, SIOCGIFFLAGS, &ifr)) return 0;
  return (ifr.ifr_flags & IFF_UP) ? 1 : 0;
}

int GetHwaddr(const char* ifname, uint8_t mac[6]) {
  struct ifreq ifr;
  if (!IfIoctl(ifname, SIOCGIFHWADDR, &ifr)) return -1;
  memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
  return 0;
}

// The gateway of the first default-route line that is up.
uint32_t GetGateway() {
  FILE* f = fopen("/proc/net/route", "r");
  if (f == nullptr) return 0;
  char line[256];
  uint32_t gw = 0;
  if (fgets(line, sizeof line, f) != nullptr) {
    for (int i = 0; i < 100 && fgets(line, sizeof line, f) != nullptr; ++i) {
      char ifname[64];
      unsigned long dst = 0, gate = 0;
      unsigned flags = 0;
      if (sscanf(line, "%63s\t%08lX\t%08lX\t%8X\t", ifname, &dst, &gate, &flags) != 4) continue;
      if ((flags & (RTF_UP | RTF_GATEWAY)) == (RTF_UP | RTF_GATEWAY)) {
        gw = static_cast<uint32_t>(gate);
        break;
      }
    }
  }
  fclose(f);
  return gw;
}

int GetInfo(const char* ifname, NetIfInfo* info) {
  if (info == nullptr) return -1;
  memset(info, 0, sizeof *info);
  if (GetHwaddr(ifname, info->mac) != 0) return -1;
  info->ip = GetIfaddr(ifname);
  info->netmask = GetNetmask(ifname);
  if (info->ip == 0xFFFFFFFFu) info->ip = 0;
  if (info->netmask == 0xFFFFFFFFu) info->netmask = 0;
  info->gateway = GetGateway();
  return 0;
}

// The last two of up to five nameserver lines.
int GetTwoDns(char* first, size_t first_size, char* second, size_t second_size) {
  if (first && first_size) first[0] = '\0';
  if (second && second_size) second[0] = '\0';
  FILE* f = fopen("/etc/resolv.conf", "r");
  if (f == nullptr) return -1;
  char text[512];
  size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = '\0';
  char found[5][64];
  int count = 0;
  const char* p = text;
  while (count < 5 && (p = strstr(p, "nameserver")) != nullptr) {
    p += strlen("nameserver");
    while (*p == ' ' || *p == '\t') ++p;
    size_t len = strcspn(p, "\r\n");
    if (len > 63) len = 63;
    memcpy(found[count], p, len);
    found[count][len] = '\0';
    ++count;
  }
  int k = count <= 2 ? 0 : count - 2;
  if (k < count && first && first_size) snprintf(first, first_size, "%s", found[k]);
  if (k + 1 < count && second && second_size) snprintf(second, second_size, "%s", found[k + 1]);
  return 0;
}

const char* WifiStaIfname() {
  if (access("/opt/ch/flag.7601.corlip", F_OK) == 0 || access("/opt/ch/flag.7601.mstar.new", F_OK) == 0)
    return "ra0";
  if (access("/opt/ch/flag.7601.mstar.sta.only", F_OK) == 0 || access("/opt/ch/flag.ssw101.mstar", F_OK) == 0)
    return "wlan0";
  return "apcli0";
}

char* AddrToStr(uint32_t addr, char* buf, size_t size) {
  if (buf == nullptr || size == 0) return buf;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&addr);
  snprintf(buf, size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return buf;
}

// The identity store is read by the platform services; until then the
// serial number stays empty.
int NoSerial(char* out) {
  if (out != nullptr) out[0] = '\0';
  return -1;
}

uint32_t RunMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

const SdkPlatformOps kDefaults = {
    GetInfo, GetTwoDns, WifiStaIfname, GetGateway, IsUp, GetIfaddr, GetNetmask, GetHwaddr,
    AddrToStr, NoSerial, RunMs,
};

}  // namespace

SdkPlatformOps& SdkPlatform() {
  static SdkPlatformOps ops = kDefaults;
  return ops;
}

const SdkPlatformOps& SdkPlatformDefaults() { return kDefaults; }
