#include "platform/product_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/slog.h"

#define MSTAR "MSTAR_LINUX"
#define MSTAR_I3 "MSTAR_I3_LINUX"

// code, model, board class, chip family, shared-memory size, platform name;
// the supervisor's rows have no size.
#if PRODUCT_HAS_MEM_SIZE
#define P(code, model, cls, family, mem, platform) {code, model, cls, family, mem, platform}
#else
#define P(code, model, cls, family, mem, platform) {code, model, cls, family, platform}
#endif

// Table order matters: flag-file detection takes the first model found.
const ProductEntry g_productarray[PRODUCT_COUNT] = {
    P(0xB001, "VT310K", 101, 3001, 0x7D0800, MSTAR),
    P(0xB002, "VR310K", 101, 3001, 0x7D0800, MSTAR),
    P(0xB003, "VT310U", 401, 3001, 0x7D0800, MSTAR),
    P(0xB004, "VR310U", 401, 3001, 0x7D0800, MSTAR),
    P(0xB005, "VT310Z", 301, 3001, 0x7D0800, MSTAR),
    P(0xB006, "VT310R", 301, 3001, 0x7D0800, MSTAR),
    P(0xB007, "VR310R", 301, 3001, 0x7D0800, MSTAR),
    P(0xB011, "VT310S", 201, 3002, 0x3E4800, MSTAR_I3),
    P(0xB012, "VT310R2", 301, 3002, 0x3E4800, MSTAR_I3),
    P(0xB013, "VR310S", 201, 3002, 0x264800, MSTAR_I3),
    P(0xB014, "VT310W", 403, 3002, 0x3E4800, MSTAR_I3),
    P(0xB015, "VD260S", 201, 3002, 0x3E4800, MSTAR_I3),
    P(0xB016, "VR310W", 403, 3002, 0x3E4800, MSTAR_I3),
    P(0xB017, "KSU09", 0, 3002, 0x64800, MSTAR_I3),
    P(0xB018, "VT310S2", 202, 3002, 0x3E4800, MSTAR_I3),
    P(0xB019, "VT310Y", 402, 3002, 0x3E4800, MSTAR_I3),
    P(0xB01A, "VT310H", 302, 3002, 0x3E4800, MSTAR_I3),
    P(0xB01B, "VT310S3", 203, 3002, 0x3E4800, MSTAR_I3),
    P(0xB023, "VT310S6", 405, 3002, 0x3E4800, MSTAR_I3),
#if !PRODUCT_HAS_MEM_SIZE
    {0xB024, "VT310S10", 206, 3002, MSTAR_I3},
#endif
    P(0xB01C, "VG310S", 203, 3002, 0x3E4800, MSTAR_I3),
    P(0xB01D, "VT310H2", 303, 3002, 0x3E4800, MSTAR_I3),
    P(0xB01E, "ZE310S", 202, 3002, 0x3E4800, MSTAR_I3),
    P(0xB01F, "VT310S8", 204, 3002, 0x3E4800, MSTAR_I3),
    P(0xB020, "VT310W2", 404, 3002, 0x3E4800, MSTAR_I3),
    P(0xB021, "VN310S3", 203, 3002, 0x164800, MSTAR_I3),
    P(0xB022, "VL310H2", 303, 3002, 0x3E4800, MSTAR_I3),
    P(0xB101, "VT620M", 102, 3003, 0x864800, MSTAR_I3),
    P(0xB102, "VT620M2", 205, 3003, 0x864800, MSTAR_I3),
    P(0xB103, "VN310S", 202, 3003, 0x95C000, MSTAR_I3),
    P(0xB104, "VG620M", 102, 3003, 0x864800, MSTAR_I3),
    P(0xB105, "VL620M", 102, 3003, 0x95C000, MSTAR_I3),
    P(0xB106, "VK620M", 102, 3003, 0x864800, MSTAR_I3),
    P(0xB107, "VL620M2", 205, 3003, 0x95C000, MSTAR_I3),
    P(0xB108, "VT470M", 205, 3003, 0x864800, MSTAR_I3),
    P(0xB109, "VT850M", 304, 3003, 0x864800, MSTAR_I3),
    P(0xB201, "KV310B", 201, 3002, 0x3E4800, MSTAR_I3),
    P(0xB202, "GPR57F2", 202, 3002, 0x3E4800, MSTAR_I3),
    P(0xB203, "GPR57U2", 302, 3002, 0x3E4800, MSTAR_I3),
    P(0xB204, "GPR58R4", 102, 3003, 0x864800, MSTAR_I3),
    P(0xB205, "NX-IPC617-35R", 202, 3002, 0x3E4800, MSTAR_I3),
    P(0xB206, "NX-IPC617-35U", 202, 3003, 0x864800, MSTAR_I3),
    P(0xB207, "NX-IPC617-35Q", 303, 3002, 0x3E4800, MSTAR_I3),
    P(0xB208, "QDR57D2", 303, 3002, 0x3E4800, MSTAR_I3),
    P(0xB209, "NX-IPC850X", 302, 3002, 0x3E4800, MSTAR_I3),
    P(0xB20A, "GPR58H4", 205, 3003, 0x864800, MSTAR_I3),
    P(0xB20B, "GPR57X2", 203, 3002, 0x3E4800, MSTAR_I3),
};

