/* devsandbox's step runner: the mounts, folders, nodes and files of a
 * sandbox start, done with system calls in one process (a process start is
 * dear: one exec of mount(8) per step cost more than the rest of the start).
 *
 *   devsandbox_steps STEP COUNT ARG... [STEP COUNT ARG...]...
 *
 * COUNT is the number of ARGs of that STEP, so any text (blanks, tabs) can be
 * an argument. A STEP ending in "?" may fail silently; any other failure ends
 * the run with exit 125 and a line on stderr. The shell form of every step is
 * run_steps_in_shell in devsandbox, which does the same with the commands.
 *
 * Steps (TARGET of a bind, a move or a mount is made when missing: a file
 * for a file, else a folder, with its parents):
 *   rprivate                      make every mount private, recursively
 *   mount TYPE SRC TARGET FLAGS DATA
 *                                 FLAGS: comma list of ro, nosuid, nodev, noexec
 *   bind SRC TARGET               a bind mount
 *   bindro SRC TARGET             a bind mount, then read-only
 *   remount TARGET FLAGS          a bind remount keeping the mount's other
 *                                 flags (as mount(8) does); FLAGS: ro or rw,
 *                                 plus nosuid, nodev, noexec
 *   move SRC TARGET               move a mount
 *   umount TARGET                 a lazy unmount
 *   node SCRATCH MAJOR MINOR TARGET HOST
 *                                 a character node made at SCRATCH (mode 0666)
 *                                 bound over TARGET; where nodes cannot be
 *                                 made, HOST bound read-only instead
 *   mkdir PATH...                 folders with their parents
 *   file TEXT PATH...             each PATH written with TEXT
 *   fifo PATH...                  each PATH a fresh FIFO
 *   symlink TO PATH               a symbolic link
 *   chmod OCTAL PATH...
 *   copyup FROM TO                every entry of FROM but folders copied
 *                                 into TO, modes and times kept, links as
 *                                 links (unreadable entries are left out)
 *   hostname NAME
 *   netns FILE                    a new network namespace held by FILE
 *   mntns FILE                    FILE holds this mount namespace's name
 *   waitfor MILLISECONDS PATH...  wait until every PATH exists
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static const char *step_name;

static void fail(const char *fmt, ...) {
  va_list ap;
  int e = errno;
  fprintf(stderr, "devsandbox: %s: ", step_name);
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fprintf(stderr, ": %s\n", strerror(e));
  exit(125);
}

static int mkdirs(const char *path) {
  char buf[4096];
  size_t n = strlen(path);
  if (n == 0 || n >= sizeof buf) { errno = ENAMETOOLONG; return -1; }
  memcpy(buf, path, n + 1);
  for (char *p = buf + 1; *p; p++) {
    if (*p != '/') continue;
    *p = '\0';
    if (mkdir(buf, 0777) != 0 && errno != EEXIST) return -1;
    *p = '/';
  }
  if (mkdir(buf, 0777) != 0 && errno != EEXIST) return -1;
  struct stat st;
  if (stat(buf, &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) { errno = ENOTDIR; return -1; }
  return 0;
}

static int parent_dirs(const char *path) {
  const char *slash = strrchr(path, '/');
  if (slash == NULL || slash == path) return 0;
  char buf[4096];
  size_t n = (size_t)(slash - path);
  if (n >= sizeof buf) { errno = ENAMETOOLONG; return -1; }
  memcpy(buf, path, n);
  buf[n] = '\0';
  return mkdirs(buf);
}

static int write_file(const char *path, const char *text) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  size_t left = strlen(text);
  while (left > 0) {
    ssize_t w = write(fd, text, left);
    if (w < 0) { close(fd); return -1; }
    text += w;
    left -= (size_t)w;
  }
  return close(fd);
}

/* A mount point for SRC at TARGET: a file for a file, else a folder. */
static int mount_point(const char *src, const char *target) {
  struct stat st;
  if (lstat(target, &st) == 0) return 0;
  if (src != NULL && stat(src, &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (parent_dirs(target) != 0) return -1;
    int fd = open(target, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    return fd < 0 ? -1 : close(fd);
  }
  return mkdirs(target);
}

static unsigned long mount_flags(const char *list, int *rw) {
  unsigned long flags = 0;
  char buf[256];
  snprintf(buf, sizeof buf, "%s", list);
  for (char *save = NULL, *w = strtok_r(buf, ",", &save); w; w = strtok_r(NULL, ",", &save)) {
    if (strcmp(w, "ro") == 0) flags |= MS_RDONLY;
    else if (strcmp(w, "rw") == 0) { if (rw) *rw = 1; }
    else if (strcmp(w, "nosuid") == 0) flags |= MS_NOSUID;
    else if (strcmp(w, "nodev") == 0) flags |= MS_NODEV;
    else if (strcmp(w, "noexec") == 0) flags |= MS_NOEXEC;
    else { errno = EINVAL; fail("unknown flag %s", w); }
  }
  return flags;
}

/* A bind remount sets every per-mount flag at once: keep the ones the mount
 * has (what mount(8) reads from mountinfo), change only those asked for. */
static int remount(const char *target, const char *list) {
  int rw = 0;
  unsigned long want = mount_flags(list, &rw);
  struct statvfs sv;
  if (statvfs(target, &sv) != 0) return -1;
  unsigned long flags = MS_REMOUNT | MS_BIND | want;
  if ((sv.f_flag & ST_RDONLY) && !rw) flags |= MS_RDONLY;
  if (sv.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (sv.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (sv.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (sv.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (sv.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (sv.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  return mount(NULL, target, NULL, flags, NULL);
}

static int bind(const char *src, const char *target) {
  if (mount_point(src, target) != 0) return -1;
  return mount(src, target, NULL, MS_BIND, NULL);
}

static int copy_entry(int from, int to, const char *name) {
  struct stat st;
  if (fstatat(from, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (S_ISLNK(st.st_mode)) {
    char link[4096];
    ssize_t n = readlinkat(from, name, link, sizeof link - 1);
    if (n < 0) return -1;
    link[n] = '\0';
    unlinkat(to, name, 0);
    if (symlinkat(link, to, name) != 0) return -1;
    return utimensat(to, name, times, AT_SYMLINK_NOFOLLOW);
  }
  if (!S_ISREG(st.st_mode)) return 0;
  int in = openat(from, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return -1;
  int out = openat(to, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) { close(in); return -1; }
  char buf[65536];
  ssize_t n;
  int rc = 0;
  while ((n = read(in, buf, sizeof buf)) > 0) {
    for (ssize_t off = 0; off < n;) {
      ssize_t w = write(out, buf + off, (size_t)(n - off));
      if (w < 0) { rc = -1; break; }
      off += w;
    }
    if (rc) break;
  }
  if (n < 0) rc = -1;
  if (rc == 0 && fchmod(out, st.st_mode & 07777) != 0) rc = -1;
  if (rc == 0 && futimens(out, times) != 0) rc = -1;
  close(in);
  close(out);
  if (rc != 0) unlinkat(to, name, 0);
  return rc;
}

static int copyup(const char *from, const char *to) {
  int dto = open(to, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dto < 0) return -1;
  DIR *d = opendir(from);
  if (d == NULL) { close(dto); return -1; }
  int dfrom = dirfd(d);
  struct dirent *e;
  while ((e = readdir(d)) != NULL) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dfrom, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    copy_entry(dfrom, dto, e->d_name);  /* as cp 2>/dev/null: a refused entry is left out */
  }
  closedir(d);
  close(dto);
  return 0;
}

static int new_netns(const char *file) {
  int here = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (here < 0) return -1;
  int rc = -1;
  int fd = open(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) close(fd);
  if (unshare(CLONE_NEWNET) == 0) {
    rc = mount("/proc/self/ns/net", file, NULL, MS_BIND, NULL);
    if (setns(here, CLONE_NEWNET) != 0) rc = -1;
  }
  close(here);
  return rc;
}

static int wait_for(long ms, char **paths, int n) {
  struct timespec tick = {0, 10 * 1000 * 1000};
  for (long waited = 0;; waited += 10) {
    int all = 1;
    for (int i = 0; i < n && all; i++) all = access(paths[i], F_OK) == 0;
    if (all) return 0;
    if (waited >= ms) { errno = ETIMEDOUT; return -1; }
    nanosleep(&tick, NULL);
  }
}

static int need(int have, int want) {
  if (have < want) { errno = EINVAL; fail("needs %d arguments, has %d", want, have); }
  return 0;
}

static void run(const char *step, int optional, char **a, int n) {
  int rc = 0;
  if (strcmp(step, "rprivate") == 0) {
    rc = mount("none", "/", NULL, MS_REC | MS_PRIVATE, NULL);
  } else if (strcmp(step, "mount") == 0 && !need(n, 5)) {
    if ((rc = mount_point(NULL, a[2])) == 0)
      rc = mount(a[1], a[2], a[0], mount_flags(a[3], NULL), a[4][0] ? a[4] : NULL);
  } else if (strcmp(step, "bind") == 0 && !need(n, 2)) {
    rc = bind(a[0], a[1]);
  } else if (strcmp(step, "bindro") == 0 && !need(n, 2)) {
    if ((rc = bind(a[0], a[1])) == 0) rc = remount(a[1], "ro");
  } else if (strcmp(step, "remount") == 0 && !need(n, 2)) {
    rc = remount(a[0], a[1]);
  } else if (strcmp(step, "move") == 0 && !need(n, 2)) {
    if ((rc = mount_point(a[0], a[1])) == 0) rc = mount(a[0], a[1], NULL, MS_MOVE, NULL);
  } else if (strcmp(step, "umount") == 0 && !need(n, 1)) {
    rc = umount2(a[0], MNT_DETACH);
  } else if (strcmp(step, "node") == 0 && !need(n, 5)) {
    dev_t dev = makedev((unsigned)atoi(a[1]), (unsigned)atoi(a[2]));
    int fd = open(a[3], O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fail("%s", a[3]);
    close(fd);
    if (mknod(a[0], S_IFCHR | 0666, dev) == 0 && chmod(a[0], 0666) == 0) {
      rc = mount(a[0], a[3], NULL, MS_BIND, NULL);
    } else {
      rc = mount(a[4], a[3], NULL, MS_BIND, NULL);
      if (rc == 0) rc = remount(a[3], "ro");
    }
  } else if (strcmp(step, "mkdir") == 0) {
    for (int i = 0; i < n && rc == 0; i++) rc = mkdirs(a[i]);
  } else if (strcmp(step, "file") == 0 && !need(n, 1)) {
    for (int i = 1; i < n && rc == 0; i++) rc = write_file(a[i], a[0]);
  } else if (strcmp(step, "fifo") == 0) {
    for (int i = 0; i < n && rc == 0; i++) {
      unlink(a[i]);
      rc = mkfifo(a[i], 0666);
    }
  } else if (strcmp(step, "symlink") == 0 && !need(n, 2)) {
    rc = symlink(a[0], a[1]);
  } else if (strcmp(step, "chmod") == 0 && !need(n, 1)) {
    mode_t mode = (mode_t)strtol(a[0], NULL, 8);
    for (int i = 1; i < n && rc == 0; i++) rc = chmod(a[i], mode);
  } else if (strcmp(step, "copyup") == 0 && !need(n, 2)) {
    rc = copyup(a[0], a[1]);
  } else if (strcmp(step, "hostname") == 0 && !need(n, 1)) {
    rc = sethostname(a[0], strlen(a[0]));
  } else if (strcmp(step, "netns") == 0 && !need(n, 1)) {
    rc = new_netns(a[0]);
  } else if (strcmp(step, "mntns") == 0 && !need(n, 1)) {
    char name[256];
    ssize_t len = readlink("/proc/self/ns/mnt", name, sizeof name - 2);
    if (len < 0) fail("/proc/self/ns/mnt");
    name[len++] = '\n';
    name[len] = '\0';
    rc = write_file(a[0], name);
  } else if (strcmp(step, "waitfor") == 0 && !need(n, 1)) {
    rc = wait_for(atol(a[0]), a + 1, n - 1);
  } else {
    errno = EINVAL;
    fail("unknown step");
  }
  if (rc != 0) {
    if (optional) return;
    if (n >= 2 && strcmp(step, "mount") != 0) fail("%s %s", a[0], a[1]);
    fail("%s", n >= 3 ? a[2] : n >= 1 ? a[0] : "/");
  }
}

int main(int argc, char **argv) {
  for (int i = 1; i < argc;) {
    step_name = argv[i];
    if (i + 1 >= argc) { errno = EINVAL; fail("no argument count"); }
    int n = atoi(argv[i + 1]);
    if (n < 0 || i + 2 + n > argc) { errno = EINVAL; fail("argument count %d", n); }
    char step[64];
    snprintf(step, sizeof step, "%s", argv[i]);
    size_t len = strlen(step);
    int optional = len > 0 && step[len - 1] == '?';
    if (optional) step[len - 1] = '\0';
    run(step, optional, argv + i + 2, n);
    i += 2 + n;
  }
  return 0;
}
