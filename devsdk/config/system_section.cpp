// The SystemConfig section: writers and readers.
#include <unistd.h>

#include <cstring>

#include "base/config_log.h"
#include "base/config_util.h"
#include "base/xml_dom.h"
#include "config/config_platform.h"
#include "config/config_sections.h"
#include "config/xml_text.h"
#include "platform/tz_list.h"

namespace {

bool FieldIs(const char* field, size_t size, const char* name) {
  return strnlen(field, size) == strlen(name) && strncmp(field, name, size) == 0;
}

int Bounded(int32_t count, int max) { return count < 0 ? 0 : (count > max ? max : count); }

}  // namespace

extern "C" {

char* MakePtzCfgXml(const PTZConfig* c) {
  XmlText t;
  t.Open("PTZConfig");
  t.Esc("Protocol", c->Protocol);
  t.Int("ComPort", c->ComPort);
  t.Int("BaudRate", c->BaudRate);
  t.Int("DataBits", c->DataBits);
  t.Int("StopBits", c->StopBits);
  t.Esc("Verify", c->Verify);
  t.Esc("FlowControl", c->FlowControl);
  t.Int("BootAction", c->BootAction);
  t.EndStart();
  t.OneLine("AfConfig");
  t.Int("enable", c->Af.enable);
  t.Int("type", c->Af.type);
  t.Int("bSendOnStart", c->Af.bSendOnStart);
  t.EndEmpty();
  t.Container("AdvanceConfig");
  int n = Bounded(c->FunctionCount, kPtzMaxFunctions);
  for (int i = 0; i < n; ++i) {
    const FunctionConfig& f = c->Functions[i];
    t.Open("FunctionConfig");
    t.Esc("FunctionName", f.FunctionName);
    t.Int("PresetNumber", f.PresetNumber);
    t.Esc("Function", f.Function);
    if (FieldIs(f.FunctionName, sizeof(f.FunctionName), "ScanOn") ||
        FieldIs(f.FunctionName, sizeof(f.FunctionName), "Orbit")) {
      t.Int("ReserveValue", f.ReserveValue);
    }
    t.EndEmpty();
  }
  t.Close("AdvanceConfig");
  t.Close("PTZConfig");
  return t.Release();
}

char* MakeTimeCfgXml(const TimeConfig* c) {
  XmlText t;
  t.Open("TimeConfig");
  t.Esc("TimeMode", c->TimeMode);
  t.Int("TimeZone", c->TimeZone);
  t.EndStart();
  t.Open("NTPConfig");
  t.Esc("ServerIP", c->ServerIP);
  t.Int("ServerPort", c->ServerPort);
  t.Int("RefreshInterval", c->RefreshInterval);
  t.EndEmpty();
  const SummerTimeConfig& s = c->SummerTime;
  t.Addf("<SummerTime enable=\"%d\" auto=\"%d\" offset=\"%d\" >\r\n", s.enable, s.Auto, s.offset);
  const struct {
    const char* name;
    const DstRule& r;
  } rules[] = {{"start", s.start}, {"end", s.end}};
  for (const auto& r : rules) {
    t.Addf("<%s month=\"%d\" week=\"%d\" weekday=\"%d\" hour=\"%d\" />\r\n", r.name, r.r.month,
           r.r.week, r.r.weekday, r.r.hour);
  }
  t.Close("SummerTime");
  t.Close("TimeConfig");
  return t.Release();
}

char* MakeUserCfgXml(const UserConfig* c) {
  XmlText t;
  t.Container("UserConfig");
  int n = Bounded(c->Count, kMaxAccounts);
  for (int i = 0; i < n; ++i) {
    const Account& a = c->Accounts[i];
    t.OneLine("Account");
    t.Esc("Username", a.Username);
    t.Esc("Password", a.Password);
    t.Esc("Group", a.Group);
    t.Esc("Status", a.Status);
    t.EndEmpty();
  }
  t.Close("UserConfig");
  return t.Release();
}

char* MakeSystemLogCfgXml(const SystemLogConfig* c) {
  XmlText t;
  t.Open("SystemLogConfig");
  t.Esc("LogLevel", c->LogLevel);
  t.Int("MaxDay", c->MaxDay);
  t.Esc("StoreMedia", c->StoreMedia);
  t.Esc("StorePolicy", c->StorePolicy);
  t.Int("AutoBackup", c->AutoBackup);
  t.Esc("BackupWay", c->BackupWay);
  t.EndEmpty();
  return t.Release();
}

char* MakeMiscCfgXml(const MiscConfig* c) {
  XmlText t;
  t.Open("MiscConfig");
  t.Esc("Language", c->Language);
  t.EndEmpty();
  return t.Release();
}

char* MakeMaintainCfgXml(const MaintainConfig* c) {
  XmlText t;
  t.Open("MaintainConfig");
  t.Int("Enable", c->Enable);
  t.Int("Day", c->Day);
  t.Addf("Time=\"%2d:%2d:%2d\"\r\n", c->Hour, c->Minute, c->Second);
  t.EndEmpty();
  return t.Release();
}

char* MakeAlowIpCfgXml(const AlowIpConfig* c) {
  XmlText t;
  t.Open("AlowIpConfig");
  t.Int("Enable", c->Enable);
  t.Uns("ipaddr1", c->ipaddr1);
  t.Uns("ipaddr2", c->ipaddr2);
  t.Uns("ipaddr3", c->ipaddr3);
  t.Uns("ipaddr4", c->ipaddr4);
  t.Uns("ipaddr5", c->ipaddr5);
  t.EndEmpty();
  return t.Release();
}

char* MakeAlarmClockCfgXml(const AlarmClockConfig* c) {
  XmlText t;
  t.Container("AlarmClockConfig");
  const AlarmOnEveryHour& h = c->EveryHour;
  t.OneLine("AlarmOnEveryHour");
  t.Int("enable", h.enable);
  t.Int("from_hour", h.from_hour);
  t.Int("from_minute", h.from_minute);
  t.Int("from_second", h.from_second);
  t.Int("to_hour", h.to_hour);
  t.Int("to_minute", h.to_minute);
  t.Int("to_second", h.to_second);
  t.EndEmpty();
  t.Container("alarmclock");
  for (const AlarmClock& k : c->clock) {
    t.OneLine("clock");
    t.Int("enable", k.enable);
    t.Int("hour", k.hour);
    t.Int("minute", k.minute);
    t.Int("second", k.second);
    t.EndEmpty();
  }
  t.Close("alarmclock");
  t.Close("AlarmClockConfig");
  return t.Release();
}

char* MakeSystemCfgXml(const SystemConfig* c) {
  XmlText t;
  t.Container("SystemConfig");
  t.Take(MakePtzCfgXml(&c->Ptz));
  t.Take(MakeTimeCfgXml(&c->Time));
  t.Take(MakeUserCfgXml(&c->User));
  t.Take(MakeSystemLogCfgXml(&c->Log));
  t.Take(MakeMiscCfgXml(&c->Misc));
  t.Take(MakeMaintainCfgXml(&c->Maintain));
  t.Take(MakeAlowIpCfgXml(&c->AlowIp));
  t.Take(MakeAlarmClockCfgXml(&c->AlarmClock));
  t.Close("SystemConfig");
  return t.Release();
}

int System_getPTZCommonCfg(IXML_NamedNodeMap* a, PTZConfig* c) {
  AttrText(a, "Protocol", c->Protocol);
  AttrText(a, "Verify", c->Verify);
  AttrText(a, "FlowControl", c->FlowControl);
  AttrInt(a, "ComPort", &c->ComPort);
  AttrInt(a, "BaudRate", &c->BaudRate);
  AttrInt(a, "DataBits", &c->DataBits);
  AttrInt(a, "StopBits", &c->StopBits);
  AttrInt(a, "BootAction", &c->BootAction);
  return 0;
}

int System_getPTZAfCfg(IXML_NamedNodeMap* a, PtzAfConfig* af) {
  AttrInt(a, "enable", &af->enable);
  AttrInt(a, "type", &af->type);
  AttrInt(a, "bSendOnStart", &af->bSendOnStart);
  return 0;
}

int System_getPTZAdvanceCfg(IXML_NodeList* children, int32_t* count, FunctionConfig* entries) {
  int n = 0;
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    if (!NodeIs(node, "FunctionConfig")) continue;
    if (n >= kPtzMaxFunctions) break;  // the entry table holds 64
    FunctionConfig& f = entries[n++];
    memset(&f, 0, sizeof(f));
    f.ReserveValue = -1;
    IxmlMap a = AttrList(node);
    AttrText(a.get(), "FunctionName", f.FunctionName);
    AttrInt(a.get(), "PresetNumber", &f.PresetNumber);
    AttrText(a.get(), "Function", f.Function);
    AttrInt(a.get(), "ReserveValue", &f.ReserveValue);
    if (FieldIs(f.FunctionName, sizeof(f.FunctionName), "ScanOn")) {
      if (f.ReserveValue < 1 || f.ReserveValue > 100) f.ReserveValue = 50;
    } else if (FieldIs(f.FunctionName, sizeof(f.FunctionName), "Orbit")) {
      if (f.ReserveValue < 0 || f.ReserveValue > 60) f.ReserveValue = 10;
    }
  }
  *count = n;
  return 0;
}

