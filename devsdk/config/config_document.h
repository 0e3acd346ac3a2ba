// The configuration document /mnt/nand/config.xml: whole-document writer and
// reader, the file layer (atomic save, section splice, by-name reads), the
// version element, the default documents and the factory restore.
#pragma once

#include <ixml.h>

#include "base/global_config.h"

extern "C" {

const char* GetConfigPath(void);

char* MakeConfigDocumentXml(GlobalConfig* cfg);
int ReadConfigDocument(IXML_NodeList* root_children, GlobalConfig* cfg);
int ParseConfigXML(const char* path, GlobalConfig* cfg);

char* ReadWholeFile(const char* path);
int SaveConfigXml(const char* text, const char* target);
int SetConfigToXML(GlobalConfig* cfg);
int SetConfigToXML_Ex(GlobalConfig* cfg, const char* target);
int SaveConfigNode(const char* section, const char* open_tag, const char* close_tag);

int InternalGetCfgByName(const char* name, void* record);

char* MakeConfigVersionXml(const char* version);
int InternalGetConfigVersion(IXML_NamedNodeMap* attrs, char* version);
int GetConfigVersion(char* version);
int SaveConfigVersion(const char* version);

int CheckUserConfigFileValidity(const char* path, int* valid);
int GetDefaultConfig(char* path, GlobalConfig* cfg);
int RestoreFactoryConfig(void);
int CopyFile(const char* src, const char* dst);
int GetNetworkCfgFromXML(const char* path, NetworkConfigNew* cfg);

// Section savers: the section's text spliced into /mnt/nand/config.xml.
int SaveSystemConfig(const SystemConfig* cfg);
int SaveNetworkConfig(NetworkConfigNew* cfg);
int SaveServerConfig(const ServerConfig* cfg);
int SaveMediaConfig(const MediaConfig* cfg);
int SaveMediaStreamConfig(const MediaStreamConfig* cfg);
int SavePlatformConfig(const PlatformConfig* cfg);
int SaveGB28181Config(const GB28181Config* cfg);
int SaveRecordConfig(const RecordConfig* cfg);
int SaveAlarmConfig(const AlarmConfig* cfg);

// By-name readers: the section of /mnt/nand/config.xml into the record.
int GetSystemConfigByName(SystemConfig* cfg);
int GetNetworkConfigByName(NetworkConfigNew* cfg);
int GetServerConfigByName(ServerConfig* cfg);
int GetMediaConfigByName(MediaConfig* cfg);
int GetMediaStreamConfigByName(MediaStreamConfig* cfg);
int GetPlatformConfigByName(PlatformConfig* cfg);
int GetGB28181ConfigByName(GB28181Config* cfg);
int GetRecordConfigByName(RecordConfig* cfg);
int GetAlarmConfigByName(AlarmConfig* cfg);
int GetWholeConfigByName(GlobalConfig* cfg);

}  // extern "C"
