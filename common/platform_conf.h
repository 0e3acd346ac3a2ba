// The settings file /tmp/oem/app/platform.conf: key=value text that both
// programs read and rewrite.
//
// Text format: "#" starts a comment to the end of the line; tokens are
// separated by runs of space, tab, CR and LF (a line may hold several
// key=value tokens); a token splits at its first "="; keys compare without
// regard to case; numbers read as signed decimals from the start of the value
// (no number reads as 0); when a key repeats, the last one counts. Values
// longer than their record field are cut to the field.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLATFORM_CONF_PATH "/tmp/oem/app/platform.conf"
// Writers of both programs serialise on an advisory flock of this file.
#define PLATFORM_CONF_LOCK_PATH "/tmp/oem/app/platform.conf.lock"
#if defined(PLATFORM_CONF_SUPERVISOR) && PLATFORM_CONF_SUPERVISOR
#define PLATFORM_CONF_TMP_PATH "/tmp/oem/app/tmpd.conf"
#else
#define PLATFORM_CONF_TMP_PATH "/tmp/oem/app/tmp.conf"
#endif

// Length of a well-formed devid: an upper-case UUID text in braces.
#define PLATFORM_CONF_DEVID_LEN 38

// What the start-up loader fills; the caller zeroes it first.
struct StartupPlatformConf {
  char accessip[32];
  char accessauxip[32];
  char devid[64];
  char devname[128];
  char factorydate[32];
  char model[32];
  uint16_t accessport;
  int32_t io_out1;
  int32_t io_out2;
  int32_t io_out3;
  char deamontime[32];
  char dbAlarmMP3[128];
  int32_t dbAlarmEna;
  int32_t dbAlarmVol;
  int32_t dbAlarmPeriod;
  int32_t motionAlarmPeriod;
  int32_t serialRate;
  int32_t talkCapVol;
  int32_t normalCapVol;
  int32_t normalPlayVol;
  int32_t callingPlayVol;
  int32_t hasVid;
  int32_t hasTalk;
  int32_t needLog;
  char rtspUrl[128];
  char ftpIp[32];
  char ftpPath[128];
  int32_t ftpPort;
  char ftpUser[32];
  char ftpPwd[48];
  int32_t rtspEna;
  int32_t IOSnapEna;
  int32_t denoiseEna;
  int32_t io3TimerEna;
  int32_t io3TimerVle;
  int32_t threeLedEna;
  int32_t IOAlarmEna;
  char IOAlarmUrl[32];
  int32_t IOAlarmPort;
  int32_t IO2FxEna;
  int32_t IO3FxEna;
  int32_t IO2CancelEna;
  int32_t IO3CheckEna;
  char clientid[128];
  char clienttime[128];
};

#if defined(PLATFORM_CONF_SUPERVISOR) && PLATFORM_CONF_SUPERVISOR
// The supervisor's full settings record; the caller zeroes it first.
struct PlatformConf {
  char accessip[32];
  char accessauxip[32];
  char devid[64];
  char devname[128];
  char factorydate[32];
  char model[32];
  uint16_t accessport;
  int32_t interval;
  int32_t io_out1;
  int32_t io_out2;
  int32_t io_out3;
  int32_t io_out4;
  int32_t io_out5;
  int32_t io_out6;
  char deamontime[32];
  char dbAlarmMP3[128];
  int32_t dbAlarmEna;
  int32_t dbAlarmVol;
  int32_t dbAlarmPeriod;
  int32_t motionAlarmPeriod;
  int32_t serialRate;
  int32_t talkCapVol;
  int32_t normalCapVol;
  int32_t normalPlayVol;
  int32_t callingPlayVol;
  int32_t hasVid;
  int32_t hasTalk;
  int32_t needLog;
  int32_t enaReboot;
  // Daily restart time from reboottime (hours:minutes:seconds).
  int32_t rebootHour;
  int32_t rebootMinute;
  int32_t rebootSecond;
  char rtspUrl[128];
  char ftpPath[128];
  char ftpIp[32];
  char ftpUser[32];
  char ftpPwd[48];
  int32_t rtspEna;
  int32_t ftpPort;
  int32_t IOSnapEna;
  int32_t denoiseEna;
  int32_t io3TimerEna;
  int32_t io3TimerVle;
  int32_t threeLedEna;
  int32_t IOAlarmEna;
  char IOAlarmUrl[32];
  int32_t IOAlarmPort;
  int32_t IO2FxEna;
  int32_t IO3FxEna;
  int32_t IO2CancelEna;
  int32_t IO3CheckEna;
  char clientid[128];
  char sipurl[128];
};

// Reads only devname, model and deamontime into `conf`: 0, or -1 (record
// untouched) when the file cannot be opened.
int platform_conf_read_keyparams(struct PlatformConf* conf);
#else
// The alarm service's full settings record; the caller zeroes it first.
struct PlatformConf {
  char accessip[32];
  char accessauxip[32];
  char devid[64];
  char devname[128];
  char factorydate[32];
  char model[32];
  uint16_t accessport;
  int32_t interval;
  int32_t io_out1;
  int32_t io_out2;
  int32_t io_out3;
  char deamontime[32];
  char dbAlarmMP3[128];
  int32_t dbAlarmEna;
  int32_t dbAlarmVol;
  int32_t dbAlarmPeriod;
  int32_t motionAlarmPeriod;
  int32_t serialRate;
  int32_t talkCapVol;
  int32_t normalCapVol;
  int32_t normalPlayVol;
  int32_t callingPlayVol;
  int32_t hasVid;
  int32_t hasTalk;
  int32_t needLog;
  int32_t enaReboot;
  // Daily restart time from reboottime (hours:minutes:seconds).
  int32_t rebootHour;
  int32_t rebootMinute;
  int32_t rebootSecond;
  char rtspUrl[128];
  char ftpPath[128];
  char ftpIp[32];
  char ftpUser[32];
  char ftpPwd[48];
  int32_t rtspEna;
  int32_t ftpPort;
  int32_t IOSnapEna;
  int32_t denoiseEna;
  int32_t io3TimerEna;
  int32_t io3TimerVle;
  int32_t threeLedEna;
  int32_t IOAlarmEna;
  char IOAlarmUrl[32];
  int32_t IOAlarmPort;
  int32_t IO2FxEna;
  int32_t IO3FxEna;
  char clientid[128];
};
#endif

// Sets one key and rewrites the file in one step (complete temporary file,
// then rename). first != 0: the pair becomes the first line and every other
// occurrence goes; first == 0: the first occurrence takes the new value in
// the file's own spelling of the key (later ones go), or the pair is
// appended. Other tokens are kept, one a line; comments go.
// The key must be [A-Za-z0-9_]+, the value must hold no whitespace, control
// character or "#" (it could not be read back, or would add other keys).
// 0 after the rewrite; -1 on a refused key or value, a missing platform.conf
// or any failure to build the new file (platform.conf is then unchanged).
int platform_conf_set(const char* key, const char* value, int first);

// Start-up loader: fills `conf`, then writes back the defaults of missing keys.
// Returns 0; ends the process with status 1 when the file cannot be opened.
int platform_conf_load(struct StartupPlatformConf* conf);

// Full reader: 0, or -1 (record untouched) when the file cannot be opened.
int platform_conf_read(struct PlatformConf* conf);

// Copies the last clientid value (at most 127 characters) into `clientid`,
// which holds 128 bytes. 0, or -1 when the file cannot be opened.
int platform_conf_read_clientid(char* clientid);

#ifdef __cplusplus
}
#endif
