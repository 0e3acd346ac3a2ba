// Paths of the /proc files that the unit's kernel provides and a development
// machine's does not: the GPIO value files (/proc/gio/gio<n>) and the flash
// partition list (/proc/mtd). The device sandbox sets DEVSANDBOX_PROC_DIR to
// the folder holding its fixtures; nothing sets it on the unit, where the
// paths are always the kernel's.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum ProcPath {
  PROC_PATH_GIO,  // folder of the gio<n> files
  PROC_PATH_MTD,  // the partition list
};

// "/proc/gio" or "/proc/mtd"; the same names under $DEVSANDBOX_PROC_DIR when
// that is an absolute path. Read once, at the first call.
const char* proc_path(enum ProcPath which);

#ifdef __cplusplus
}
#endif
