#include "conf_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace conf_file {

void UniqueFd::Reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool ReadAll(const char* path, std::string* out) {
  UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return false;
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd.Get(), buf, sizeof(buf));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  *out = std::move(text);
  return true;
}

namespace {

std::mutex g_writer_mutex;

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

WriterLock::WriterLock(const char* lock_path) : thread_lock_(g_writer_mutex) {
  UniqueFd fd(open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.Valid()) return;
  while (flock(fd.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) return;
  }
  fd_ = std::move(fd);
}

ReplaceStep ReplaceWith(const char* path, const char* tmp_path, std::string_view content) {
  // A left-over temporary file (a writer that died) is not reused: O_EXCL on a
  // fresh name also refuses a planted link, and 0600 keeps ftpPwd private.
  if (unlink(tmp_path) != 0 && errno != ENOENT) return ReplaceStep::kCreate;
  UniqueFd fd(open(tmp_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) return ReplaceStep::kCreate;

  ReplaceStep step = ReplaceStep::kOk;
  // The file replaced keeps its mode and owner (others may read it); only
  // a file that did not exist is created 0600.
  struct stat old;
  bool replace = stat(path, &old) == 0 && S_ISREG(old.st_mode);
  if (replace) {
    // Owner first: a chown clears the set-id bits.
    if (fchown(fd.Get(), old.st_uid, old.st_gid) != 0) {
      // Not allowed to give the file away (not root): it stays ours.
    }
  }
  if (fchmod(fd.Get(), replace ? old.st_mode & 07777 : 0600) != 0) {
    step = ReplaceStep::kCreate;
  } else if (!WriteAll(fd.Get(), content)) {
    step = ReplaceStep::kWrite;
  } else if (fsync(fd.Get()) != 0) {
    step = ReplaceStep::kSync;
  } else if (close(fd.Release()) != 0) {
    step = ReplaceStep::kClose;
  } else if (rename(tmp_path, path) != 0) {
    step = ReplaceStep::kRename;
  }
  if (step != ReplaceStep::kOk) {
    int err = errno;
    fd.Reset();
    unlink(tmp_path);
    errno = err;
  }
  return step;
}

}  // namespace conf_file
