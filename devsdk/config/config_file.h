// Internal pieces of the file layer shared by the document code.
#pragma once

#include <cstddef>
#include <string>

namespace cfgfile {

extern const char kConfigPath[];
extern const char kFactoryFlag[];

// An advisory lock on "<target>.lock", held for the object's life; it
// serialises every read-splice-write and save of one target.
class SaveLock {
 public:
  explicit SaveLock(const char* target);
  ~SaveLock();
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;

 private:
  int fd_ = -1;
};

// Writes data to a new unique file beside target (mode 0600), checks every
// write, fdatasync()s, and renames it over target only when complete.
// 0, or -1 with target untouched and no temporary file left.
int WriteFileAtomic(const char* target, const char* data, size_t len);

bool ReadFile(const char* path, std::string* out);

}  // namespace cfgfile
