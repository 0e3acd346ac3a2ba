// The PlatformConfig and GB28181Config sections. Every text value is
// escaped: a password holding a quote must not break the document.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/config_log.h"
#include "base/xml_dom.h"
#include "config/config_sections.h"
#include "config/xml_text.h"

namespace {

const char kRegResultPath[] = "/tmp/flag_plat_reg_result";

// The registration result, when the platform adapter left a whole record.
void AddRegResult(XmlText& t) {
  int fd = open(kRegResultPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  PlatformRegResult r;
  ssize_t n = read(fd, &r, sizeof(r));
  close(fd);
  if (n != static_cast<ssize_t>(sizeof(r))) {
    CFG_LOG("read failed: %s.", kRegResultPath);
    return;
  }
  t.Int("RegResult", r.RegResult);
  t.Esc("PlatDevID", r.PlatDevID);
  t.Esc("reservedInfo", r.reservedInfo);
}

}  // namespace

extern "C" {

char* MakePlatformCfgXml(const PlatformConfig* c) {
  XmlText t;
  t.Container("PlatformConfig");
  t.Open("OrliskConfig");
  t.Int("Enable", c->Enable);
  t.Esc("Server", c->Server);
  t.Uns("Port", c->Port);
  t.Esc("Username", c->Username);
  t.Esc("Password", c->Password);
  t.Int("PlayTone", c->PlayTone);
  t.Int("InRingTimes", c->InRingTimes);
  t.Int("reserved", c->reserved);
  AddRegResult(t);
  t.EndEmpty();
  t.Close("PlatformConfig");
  return t.Release();
}

int ReadPlatformConfigSection(IXML_NodeList* children, PlatformConfig* c) {
  memset(c, 0, sizeof(*c));
  c->InRingTimes = 1;
  c->reserved = 1;
  IXML_Node* node = FirstChildByName(children, "OrliskConfig");
  if (node == nullptr) return 0;
  IxmlMap a = AttrList(node);
  AttrInt(a.get(), "Enable", &c->Enable);
  AttrText(a.get(), "Server", c->Server);
  uint32_t port = 0;
  if (AttrUns(a.get(), "Port", &port)) c->Port = static_cast<uint16_t>(port);
  AttrText(a.get(), "Username", c->Username);
  AttrText(a.get(), "Password", c->Password);
  AttrNarrow(a.get(), "PlayTone", &c->PlayTone);
  AttrNarrow(a.get(), "InRingTimes", &c->InRingTimes);
  AttrNarrow(a.get(), "reserved", &c->reserved);
  return 0;
}

char* MakeGB28181CfgXml(const GB28181Config* c) {
  XmlText t;
  t.Container("GB28181Config");
  t.Open("GB28181");
  t.Int("Enable", c->Enable);
  t.Int("nstreams", c->nstreams);
  t.Int("nChannelNum", c->nChannelNum);
  t.Esc("hcId", c->hcId);
  t.Esc("hcIp", c->hcIp);
  t.Esc("hcName", c->hcName);
  t.Esc("hcPwd", c->hcPwd);
  t.Int("hcPort", c->hcPort);
  t.Esc("lcId", c->lcId);
  t.Esc("lcName", c->lcName);
  t.Esc("lcPwd", c->lcPwd);
  t.Int("lcPort", c->lcPort);
  t.Esc("camId", c->camId);
  t.Esc("alarmId", c->alarmId);
  t.EndEmpty();
  t.Close("GB28181Config");
  return t.Release();
}

int InternalGetGB28181Cfg(IXML_NodeList* children, GB28181Config* c) {
  memset(c, 0, sizeof(*c));
  IXML_Node* node = FirstChildByName(children, "GB28181");
  if (node == nullptr) return 0;
  CFG_LOG("found GB28181 tag");
  IxmlMap a = AttrList(node);
  AttrInt(a.get(), "Enable", &c->Enable);
  AttrInt(a.get(), "nstreams", &c->nstreams);
  AttrInt(a.get(), "nChannelNum", &c->nChannelNum);
  AttrInt(a.get(), "hcPort", &c->hcPort);
  AttrInt(a.get(), "lcPort", &c->lcPort);
  AttrText(a.get(), "hcId", c->hcId);
  AttrText(a.get(), "hcIp", c->hcIp);
  AttrText(a.get(), "hcName", c->hcName);
  AttrText(a.get(), "hcPwd", c->hcPwd);
  AttrText(a.get(), "lcId", c->lcId);
  AttrText(a.get(), "lcName", c->lcName);
  AttrText(a.get(), "lcPwd", c->lcPwd);
  AttrText(a.get(), "camId", c->camId);
  AttrText(a.get(), "alarmId", c->alarmId);
  return 0;
}

}  // extern "C"
