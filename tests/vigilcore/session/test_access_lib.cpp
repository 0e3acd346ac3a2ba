// CAccessLib's shared pieces without a server: the socket leases, bug.log,
// the small utilities and the settings the context derives at creation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "access_frame.h"
#include "access_lib.h"
#include "access_session.h"
#include "sandbox_guard.h"
#include "service_context.h"
#include "service_double.h"

namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// ---------------------------------------------------------------- socket leases

// A reader that still holds the old socket must never see its number reused
// by the next registration's socket.
TEST(SocketLease, ReplacedSocketStaysOpenUntilItsLastLease) {
  ResetDouble();
  CAccessLib lib;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  lib.SetSocket(pair[0]);
  {
    SocketLease reader(&lib);
    ASSERT_EQ(reader.fd(), pair[0]);
    SocketLease sender(&lib);
    lib.CloseSocket();
    EXPECT_EQ(lib.Socket(), -1);
    // Shut down, so a blocked read wakes with end of file, but still ours.
    EXPECT_TRUE(IsOpen(pair[0]));
    char c = 0;
    EXPECT_EQ(recv(pair[0], &c, 1, 0), 0);
    const int next = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(next, pair[0]);
    lib.SetSocket(next);
    EXPECT_EQ(SocketLease(&lib).fd(), next);
  }
  EXPECT_FALSE(IsOpen(pair[0]));
  const int cur = lib.Socket();
  lib.CloseSocket();
  EXPECT_FALSE(IsOpen(cur));  // not leased: closed at once
  EXPECT_EQ(SocketLease(&lib).fd(), -1);
  close(pair[1]);
}

// ---------------------------------------------------------------- login reply

// The login reply counts as whole only with sess, time and client_id; a root
// element alone is enough for the out flag (the session comes up on it).
TEST(LoginReply, ResultAndOutFlagTable) {
  struct Case {
    const char* what;
    const char* body;
    int result, outFlag, sessionId;
    const char* clientid;  // the context's after the reply
  } cases[] = {
      {"whole", "<root ord=\"dev_login_ret\" sess=\"7\" time=\"2024-05-06 07:08:09\" client_id=\"c1\" />", 0, 0,
       7, "c1"},
      {"usr_login_ret", "<root ord=\"usr_login_ret\" sess=\"8\" time=\"2024-05-06 07:08:09\" client_id=\"c2\" />",
       0, 0, 8, "c2"},
      {"no time", "<root ord=\"dev_login_ret\" sess=\"9\" client_id=\"c3\" />", -1, 0, 9, "c3"},
      {"no client_id", "<root ord=\"dev_login_ret\" sess=\"10\" time=\"2024-05-06 07:08:09\" />", -1, 0, 10, ""},
      {"no sess", "<root ord=\"dev_login_ret\" time=\"2024-05-06 07:08:09\" client_id=\"c4\" />", -1, 0, -1, "c4"},
      {"another ord", "<root ord=\"period_resp_ret\" sess=\"11\" time=\"2024-05-06 07:08:09\" client_id=\"c5\" />",
       -1, 0, -1, ""},
      {"no ord", "<root sess=\"12\" time=\"2024-05-06 07:08:09\" client_id=\"c6\" />", -1, 0, -1, ""},
      {"no root element", "<other ord=\"dev_login_ret\" sess=\"13\" />", -1, -1, -1, ""},
      {"empty body", "", -1, 99, -1, ""},
  };
  mkdir("/tmp/oem", 0755);
  mkdir("/tmp/oem/app", 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDouble();
    ServiceContext ctx;
    CAccessLib lib;
    lib.m_pContext = &ctx;
    std::string body = c.body;
    std::vector<uint8_t> area(body.begin(), body.end());
    area.push_back(0);
    RecvFrameInfo info{};
    info.body = area.data();
    info.bodyLen = static_cast<uint32_t>(body.size());
    int outFlag = 99;
    EXPECT_EQ(parse_login_ret(&lib, &info, &outFlag), c.result);
    EXPECT_EQ(outFlag, c.outFlag);
    EXPECT_EQ(lib.m_nSessionId.load(), c.sessionId);
    EXPECT_STREQ(ctx.clientid, c.clientid);
  }
}

