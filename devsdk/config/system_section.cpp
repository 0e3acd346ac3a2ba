// The SystemConfig section: writers and readers.
#include <unistd.h>

#include <cstring>

#include "base/config_log.h"
#include "base/config_util.h"
#include "base/xml_dom.h"
#include "config/config_platform.h"
#include "config/config_sections.h"
#include "config/xml_fields.h"
#include "config/xml_text.h"
#include "platform/tz_list.h"

namespace {

bool FieldIs(const char* field, size_t size, const char* name) {
  return strnlen(field, size) == strlen(name) && strncmp(field, name, size) == 0;
}

int Bounded(int32_t count, int max) { return count < 0 ? 0 : (count > max ? max : count); }

#define F(m, form) XML_FIELD(PTZConfig, m, form)
const XmlField kPtzFields[] = {
    F(Protocol, kText), F(ComPort, kInt), F(BaudRate, kInt),     F(DataBits, kInt),
    F(StopBits, kInt),  F(Verify, kText), F(FlowControl, kText), F(BootAction, kInt),
};
#undef F

#define F(m, form) XML_FIELD(PtzAfConfig, m, form)
const XmlField kPtzAfFields[] = {F(enable, kInt), F(type, kInt), F(bSendOnStart, kInt)};
#undef F

#define F(m, form) XML_FIELD(FunctionConfig, m, form)
const XmlField kFunctionFields[] = {F(FunctionName, kText), F(PresetNumber, kInt), F(Function, kText)};
// Written for the scan and orbit functions only, read for every one.
const XmlField kReserveValueField = F(ReserveValue, kInt);
#undef F

#define F(m, form) XML_FIELD(TimeConfig, m, form)
const XmlField kTimeFields[] = {F(TimeMode, kText), F(TimeZone, kInt)};
const XmlField kNtpFields[] = {F(ServerIP, kText), F(ServerPort, kInt), F(RefreshInterval, kInt)};
#undef F

#define F(m, form) XML_FIELD(SummerTimeConfig, m, form)
const XmlField kSummerTimeFields[] = {F(enable, kInt), XML_FIELD_AS(SummerTimeConfig, Auto, "auto", kInt),
                                      F(offset, kInt)};
#undef F

#define F(m, form) XML_FIELD(DstRule, m, form)
const XmlField kDstRuleFields[] = {F(month, kInt), F(week, kInt), F(weekday, kInt), F(hour, kInt)};
#undef F

#define F(m, form) XML_FIELD(Account, m, form)
const XmlField kAccountFields[] = {F(Username, kText), F(Password, kText), F(Group, kText), F(Status, kText)};
#undef F

#define F(m, form) XML_FIELD(SystemLogConfig, m, form)
const XmlField kLogFields[] = {
    F(LogLevel, kText),    F(MaxDay, kInt),     F(StoreMedia, kText),
    F(StorePolicy, kText), F(AutoBackup, kInt), F(BackupWay, kText),
};
#undef F

const XmlField kMiscFields[] = {XML_FIELD(MiscConfig, Language, kText)};

// The Time attribute holds three fields in one text: written and read in code.
#define F(m, form) XML_FIELD(MaintainConfig, m, form)
const XmlField kMaintainEnable = F(Enable, kInt);
const XmlField kMaintainDay = F(Day, kInt);
#undef F

#define F(m, form) XML_FIELD(AlowIpConfig, m, form)
const XmlField kAlowIpFields[] = {
    F(Enable, kInt), F(ipaddr1, kUns), F(ipaddr2, kUns), F(ipaddr3, kUns), F(ipaddr4, kUns), F(ipaddr5, kUns),
};
#undef F

#define F(m, form) XML_FIELD(AlarmOnEveryHour, m, form)
const XmlField kEveryHourFields[] = {
    F(enable, kInt),  F(from_hour, kInt), F(from_minute, kInt), F(from_second, kInt),
    F(to_hour, kInt), F(to_minute, kInt), F(to_second, kInt),
};
#undef F

#define F(m, form) XML_FIELD(AlarmClock, m, form)
const XmlField kClockFields[] = {F(enable, kInt), F(hour, kInt), F(minute, kInt), F(second, kInt)};
#undef F

}  // namespace

