// IPv4 interface settings through the socket ioctls, the Wi-Fi interface
// names, DHCP client checks and the UDP broadcast socket. Addresses are
// 32-bit values as stored in memory (network byte order).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct NetIfInfo {
  uint8_t mac[6];
  uint32_t ip;
  uint32_t netmask;
  uint32_t gateway;
  uint32_t dns;
};

// The interface flags (unsigned 16 bits), -1 on failure.
int net_get_flags(const char* ifname);
int net_set_flag(const char* ifname, int bits);
int net_clr_flag(const char* ifname, int bits);
int net_if_set_up(const char* ifname);
int net_if_set_down(const char* ifname);
int net_if_up(const char* ifname);
int net_is_up(const char* ifname);
int net_is_running(const char* ifname);
int net_link_is_running(const char* ifname);
int is_network_device_exist(const char* ifname);
uint32_t net_get_ifaddr(const char* ifname);
uint32_t net_get_ip(int sock, const char* ifname);
int net_set_ifaddr(const char* ifname, uint32_t addr);
uint32_t net_get_netmask(const char* ifname);
int net_set_netmask(const char* ifname, uint32_t mask);
int net_get_hwaddr(const char* ifname, unsigned char mac[6]);
int net_set_hwaddr(const char* ifname, const char* mac_text);
int net_get_info(const char* ifname, struct NetIfInfo* info);

int net_mask_to_prefix(uint32_t mask);
char* net_addr_to_str(uint32_t addr, char* buf, int size);
int format_mac_addr_from_digit_to_string(const unsigned char* bytes, int count, char* buf, int size);

const char* net_get_wifi_sta_ifname(void);
const char* net_get_wifi_ap_ifname(void);
int is_dhcp(const char* ifname);
int net_stop_dhcpcd(void);
int net_restart_dhcpcd(void);
int broadcastserver(int port);

// Whether a process command-line list (one line per process, arguments
// joined by blanks) holds "udhcpc -i <ifname>"; the matching text's length
// goes to *matched.
int CmdlineListHasDhcp(const char* text, size_t len, const char* ifname, int* matched);

#ifdef __cplusplus
}
#endif
