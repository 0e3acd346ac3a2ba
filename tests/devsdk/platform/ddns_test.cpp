// The DDNS client against a stand-in update client at /opt/ch/updatednsip
// that writes the machine status table by script.
#include "platform/ddns.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../base/slog_listener.h"
#include "base/sysv_ring.h"
#include "platform/product_table.h"
#include "platform/shell_cmd.h"

namespace {

constexpr const char* kPassword = "Pw&Secret9";

int ReadSerial(unsigned char sn[8]) {
  const unsigned char v[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  memcpy(sn, v, 8);
  return 0;
}
int ReadModel(char* out, size_t n) {
  snprintf(out, n, "%s", "X");
  return 0;
}
const IdentityStore kStore = {ReadSerial, ReadModel};

std::string Slurp(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const char* path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

std::vector<std::string> JournalLines() {
  std::vector<std::string> lines;
  std::istringstream in(Slurp("/tmp/updatednsip.journal"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Ends every stand-in still running and clears the table.
void KillUpdaters() {
  system("killall -q -9 updatednsip 2>/dev/null");
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  if (shmstatustb != nullptr) memset(shmstatustb, 0, kStatusTableSize);
}

class DdnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetIdentityStore(&kStore);
    mkdir("/opt/ch", 0755);
    // Renamed into place: a stand-in killed by the last test may not have
    // exited yet, and its busy file cannot be written over.
    const std::string cp = std::string("cp ") + UPDATEDNSIP_PATH +
                           " /opt/ch/updatednsip.new && mv -f /opt/ch/updatednsip.new /opt/ch/updatednsip";
    ASSERT_EQ(system(cp.c_str()), 0);
    unlink("/tmp/updatednsip.journal");
    // The client has three polls to write its pid: 900 ms, even for a
    // sanitized build on a loaded machine; "offline" waits out all ten.
    DdnsSetPollMs(300);
    DdnsSetPolls(10);
    KillUpdaters();
  }
  void TearDown() override { KillUpdaters(); }
  // A process the library did not start, with the status table open.
  static pid_t StartOutside(const char* path, const char* arg) {
    EXPECT_EQ(CommSemInit(kMstatSemKey, 0), 0);
    EXPECT_EQ(MStatusTableInit(1), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      execl(path, path, arg, static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  static void Script(const std::string& text) {
    WriteFile("/opt/ch/updatednsip.script", text + "\npassword=" + kPassword + "\n");
  }
};

TEST(CheckDomain, LengthAndCharacters) {
  struct {
    std::string d;
    int ok;
  } rows[] = {{"abcde.fghi", 0},          {"abcde.fghij", 1},         {std::string(32, 'a'), 1},
              {std::string(33, 'a'), 0}, {"ab_c.d-e9.1234x", 1},      {"abc def.example", 0},
              {"abcdef.exam/ple", 0},    {"abcdef.exam\xc3\xa9", 0}, {"", 0}};
  for (const auto& r : rows) EXPECT_EQ(CheckDomain(r.d.c_str()), r.ok) << r.d;
}

TEST(DdnsSerial, DvridIsTheLowFourBytes) {
  SetIdentityStore(&kStore);
  char out[16];
  ASSERT_EQ(DdnsReadSerialNumber(out), 0);
  EXPECT_STREQ(out, "2309737967");
}

TEST(DdnsInfo, Texts) {
  struct {
    const char* text;
    int rc;
    const char* type;
    const char* server;
    int provider;
  } rows[] = {
      {"DYNDNS:anything.example", 0, "DYNDNS", "members.dyndns.org", 1},
      {"3322:members.3322.org", 0, "3322", "members.3322.org", 1},
      {"OTHER:members.dyndns.org", 0, "DYNDNS", "members.dyndns.org", 1},
      {"OTHER:host.example", 0, "OTHER", "host.example", 0},
      {"www members.3322.org x", 0, "3322", "members.3322.org", 1},
      {"see members.dyndns.org", 0, "DYNDNS", "members.dyndns.org", 1},
      {"no service here", -1, "", "", -9},
  };
  for (const auto& r : rows) {
    char type[256] = "", server[256] = "";
    int provider = -9;
    EXPECT_EQ(GetDdnsInfo(r.text, type, server, &provider), r.rc) << r.text;
    EXPECT_STREQ(type, r.type) << r.text;
    EXPECT_STREQ(server, r.server) << r.text;
    EXPECT_EQ(provider, r.provider) << r.text;
  }
}

TEST(DdnsTypeList, RowsAndTheBufferEnd) {
  char buf[256];
  ASSERT_EQ(GetDdnsTypeList(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "3322,0,www.3322.org,members.3322.org;DYNDNS,0,www.dyndns.com,members.dyndns.org;");
  char small[10];
  GetDdnsTypeList(small, sizeof small);
  EXPECT_STREQ(small, "3322,0,ww");
}

TEST_F(DdnsTest, UpdateStartsTheClientOnceAndReadsTheTable) {
  Script("mode=success");
  vctest::SlogListener slog;
  fflush(stdout);
  char addr[16] = "";
  int status = 0;
  ASSERT_EQ(UpdateDdnsDomain("DIDER", "ddns-example.net", "cam01", "user7", kPassword, addr, &status), 0);
  EXPECT_STREQ(addr, "203.0.113.7");
  EXPECT_EQ(status, 3);
  // Already running: answered from the table, nothing started.
  char addr2[16] = "";
  ASSERT_EQ(UpdateDdnsDomain("DIDER", "ddns-example.net", "cam01", "user7", kPassword, addr2, &status), 0);
  EXPECT_STREQ(addr2, "203.0.113.7");
  const auto lines = JournalLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"domain\":\"cam01.ddns-example.net\",\"user\":\"user7\",\"password\":\"matched\""),
            std::string::npos)
      << lines[0];
  // The ini file: CRLF lines, mode 0600.
  EXPECT_EQ(Slurp("/tmp/DDNSClient.ini"), std::string("[DVRInfo]\r\nDVRID=2309737967\r\n[LoginInfo]\r\nDomain=cam01."
                                                       "ddns-example.net\r\nUserID=user7\r\nUserPwd=") +
                                               kPassword + "\r\n");
  struct stat st{};
  ASSERT_EQ(stat("/tmp/DDNSClient.ini", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The password is in no log datagram and no runner line.
  vctest::SlogDatagram d;
  while (slog.Next(&d, 200)) EXPECT_EQ(d.text.find(kPassword), std::string::npos) << d.text;
  char line[512];
  for (int i = 0; SystemCmdRecent(i, line, sizeof line) >= 0; ++i)
    EXPECT_EQ(std::string(line).find(kPassword), std::string::npos) << line;
  EXPECT_EQ(StopDdns("DIDER"), 0);
  for (int i = 0; i < 100 && shmstatustb[0] != 0; ++i) usleep(20000);
  EXPECT_EQ(shmstatustb[0], 0);  // the client obeyed SIGTERM and cleared its pid
}

TEST_F(DdnsTest, LoginOutcomes) {
  // The fixture's polls; offline waits out all of them, so it gets only
  // one more than the three the client has to write its pid.
  struct {
    const char* script;
    int rc;
    int polls;
  } rows[] = {{"mode=success", 0, 10}, {"mode=exit", -1, 10}, {"mode=wrongpw", -1, 10}, {"mode=offline", 0, 4}};
  for (const auto& r : rows) {
    KillUpdaters();
    Script(r.script);
    DdnsSetPolls(r.polls);
    EXPECT_EQ(LoginDdnsDomain("DIDER", "ddns-example.net", "cam01", "user7", kPassword), r.rc) << r.script;
  }
  DdnsSetPolls(10);
  KillUpdaters();
  EXPECT_EQ(LoginDdnsDomain("DIDER", "ddns.net", "c", "user7", kPassword), -2);  // 10 characters
  EXPECT_EQ(LoginDdnsDomain("DIDER", "ddns-example.net", "cam01", "user7\r\nszLog = /x", kPassword), -4);
  EXPECT_EQ(LoginDdnsDomain("NOPE", "ddns-example.net", "cam01", "u", "p"), -4);
  EXPECT_EQ(UpdateDdnsDomain("ORAY", "ddns-example.net", "cam01", "u", "p", nullptr, nullptr), -1);
  EXPECT_EQ(StopDdns("NOPE"), -1);
}

TEST_F(DdnsTest, RegisterResults) {
  struct {
    const char* script;
    int rc;
  } rows[] = {{"result=212", 0}, {"result=213", -3}, {"result=214", -2}, {"result=999", -1}};
  for (const auto& r : rows) {
    KillUpdaters();
    Script(r.script);
    char user[32] = "", pw[20] = "";
    EXPECT_EQ(RegisterDdnsDomain("DIDER", "ddns-example.net", "cam01", user, pw), r.rc) << r.script;
    if (r.rc == 0) {
      EXPECT_STREQ(user, "u1234567");
      EXPECT_STREQ(pw, "p7654321");
    }
  }
  EXPECT_EQ(Slurp("/tmp/DDNSClient.ini"), "[DVRInfo]\r\nDVRID=2309737967\r\n");
  char user[32], pw[20];
  EXPECT_EQ(RegisterDdnsDomain("ORAY", "ddns-example.net", "cam01", user, pw), -4);
}

// Each call stops the client before it, and a stopped client, like a real
// one killed in the middle of its work, leaves its pid, result and account
// in the table. A call answers with what its own client wrote: most clients
// here answer a second after their start, some write their pid at once.
TEST_F(DdnsTest, RegisterAnswersWithItsOwnClientsResult) {
  struct {
    const char* script;
    int rc;
    const char* user;  // when rc is 0: this row's account
    const char* pw;
  } rows[] = {
      {"result=212\naccount=first01\naccountpw=firstpw1", 0, "first01", "firstpw1"},
      {"result=213\ndelay_ms=1000", -3, "", ""},
      {"result=214\ndelay_ms=1000\npid=early", -2, "", ""},
      {"result=212\ndelay_ms=1000\npid=early\naccount=second02\naccountpw=secondpw2", 0, "second02", "secondpw2"},
  };
  // The wait ends at the answer; its whole length (the unit's 20 s) is only
  // for a machine so loaded that the client starts late.
  DdnsSetPollMs(100);
  DdnsSetPolls(200);
  for (const auto& r : rows) {
    Script(std::string(r.script) + "\nonterm=leave");
    char user[32] = "", pw[20] = "";
    EXPECT_EQ(RegisterDdnsDomain("DIDER", "ddns-example.net", "cam01", user, pw), r.rc) << r.script;
    EXPECT_STREQ(user, r.user) << r.script;
    EXPECT_STREQ(pw, r.pw) << r.script;
  }
  EXPECT_EQ(JournalLines().size(), 4u);
}

// A client that outlived its call (or an earlier process of the unit) and
// ignores the stop answers once the next call's client runs, and that one
// answers a second later: the late answer is not the new call's.
TEST_F(DdnsTest, ALateAnswerOfAnEarlierClientIsNotTheNewOnes) {
  struct {
    bool reg;  // else login
    const char* late;
    int late_rc;  // its own call (when a call here starts it) ends before it answers
    const char* own;
    int rc;
    bool outside = false;  // the late one was started by an earlier process of the unit, not by a call here
  } rows[] = {
      {true, "result=212\naccount=late03\naccountpw=latepw3\npid=early", -1, "result=214", -2},
      {false, "mode=success\npid=early", 0, "mode=exit", -1},  // the late one is offline to its call
      // The late one writes no pid before its answer: the table names no
      // client when the new one starts.
      {true, "result=212\naccount=late07\naccountpw=latepw7", -1, "result=214", -2},
      // The late one clears its pid and exits once it answered: its result
      // stays under a pid of 0 while the new client runs in the background,
      // or is followed by the new one's, also under a pid of 0.
      {true, "result=212\naccount=late04\naccountpw=latepw4\npid=early\nend=exit", -1, "result=213\nbackground=1", -3},
      {true, "result=212\naccount=late05\naccountpw=latepw5\npid=early\nend=exit", -1, "result=214\npid=zero\nend=exit",
       -2},
      {true, "result=212\naccount=late06\naccountpw=latepw6\npid=early\nend=exit", 0, "result=213\nbackground=1", -3,
       true},
      // One that writes no pid at all answers under a pid of 0 while the
      // new client still runs.
      {true, "result=212\naccount=late08\naccountpw=latepw8\npid=zero\nend=exit", 0, "result=213", -3, true},
  };
  auto call = [](bool reg) {
    char user[32] = "", pw[20] = "";
    const int rc = reg ? RegisterDdnsDomain("DIDER", "ddns-example.net", "cam01", user, pw)
                       : LoginDdnsDomain("DIDER", "ddns-example.net", "cam01", "user7", kPassword);
    EXPECT_STREQ(user, "");  // no row's own client registers
    return rc;
  };
  DdnsSetPollMs(100);
  for (const auto& r : rows) {
    KillUpdaters();
    unlink("/tmp/updatednsip.journal");
    unlink("/tmp/ddns.own_started");
    unlink("/tmp/ddns.late_answered");
    DdnsSetPolls(5);
    Script(std::string(r.late) + "\nsigterm=ignore\nafter=/tmp/ddns.own_started\nanswered=/tmp/ddns.late_answered");
    if (r.outside) {
      const pid_t late = StartOutside("/opt/ch/updatednsip", "cam01.ddns-example.net");
      // It runs (and writes its pid, when early) before the new call; the
      // unit's 20 s are for a loaded machine.
      const bool early = strstr(r.late, "pid=early") != nullptr;
      for (int i = 0; i < 200 && (JournalLines().empty() || (early && memcmp(shmstatustb, &late, 4) != 0)); ++i)
        usleep(100 * 1000);
      ASSERT_EQ(JournalLines().size(), 1u);
      if (early) {
        ASSERT_EQ(memcmp(shmstatustb, &late, 4), 0);
      }
    } else {
      EXPECT_EQ(call(r.reg), r.late_rc) << r.late;
    }
    DdnsSetPolls(200);
    Script(std::string(r.own) + "\nstarted=/tmp/ddns.own_started\nafter=/tmp/ddns.late_answered\ndelay_ms=1000");
    EXPECT_EQ(call(r.reg), r.rc) << r.own;
    EXPECT_EQ(JournalLines().size(), 2u);
  }
}

// Clients that clear their pid word when they end, and clients that put
// themselves in the background (the table then names the started client's
// child), are heard at once, beside a stopped client's words left behind.
TEST_F(DdnsTest, RegisterHearsClientsThatEndOrRunInTheBackground) {
  struct {
    const char* script;
    int rc;
    const char* user;  // when rc is 0
  } rows[] = {
      {"result=213\npid=zero\nend=exit", -3, ""},  // answers under a pid of 0, exits
      {"result=214\npid=zero\nend=exit", -2, ""},
      {"result=214\nend=exit", -2, ""},  // answers under its pid, then clears it and exits
      {"result=212\nend=exit\naccount=ended06\naccountpw=endedpw6", 0, "ended06"},
      {"result=212\nbackground=1\naccount=bgrnd07\naccountpw=bgrndpw7", 0, "bgrnd07"},
      {"result=213\nbackground=1", -3, ""},
      {"result=214\nbackground=1\npid=zero\nend=exit", -2, ""},
  };
  // Each answer ends its wait; the unit's 20 s are for a machine so loaded
  // that the client starts late.
  DdnsSetPollMs(100);
  DdnsSetPolls(200);
  for (const auto& r : rows) {
    KillUpdaters();
    // The client before it, stopped, left its pid, a 212 and its account.
    Script("result=212\naccount=stale08\naccountpw=stalepw8\nonterm=leave");
    char user[32] = "", pw[20] = "";
    ASSERT_EQ(RegisterDdnsDomain("DIDER", "ddns-example.net", "cam01", user, pw), 0);
    Script(r.script);
    memset(user, 0, sizeof user);
    EXPECT_EQ(RegisterDdnsDomain("DIDER", "ddns-example.net", "cam01", user, pw), r.rc) << r.script;
    EXPECT_STREQ(user, r.user) << r.script;
  }
}

// Login and update with a client in the background: its child's pid and
// status are the answer, not a service offline after the whole wait.
TEST_F(DdnsTest, LoginAndUpdateHearAClientInTheBackground) {
  // The fixture's long polls give the child three of them to write its pid
  // (the wait ends at a pid of 0 from the third on), and there are enough
  // that the whole wait is far beyond an answer on a loaded machine.
  DdnsSetPolls(70);
  const auto whole = std::chrono::milliseconds(DdnsPollMs() * DdnsPolls());
  KillUpdaters();
  Script("mode=success\nbackground=1");
  char addr[16] = "";
  int status = 0;
  EXPECT_EQ(UpdateDdnsDomain("DIDER", "ddns-example.net", "cam01", "user7", kPassword, addr, &status), 0);
  EXPECT_EQ(status, 3);
  EXPECT_STREQ(addr, "203.0.113.7");
  KillUpdaters();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(LoginDdnsDomain("DIDER", "ddns-example.net", "cam01", "user7", kPassword), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, whole) << "waited out every poll: the answer was not heard";
  EXPECT_EQ(JournalLines().size(), 2u);
}

// The start path of login and update under the same rule: the stopped
// client's pid and status 3 stay in the table, and a client that exited on a
// wrong password left status 5 without a pid.
TEST_F(DdnsTest, LoginAndUpdateWaitForTheirOwnClient) {
  struct {
    bool login;  // else update
    const char* script;
    int rc;
    int status;  // update: the status id and address it returns
    const char* addr;
  } rows[] = {
      {true, "mode=success", 0, 0, ""},
      {true, "mode=exit\ndelay_ms=1000", -1, 0, ""},  // not registered, a second after its start
      {true, "mode=wrongpw", -1, 0, ""},
      {false, "mode=success\ndelay_ms=1000\npid=early", 0, 3, "203.0.113.7"},
  };
  DdnsSetPolls(20);  // each row ends before its last poll
  for (const auto& r : rows) {
    Script(std::string(r.script) + "\nonterm=leave");
    if (r.login) {
      EXPECT_EQ(LoginDdnsDomain("DIDER", "ddns-example.net", "cam01", "user7", kPassword), r.rc) << r.script;
      continue;
    }
    char addr[16] = "";
    int status = 0;
    EXPECT_EQ(UpdateDdnsDomain("DIDER", "ddns-example.net", "cam01", "user7", kPassword, addr, &status), r.rc)
        << r.script;
    EXPECT_EQ(status, r.status) << r.script;
    EXPECT_STREQ(addr, r.addr) << r.script;
  }
  EXPECT_EQ(JournalLines().size(), 4u);
}

// The table is written by another process: a pid of 1 or of a process that
// is not the updater gets no signal.
TEST_F(DdnsTest, OnlyTheUpdaterIsSignalled) {
  Script("mode=exit");
  const pid_t other = StartOutside("/bin/sleep", "30");
  usleep(50000);
  for (int32_t pid : {static_cast<int32_t>(1), static_cast<int32_t>(other)}) {
    memset(shmstatustb, 0, kStatusTableSize);
    memcpy(shmstatustb, &pid, 4);
    LoginDdnsDomain("DIDER", "ddns-example.net", "cam01", "user7", kPassword);
    memset(shmstatustb, 0, kStatusTableSize);
    memcpy(shmstatustb, &pid, 4);
    StopDdns("DIDER");
  }
  EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0);  // still running
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

TEST_F(DdnsTest, OrayWritesItsSettingsFile) {
  EXPECT_EQ(LoginDdnsDomain("ORAY", "cam01.ddns-example.net", "", "user7", kPassword), 0);
  EXPECT_EQ(Slurp("/tmp/oray_ddns.cfg"),
            std::string("[settings]\r\nszHost = cam01.ddns-example.net\r\nszUserID = user7\r\nszUserPWD = ") +
                kPassword + "\r\nnicName = eth0\r\nszLog = /tmp/oray_log.txt\r\n");
  struct stat st{};
  ASSERT_EQ(stat("/tmp/oray_ddns.cfg", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(LoginDdnsDomain("ORAY", "bad host name!", "", "user7", kPassword), -2);
  EXPECT_EQ(LoginDdnsDomain("ORAY", "cam01.ddns-example.net", "", "user7", "pw\nszLog = /etc/x"), -4);
  char line[256];
  ASSERT_GE(SystemCmdRecent(0, line, sizeof line), 0);
  EXPECT_STREQ(line, "/opt/ch/phddns -c /tmp/oray_ddns.cfg -d");
  StopDdns("ORAY");
  ASSERT_GE(SystemCmdRecent(0, line, sizeof line), 0);
  EXPECT_STREQ(line, "killall -9 \t/opt/ch/phddns");
}

// The unit gives the register 200 polls of 100 ms (20 s); the give-up runs
// here on shorter polls, with the same checks scaled to them.
TEST_F(DdnsTest, RegisterGivesUpAfterItsPolls) {
  DdnsSetPollMs(0);
  DdnsSetPolls(0);
  EXPECT_EQ(DdnsPollMs(), 100) << "the unit's pause";
  EXPECT_EQ(DdnsPolls(), 200) << "the unit's count";
  DdnsSetPollMs(50);
  DdnsSetPolls(30);
  Script("mode=none");
  char user[32], pw[20];
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(RegisterDdnsDomain("DIDER", "ddns-example.net", "cam01", user, pw), -1);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(50 * 30));
  // The same polls as plain sleeps, right after: on a loaded host they run
  // late as the unit's do, and the bound takes that lateness. A unit that
  // polled on past its count (200 polls: 10 s) still overruns it.
  const auto r0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 30; ++i) usleep(50 * 1000);
  const auto own = std::chrono::steady_clock::now() - r0;
  EXPECT_LT(took, own + std::chrono::milliseconds(3000))
      << "the host's own 30 polls took " << std::chrono::duration_cast<std::chrono::milliseconds>(own).count() << " ms";
}

}  // namespace
