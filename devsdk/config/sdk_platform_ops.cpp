// The platform queries of the SDK core, pointed at the platform services.
#include "config/config_platform.h"

#include "platform/clock_util.h"
#include "platform/net_dns.h"
#include "platform/net_route.h"
#include "platform/netif.h"
#include "platform/product_table.h"

namespace {

int TwoDns(char* first, size_t first_size, char* second, size_t second_size) {
  return net_get_two_dns(first, static_cast<int>(first_size), second, static_cast<int>(second_size));
}

char* AddrToStr(uint32_t addr, char* buf, size_t size) {
  return net_addr_to_str(addr, buf, static_cast<int>(size));
}

int HwAddr(const char* ifname, uint8_t mac[6]) { return net_get_hwaddr(ifname, mac); }

const SdkPlatformOps kDefaults = {
    net_get_info, TwoDns,    net_get_wifi_sta_ifname, net_get_gateway,    net_is_up,           net_get_ifaddr,
    net_get_netmask, HwAddr, AddrToStr,               GetDeviceSerialStr, SystemGetTimeofRunMs,
};

}  // namespace

SdkPlatformOps& SdkPlatform() {
  static SdkPlatformOps ops = kDefaults;
  return ops;
}

const SdkPlatformOps& SdkPlatformDefaults() { return kDefaults; }
