#include "platform/storage.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/slog.h"
#include "platform/shell_cmd.h"

namespace {

constexpr const char* kBlockPrefix = "/dev/block/";
constexpr const char* kFsLabel = "VORNA";

struct SlotRow {
  const char* disk;
  const char* dir;
  bool usb;
};
const SlotRow kSlots[STORAGE_SLOTS] = {
    {"/dev/block/mmcblk0", "/mnt/mmc0", false},
    {"/dev/block/mmcblk1", "/mnt/mmc1", false},
    {"/dev/block/sda", "/mnt/usb", true},
};

// A runner result that says the program never ran: no child could be made,
// or it could not be executed (the exit status 127 of a failed exec).
bool CouldNotRun(int status) {
  return status == -1 || (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

const char* const kJfsFlags[] = {"/mnt/userdata/config/jfs.flag", "/mnt/nand/jfs.flag",
                                 "/tmp/jfs.flag", "/opt/ch/jfs.flag"};

// The whole of a /proc file (they report size 0, so read to the end).
bool ReadWhole(const char* path, std::string* out) {
  FILE* f = fopen(path, "re");
  if (f == nullptr) return false;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  fclose(f);
  return true;
}

// The fields of each line split on blanks.
std::vector<std::vector<std::string>> Lines(const char* text, size_t len) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  for (size_t i = 0; i <= len; ++i) {
    const char c = i < len ? text[i] : '\n';
    if (c == '\0' && i < len) break;
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!field.empty()) row.push_back(field);
      field.clear();
      if (c == '\n') {
        rows.push_back(row);
        row.clear();
      }
    } else {
      field.push_back(c);
    }
  }
  return rows;
}

// The partition line of a name: "major minor #blocks name".
const std::vector<std::string>* FindPartition(const std::vector<std::vector<std::string>>& rows,
                                               const char* name) {
  for (const auto& r : rows) {
    // The heading has four words too: partition lines start with a number.
    if (r.size() >= 4 && isdigit(static_cast<unsigned char>(r[0][0])) && r[3] == name) return &r;
  }
  return nullptr;
}

// A device listed by /proc/partitions under its name and that opens.
bool DeviceUsable(const std::string& table, const char* dev) {
  const size_t plen = strlen(kBlockPrefix);
  if (strncmp(dev, kBlockPrefix, plen) != 0) return false;
  if (!PartitionsHasName(table.data(), table.size(), dev + plen)) return false;
  int fd = open(dev, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  close(fd);
  return true;
}

void CopyOut(char* out, int size, const char* text) {
  if (out == nullptr || size <= 0) return;
  snprintf(out, static_cast<size_t>(size), "%s", text);
}

bool StatMount(int index, struct statfs* st) {
  if (index < 0 || index > 3) return false;
  return statfs(g_mount_path[index], st) == 0;
}

int Mib(unsigned long long blocks, unsigned long long blockSize) {
  return static_cast<int>(blocks * (blockSize / 1024) / 1024);
}

bool ValidSlot(int slot) {
  if (slot < 0 || slot > 2) {
    SLOG(8, 7, "Invalid index: %d", slot);
    return false;
  }
  return true;
}

std::atomic<int> g_isJfs{-1};

}  // namespace

