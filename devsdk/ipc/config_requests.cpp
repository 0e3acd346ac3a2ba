#include "ipc/config_requests.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cctype>
#include <memory>

#include "base/config_log.h"
#include "base/shm_segment.h"
#include "config/config_document.h"
#include "config/config_lookup.h"
#include "config/config_platform.h"
#include "config/module_ids.h"
#include "config/shm_config.h"
#include "platform/product_table.h"

namespace {

int NotAnswered(SysMsgRecord* msg) {
  msg->length = 0;
  msg->result = -1;
  return -1;
}

// Writes the part (raw) or its XML text into the requester's slot. A part or
// text longer than the rest of the slot at msg->offset is not served here:
// it would run into the next process's slot.
int Answer(SysMsgRecord* msg, const ModuleConfigEntry& e, const void* part) {
  if (msg->flag != 0) {
    // The writer reads a private copy: other processes may rewrite fields
    // of the shared one meanwhile.
    std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[e.size]);
    if (!copy) return NotAnswered(msg);
    memcpy(copy.get(), part, e.size);
    char* text = e.writer(copy.get());
    if (text == nullptr) return NotAnswered(msg);
    size_t len = strlen(text);
    int rc = ShmWriteSlot(msg->offset, text, len);
    free(text);
    if (rc != 0) return NotAnswered(msg);
    msg->length = static_cast<int32_t>(len);
  } else {
    if (ShmWriteSlot(msg->offset, part, e.size) != 0) return NotAnswered(msg);
    msg->length = static_cast<int32_t>(e.size);
  }
  msg->result = 0;
  return 0;
}

// Formats into a local field and stores it with one copy, so a reader of the
// shared copy sees the old or the new text, never a cleared field.
void StoreAddr(char* field, uint32_t addr) {
  char text[64] = {};
  SdkPlatform().net_addr_to_str(addr, text, sizeof text);
  memcpy(field, text, sizeof text);
}

void StoreText(char* field, const char* value) {
  char text[64] = {};
  snprintf(text, sizeof text, "%s", value);
  memcpy(field, text, sizeof text);
}

// DHCP on: the live addresses of the interface replace the stored ones.
void RewriteLan(LANConfig* lan, bool dns) {
  if (lan->DHCP <= 0) return;
  NetIfInfo info;
  if (SdkPlatform().net_get_info("eth0", &info) != 0) return;
  StoreAddr(lan->IPAddress, info.ip);
  StoreAddr(lan->Netmask, info.netmask);
  StoreAddr(lan->Gateway, info.gateway);
  if (!dns) return;
  char dns1[64], dns2[64];
  if (SdkPlatform().net_get_two_dns(dns1, sizeof dns1, dns2, sizeof dns2) != 0) return;
  StoreText(lan->DNS1, dns1);
  StoreText(lan->DNS2, dns2);
}

void RewriteWifi(WIFIConfig* wifi) {
  if (wifi->DHCP <= 0) return;
  NetIfInfo info;
  if (SdkPlatform().net_get_info(SdkPlatform().net_get_wifi_sta_ifname(), &info) != 0) return;
  StoreAddr(wifi->IPAddress, info.ip);
  StoreAddr(wifi->Netmask, info.netmask);
  StoreAddr(wifi->Gateway, info.gateway);
}

bool LoadDefault(const char* path, GlobalConfig* scratch) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  if (ParseConfigXML(path, scratch) == 0) {
    CFG_LOG("parse ok: %s", path);
    return true;
  }
  CFG_LOG("parse failed: %s", path);
  return false;
}

int AnswerPart(SysMsgRecord* msg, const ModuleConfigEntry& e) {
  GlobalConfig* cfg = WaitShmConfig();
  if (cfg == nullptr) return NotAnswered(msg);
  unsigned char* image = reinterpret_cast<unsigned char*>(cfg);
  switch (e.get_id) {
    case 300:
    case 305:
      RewriteLan(&cfg->Network.Lan, e.get_id == 305);
      break;
    case 306:
      RewriteWifi(&cfg->Network.Wifi);
      break;
    case 500:
      ShowMediaConfig(&cfg->Media, 1);
      break;
    default:
      break;
  }
  return Answer(msg, e, image + e.offset);
}

enum EntryLog { kLogPmsgCmd, kLogCmd, kLogNone };

struct Range {
  int lo, hi;
  const char* name;  // the dispatcher, for its log lines
  EntryLog entry;
  bool alarm_spelling;  // "undefined" rather than "undifined"
};

const Range kSystem = {200, 249, "ProcGetSystemConfig", kLogPmsgCmd, false};
const Range kNetwork = {300, 349, "ProcGetNetworkConfig", kLogCmd, false};
const Range kServer = {400, 449, "ProcGetServerConfig", kLogCmd, false};
const Range kMedia = {500, 549, "ProcGetMediaConfig", kLogNone, false};
const Range kStream = {600, 649, "ProcGetStreamConfig", kLogCmd, false};
const Range kPlatform = {650, 679, "ProcGetPlatformConfig", kLogCmd, false};
const Range kGB28181 = {680, 682, "ProcGetGB28181Config", kLogCmd, false};
const Range kRecord = {700, 749, "ProcGetRecordConfig", kLogCmd, false};
const Range kAlarm = {800, 849, "ProcGetAlarmConfig", kLogCmd, true};

