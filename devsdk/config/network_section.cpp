// The NetworkConfig section: writers and readers.
#include <cstring>

#include "base/config_log.h"
#include "base/xml_dom.h"
#include "config/config_platform.h"
#include "config/config_sections.h"
#include "config/xml_text.h"
#include "platform/charset.h"
#include "platform/res_tables.h"

namespace {

// Every Wi-Fi writer states this version, whatever the record holds.
const char kWifiVersion[] = "2.0";

void AddEncrypt(XmlText& t, const WirelessEncrypt& e) {
  t.Open("WirelessEncrypt");
  t.Int("Enable", e.Enable);
  t.Esc("EncryptType", e.EncryptType);
  t.EndStart();
  t.Open("WEPEncrypt");
  t.Esc("AuthMode", e.Wep.AuthMode);
  t.Int("KeyIndex", e.Wep.KeyIndex);
  t.Esc("EncryptType", e.Wep.EncryptType);
  t.Esc("KeyMode", e.Wep.KeyMode);
  t.Esc("KeyValue", e.Wep.KeyValue);
  t.EndEmpty();
  t.Open("WPAEncrypt");
  t.Esc("EncryptType", e.Wpa.EncryptType);
  t.Esc("AuthMode", e.Wpa.AuthMode);
  t.Esc("KeyValue", e.Wpa.KeyValue);
  t.EndEmpty();
  t.Close("WirelessEncrypt");
}

void RefreshG3Type(G3Config* c) {
  char vendor[32] = {0};
  char product[32] = {0};
  int type = g3_get_module_type(vendor, product);
  if (type >= 1) {
    c->Type = type;
  } else {
    CFG_LOG("failed to get 3g data card vendor and prod id!");
    c->Type = 0;
  }
}

template <size_t N>
void ReadEssidAsUtf8(IXML_NamedNodeMap* a, char (&field)[N]) {
  const char* v = AttrRaw(a, "ESSID");
  if (v == nullptr) return;
  char gb[256];
  LowerText(v, gb, sizeof(gb));
  memset(field, 0, N);
  CharsetGb2312ToUtf8Field(gb, field, N);
}

}  // namespace

