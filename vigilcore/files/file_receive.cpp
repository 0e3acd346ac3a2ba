#include "file_receive.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "access_lib.h"
#include "file_paths.h"

namespace {

std::string DirOf(const std::string& target) {
  const size_t slash = target.rfind('/');
  return slash == 0 ? "/" : target.substr(0, slash);
}

// The list of temporaries: a line is added before its file is created and
// dropped once the file is gone or renamed, so a kill at any moment leaves
// at most lines naming files that no longer exist. The list is the
// process's own; the lock orders the threads that receive.
std::mutex g_tempListMutex;

bool WriteAll(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

std::string ReadList() {
  std::string text;
  const int fd = open(kReceiveTempList, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

// 0, -1 when the line could not be written (the temporary is then not made).
int ListAdd(const std::string& temp) {
  std::lock_guard<std::mutex> lock(g_tempListMutex);
  const int fd = open(kReceiveTempList, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  const bool ok = WriteAll(fd, temp + "\n");
  close(fd);
  return ok ? 0 : -1;
}

void ListDrop(const std::string& temp) {
  std::lock_guard<std::mutex> lock(g_tempListMutex);
  const std::string text = ReadList();
  std::string rest;
  bool dropped = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (!dropped && line == temp) {
      dropped = true;
    } else if (!line.empty()) {
      rest += line + "\n";
    }
    at = end + 1;
  }
  if (rest.empty()) {
    unlink(kReceiveTempList);
    return;
  }
  // Rewritten through a temporary and a rename, like every file of the unit.
  const std::string tmp = std::string(kReceiveTempList) + ".new";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool ok = WriteAll(fd, rest);
  close(fd);
  if (!ok || rename(tmp.c_str(), kReceiveTempList) != 0) unlink(tmp.c_str());
}

// True for a base name as file_receive_open makes them:
// prefix, id (may be negative), '.', pid, '.', eight hex digits.
bool IsTempName(const char* base) {
  const size_t n = strlen(kReceiveTempPrefix);
  if (strncmp(base, kReceiveTempPrefix, n) != 0) return false;
  const char* p = base + n;
  if (*p == '-') ++p;
  auto digits = [&p](bool hex) {
    const char* s = p;
    while (hex ? isxdigit(static_cast<unsigned char>(*p)) : isdigit(static_cast<unsigned char>(*p))) ++p;
    return static_cast<size_t>(p - s);
  };
  if (digits(false) == 0 || *p++ != '.') return false;
  if (digits(false) == 0 || *p++ != '.') return false;
  return digits(true) == 8 && *p == '\0';
}

void CloseTemp(FileTransRec& r, bool remove) {
  if (r.file != nullptr) fclose(r.file);
  r.file = nullptr;
  if (remove && !r.temp.empty()) {
    unlink(r.temp.c_str());
    ListDrop(r.temp);
  }
  r.temp.clear();
}

// Puts the finished temporary in place of the target. Without over_write a
// file that appeared meanwhile is kept (link fails on an existing name).
// 0, else the errno of the failed step.
int Install(const FileTransRec& r) {
  int err = 0;
  if (r.overWrite == 1) {
    struct stat st;
    if (lstat(r.target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // An empty folder of that name goes; a full one is kept and refuses.
      rmdir(r.target.c_str());
    }
    if (rename(r.temp.c_str(), r.target.c_str()) != 0) err = errno;
  } else if (link(r.temp.c_str(), r.target.c_str()) != 0) {
    err = errno;
  } else {
    unlink(r.temp.c_str());
  }
  if (err == 0) ListDrop(r.temp);
  return err;
}

int NeedLog(const CAccessLib& lib) { return lib.m_pContext != nullptr ? lib.m_pContext->needLog.load() : 0; }

// Closes and removes the record's temporary, says why and drops the
// record; under fileTransMutex.
void Drop(CAccessLib& lib, std::list<FileTransRec>::iterator it, const char* why) {
  CloseTemp(*it, true);
  printf("transfer %d of %s dropped: %s\n", it->id, it->target.c_str(), why);
  lib.fileTransList.erase(it);
}

}  // namespace

ReceivePlace receive_place(const std::vector<int>& lastActive, int now) {
  ReceivePlace place;
  if (lastActive.size() < kReceiveTransferLimit) return place;
  size_t idlest = 0;
  for (size_t i = 1; i < lastActive.size(); ++i) {
    if (lastActive[i] < lastActive[idlest]) idlest = i;
  }
  place.kind = now - lastActive[idlest] > kReceiveIdleSeconds ? ReceivePlace::kGivesWay : ReceivePlace::kRefused;
  place.index = idlest;
  return place;
}

int file_receive_add(CAccessLib* lib, int id, int overWrite, long long size, const char* name, const char* path) {
  FileTransRec r;
  r.id = id;
  r.overWrite = overWrite;
  r.size = size;
  snprintf(r.name, sizeof r.name, "%s", name);
  snprintf(r.path, sizeof r.path, "%s", path);
  r.target = std::string(r.path) + BaseNameWithSlash(r.name);
  r.lastActive = lib->SessionNow();
  std::lock_guard<std::mutex> lock(lib->fileTransMutex);
  std::vector<int> lastActive;
  lastActive.reserve(lib->fileTransList.size());
  for (const FileTransRec& k : lib->fileTransList) lastActive.push_back(k.lastActive);
  const ReceivePlace place = receive_place(lastActive, r.lastActive);
  if (place.kind == ReceivePlace::kRefused) return -1;
  if (place.kind == ReceivePlace::kGivesWay) {
    auto it = std::next(lib->fileTransList.begin(), static_cast<long>(place.index));
    char why[80];
    snprintf(why, sizeof why, "nothing for %d s and its place needed", r.lastActive - it->lastActive);
    write_bug_log_if("file_receive", "transfer gave way", NeedLog(*lib), it->id);
    Drop(*lib, it, why);
  }
  lib->fileTransList.push_back(r);
  return 0;
}

void file_receive_forget(CAccessLib* lib, int id) {
  std::lock_guard<std::mutex> lock(lib->fileTransMutex);
  for (auto it = lib->fileTransList.begin(); it != lib->fileTransList.end(); ++it) {
    if (it->id == id) {
      Drop(*lib, it, "announced again");
      return;
    }
  }
}

int file_receive_open(CAccessLib* lib, int id, size_t maxTarget) {
  std::lock_guard<std::mutex> lock(lib->fileTransMutex);
  for (FileTransRec& r : lib->fileTransList) {
    if (r.id != id) continue;
    if (r.target.empty() || r.target.size() > maxTarget) {
      printf("open file %s fail!--reason is:%s\n", r.target.c_str(), "name too long");
      return -1;
    }
    r.lastActive = lib->SessionNow();
    // A second start begins the file anew.
    CloseTemp(r, true);
    r.written = 0;
    r.writeFailed = false;
    const std::string dir = DirOf(r.target);
    char temp[1200];
    snprintf(temp, sizeof temp, "%s/%s%d.%ld.%08x", dir == "/" ? "" : dir.c_str(), kReceiveTempPrefix, id,
             static_cast<long>(getpid()), static_cast<unsigned>(random()));
    if (ListAdd(temp) != 0) {
      printf("open file %s fail!--reason is:%s\n", r.target.c_str(), strerror(errno));
      return -1;
    }
    const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      const int err = errno;
      ListDrop(temp);
      printf("open file %s fail!--reason is:%s\n", r.target.c_str(), strerror(err));
      return -1;
    }
    fchmod(fd, 0644);
    r.file = fdopen(fd, "wb");
    if (r.file == nullptr) {
      const int err = errno;
      close(fd);
      unlink(temp);
      ListDrop(temp);
      printf("open file %s fail!--reason is:%s\n", r.target.c_str(), strerror(err));
      return -1;
    }
    // Every frame's data is flushed as it is appended: through a stdio
    // buffer a 20-KB frame would cost three writes (buffer, blocks, rest)
    // instead of one.
    setvbuf(r.file, nullptr, _IONBF, 0);
    r.temp = temp;
    printf("open file %s ok\n", r.target.c_str());
    return 0;
  }
  return -1;
}

void file_receive_append(CAccessLib* lib, int id, const uint8_t* data, size_t len) {
  std::lock_guard<std::mutex> lock(lib->fileTransMutex);
  for (FileTransRec& r : lib->fileTransList) {
    if (r.id != id || r.file == nullptr) continue;
    r.lastActive = lib->SessionNow();
    if (len > 0 && fwrite(data, 1, len, r.file) != len) r.writeFailed = true;
    if (fflush(r.file) != 0) r.writeFailed = true;
    r.written += static_cast<long long>(len);
    return;
  }
}

int file_receive_finish(CAccessLib* lib, int id) {
  std::string target, base;
  bool installed = false;
  {
    std::lock_guard<std::mutex> lock(lib->fileTransMutex);
    auto it = lib->fileTransList.begin();
    for (; it != lib->fileTransList.end(); ++it) {
      if (it->id == id) break;
    }
    if (it == lib->fileTransList.end()) return -1;
    if (it->file == nullptr) {
      // Its start failed or never came: the transfer is over all the same.
      Drop(*lib, it, "ended without its file open");
      return -1;
    }
    FileTransRec& r = *it;
    base = BaseName(r.name);
    printf("this is xml file=%s!\n", base.c_str());
    bool ok = !r.writeFailed && fflush(r.file) == 0 && fsync(fileno(r.file)) == 0;
    ok = fclose(r.file) == 0 && ok;
    r.file = nullptr;
    const bool complete = r.size < 0 || r.written == r.size;
    const int installErr = ok && complete ? Install(r) : 0;
    if (ok && complete && installErr == 0) {
      installed = true;
      r.temp.clear();
    } else if (ok && complete) {
      // Whole, but it could not take the target's place.
      printf("file %s not installed: %s, old file kept\n", r.target.c_str(), strerror(installErr));
      write_bug_log_if("file_receive", "file not installed", NeedLog(*lib), installErr);
      CloseTemp(r, true);
    } else {
      printf("file %s not received whole (%lld of %lld bytes%s), old file kept\n", r.target.c_str(), r.written,
             r.size, ok ? "" : ", a write failed");
      write_bug_log_if("file_receive", "file not received whole", NeedLog(*lib), static_cast<int>(r.written));
      CloseTemp(r, true);
    }
    target = r.target;
    lib->fileTransList.erase(it);
  }
  if (!installed) return -1;
  if (base.find(".xml") != std::string::npos) return 0;  // schedule files keep 0644
  if (base.find(".bin") != std::string::npos) {
    dev_sdk_app_local_update(target.c_str());
    return 0;
  }
  // Executable for the unit, not writable by every user.
  chmod(target.c_str(), 0755);
  return 0;
}

void file_receive_discard_all(CAccessLib* lib) {
  std::lock_guard<std::mutex> lock(lib->fileTransMutex);
  while (!lib->fileTransList.empty()) Drop(*lib, lib->fileTransList.begin(), "unfinished when its session ended");
}

void file_receive_remove_stale(const char* dir) {
  DIR* d = opendir(dir);
  if (d == nullptr) return;
  const size_t n = strlen(kReceiveTempPrefix);
  while (struct dirent* e = readdir(d)) {
    if (strncmp(e->d_name, kReceiveTempPrefix, n) == 0) unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

void file_receive_remove_listed() {
  std::lock_guard<std::mutex> lock(g_tempListMutex);
  const std::string text = ReadList();
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string path = text.substr(at, end - at);
    at = end + 1;
    // Only a plain file of the temporaries' own name form: the list lies in
    // a folder every process of the unit may write.
    const size_t slash = path.rfind('/');
    struct stat st;
    if (path.empty() || path[0] != '/' || slash == std::string::npos || !IsTempName(path.c_str() + slash + 1) ||
        lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    if (unlink(path.c_str()) == 0) printf("removed unfinished %s\n", path.c_str());
  }
  unlink(kReceiveTempList);
}