// A server text holding FE FF or FF FE (which Mini-XML takes anywhere for a
// UTF-16 byte-order mark, reading two bytes at a time from there) is not
// parsed: placed so that its NUL is the last byte before a page that cannot
// be read, it read past its end (SEGV) at either parity of that NUL. Texts
// with one of the two bytes alone still parse.
TEST(LoginReply, Utf16MarkPairsAreNotParsed) {
  struct Case {
    const char* what;
    std::string body;
    int result;
    bool notParsed;  // the period parser gives -1 too
  } cases[] = {
      {"FE FF, even", std::string("<root ord=\"dev_login_ret\" a=\"\xFE\xFF") + "x/>", -1, true},
      {"FE FF, odd", std::string("<root ord=\"dev_login_ret\" a=\"\xFE\xFF") + "xy/>", -1, true},
      {"FF FE, even", std::string("<root ord=\"dev_login_ret\" a=\"\xFF\xFE") + "x/>", -1, true},
      {"FF FE, odd", std::string("<root ord=\"dev_login_ret\" a=\"\xFF\xFE") + "xy/>", -1, true},
      {"a lone FE", "<root ord=\"dev_login_ret\" sess=\"7\" a=\"\xFE\" />", -1, true},
      {"a whole reply still parses",
       "<root ord=\"dev_login_ret\" sess=\"7\" time=\"2024-05-06 07:08:09\" client_id=\"c1\" />", 0, false},
  };
  const long page = sysconf(_SC_PAGESIZE);
  void* map = mmap(nullptr, static_cast<size_t>(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(map) + page, static_cast<size_t>(page), PROT_NONE), 0);
  mkdir("/tmp/oem", 0755);
  mkdir("/tmp/oem/app", 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDouble();
    ServiceContext ctx;
    CAccessLib lib;
    lib.m_pContext = &ctx;
    // The text ends at the readable page's end, its NUL the page's last byte.
    uint8_t* at = static_cast<uint8_t*>(map) + page - static_cast<long>(c.body.size()) - 1;
    memcpy(at, c.body.data(), c.body.size());
    at[c.body.size()] = 0;
    RecvFrameInfo info{};
    info.body = at;
    info.bodyLen = static_cast<uint32_t>(c.body.size());
    int outFlag = 99;
    EXPECT_EQ(parse_login_ret(&lib, &info, &outFlag), c.result);
    if (c.notParsed) {
      EXPECT_EQ(parse_period_ret(&lib, &info, &outFlag), -1);
    }
  }
  munmap(map, static_cast<size_t>(page) * 2);
}

// ---------------------------------------------------------------- sleeps

// A thread waiting for a condition wakes when another thread makes it true
// and notifies, long before its bound; a stop ends the wait with false.
TEST(SleepUntil, EndsWhenTheConditionIsMadeTrueOrOnStop) {
  ResetDouble();
  struct Case {
    const char* what;
    bool stop;  // raise the stop flag instead of the condition
  } cases[] = {{"condition", false}, {"stop", true}};
  for (const Case& c : cases) {
    CAccessLib lib;
    std::atomic<int> word{0};
    std::atomic<bool> result{false};
    std::atomic<int64_t> tookMs{-1};
    std::thread sleeper([&] {
      const auto t0 = std::chrono::steady_clock::now();
      result = lib.SleepUntil(5000, [&] { return word.load() == 1; });
      tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (c.stop) {
      lib.m_bStop = 1;
      lib.WakeAll();
    } else {
      word = 1;
      lib.NotifySleepers();
    }
    sleeper.join();
    EXPECT_EQ(result.load(), !c.stop) << c.what;
    EXPECT_LT(tookMs.load(), 1500) << c.what << ": woken, not at the bound";
    lib.m_bStop = 1;
  }
  // A condition already true does not wait.
  CAccessLib lib;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(lib.SleepUntil(5000, [] { return true; }));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  lib.m_bStop = 1;
}

// ---------------------------------------------------------------- bug.log

TEST(BugLog, LineLayout) {
  struct tm t {};
  t.tm_year = 125;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 5;
  t.tm_min = 6;
  t.tm_sec = 7;
  char line[1024];
  const int n = format_bug_log_line(line, sizeof line, t, 4000000001u, "keepalive", "eth0 out!", 3);
  EXPECT_STREQ(line, "2025-03-04 05:06:07-->4000000001, keepalive:eth0 out!(3)\n");
  EXPECT_EQ(n, static_cast<int>(strlen(line)));
  // A message longer than the 1024-byte area is cut and keeps its line end.
  const std::string big(2000, 'm');
  const int m = format_bug_log_line(line, sizeof line, t, 1, "n", big.c_str(), 0);
  EXPECT_EQ(m, 1023);
  EXPECT_EQ(line[1022], '\n');
  // An area too small for any line gives nothing to write, never more than it holds.
  char tiny[1] = {'x'};
  EXPECT_EQ(format_bug_log_line(tiny, sizeof tiny, t, 1, "n", "m", 0), 0);
}

class BugLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir("/tmp/oem", 0755);
    mkdir("/tmp/oem/app", 0755);
    remove(kBugLogPath);
  }
  static void Fill(size_t bytes) { std::ofstream(kBugLogPath) << std::string(bytes, 'x'); }
  static long long Size() { return get_file_size(kBugLogPath); }
};

