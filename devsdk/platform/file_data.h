// Whole-buffer reads and writes of small files and the parent of a process,
// as the supervisor's build of the library offers them.
#pragma once

#if !(defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR)
#error "these file helpers belong to the supervisor's build of the library"
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Up to count bytes of the file; 0 when it cannot be opened.
int ReadFileData(const char* path, void* buf, int count);
// Writes count bytes from the file's start, creating it with mode 0700. An
// existing file is not truncated: device and /proc-like files take writes
// in place, so a shorter write keeps a longer file's tail. Bytes written or -1.
int WriteFileData(const char* path, const void* buf, int count);
// The PPid of /proc/<pid>/status; 0 when it cannot be read.
int GetParentPid(int pid);

#ifdef __cplusplus
}
#endif