namespace {

#if PRODUCT_HAS_MEM_SIZE
constexpr uint32_t kPdMemSize = 0x4DC000;
constexpr uint32_t kVt850mPdMemSize = 0x95C000;
#endif

int NoSerial(unsigned char*) { return -1; }
int NoModel(char*, size_t) { return -1; }

// Filled by the SDK once its main-control client can ask the firmware.
const IdentityStore kUnfilledStore = {NoSerial, NoModel};
std::atomic<const IdentityStore*> g_store{&kUnfilledStore};

// Each cache is written once, under its lock, before it is published; a
// reader copies under the same lock.
std::atomic<int> g_type{0};
std::mutex g_model_mu;
char g_model[32];
std::mutex g_serial_mu;
char g_serial[32];
// GetProductTypeStr hands out a pointer: the buffer is published once filled
// and never written again.
std::mutex g_type_str_mu;
char g_type_str[32];
std::atomic<bool> g_type_str_ready{false};
const char kEmptyTypeStr[32] = "";

const ProductEntry* FindRow(int type) {
  for (const ProductEntry& e : g_productarray)
    if (static_cast<int>(e.type) == type) return &e;
  return nullptr;
}

bool Exists(const char* path) { return access(path, F_OK) == 0; }

int ReadSerial(char* out) {
  out[0] = '\0';
  unsigned char sn[8];
  if (g_store.load()->read_serial(sn) != 0) return -1;
  snprintf(out, 32, "%02X%02X%02X%02X%02X%02X%02X%02X", sn[0], sn[1], sn[2], sn[3], sn[4], sn[5], sn[6], sn[7]);
  return 0;
}

}  // namespace

