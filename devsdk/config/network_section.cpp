// The NetworkConfig section: writers and readers.
#include <cstring>

#include "base/config_log.h"
#include "base/xml_dom.h"
#include "config/config_platform.h"
#include "config/config_sections.h"
#include "config/xml_fields.h"
#include "config/xml_text.h"
#include "platform/charset.h"
#include "platform/res_tables.h"

namespace {

// Every Wi-Fi writer states this version under kVersionAttr, whatever the
// record holds; the readers keep the document's.
const char kWifiVersion[] = "2.0";
const char kVersionAttr[] = "Version";
// The station's ESSID is GB2312 in the document and UTF-8 in the record.
const char kEssidAttr[] = "ESSID";

// Writer order throughout; the readers take the same names in any order.

#define F(m, form) XML_FIELD(LANConfig, m, form)
const XmlField kLanFields[] = {
    F(MacAddress, kText), F(DHCP, kInt),     F(ALLNET, kInt), F(IPAddress, kText),
    F(Netmask, kText),    F(Gateway, kText), F(DNS1, kText),  F(DNS2, kText),
};
#undef F

#define F(m, form) XML_FIELD(WirelessEncrypt, m, form)
const XmlField kEncryptFields[] = {F(Enable, kInt), F(EncryptType, kText)};
#undef F

#define F(m, form) XML_FIELD(WEPEncrypt, m, form)
const XmlField kWepFields[] = {
    F(AuthMode, kText), F(KeyIndex, kInt), F(EncryptType, kText), F(KeyMode, kText), F(KeyValue, kText),
};
#undef F

#define F(m, form) XML_FIELD(WPAEncrypt, m, form)
const XmlField kWpaFields[] = {F(EncryptType, kText), F(AuthMode, kText), F(KeyValue, kText)};
#undef F

// The station's attributes before its ESSID and after it.
#define F(m, form) XML_FIELD(WIFIConfig, m, form)
const XmlField kWifiHeadFields[] = {
    F(Enable, kInt),         F(DHCP, kInt),        F(IPAddress, kText),    F(Netmask, kText), F(Gateway, kText),
    F(OperationMode, kText), F(MacAddress, kText), F(ChannelNumber, kInt), F(Region, kText),
};
const XmlField kWifiTailFields[] = {F(BitRate, kText), F(MacMode, kText)};
// The ping watch's own element, kept in the station's record.
const XmlField kPingWatchFields[] = {
    XML_FIELD_AS(WIFIConfig, PingEnable, "Enable", kInt),
    F(PingAddress, kText),
    F(Interval, kInt),
    F(MaxFail, kInt),
};
#undef F

#define F(m, form) XML_FIELD(WIFIApConfig, m, form)
const XmlField kWifiApFields[] = {
    F(Enable, kInt),  F(IPAddress, kText), F(Netmask, kText), F(MacAddress, kText), F(ChannelNumber, kInt),
    F(Region, kText), F(ESSID, kText),     F(BitRate, kText), F(MacMode, kText),
};
#undef F

#define F(m, form) XML_FIELD(ADSLConfig, m, form)
const XmlField kAdslFields[] = {F(Enable, kInt), F(Username, kText), F(Password, kText)};
#undef F

// The writer adds the platform's DDNS type list after these.
#define F(m, form) XML_FIELD(DDNSConfig, m, form)
const XmlField kDdnsFields[] = {
    F(Enable, kInt), F(Server, kText), F(Domain, kText), F(Username, kText), F(Password, kText), F(FreshInterval, kInt),
};
#undef F

const XmlField kUpnpFields[] = {XML_FIELD(UPNPConfig, Enable, kInt)};

// Type is the modem present, refreshed by writer and reader alike, never
// the document's value.
#define F(m, form, ...) XML_FIELD(G3Config, m, form, __VA_ARGS__)
const XmlField kG3Fields[] = {
    F(Enable, kInt),    F(Type, kInt, kXmlWriteOnly), F(DialNumber, kText),   F(APN, kText),  F(Username, kText),
    F(Password, kText), F(DialOption, kInt),          F(CenterNumber, kText), F(SMSC, kText),
};
#undef F

#define F(m, form) XML_FIELD(PPTPConfig, m, form)
const XmlField kPptpFields[] = {
    F(Enable, kInt), F(Server, kText), F(Username, kText), F(Password, kText), F(MTU, kInt),
};
#undef F

#define F(m, form) XML_FIELD(P2PConfig, m, form)
const XmlField kP2pFields[] = {F(Enable, kInt), F(Type, kInt)};
#undef F

void AddEncrypt(XmlText& t, const WirelessEncrypt& e) {
  t.Open("WirelessEncrypt");
  WriteFields(t, kEncryptFields, &e);
  t.EndStart();
  t.Open("WEPEncrypt");
  WriteFields(t, kWepFields, &e.Wep);
  t.EndEmpty();
  t.Open("WPAEncrypt");
  WriteFields(t, kWpaFields, &e.Wpa);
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
  const char* v = AttrRaw(a, kEssidAttr);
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
  WriteFields(t, kLanFields, c);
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
  t.Esc(kVersionAttr, kWifiVersion);
  WriteFields(t, kWifiHeadFields, c);
  t.Esc(kEssidAttr, essid);
  WriteFields(t, kWifiTailFields, c);
  t.EndStart();
  AddEncrypt(t, c->Encrypt);
  t.Open("PingWatchConfig");
  WriteFields(t, kPingWatchFields, c);
  t.EndEmpty();
  t.Close("WIFIConfig");
  return t.Release();
}

char* MakeNetworkWIFIApCfgXml(const WIFIApConfig* c) {
  XmlText t;
  t.Open("WIFIApConfig");
  t.Esc(kVersionAttr, kWifiVersion);
  WriteFields(t, kWifiApFields, c);
  t.EndStart();
  AddEncrypt(t, c->Encrypt);
  t.Close("WIFIApConfig");
  return t.Release();
}

char* MakeNetworkADSLCfgXml(const ADSLConfig* c) {
  XmlText t;
  t.Open("ADSLConfig");
  WriteFields(t, kAdslFields, c);
  t.EndEmpty();
  return t.Release();
}

char* MakeNetworkDDNSCfgXml(const DDNSConfig* c) {
  char types[1024];
  types[0] = '\0';
  ConfigPlatform().ddns_type_list(types, sizeof(types));
  XmlText t;
  t.Open("DDNSConfig");
  WriteFields(t, kDdnsFields, c);
  t.Esc("DdnsTypeList", types);  // the platform's, not the record's
  t.EndEmpty();
  return t.Release();
}

char* MakeNetworkUPNPCfgXml(const UPNPConfig* c) {
  XmlText t;
  t.Open("UPNPConfig");
  WriteFields(t, kUpnpFields, c);
  t.EndEmpty();
  return t.Release();
}

char* MakeNetworkG3CfgXml(G3Config* c) {
  RefreshG3Type(c);
  XmlText t;
  t.Open("G3Config");
  WriteFields(t, kG3Fields, c);
  t.EndEmpty();
  return t.Release();
}

char* MakeNetworkPPTPCfgXml(const PPTPConfig* c) {
  XmlText t;
  t.Open("PPTPConfig");
  WriteFields(t, kPptpFields, c);
  t.EndEmpty();
  return t.Release();
}

char* MakeNetworkP2PCfgXml(const P2PConfig* c) {
  XmlText t;
  t.Open("P2PConfig");
  WriteFields(t, kP2pFields, c);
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
  ReadFields(a, kLanFields, c);
  CFG_LOG("DHCP %d, ONVIF ALLNET %d, %s:%s:%s, MAC %s, DNS %s %s", c->DHCP, c->ALLNET, c->IPAddress,
          c->Netmask, c->Gateway, c->MacAddress, c->DNS1, c->DNS2);
  return 0;
}

int Network_getWirelessEncryptCfg(IXML_NodeList* children, IXML_NamedNodeMap* a,
                                  WirelessEncrypt* c) {
  ReadFields(a, kEncryptFields, c);
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    IxmlMap na = AttrList(node);
    if (NodeIs(node, "WEPEncrypt")) {
      ReadFields(na.get(), kWepFields, &c->Wep);
    } else if (NodeIs(node, "WPAEncrypt")) {
      ReadFields(na.get(), kWpaFields, &c->Wpa);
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
  ReadFields(a, kWifiHeadFields, c);
  ReadFields(a, kWifiTailFields, c);
  if (!AttrText(a, kVersionAttr, c->Version)) CFG_LOG("no version attribute");
  ReadEssidAsUtf8(a, c->ESSID);
  c->PingEnable = 0;
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    if (NodeIs(node, "WirelessEncrypt")) {
      ReadEncryptChild(node, &c->Encrypt);
    } else if (NodeIs(node, "PingWatchConfig")) {
      IxmlMap pa = AttrList(node);
      ReadFields(pa.get(), kPingWatchFields, c);
    }
  }
  return 0;
}

int Network_getWIFIApCfg(IXML_NodeList* children, IXML_NamedNodeMap* a, WIFIApConfig* c) {
  memset(c, 0, sizeof(*c));
  ReadFields(a, kWifiApFields, c);
  AttrText(a, kVersionAttr, c->Version);
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    if (NodeIs(node, "WirelessEncrypt")) ReadEncryptChild(node, &c->Encrypt);
  }
  return 0;
}

int Network_getADSLCfg(IXML_NamedNodeMap* a, ADSLConfig* c) {
  ReadFields(a, kAdslFields, c);
  return 0;
}

int Network_getDDNSCfg(IXML_NamedNodeMap* a, DDNSConfig* c) {
  ReadFields(a, kDdnsFields, c);
  return 0;
}

int Network_getUPNPCfg(IXML_NamedNodeMap* a, UPNPConfig* c) {
  ReadFields(a, kUpnpFields, c);
  return 0;
}

int Network_getG3Cfg(IXML_NamedNodeMap* a, G3Config* c) {
  ReadFields(a, kG3Fields, c);
  RefreshG3Type(c);  // the modem present, never the document's value
  return 0;
}

int Network_getPPTPCfg(IXML_NamedNodeMap* a, PPTPConfig* c) {
  ReadFields(a, kPptpFields, c);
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
  ReadFields(a, kP2pFields, c);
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
