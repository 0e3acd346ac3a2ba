// Interface, route and DNS utilities: parse tables, and the setters checked
// with ip, /proc/net/route and ethtool on the sandbox's eth0.
#include "platform/netif.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/net_dns.h"
#include "platform/net_route.h"
#include "sandbox_guard.h"

namespace {

std::string Output(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

uint32_t Ip(const char* text) { return inet_addr(text); }

std::string Str(uint32_t a) {
  char b[20];
  return net_addr_to_str(a, b, sizeof(b));
}

const char kRouteHeader[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

std::string RouteLine(const std::string& ifname, uint32_t dest, uint32_t gw, unsigned flags, uint32_t mask) {
  char line[256];
  snprintf(line, sizeof(line), "%s\t%08X\t%08X\t%04X\t0\t0\t0\t%08X\t0\t0\t0\n", ifname.c_str(), dest, gw, flags,
           mask);
  return line;
}

TEST(Routes, GatewayLines) {
  struct Case {
    std::string line;
    int rc;
    uint32_t gw;
  } cases[] = {
      {RouteLine("eth0", 0, Ip("192.168.1.1"), 0x0003, 0), 0, Ip("192.168.1.1")},
      {RouteLine("eth0", Ip("192.168.1.0"), 0, 0x0001, Ip("255.255.255.0")), -1, 0},
      {RouteLine("eth0", 0, Ip("10.0.0.1"), 0x0002, 0), -1, 0},
      {RouteLine(std::string(40, 'e'), 0, Ip("10.0.0.1"), 0x0003, 0), -1, 0},
      {"garbage\n", -1, 0},
      {"", -1, 0},
  };
  for (const Case& c : cases) {
    uint32_t gw = 0;
    EXPECT_EQ(c.rc, net_parse_gateway_line(c.line.c_str(), &gw)) << c.line;
    EXPECT_EQ(c.gw, gw) << c.line;
  }
}

TEST(Routes, OnlyTheFirstHundredRoutesAreRead) {
  std::string text = kRouteHeader;
  for (int i = 0; i < 100; ++i) text += RouteLine("eth0", Ip("10.1.0.0") + htonl(i << 8), 0, 1, Ip("255.255.255.0"));
  std::string tail = RouteLine("eth0", 0, Ip("192.168.1.254"), 3, 0);
  std::string with_gateway = text + tail;
  for (int i = 0; i < 49; ++i) with_gateway += RouteLine("eth1", 0, Ip("10.9.9.9"), 3, 0);
  uint32_t gws[8];
  EXPECT_EQ(0, RouteTextGateways(with_gateway.data(), with_gateway.size(), gws, 8)) << "route 101 is not looked at";
  std::string early = std::string(kRouteHeader) + tail + text.substr(sizeof(kRouteHeader) - 1);
  ASSERT_EQ(1, RouteTextGateways(early.data(), early.size(), gws, 8));
  EXPECT_EQ(Ip("192.168.1.254"), gws[0]);
  EXPECT_EQ(1, RouteTextHasRoute(text.data(), text.size(), Ip("10.1.99.0"), Ip("255.255.255.0"), "eth0"));
  EXPECT_EQ(0, RouteTextHasRoute(text.data(), text.size(), Ip("10.1.99.0"), Ip("255.255.255.0"), "eth1"));
  EXPECT_EQ(0, RouteTextHasRoute(text.data(), text.size(), Ip("10.1.99.0"), Ip("255.255.0.0"), "eth0"));
  std::string long_name = std::string(kRouteHeader) + RouteLine(std::string(40, 'x'), 0, 0, 1, 0);
  EXPECT_EQ(0, RouteTextHasRoute(long_name.data(), long_name.size(), 0, 0, "xxxxxxxxxxxxxxx"));
}

TEST(Texts, AddressesPrefixesAndMacs) {
  struct Prefix {
    const char* mask;
    int prefix;
  } prefixes[] = {{"255.255.255.0", 24}, {"255.255.255.255", 32}, {"0.0.0.0", 0}, {"255.255.240.0", 20}, {"128.0.0.0", 1}};
  for (const Prefix& p : prefixes) EXPECT_EQ(p.prefix, net_mask_to_prefix(Ip(p.mask))) << p.mask;

  const unsigned char bytes[4] = {0xC0, 0xA8, 0x01, 0x0A};
  uint32_t addr;
  memcpy(&addr, bytes, 4);
  EXPECT_EQ("192.168.1.10", Str(addr));
  char small[8];
  EXPECT_STREQ("192.16", net_addr_to_str(addr, small, 7));

  const unsigned char mac[6] = {0x00, 0x1a, 0x2B, 0xff, 0x01, 0x80};
  struct Mac {
    int count, size, rc;
    const char* text;
  } macs[] = {{6, 18, 0, "00:1A:2B:FF:01:80"}, {6, 17, -1, ""}, {6, 16, -1, ""}, {5, 32, -1, ""}, {6, 32, 0, "00:1A:2B:FF:01:80"}};
  for (const Mac& m : macs) {
    char buf[40];
    memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(m.rc, format_mac_addr_from_digit_to_string(mac, m.count, buf, m.size)) << m.size;
    EXPECT_STREQ(m.text, buf) << m.size;
    EXPECT_EQ('x', buf[m.size]);
  }
}

TEST(Dns, ReadTables) {
  struct Case {
    const char* text;
    uint32_t first;
    const char* a;
    const char* b;
  } cases[] = {
      {"nameserver 8.8.8.8\n", Ip("8.8.8.8"), "8.8.8.8", ""},
      {"nameserver\t 1.1.1.1\nnameserver 2.2.2.2\nnameserver 3.3.3.3\n", Ip("1.1.1.1"), "2.2.2.2", "3.3.3.3"},
      {"search lan\nnameserver 1.1.1.1\nnameserver 2.2.2.2\n", Ip("1.1.1.1"), "1.1.1.1", "2.2.2.2"},
      {"# none\n", 0, "", ""},
      {"nameserver bogus\n", 0xFFFFFFFFu, "bogus", ""},
      {"nameserver 1.1.1.1\nnameserver 2.2.2.2\nnameserver 3.3.3.3\nnameserver 4.4.4.4\nnameserver 5.5.5.5\n"
       "nameserver 6.6.6.6\n",
       Ip("1.1.1.1"), "4.4.4.4", "5.5.5.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.first, ResolvTextFirstServer(c.text, strlen(c.text))) << c.text;
    char a[64], b[64];
    EXPECT_EQ(0, ResolvTextTwoServers(c.text, strlen(c.text), a, sizeof(a), b, sizeof(b)));
    EXPECT_STREQ(c.a, a) << c.text;
    EXPECT_STREQ(c.b, b) << c.text;
  }
  char a[5], b[5];
  ResolvTextTwoServers("nameserver 10.20.30.40\n", 23, a, sizeof(a), b, sizeof(b));
  EXPECT_STREQ("10.2", a) << "cut to the size";
}

TEST(Dns, WriteTables) {
  struct Case {
    const char *first, *second, *preferred;
    int rc;
    const char* text;
  } cases[] = {
      {"1.1.1.1", "255.255.255.255", "1.1.1.1", 19, "nameserver 1.1.1.1\n"},
      {"1.1.1.1", "2.2.2.2", "9.9.9.9", 57, "nameserver 9.9.9.9\nnameserver 1.1.1.1\nnameserver 2.2.2.2\n"},
      {"0.0.0.0", "2.2.2.2", nullptr, 19, "nameserver 2.2.2.2\n"},
      {"1.1.1.1\nnameserver 6.6.6.6", "", nullptr, 0, ""},
      {nullptr, nullptr, "bad", 0, ""},
  };
  for (const Case& c : cases) {
    char out[256];
    EXPECT_EQ(c.rc, ResolvTextBuild(c.first, c.second, c.preferred, out, sizeof(out)));
    EXPECT_STREQ(c.text, out);
  }
}

class NetFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(vctest::InsideSandbox(&why)) << why;
    saved_ = vctest::ReadFile("/etc/resolv.conf");
  }
  void TearDown() override {
    unlink("/etc/resolv.conf");
    FILE* f = fopen("/etc/resolv.conf", "w");
    if (f) {
      fputs(saved_.c_str(), f);
      fclose(f);
    }
  }
  std::string saved_;
};

TEST_F(NetFiles, DnsFileByteForByte) {
  ASSERT_EQ(0, net_set_dns("10.0.0.53"));
  EXPECT_EQ("nameserver 10.0.0.53\n", vctest::ReadFile("/etc/resolv.conf"));
  EXPECT_EQ(Ip("10.0.0.53"), net_get_dns());
  EXPECT_EQ(-1, net_set_dns("10.0.0.1\nnameserver 6.6.6.6")) << "no second line through the setter";
  EXPECT_EQ(-1, net_set_dns(""));
  EXPECT_EQ("nameserver 10.0.0.53\n", vctest::ReadFile("/etc/resolv.conf")) << "a refusal leaves the file";

  ASSERT_EQ(0, net_set_two_dns("1.1.1.1", "2.2.2.2", "1.1.1.1"));
  EXPECT_EQ("nameserver 1.1.1.1\nnameserver 2.2.2.2\n", vctest::ReadFile("/etc/resolv.conf"));
  EXPECT_EQ(-1, net_set_two_dns("0.0.0.0", "255.255.255.255", nullptr));
  EXPECT_EQ("nameserver 1.1.1.1\nnameserver 2.2.2.2\n", vctest::ReadFile("/etc/resolv.conf"));
  char a[64], b[64];
  ASSERT_EQ(0, net_get_two_dns(a, sizeof(a), b, sizeof(b)));
  EXPECT_STREQ("1.1.1.1", a);
  EXPECT_STREQ("2.2.2.2", b);

  // A linked resolv.conf stays a link; its target is rewritten.
  mkdir("/tmp/resolv", 0755);
  unlink("/etc/resolv.conf");
  FILE* f = fopen("/tmp/resolv/resolv.conf", "w");
  fputs("nameserver 7.7.7.7\n", f);
  fclose(f);
  ASSERT_EQ(0, symlink("/tmp/resolv/resolv.conf", "/etc/resolv.conf"));
  ASSERT_EQ(0, net_set_dns("8.8.4.4"));
  struct stat st;
  ASSERT_EQ(0, lstat("/etc/resolv.conf", &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ("nameserver 8.8.4.4\n", vctest::ReadFile("/tmp/resolv/resolv.conf"));
  EXPECT_EQ(Ip("8.8.4.4"), net_get_dns());

  unlink("/etc/resolv.conf");
  EXPECT_EQ(0xFFFFFFFFu, net_get_dns());
  EXPECT_EQ(-1, net_get_two_dns(a, sizeof(a), b, sizeof(b)));
}

TEST_F(NetFiles, AddressesAndRoutesAgreeWithIp) {
  ASSERT_EQ(1, is_network_device_exist("eth0"));
  EXPECT_EQ(0, is_network_device_exist("nosuch0"));
  EXPECT_EQ(0xFFFFFFFFu, net_get_ifaddr("nosuch0"));
  EXPECT_EQ(-1, net_get_flags("nosuch0"));

  ASSERT_EQ(0, net_set_ifaddr("eth0", Ip("192.168.7.20")));
  ASSERT_EQ(0, net_set_netmask("eth0", Ip("255.255.255.0")));
  EXPECT_NE(std::string::npos, Output("ip -4 -o addr show eth0").find("inet 192.168.7.20/24 "));
  EXPECT_EQ(Ip("192.168.7.20"), net_get_ifaddr("eth0"));
  EXPECT_EQ(Ip("255.255.255.0"), net_get_netmask("eth0"));
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  EXPECT_EQ(Ip("192.168.7.20"), net_get_ip(s, "eth0"));
  close(s);

  // Two default routes; the setter leaves exactly the new one.
  ASSERT_EQ(0, system("ip route replace default via 192.168.7.1 dev eth0 metric 10"));
  ASSERT_EQ(0, system("ip route add default via 192.168.7.2 dev eth0 metric 20"));
  ASSERT_EQ(0, net_set_gateway(Ip("192.168.7.254")));
  std::string routes = Output("ip route show default");
  EXPECT_EQ("default via 192.168.7.254 dev eth0 \n", routes);
  EXPECT_EQ(Ip("192.168.7.254"), net_get_gateway());
  std::string proc = vctest::ReadFile("/proc/net/route");
  uint32_t gws[4];
  EXPECT_EQ(1, RouteTextGateways(proc.data(), proc.size(), gws, 4));
  EXPECT_EQ(1, net_get_route(Ip("192.168.7.0"), Ip("255.255.255.0"), "eth0"));
  EXPECT_EQ(0, net_get_route(Ip("192.168.8.0"), Ip("255.255.255.0"), "eth0"));

  NetIfInfo info;
  ASSERT_EQ(0, net_get_info("eth0", &info));
  EXPECT_EQ(Ip("192.168.7.20"), info.ip);
  EXPECT_EQ(Ip("255.255.255.0"), info.netmask);
  EXPECT_EQ(Ip("192.168.7.254"), info.gateway);
  EXPECT_EQ(-1, net_get_info("nosuch0", &info));
}

TEST_F(NetFiles, FlagsAndHardwareAddress) {
  ASSERT_EQ(0, net_set_hwaddr("eth0", "02:11:22:33:44:55"));
  EXPECT_NE(std::string::npos, Output("ip link show eth0").find("link/ether 02:11:22:33:44:55 "));
  unsigned char mac[6];
  ASSERT_EQ(0, net_get_hwaddr("eth0", mac));
  EXPECT_EQ(0x55, mac[5]);
  EXPECT_EQ(-1, net_set_hwaddr("eth0", "not-a-mac; touch /tmp/injected-by-mac")) << "ifconfig refuses; no shell ran it";
  struct stat st;
  EXPECT_NE(0, stat("/tmp/injected-by-mac", &st));
  ASSERT_EQ(0, net_if_up("eth0") == 0 ? net_if_set_up("eth0") : 0);

  int flags = net_get_flags("eth0");
  ASSERT_GE(flags, 0);
  EXPECT_EQ(0, flags & ~0xFFFF) << "16 bits, never sign-extended";
  ASSERT_EQ(0, system("ip link set eth0 dynamic on"));
  flags = net_get_flags("eth0");
  EXPECT_NE(0, flags & IFF_DYNAMIC);
  EXPECT_GT(flags, 0) << "a high flag does not read as a failure";
  EXPECT_EQ(1, net_if_up("eth0"));
  system("ip link set eth0 dynamic off");

  EXPECT_EQ(1, net_is_running("eth0"));
  ASSERT_EQ(0, system("ip -n peer link set veth0 down"));
  for (int i = 0; i < 100 && net_is_running("eth0"); ++i) usleep(10000);
  EXPECT_EQ(0, net_is_running("eth0"));
  EXPECT_EQ(0, net_link_is_running("eth0"));
  EXPECT_NE(std::string::npos, Output("ethtool eth0").find("Link detected: no"));
  EXPECT_EQ(1, net_is_up("eth0")) << "administratively still up";
  system("ip -n peer link set veth0 up");

  ASSERT_EQ(0, net_if_set_down("eth0"));
  EXPECT_EQ(0, net_is_up("eth0"));
  ASSERT_EQ(0, net_if_set_up("eth0"));
  EXPECT_EQ(1, net_if_up("eth0"));
  EXPECT_EQ(-1, net_if_set_up("nosuch0"));
}

TEST(WifiNames, ByModuleFlagFiles) {
  mkdir("/opt/ch", 0755);
  const char* flags[] = {"/opt/ch/flag.7601.corlip", "/opt/ch/flag.7601.mstar.new", "/opt/ch/flag.7601.mstar.sta.only",
                         "/opt/ch/flag.ssw101.mstar"};
  struct Case {
    int flag;  // -1 none
    const char* sta;
    const char* ap;
  } cases[] = {{-1, "apcli0", "ra0"}, {0, "ra0", "ra0"}, {1, "ra0", "p2p0"}, {2, "wlan0", "wlan0"}, {3, "wlan0", "p2p0"}};
  for (const Case& c : cases) {
    for (const char* f : flags) unlink(f);
    if (c.flag >= 0) fclose(fopen(flags[c.flag], "w"));
    EXPECT_STREQ(c.sta, net_get_wifi_sta_ifname()) << c.flag;
    EXPECT_STREQ(c.ap, net_get_wifi_ap_ifname()) << c.flag;
  }
  for (const char* f : flags) unlink(f);
}

TEST(Broadcast, SocketIsBoundForBroadcast) {
  int fd = broadcastserver(43999);
  ASSERT_GE(fd, 0);
  int on = 0;
  socklen_t len = sizeof(on);
  getsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, &len);
  EXPECT_EQ(1, on);
  close(fd);
}

}  // namespace