extern "C" {

char* MakeNetworkLANCfgXml(const LANConfig* c) {
  XmlText t;
  t.OneLine("LANConfig");
  t.Esc("MacAddress", c->MacAddress);
  t.Int("DHCP", c->DHCP);
  t.Int("ALLNET", c->ALLNET);
  t.Esc("IPAddress", c->IPAddress);
  t.Esc("Netmask", c->Netmask);
  t.Esc("Gateway", c->Gateway);
  t.Esc("DNS1", c->DNS1);
  t.Esc("DNS2", c->DNS2);
  t.Add("/> ");  // the WIFIConfig start tag follows on this line
  return t.Release();
}

char* MakeNetworkWIFICfgXml(const WIFIConfig* c) {
  char essid[256];
  char field[sizeof(c->ESSID) + 1];
  memcpy(field, c->ESSID, sizeof(c->ESSID));
  field[sizeof(c->ESSID)] = '\0';
  CharsetUtf8ToGb2312Field(field, essid, sizeof(essid));
  XmlText t;
  t.Open("WIFIConfig");
  t.Esc("Version", kWifiVersion);
  t.Int("Enable", c->Enable);
  t.Int("DHCP", c->DHCP);
  t.Esc("IPAddress", c->IPAddress);
  t.Esc("Netmask", c->Netmask);
  t.Esc("Gateway", c->Gateway);
  t.Esc("OperationMode", c->OperationMode);
  t.Esc("MacAddress", c->MacAddress);
  t.Int("ChannelNumber", c->ChannelNumber);
  t.Esc("Region", c->Region);
  t.Esc("ESSID", essid);
  t.Esc("BitRate", c->BitRate);
  t.Esc("MacMode", c->MacMode);
  t.EndStart();
  AddEncrypt(t, c->Encrypt);
  t.Open("PingWatchConfig");
  t.Int("Enable", c->PingEnable);
  t.Esc("PingAddress", c->PingAddress);
  t.Int("Interval", c->Interval);
  t.Int("MaxFail", c->MaxFail);
  t.EndEmpty();
  t.Close("WIFIConfig");
  return t.Release();
}

char* MakeNetworkWIFIApCfgXml(const WIFIApConfig* c) {
  XmlText t;
  t.Open("WIFIApConfig");
  t.Esc("Version", kWifiVersion);
  t.Int("Enable", c->Enable);
  t.Esc("IPAddress", c->IPAddress);
  t.Esc("Netmask", c->Netmask);
  t.Esc("MacAddress", c->MacAddress);
  t.Int("ChannelNumber", c->ChannelNumber);
  t.Esc("Region", c->Region);
  t.Esc("ESSID", c->ESSID);
  t.Esc("BitRate", c->BitRate);
  t.Esc("MacMode", c->MacMode);
  t.EndStart();
  AddEncrypt(t, c->Encrypt);
  t.Close("WIFIApConfig");
  return t.Release();
}

char* MakeNetworkADSLCfgXml(const ADSLConfig* c) {
  XmlText t;
  t.Open("ADSLConfig");
  t.Int("Enable", c->Enable);
  t.Esc("Username", c->Username);
  t.Esc("Password", c->Password);
  t.EndEmpty();
  return t.Release();
}

char* MakeNetworkDDNSCfgXml(const DDNSConfig* c) {
  char types[1024];
  types[0] = '\0';
  ConfigPlatform().ddns_type_list(types, sizeof(types));
  XmlText t;
  t.Open("DDNSConfig");
  t.Int("Enable", c->Enable);
  t.Esc("Server", c->Server);
  t.Esc("Domain", c->Domain);
  t.Esc("Username", c->Username);
  t.Esc("Password", c->Password);
  t.Int("FreshInterval", c->FreshInterval);
  t.Esc("DdnsTypeList", types);
  t.EndEmpty();
  return t.Release();
}

char* MakeNetworkUPNPCfgXml(const UPNPConfig* c) {
  XmlText t;
  t.Open("UPNPConfig");
  t.Int("Enable", c->Enable);
  t.EndEmpty();
  return t.Release();
}

char* MakeNetworkG3CfgXml(G3Config* c) {
  RefreshG3Type(c);
  XmlText t;
  t.Open("G3Config");
  t.Int("Enable", c->Enable);
  t.Int("Type", c->Type);
  t.Esc("DialNumber", c->DialNumber);
  t.Esc("APN", c->APN);
  t.Esc("Username", c->Username);
  t.Esc("Password", c->Password);
  t.Int("DialOption", c->DialOption);
  t.Esc("CenterNumber", c->CenterNumber);
  t.Esc("SMSC", c->SMSC);
  t.EndEmpty();
  return t.Release();
}

char* MakeNetworkPPTPCfgXml(const PPTPConfig* c) {
  XmlText t;
  t.Open("PPTPConfig");
  t.Int("Enable", c->Enable);
  t.Esc("Server", c->Server);
  t.Esc("Username", c->Username);
  t.Esc("Password", c->Password);
  t.Int("MTU", c->MTU);
  t.EndEmpty();
  return t.Release();
}

char* MakeNetworkP2PCfgXml(const P2PConfig* c) {
  XmlText t;
  t.Open("P2PConfig");
  t.Int("Enable", c->Enable);
  t.Int("Type", c->Type);
  t.EndEmpty();
  return t.Release();
}

char* MakeNetworkCfgXml(NetworkConfigNew* c) {
  XmlText t;
  t.Container("NetworkConfig");
  t.Take(MakeNetworkLANCfgXml(&c->Lan));
  t.Take(MakeNetworkWIFICfgXml(&c->Wifi));
  t.Take(MakeNetworkWIFIApCfgXml(&c->WifiAp));
  t.Take(MakeNetworkADSLCfgXml(&c->Adsl));
  t.Take(MakeNetworkDDNSCfgXml(&c->Ddns));
  t.Take(MakeNetworkUPNPCfgXml(&c->Upnp));
  t.Take(MakeNetworkG3CfgXml(&c->G3));
  t.Take(MakeNetworkPPTPCfgXml(&c->Pptp));
  t.Take(MakeNetworkP2PCfgXml(&c->P2p));
  t.Close("NetworkConfig");
  return t.Release();
}

int Network_getLANCfg(IXML_NamedNodeMap* a, LANConfig* c) {
  memset(c, 0, sizeof(*c));
  AttrText(a, "MacAddress", c->MacAddress);
  AttrNarrow(a, "DHCP", &c->DHCP);
  AttrNarrow(a, "ALLNET", &c->ALLNET);
  AttrText(a, "IPAddress", c->IPAddress);
  AttrText(a, "Netmask", c->Netmask);
  AttrText(a, "Gateway", c->Gateway);
  AttrText(a, "DNS1", c->DNS1);
  AttrText(a, "DNS2", c->DNS2);
  CFG_LOG("DHCP %d, ONVIF ALLNET %d, %s:%s:%s, MAC %s, DNS %s %s", c->DHCP, c->ALLNET, c->IPAddress,
          c->Netmask, c->Gateway, c->MacAddress, c->DNS1, c->DNS2);
  return 0;
}

int Network_getWirelessEncryptCfg(IXML_NodeList* children, IXML_NamedNodeMap* a,
                                  WirelessEncrypt* c) {
  AttrInt(a, "Enable", &c->Enable);
  AttrText(a, "EncryptType", c->EncryptType);
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    IxmlMap na = AttrList(node);
    if (NodeIs(node, "WEPEncrypt")) {
      AttrText(na.get(), "AuthMode", c->Wep.AuthMode);
      AttrText(na.get(), "EncryptType", c->Wep.EncryptType);
      AttrText(na.get(), "KeyMode", c->Wep.KeyMode);
      AttrText(na.get(), "KeyValue", c->Wep.KeyValue);
      AttrInt(na.get(), "KeyIndex", &c->Wep.KeyIndex);
    } else if (NodeIs(node, "WPAEncrypt")) {
      AttrText(na.get(), "EncryptType", c->Wpa.EncryptType);
      AttrText(na.get(), "AuthMode", c->Wpa.AuthMode);
      AttrText(na.get(), "KeyValue", c->Wpa.KeyValue);
    }
  }
  return 0;
}

