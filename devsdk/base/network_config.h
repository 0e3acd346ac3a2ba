// NetworkConfigNew: wired, Wi-Fi station and access point, PPPoE, DDNS,
// UPnP, mobile modem, PPTP and P2P.
#pragma once

#include "base/config_layout.h"

struct LANConfig {
  char MacAddress[18];
  int16_t DHCP;
  int16_t ALLNET;
  char IPAddress[64];
  char Netmask[64];
  char Gateway[64];
  char DNS1[64];
  char DNS2[64];
};
CFG_LAYOUT(LANConfig, 342);
CFG_OFFSET(LANConfig, DHCP, 18);
CFG_OFFSET(LANConfig, ALLNET, 20);
CFG_OFFSET(LANConfig, IPAddress, 22);
CFG_OFFSET(LANConfig, Netmask, 86);
CFG_OFFSET(LANConfig, Gateway, 150);
CFG_OFFSET(LANConfig, DNS1, 214);
CFG_OFFSET(LANConfig, DNS2, 278);

struct WEPEncrypt {
  char AuthMode[64];
  char EncryptType[64];
  char KeyMode[64];
  char KeyValue[64];
  int32_t KeyIndex;
};

struct WPAEncrypt {
  char EncryptType[64];
  char AuthMode[64];
  char KeyValue[64];
};

struct WirelessEncrypt {
  int32_t Enable;
  char EncryptType[64];
  WEPEncrypt Wep;
  WPAEncrypt Wpa;
};
CFG_LAYOUT(WirelessEncrypt, 520);
CFG_OFFSET(WirelessEncrypt, Wep, 68);
CFG_OFFSET(WirelessEncrypt, Wep.KeyValue, 260);
CFG_OFFSET(WirelessEncrypt, Wep.KeyIndex, 324);
CFG_OFFSET(WirelessEncrypt, Wpa, 328);
CFG_OFFSET(WirelessEncrypt, Wpa.KeyValue, 456);

struct WIFIConfig {
  int32_t Enable;
  char Version[10];
  int32_t DHCP;
  char IPAddress[64];
  char Netmask[64];
  char Gateway[64];
  char OperationMode[32];
  char MacMode[64];
  char BitRate[10];
  char ESSID[64];  // UTF-8 in the record, GB2312 in the document
  char Region[64];
  int32_t ChannelNumber;
  char MacAddress[18];
  WirelessEncrypt Encrypt;
  int32_t PingEnable;
  char PingAddress[64];
  int32_t Interval;
  int32_t MaxFail;
};
CFG_LAYOUT(WIFIConfig, 1068);
CFG_OFFSET(WIFIConfig, Version, 4);
CFG_OFFSET(WIFIConfig, DHCP, 16);
CFG_OFFSET(WIFIConfig, IPAddress, 20);
CFG_OFFSET(WIFIConfig, OperationMode, 212);
CFG_OFFSET(WIFIConfig, MacMode, 244);
CFG_OFFSET(WIFIConfig, BitRate, 308);
CFG_OFFSET(WIFIConfig, ESSID, 318);
CFG_OFFSET(WIFIConfig, Region, 382);
CFG_OFFSET(WIFIConfig, ChannelNumber, 448);
CFG_OFFSET(WIFIConfig, MacAddress, 452);
CFG_OFFSET(WIFIConfig, Encrypt, 472);
CFG_OFFSET(WIFIConfig, PingEnable, 992);
CFG_OFFSET(WIFIConfig, PingAddress, 996);
CFG_OFFSET(WIFIConfig, Interval, 1060);
CFG_OFFSET(WIFIConfig, MaxFail, 1064);

struct WIFIApConfig {
  int32_t Enable;
  char Version[10];
  char IPAddress[64];
  char Netmask[64];
  char MacMode[64];
  char BitRate[10];
  char ESSID[64];
  char Region[64];
  int32_t ChannelNumber;
  char MacAddress[18];
  WirelessEncrypt Encrypt;
};
CFG_LAYOUT(WIFIApConfig, 888);
CFG_OFFSET(WIFIApConfig, IPAddress, 14);
CFG_OFFSET(WIFIApConfig, Netmask, 78);
CFG_OFFSET(WIFIApConfig, MacMode, 142);
CFG_OFFSET(WIFIApConfig, BitRate, 206);
CFG_OFFSET(WIFIApConfig, ESSID, 216);
CFG_OFFSET(WIFIApConfig, Region, 280);
CFG_OFFSET(WIFIApConfig, ChannelNumber, 344);
CFG_OFFSET(WIFIApConfig, MacAddress, 348);
CFG_OFFSET(WIFIApConfig, Encrypt, 368);

struct ADSLConfig {
  int32_t Enable;
  char Username[32];
  char Password[32];
};
CFG_LAYOUT(ADSLConfig, 68);

struct DDNSConfig {
  int32_t Enable;
  char Server[256];
  char Domain[256];
  char Username[256];
  char Password[256];
  int32_t FreshInterval;
};
CFG_LAYOUT(DDNSConfig, 1032);
CFG_OFFSET(DDNSConfig, Domain, 260);
CFG_OFFSET(DDNSConfig, FreshInterval, 1028);

struct UPNPConfig {
  int32_t Enable;
};
CFG_LAYOUT(UPNPConfig, 4);

struct G3Config {
  int32_t Enable;
  int32_t Type;
  char DialNumber[32];
  char APN[256];
  char Username[32];
  char Password[32];
  int32_t DialOption;
  char CenterNumber[256];
  char SMSC[256];
};
CFG_LAYOUT(G3Config, 876);
CFG_OFFSET(G3Config, APN, 40);
CFG_OFFSET(G3Config, Username, 296);
CFG_OFFSET(G3Config, DialOption, 360);
CFG_OFFSET(G3Config, CenterNumber, 364);
CFG_OFFSET(G3Config, SMSC, 620);

struct PPTPConfig {
  int32_t Enable;
  char Server[256];
  char Username[256];
  char Password[256];
  int32_t MTU;
};
CFG_LAYOUT(PPTPConfig, 776);
CFG_OFFSET(PPTPConfig, MTU, 772);

struct P2PConfig {
  int32_t Enable;
  int32_t Type;
};
CFG_LAYOUT(P2PConfig, 8);

struct NetworkConfigNew {
  LANConfig Lan;
  WIFIConfig Wifi;
  ADSLConfig Adsl;
  DDNSConfig Ddns;
  UPNPConfig Upnp;
  G3Config G3;
  PPTPConfig Pptp;
  P2PConfig P2p;
  WIFIApConfig WifiAp;
};
CFG_LAYOUT(NetworkConfigNew, 5064);
CFG_OFFSET(NetworkConfigNew, Wifi, 344);
CFG_OFFSET(NetworkConfigNew, Adsl, 1412);
CFG_OFFSET(NetworkConfigNew, Ddns, 1480);
CFG_OFFSET(NetworkConfigNew, Upnp, 2512);
CFG_OFFSET(NetworkConfigNew, G3, 2516);
CFG_OFFSET(NetworkConfigNew, Pptp, 3392);
CFG_OFFSET(NetworkConfigNew, P2p, 4168);
CFG_OFFSET(NetworkConfigNew, WifiAp, 4176);
