// One-shot FTP and e-mail uploads of a file through the unit's sender
// programs /bin/ftp_up.sh and /bin/mail, and the clean-up of temporary files.
#pragma once

#include <pthread.h>

#include "base/server_config.h"

#ifdef __cplusplus
extern "C" {
#endif

// Serialise the upload workers; they always point at a mutex.
extern pthread_mutex_t* ftp_mutex;
extern pthread_mutex_t* email_mutex;

// Deletes the file when dir is "/tmp", every entry inside /tmp/record when
// dir is "/tmp/record"; nothing elsewhere.
void CheckRemoveTempFile(const char* dir, const char* file);
// 1 when a worker started, -1 refused (the temporary file is then removed).
int FtpOneFile(const FTPConfig* ftp, const char* dir, const char* file, const char* path_arg, const char* last_arg);
int EmailOneFile(const SMTPList* smtp, int recipient, const char* dir, const char* file, const char* gb_text);
int FtpIdle(void);
int EmailIdle(void);

#ifdef __cplusplus
}

#include <string>
#include <vector>
#include <time.h>

// The argument vectors the workers run (argv[0] first), for a given time.
std::vector<std::string> FtpArgv(const FTPConfig& ftp, const char* dir, const char* file, const char* path_arg,
                                 const char* last_arg);
std::vector<std::string> EmailArgv(const SMTPList& smtp, int recipient, const char* dir, const char* file,
                                   const char* utf8_text, const struct tm& now, const char* serial);

// How long an FTP upload may run before it is killed (30 s on the unit);
// tests shorten it, 0 or less restores the unit's value.
void UploadSetFtpTimeoutMs(int ms);
int UploadFtpTimeoutMs();
#endif
