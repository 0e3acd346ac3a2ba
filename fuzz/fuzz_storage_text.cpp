// libFuzzer target: the storage slots' readers of kernel text, a
// /proc/partitions table (a slot's device and its size) and a process's
// /proc/PID/cmdline (a running disk check). The input's first line is a
// name or check to look for beside the slots' own; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/storage.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  vcfuzz::RefuseOutsideSandbox(argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* in = reinterpret_cast<const char*>(data);
  const char* nl = static_cast<const char*>(memchr(in, '\n', size));
  std::string own = nl != nullptr ? std::string(in, nl) : std::string();
  own = own.c_str();  // a name ends at its first NUL
  const char* text = nl != nullptr ? nl + 1 : in;
  const size_t len = size - static_cast<size_t>(text - in);

  // The names the slots look up, and the input's own.
  const char* const names[] = {"mmcblk0p1", "mmcblk0", "mmcblk1p1", "mmcblk1", "sda1", "sda4", "sda",
                               own.c_str()};
  for (const char* name : names) {
    const int has = PartitionsHasName(text, len, name);
    const long long blocks = PartitionsBlocks(text, len, name);
    vcfuzz::Check(has == 0 || has == 1);
    vcfuzz::Check(blocks == 0 || has == 1);  // a size only from a listed device
  }

  // The command line as the check finder reads it: NULs between the
  // arguments become blanks, trailing blanks go.
  std::string line(text, len);
  for (char& c : line) c = c == '\0' ? ' ' : c;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  const char* const checks[] = {"e2fsck -y /dev/block/mmcblk0p1", "fsck.jfs -a /dev/block/mmcblk1p1",
                                "fsck.fat -a /dev/block/sda1", "/opt/ch/fsck.fat -a  /dev/block/sda",
                                own.c_str()};
  for (const char* check : checks) CmdlineRunsCheck(line.c_str(), check);
  return 0;
}
