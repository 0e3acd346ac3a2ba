// The product table compiled into the library and the device's identity:
// which kind of unit this is (flag files or /tmp/product_type.txt), its chip
// family, media memory size and platform name, and its serial number.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The supervisor's build knows one product more (VT310S10) and carries no
// shared-memory size: its media memory comes from the layout tables.
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
#define PRODUCT_COUNT 47
#define PRODUCT_HAS_MEM_SIZE 0
#else
#define PRODUCT_COUNT 46
#define PRODUCT_HAS_MEM_SIZE 1
#endif
#define PRODUCT_TYPE_FILE "/tmp/product_type.txt"

struct ProductEntry {
  uint32_t type;        // product type code, 0xB001..0xB20B
  char model[16];       // upper case, unique
  uint32_t board_class;
  uint32_t chip_family;  // 3001, 3002 or 3003
#if PRODUCT_HAS_MEM_SIZE
  uint32_t mem_size;  // bytes of the shared media memory
#endif
  char platform[32];
};

#ifdef __cplusplus
// The row is the same on the 32-bit target and the host.
#if PRODUCT_HAS_MEM_SIZE
static_assert(sizeof(ProductEntry) == 64, "ProductEntry size");
static_assert(offsetof(ProductEntry, mem_size) == 28, "ProductEntry.mem_size offset");
static_assert(offsetof(ProductEntry, platform) == 32, "ProductEntry.platform offset");
#else
static_assert(sizeof(ProductEntry) == 60, "ProductEntry size");
static_assert(offsetof(ProductEntry, platform) == 28, "ProductEntry.platform offset");
#endif
static_assert(offsetof(ProductEntry, model) == 4, "ProductEntry.model offset");
static_assert(offsetof(ProductEntry, board_class) == 20, "ProductEntry.board_class offset");
static_assert(offsetof(ProductEntry, chip_family) == 24, "ProductEntry.chip_family offset");
#endif

struct ProductClass {
  uint32_t board_class;  // 0 when the code is in no row
  int type;
};

// Where the unit's serial number and model name come from. Each returns 0 or
// -1; read_model writes at most 31 characters and the NUL.
struct IdentityStore {
  int (*read_serial)(unsigned char serial[8]);
  int (*read_model)(char* out, size_t out_size);
};

#ifdef __cplusplus
extern "C" {
#endif

extern const ProductEntry g_productarray[PRODUCT_COUNT];

// Installs the identity store (null: the unfilled one, whose reads fail).
void SetIdentityStore(const IdentityStore* store);

int GetDeviceTypeByFlag(void);
int SetDeviceType(int type);
int GetDeviceType(void);
int GetDeviceTypeFromStr(const char* model);
int GetDeviceTypeStr(char* out);
int GetDeviceSerialStr(char* out);
int RefreshDeviceSerialStr(char* out);
int GetDeviceChipFamily(void);
#if PRODUCT_HAS_MEM_SIZE
uint32_t GetDeviceMemSize(void);
#endif
struct ProductClass GetDeviceClass(void);
struct ProductClass GetProductClass(void);
const char* GetDevicePlatformName(void);
int product_type_detect(void);
const char* GetProductTypeStr(void);
int GetProductType(void);
int ReadSmallFile(const char* path, char* buf, int size);

#ifdef __cplusplus
}

// Forgets every cache (tests only: each case starts as a fresh process).
void ProductTableResetForTest();
#endif
