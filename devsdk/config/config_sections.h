// Section readers and writers of the configuration document. Writers return
// a heap text the caller frees (NULL only when memory ran out); readers take
// the element's child list and/or attribute list and return 0.
#pragma once

#include <ixml.h>

#include "config/global_config.h"

extern "C" {

// System section.
char* MakeSystemCfgXml(const SystemConfig* cfg);
char* MakePtzCfgXml(const PTZConfig* cfg);
char* MakeTimeCfgXml(const TimeConfig* cfg);
char* MakeUserCfgXml(const UserConfig* cfg);
char* MakeSystemLogCfgXml(const SystemLogConfig* cfg);
char* MakeMiscCfgXml(const MiscConfig* cfg);
char* MakeMaintainCfgXml(const MaintainConfig* cfg);
char* MakeAlowIpCfgXml(const AlowIpConfig* cfg);
char* MakeAlarmClockCfgXml(const AlarmClockConfig* cfg);
int ReadSystemConfigSection(IXML_NodeList* children, SystemConfig* cfg);
int System_getPTZCfg(IXML_Node* element, PTZConfig* cfg);
int System_getPTZCommonCfg(IXML_NamedNodeMap* attrs, PTZConfig* cfg);
int System_getPTZAfCfg(IXML_NamedNodeMap* attrs, PtzAfConfig* af);
int System_getPTZAdvanceCfg(IXML_NodeList* children, int32_t* count, FunctionConfig* entries);
int System_getSummerTime(IXML_NodeList* children, IXML_NamedNodeMap* attrs, TimeConfig* cfg);
int System_getUserCfg(IXML_NodeList* children, UserConfig* cfg);
int System_getLogCfg(IXML_NamedNodeMap* attrs, SystemLogConfig* cfg);
int System_getMiscCfg(IXML_NamedNodeMap* attrs, MiscConfig* cfg);
int System_getMaintainCfg(IXML_NamedNodeMap* attrs, MaintainConfig* cfg);
int System_getAlowIp(IXML_NamedNodeMap* attrs, AlowIpConfig* cfg);
int System_getAlarmClock(IXML_NodeList* children, AlarmClockConfig* cfg);

// Network section. The G3 writers refresh the record's modem type first.
char* MakeNetworkCfgXml(NetworkConfigNew* cfg);
char* MakeNetworkLANCfgXml(const LANConfig* cfg);
char* MakeNetworkWIFICfgXml(const WIFIConfig* cfg);
char* MakeNetworkWIFIApCfgXml(const WIFIApConfig* cfg);
char* MakeNetworkADSLCfgXml(const ADSLConfig* cfg);
char* MakeNetworkDDNSCfgXml(const DDNSConfig* cfg);
char* MakeNetworkUPNPCfgXml(const UPNPConfig* cfg);
char* MakeNetworkG3CfgXml(G3Config* cfg);
char* MakeNetworkPPTPCfgXml(const PPTPConfig* cfg);
char* MakeNetworkP2PCfgXml(const P2PConfig* cfg);
int ReadNetworkConfigSection(IXML_NodeList* children, NetworkConfigNew* cfg);
int Network_getLANCfg(IXML_NamedNodeMap* attrs, LANConfig* cfg);
int Network_getWIFICfg(IXML_NodeList* children, IXML_NamedNodeMap* attrs, WIFIConfig* cfg);
int Network_getWIFIApCfg(IXML_NodeList* children, IXML_NamedNodeMap* attrs, WIFIApConfig* cfg);
int Network_getWirelessEncryptCfg(IXML_NodeList* children, IXML_NamedNodeMap* attrs,
                                  WirelessEncrypt* cfg);
int Network_getADSLCfg(IXML_NamedNodeMap* attrs, ADSLConfig* cfg);
int Network_getDDNSCfg(IXML_NamedNodeMap* attrs, DDNSConfig* cfg);
int Network_getUPNPCfg(IXML_NamedNodeMap* attrs, UPNPConfig* cfg);
int Network_getG3Cfg(IXML_NamedNodeMap* attrs, G3Config* cfg);
int Network_getPPTPCfg(IXML_NamedNodeMap* attrs, PPTPConfig* cfg);
int Network_getP2PCfg(IXML_NamedNodeMap* attrs, P2PConfig* cfg);
int ResetP2PConfig(P2PConfig* cfg);

// Server section.
char* MakeServerCfgXml(const ServerConfig* cfg);
char* MakeFtpListXml(const FTPConfig* list);
char* MakeSmtpListXml(const SMTPList* cfg);
int InternalGetServerCfg(IXML_NodeList* children, ServerConfig* cfg);
int Server_getFtpServer(IXML_NamedNodeMap* attrs, FTPConfig* entry);
int Server_getSmtpServerList(IXML_NodeList* children, IXML_NamedNodeMap* attrs, SMTPList* cfg);
int Server_getFtpsByXml_test(FTPConfig* list, const char* xml);

// Platform and GB28181 sections.
char* MakePlatformCfgXml(const PlatformConfig* cfg);
char* MakeGB28181CfgXml(const GB28181Config* cfg);
int ReadPlatformConfigSection(IXML_NodeList* children, PlatformConfig* cfg);
int InternalGetGB28181Cfg(IXML_NodeList* children, GB28181Config* cfg);

// Record section and the weekly schedule it shares with the alarm kinds.
char* MakeRecordCfgXml(const RecordConfig* cfg);
int ReadRecordConfigSection(IXML_NodeList* children, RecordConfig* cfg);
int ReadRecordBlock(IXML_NamedNodeMap* attrs, RecordBlock* block);
int ReadCaptureBlock(IXML_NamedNodeMap* attrs, CaptureBlock* block);
char* MakeEnableTimeListXml(const TimeSpanList* list);
int ReadEnableTimeList(IXML_NodeList* children, TimeSpanList* list);

}  // extern "C"