static void ReadEncryptChild(IXML_Node* node, WirelessEncrypt* e) {
  IxmlList kids = ChildList(node);
  IxmlMap attrs = AttrList(node);
  Network_getWirelessEncryptCfg(kids.get(), attrs.get(), e);
}

int Network_getWIFICfg(IXML_NodeList* children, IXML_NamedNodeMap* a, WIFIConfig* c) {
  memset(c, 0, sizeof(*c));
  c->Enable = 1;
  strcpy(c->OperationMode, "managed");
  AttrInt(a, "Enable", &c->Enable);
  AttrInt(a, "DHCP", &c->DHCP);
  AttrInt(a, "ChannelNumber", &c->ChannelNumber);
  if (!AttrText(a, "Version", c->Version)) CFG_LOG("no version attribute");
  AttrText(a, "OperationMode", c->OperationMode);
  AttrText(a, "MacAddress", c->MacAddress);
  AttrText(a, "BitRate", c->BitRate);
  AttrText(a, "IPAddress", c->IPAddress);
  AttrText(a, "Netmask", c->Netmask);
  AttrText(a, "Gateway", c->Gateway);
  AttrText(a, "MacMode", c->MacMode);
  AttrText(a, "Region", c->Region);
  ReadEssidAsUtf8(a, c->ESSID);
  c->PingEnable = 0;
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    if (NodeIs(node, "WirelessEncrypt")) {
      ReadEncryptChild(node, &c->Encrypt);
    } else if (NodeIs(node, "PingWatchConfig")) {
      IxmlMap pa = AttrList(node);
      AttrInt(pa.get(), "Enable", &c->PingEnable);
      AttrText(pa.get(), "PingAddress", c->PingAddress);
      AttrInt(pa.get(), "Interval", &c->Interval);
      AttrInt(pa.get(), "MaxFail", &c->MaxFail);
    }
  }
  return 0;
}

int Network_getWIFIApCfg(IXML_NodeList* children, IXML_NamedNodeMap* a, WIFIApConfig* c) {
  memset(c, 0, sizeof(*c));
  AttrInt(a, "Enable", &c->Enable);
  AttrInt(a, "ChannelNumber", &c->ChannelNumber);
  AttrText(a, "Version", c->Version);
  AttrText(a, "MacAddress", c->MacAddress);
  AttrText(a, "BitRate", c->BitRate);
  AttrText(a, "IPAddress", c->IPAddress);
  AttrText(a, "Netmask", c->Netmask);
  AttrText(a, "MacMode", c->MacMode);
  AttrText(a, "Region", c->Region);
  AttrText(a, "ESSID", c->ESSID);
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    if (NodeIs(node, "WirelessEncrypt")) ReadEncryptChild(node, &c->Encrypt);
  }
  return 0;
}

