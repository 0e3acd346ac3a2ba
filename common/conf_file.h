// File handling under the settings writer: whole-file reads, the writers'
// lock and the one-step replacement of a file.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace conf_file {

// Owns one descriptor; -1 is none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = o.Release();
    }
    return *this;
  }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset();

 private:
  int fd_ = -1;
};

// Reads the whole file, opened read-only. false with errno set on failure.
bool ReadAll(const char* path, std::string* out);

// Serialises writers: a mutex for the threads of this process and an
// exclusive flock on `lock_path` for the other program (flock also keeps
// apart two processes of one program that share a temporary file name).
class WriterLock {
 public:
  explicit WriterLock(const char* lock_path);
  // false with errno set when the lock file could not be opened or locked.
  bool Held() const { return fd_.Valid(); }

 private:
  std::unique_lock<std::mutex> thread_lock_;
  UniqueFd fd_;  // closing it releases the flock
};

enum class ReplaceStep { kOk, kCreate, kWrite, kSync, kClose, kRename };

// Writes `content` to a fresh `tmp_path` (the mode and owner of `path` when
// it exists, else 0600), syncs and closes it and
// renames it over `path` in one step. On any failure the temporary file is
// removed, `path` is left as it was and the failing step is returned with
// errno set.
ReplaceStep ReplaceWith(const char* path, const char* tmp_path, std::string_view content);

}  // namespace conf_file
