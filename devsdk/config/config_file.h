// Internal pieces of the file layer shared by the document code.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace cfgfile {

extern const char kConfigPath[];
extern const char kFactoryFlag[];

// An advisory lock on "<target>.lock", held for the object's life; it
// serialises every read-splice-write and save of one target. Without
// `create`, a target that never had a lock file is not locked.
class SaveLock {
 public:
  explicit SaveLock(const char* target, bool create = true);
  ~SaveLock();
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;
  bool Held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Removes the "<target>.tmp.XXXXXX" files a killed save left behind. Only
// under the target's held lock: no live save has one open then.
void RemoveStaleTemporaries(const char* target);

// Writes data to a new unique file beside target, checks every write,
// fdatasync()s, and renames it over target only when complete. The new
// file keeps the mode and owner of the one it replaces; a new target is
// created 0600. 0, or -1 with target untouched and no temporary file left.
int WriteFileAtomic(const char* target, const char* data, size_t len);

// The whole file, every byte of it (NULs included), with a NUL after the
// last; NULL when it cannot be opened or sized, or reads short or fails.
char* ReadWhole(const char* path, size_t* len);
bool ReadFile(const char* path, std::string* out);

// The read(2) of the whole-file reads; tests put a short or failing read in
// its place.
using ReadFn = ssize_t (*)(int fd, void* buf, size_t count);
extern ReadFn g_read;

}  // namespace cfgfile
