#include "platform/process_stop.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "base/slog.h"
#include "platform/proc_info.h"
#include "platform/shell_cmd.h"

namespace {

constexpr size_t kCommMax = 15;  // the kernel keeps 15 characters of a name

void SleepMs(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

std::string ReadSmall(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof(buf));
  close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void Killall(const char* name, bool hard) {
  const char* plain[] = {"killall", name, nullptr};
  const char* nine[] = {"killall", "-9", name, nullptr};
  SystemRunArgv(hard ? nine : plain, 0, 0);
}

// The lines the unit has always run for each group, in order.
const char* const kServiceGroup[] = {
    "killall jasmel_server", "killall quorl_server",   "killall zarn_adaptor",   "killall sonvik_server",
    "killall -9 vusk_server", "killall -9 vusk_cgi",   "killall nx_server",      "killall pelk_adaptor",
    "killall velmor",        "killall trudik_server", "killall pluvet_server",  "killall wennox_server",
    "killall corlip_server", "killall mavrin_server",
};

struct FirmwareRow {
  int kind;
  const char* names[6];
};
// Services stopped last, by update kind; kind -1 is every other kind.
const FirmwareRow kFirmwareRows[] = {
    {3, {"zembo_server", "zarn_adaptor", "sonvik_server", "tarnel_server", "velmor", nullptr}},
    {6, {"almeth_server", "zarn_adaptor", "sonvik_server", "tarnel_server", "velmor", nullptr}},
    {10, {"almeth_server", "zembo_server", "tarnel_server", "velmor", nullptr, nullptr}},
    {7, {"almeth_server", "zembo_server", "zarn_adaptor", "sonvik_server", "velmor", nullptr}},
    {8, {"almeth_server", "zembo_server", "zarn_adaptor", "sonvik_server", "tarnel_server", nullptr}},
    {-1, {"almeth_server", "zembo_server", "zarn_adaptor", "sonvik_server", "tarnel_server", "velmor"}},
};

void StopAll(const char* const* names, size_t n) {
  for (size_t i = 0; i < n && names[i]; ++i) killprocess(names[i]);
}

}  // namespace

bool ProcessListHasLive(const std::string& list, const char* name) {
  if (!name || !*name) return false;
  std::string want(name, strnlen(name, kCommMax));
  size_t pos = 0;
  while (pos < list.size()) {
    size_t eol = list.find('\n', pos);
    if (eol == std::string::npos) eol = list.size();
    std::string line = list.substr(pos, eol - pos);
    pos = eol + 1;
    size_t sp = line.rfind(' ');
    if (sp == std::string::npos) continue;
    if (line.compare(0, sp, want) == 0 && sp == want.size() && line.substr(sp + 1) != "Z") return true;
  }
  return false;
}

extern "C" {

int check_process_finish(const char* name) {
  DIR* d = opendir("/proc");
  if (!d) {
    SLOG(8, 7, "popen return NULL.");
    return 1;
  }
  std::string list;
  while (struct dirent* e = readdir(d)) {
    if (!isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    std::string dir = std::string("/proc/") + e->d_name;
    std::string comm = ReadSmall(dir + "/comm");
    if (comm.empty()) continue;
    if (comm.back() == '\n') comm.pop_back();
    std::string stat = ReadSmall(dir + "/stat");
    char state = ParsePidStatState(stat.data(), stat.size());
    list += comm + " " + (state ? std::string(1, state) : std::string("?")) + "\n";
  }
  closedir(d);
  return ProcessListHasLive(list, name) ? 0 : 1;
}

int killprocess(const char* name) {
  if (!name || check_process_finish(name)) return 1;
  SLOG(8, 7, "start to kill %s...", name);
  Killall(name, false);
  SleepMs(1);
  for (int i = 0; i < 100; ++i) {
    if (check_process_finish(name)) {
      SLOG(8, 7, "%s stop ok!!!", name);
      return 1;
    }
    Killall(name, false);
    SleepMs(10);
  }
  SLOG(8, 7, "wait %s exit time out, please try again.", name);
  Killall(name, true);
  return -1;
}

int KillServiceGroup(void) {
  for (const char* line : kServiceGroup) SystemCmd(line);
  if (!Exists("/opt/ch/flag.rtsp.keep.link")) SystemCmd("killall tarnel_server");
  return 0;
}

int KillServiceGroupPublish(void) {
  for (const char* line : kServiceGroup) {
    if (strcmp(line, "killall nx_server") != 0) SystemCmd(line);
  }
  SystemCmd("killall sulvet_publish");
  return 0;
}

int KillProcessForFirmware(int /*unused*/, int kind) {
  killprocess("halvix");
  killprocess("quorl_server");
  SystemCmd("sync");
  if (kind != 9) {
    const char* media[] = {"wennox_server", "corlip_server", "mavrin_server"};
    StopAll(media, 3);
  }
  const char* core[] = {"jasmel_server", "sulvet_publish", "pluvet_server", "vusk_server"};
  StopAll(core, 4);
  SystemCmd("killall -9 Gatewarden");
  SystemCmd("killall -9 Vigilcore");
  SystemCmd("killall -9 trel_main");
  SystemCmd("killall -9 nimbot_reader");
  killprocess("grisel_server");
  if (Exists("/opt/ch/trudik_server")) {
    SLOG(8, 7, "trudik_server found,  kill it!!!");
    killprocess("trudik_server");
  }
  if (kind == 12) {
    const char* rest[] = {"almeth_server", "zembo_server", "zarn_adaptor", "sonvik_server", "tarnel_server", "velmor"};
    StopAll(rest, 6);
    return 0;
  }
  if (Exists("/opt/ch/pelk_adaptor")) {
    SLOG(8, 7, "pelk_adaptor found,   kill it!!!");
    killprocess("pelk_adaptor");
  }
  if (Exists("/opt/ch/nx_server")) {
    SLOG(8, 7, "nx_server found,  kill it!!!");
    killprocess("nx_server");
  }
  const FirmwareRow* row = &kFirmwareRows[sizeof(kFirmwareRows) / sizeof(kFirmwareRows[0]) - 1];
  for (const FirmwareRow& r : kFirmwareRows) {
    if (r.kind == kind) {
      row = &r;
      break;
    }
  }
  StopAll(row->names, 6);
  return 0;
}

}  // extern "C"
