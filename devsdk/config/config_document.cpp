// The configuration document: frame, whole-document writer and reader,
// by-name reads, the version element, defaults and the factory restore.
#include "config/config_document.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/config_log.h"
#include "base/config_util.h"
#include "base/xml_dom.h"
#include "config/config_file.h"
#include "config/config_platform.h"
#include "config/config_sections.h"
#include "config/module_ids.h"
#include "config/xml_text.h"
#include "platform/product_table.h"
#include "platform/shell_cmd.h"

namespace {

const char kRootName[] = "ORLISKConfig";
const char kVersionName[] = "ConfigVersion";
// Logged for every missing element, whatever its name.
const char kNoElementMsg[] = "xmlDocument_getElementsByTagName(NetworkConfig) return NULL!";

const char* const kDefaultDirs[] = {"/mnt/nand/cust", "/opt/ch"};
const char* const kRestoreRemoves[] = {"/tmp/saveNVR_IP.cfg", "/mnt/nand/flag.wifi.configured",
                                       "/tmp/flag.wifi.configure.need"};

uint8_t* Part(GlobalConfig* cfg, const ModuleConfigEntry* e) {
  return reinterpret_cast<uint8_t*>(cfg) + e->offset;
}

// Reads one section element into its place in a record: a whole image for
// document sections, the section record itself otherwise.
int ReadSectionElement(const ModuleConfigEntry* e, IXML_Node* element, void* record) {
  if (e->reader == nullptr) return -1;  // that section's code is not in yet
  return e->reader(element, record);
}

struct LoadedDoc {
  IxmlDoc doc;
  IxmlList hold;
  IXML_Node* element = nullptr;
};

// Read, parse and find; false after logging what failed.
bool LoadElement(const char* path, const char* name, LoadedDoc* out, const char* parse_msg) {
  char* text = ReadWholeFile(path);
  if (text == nullptr) {
    CFG_LOG("can not read config file");
    return false;
  }
  out->doc = ParseConfigText(text);
  free(text);
  if (!out->doc) {
    CFG_LOG("%s", parse_msg);
    return false;
  }
  out->element = FirstElementByName(out->doc.get(), name, &out->hold);
  if (out->element == nullptr) {
    CFG_LOG("%s", kNoElementMsg);
    return false;
  }
  return true;
}

void LowerAscii(char* s) {
  for (; *s != '\0'; ++s) {
    if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s - 'A' + 'a');
  }
}

}  // namespace

