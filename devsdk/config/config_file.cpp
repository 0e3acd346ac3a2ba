// The file layer of the configuration document: whole reads, the atomic
// save, the section splice, the section savers and the file copy.
#include "config/config_file.h"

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

#include "config/config_document.h"
#include "config/config_log.h"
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

}  // namespace

SaveLock::SaveLock(const char* target) {
  std::string lock = std::string(target) + ".lock";
  fd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;  // no lock file: save unserialised rather than not at all
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

SaveLock::~SaveLock() {
  if (fd_ >= 0) close(fd_);  // releases the lock
}

int WriteFileAtomic(const char* target, const char* data, size_t len) {
  std::string tmp = std::string(target) + ".tmp.XXXXXX";
  Fd fd(mkostemp(&tmp[0], O_CLOEXEC));
  if (fd.get() < 0) {
    CFG_LOG("open error");
    return -1;
  }
  // mkostemp gives 0600 already; say so for a umask-independent result.
  bool ok = fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), data, len) && fdatasync(fd.get()) == 0;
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

bool ReadFile(const char* path, std::string* out) {
  char* text = ReadWholeFile(path);
  if (text == nullptr) return false;
  out->assign(text);
  free(text);
  return true;
}

}  // namespace cfgfile

using cfgfile::kConfigPath;

extern "C" {

char* ReadWholeFile(const char* path) {
  if (path == nullptr) return nullptr;
  cfgfile::File f(fopen(path, "rb"));
  if (!f) return nullptr;
  if (fseeko(f.get(), 0, SEEK_END) != 0) return nullptr;
  off_t size = ftello(f.get());
  if (size < 0 || static_cast<unsigned long long>(size) >= SIZE_MAX) return nullptr;
  char* text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
  if (text == nullptr) return nullptr;
  rewind(f.get());
  size_t got = fread(text, 1, static_cast<size_t>(size), f.get());
  text[got] = '\0';  // a file that shrank meanwhile ends where the read did
  return text;
}

int SaveConfigXml(const char* text, const char* target) {
  if (text == nullptr || target == nullptr) return -1;
  if (cfgfile::FactoryMode()) return 0;
  cfgfile::SaveLock lock(target);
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
