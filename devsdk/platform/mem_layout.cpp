#include "platform/mem_layout.h"

#include <unistd.h>

#include "base/slog.h"
#include "platform/product_table.h"

// video 1 A, B, video 2 A, B, audio, MJPEG, PCM, video 3 A, B, YUV.
const MemLayoutList mem_layout_list_1080P = {
    {{153600, 20}, {805888, 4}, {30720, 18}, {256000, 3}, {1024, 25}, {0, 0}, {4096, 25}, {0, 0}, {0, 0}, {0, 0}}};
const MemLayoutList mem_layout_list_1080P_313e = {
    {{102400, 10}, {532480, 3}, {51200, 10}, {156672, 3}, {1024, 25}, {0, 0}, {4096, 25}, {0, 0}, {0, 0}, {0, 0}}};
const MemLayoutList mem_layout_list_1080P_313e_pd = {
    {{102400, 10}, {532480, 3}, {61440, 10}, {122880, 3}, {1024, 25}, {0, 0}, {4096, 25}, {0, 0}, {0, 0},
     {337920, 3}}};
const MemLayoutList mem_layout_list_1080P_313e_cus = {
    {{40960, 12}, {235520, 3}, {40960, 12}, {81920, 3}, {1024, 25}, {0, 0}, {4096, 25}, {0, 0}, {0, 0}, {0, 0}}};
const MemLayoutList mem_layout_list_1080P_313e_vn310s3 = {
    {{35840, 4}, {307200, 2}, {25600, 4}, {81920, 2}, {1024, 25}, {0, 0}, {4096, 25}, {0, 0}, {0, 0}, {0, 0}}};
const MemLayoutList mem_layout_list_1080P_313e_vn310s3_pd = {
    {{35840, 4}, {307200, 2}, {25600, 4}, {81920, 2}, {1024, 25}, {0, 0}, {4096, 25}, {0, 0}, {0, 0},
     {348160, 3}}};
const MemLayoutList mem_layout_list_5MP = {
    {{256000, 12}, {1024000, 3}, {46080, 12}, {307200, 3}, {1024, 25}, {0, 0}, {4096, 100}, {0, 0}, {0, 0},
     {0, 0}}};
const MemLayoutList mem_layout_list_5MP_IVE = {
    {{256000, 12}, {1024000, 3}, {46080, 12}, {307200, 3}, {1024, 25}, {0, 0}, {4096, 100}, {0, 0}, {0, 0},
     {337920, 3}}};
const MemLayoutList mem_layout_list_onlyaudio = {
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1024, 25}, {0, 0}, {4096, 25}, {0, 0}, {0, 0}, {0, 0}}};

namespace {

bool Exists(const char* path) { return access(path, F_OK) == 0; }

int PoolBytes(const MemLayoutPool& p) { return static_cast<int>(p.size * p.count); }

int PairBytes(const MemLayoutList& l, int a) { return PoolBytes(l.pool[a]) + PoolBytes(l.pool[a + 1]); }

}  // namespace

extern "C" {

const MemLayoutList* get_mem_layout_list(int type) {
  switch (type) {
    case 0xB021:  // VN310S3
      return Exists("/opt/ch/flag.pd") ? &mem_layout_list_1080P_313e_vn310s3_pd : &mem_layout_list_1080P_313e_vn310s3;
    case 0xB013:
      return &mem_layout_list_1080P_313e_cus;
    case 0xB017:
      return &mem_layout_list_onlyaudio;
    case 0xB105:
    case 0xB107:
      return &mem_layout_list_5MP_IVE;
    default:
      break;
  }
  const bool pd = Exists("/opt/ch/flag.pd");
  const bool vg = Exists("/opt/ch/flag.vg");
  switch (GetDeviceChipFamily()) {
    case 3002:
      return (pd || vg) && !Exists("/opt/ch/flag.pd.madp") ? &mem_layout_list_1080P_313e_pd
                                                            : &mem_layout_list_1080P_313e;
    case 3003:
      if (pd) return &mem_layout_list_5MP_IVE;
      return vg ? &mem_layout_list_5MP_IVE : &mem_layout_list_5MP;
    default:  // 3001 and any other family
      return &mem_layout_list_1080P;
  }
}

int init_mem_layout_size(int type, const char*, int verbose) {
  const MemLayoutList& l = *get_mem_layout_list(type);
  int total = 0;
  for (const MemLayoutPool& p : l.pool) total += PoolBytes(p);
  if (verbose >= 1) {
    struct {
      const char* name;
      int a;
    } const videos[] = {{"video1", MEM_POOL_VIDEO1_A}, {"video2", MEM_POOL_VIDEO2_A}, {"video3", MEM_POOL_VIDEO3_A}};
    for (const auto& v : videos) {
      const MemLayoutPool& a = l.pool[v.a];
      const MemLayoutPool& b = l.pool[v.a + 1];
      SLOGF(8, 7, " %s buffer size= %d [%dx%d + %dx%d]\n", v.name, PairBytes(l, v.a), static_cast<int>(a.size / 1024),
            static_cast<int>(a.count), static_cast<int>(b.size / 1024), static_cast<int>(b.count));
    }
    struct {
      const char* name;
      int pool;
    } const singles[] = {{"audio", MEM_POOL_AUDIO}, {"PCM", MEM_POOL_PCM}, {"MJPEG", MEM_POOL_MJPEG}, {"YUV", MEM_POOL_YUV}};
    for (const auto& s : singles) {
      const MemLayoutPool& p = l.pool[s.pool];
      SLOGF(8, 7, " %s buffer size= %d [%dx%d]\n\n", s.name, PoolBytes(p), static_cast<int>(p.size / 1024),
            static_cast<int>(p.count));
    }
    SLOGF(8, 7, " TOTAL_MEM_SIZE=%d\n\n", total);
  }
  return total;
}

}  // extern "C"