int System_getPTZCfg(IXML_Node* element, PTZConfig* c) {
  c->Af.type = 0;
  c->Af.enable = access("/opt/ch/af.flag", F_OK) == 0 ? 1 : 0;
  c->Af.bSendOnStart = access("/opt/ch/flag.af.init.disable", F_OK) == 0 ? 0 : 1;
  IxmlMap attrs = AttrList(element);
  System_getPTZCommonCfg(attrs.get(), c);
  IxmlList kids = ChildList(element);
  size_t pos = 0;
  while (IXML_Node* node = ListElement(kids.get(), &pos)) {
    if (NodeIs(node, "AdvanceConfig")) {
      IxmlList fk = ChildList(node);
      System_getPTZAdvanceCfg(fk.get(), &c->FunctionCount, c->Functions);
    } else if (NodeIs(node, "AfConfig")) {
      IxmlMap fa = AttrList(node);
      System_getPTZAfCfg(fa.get(), &c->Af);
    }
  }
  return 0;
}

static void ReadDstRule(IXML_Node* node, DstRule* r) {
  IxmlMap a = AttrList(node);
  AttrNarrow(a.get(), "month", &r->month);
  AttrNarrow(a.get(), "week", &r->week);
  AttrNarrow(a.get(), "weekday", &r->weekday);
  AttrNarrow(a.get(), "hour", &r->hour);
}

