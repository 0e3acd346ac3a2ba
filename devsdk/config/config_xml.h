// The public XML readers (names ending in ByXml: XML text into a record) and writers
// (names ending in ToXml: record into a heap text the caller frees) of every configuration
// part. Readers parse the text, take the first element of the part's name
// anywhere in it and run the part's reader; they return 0, or -1 when the
// text does not parse ("xml error") or holds no such element. Parts that
// module ids name go through the module table; the media and alarm writers
// are declared with their sections in config_sections.h.
#pragma once

#include "base/global_config.h"
#include "config/config_sections.h"

extern "C" {

int Network_getLANCfgByXml(LANConfig* cfg, const char* xml);
int Network_getWIFICfgByXml(WIFIConfig* cfg, const char* xml);
int Network_getWIFIApCfgByXml(WIFIApConfig* cfg, const char* xml);
int Network_getADSLCfgByXml(ADSLConfig* cfg, const char* xml);
int Network_getG3CfgByXml(G3Config* cfg, const char* xml);
int Network_getPPTPCfgByXml(PPTPConfig* cfg, const char* xml);
int Network_getDDNSCfgByXml(DDNSConfig* cfg, const char* xml);
int Network_getUPNPCfgByXml(UPNPConfig* cfg, const char* xml);
int Network_getP2PCfgByXml(P2PConfig* cfg, const char* xml);
int GetNetworkCfgByXml(NetworkConfigNew* cfg, const char* xml);
int GetSmtpCfgByXml(SMTPList* cfg, const char* xml);
int GetServerCfgByXml(ServerConfig* cfg, const char* xml);
int GetRecordCfgByXml(RecordConfig* cfg, const char* xml);
int Media_getAudioByXml(Audio* cfg, const char* xml);
int Media_getAudioCaptureByXml(AudioCapture* cfg, const char* xml);
int Media_getAudioEncodeByXml(AudioEncode* cfg, const char* xml);
int Media_getVideoOverlayByXml(Overlay* cfg, const char* xml);
int Media_getVideoUserOverlayByXml(UserOverlay* cfg, const char* xml);
int Media_getVideoMaskByXml(Mask* cfg, const char* xml);
int Media_getVideoROIByXml(ROI* cfg, const char* xml);
int Media_getVideoEncodeByXml(VideoEncode* cfg, const char* xml);
int GetPlatformCfgByXml(PlatformConfig* cfg, const char* xml);
int GetGB28181CfgByXml(GB28181Config* cfg, const char* xml);
int Alarm_getInputByXml(InputAlarm* cfg, const char* xml);
int Alarm_getOutputByXml(OutputAlarm* cfg, const char* xml);
int Alarm_getMotionDetectByXml(MotionDetectAlarm* cfg, const char* xml);
int Alarm_getVideoLostByXml(VideoLostAlarm* cfg, const char* xml);
int Alarm_getVideoCoverByXml(VideoCoverAlarm* cfg, const char* xml);
int Alarm_getStorageFullByXml(StorageFullAlarm* cfg, const char* xml);
int Alarm_getAudioByXml(AudioAlarm* cfg, const char* xml);
int Alarm_getVideoGateByXml(VideoGateAlarm* cfg, const char* xml);
int Alarm_getPdByXml(PdAlarm* cfg, const char* xml);
int Alarm_getFdByXml(FaceDetect* cfg, const char* xml);
int Alarm_getTempHumidityByXml(Temp_humidity* cfg, const char* xml);
int GetAlarmConfigByXml(AlarmConfig* cfg, const char* xml);
int System_getPTZCfgByXml(PTZConfig* cfg, const char* xml);
int System_getTimeCfgByXml(TimeConfig* cfg, const char* xml);
int System_getUserCfgByXml(UserConfig* cfg, const char* xml);
int System_getLogCfgByXml(SystemLogConfig* cfg, const char* xml);
int System_getMiscCfgByXml(MiscConfig* cfg, const char* xml);
int System_getMaintainCfgByXml(MaintainConfig* cfg, const char* xml);
int System_getAlowIpByXml(AlowIpConfig* cfg, const char* xml);
int System_getAlarmClockByXml(AlarmClockConfig* cfg, const char* xml);
int GetSystemConfigByXml(SystemConfig* cfg, const char* xml);

// Readers with a fill flag: 0 resets the record and applies the defaults,
// otherwise only what the text holds is overwritten.
int Media_getVideoByXml(Video* cfg, const char* xml, int fill);
int Media_getVideoCaptureByXml(VideoCapture* cfg, const char* xml, int fill);
int GetMediaCfgByXml(MediaConfig* cfg, const char* xml, int fill);
int GetMediaStreamCfgByXml(MediaStreamConfig* cfg, const char* xml, int fill);

// Readers of parts without a module id.
int Server_getFtpsByXml(FTPConfig* list, const char* xml);  // clears the list once parsed
int Server_getSmtpsByXml(ServerConfig* cfg, const char* xml);  // fills only cfg->Smtp
int Media_getJpegEncodeByXml(JpegConfig* cfg, const char* xml);
int InputAlarm_getAlarmChannelCfgByXml(AlarmChannel* cfg, const char* xml);
int OutputAlarm_getOutputChannelCfgByXml(OutputChannel* cfg, const char* xml);
int System_getPTZCommonCfgByXml(PTZConfig* cfg, const char* xml);  // serial port only
int System_getPTZAfCfgByXml(PTZConfig* cfg, const char* xml);      // autofocus only
int System_getPTZAdvanceCfgByXml(PTZConfig* cfg, const char* xml); // functions only
int getTimeSpanByXml(TimeSpanList* cfg, const char* xml);

char* SystemConfigToXml(const SystemConfig* cfg);
char* System_PTZCfgToXml(const PTZConfig* cfg);
char* System_TimeCfgToXml(const TimeConfig* cfg);
char* System_UserCfgToXml(const UserConfig* cfg);
char* System_LogCfgToXml(const SystemLogConfig* cfg);
char* System_MiscCfgToXml(const MiscConfig* cfg);
char* System_MaintainCfgToXml(const MaintainConfig* cfg);
char* System_AlowIpToXml(const AlowIpConfig* cfg);
char* System_AlarmClockToXml(const AlarmClockConfig* cfg);
char* NetworkCfgToXml(NetworkConfigNew* cfg);
char* Network_LANCfgToXml(const LANConfig* cfg);
char* Network_WIFICfgToXml(const WIFIConfig* cfg);
char* Network_WIFIApCfgToXml(const WIFIApConfig* cfg);
char* Network_ADSLCfgToXml(const ADSLConfig* cfg);
char* Network_DDNSCfgToXml(const DDNSConfig* cfg);
char* Network_UPNPCfgToXml(const UPNPConfig* cfg);
char* Network_P2PCfgToXml(const P2PConfig* cfg);
char* Network_G3CfgToXml(G3Config* cfg);
char* Network_PPTPCfgToXml(const PPTPConfig* cfg);
char* ServerCfgToXml(const ServerConfig* cfg);
char* Server_FtpsToXml(const FTPConfig* cfg);
char* Server_SmtpsToXml(const SMTPList* cfg);
char* PlatformCfgToXml(const PlatformConfig* cfg);
char* GB28181CfgToXml(const GB28181Config* cfg);
char* RecordCfgToXml(const RecordConfig* cfg);

}  // extern "C"