extern "C" {

void SetIdentityStore(const IdentityStore* store) { g_store.store(store != nullptr ? store : &kUnfilledStore); }

int GetDeviceTypeByFlag(void) {
  for (const ProductEntry& e : g_productarray) {
    char lower[16] = {0};
    for (size_t i = 0; i < sizeof(lower) - 1 && e.model[i] != '\0'; ++i)
      lower[i] = static_cast<char>(tolower(static_cast<unsigned char>(e.model[i])));
    char path[64];
    snprintf(path, sizeof(path), "%s/%s.flag", "/opt/ch", lower);
    if (Exists(path)) return SetDeviceType(static_cast<int>(e.type));
  }
  printf("[%s] cannot judge device type.\n", "GetDeviceTypeByFlag");
  return -1;
}

int SetDeviceType(int type) {
  g_type.store(type);
  return type;
}

int GetDeviceType(void) {
  const int type = g_type.load();
  return type > 0 ? type : GetDeviceTypeByFlag();
}

int GetDeviceTypeFromStr(const char* model) {
  if (model != nullptr)
    for (const ProductEntry& e : g_productarray)
      if (strcmp(e.model, model) == 0) return static_cast<int>(e.type);
  SLOGF(8, 7, "set default product type: %d.\n\n", 1);
  return 1;
}

int GetDeviceTypeStr(char* out) {
  if (out == nullptr) return -1;
  {
    std::lock_guard<std::mutex> lock(g_model_mu);
    if (g_model[0] != '\0') {
      memcpy(out, g_model, sizeof(g_model));
      return 0;
    }
  }
  const int type = GetDeviceType();
  if (type < 0) {
    printf("[%s] cannot judge device type.\n", "GetDeviceTypeStr");
    return -1;
  }
  char model[32] = {0};
  const ProductEntry* row = FindRow(type);
  if (row != nullptr) {
    snprintf(model, sizeof(model), "%s", row->model);
  } else {
    out[0] = '\0';
    if (g_store.load()->read_model(model, sizeof(model)) != 0) return -1;
    model[sizeof(model) - 1] = '\0';
    printf("Get Device Type: %s\n", model);
  }
  std::lock_guard<std::mutex> lock(g_model_mu);
  if (g_model[0] == '\0') memcpy(g_model, model, sizeof(g_model));
  memcpy(out, g_model, sizeof(g_model));
  return 0;
}

int GetDeviceSerialStr(char* out) {
  if (out == nullptr) return -1;
  {
    std::lock_guard<std::mutex> lock(g_serial_mu);
    if (g_serial[0] != '\0') {
      memcpy(out, g_serial, sizeof(g_serial));
      return 0;
    }
  }
  char sn[32];
  if (ReadSerial(sn) != 0) {
    out[0] = '\0';
    return -1;
  }
  std::lock_guard<std::mutex> lock(g_serial_mu);
  if (g_serial[0] == '\0') memcpy(g_serial, sn, sizeof(sn));
  memcpy(out, g_serial, sizeof(g_serial));
  return 0;
}

int RefreshDeviceSerialStr(char* out) {
  if (out == nullptr) return -1;
  char sn[32];
  if (ReadSerial(sn) != 0) {
    out[0] = '\0';
    return -1;
  }
  std::lock_guard<std::mutex> lock(g_serial_mu);
  memcpy(g_serial, sn, sizeof(sn));
  memcpy(out, sn, sizeof(sn));
  return 0;
}

int GetDeviceChipFamily(void) {
  const ProductEntry* row = FindRow(GetDeviceType());
  return row != nullptr ? static_cast<int>(row->chip_family) : 0;
}

#if PRODUCT_HAS_MEM_SIZE
uint32_t GetDeviceMemSize(void) {
  const int type = GetDeviceType();
  const ProductEntry* row = FindRow(type);
  if (row == nullptr) return 0;
  uint32_t size = row->mem_size;
  const bool pd = (Exists("/opt/ch/flag.pd") || Exists("/opt/ch/flag.vg")) && !Exists("/opt/ch/flag.pd.madp");
  if (row->chip_family == 3002 && pd) size = kPdMemSize;
  if (type == 0xB109 && pd) size = kVt850mPdMemSize;
  return size;
}
#endif

ProductClass GetDeviceClass(void) {
  const int type = GetDeviceType();
  const ProductEntry* row = FindRow(type);
  return ProductClass{row != nullptr ? row->board_class : 0u, type};
}

ProductClass GetProductClass(void) { return GetDeviceClass(); }

const char* GetDevicePlatformName(void) {
  const ProductEntry* row = FindRow(GetDeviceType());
  return row != nullptr ? row->platform : nullptr;
}

int product_type_detect(void) {
  char model[32];
  if (GetDeviceTypeStr(model) != 0) {
    SLOGF(8, 7, "Unknown device type from encrypt.\n");
    return -1;
  }
  FILE* f = fopen(PRODUCT_TYPE_FILE, "w");
  if (f != nullptr) {
    fputs(model, f);
    fclose(f);
  }
  return GetDeviceType();
}

const char* GetProductTypeStr(void) {
  if (g_type_str_ready.load(std::memory_order_acquire)) return g_type_str;
  std::lock_guard<std::mutex> lock(g_type_str_mu);
  if (g_type_str_ready.load(std::memory_order_relaxed)) return g_type_str;
  char text[32];
  if (ReadSmallFile(PRODUCT_TYPE_FILE, text, sizeof(text)) <= 0 || text[0] == '\0') return kEmptyTypeStr;
  memcpy(g_type_str, text, sizeof(text));
  g_type_str_ready.store(true, std::memory_order_release);
  return g_type_str;
}

int GetProductType(void) {
  char text[32];
  if (ReadSmallFile(PRODUCT_TYPE_FILE, text, sizeof(text)) <= 0 || text[0] == '\0') return 1;
  const int type = GetDeviceTypeFromStr(text);
  return type > 0 ? type : 1;
}

int ReadSmallFile(const char* path, char* buf, int size) {
  if (path == nullptr || buf == nullptr || size <= 0) return -1;
  buf[0] = '\0';
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int n = 0;
  while (n < size - 1) {
    ssize_t r = read(fd, buf + n, static_cast<size_t>(size - 1 - n));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    n += static_cast<int>(r);
  }
  close(fd);
  buf[n] = '\0';
  return n > 0 ? n : -1;
}

}  // extern "C"

void ProductTableResetForTest() {
  g_type.store(0);
  {
    std::lock_guard<std::mutex> lock(g_model_mu);
    g_model[0] = '\0';
  }
  {
    std::lock_guard<std::mutex> lock(g_serial_mu);
    g_serial[0] = '\0';
  }
  std::lock_guard<std::mutex> lock(g_type_str_mu);
  g_type_str_ready.store(false);
  g_type_str[0] = '\0';
}