static bool RuleIs(const DstRule& r, int month, int week, int weekday) {
  return r.month == month && r.week == week && r.weekday == weekday;
}

int System_getSummerTime(IXML_NodeList* children, IXML_NamedNodeMap* attrs, TimeConfig* c) {
  AttrText(attrs, "TimeMode", c->TimeMode);
  AttrInt(attrs, "TimeZone", &c->TimeZone);
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    if (NodeIs(node, "NTPConfig")) {
      IxmlMap a = AttrList(node);
      AttrText(a.get(), "ServerIP", c->ServerIP);
      AttrNarrow(a.get(), "ServerPort", &c->ServerPort);
      AttrInt(a.get(), "RefreshInterval", &c->RefreshInterval);
    } else if (NodeIs(node, "SummerTime")) {
      SummerTimeConfig& s = c->SummerTime;
      memset(&s, 0, sizeof(s));
      IxmlMap a = AttrList(node);
      AttrNarrow(a.get(), "enable", &s.enable);
      AttrNarrow(a.get(), "auto", &s.Auto);
      AttrNarrow(a.get(), "offset", &s.offset);
      IxmlList rk = ChildList(node);
      size_t rp = 0;
      while (IXML_Node* r = ListElement(rk.get(), &rp)) {
        if (NodeIs(r, "start")) ReadDstRule(r, &s.start);
        if (NodeIs(r, "end")) ReadDstRule(r, &s.end);
      }
      CFG_LOG("enable %d, offset %d, from %u month %u week %u weekday %u hour to %u month %u "
              "week %u weekday %u hour",
              s.enable, s.offset, s.start.month, s.start.week, s.start.weekday, s.start.hour,
              s.end.month, s.end.week, s.end.weekday, s.end.hour);
    }
  }
  if (c->TimeZone < 0) c->TimeZone = 1200;
  const SummerTimeConfig& s = c->SummerTime;
  // An unset rule (all zero, or the 1/1/0 placeholder at both ends) takes the
  // zone's own daylight-saving rule.
  if ((RuleIs(s.start, 0, 0, 0) && RuleIs(s.end, 0, 0, 0)) ||
      (RuleIs(s.start, 1, 1, 0) && RuleIs(s.end, 1, 1, 0))) {
    TimeZoneItem* list = LoadTimeZoneList();
    for (const TimeZoneItem* it = list; it; it = it->next) {
      if (it->zone_code >= 0 && it->zone_code == c->TimeZone) {
        c->SummerTime.start = DstRule{it->start[0], it->start[1], it->start[2], it->start[3]};
        c->SummerTime.end = DstRule{it->end[0], it->end[1], it->end[2], it->end[3]};
        break;
      }
    }
    FreeTimeZoneList(list);
  }
  return 0;
}

int System_getUserCfg(IXML_NodeList* children, UserConfig* c) {
  int n = 0;
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    if (!NodeIs(node, "Account")) continue;
    if (n >= kMaxAccounts) break;
    Account& acc = c->Accounts[n++];
    IxmlMap a = AttrList(node);
    AttrText(a.get(), "Username", acc.Username);
    AttrText(a.get(), "Password", acc.Password);
    AttrText(a.get(), "Group", acc.Group);
    AttrText(a.get(), "Status", acc.Status);
  }
  c->Count = n;
  return 0;
}

