#include "file_receive.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "access_lib.h"
#include "file_paths.h"

namespace {

std::string DirOf(const std::string& target) {
  const size_t slash = target.rfind('/');
  return slash == 0 ? "/" : target.substr(0, slash);
}

void CloseTemp(FileTransRec& r, bool remove) {
  if (r.file != nullptr) fclose(r.file);
  r.file = nullptr;
  if (remove && !r.temp.empty()) unlink(r.temp.c_str());
  r.temp.clear();
}

// Puts the finished temporary in place of the target. Without over_write a
// file that appeared meanwhile is kept (link fails on an existing name).
bool Install(const FileTransRec& r) {
  if (r.overWrite == 1) {
    struct stat st;
    if (lstat(r.target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // An empty folder of that name goes; a full one is kept and refuses.
      rmdir(r.target.c_str());
    }
    return rename(r.temp.c_str(), r.target.c_str()) == 0;
  }
  if (link(r.temp.c_str(), r.target.c_str()) != 0) return false;
  unlink(r.temp.c_str());
  return true;
}

}  // namespace

void file_receive_add(CAccessLib* lib, int id, int overWrite, long long size, const char* name,
                      const char* path) {
  FileTransRec r;
  r.id = id;
  r.overWrite = overWrite;
  r.size = size;
  snprintf(r.name, sizeof r.name, "%s", name);
  snprintf(r.path, sizeof r.path, "%s", path);
  r.target = std::string(r.path) + BaseNameWithSlash(r.name);
  std::lock_guard<std::mutex> lock(lib->fileTransMutex);
  lib->fileTransList.push_back(r);
}

int file_receive_open(CAccessLib* lib, int id, size_t maxTarget) {
  std::lock_guard<std::mutex> lock(lib->fileTransMutex);
  for (FileTransRec& r : lib->fileTransList) {
    if (r.id != id) continue;
    if (r.target.empty() || r.target.size() > maxTarget) {
      printf("open file %s fail!--reason is:%s\n", r.target.c_str(), "name too long");
      return -1;
    }
    // A second start begins the file anew.
    CloseTemp(r, true);
    r.written = 0;
    r.writeFailed = false;
    const std::string dir = DirOf(r.target);
    char temp[1200];
    snprintf(temp, sizeof temp, "%s/%s%d.%ld.%08x", dir == "/" ? "" : dir.c_str(), kReceiveTempPrefix, id,
             static_cast<long>(getpid()), static_cast<unsigned>(random()));
    const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      printf("open file %s fail!--reason is:%s\n", r.target.c_str(), strerror(errno));
      return -1;
    }
    fchmod(fd, 0644);
    r.file = fdopen(fd, "wb");
    if (r.file == nullptr) {
      close(fd);
      unlink(temp);
      printf("open file %s fail!--reason is:%s\n", r.target.c_str(), strerror(errno));
      return -1;
    }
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
      if (it->id == id && it->file != nullptr) break;
    }
    if (it == lib->fileTransList.end()) return -1;
    FileTransRec& r = *it;
    base = BaseName(r.name);
    printf("this is xml file=%s!\n", base.c_str());
    bool ok = !r.writeFailed && fflush(r.file) == 0 && fsync(fileno(r.file)) == 0;
    ok = fclose(r.file) == 0 && ok;
    r.file = nullptr;
    const bool complete = r.size < 0 || r.written == r.size;
    if (ok && complete && Install(r)) {
      installed = true;
      r.temp.clear();
    } else {
      printf("file %s not received whole (%lld of %lld bytes%s), old file kept\n", r.target.c_str(), r.written,
             r.size, ok ? "" : ", a write failed");
      write_bug_log_if("file_receive", "file not received whole", lib->m_pContext ? lib->m_pContext->needLog.load() : 0,
                       static_cast<int>(r.written));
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
  for (FileTransRec& r : lib->fileTransList) CloseTemp(r, true);
  lib->fileTransList.clear();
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
