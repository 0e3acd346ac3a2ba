#include "platform/upload.h"

#include <errno.h>
#include <ftw.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/slog.h"
#include "platform/charset.h"
#include "platform/product_table.h"
#include "platform/shell_cmd.h"

namespace {

pthread_mutex_t g_ftp_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t g_email_mutex = PTHREAD_MUTEX_INITIALIZER;
std::atomic<int> g_ftp_workers{0};
std::atomic<int> g_email_workers{0};

constexpr int kFtpTimeoutMs = 30000;
std::atomic<int> g_ftp_timeout_ms{kFtpTimeoutMs};
constexpr int kEmailTimeoutMs = 120000;
constexpr unsigned kFtpSecret = 1u << 3;    // the password argument
constexpr unsigned kEmailSecret = 1u << 6;  // "user_pwd=..."

struct FtpJob {
  const FTPConfig* ftp;
  char dir[256];
  char file[256];
  char path_arg[256];
  char last_arg[256];
};

struct EmailJob {
  const SMTPList* smtp;
  int recipient;
  char dir[256];
  char file[256];
  char text[200];
};

void Copy(char (&dst)[256], const char* src) { snprintf(dst, sizeof(dst), "%s", src ? src : ""); }

std::string Cut(const char* s, size_t max) {
  std::string v(s ? s : "");
  return v.size() > max ? v.substr(0, max) : v;
}

int Run(const std::vector<std::string>& args, int timeout_ms, unsigned secret) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return SystemRunArgv(argv.data(), timeout_ms, secret);
}

std::string Shown(const std::vector<std::string>& args, unsigned secret) {
  std::string s;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) s += ' ';
    s += (i < 32 && (secret & (1u << i))) ? std::string("user_pwd=***") : args[i];
  }
  return s;
}

void Decrement(std::atomic<int>* count) {
  int v = count->load();
  while (v > 0 && !count->compare_exchange_weak(v, v - 1)) {
  }
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW* ftw) {
  if (ftw->level == 0) return 0;  // the folder itself stays
  remove(path);
  return 0;
}

bool PlainName(const char* file) {
  return file && *file && !strchr(file, '/') && strcmp(file, ".") != 0 && strcmp(file, "..") != 0;
}

void* FtpThread(void* arg) {
  FtpJob* job = static_cast<FtpJob*>(arg);
  int err = pthread_detach(pthread_self());
  if (err != 0) {
    SLOG(8, 7, "pthread_detach failed. err=%d, errstr=%s", err, strerror(err));
    free(job);
    return nullptr;
  }
  pthread_mutex_lock(ftp_mutex);
  ++g_ftp_workers;
  Run(FtpArgv(*job->ftp, job->dir, job->file, job->path_arg, job->last_arg), g_ftp_timeout_ms.load(), kFtpSecret);
  CheckRemoveTempFile(job->dir, job->file);
  pthread_mutex_unlock(ftp_mutex);
  Decrement(&g_ftp_workers);
  free(job);
  return nullptr;
}

void* EmailThread(void* arg) {
  EmailJob* job = static_cast<EmailJob*>(arg);
  int err = pthread_detach(pthread_self());
  if (err != 0) {
    SLOG(8, 7, "pthread_detach failed. err=%d, errstr=%s", err, strerror(err));
    free(job);
    return nullptr;
  }
  pthread_mutex_lock(email_mutex);
  ++g_email_workers;
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char serial[32];
  bool have_serial = GetDeviceSerialStr(serial) == 0;
  std::vector<std::string> args =
      EmailArgv(*job->smtp, job->recipient, job->dir, job->file, job->text, local, have_serial ? serial : nullptr);
  std::string shown = Shown(args, kEmailSecret);
  SLOG(8, 7, "begin: %s", shown.c_str());
  Run(args, kEmailTimeoutMs, kEmailSecret);
  SLOG(8, 7, "complete: %s", shown.c_str());
  CheckRemoveTempFile(job->dir, job->file);
  pthread_mutex_unlock(email_mutex);
  Decrement(&g_email_workers);
  free(job);
  return nullptr;
}

// Starts a detached worker unless one is counted; refusals clean up.
template <typename Job>
int StartWorker(Job* job, std::atomic<int>* count, void* (*fn)(void*), const char* busy_msg,
                const char* create_msg) {
  if (*count > 0) {
    SLOG(8, 7, "%s", busy_msg);
  } else {
    pthread_t t;
    int err = pthread_create(&t, nullptr, fn, job);
    if (err == 0) return 1;
    SLOG(8, 7, "%s,  err=%d, errstr=%s", create_msg, err, strerror(err));
  }
  CheckRemoveTempFile(job->dir, job->file);
  free(job);
  return -1;
}

}  // namespace

pthread_mutex_t* ftp_mutex = &g_ftp_mutex;
pthread_mutex_t* email_mutex = &g_email_mutex;