int System_getLogCfg(IXML_NamedNodeMap* a, SystemLogConfig* c) {
  AttrText(a, "LogLevel", c->LogLevel);
  AttrInt(a, "MaxDay", &c->MaxDay);
  AttrText(a, "StoreMedia", c->StoreMedia);
  AttrText(a, "StorePolicy", c->StorePolicy);
  AttrInt(a, "AutoBackup", &c->AutoBackup);
  AttrText(a, "BackupWay", c->BackupWay);
  return 0;
}

int System_getMiscCfg(IXML_NamedNodeMap* a, MiscConfig* c) {
  AttrText(a, "Language", c->Language);
  return 0;
}

int System_getMaintainCfg(IXML_NamedNodeMap* a, MaintainConfig* c) {
  AttrInt(a, "Enable", &c->Enable);
  if (AttrInt(a, "Day", &c->Day) && (c->Day < 0 || c->Day > 7)) c->Day = 7;
  const char* time = AttrRaw(a, "Time");
  if (time != nullptr) {
    char text[16];
    LowerText(time, text, sizeof(text));
    int h, m, s;
    GetTime(text, &h, &m, &s);
    c->Hour = h;
    c->Minute = m;
    c->Second = s;
  }
  return 0;
}

int System_getAlowIp(IXML_NamedNodeMap* a, AlowIpConfig* c) {
  memset(c, 0, sizeof(*c));
  AttrInt(a, "Enable", &c->Enable);
  AttrUns(a, "ipaddr1", &c->ipaddr1);
  AttrUns(a, "ipaddr2", &c->ipaddr2);
  AttrUns(a, "ipaddr3", &c->ipaddr3);
  AttrUns(a, "ipaddr4", &c->ipaddr4);
  AttrUns(a, "ipaddr5", &c->ipaddr5);
  return 0;
}

int System_getAlarmClock(IXML_NodeList* children, AlarmClockConfig* c) {
  memset(c, 0, sizeof(*c));
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    if (NodeIs(node, "AlarmOnEveryHour")) {
      memset(c, 0, sizeof(*c));
      IxmlMap a = AttrList(node);
      AlarmOnEveryHour& h = c->EveryHour;
      AttrNarrow(a.get(), "enable", &h.enable);
      AttrNarrow(a.get(), "from_hour", &h.from_hour);
      AttrNarrow(a.get(), "from_minute", &h.from_minute);
      AttrNarrow(a.get(), "from_second", &h.from_second);
      AttrNarrow(a.get(), "to_hour", &h.to_hour);
      AttrNarrow(a.get(), "to_minute", &h.to_minute);
      AttrNarrow(a.get(), "to_second", &h.to_second);
    } else if (NodeIs(node, "alarmclock")) {
      memset(c->clock, 0, sizeof(c->clock));
      IxmlList kids = ChildList(node);
      size_t kp = 0;
      for (int i = 0; i < kAlarmClocks; ++i) {
        IXML_Node* k = ListElement(kids.get(), &kp);
        if (k == nullptr) break;
        IxmlMap a = AttrList(k);
        AttrNarrow(a.get(), "enable", &c->clock[i].enable);
        AttrNarrow(a.get(), "hour", &c->clock[i].hour);
        AttrNarrow(a.get(), "minute", &c->clock[i].minute);
        AttrNarrow(a.get(), "second", &c->clock[i].second);
      }
    }
  }
  return 0;
}

int ReadSystemConfigSection(IXML_NodeList* children, SystemConfig* c) {
  memset(c, 0, sizeof(*c));
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    IxmlList kids = ChildList(node);
    IxmlMap attrs = AttrList(node);
    if (NodeIs(node, "PTZConfig")) {
      System_getPTZCfg(node, &c->Ptz);
    } else if (NodeIs(node, "UserConfig")) {
      System_getUserCfg(kids.get(), &c->User);
    } else if (NodeIs(node, "TimeConfig")) {
      System_getSummerTime(kids.get(), attrs.get(), &c->Time);
    } else if (NodeIs(node, "SystemLogConfig")) {
      System_getLogCfg(attrs.get(), &c->Log);
    } else if (NodeIs(node, "MiscConfig")) {
      System_getMiscCfg(attrs.get(), &c->Misc);
    } else if (NodeIs(node, "MaintainConfig")) {
      System_getMaintainCfg(attrs.get(), &c->Maintain);
    } else if (NodeIs(node, "AlowIpConfig")) {
      System_getAlowIp(attrs.get(), &c->AlowIp);
    } else if (NodeIs(node, "AlarmClockConfig")) {
      System_getAlarmClock(kids.get(), &c->AlarmClock);
    }
  }
  return 0;
}

}  // extern "C"
