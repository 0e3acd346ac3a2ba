// The PlatformConfig and GB28181Config sections. Every text value is
// escaped: a password holding a quote must not break the document.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/config_log.h"
#include "base/xml_dom.h"
#include "config/config_sections.h"
#include "config/xml_fields.h"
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

#define F(m, form) XML_FIELD(PlatformConfig, m, form)
const XmlField kOrliskFields[] = {
    F(Enable, kInt),    F(Server, kText),  F(Port, kUns),        F(Username, kText),
    F(Password, kText), F(PlayTone, kInt), F(InRingTimes, kInt), F(reserved, kInt),
};
#undef F

#define F(m, form) XML_FIELD(GB28181Config, m, form)
const XmlField kGb28181Fields[] = {
    F(Enable, kInt),  F(nstreams, kInt), F(nChannelNum, kInt), F(hcId, kText),    F(hcIp, kText),
    F(hcName, kText), F(hcPwd, kText),   F(hcPort, kInt),      F(lcId, kText),    F(lcName, kText),
    F(lcPwd, kText),  F(lcPort, kInt),   F(camId, kText),      F(alarmId, kText),
};
#undef F

}  // namespace

extern "C" {

char* MakePlatformCfgXml(const PlatformConfig* c) {
  XmlText t;
  t.Container("PlatformConfig");
  t.Open("OrliskConfig");
  WriteFields(t, kOrliskFields, c);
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
  ReadFields(a.get(), kOrliskFields, c);
  return 0;
}

char* MakeGB28181CfgXml(const GB28181Config* c) {
  XmlText t;
  t.Container("GB28181Config");
  t.Open("GB28181");
  WriteFields(t, kGb28181Fields, c);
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
  ReadFields(a.get(), kGb28181Fields, c);
  return 0;
}

}  // extern "C"
