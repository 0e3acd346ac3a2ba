// Process, memory and CPU figures from /proc and a few standard programs.
// Each text the kernel or a program hands back is read by a parse function
// over a buffer (the Parse* functions below), which the fuzz targets drive.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// pidof's pid of the program, 0 when none runs or pidof cannot be run.
int GetPidByName(const char* name);
int GetProcessThreadCount(const char* name);
int GetProcessFdCount(int pid);
int SetOomAdj(int value, int pid);
// Recv-Q of the TCP socket listening on 0.0.0.0:port; 0 for port 0, -1 when
// there is none.
int GetListenQueue(int port);
int GetProcessRssKb(int pid);
int GetProcessRssKb2(int pid);
int GetMemTotalKb(void);
float GetProcessMemRatio(int pid);
uint32_t GetCpuTotalTicks(void);
uint32_t GetProcessCpuTicks(int pid);
// The position after the (n-1)-th blank of the line; n < 2 or an empty line
// gives the line itself.
char* get_items(char* line, int n);
float GetProcessCpuUsage(int pid, int interval_ms);
char* GetExeDir(char* buf, int size);
int get_system_totalmem(void);
int get_system_freemem(void);

// ---- parse functions over a text of len bytes (need not end with a NUL)
int ParsePidofOutput(const char* text, size_t len);
// The number after the first line that begins with field ("Threads:",
// "VmRSS"), looking at no more than max_lines lines; -1 when absent.
long ParseStatusNumber(const char* text, size_t len, const char* field, int max_lines);
// Name (without ':') and number of the first line; 0, or -1 when none.
int ParseMeminfoFirstLine(const char* text, size_t len, char* name, size_t name_size, long* value);
// Between "Name:" and "kB": 0 with *kb set, -1 field missing, -2 "kB" missing.
int ParseMeminfoKb(const char* text, size_t len, const char* field, long* kb);
// Sum of the first four numbers of the "cpu" line.
uint32_t ParseProcStatCpuTotal(const char* text, size_t len);
// utime + stime + cutime + cstime of a /proc/<pid>/stat text (fields counted
// after the last ")", so a command name with blanks or ")" cannot shift them).
uint32_t ParsePidStatTicks(const char* text, size_t len);
// The state letter of a /proc/<pid>/stat text, 0 when there is none.
char ParsePidStatState(const char* text, size_t len);
// Recv-Q of the first tcp LISTEN line of `netstat -an` on 0.0.0.0:port; -1.
int ParseNetstatListenQueue(const char* text, size_t len, int port);

#ifdef __cplusplus
}
#endif
