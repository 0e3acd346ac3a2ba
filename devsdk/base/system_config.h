// SystemConfig: serial PTZ port, time, users, log, language, maintenance,
// allowed addresses and alarm clocks.
#pragma once

#include "base/config_layout.h"

struct FunctionConfig {
  char FunctionName[32];
  int32_t PresetNumber;
  char Function[28];
  int32_t ReserveValue;
};
CFG_LAYOUT(FunctionConfig, 68);
CFG_OFFSET(FunctionConfig, PresetNumber, 32);
CFG_OFFSET(FunctionConfig, Function, 36);
CFG_OFFSET(FunctionConfig, ReserveValue, 64);

struct PtzAfConfig {
  int32_t enable;
  int32_t type;
  int32_t bSendOnStart;
};

enum { kPtzMaxFunctions = 64 };

struct PTZConfig {
  char Protocol[32];
  int32_t ComPort;
  int32_t BaudRate;
  int32_t DataBits;
  int32_t StopBits;
  char Verify[32];
  char FlowControl[32];
  int32_t BootAction;
  int32_t FunctionCount;
  FunctionConfig Functions[kPtzMaxFunctions];
  PtzAfConfig Af;
};
CFG_LAYOUT(PTZConfig, 4484);
CFG_OFFSET(PTZConfig, ComPort, 32);
CFG_OFFSET(PTZConfig, StopBits, 44);
CFG_OFFSET(PTZConfig, Verify, 48);
CFG_OFFSET(PTZConfig, FlowControl, 80);
CFG_OFFSET(PTZConfig, BootAction, 112);
CFG_OFFSET(PTZConfig, FunctionCount, 116);
CFG_OFFSET(PTZConfig, Functions, 120);
CFG_OFFSET(PTZConfig, Af, 4472);

struct DstRule {
  uint8_t month;
  uint8_t week;
  uint8_t weekday;
  uint8_t hour;
};

struct SummerTimeConfig {
  uint8_t enable;
  uint8_t Auto;  // attribute "auto"
  int16_t offset;
  DstRule start;
  DstRule end;
};
CFG_LAYOUT(SummerTimeConfig, 12);

struct TimeConfig {
  char TimeMode[32];
  int32_t TimeZone;
  char ServerIP[64];
  uint16_t ServerPort;
  uint16_t unused;
  int32_t RefreshInterval;
  SummerTimeConfig SummerTime;
};
CFG_LAYOUT(TimeConfig, 120);
CFG_OFFSET(TimeConfig, TimeZone, 32);
CFG_OFFSET(TimeConfig, ServerIP, 36);
CFG_OFFSET(TimeConfig, ServerPort, 100);
CFG_OFFSET(TimeConfig, RefreshInterval, 104);
CFG_OFFSET(TimeConfig, SummerTime, 108);

struct Account {
  char Username[40];
  char Password[40];
  char Group[32];
  char Status[8];
};
CFG_LAYOUT(Account, 120);

enum { kMaxAccounts = 10 };

struct UserConfig {
  int32_t Count;
  Account Accounts[kMaxAccounts];
};
CFG_LAYOUT(UserConfig, 1204);
CFG_OFFSET(UserConfig, Accounts, 4);

struct SystemLogConfig {
  char LogLevel[200];
  int32_t MaxDay;
  char StoreMedia[32];
  char StorePolicy[32];
  int32_t AutoBackup;
  char BackupWay[32];
};
CFG_LAYOUT(SystemLogConfig, 304);
CFG_OFFSET(SystemLogConfig, MaxDay, 200);
CFG_OFFSET(SystemLogConfig, StoreMedia, 204);
CFG_OFFSET(SystemLogConfig, StorePolicy, 236);
CFG_OFFSET(SystemLogConfig, AutoBackup, 268);
CFG_OFFSET(SystemLogConfig, BackupWay, 272);

struct MiscConfig {
  char Language[32];
};
CFG_LAYOUT(MiscConfig, 32);

struct MaintainConfig {
  int32_t Enable;
  int32_t Day;
  int32_t Hour;
  int32_t Minute;
  int32_t Second;
};
CFG_LAYOUT(MaintainConfig, 20);

struct AlowIpConfig {
  int32_t Enable;
  uint32_t ipaddr1;
  uint32_t ipaddr2;
  uint32_t ipaddr3;
  uint32_t ipaddr4;
  uint32_t ipaddr5;
};
CFG_LAYOUT(AlowIpConfig, 24);

struct AlarmOnEveryHour {
  uint8_t enable;
  uint8_t from_hour;
  uint8_t from_minute;
  uint8_t from_second;
  uint8_t to_hour;
  uint8_t to_minute;
  uint8_t to_second;
  uint8_t unused;
};

struct AlarmClock {
  uint8_t enable;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
};

enum { kAlarmClocks = 5 };

struct AlarmClockConfig {
  AlarmOnEveryHour EveryHour;
  AlarmClock clock[kAlarmClocks];
};
CFG_LAYOUT(AlarmClockConfig, 28);
CFG_OFFSET(AlarmClockConfig, clock, 8);

struct SystemConfig {
  PTZConfig Ptz;
  TimeConfig Time;
  UserConfig User;
  SystemLogConfig Log;
  MiscConfig Misc;
  MaintainConfig Maintain;
  AlowIpConfig AlowIp;
  AlarmClockConfig AlarmClock;
};
CFG_LAYOUT(SystemConfig, 6216);
CFG_OFFSET(SystemConfig, Time, 4484);
CFG_OFFSET(SystemConfig, User, 4604);
CFG_OFFSET(SystemConfig, Log, 5808);
CFG_OFFSET(SystemConfig, Misc, 6112);
CFG_OFFSET(SystemConfig, Maintain, 6144);
CFG_OFFSET(SystemConfig, AlowIp, 6164);
CFG_OFFSET(SystemConfig, AlarmClock, 6188);
