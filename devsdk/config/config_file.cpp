// The file layer of the configuration document: whole reads, the atomic
// save, the section splice, the section savers and the file copy.
#include "config/config_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/config_log.h"
#include "config/config_document.h"
#include "config/config_platform.h"
#include "config/module_ids.h"
#include "platform/shell_cmd.h"

namespace cfgfile {

const char kConfigPath[] = "/mnt/nand/config.xml";
const char kFactoryFlag[] = "/tmp/flag.mode.factory";

namespace {

struct FileClose {
  void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileClose>;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

std::string DirOf(const char* path) {
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<size_t>(slash - path));
}

// The rename is on the medium only once the directory is.
void SyncDir(const char* path) {
  int fd = open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool FactoryMode() { return access(kFactoryFlag, F_OK) == 0; }

// The root's end tag, then white space only.
bool EndsWithRootEnd(const std::string& doc) {
  static const char kRootEnd[] = "</ORLISKConfig>";
  const size_t n = sizeof(kRootEnd) - 1;
  size_t end = doc.size();
  while (end > 0 && (doc[end - 1] == ' ' || doc[end - 1] == '\t' || doc[end - 1] == '\r' ||
                     doc[end - 1] == '\n')) {
    --end;
  }
  return end >= n && doc.compare(end - n, n, kRootEnd) == 0;
}

}  // namespace

ReadFn g_read = read;

SaveLock::SaveLock(const char* target, bool create) {
  std::string lock = std::string(target) + ".lock";
  fd_ = open(lock.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd_ < 0) return;  // no lock file: save unserialised rather than not at all
  int rc;
  while ((rc = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
  }
  held_ = rc == 0;
}

SaveLock::~SaveLock() {
  if (fd_ >= 0) close(fd_);  // releases the lock
}

void RemoveStaleTemporaries(const char* target) {
  std::string dir = DirOf(target);
  const char* slash = strrchr(target, '/');
  std::string prefix = std::string(slash != nullptr ? slash + 1 : target) + ".tmp.";
  const size_t kSuffix = 6;  // mkostemp's XXXXXX
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (strncmp(n, prefix.c_str(), prefix.size()) != 0 || strlen(n) != prefix.size() + kSuffix) {
      continue;
    }
    bool alnum = true;
    for (size_t i = prefix.size(); n[i] != '\0'; ++i) alnum = alnum && isalnum(static_cast<unsigned char>(n[i]));
    if (alnum) unlinkat(dirfd(d), n, 0);
  }
  closedir(d);
}

int WriteFileAtomic(const char* target, const char* data, size_t len) {
  // The file replaced gives the new one its mode and owner: other firmware
  // processes read it, perhaps not as root.
  struct stat old;
  bool replace = stat(target, &old) == 0 && S_ISREG(old.st_mode);
  std::string tmp = std::string(target) + ".tmp.XXXXXX";
  Fd fd(mkostemp(&tmp[0], O_CLOEXEC));
  if (fd.get() < 0) {
    CFG_LOG("open error");
    return -1;
  }
  bool ok = true;
  if (replace) {
    // Owner first: a chown clears the set-id bits.
    if (fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      // Not allowed to give the file away (not root): it stays ours, with
      // the old mode.
    }
    ok = fchmod(fd.get(), old.st_mode & 07777) == 0;
  } else {
    ok = fchmod(fd.get(), 0600) == 0;  // umask-independent
  }
  ok = ok && WriteAll(fd.get(), data, len) && fdatasync(fd.get()) == 0;
  int err = errno;
  if (close(fd.release()) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    CFG_LOG("write error(%s)", strerror(err));
    unlink(tmp.c_str());
    return -1;
  }
  if (rename(tmp.c_str(), target) != 0) {
    CFG_LOG("rename error(%s)", strerror(errno));
    unlink(tmp.c_str());
    return -1;
  }
  SyncDir(target);
  return 0;
}

char* ReadWhole(const char* path, size_t* len) {
  if (path == nullptr) return nullptr;
  Fd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return nullptr;
  off_t size = lseek(fd.get(), 0, SEEK_END);
  if (size < 0 || static_cast<unsigned long long>(size) >= SIZE_MAX ||
      lseek(fd.get(), 0, SEEK_SET) != 0) {
    return nullptr;
  }
  size_t want = static_cast<size_t>(size);
  char* text = static_cast<char*>(malloc(want + 1));
  if (text == nullptr) return nullptr;
  size_t got = 0;
  while (got < want) {
    ssize_t n = g_read(fd.get(), text + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // A short read (an error on the flash, a file cut meanwhile) is no whole
  // file: a save spliced into it would lose the rest for good.
  if (got != want) {
    free(text);
    return nullptr;
  }
  text[want] = '\0';
  if (len != nullptr) *len = want;
  return text;
}

bool ReadFile(const char* path, std::string* out) {
  size_t len = 0;
  char* text = ReadWhole(path, &len);
  if (text == nullptr) return false;
  out->assign(text, len);
  free(text);
  return true;
}

}  // namespace cfgfile

using cfgfile::kConfigPath;

extern "C" {

char* ReadWholeFile(const char* path) { return cfgfile::ReadWhole(path, nullptr); }

int SaveConfigXml(const char* text, const char* target) {
  if (text == nullptr || target == nullptr) return -1;
  if (cfgfile::FactoryMode()) return 0;
  cfgfile::SaveLock lock(target);
  if (lock.Held()) cfgfile::RemoveStaleTemporaries(target);
  return cfgfile::WriteFileAtomic(target, text, strlen(text));
}

int SetConfigToXML_Ex(GlobalConfig* cfg, const char* target) {
  char* doc = cfg != nullptr ? MakeConfigDocumentXml(cfg) : nullptr;
  int rc = doc != nullptr ? SaveConfigXml(doc, target) : -1;
  free(doc);
  if (rc == -1) {
    CFG_LOG("can not save orlisk cfg");
    return -1;
  }
  return 0;
}

int SetConfigToXML(GlobalConfig* cfg) { return SetConfigToXML_Ex(cfg, kConfigPath); }

int SaveConfigNode(const char* section, const char* open_tag, const char* close_tag) {
  if (section == nullptr || open_tag == nullptr || close_tag == nullptr) return -1;
  if (cfgfile::FactoryMode()) return 0;
  cfgfile::SaveLock lock(kConfigPath);
  if (lock.Held()) cfgfile::RemoveStaleTemporaries(kConfigPath);
  std::string doc;
  if (!cfgfile::ReadFile(kConfigPath, &doc)) {
    CFG_LOG("can not read config file");
    CFG_LOG("can not save %s cfg", open_tag);
    return -1;
  }
  size_t start = doc.find(open_tag);
  size_t end;
  if (start != std::string::npos) {
    end = doc.find(close_tag, start);
    if (end != std::string::npos) end += strlen(close_tag);
  } else {
    // A section the file lacks goes just before the root's end tag.
    start = end = doc.find("</ORLISKConfig>");
  }
  if (start == std::string::npos || end == std::string::npos) {
    CFG_LOG("can not save %s cfg", open_tag);
    return -1;  // no place for it: the file keeps its bytes
  }
  // The line break after the old section goes; the new text brings its own.
  while (end < doc.size() && !isprint(static_cast<unsigned char>(doc[end]))) ++end;
  std::string out;
  out.reserve(doc.size() + strlen(section));
  out.append(doc, 0, start).append(section).append(doc, end, std::string::npos);
  if (!cfgfile::EndsWithRootEnd(out)) {
    // Whatever cut the document, writing it back would make the cut durable.
    CFG_LOG("can not save %s cfg", open_tag);
    return -1;
  }
  int rc = cfgfile::WriteFileAtomic(kConfigPath, out.data(), out.size());
  if (rc == -1) CFG_LOG("can not save %s cfg", open_tag);
  return rc;
}

int CopyFile(const char* src, const char* dst) {
  if (src == nullptr || dst == nullptr) return -1;
  {
    cfgfile::File f(fopen(src, "rb"));
    if (!f) return -1;
  }
  char rm[256];
  char cp[256];
  int n1 = snprintf(rm, sizeof(rm), "rm -fr %s", dst);
  int n2 = snprintf(cp, sizeof(cp), "cp %s  %s -rf", src, dst);
  // A cut command line would name another file: refuse it.
  if (n1 < 0 || n2 < 0 || static_cast<size_t>(n1) >= sizeof(rm) ||
      static_cast<size_t>(n2) >= sizeof(cp)) {
    return -1;
  }
  SystemCmd(rm);
  CFG_LOG_L1("execute command ( %s )", cp);
  int ret = SystemCmd(cp);
  CFG_LOG_L1("ret = %d", ret);
  if (ret != 0) CFG_LOG("cp file error (src =  %s, dest = %s )", src, dst);
  return ret;
}

}  // extern "C"

namespace {

// One saver for every section: the table's writer, spliced by element name.
int SaveSection(int get_id, const void* record) {
  const ModuleConfigEntry* e = FindModuleConfig(get_id);
  if (e == nullptr || e->writer == nullptr || record == nullptr) return -1;
  char* text = e->writer(const_cast<void*>(record));
  if (text == nullptr) return -1;
  std::string open = std::string("<") + e->element + ">";
  std::string close = std::string("</") + e->element + ">";
  int rc = SaveConfigNode(text, open.c_str(), close.c_str());
  free(text);
  return rc;
}

}  // namespace

extern "C" {

int SaveSystemConfig(const SystemConfig* cfg) { return SaveSection(200, cfg); }
int SaveNetworkConfig(NetworkConfigNew* cfg) { return SaveSection(300, cfg); }
int SaveServerConfig(const ServerConfig* cfg) { return SaveSection(400, cfg); }
int SaveMediaConfig(const MediaConfig* cfg) { return SaveSection(500, cfg); }
int SaveMediaStreamConfig(const MediaStreamConfig* cfg) { return SaveSection(600, cfg); }
int SavePlatformConfig(const PlatformConfig* cfg) { return SaveSection(650, cfg); }
int SaveGB28181Config(const GB28181Config* cfg) { return SaveSection(680, cfg); }
int SaveRecordConfig(const RecordConfig* cfg) { return SaveSection(700, cfg); }
int SaveAlarmConfig(const AlarmConfig* cfg) { return SaveSection(800, cfg); }

int SaveConfigVersion(const char* version) {
  char* text = MakeConfigVersionXml(version);
  if (text == nullptr) return -1;
  int rc = SaveConfigNode(text, "<ConfigVersion", "</ConfigVersion>");
  free(text);
  return rc;
}

}  // extern "C"
