// What the fuzz targets share: the sandbox check before the first input,
// the trap that marks a broken promise, and whole-file writes of an input.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "sandbox_guard.h"

namespace vcfuzz {

// Targets write the unit's files (platform.conf, /mnt/nand, bug.log): they
// run only inside testbed/devsandbox, like the tests.
inline void RefuseOutsideSandbox(char*** argv) {
  if (int refused = vctest::RefuseOutsideSandbox((*argv)[0])) exit(refused);
}

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Replaces `path` with the bytes given; false when it cannot be written.
inline bool WriteFile(const char* path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

inline void MakeAppDir() {
  mkdir("/tmp/oem", 0755);
  mkdir("/tmp/oem/app", 0755);
}

}  // namespace vcfuzz
