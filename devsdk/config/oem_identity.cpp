// OEM identity files, the built-in device types, the identity chip's P2P ids
// and the product version.
#include "config/oem_identity.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "base/config_util.h"
#include "base/slog.h"
#include "base/xml_dom.h"
#include "base/xml_escape.h"
#include "config/config_file.h"
#include "platform/product_table.h"

namespace {

constexpr const char* kCustOem = "/mnt/nand/cust/specific.xml";
constexpr const char* kFactoryOem = "/opt/ch/specific.xml";
constexpr const char* kCustOnvif = "/mnt/nand/cust/onvif_oem.xml";
constexpr const char* kFactoryOnvif = "/opt/ch/onvif_oem.xml";
constexpr const char* kKvFile = "/mnt/nand/kv.config.xml";
constexpr int kChipBlock = 256;

const unsigned char kCorlipFixed[96] = {
#include "corlip_block.inc"
};

// A field of a record by attribute name.
struct Field {
  const char* name;
  size_t offset;
};

#define OEM_FIELD(f) {#f, offsetof(OemInfo, f)}
const Field kOemFields[] = {OEM_FIELD(DEVICETYPE), OEM_FIELD(OEMVERSION), OEM_FIELD(OEMBUILDTIME),
                            OEM_FIELD(SN),         OEM_FIELD(HW),         OEM_FIELD(ETHMAC),
                            OEM_FIELD(WIFIMAC),    OEM_FIELD(MBL),        OEM_FIELD(LANGUAGE)};
#undef OEM_FIELD
#define KV_FIELD(f) {#f, offsetof(KvConfigInfo, f)}
const Field kKvFields[] = {KV_FIELD(DEVICETYPE), KV_FIELD(EXTNUMBER),    KV_FIELD(MAINNUMBER), KV_FIELD(EXTNAME),
                           KV_FIELD(ADDRESSBOXIP), KV_FIELD(NOTES), KV_FIELD(MANAGECENTER)};
#undef KV_FIELD
#define ONVIF_FIELD(f) {#f, offsetof(OnvifOemInfo, f)}
const Field kOnvifFields[] = {ONVIF_FIELD(name), ONVIF_FIELD(location), ONVIF_FIELD(city),
                              ONVIF_FIELD(manufacturer), ONVIF_FIELD(model)};
#undef ONVIF_FIELD

bool ReadText(const char* path, std::string* out) { return cfgfile::ReadFile(path, out); }

// Parses xml and fills the fields from the attributes of every `element`
// under `root` (each field at most 31 characters). 0 or -1 with the Part's
// log lines.
template <size_t N>
int ParseRecord(const char* xml, const char* root, const char* element, const Field (&fields)[N], char* record,
                const char* root_log) {
  IxmlDoc doc = ParseConfigText(xml != nullptr ? xml : "");
  if (!doc) {
    SLOGF(1, 7, "ixmlParseBuffer error\r\n\n");
    return -1;
  }
  IxmlList hold;
  IXML_Node* top = FirstElementByName(doc.get(), root, &hold);
  if (top == nullptr) {
    SLOG(1, 7, "%s", root_log);
    return -1;
  }
  IxmlList children = ChildList(top);
  size_t pos = 0;
  for (IXML_Node* n = ListElement(children.get(), &pos); n != nullptr; n = ListElement(children.get(), &pos)) {
    if (!NodeIs(n, element)) continue;
    IxmlMap attrs = AttrList(n);
    for (const Field& f : fields) AttrText(attrs.get(), f.name, record + f.offset, 32);
  }
  return 0;
}

// Each value escaped with the five entities; a value holds at most 31
// characters.
std::string Esc(const char* v) { return XmlAttrEscape(v, XmlApos::kEntity, 31); }

int ReadChip(unsigned char block[kChipBlock]) {
  const int fd = open("/dev/cry", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    printf("Get ID failed");
    return -1;
  }
  const ssize_t n = read(fd, block, kChipBlock);
  close(fd);
  if (n != kChipBlock) {
    printf("read /dev/cry failed, ret=%d!\n", static_cast<int>(n));
    return -1;
  }
  return 0;
}

// Bytes 0-39 only: the payload from byte 40 holds the services' ids.
void PrintBlock(const unsigned char* block) {
  for (int i = 0; i < 40; ++i) {
    printf("%02x ", block[i]);
    if (i % 16 == 15) printf("\n");
  }
  printf("\n");
}

uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Whole or not at all.
bool WriteBytes(const char* path, const unsigned char* data, size_t len) {
  return cfgfile::WriteFileAtomic(path, reinterpret_cast<const char*>(data), len) == 0;
}

bool FileHolds(const char* path, const char* tag) {
  std::string s;
  return ReadText(path, &s) && s.find(tag) != std::string::npos;
}

const char* DefaultDeviceType() {
  const int product = GetProductType();
  const bool gq = FileHolds("/etc/filesys.ver", "_GQ");
  const bool kv = FileHolds("/etc/filesys.ver", "_KV");
  if (gq) return product == 0xB003 ? "ZUNT-U35G" : "";
  if (kv) return product == 0xB201 ? "KV-310B" : "";
  static const struct {
    int product;
    const char* type;
  } kPlain[] = {{0xB202, "NX-IPC3600"}, {0xB203, "NX-IPC2900"}, {0xB204, "NX-IPC360U"},
                {0xB208, "NX-IPC851X"}, {0xB20A, "NX-IPC361U"}, {0xB20B, "NX-IPC3610"}};
  for (const auto& r : kPlain)
    if (r.product == product) return r.type;
  return "";
}

}  // namespace

