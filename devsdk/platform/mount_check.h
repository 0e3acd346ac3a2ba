// Whether a device or a folder is mounted, from /proc/mounts.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 when a line of /proc/mounts has the path as its source or its mount
// point, else 0.
int DRIVER_isDeviceMounted(const char* path);
// The same over a mount-table text of len bytes.
int MountTextHasPath(const char* text, size_t len, const char* path);

#ifdef __cplusplus
}

#include <string>

// The whole of /proc/mounts into text; false when it does not open. A caller
// asking about several paths reads the table once.
bool ReadMountTable(std::string* text);

#include <sys/types.h>

// The mount table read again only once it changed: the kernel marks an open
// /proc/mounts (poll: POLLPRI) on every mount, unmount and move in the
// process's namespace, so a caller asking on every search reads the table
// once per change rather than once per search. The owner serialises calls.
class MountTableWatch {
 public:
  MountTableWatch() = default;
  MountTableWatch(const MountTableWatch&) = delete;
  MountTableWatch& operator=(const MountTableWatch&) = delete;
  ~MountTableWatch();
  // Whether the table may differ from the last Reread (true before the first).
  bool Changed();
  // The whole table into text, as ReadMountTable; false when it does not open.
  bool Reread(std::string* text);

 private:
  int fd_ = -1;
  pid_t pid_ = 0;  // the process that opened fd_
};
#endif
