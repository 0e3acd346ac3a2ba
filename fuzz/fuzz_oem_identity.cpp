// libFuzzer target: the OEM identity inputs. The first byte picks the
// input: the 256-byte identity-chip block (/dev/cry, zero-filled when
// shorter) read by the three P2P-id readers, or an OEM, intercom (KV) or
// ONVIF XML text, parsed from memory or from the customer file; what is
// taken is saved and read again.
#include <string.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "config/oem_identity.h"

namespace {

using vcfuzz::Check;

constexpr size_t kChip = 256;

template <size_t N>
bool Fields(const char (&f)[N]) {
  return strnlen(f, N) < N;
}

bool OemOk(const OemInfo& i) {
  return Fields(i.DEVICETYPE) && Fields(i.OEMVERSION) && Fields(i.OEMBUILDTIME) && Fields(i.SN) && Fields(i.HW) &&
         Fields(i.ETHMAC) && Fields(i.WIFIMAC) && Fields(i.MBL) && Fields(i.LANGUAGE);
}

bool KvOk(const KvConfigInfo& i) {
  return Fields(i.DEVICETYPE) && Fields(i.EXTNUMBER) && Fields(i.MAINNUMBER) && Fields(i.EXTNAME) &&
         Fields(i.ADDRESSBOXIP) && Fields(i.NOTES) && Fields(i.MANAGECENTER);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  vcfuzz::RefuseOutsideSandbox(argv);
  mkdir("/mnt/nand", 0755);
  mkdir("/mnt/nand/cust", 0755);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  const uint8_t mode = data[0] & 3;
  const uint8_t* p = data + 1;
  const size_t n = size - 1;
  if (mode == 0) {
    uint8_t block[kChip] = {0};
    memcpy(block, p, n < kChip ? n : kChip);
    Check(vcfuzz::WriteFile("/dev/cry", block, kChip));
    const int a = ReadCorlipConfig();
    const int b = ReadMavrinId();
    const int c = ReadSzyServerNo();
    Check(a >= -1 && b >= -1 && c >= -1);
    // The readers leave the chip as it was.
    uint8_t after[kChip] = {0};
    FILE* f = fopen("/dev/cry", "rb");
    Check(f != nullptr && fread(after, 1, kChip, f) == kChip);
    fclose(f);
    Check(memcmp(block, after, kChip) == 0);
    return 0;
  }
  const std::string text(reinterpret_cast<const char*>(p), n);
  if (mode == 1) {
    OemInfo info;
    const int rc = GetOemInfo_byxml(text.c_str(), &info);
    Check(rc == 0 || rc == -1);
    Check(OemOk(info));
    if (rc != 0) return 0;
    // What is saved is well formed enough to read again.
    if (SaveOemInfo(&info) != 0) return 0;
    OemInfo back;
    Check(GetOemInfo(&back) == 0 && OemOk(back));
    return 0;
  }
  if (mode == 2) {
    KvConfigInfo kv;
    const int rc = Load_kv_info_from_string(text.c_str(), &kv);
    Check(rc == 0 || rc == -1);
    Check(KvOk(kv));
    if (rc != 0) return 0;
    if (SaveKvInfo(&kv) != 0) return 0;
    KvConfigInfo back;
    Check(GetKvInfo(&back) == 0 && KvOk(back));
    return 0;
  }
  Check(vcfuzz::WriteFile("/mnt/nand/cust/onvif_oem.xml", p, n));
  OnvifOemInfo onvif;
  const int rc = GetOnvifOemInfo(&onvif);
  Check(rc == 0 || rc == -1);
  Check(Fields(onvif.name) && Fields(onvif.location) && Fields(onvif.city) && Fields(onvif.manufacturer) &&
        Fields(onvif.model));
  return 0;
}