TEST_F(BugLogFile, NeedLogZeroWritesNothing) {
  EXPECT_EQ(write_bug_log_if("Vigilcore", "start now", 0, 0), 0);
  struct stat st {};
  EXPECT_NE(stat(kBugLogPath, &st), 0);
  EXPECT_EQ(write_bug_log_if("Vigilcore", "start now", 1, 0), 0);
  const std::string text = vctest::ReadFile(kBugLogPath);
  EXPECT_NE(text.find(", Vigilcore:start now(0)\n"), std::string::npos);
}

TEST_F(BugLogFile, RestartsOnlyPastTheLimit) {
  struct Case {
    size_t before;
    bool restarted;
  };
  const Case cases[] = {{60000, false}, {60001, true}, {10, false}};
  for (const Case& c : cases) {
    Fill(c.before);
    ASSERT_EQ(write_bug_log("register", "suc 1", 0), 0);
    const long long size = Size();
    if (c.restarted) {
      EXPECT_LT(size, 100) << c.before;
    } else {
      EXPECT_GT(size, static_cast<long long>(c.before)) << c.before;
    }
    const std::string text = vctest::ReadFile(kBugLogPath);
    const std::string tail = ", register:suc 1(0)\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << c.before;
  }
}

TEST_F(BugLogFile, UnopenableFileLosesTheLine) {
  mkdir(kBugLogPath, 0755);  // a directory cannot be appended to
  EXPECT_EQ(write_bug_log("a", "b", 0), -1);
  rmdir(kBugLogPath);
}

// ---------------------------------------------------------------- utilities

TEST(Utilities, PaddedCopy) {
  struct Case {
    const char* src;
    size_t len, cap;
    const char* want;
    size_t zeroed;  // bytes set to 0 from the start
  };
  const Case cases[] = {
      {"abcdefgh", 8, 64, "abcdefgh", 12},  // 8 + 8/4 + 2
      {"", 0, 64, "", 2},
      {"abc", 3, 64, "abc", 5},
      {"abcdefgh", 8, 5, "abcd", 5},  // cut to the area
  };
  for (const Case& c : cases) {
    char dst[64];
    memset(dst, 0x55, sizeof dst);
    EXPECT_EQ(padded_copy(dst, c.cap, c.src, c.len), strlen(c.want)) << c.src;
    EXPECT_STREQ(dst, c.want);
    for (size_t i = strlen(c.want); i < c.zeroed; ++i) EXPECT_EQ(dst[i], 0) << c.src << " " << i;
    EXPECT_EQ(dst[c.zeroed], 0x55) << c.src;
  }
}