extern "C" {

const char* GetConfigPath(void) { return cfgfile::kConfigPath; }

char* MakeConfigVersionXml(const char* version) {
  XmlText t;
  t.Add("\r\n<ConfigVersion Version=\"");
  t.AddEscaped(version, kConfigVersionSize);
  t.Add("\"></ConfigVersion>\r\n");
  return t.Release();
}

int InternalGetConfigVersion(IXML_NamedNodeMap* attrs, char* version) {
  memset(version, 0, kConfigVersionSize);
  CFG_LOG("found ConfigVersion tag");
  AttrText(attrs, "Version", version, kConfigVersionSize);
  return 0;
}

char* MakeConfigDocumentXml(GlobalConfig* cfg) {
  XmlText t;
  t.Add("<?xml version=\"1.0\" encoding=\"GB2312\" ?>\r\n<ORLISKConfig>");
  t.Take(MakeConfigVersionXml(cfg->Version));
  for (size_t i = 0; i < kDocumentSectionCount; ++i) {
    const ModuleConfigEntry* e = FindModuleConfig(kDocumentSectionIds[i]);
    // Sections whose code is not in the library yet are left out.
    if (e == nullptr || e->writer == nullptr) continue;
    t.Take(e->writer(Part(cfg, e)));
  }
  t.Add("</ORLISKConfig>\r\n");
  return t.Release();
}

int ReadConfigDocument(IXML_NodeList* root_children, GlobalConfig* cfg) {
  memset(cfg, 0, sizeof(*cfg));
  size_t pos = 0;
  while (IXML_Node* node = ListElement(root_children, &pos)) {
    const char* name = ixmlNode_getNodeName(node);
    printf("%s\n", name);
    if (strcmp(name, kVersionName) == 0) {
      IxmlMap a = AttrList(node);
      InternalGetConfigVersion(a.get(), cfg->Version);
      continue;
    }
    const ModuleConfigEntry* e = FindDocumentSection(name);
    if (e != nullptr) ReadSectionElement(e, node, Part(cfg, e));
  }
  return 0;
}

int ParseConfigXML(const char* path, GlobalConfig* cfg) {
  if (path == nullptr || cfg == nullptr) return -1;
  {
    // What killed saves left beside the file goes before it is loaded; a
    // file never saved here has no lock file and no temporaries of ours.
    cfgfile::SaveLock lock(path, false);
    if (lock.Held()) cfgfile::RemoveStaleTemporaries(path);
  }
  LoadedDoc d;
  if (!LoadElement(path, kRootName, &d, "ixmlParseBuffer error")) return -1;
  IxmlList kids = ChildList(d.element);
  return ReadConfigDocument(kids.get(), cfg);
}

int InternalGetCfgByName(const char* name, void* record) {
  if (name == nullptr || record == nullptr) return -1;
  std::string msg = std::string("ixmlParseBuffer error, cfgname=") + name;
  LoadedDoc d;
  if (!LoadElement(cfgfile::kConfigPath, name, &d, msg.c_str())) return -1;
  if (strcmp(name, kRootName) == 0) {
    IxmlList kids = ChildList(d.element);
    return ReadConfigDocument(kids.get(), static_cast<GlobalConfig*>(record));
  }
  if (strcmp(name, kVersionName) == 0) {
    IxmlMap a = AttrList(d.element);
    return InternalGetConfigVersion(a.get(), static_cast<char*>(record));
  }
  const ModuleConfigEntry* e = FindDocumentSection(name);
  if (e == nullptr) return 0;  // no such section: nothing to fill
  return ReadSectionElement(e, d.element, record);
}

int GetConfigVersion(char* version) { return InternalGetCfgByName(kVersionName, version); }

int GetSystemConfigByName(SystemConfig* c) { return InternalGetCfgByName("SystemConfig", c); }
int GetNetworkConfigByName(NetworkConfigNew* c) { return InternalGetCfgByName("NetworkConfig", c); }
int GetServerConfigByName(ServerConfig* c) { return InternalGetCfgByName("ServerConfig", c); }
int GetMediaConfigByName(MediaConfig* c) { return InternalGetCfgByName("MediaConfig", c); }
int GetMediaStreamConfigByName(MediaStreamConfig* c) {
  return InternalGetCfgByName("MediaStreamConfig", c);
}
int GetPlatformConfigByName(PlatformConfig* c) { return InternalGetCfgByName("PlatformConfig", c); }
int GetGB28181ConfigByName(GB28181Config* c) { return InternalGetCfgByName("GB28181Config", c); }
int GetRecordConfigByName(RecordConfig* c) { return InternalGetCfgByName("RecordConfig", c); }
int GetAlarmConfigByName(AlarmConfig* c) { return InternalGetCfgByName("AlarmConfig", c); }
int GetWholeConfigByName(GlobalConfig* c) { return InternalGetCfgByName(kRootName, c); }

int CheckUserConfigFileValidity(const char* path, int* valid) {
  if (valid == nullptr) return -1;
  *valid = 0;
  char* text = ReadWholeFile(path);
  if (text == nullptr) {
    CFG_LOG("can not read config file(%s)", path != nullptr ? path : "");
    return -1;
  }
  IxmlDoc doc = ParseConfigText(text);
  free(text);
  if (!doc) {
    CFG_LOG("ixmlParseBuffer error");
    return 0;
  }
  IxmlList hold;
  IXML_Node* root = FirstElementByName(doc.get(), kRootName, &hold);
  if (root == nullptr) {
    CFG_LOG("%s", kNoElementMsg);
    return 0;
  }
  std::unique_ptr<GlobalConfig> scratch(new (std::nothrow) GlobalConfig);
  if (!scratch) return -1;
  IxmlList kids = ChildList(root);
  ReadConfigDocument(kids.get(), scratch.get());
  *valid = 1;
  return 0;
}

int GetDefaultConfig(char* path, GlobalConfig* cfg) {
  if (path == nullptr || cfg == nullptr) return -1;
  char name[96];
  const char* model = GetProductTypeStr();
  snprintf(name, sizeof(name), "config.default.%s.xml", model != nullptr ? model : "");
  LowerAscii(name);
  const size_t kPathSize = 128;  // the callers' buffers hold at least this
  bool found = false;
  for (const char* dir : kDefaultDirs) {
    snprintf(path, kPathSize, "%s/%s", dir, name);
    bool last = dir == kDefaultDirs[sizeof(kDefaultDirs) / sizeof(kDefaultDirs[0]) - 1];
    if (!last && access(path, F_OK) != 0) continue;
    if (ParseConfigXML(path, cfg) == 0) {
      CFG_LOG("parse ok: %s", path);
      found = true;
      break;
    }
    CFG_LOG("parse failed: %s", path);
  }
  if (!found) return -1;
  CFG_LOG("product %d, use %s", GetProductType(), path);
  return 0;
}

int RestoreFactoryConfig(void) {
  for (const char* p : kRestoreRemoves) {
    char line[256];
    snprintf(line, sizeof(line), "rm -rf %s", p);
    SystemCmd(line);
  }
  std::unique_ptr<GlobalConfig> scratch(new (std::nothrow) GlobalConfig);
  if (!scratch) return -1;
  char path[128];
  if (GetDefaultConfig(path, scratch.get()) != 0) return -1;  // nothing to restore from
  std::string text;
  if (!cfgfile::ReadFile(path, &text)) return -1;
  // Copied through a temporary file: a failed copy leaves config.xml as it was.
  cfgfile::SaveLock lock(cfgfile::kConfigPath);
  if (lock.Held()) cfgfile::RemoveStaleTemporaries(cfgfile::kConfigPath);
  return cfgfile::WriteFileAtomic(cfgfile::kConfigPath, text.data(), text.size());
}

int GetNetworkCfgFromXML(const char* path, NetworkConfigNew* cfg) {
  if (path == nullptr || path[0] == '\0' || cfg == nullptr) return -1;
  memset(cfg, 0, sizeof(*cfg));
  char* text = ReadWholeFile(path);
  if (text == nullptr) return -1;
  IxmlDoc doc = ParseConfigText(text);
  free(text);
  if (!doc) return -1;
  IxmlList hold;
  IXML_Node* node = FirstElementByName(doc.get(), "NetworkConfig", &hold);
  if (node == nullptr) {
    CFG_LOG("%s", kNoElementMsg);
    return -1;
  }
  IxmlList kids = ChildList(node);
  return ReadNetworkConfigSection(kids.get(), cfg);
}

}  // extern "C"
