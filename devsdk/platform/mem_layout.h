// The supervisor's build sizes the shared media memory from a layout of frame
// pools per product: ten pools of (block size, block count) each.
#pragma once

#if !(defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR)
#error "the memory layouts belong to the supervisor's build of the library"
#endif

#include <stddef.h>
#include <stdint.h>

struct MemLayoutPool {
  uint32_t size;   // bytes of one block
  uint32_t count;  // blocks
};

// The pools in this order.
enum MemLayoutPoolIndex {
  MEM_POOL_VIDEO1_A,
  MEM_POOL_VIDEO1_B,
  MEM_POOL_VIDEO2_A,
  MEM_POOL_VIDEO2_B,
  MEM_POOL_AUDIO,
  MEM_POOL_MJPEG,
  MEM_POOL_PCM,
  MEM_POOL_VIDEO3_A,
  MEM_POOL_VIDEO3_B,
  MEM_POOL_YUV,
  MEM_POOL_COUNT
};

struct MemLayoutList {
  MemLayoutPool pool[MEM_POOL_COUNT];
};

#ifdef __cplusplus
static_assert(sizeof(MemLayoutList) == 80, "MemLayoutList size");
static_assert(offsetof(MemLayoutList, pool[MEM_POOL_YUV]) == 72, "MemLayoutList YUV offset");

extern "C" {
#endif

extern const MemLayoutList mem_layout_list_1080P;
extern const MemLayoutList mem_layout_list_1080P_313e;
extern const MemLayoutList mem_layout_list_1080P_313e_pd;
extern const MemLayoutList mem_layout_list_1080P_313e_cus;
extern const MemLayoutList mem_layout_list_1080P_313e_vn310s3;
extern const MemLayoutList mem_layout_list_1080P_313e_vn310s3_pd;
extern const MemLayoutList mem_layout_list_5MP;
extern const MemLayoutList mem_layout_list_5MP_IVE;
extern const MemLayoutList mem_layout_list_onlyaudio;

// The layout of that product type (special codes first, then the device's
// chip family and the /opt/ch marker files); never null.
const MemLayoutList* get_mem_layout_list(int type);
// Bytes of all pools of that type's layout; `resolution` is not used; with
// verbose >= 1 each pool group's size is logged.
int init_mem_layout_size(int type, const char* resolution, int verbose);

#ifdef __cplusplus
}
#endif