TEST(Utilities, BuildTimeFromCompilerTexts) {
  struct Case {
    const char* date;
    const char* time;
    const char* want;
  };
  const Case cases[] = {
      {"Jan  1 2000", "00:00:00", "2000-01-01 00:00:00"},
      {"Mar  4 2025", "05:06:07", "2025-03-04 05:06:07"},
      {"Dec 31 1999", "23:59:59", "1999-12-31 23:59:59"},
  };
  for (const Case& c : cases) {
    char buf[32] = {};
    EXPECT_EQ(format_build_time(c.date, c.time, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, c.want);
  }
  char buf[32] = {};
  EXPECT_EQ(get_build_time(buf, sizeof buf), 1);
  EXPECT_EQ(strlen(buf), 19u);
  EXPECT_EQ(get_now_time(nullptr, 0), 19);
}

// Whole fields of every line: the mount point, and for a device path the
// mounted device too.
TEST(Utilities, IsMountedComparesMountPointsAndDevicesOfEveryLine) {
  const char* path = "/tmp/mounts.txt";
  std::string table;
  for (int i = 0; i < 90; ++i) table += "tmpfs /run/t" + std::to_string(i) + " tmpfs rw 0 0\n";
  table += "/dev/mmcblk0p1 /mnt/sdcard vfat rw 0 0\n";  // well past 2048 bytes
  table += "/dev/sda1 /mnt/usb0 vfat rw 0 0\n";
  std::ofstream(path) << table;
  ASSERT_GT(table.size(), 2048u);
  struct {
    const char* text;
    int want;
  } cases[] = {
      {"/mnt/sdcard", 1},
      {"/dev/mmcblk0p1", 1},   // the device of a mount
      {"/dev/sda1", 1},
      {"/dev/mmcblk0", 0},     // a prefix of a device
      {"/dev/mmcblk0p1x", 0},
      {"/dev/sda2", 0},
      {"/mnt/sd", 0},          // a prefix of a mount point
      {"tmpfs", 0},            // a source that is not a device path
      {"vfat", 0},
      {"/run/t7", 1},
      {"/mnt/usb", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(is_mounted_in(path, c.text), c.want) << c.text;
  EXPECT_EQ(is_mounted_in("/tmp/no-such-mounts", "/"), 0);
  EXPECT_EQ(is_mounted("/proc"), 1);
}

TEST(Utilities, Utf8ThreeBytesToUcs2LowByteFirst) {
  struct Case {
    uint8_t in[3];
    uint8_t out[2];
  };
  const Case cases[] = {
      {{0xE4, 0xB8, 0xAD}, {0x2D, 0x4E}},  // U+4E2D
      {{0xE2, 0x82, 0xAC}, {0xAC, 0x20}},  // U+20AC
      {{0xEF, 0xBF, 0xBF}, {0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    uint8_t out[2] = {};
    utf8_3byte_to_ucs2(out, c.in);
    EXPECT_EQ(out[0], c.out[0]);
    EXPECT_EQ(out[1], c.out[1]);
  }
}

// ---------------------------------------------------------------- context

TEST(ServiceContextFill, DerivedSettings) {
  struct Case {
    int dbAlarmEna, dbAlarmVol, dbAlarmPeriod, io3TimerEna, io3TimerVle, rtspEna;
    int wantVol, wantPeriod, wantTimer;
    const char* wantUrl;
  };
  const Case cases[] = {
      {0, 90, 5, 0, 0, 0, -1, 1, 0, ""},          // sound alarm off: -1 and 1
      {-1, 90, 5, 0, 7, 1, -1, 1, 7, "rtsp://u"},
      {1, 0, 0, 1, 0, 0, 80, 1, 10, ""},          // on with 0: 80, 1; timer on with 0: 10
      {1, 85, 4, 1, -3, 0, 85, 4, 10, ""},
      {1, -5, -2, 0, -3, 0, 80, 1, -3, ""},       // timer off keeps the value as written
      {2, 70, 3, 1, 6, 2, 70, 3, 6, "rtsp://u"},
  };
  for (const Case& c : cases) {
    ServiceSettings s;
    memset(&s.conf, 0, sizeof s.conf);
    s.conf.dbAlarmEna = c.dbAlarmEna;
    s.conf.dbAlarmVol = c.dbAlarmVol;
    s.conf.dbAlarmPeriod = c.dbAlarmPeriod;
    s.conf.io3TimerEna = c.io3TimerEna;
    s.conf.io3TimerVle = c.io3TimerVle;
    s.conf.rtspEna = c.rtspEna;
    snprintf(s.conf.rtspUrl, sizeof s.conf.rtspUrl, "%s", "rtsp://u");
    snprintf(s.conf.accessip, sizeof s.conf.accessip, "%s", "192.168.1.100");
    ServiceContext ctx;
    service_context_fill(&ctx, s);
    EXPECT_EQ(ctx.dbAlarmVol.load(), c.wantVol) << c.dbAlarmEna << " " << c.dbAlarmVol;
    EXPECT_EQ(ctx.dbAlarmPeriod.load(), c.wantPeriod) << c.dbAlarmEna << " " << c.dbAlarmPeriod;
    EXPECT_EQ(ctx.io3TimerVle.load(), c.wantTimer) << c.io3TimerEna << " " << c.io3TimerVle;
    EXPECT_STREQ(ctx.rtspUrl, c.wantUrl) << c.rtspEna;
    EXPECT_EQ(ctx.dbAlarmEna.load(), c.dbAlarmEna);
    EXPECT_EQ(ctx.io3TimerEna.load(), c.io3TimerEna);
  }
}

TEST(ServiceContextFill, AccessAddressAndCopies) {
  struct Case {
    const char* accessip;
    const char* wantAddr;
  };
  // localhost comes from the hosts file; the empty label is refused by the
  // resolver without a query (no nameserver is asked).
  const Case cases[] = {{"192.168.1.100", "192.168.1.100"},
                        {"localhost", "127.0.0.1"},
                        {"bad..host", "bad..host"}};
  for (const Case& c : cases) {
    ServiceSettings s;
    memset(&s.conf, 0, sizeof s.conf);
    snprintf(s.conf.accessip, sizeof s.conf.accessip, "%s", c.accessip);
    snprintf(s.conf.accessauxip, sizeof s.conf.accessauxip, "%s", "aux.example");
    s.conf.accessport = 1215;
    ServiceContext ctx;
    service_context_fill(&ctx, s);
    EXPECT_STREQ(ctx.accessAddr, c.wantAddr);
    EXPECT_STREQ(ctx.accessip, c.accessip);
    EXPECT_STREQ(ctx.accessauxip, "aux.example");
    EXPECT_EQ(ctx.connectPort, 1220);
    EXPECT_STREQ(ctx.sdkAddr, "127.0.0.1");
    EXPECT_STREQ(ctx.SdkLoginPassword, "qelpu");
    EXPECT_EQ(ctx.UserType, 2);
    EXPECT_EQ(ctx.TransportDefault, 1);
  }
}

}  // namespace
