#include "platform/sys_util.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/slog.h"

extern "C" {

int SwitchToRoot(void) {
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[1024];
  if (getpwnam_r("root", &pw, buf, sizeof(buf), &found) != 0 || !found) {
    printf("get root password info failed!");
    return -1;
  }
  printf("get root password info ok, dir = %s, shell = %s\n", pw.pw_dir, pw.pw_shell);
  if (chown("/dev/console", pw.pw_uid, pw.pw_gid) != 0) {
    // A unit without a console keeps going; the ids below are what matter.
  }
  if (chown("/dev/tty", pw.pw_uid, pw.pw_gid) != 0) {
  }
  if (setresgid(pw.pw_gid, pw.pw_gid, pw.pw_gid) != 0) return -1;
  if (setresuid(pw.pw_uid, pw.pw_uid, pw.pw_uid) != 0) return -1;
  setenv("HOME", pw.pw_dir, 1);
  setenv("SHELL", pw.pw_shell, 1);
  setenv("USER", "root", 1);
  setenv("LOGNAME", "root", 1);
  if (chdir(pw.pw_dir) != 0) return -1;
  return 0;
}

void Daemonize(void) {
  pid_t pid = fork();
  if (pid < 0) exit(1);
  if (pid > 0) exit(0);
  setsid();
  pid = fork();
  if (pid < 0) exit(1);
  if (pid > 0) exit(0);
  for (int fd = 0; fd < 256; ++fd) close(fd);
  // 0-2 reopened on /dev/null: a later printf must not land in whatever
  // socket or file takes descriptor 1 next.
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd == 0) {
    dup2(0, 1);
    dup2(0, 2);
  }
  if (chdir("/tmp") != 0) {
  }
  // Files the daemon creates are not world-writable.
  umask(022);
}

const char* IpNtoa(uint32_t addr) {
  static thread_local char text[INET_ADDRSTRLEN];
  struct in_addr a;
  a.s_addr = addr;
  inet_ntop(AF_INET, &a, text, sizeof(text));
  return text;
}

uint32_t WS_getIpFromName(const char* host) {
  if (!host || !*host) return 0;
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &res);
  if (rc != 0 || !res) {
    SLOG(8, 7, "getaddrinfo failed with %d. errorno: %d (%s)", rc, errno, strerror(errno));
    if (res) freeaddrinfo(res);
    return 0;
  }
  uint32_t first = 0;
  int i = 0;
  for (struct addrinfo* p = res; p; p = p->ai_next) {
    if (p->ai_family != AF_INET) continue;
    uint32_t v = reinterpret_cast<struct sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
    SLOG(8, 7, "%2d. IP=%u(%s)", i, v, IpNtoa(v));
    if (i++ == 0) first = v;
  }
  freeaddrinfo(res);
  return first;
}

int WriteWholeFile(const char* path, const void* data, int len) {
  int fd = path ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  if (fd < 0) {
    printf("Open %s Failed!\n", path ? path : "(null)");
    return -1;
  }
  ssize_t n = len > 0 ? write(fd, data, static_cast<size_t>(len)) : 0;
  if (n != (len > 0 ? len : 0)) {
    printf("write Error, return %d, error %d(%s)\n", static_cast<int>(n), errno, strerror(errno));
    close(fd);
    return -1;
  }
  fsync(fd);
  close(fd);
  return 0;
}

int GetBit(uint32_t value, int n) {
  if (n < 0) n = 0;
  if (n >= 32) n = 31;
  return (value >> n) & 1u;
}

unsigned char* SetBit(unsigned char* byte, int n, int value) {
  if (!byte || n < 0 || n >= 32 || (value != 0 && value != 1)) return byte;
  // Only the byte itself: bits 8 to 31 fall outside it and change nothing.
  unsigned mask = (1u << n) & 0xFFu;
  *byte = static_cast<unsigned char>(value ? (*byte | mask) : (*byte & ~mask));
  return byte;
}

}  // extern "C"
