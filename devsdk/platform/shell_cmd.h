// The one runner of the library: every shell line and every external program
// the unit starts goes through here, and each is logged (slog_print) and kept
// in a short in-memory history.
//
// Shell lines are built only from fixed texts and the system's own values.
// Programs that take settings or server data as arguments are started with
// SystemRunArgv (an argument vector, no shell), so nothing needs quoting.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Runs "/bin/sh -c cmd" and waits. The raw wait status; 1 for a NULL command;
// -1 when no child could be made or waiting failed.
int SystemCmd(const char* cmd);
// Formats at most 255 characters, then SystemCmd.
int SystemCmdFmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Runs "/bin/sh -c cmd", killing its process group (SIGKILL) once it
// outlives timeout_ms (0: no limit). The wait status; -2 after a time-out
// kill; 1 for a NULL command; -1 when no child could be made.
#define SHELL_TIMED_OUT (-2)
int sh_with_timeout(const char* cmd, int timeout_ms);

// Runs argv[0] (searched on PATH when it holds no '/') with the NULL-ended
// argument vector, without a shell, under the same time-out rule and results
// as sh_with_timeout. The log shows argv[i] as "***" when bit i of
// secret_mask is set (passwords).
int SystemRunArgv(const char* const argv[], int timeout_ms, unsigned secret_mask);

// Starts argv[0] (a path) in the background with the NULL-ended argument
// vector, without a shell and without waiting, logged and remembered like the
// other runners (argv[i] shown as "***" when bit i of secret_mask is set).
// The child's pid, for the caller to reap; -1 when it could not be started.
int SystemSpawnArgv(const char* const argv[], unsigned secret_mask);

// The same runners with the child's standard output captured into out: at
// most out_size - 1 bytes kept, NUL-terminated, the rest read and dropped.
// Results as above; -1 also when no pipe could be made.
int SystemCmdCapture(const char* cmd, char* out, int out_size, int timeout_ms);
int SystemRunArgvCapture(const char* const argv[], char* out, int out_size, int timeout_ms,
                         unsigned secret_mask);

// A recorder for tests and fuzz targets: when one is set, every runner call
// first offers it the call's name ("SystemCmd", "sh_with_timeout",
// "SystemRunArgv", "SystemSpawnArgv", "SystemCmdCapture",
// "SystemRunArgvCapture"), the line as logged and its time limit; a recorder
// that returns nonzero took the call, nothing is started, and *result is the
// call's result. NULL removes it.
typedef int (*ShellRecorder)(const char* api, const char* line, int timeout_ms, int* result);
void SetShellRecorder(ShellRecorder recorder);

// Copies the `back`-th most recent line run (0 = the last) into out; its
// length, or -1 when the history holds no such line.
int SystemCmdRecent(int back, char* out, int out_size);

#ifdef __cplusplus
}
#endif