extern "C" {

int GetOemInfo_byxml(const char* xml, OemInfo* info) {
  if (info == nullptr) return -1;
  memset(info, 0, sizeof *info);
  return ParseRecord(xml, "OEM_CONFIG", "SYSTEM", kOemFields, reinterpret_cast<char*>(info),
                     "xmlDocument_getElementsByTagName(OEM_CONFIG) return NULL!");
}

int GetOemInfo(OemInfo* info) {
  if (info == nullptr) return -1;
  memset(info, 0, sizeof *info);
  std::string text;
  if (ReadText(kCustOem, &text) || ReadText(kFactoryOem, &text)) return GetOemInfo_byxml(text.c_str(), info);
  SLOGF(1, 7, "can not read oem specific config file\r\n\n");
  snprintf(info->DEVICETYPE, sizeof info->DEVICETYPE, "%s", DefaultDeviceType());
  return 0;
}

int GetOemInfoDefault(OemInfo* info) {
  if (info == nullptr) return -1;
  std::string text;
  if (!ReadText(kFactoryOem, &text)) return -1;
  return GetOemInfo_byxml(text.c_str(), info);
}

int SaveOemInfo(const OemInfo* info) {
  if (info == nullptr) return -1;
  char xml[4096];
  const int n =
      snprintf(xml, sizeof xml,
               "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n<OEM_CONFIG>\r\n<SYSTEM DEVICETYPE=\"%s\" "
               "OEMVERSION=\"%s\" OEMBUILDTIME=\"%s\" SN=\"%s\" HW=\"%s\" ETHMAC=\"%s\" WIFIMAC=\"%s\" MBL=\"%s\" "
               "LANGUAGE=\"%s\"\r\n />\r\n</OEM_CONFIG>\r\n",
               Esc(info->DEVICETYPE).c_str(), Esc(info->OEMVERSION).c_str(), Esc(info->OEMBUILDTIME).c_str(),
               Esc(info->SN).c_str(), Esc(info->HW).c_str(), Esc(info->ETHMAC).c_str(), Esc(info->WIFIMAC).c_str(),
               Esc(info->MBL).c_str(), Esc(info->LANGUAGE).c_str());
  const size_t len = n < 0 ? 0 : (static_cast<size_t>(n) < sizeof xml ? static_cast<size_t>(n) : sizeof xml - 1);
  if (cfgfile::WriteFileAtomic(kCustOem, xml, len) != 0) {
    SLOG(1, 7, "open oem file for write fail");
    return -1;
  }
  return 0;
}

int GetOnvifOemInfo(OnvifOemInfo* info) {
  if (info == nullptr) return -1;
  memset(info, 0, sizeof *info);
  std::string text;
  if (!ReadText(kCustOnvif, &text) && !ReadText(kFactoryOnvif, &text)) {
    SLOGF(1, 7, "can not read oem specific config file\r\n\n");
    return -1;
  }
  return ParseRecord(text.c_str(), "ONVIF_CONFIG", "OEM", kOnvifFields, reinterpret_cast<char*>(info),
                     "xmlDocument_getElementsByTagName(ONVIF_CONFIG) return NULL!");
}

int Load_kv_info_from_string(const char* xml, KvConfigInfo* info) {
  if (info == nullptr) return -1;
  memset(info, 0, sizeof *info);
  return ParseRecord(xml, "KV_CONFIG", "SYSTEM", kKvFields, reinterpret_cast<char*>(info),
                     "xmlDocument_getElementsByTagName(KV_CONFIG) return NULL!");
}

int GetKvInfo(KvConfigInfo* info) {
  if (info == nullptr) return -1;
  memset(info, 0, sizeof *info);
  std::string text;
  if (!ReadText(kKvFile, &text)) return -1;
  return Load_kv_info_from_string(text.c_str(), info);
}

int SaveKvInfo(const KvConfigInfo* info) {
  if (info == nullptr) return -1;
  char xml[4096];
  const int n = snprintf(xml, sizeof xml,
                         "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<KV_CONFIG>\n<SYSTEM DEVICETYPE=\"%s\" "
                         "EXTNUMBER=\"%s\" MAINNUMBER=\"%s\" EXTNAME=\"%s\" ADDRESSBOXIP=\"%s\" NOTES=\"%s\" "
                         "MANAGECENTER=\"%s\" />\n</KV_CONFIG>",
                         Esc(info->DEVICETYPE).c_str(), Esc(info->EXTNUMBER).c_str(), Esc(info->MAINNUMBER).c_str(),
                         Esc(info->EXTNAME).c_str(), Esc(info->ADDRESSBOXIP).c_str(), Esc(info->NOTES).c_str(),
                         Esc(info->MANAGECENTER).c_str());
  const size_t len = n < 0 ? 0 : (static_cast<size_t>(n) < sizeof xml ? static_cast<size_t>(n) : sizeof xml - 1);
  return cfgfile::WriteFileAtomic(kKvFile, xml, len) == 0 ? 0 : -1;
}

const char* GetProductVersion(void) {
  static std::once_flag once;
  static char version[16] = "0";
  std::call_once(once, [] {
    FILE* f = fopen("/etc/product.ver", "re");
    if (f == nullptr) return;
    char buf[16] = {0};
    const size_t n = fread(buf, 1, 15, f);
    fclose(f);
    buf[n] = '\0';
    const size_t len = strlen(buf);
    if (len > 0 && buf[len - 1] == '\n') buf[len - 1] = '\0';
    memcpy(version, buf, sizeof version);
  });
  return version;
}

int ReadCorlipConfig(void) {
  unsigned char b[kChipBlock];
  if (ReadChip(b) != 0) return -1;
  PrintBlock(b);
  const uint32_t magic = Le32(b + 16);
  if (magic != 0xBC98AED0u) {
    printf("corlip magic %#x error.\n", magic);
    return -1;
  }
  const int start = b[20], end = b[21];
  if (!((start == 0 && end <= 192) || (start == 96 && end == 192))) {
    printf("CorlipConf: %d~%d error.\n", start, end);
    return -1;
  }
  printf("CorlipConf: %d~%d.\n", start, end);
  unsigned char conf[192];
  size_t len = 0;
  if (start == 96) {
    memcpy(conf, kCorlipFixed, 96);
    len = 96;
  }
  // At most 192 - start bytes from byte 40: inside the 256-byte block.
  memcpy(conf + len, b + 40, static_cast<size_t>(end - start));
  len += static_cast<size_t>(end - start);
  if (!WriteBytes("/mnt/nand/corlip.conf", conf, len)) {
    printf("write %s error.\n", "/mnt/nand/corlip.conf");
    return -1;
  }
  return 0;
}

int ReadMavrinId(void) {
  unsigned char b[kChipBlock];
  if (ReadChip(b) != 0) return -1;
  for (int pos = 16; pos <= 231; ++pos) {  // the marker starts at byte 16 to 231
    if (memcmp(b + pos, "KNLG", 4) != 0) continue;
    printf("found MAVRIN config on pos %d\n", pos);
    // The id stays inside the block, whatever length byte it carries.
    size_t len = b[pos + 5];
    const size_t from = static_cast<size_t>(pos) + 8;
    if (from + len > kChipBlock) len = from < kChipBlock ? kChipBlock - from : 0;
    if (!WriteBytes("/mnt/nand/mavrinid.txt", b + from, len)) {
      printf("write %s error.\n", "/mnt/nand/mavrinid.txt");
      return -1;
    }
    return 0;
  }
  return -1;
}

int ReadSzyServerNo(void) {
  unsigned char b[kChipBlock];
  if (ReadChip(b) != 0) return -1;
  PrintBlock(b);
  const uint32_t magic = Le32(b + 16);
  if (magic != 0x8898AED0u) {
    printf("SZY magic %#x error.\n", magic);
    return -1;
  }
  if (b[20] != 0 || b[21] > 32) {
    printf("SZY ID: %d~%d error.", b[20], b[21]);
    return -1;
  }
  printf("SZY ID: %d~%d.", b[20], b[21]);
  if (!WriteBytes("/mnt/nand/serverNo", b + 40, b[21])) {
    printf("write SZY.conf error.");
    return -1;
  }
  return 0;
}

}  // extern "C"
