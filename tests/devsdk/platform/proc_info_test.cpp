// Process, memory and CPU figures against ps, pidof, ss and /proc; mount checks.
#include "platform/proc_info.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <math.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/mount_check.h"
#include "platform/netif.h"
#include "platform/process_stop.h"
#include "proc_children.h"

namespace {

std::string Output(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

long Number(const std::string& s) { return strtol(s.c_str(), nullptr, 10); }

void WaitForExec(pid_t pid, const std::string& comm) {
  for (int i = 0; i < 200; ++i) {
    std::string c = Output("cat /proc/" + std::to_string(pid) + "/comm 2>/dev/null");
    if (c == comm + "\n") return;
    usleep(10000);
  }
}

TEST(ProcessInfo, PidAndThreadsAgreeWithPidofAndPs) {
  pid_t py = vctest::StartChild({"/usr/bin/python3", "-c",
                                 "import threading,time\n"
                                 "for _ in range(4): threading.Thread(target=time.sleep, args=(30,)).start()\n"
                                 "time.sleep(30)"});
  ASSERT_GT(py, 0);
  WaitForExec(py, "python3");
  int threads = 0;
  for (int i = 0; i < 200 && threads != 5; ++i) {
    usleep(10000);
    threads = GetProcessThreadCount("python3");
  }
  EXPECT_EQ(Number(Output("pidof python3")), GetPidByName("python3"));
  EXPECT_EQ(py, GetPidByName("python3"));
  EXPECT_EQ(Number(Output("ps -o nlwp= -p " + std::to_string(py))), threads);
  EXPECT_EQ(5, threads);
  long rss = Number(Output("ps -o rss= -p " + std::to_string(py)));
  EXPECT_NEAR(rss, GetProcessRssKb(py), rss / 20 + 64);
  EXPECT_EQ(GetProcessRssKb(py), GetProcessRssKb2(py));
  vctest::EndChild(py);

  EXPECT_EQ(0, GetPidByName("no_such_program"));
  EXPECT_EQ(0, GetProcessThreadCount("no_such_program"));
  EXPECT_EQ(0, GetProcessRssKb(999999));
}

TEST(ProcessInfo, NamesWithBlanksAndParentheses) {
  struct Name {
    const char* name;
  } names[] = {{"a b"}, {"x) y (z"}};
  for (const Name& n : names) {
    std::string path = vctest::NamedSleep(n.name);
    ASSERT_FALSE(path.empty());
    pid_t pid = vctest::StartChild({path, "30"});
    WaitForExec(pid, n.name);
    EXPECT_EQ(pid, GetPidByName(n.name)) << n.name;
    EXPECT_EQ(0, check_process_finish(n.name)) << n.name;
    // Ticks are read after the last ")": the name cannot shift the fields.
    std::string stat = Output("cat /proc/" + std::to_string(pid) + "/stat");
    EXPECT_EQ('S', ParsePidStatState(stat.data(), stat.size())) << stat;
    vctest::EndChild(pid);
    unlink(path.c_str());
  }
}

TEST(ProcessInfo, StatTextsAreReadFromTheirFields) {
  struct Case {
    const char* stat;
    uint32_t ticks;
    char state;
  } cases[] = {
      {"42 (sh) S 1 42 42 0 -1 4194560 100 0 0 0 7 3 2 1 20 0 1 0 5 0 0", 13, 'S'},
      {"42 (a) b (c) R 1 42 42 0 -1 4194560 100 0 0 0 7 3 2 1 20 0", 13, 'R'},
      {"42 (x) Z 1 42", 0, 'Z'},
      {"42 (x", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.ticks, ParsePidStatTicks(c.stat, strlen(c.stat))) << c.stat;
    EXPECT_EQ(c.state, ParsePidStatState(c.stat, strlen(c.stat))) << c.stat;
  }
  std::string self = Output("cat /proc/self/stat");
  EXPECT_EQ('R', ParsePidStatState(self.data(), self.size()));
}

TEST(ProcessInfo, GetItems) {
  struct Case {
    const char* line;
    int n;
    const char* rest;
  } cases[] = {
      {"a b c d", 1, "a b c d"}, {"a b c d", 2, "b c d"}, {"a b c d", 4, "d"},
      {"a b c d", 9, ""},        {"", 3, ""},            {"a b", 0, "a b"},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    EXPECT_STREQ(c.rest, get_items(&line[0], c.n)) << c.line << " " << c.n;
  }
}

TEST(ProcessInfo, StatusAndMeminfoTexts) {
  const char status[] = "Name:\tx\nThreads:\t7\nVmRSS:\t  1234 kB\n";
  EXPECT_EQ(7, ParseStatusNumber(status, sizeof(status), "Threads:", 100));
  EXPECT_EQ(1234, ParseStatusNumber(status, sizeof(status), "VmRSS", 100));
  EXPECT_EQ(-1, ParseStatusNumber(status, sizeof(status), "VmRSS", 2)) << "beyond the line limit";
  EXPECT_EQ(-1, ParseStatusNumber(status, sizeof(status), "VmSwap", 100));

  struct Kb {
    const char* text;
    const char* field;
    int rc;
    long kb;
  } kbs[] = {
      {"MemTotal:        2048 kB\n", "MemTotal:", 0, 2048},
      {"MemFree: 12 kB", "MemTotal:", -1, 0},
      {"MemTotal: 12", "MemTotal:", -2, 0},
  };
  for (const Kb& k : kbs) {
    long kb = 0;
    EXPECT_EQ(k.rc, ParseMeminfoKb(k.text, strlen(k.text), k.field, &kb)) << k.text;
    EXPECT_EQ(k.kb, kb) << k.text;
  }

  std::string meminfo = Output("cat /proc/meminfo");
  long total = 0;
  char name[32];
  ASSERT_EQ(0, ParseMeminfoFirstLine(meminfo.data(), meminfo.size(), name, sizeof(name), &total));
  EXPECT_STREQ("MemTotal", name);
  EXPECT_EQ(total, GetMemTotalKb());
  EXPECT_EQ(total, get_system_totalmem());
  EXPECT_GT(get_system_freemem(), 0);
  EXPECT_GT(GetProcessMemRatio(getpid()), 0.0f);

  const char stat[] = "cpu  10 20 30 40 50 60\ncpu0 1 2 3 4\n";
  EXPECT_EQ(100u, ParseProcStatCpuTotal(stat, sizeof(stat)));
  EXPECT_EQ(0u, ParseProcStatCpuTotal("intr 1 2", 8));
  EXPECT_GT(GetCpuTotalTicks(), 0u);
  float usage = GetProcessCpuUsage(getpid(), 0);
  EXPECT_FALSE(isnan(usage)) << "no tick passed: 0 %, not a division by zero";
  EXPECT_GE(usage, 0.0f);
}

TEST(ProcessInfo, DescriptorsExeDirAndOomAdj) {
  std::string listed = Output("ls /proc/" + std::to_string(getpid()) + "/fd | wc -l");
  // ls itself holds none of ours; popen's pipe is ours while it runs.
  int n = GetProcessFdCount(getpid());
  EXPECT_NEAR(Number(listed), n, 1);
  EXPECT_EQ(0, GetProcessFdCount(999999));

  char dir[256];
  ASSERT_NE(nullptr, GetExeDir(dir, sizeof(dir)));
  // The process's own view of its program (qemu-user shows the guest's).
  char exe[256];
  ssize_t n_exe = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(n_exe, 0);
  exe[n_exe] = '\0';
  std::string whole = exe;
  EXPECT_EQ(whole.substr(0, whole.rfind('/') + 1), dir);
  char tiny[4] = "xyz";
  EXPECT_EQ(tiny, GetExeDir(tiny, sizeof(tiny)));
  EXPECT_STREQ("", tiny);

  EXPECT_EQ(-1, SetOomAdj(0, 999999));
}

TEST(ProcessInfo, ListenQueueAgreesWithSs) {
  int srv = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(43210);
  int one = 1;
  setsockopt(srv, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  ASSERT_EQ(0, bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
  ASSERT_EQ(0, listen(srv, 16));
  EXPECT_EQ(0, GetListenQueue(43210));
  int clients[3];
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int& c : clients) {
    c = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(0, connect(c, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
  }
  std::string ss = Output("ss -ltnH 'sport = :43210' | awk '{print $2}'");
  EXPECT_EQ(3, Number(ss)) << ss;
  EXPECT_EQ(3, GetListenQueue(43210));
  EXPECT_EQ(-1, GetListenQueue(43211));
  EXPECT_EQ(0, GetListenQueue(0));
  for (int c : clients) close(c);
  close(srv);

  const char netstat[] =
      "Active Internet connections (servers and established)\n"
      "Proto Recv-Q Send-Q Local Address           Foreign Address         State\n"
      "tcp        0      0 0.0.0.0:22              0.0.0.0:*               LISTEN\n"
      "tcp        5      0 0.0.0.0:2220            0.0.0.0:*               LISTEN\n"
      "tcp        9      0 0.0.0.0:222             0.0.0.0:*               LISTEN\n";
  EXPECT_EQ(5, ParseNetstatListenQueue(netstat, sizeof(netstat), 2220));
  EXPECT_EQ(9, ParseNetstatListenQueue(netstat, sizeof(netstat), 222)) << "\"0.0.0.0:222 \" only";
  EXPECT_EQ(-1, ParseNetstatListenQueue(netstat, sizeof(netstat), 80));
}

TEST(ProcessStop, ExactNamesAndZombies) {
  std::string path = vctest::NamedSleep("zembo_server");
  pid_t live = vctest::StartChild({path, "30"});
  WaitForExec(live, "zembo_server");
  struct Case {
    const char* name;
    int finished;
  } cases[] = {{"zembo_server", 0}, {"zembo", 1}, {"zembo_server2", 1}, {"embo_server", 1}};
  for (const Case& c : cases) EXPECT_EQ(c.finished, check_process_finish(c.name)) << c.name;
  kill(live, SIGKILL);
  usleep(100000);  // not reaped: a zombie now
  std::string stat = Output("cat /proc/" + std::to_string(live) + "/stat");
  ASSERT_EQ('Z', ParsePidStatState(stat.data(), stat.size()));
  EXPECT_EQ(1, check_process_finish("zembo_server")) << "a zombie has ended";
  waitpid(live, nullptr, 0);

  EXPECT_TRUE(ProcessListHasLive("a b S\nzembo_server R\n", "zembo_server"));
  EXPECT_FALSE(ProcessListHasLive("zembo_server Z\n", "zembo_server"));
  EXPECT_TRUE(ProcessListHasLive("a b S\n", "a b"));
  EXPECT_TRUE(ProcessListHasLive("abcdefghijklmno S\n", "abcdefghijklmnopqr")) << "the kernel keeps 15";
  unlink(path.c_str());
}

TEST(Dhcp, ClientCommandLineOfTheInterface) {
  EXPECT_EQ(0, is_dhcp("eth0"));
  pid_t pid = vctest::StartChild({"/usr/bin/python3", "-c", "import time; time.sleep(30)", "udhcpc", "-i", "eth0"});
  WaitForExec(pid, "python3");
  EXPECT_EQ(1, is_dhcp("eth0"));
  EXPECT_EQ(0, is_dhcp("eth1"));
  vctest::EndChild(pid);

  int matched = 0;
  const char list[] = "init\nudhcpc -i eth0 -s /x\nudhcpc -i wlan0\n";
  EXPECT_EQ(1, CmdlineListHasDhcp(list, sizeof(list), "eth0", &matched));
  EXPECT_EQ(21, matched) << "the matching line and its newline";
  EXPECT_EQ(0, CmdlineListHasDhcp(list, sizeof(list), "ra0", &matched));
}

TEST(MountCheck, WholeFieldsOfEveryLine) {
  std::string many;
  for (int i = 0; i < 100; ++i) many += "tmpfs /mnt/pad" + std::to_string(i) + " tmpfs rw 0 0\n";
  std::string table = many +
                      "/dev/block/mmcblk0p1 /mnt/mmc01 vfat rw 0 0\n"
                      "/dev/sda1 /mnt/a\\040b ext4 rw 0 0\n"
                      "/dev/sdb1 /mnt/nul\\000x ext4 rw 0 0\n"
                      "/dev/sdc1 /mnt/tail\\04 ext4 rw 0 0\n"
                      "/dev/sdd1 /mnt/o\\401k ext4 rw 0 0\n"
                      "\\134dev/sde1 /mnt/\\134 ext4 rw 0 0\n"
                      "lonely\n"
                      " /mnt/nosource tmpfs rw 0 0\n"
                      "/dev/sdf1 /mnt/last";
  ASSERT_GT(table.size(), 2047u) << "a mount past the first 2047 bytes";
  struct Case {
    const char* path;
    int mounted;
  } cases[] = {
      {"/mnt/mmc01", 1},
      {"/mnt/mmc0", 0},
      {"/dev/block/mmcblk0p1", 1},
      {"/dev/block/mmcblk0", 0},
      {"/mnt/a b", 1},
      {"/mnt/a", 0},
      {"/dev/sda1", 1},
      {"", 0},
      // A decoded NUL ends no field; an escape too short, or past \377, stands as it is.
      {"/mnt/nul", 0},
      {"/mnt/tail\\04", 1},
      {"/mnt/o\\401k", 1},
      {"\\dev/sde1", 1},
      {"/mnt/\\", 1},
      // A line without a blank has no fields; the last line, without its newline, runs to its end.
      {"lonely", 0},
      {"/mnt/nosource", 1},
      {"/mnt/last", 1},
      {"/mnt/las", 0},
      {"/mnt/last ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.mounted, MountTextHasPath(table.data(), table.size(), c.path)) << c.path;

  mkdir("/mnt/mmc01", 0755);
  ASSERT_EQ(0, mount("tmpfs", "/mnt/mmc01", "tmpfs", 0, nullptr));
  EXPECT_EQ(1, DRIVER_isDeviceMounted("/mnt/mmc01"));
  EXPECT_EQ(0, DRIVER_isDeviceMounted("/mnt/mmc0")) << "no prefix match";
  umount("/mnt/mmc01");
  EXPECT_EQ(0, DRIVER_isDeviceMounted("/mnt/mmc01"));

  // The table's text ends at its first NUL.
  const char cut[] = "tmpfs /mnt/x tmpfs rw 0 0\n\0tmpfs /mnt/y tmpfs rw 0 0\n";
  EXPECT_EQ(1, MountTextHasPath(cut, sizeof(cut) - 1, "/mnt/x"));
  EXPECT_EQ(0, MountTextHasPath(cut, sizeof(cut) - 1, "/mnt/y"));
}

bool TableHas(const std::string& table, const char* path) {
  return MountTextHasPath(table.data(), table.size(), path) == 1;
}

// The watch asks for a new read after every mount and unmount, and only
// then; a forked child's reads take no change from its parent's watch.
TEST(MountCheck, WatchSeesEveryChange) {
  mkdir("/mnt/watch", 0755);
  MountTableWatch watch;
  std::string table;
  EXPECT_TRUE(watch.Changed()) << "nothing read yet";
  ASSERT_TRUE(watch.Reread(&table));
  EXPECT_FALSE(TableHas(table, "/mnt/watch"));
  EXPECT_FALSE(watch.Changed());
  EXPECT_FALSE(watch.Changed());
  ASSERT_EQ(0, mount("tmpfs", "/mnt/watch", "tmpfs", 0, nullptr));
  EXPECT_TRUE(watch.Changed());
  ASSERT_TRUE(watch.Reread(&table));
  EXPECT_TRUE(TableHas(table, "/mnt/watch"));
  EXPECT_FALSE(watch.Changed());
  ASSERT_EQ(0, mount(nullptr, "/mnt/watch", nullptr, MS_REMOUNT | MS_RDONLY, nullptr));
  ASSERT_TRUE(watch.Reread(&table));

  // The child unmounts and asks its copy of the watch; the parent's watch
  // still sees the change.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string t;
    bool ok = umount("/mnt/watch") == 0 && watch.Changed() && watch.Reread(&t) && !TableHas(t, "/mnt/watch") &&
              !watch.Changed();
    _exit(ok ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(watch.Changed());
  ASSERT_TRUE(watch.Reread(&table));
  EXPECT_FALSE(TableHas(table, "/mnt/watch"));
  EXPECT_FALSE(watch.Changed());
}

}  // namespace