std::vector<std::string> FtpArgv(const FTPConfig& ftp, const char* dir, const char* file, const char* path_arg,
                                 const char* last_arg) {
  bool anonymous = ftp.Username[0] == '\0';
  std::string user = anonymous ? "anonymous" : Cut(ftp.Username, 127);
  std::string pass = anonymous ? "anonymous" : Cut(ftp.Password, 127);
  return {"/bin/ftp_up.sh", Cut(ftp.ServerIP, 63), user, pass, path_arg ? path_arg : "", dir ? dir : "",
          file ? file : "", std::to_string(ftp.ServerPort), last_arg ? last_arg : ""};
}

std::vector<std::string> EmailArgv(const SMTPList& smtp, int recipient, const char* dir, const char* file,
                                   const char* utf8_text, const struct tm& now, const char* serial) {
  if (recipient < 0 || recipient > 2) recipient = 0;
  const SMTPConfig& to = smtp.Recipients[recipient];
  char stamp[64];
  snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
           now.tm_hour, now.tm_min, now.tm_sec);
  std::string subject;
  std::string text = utf8_text ? utf8_text : "";
  std::string content;
  if (recipient == 0) {
    subject = to.Subject[0] ? std::string(to.Subject) + " " + stamp : std::string("IP Camera Alarm ") + stamp;
    content = text + "\r\n" + "Event type:<Motion Detection>\r\n";
  } else {
    subject = std::string(to.Subject) + " " + (file ? file : "");
    content = text + "\r\n" +
              "Sent by qf ip camera automatically, PLEASE DO NOT REPLY!\r\nSee attached file for detail.\r\n";
  }
  subject = Cut(subject.c_str(), 127);
  if (serial && *serial) content += std::string("Device SN: <") + serial + ">";
  content = Cut(content.c_str(), 1023);
  std::vector<std::string> args = {
      "/bin/mail",
      std::string("server_name=") + smtp.ServerIP,
      "server_port=" + std::to_string(smtp.ServerPort),
      "mode=" + std::to_string(smtp.Auth - 1),
      "authentication=1",
      std::string("user_name=") + smtp.Username,
      std::string("user_pwd=") + smtp.Password,
      "mail_subject=" + subject,
      "mail_content=" + content,
      std::string("attachments=") + (dir ? dir : "") + "/" + (file ? file : ""),
      std::string("mail_from=") + smtp.FromEmail,
      std::string("mail_to=") + to.ToEmail,
  };
  if (to.CcEmail[0]) args.push_back(std::string("mail_cc=") + to.CcEmail);
  return args;
}

extern "C" {

void CheckRemoveTempFile(const char* dir, const char* file) {
  if (!dir) return;
  if (strcmp(dir, "/tmp") == 0) {
    SLOG(8, 7, "path is /tmp, remove %s/%s!!!", dir, file ? file : "");
    // Only a plain name: "../x" or "a/b" would reach outside /tmp.
    if (!PlainName(file)) return;
    std::string path = std::string("/tmp/") + file;
    unlink(path.c_str());
  } else if (strcmp(dir, "/tmp/record") == 0) {
    SLOG(8, 7, "path is /tmp/record, remove %s/%s!!!", dir, file ? file : "");
    // Depth first, links removed as links, never followed.
    nftw("/tmp/record", RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
  }
}

int FtpOneFile(const FTPConfig* ftp, const char* dir, const char* file, const char* path_arg, const char* last_arg) {
  FtpJob* job = static_cast<FtpJob*>(calloc(1, sizeof(FtpJob)));
  if (!job || !ftp) {
    CheckRemoveTempFile(dir, file);
    free(job);
    return -1;
  }
  job->ftp = ftp;
  Copy(job->dir, dir);
  Copy(job->file, file);
  Copy(job->path_arg, path_arg);
  Copy(job->last_arg, last_arg);
  return StartWorker(job, &g_ftp_workers, FtpThread, "too many ftp thread!!!", "create ftp thread failed");
}

int EmailOneFile(const SMTPList* smtp, int recipient, const char* dir, const char* file, const char* gb_text) {
  EmailJob* job = static_cast<EmailJob*>(calloc(1, sizeof(EmailJob)));
  if (!job || !smtp) {
    CheckRemoveTempFile(dir, file);
    free(job);
    return -1;
  }
  job->smtp = smtp;
  job->recipient = recipient;
  Copy(job->dir, dir);
  Copy(job->file, file);
  if (gb_text) str_gb2312_2_utf8(gb_text, job->text, 0);
  return StartWorker(job, &g_email_workers, EmailThread, "too many email thread!!!", "create email thread failed");
}

int FtpIdle(void) { return g_ftp_workers <= 0 ? 1 : 0; }
int EmailIdle(void) { return g_email_workers <= 0 ? 1 : 0; }

}  // extern "C"

void UploadSetFtpTimeoutMs(int ms) { g_ftp_timeout_ms.store(ms > 0 ? ms : kFtpTimeoutMs); }
int UploadFtpTimeoutMs() { return g_ftp_timeout_ms.load(); }