int Dispatch(SysMsgRecord* msg, const Range& r) {
  if (msg == nullptr) return -1;
  if (r.entry == kLogPmsgCmd) {
    slog_print(8, 7, SLOG_PREFIX_FMT "pMsg->cmd=%d\n\n", r.name, SLOG_PREFIX_LINE, msg->cmd);
  } else if (r.entry == kLogCmd) {
    slog_print(8, 7, SLOG_PREFIX_FMT "cmd = %d\n\n", r.name, SLOG_PREFIX_LINE, msg->cmd);
  }
  const ModuleConfigEntry* e = msg->cmd >= r.lo && msg->cmd <= r.hi ? FindModuleConfig(msg->cmd) : nullptr;
  if (e == nullptr) {
    if (r.alarm_spelling) {
      slog_print(8, 7, SLOG_PREFIX_FMT "Got undefined msg, cmd=%d\n\n", r.name, SLOG_PREFIX_LINE, msg->cmd);
    } else {
      slog_print(8, 7, SLOG_PREFIX_FMT "Got undifined msg, cmd=%d\n\n", r.name, SLOG_PREFIX_LINE, msg->cmd);
    }
    return -1;
  }
  if (e->offset < 0) return NetworkGetDefaultLANConfig(msg);
  return AnswerPart(msg, *e);
}

}  // namespace

extern "C" {

int ProcGetSystemConfig(SysMsgRecord* msg) { return Dispatch(msg, kSystem); }
int ProcGetNetworkConfig(SysMsgRecord* msg) { return Dispatch(msg, kNetwork); }
int ProcGetServerConfig(SysMsgRecord* msg) { return Dispatch(msg, kServer); }
int ProcGetMediaConfig(SysMsgRecord* msg) { return Dispatch(msg, kMedia); }
int ProcGetStreamConfig(SysMsgRecord* msg) { return Dispatch(msg, kStream); }
int ProcGetPlatformConfig(SysMsgRecord* msg) { return Dispatch(msg, kPlatform); }
int ProcGetGB28181Config(SysMsgRecord* msg) { return Dispatch(msg, kGB28181); }
int ProcGetRecordConfig(SysMsgRecord* msg) { return Dispatch(msg, kRecord); }
int ProcGetAlarmConfig(SysMsgRecord* msg) { return Dispatch(msg, kAlarm); }

int NetworkGetDefaultLANConfig(SysMsgRecord* msg) {
  const ModuleConfigEntry* e = FindModuleConfig(337);
  GlobalConfig* cfg = WaitShmConfig();
  if (cfg == nullptr || e == nullptr) return NotAnswered(msg);
  char name[96];
  snprintf(name, sizeof name, "config.default.%s.xml", GetProductTypeStr());
  for (char* p = name; *p; ++p) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  std::unique_ptr<GlobalConfig> scratch(new (std::nothrow) GlobalConfig());
  if (!scratch) return NotAnswered(msg);
  char path[160];
  snprintf(path, sizeof path, "/mnt/nand/cust/%s", name);
  if (!LoadDefault(path, scratch.get())) {
    snprintf(path, sizeof path, "/opt/ch/%s", name);
    if (ParseConfigXML(path, scratch.get()) == 0) {
      CFG_LOG("parse ok: %s", path);
    } else {
      CFG_LOG("parse failed: %s!", path);
      memcpy(scratch.get(), cfg, sizeof(GlobalConfig));
      StoreText(scratch->Network.Lan.IPAddress, "192.168.0.123");
    }
  }
  return Answer(msg, *e, &scratch->Network.Lan);
}

int ConfigRequestDispatch(SysMsgRecord* msg) {
  static int (*const kDispatchers[])(SysMsgRecord*) = {
      ProcGetAlarmConfig,    ProcGetRecordConfig,   ProcGetServerConfig,
      ProcGetSystemConfig,   ProcGetNetworkConfig,  ProcGetMediaConfig,
      ProcGetStreamConfig,   ProcGetPlatformConfig, ProcGetGB28181Config,
  };
  static const Range* const kRanges[] = {&kAlarm, &kRecord, &kServer, &kSystem, &kNetwork,
                                         &kMedia, &kStream, &kPlatform, &kGB28181};
  if (msg == nullptr) return -1;
  for (size_t i = 0; i < sizeof kRanges / sizeof kRanges[0]; ++i) {
    if (msg->cmd >= kRanges[i]->lo && msg->cmd <= kRanges[i]->hi) return kDispatchers[i](msg);
  }
  return -1;
}

}  // extern "C"