extern "C" {

const char* const g_mount_path[5] = {"/mnt/mmc0", "/mnt/mmc1", "/mnt/usb", "/tmp/network", nullptr};
SdcardDevice g_sdcard[STORAGE_SLOTS];

int PartitionsHasName(const char* text, size_t len, const char* name) {
  if (text == nullptr || name == nullptr) return 0;
  return FindPartition(Lines(text, len), name) != nullptr ? 1 : 0;
}

long long PartitionsBlocks(const char* text, size_t len, const char* name) {
  if (text == nullptr || name == nullptr) return 0;
  auto rows = Lines(text, len);
  const std::vector<std::string>* r = FindPartition(rows, name);
  return r != nullptr ? atoll((*r)[2].c_str()) : 0;
}

int GetUsbDeviceName(char* out, int size) {
  std::string table;
  if (!ReadWhole("/proc/partitions", &table)) return -1;
  char dev[32];
  for (int n = 1; n <= 5; ++n) {
    if (n <= 4) {
      snprintf(dev, sizeof dev, "%s%d", kSlots[2].disk, n);
    } else {
      snprintf(dev, sizeof dev, "%s", kSlots[2].disk);
    }
    if (DeviceUsable(table, dev)) {
      CopyOut(out, size, dev);
      SLOG(8, 7, "Get usb dev: %s", dev);
      return 0;
    }
  }
  return -1;
}

int GetSdcardDeviceName(const char* disk, char* out, int size) {
  if (disk == nullptr) return -1;
  std::string table;
  if (!ReadWhole("/proc/partitions", &table)) return -1;
  char dev[40];
  for (int pass = 0; pass < 2; ++pass) {
    snprintf(dev, sizeof dev, pass == 0 ? "%sp1" : "%s", disk);
    if (DeviceUsable(table, dev)) {
      CopyOut(out, size, dev);
      SLOG(8, 7, "%s: Get dev: %s", disk, dev);
      return 0;
    }
  }
  return -1;
}

void DRIVER_scanDevices(void) {
  for (int i = 0; i < STORAGE_SLOTS; ++i) {
    SdcardDevice& d = g_sdcard[i];
    snprintf(d.disk, sizeof d.disk, "%s", kSlots[i].disk);
    snprintf(d.mountDir, sizeof d.mountDir, "%s", kSlots[i].dir);
    char part[32] = {};
    const int r = kSlots[i].usb ? GetUsbDeviceName(part, sizeof part)
                                : GetSdcardDeviceName(kSlots[i].disk, part, sizeof part);
    if (r == 0) {
      snprintf(d.partition, sizeof d.partition, "%s", part);
      d.present = 1;
      DRIVER_mountCmd(i, d.mountCmd);
    } else {
      d.partition[0] = '\0';
      d.present = 0;
      d.mountCmd[0] = '\0';
    }
  }
}

void DRIVER_getSlotStatus(int* sd0, int* sd1, int* usb) {
  int* outs[3] = {sd0, sd1, usb};
  for (int i = 0; i < 3; ++i) {
    if (outs[i] != nullptr) *outs[i] = g_sdcard[i].present ? 2 : 0;
  }
}

int SafeMakeDir(const char* path) {
  struct stat st;
  if (path == nullptr) return -1;
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return 1;
  if (mkdir(path, 0777) != 0) {
    SLOG(8, 7, "mdir %s failed, errno = %d", path, errno);
    return -1;
  }
  return 1;
}

int DRIVER_getFreeSpace(int index) {
  struct statfs st;
  if (!StatMount(index, &st)) return -1;
  return Mib(st.f_bfree, static_cast<unsigned long long>(st.f_bsize));
}

int DRIVER_getPathFreeSpace(const char* path) {
  struct statfs st;
  if (path == nullptr || statfs(path, &st) != 0) return -1;
  return Mib(st.f_bfree, static_cast<unsigned long long>(st.f_bsize));
}

int DRIVER_getTotalSpace(int index) {
  struct statfs st;
  if (!StatMount(index, &st)) return -1;
  return Mib(st.f_blocks, static_cast<unsigned long long>(st.f_bsize));
}

int UsedPercentOf(unsigned long long blocks, unsigned long long freeBlocks,
                  unsigned long long blockSize) {
  if (blocks == 0) return -1;
  if (blockSize * (blocks / 1024) < 10240ULL) return 100;  // KiB
  const unsigned long long hundredth = blocks / 100;  // >= 1 here: blocks >= 1024
  const unsigned long long freePct = freeBlocks / hundredth;
  return freePct >= 100 ? 0 : static_cast<int>(100 - freePct);
}

int DRIVER_getUsedPercent(int index) {
  struct statfs st;
  if (!StatMount(index, &st)) return -1;
  return UsedPercentOf(st.f_blocks, st.f_bfree, static_cast<unsigned long long>(st.f_bsize));
}

int DRIVER_isJfs(void) {
  int v = g_isJfs.load();
  if (v >= 0) return v;
  v = 0;
  for (const char* f : kJfsFlags) {
    if (access(f, F_OK) == 0) {
      v = 1;
      break;
    }
  }
  g_isJfs = v;
  return v;
}

int DRIVER_getDeviceBlocks(const char* device) {
  if (device == nullptr || strlen(device) <= 11) return 0;
  std::string table;
  if (!ReadWhole("/proc/partitions", &table)) return 0;
  const char* name = strncmp(device, kBlockPrefix, strlen(kBlockPrefix)) == 0
                         ? device + strlen(kBlockPrefix)
                         : device;
  return static_cast<int>(PartitionsBlocks(table.data(), table.size(), name));
}

int DRIVER_mountCmd(int slot, char* out) {
  if (!ValidSlot(slot)) return -1;
  snprintf(out, sizeof g_sdcard[0].mountCmd, DRIVER_isJfs() ? "mount -t jfs %s %s" : "mount -t vfat %s %s",
           g_sdcard[slot].partition, kSlots[slot].dir);
  return 0;
}

int DRIVER_fsckCmd(int slot, char* out) {
  if (!ValidSlot(slot)) return -1;
  snprintf(out, sizeof g_sdcard[0].mountCmd, DRIVER_isJfs() ? "fsck.jfs -a %s" : "/opt/ch/fsck.fat -a  %s",
           g_sdcard[slot].partition);
  return 0;
}

int DRIVER_format(int slot) {
  if (!ValidSlot(slot)) return -1;
  DRIVER_scanDevices();
  const SdcardDevice& d = g_sdcard[slot];
  if (DRIVER_isDeviceMounted(d.mountDir)) {
    const char* umount[] = {"umount", d.mountDir, nullptr};
    if (SystemRunArgv(umount, 0, 0) != 0) return -1;
  }
  if (!d.present) {
    SLOG(8, 7, "%d not exist", slot);
    return -1;
  }
  const bool jfs = DRIVER_isJfs() != 0;
  const char* mkfsJfs[] = {"/sbin/mkfs.jfs", "-q", "-L", kFsLabel, d.partition, nullptr};
  const char* mkfsVfat[] = {"/opt/ch/mkfs.vfat", "-n", kFsLabel, d.partition, nullptr};
  if (jfs) {
    SLOG(8, 7, "format cmd: /sbin/mkfs.jfs -q -L VORNA %s", d.partition);
  } else {
    SLOG(8, 7, "format cmd: /opt/ch/mkfs.vfat -n VORNA %s", d.partition);
  }
  if (CouldNotRun(SystemRunArgv(jfs ? mkfsJfs : mkfsVfat, 0, 0))) return -1;
  char cmd[sizeof d.mountCmd];
  DRIVER_mountCmd(slot, cmd);
  SLOG(8, 7, "mount cmd: %s", cmd);
  const char* mount[] = {"mount", "-t", jfs ? "jfs" : "vfat", d.partition, d.mountDir, nullptr};
  return CouldNotRun(SystemRunArgv(mount, 0, 0)) ? -1 : 0;
}

int DRIVER_formatSd0(void) { return DRIVER_format(0); }
int DRIVER_formatSd1(void) { return DRIVER_format(1); }
int DRIVER_formatUsb(void) { return DRIVER_format(2); }

int CmdlineRunsCheck(const char* cmdline, const char* pattern) {
  if (cmdline == nullptr || pattern == nullptr) return 0;
  std::string p;
  for (const char* c = pattern; *c; ++c) {
    if (*c == ' ' && !p.empty() && p.back() == ' ') continue;
    p.push_back(*c);
  }
  const std::string line(cmdline);
  for (size_t at = line.find(p); at != std::string::npos; at = line.find(p, at + 1)) {
    const size_t end = at + p.size();
    // The device must end there: mmcblk0p1 is not mmcblk0p10.
    if ((at == 0 || line[at - 1] == ' ' || line[at - 1] == '/') && (end == line.size() || line[end] == ' '))
      return 1;
  }
  return 0;
}

int kill_filesystem_check(int slot) {
  if (!ValidSlot(slot)) return -1;
  DRIVER_scanDevices();
  const SdcardDevice& d = g_sdcard[slot];
  if (!d.present) {
    SLOG(8, 7, "%d: no device.", slot);
    return 0;
  }
  // The checks the unit starts on a card: the e2fsck repair and both
  // DRIVER_fsckCmd forms.
  std::string patterns[3];
  patterns[0] = std::string("e2fsck -y ") + d.partition;
  patterns[1] = std::string("fsck.jfs -a ") + d.partition;
  patterns[2] = std::string("fsck.fat -a ") + d.partition;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) {
    SLOG(8, 7, "popen return NULL.");
    return 0;
  }
  const pid_t self = getpid();
  std::vector<pid_t> pids;
  while (struct dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
    std::string raw;
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/cmdline", pid);
    if (!ReadWhole(path, &raw) || raw.empty()) continue;
    for (char& c : raw) c = c == '\0' ? ' ' : c;
    while (!raw.empty() && raw.back() == ' ') raw.pop_back();
    for (const std::string& p : patterns) {
      if (CmdlineRunsCheck(raw.c_str(), p.c_str())) {
        pids.push_back(static_cast<pid_t>(pid));
        break;
      }
    }
  }
  closedir(proc);
  if (pids.empty()) {
    SLOG(8, 7, "fread return %d", 0);
    return 0;
  }
  std::string ids;
  for (pid_t p : pids) ids += (ids.empty() ? "" : " ") + std::to_string(p);
  SLOG(8, 7, "pid_str: %s", ids.c_str());
  for (pid_t p : pids) kill(p, SIGKILL);
  return 0;
}

const char* GetMtdDevice0(void) { return "/dev/mtd/mtd0"; }
const char* GetMtdBlockDevice0(void) { return "/dev/block/mtdblock0"; }
const char* GetMtdDevice1(void) { return "/dev/mtd/mtd1"; }
const char* GetMtdDevice2(void) { return "/dev/mtd/mtd2"; }
const char* GetMtdDevice4(void) { return "/dev/mtd/mtd4"; }
const char* GetMtdBlockDevice4(void) { return "/dev/block/mtdblock4"; }
const char* GetMtdDevice5(void) { return "/dev/mtd/mtd5"; }
const char* GetMtdBlockDevice5(void) { return "/dev/block/mtdblock5"; }

}  // extern "C"