extern "C" {

char* MakePtzCfgXml(const PTZConfig* c) {
  XmlText t;
  t.Open("PTZConfig");
  WriteFields(t, kPtzFields, c);
  t.EndStart();
  t.OneLine("AfConfig");
  WriteFields(t, kPtzAfFields, &c->Af);
  t.EndEmpty();
  t.Container("AdvanceConfig");
  int n = Bounded(c->FunctionCount, kPtzMaxFunctions);
  for (int i = 0; i < n; ++i) {
    const FunctionConfig& f = c->Functions[i];
    t.Open("FunctionConfig");
    WriteFields(t, kFunctionFields, &f);
    if (FieldIs(f.FunctionName, sizeof(f.FunctionName), "ScanOn") ||
        FieldIs(f.FunctionName, sizeof(f.FunctionName), "Orbit")) {
      WriteField(t, kReserveValueField, &f);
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
  WriteFields(t, kTimeFields, c);
  t.EndStart();
  t.Open("NTPConfig");
  WriteFields(t, kNtpFields, c);
  t.EndEmpty();
  const SummerTimeConfig& s = c->SummerTime;
  t.OneLine("SummerTime");
  WriteFields(t, kSummerTimeFields, &s);
  t.EndStart();
  t.OneLine("start");
  WriteFields(t, kDstRuleFields, &s.start);
  t.EndEmpty();
  t.OneLine("end");
  WriteFields(t, kDstRuleFields, &s.end);
  t.EndEmpty();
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
    WriteFields(t, kAccountFields, &a);
    t.EndEmpty();
  }
  t.Close("UserConfig");
  return t.Release();
}

char* MakeSystemLogCfgXml(const SystemLogConfig* c) {
  XmlText t;
  t.Open("SystemLogConfig");
  WriteFields(t, kLogFields, c);
  t.EndEmpty();
  return t.Release();
}

char* MakeMiscCfgXml(const MiscConfig* c) {
  XmlText t;
  t.Open("MiscConfig");
  WriteFields(t, kMiscFields, c);
  t.EndEmpty();
  return t.Release();
}

char* MakeMaintainCfgXml(const MaintainConfig* c) {
  XmlText t;
  t.Open("MaintainConfig");
  WriteField(t, kMaintainEnable, c);
  WriteField(t, kMaintainDay, c);
  t.Addf("Time=\"%2d:%2d:%2d\"\r\n", c->Hour, c->Minute, c->Second);
  t.EndEmpty();
  return t.Release();
}

char* MakeAlowIpCfgXml(const AlowIpConfig* c) {
  XmlText t;
  t.Open("AlowIpConfig");
  WriteFields(t, kAlowIpFields, c);
  t.EndEmpty();
  return t.Release();
}

char* MakeAlarmClockCfgXml(const AlarmClockConfig* c) {
  XmlText t;
  t.Container("AlarmClockConfig");
  const AlarmOnEveryHour& h = c->EveryHour;
  t.OneLine("AlarmOnEveryHour");
  WriteFields(t, kEveryHourFields, &h);
  t.EndEmpty();
  t.Container("alarmclock");
  for (const AlarmClock& k : c->clock) {
    t.OneLine("clock");
    WriteFields(t, kClockFields, &k);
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
  ReadFields(a, kPtzFields, c);
  return 0;
}

int System_getPTZAfCfg(IXML_NamedNodeMap* a, PtzAfConfig* af) {
  ReadFields(a, kPtzAfFields, af);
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
    ReadFields(a.get(), kFunctionFields, &f);
    ReadField(a.get(), kReserveValueField, &f);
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
  ReadFields(a.get(), kDstRuleFields, r);
}

static bool RuleIs(const DstRule& r, int month, int week, int weekday) {
  return r.month == month && r.week == week && r.weekday == weekday;
}

int System_getSummerTime(IXML_NodeList* children, IXML_NamedNodeMap* attrs, TimeConfig* c) {
  ReadFields(attrs, kTimeFields, c);
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    if (NodeIs(node, "NTPConfig")) {
      IxmlMap a = AttrList(node);
      ReadFields(a.get(), kNtpFields, c);
    } else if (NodeIs(node, "SummerTime")) {
      SummerTimeConfig& s = c->SummerTime;
      memset(&s, 0, sizeof(s));
      IxmlMap a = AttrList(node);
      ReadFields(a.get(), kSummerTimeFields, &s);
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
    ReadFields(a.get(), kAccountFields, &acc);
  }
  c->Count = n;
  return 0;
}

int System_getLogCfg(IXML_NamedNodeMap* a, SystemLogConfig* c) {
  ReadFields(a, kLogFields, c);
  return 0;
}

int System_getMiscCfg(IXML_NamedNodeMap* a, MiscConfig* c) {
  ReadFields(a, kMiscFields, c);
  return 0;
}

int System_getMaintainCfg(IXML_NamedNodeMap* a, MaintainConfig* c) {
  ReadField(a, kMaintainEnable, c);
  if (ReadField(a, kMaintainDay, c) && (c->Day < 0 || c->Day > 7)) c->Day = 7;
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
  ReadFields(a, kAlowIpFields, c);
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
      ReadFields(a.get(), kEveryHourFields, &h);
    } else if (NodeIs(node, "alarmclock")) {
      memset(c->clock, 0, sizeof(c->clock));
      IxmlList kids = ChildList(node);
      size_t kp = 0;
      for (int i = 0; i < kAlarmClocks; ++i) {
        IXML_Node* k = ListElement(kids.get(), &kp);
        if (k == nullptr) break;
        IxmlMap a = AttrList(k);
        ReadFields(a.get(), kClockFields, &c->clock[i]);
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
