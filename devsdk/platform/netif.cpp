#include "platform/netif.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "base/slog.h"
#include "platform/net_dns.h"
#include "platform/net_route.h"
#include "platform/shell_cmd.h"

namespace {

// One datagram socket per call, closed on every path.
class IoctlSocket {
 public:
  IoctlSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~IoctlSocket() {
    if (fd_ >= 0) close(fd_);
  }
  IoctlSocket(const IoctlSocket&) = delete;
  IoctlSocket& operator=(const IoctlSocket&) = delete;
  int fd() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

struct ifreq Request(const char* ifname) {
  struct ifreq ifr;
  memset(&ifr, 0, sizeof(ifr));
  if (ifname) strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
  return ifr;
}

uint32_t AddrOf(const struct sockaddr& sa) {
  return reinterpret_cast<const struct sockaddr_in&>(sa).sin_addr.s_addr;
}

// Each setter fills its own address (never a shared template): two threads
// may set addresses at once.
void SetAddr(struct sockaddr* sa, uint32_t addr) {
  struct sockaddr_in sin;
  memset(&sin, 0, sizeof(sin));
  sin.sin_family = AF_INET;
  sin.sin_port = 0;
  sin.sin_addr.s_addr = addr;
  memcpy(sa, &sin, sizeof(sin));
}

int ChangeFlags(const char* ifname, int bits, bool add, const char* get_msg, const char* set_msg) {
  IoctlSocket s;
  if (!s.ok()) {
    SLOG(8, 7, "socket error");
    return -1;
  }
  struct ifreq ifr = Request(ifname);
  if (ioctl(s.fd(), SIOCGIFFLAGS, &ifr) < 0) {
    SLOG(8, 7, "%s", get_msg);
    return -1;
  }
  ifr.ifr_flags = static_cast<short>(add ? (ifr.ifr_flags | bits) : (ifr.ifr_flags & ~bits));
  if (ioctl(s.fd(), SIOCSIFFLAGS, &ifr) < 0) {
    SLOG(8, 7, "%s", set_msg);
    return -1;
  }
  return 0;
}

int FlagBit(const char* ifname, int bit) {
  int flags = net_get_flags(ifname);
  return flags >= 0 && (flags & bit) ? 1 : 0;
}

bool FileExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

int RunIfconfig(const char* const argv[], const char* shown) {
  int st = SystemRunArgv(argv, 0, 0);
  if (st != 0) {
    SLOG(8, 7, "call cmd (%s) fail", shown);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

int net_get_flags(const char* ifname) {
  IoctlSocket s;
  if (!s.ok()) return -1;
  struct ifreq ifr = Request(ifname);
  if (ioctl(s.fd(), SIOCGIFFLAGS, &ifr) < 0) return -1;
  return static_cast<unsigned short>(ifr.ifr_flags);
}

int net_set_flag(const char* ifname, int bits) {
  return ChangeFlags(ifname, bits, true, "net_set_flag: ioctl SIOCGIFFLAGS", "net_set_flag: ioctl SIOCSIFFLAGS");
}

int net_clr_flag(const char* ifname, int bits) {
  return ChangeFlags(ifname, bits, false, "ioctl SIOCGIFFLAGS", "ioctl SIOCSIFFLAGS");
}

int net_if_set_up(const char* ifname) { return net_set_flag(ifname, IFF_UP | IFF_RUNNING); }
int net_if_set_down(const char* ifname) { return net_clr_flag(ifname, IFF_UP); }
int net_if_up(const char* ifname) { return FlagBit(ifname, IFF_UP); }
int net_is_up(const char* ifname) { return FlagBit(ifname, IFF_UP); }
int net_is_running(const char* ifname) { return FlagBit(ifname, IFF_RUNNING); }
int net_link_is_running(const char* ifname) { return net_is_running(ifname); }

int is_network_device_exist(const char* ifname) {
  IoctlSocket s;
  if (!s.ok()) {
    SLOG(8, 7, "socket error");
    return 0;
  }
  struct ifreq ifr = Request(ifname);
  if (ioctl(s.fd(), SIOCGIFADDR, &ifr) < 0 && errno == ENODEV) return 0;
  return 1;
}

uint32_t net_get_ifaddr(const char* ifname) {
  IoctlSocket s;
  if (!s.ok()) {
    SLOG(8, 7, "%s: socket error", __func__);
    return 0xFFFFFFFFu;
  }
  struct ifreq ifr = Request(ifname);
  if (ioctl(s.fd(), SIOCGIFADDR, &ifr) < 0) return 0xFFFFFFFFu;
  return AddrOf(ifr.ifr_addr);
}

uint32_t net_get_ip(int sock, const char* ifname) {
  struct ifreq ifr = Request(ifname);
  if (ioctl(sock, SIOCGIFADDR, &ifr) < 0) {
    SLOG(8, 7, "net_get_ip: ioctl SIOCGIFADDR");
    return 0xFFFFFFFFu;
  }
  return AddrOf(ifr.ifr_addr);
}

int net_set_ifaddr(const char* ifname, uint32_t addr) {
  IoctlSocket s;
  if (!s.ok()) {
    SLOG(8, 7, "socket error");
    return -1;
  }
  struct ifreq ifr = Request(ifname);
  SetAddr(&ifr.ifr_addr, addr);
  if (ioctl(s.fd(), SIOCSIFADDR, &ifr) < 0) {
    SLOG(8, 7, "ioctl SIOCSIFADDR");
    return -1;
  }
  return 0;
}

uint32_t net_get_netmask(const char* ifname) {
  IoctlSocket s;
  if (!s.ok()) {
    SLOG(8, 7, "socket error");
    return 0xFFFFFFFFu;
  }
  struct ifreq ifr = Request(ifname);
  if (ioctl(s.fd(), SIOCGIFNETMASK, &ifr) < 0) {
    SLOG(8, 7, "ioctl SIOCGIFNETMASK");
    return 0xFFFFFFFFu;
  }
  return AddrOf(ifr.ifr_netmask);
}

int net_set_netmask(const char* ifname, uint32_t mask) {
  IoctlSocket s;
  if (!s.ok()) {
    SLOG(8, 7, "socket error");
    return -1;
  }
  struct ifreq ifr = Request(ifname);
  SetAddr(&ifr.ifr_netmask, mask);
  if (ioctl(s.fd(), SIOCSIFNETMASK, &ifr) < 0) {
    SLOG(8, 7, "ioctl SIOCSIFNETMASK");
    return -1;
  }
  return 0;
}

int net_get_hwaddr(const char* ifname, unsigned char mac[6]) {
  IoctlSocket s;
  if (!s.ok()) {
    SLOG(8, 7, "socket error");
    return -1;
  }
  struct ifreq ifr = Request(ifname);
  if (ioctl(s.fd(), SIOCGIFHWADDR, &ifr) < 0) {
    SLOG(8, 7, "ioctl SIOCGIFHWADDR. fd %d", s.fd());
    return -1;
  }
  if (mac) memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
  return 0;
}

int net_set_hwaddr(const char* ifname, const char* mac_text) {
  if (!ifname || !mac_text) return -1;
  char shown[160];
  int rc = 0;
  const char* down[] = {"ifconfig", ifname, "down", nullptr};
  snprintf(shown, sizeof(shown), "ifconfig %s down", ifname);
  if (RunIfconfig(down, shown) != 0) rc = -1;
  usleep(1000);
  snprintf(shown, sizeof(shown), "ifconfig %s hw ether %s", ifname, mac_text);
  SLOG(8, 7, "cmd: %s", shown);
  const char* hw[] = {"ifconfig", ifname, "hw", "ether", mac_text, nullptr};
  if (RunIfconfig(hw, shown) != 0) rc = -1;
  usleep(1000);
  const char* up[] = {"ifconfig", ifname, "up", nullptr};
  snprintf(shown, sizeof(shown), "ifconfig %s up", ifname);
  if (RunIfconfig(up, shown) != 0) rc = -1;
  return rc;
}

int net_get_info(const char* ifname, struct NetIfInfo* info) {
  IoctlSocket s;
  if (!s.ok()) {
    SLOG(8, 7, "socket error");
    return -1;
  }
  struct NetIfInfo scratch;
  if (!info) info = &scratch;
  char text[256] = "";
  char addr[20];
  size_t used = 0;
  auto append = [&](const char* piece) {
    size_t n = strlen(piece);
    if (used + n >= sizeof(text)) n = sizeof(text) - 1 - used;
    memcpy(text + used, piece, n);
    used += n;
    text[used] = '\0';
  };
  char piece[96];
  struct ifreq ifr = Request(ifname);
  if (ioctl(s.fd(), SIOCGIFADDR, &ifr) < 0) {
    SLOG(8, 7, "ioctl SIOCGIFADDR");
    return -1;
  }
  info->ip = AddrOf(ifr.ifr_addr);
  snprintf(piece, sizeof(piece), "ifaddr=0x%x [%s] ", info->ip, net_addr_to_str(info->ip, addr, sizeof(addr)));
  append(piece);
  ifr = Request(ifname);
  if (ioctl(s.fd(), SIOCGIFNETMASK, &ifr) < 0) {
    SLOG(8, 7, "ioctl SIOCGIFNETMASK");
    return -1;
  }
  info->netmask = AddrOf(ifr.ifr_netmask);
  snprintf(piece, sizeof(piece), "netmask=0x%x [%s] ", info->netmask,
           net_addr_to_str(info->netmask, addr, sizeof(addr)));
  append(piece);
  ifr = Request(ifname);
  if (ioctl(s.fd(), SIOCGIFHWADDR, &ifr) < 0) {
    SLOG(8, 7, "ioctl SIOCGIFHWADDR");
    return -1;
  }
  memcpy(info->mac, ifr.ifr_hwaddr.sa_data, 6);
  const unsigned char* m = info->mac;
  snprintf(piece, sizeof(piece), "hwaddr=%02x:%02x:%02x:%02x:%02x:%02x ", m[0], m[1], m[2], m[3], m[4], m[5]);
  append(piece);
  info->gateway = net_get_gateway();
  snprintf(piece, sizeof(piece), "gateway=0x%x [%s] ", info->gateway,
           net_addr_to_str(info->gateway, addr, sizeof(addr)));
  append(piece);
  info->dns = net_get_dns();
  SLOG(1, 7, "%s", text);
  return 0;
}

int net_mask_to_prefix(uint32_t mask) {
  uint32_t host = ntohl(mask);
  if (host == 0) return 0;
  int low = 0;
  while (!(host & (1u << low))) ++low;
  return 32 - low;
}

char* net_addr_to_str(uint32_t addr, char* buf, int size) {
  if (!buf || size <= 0) return buf;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&addr);
  snprintf(buf, static_cast<size_t>(size), "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return buf;
}

int format_mac_addr_from_digit_to_string(const unsigned char* bytes, int count, char* buf, int size) {
  if (buf && size > 0) memset(buf, 0, static_cast<size_t>(size));
  // "XX:XX:XX:XX:XX:XX" is 17 characters and its NUL.
  if (!bytes || !buf || count != 6 || size < 18) {
    SLOG(8, 7, "param error");
    return -1;
  }
  snprintf(buf, static_cast<size_t>(size), "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3],
           bytes[4], bytes[5]);
  return 0;
}

const char* net_get_wifi_sta_ifname(void) {
  if (FileExists("/opt/ch/flag.7601.corlip") || FileExists("/opt/ch/flag.7601.mstar.new")) return "ra0";
  if (FileExists("/opt/ch/flag.7601.mstar.sta.only") || FileExists("/opt/ch/flag.ssw101.mstar")) return "wlan0";
  return "apcli0";
}

const char* net_get_wifi_ap_ifname(void) {
  if (FileExists("/opt/ch/flag.7601.corlip")) return "ra0";
  if (FileExists("/opt/ch/flag.7601.mstar.new")) return "p2p0";
  if (FileExists("/opt/ch/flag.7601.mstar.sta.only")) return "wlan0";
  if (FileExists("/opt/ch/flag.ssw101.mstar")) return "p2p0";
  return "ra0";
}

int CmdlineListHasDhcp(const char* text, size_t len, const char* ifname, int* matched) {
  if (matched) *matched = 0;
  if (!text || !ifname) return 0;
  std::string t(text, strnlen(text, len));
  std::string needle = std::string("udhcpc -i ") + ifname;
  size_t pos = 0;
  int total = 0;
  while (pos < t.size()) {
    size_t eol = t.find('\n', pos);
    if (eol == std::string::npos) eol = t.size();
    if (t.substr(pos, eol - pos).find(needle) != std::string::npos) {
      total += static_cast<int>(eol - pos) + 1;
    }
    pos = eol + 1;
  }
  if (matched) *matched = total;
  return total > 0 ? 1 : 0;
}

int is_dhcp(const char* ifname) {
  if (!ifname) return 0;
  // The command lines of every process, as ps shows them; the name is only
  // searched for, never placed into a command.
  std::string list;
  DIR* d = opendir("/proc");
  if (!d) return 0;
  while (struct dirent* e = readdir(d)) {
    if (!isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    std::string path = std::string("/proc/") + e->d_name + "/cmdline";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof(buf));
    close(fd);
    if (n <= 0) continue;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\0' || buf[i] == '\n') buf[i] = ' ';
    }
    list.append(buf, static_cast<size_t>(n));
    list.push_back('\n');
  }
  closedir(d);
  int matched = 0;
  int found = CmdlineListHasDhcp(list.data(), list.size(), ifname, &matched);
  SLOG(1, 7, "filelen = %d", matched);
  return found;
}

int net_stop_dhcpcd(void) { return SystemCmd("killall -9 dhcpcd"); }

int net_restart_dhcpcd(void) {
  SystemCmd("killall -9 dhcpcd");
  return SystemCmd("/mnt/nfs/dhcpcd");
}

int broadcastserver(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Descriptor 0 is a valid socket.
  if (fd < 0) {
    SLOG(8, 7, "socket() failed, errno=%d", errno);
    return -1;
  }
  SLOG(1, 7, "socket() ok, sockfd=%d", fd);
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one)) < 0) {
    SLOG(8, 7, "setsockopt() failed, errno=%d", errno);
    close(fd);
    return -1;
  }
  SLOG(8, 7, "setsockopt() ok!");
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) < 0) {
    SLOG(8, 7, "set socket reuse address option failed, errno=%d", errno);
    close(fd);
    return -1;
  }
  SLOG(8, 7, "set socket reuse address option ok!");
  struct sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof(a)) < 0) {
    SLOG(8, 7, "Can't bind socket to local port!, errno=%d", errno);
    close(fd);
    return -1;
  }
  SLOG(8, 7, "bind() ok!");
  return fd;
}

}  // extern "C"
