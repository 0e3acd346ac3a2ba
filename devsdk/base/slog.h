// The library logger: lines gated by two masks and the file /tmp/slog<index>,
// cut into 254-byte pieces and sent as datagrams to the unit's log collector
// on UDP 127.0.0.1:9999 (process index 0 prints to standard output instead).
#pragma once

#include <stddef.h>
#include <stdint.h>

#define SLOG_MAGIC 0x77777000u
#define SLOG_TZ_MAGIC 1052u
#define SLOG_PORT 9999
#define SLOG_DATAGRAM_SIZE 276
#define SLOG_TEXT_OFFSET 20
#define SLOG_TEXT_SIZE 256
#define SLOG_PIECE_MAX 254
#define SLOG_LINE_MAX 2048

#ifdef __cplusplus
extern "C" {
#endif

int slog_init(int index);
int slog_exit(void);

void slog_set_level(int mask);
int slog_get_level(void);
void slog_set_module(int mask);
int slog_get_module(void);

// 1 when a line of this level and module would be sent now (masks and gate
// file), so that a caller can skip building an expensive argument.
int slog_would_print(int level, int module);
// Always returns NULL; the pointer result is kept for the callers that test it.
void* slog_print(int level, int module, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void* slog_print_id(int index, int level, int module, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// One piece of a line as one datagram; `first` puts the time into it.
int slog_send(int index, int level, const char* text, int first);
int slog_notify_timezone(const char* tz);

// "YYYY-MM-DD hh:mm:ss" of the local time, in a buffer of the calling thread.
const char* slog_time_string(void);

// mode 0: standard output; mode 1: the logger (level 8, module 7); else nothing.
void slog_show(const char* name, int mode, const char* text);
void deubug_show_data_hex(const void* addr, int len, int mode);

void SysLogWrite(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

// The library's diagnostic line: "[function:line]" in front, two newlines after.
// SLOGF keeps the caller's own line end. The supervisor build prints the line
// number unsigned.
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
#define SLOG_PREFIX_FMT "[%s:%u]"
#define SLOG_PREFIX_LINE ((unsigned)__LINE__)
#else
#define SLOG_PREFIX_FMT "[%s:%d]"
#define SLOG_PREFIX_LINE __LINE__
#endif

#define SLOG(level, module, fmt, ...) \
  slog_print((level), (module), SLOG_PREFIX_FMT fmt "\n\n", __func__, SLOG_PREFIX_LINE, ##__VA_ARGS__)
#define SLOGF(level, module, fmt, ...) \
  slog_print((level), (module), SLOG_PREFIX_FMT fmt, __func__, SLOG_PREFIX_LINE, ##__VA_ARGS__)
