// Section readers and writers of the configuration document. Writers return
// a heap text the caller frees (NULL only when memory ran out); readers take
// the element's child list and/or attribute list and return 0.
#pragma once

#include <ixml.h>

#include "base/global_config.h"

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

// Media section. Writers are the public ones; readers that take a fill
// flag reset and default their record only when it is 0.
char* MediaCfgToXml(const MediaConfig* cfg);
char* Media_VideoToXml(const Video* cfg);
char* Media_VideoCaptureToXml(const VideoCapture* cfg);
char* Media_VideoEncodeToXml(const VideoEncode* cfg);
char* Media_JpegConfigToXml(const JpegConfig* cfg);
char* Media_VideoOverlayToXml(const Overlay* cfg);
char* Media_VideoUserOverlayToXml(const UserOverlay* cfg);
char* Media_VideoMaskToXml(const Mask* cfg);
char* Media_VideoROIToXml(const ROI* cfg);
char* Media_AudioToXml(const Audio* cfg);
char* Media_AudioCaptureToXml(const AudioCapture* cfg);
char* Media_AudioEncodeToXml(const AudioEncode* cfg);
int ReadMediaConfigSection(IXML_NodeList* children, MediaConfig* cfg, int fill);
int Media_getVideo(IXML_NodeList* children, Video* cfg, int fill);
int Media_getVideoCapture(IXML_NamedNodeMap* attrs, VideoCapture* cfg, int fill);
int Media_getVideoEncodeCfg(IXML_NodeList* children, VideoEncode* cfg);
int Media_getJpegCfg(IXML_NamedNodeMap* attrs, JpegConfig* cfg);
int Media_getOverlay(IXML_NodeList* children, IXML_NamedNodeMap* attrs, Overlay* cfg);
int Media_getUserOverlay(IXML_NodeList* children, UserOverlay* cfg);
int Media_getMask(IXML_NodeList* children, Mask* cfg);
int Media_getROI(IXML_NamedNodeMap* attrs, ROI* cfg);
int Media_getAudio(IXML_NodeList* children, Audio* cfg);
int Media_getAudioCapture(IXML_NamedNodeMap* attrs, AudioCapture* cfg);
int Media_getAudioEncode(IXML_NamedNodeMap* attrs, AudioEncode* cfg);

// Media stream section.
char* MediaStreamCfgToXml(const MediaStreamConfig* cfg);
int ReadMediaStreamConfigSection(IXML_NodeList* children, MediaStreamConfig* cfg, int fill);

// Alarm section: shared action elements.
char* MakeIOOutputActionXml(const IOOutputAction* cfg);
char* MakePtzActionXml(const PTZAction* cfg);  // NULL for an unknown ActionType
char* MakeAudioPlayActionXml(const AudioPlayAction* cfg);
int ReadIOOutputAction(IXML_NodeList* children, IOOutputAction* cfg);
int ReadPtzAction(IXML_NodeList* children, IXML_NamedNodeMap* attrs, PTZAction* cfg);
int ReadAudioPlayAction(IXML_NamedNodeMap* attrs, AudioPlayAction* cfg);
// The old single-output form, left marked in the area for FixupAlarmOutputs.
int ReadAlarmOutputAction(IXML_NamedNodeMap* attrs, IOOutputAction* area);

// Alarm kinds; readers take the kind's element.
char* AlarmConfigToXml(const AlarmConfig* cfg);
char* Alarm_InputToXml(const InputAlarm* cfg);
char* Alarm_OutputToXml(const OutputAlarm* cfg);
char* Alarm_MotionDetectToXml(const MotionDetectAlarm* cfg);
char* Alarm_VideoLostToXml(const VideoLostAlarm* cfg);
char* Alarm_VideoCoverToXml(const VideoCoverAlarm* cfg);
char* Alarm_StorageFullToXml(const StorageFullAlarm* cfg);
char* Alarm_AudioToXml(const AudioAlarm* cfg);
char* Alarm_VideoGateToXml(const VideoGateAlarm* cfg);
char* Alarm_PdToXml(const PdAlarm* cfg);
char* Alarm_FdToXml(const FaceDetect* cfg);
char* Alarm_TempHumidityToXml(const Temp_humidity* cfg);
int ReadAlarmConfigSection(IXML_NodeList* children, AlarmConfig* cfg);
int ReadInputAlarm(IXML_Node* element, InputAlarm* cfg);
int ReadAlarmChannel(IXML_Node* element, AlarmChannel* cfg);
int ReadOutputAlarm(IXML_Node* element, OutputAlarm* cfg);
int ReadOutputChannel(IXML_Node* element, OutputChannel* cfg);
int ReadMotionDetectAlarm(IXML_Node* element, MotionDetectAlarm* cfg);
int ReadVideoLostAlarm(IXML_Node* element, VideoLostAlarm* cfg);  // VideoCoverAlarm too
int ReadStorageFullAlarm(IXML_Node* element, StorageFullAlarm* cfg);
int ReadAudioAlarm(IXML_Node* element, AudioAlarm* cfg);
int ReadVideoGateAlarm(IXML_Node* element, VideoGateAlarm* cfg);
int ReadPdAlarm(IXML_Node* element, PdAlarm* cfg);
int ReadFaceDetect(IXML_Node* element, FaceDetect* cfg);
int ReadTempHumidity(IXML_Node* element, Temp_humidity* cfg);
int FixupAlarmOutputs(AlarmConfig* cfg);
int MigrateAlarmOutputAction(IOOutputAction* area, OutputAlarm* out);
void NormalizeOutputChannelActions(IOOutputAction* area);

}  // extern "C"