int Network_getADSLCfg(IXML_NamedNodeMap* a, ADSLConfig* c) {
  AttrInt(a, "Enable", &c->Enable);
  AttrText(a, "Username", c->Username);
  AttrText(a, "Password", c->Password);
  return 0;
}

int Network_getDDNSCfg(IXML_NamedNodeMap* a, DDNSConfig* c) {
  AttrInt(a, "Enable", &c->Enable);
  AttrText(a, "Server", c->Server);
  AttrText(a, "Domain", c->Domain);
  AttrText(a, "Username", c->Username);
  AttrText(a, "Password", c->Password);
  AttrInt(a, "FreshInterval", &c->FreshInterval);
  return 0;
}

int Network_getUPNPCfg(IXML_NamedNodeMap* a, UPNPConfig* c) {
  AttrInt(a, "Enable", &c->Enable);
  return 0;
}

int Network_getG3Cfg(IXML_NamedNodeMap* a, G3Config* c) {
  AttrInt(a, "Enable", &c->Enable);
  AttrInt(a, "DialOption", &c->DialOption);
  AttrText(a, "DialNumber", c->DialNumber);
  AttrText(a, "Username", c->Username);
  AttrText(a, "Password", c->Password);
  AttrText(a, "APN", c->APN);
  AttrText(a, "CenterNumber", c->CenterNumber);
  AttrText(a, "SMSC", c->SMSC);
  RefreshG3Type(c);  // the modem present, never the document's value
  return 0;
}

int Network_getPPTPCfg(IXML_NamedNodeMap* a, PPTPConfig* c) {
  AttrInt(a, "Enable", &c->Enable);
  AttrInt(a, "MTU", &c->MTU);
  AttrText(a, "Server", c->Server);
  AttrText(a, "Username", c->Username);
  AttrText(a, "Password", c->Password);
  if (c->MTU < 1000 || c->MTU > 1500) c->MTU = 1460;
  return 0;
}

int ResetP2PConfig(P2PConfig* c) {
  c->Enable = 0;
  c->Type = 0;
  return 0;
}

int Network_getP2PCfg(IXML_NamedNodeMap* a, P2PConfig* c) {
  ResetP2PConfig(c);
  AttrInt(a, "Enable", &c->Enable);
  AttrInt(a, "Type", &c->Type);
  return 0;
}

int ReadNetworkConfigSection(IXML_NodeList* children, NetworkConfigNew* c) {
  memset(c, 0, sizeof(*c));
  ResetP2PConfig(&c->P2p);
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    IxmlMap a = AttrList(node);
    if (NodeIs(node, "LANConfig")) {
      Network_getLANCfg(a.get(), &c->Lan);
    } else if (NodeIs(node, "WIFIConfig")) {
      IxmlList kids = ChildList(node);
      Network_getWIFICfg(kids.get(), a.get(), &c->Wifi);
    } else if (NodeIs(node, "WIFIApConfig")) {
      IxmlList kids = ChildList(node);
      Network_getWIFIApCfg(kids.get(), a.get(), &c->WifiAp);
    } else if (NodeIs(node, "ADSLConfig")) {
      Network_getADSLCfg(a.get(), &c->Adsl);
    } else if (NodeIs(node, "DDNSConfig")) {
      Network_getDDNSCfg(a.get(), &c->Ddns);
    } else if (NodeIs(node, "UPNPConfig")) {
      Network_getUPNPCfg(a.get(), &c->Upnp);
    } else if (NodeIs(node, "P2PConfig")) {
      Network_getP2PCfg(a.get(), &c->P2p);
    } else if (NodeIs(node, "G3Config")) {
      Network_getG3Cfg(a.get(), &c->G3);
    } else if (NodeIs(node, "PPTPConfig")) {
      Network_getPPTPCfg(a.get(), &c->Pptp);
    }
  }
  return 0;
}

}  // extern "C"
