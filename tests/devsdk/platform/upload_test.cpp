// FTP and e-mail uploads through the sandbox's recording stand-ins for
// /bin/ftp_up.sh and /bin/mail; temporary-file clean-up.
#include "platform/upload.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../base/slog_listener.h"
#include "base/slog.h"
#include "platform/shell_cmd.h"
#include "sandbox_guard.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Json(const std::vector<std::string>& argv) {
  std::string s = "[";
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) s += ",";
    std::string a;
    for (char c : argv[i]) {
      if (c == '\\' || c == '"') a += '\\';
      if (c == '\r') { a += "\\r"; continue; }
      if (c == '\n') { a += "\\n"; continue; }
      a += c;
    }
    s += "\"" + a + "\"";
  }
  return s + "]";
}

bool Exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

void Touch(const char* path) { fclose(fopen(path, "w")); }

// The worker raises its count itself, after it started: wait for its file
// to go first.
bool WaitGone(const char* path, int ms) {
  for (int i = 0; i < ms / 10 && Exists(path); ++i) usleep(10000);
  return !Exists(path);
}

bool WaitIdle(int (*idle)(), int ms) {
  for (int i = 0; i < ms / 10; ++i) {
    if (idle()) return true;
    usleep(10000);
  }
  return idle() != 0;
}

FTPConfig Ftp(const char* user, const char* pass) {
  FTPConfig f;
  memset(&f, 0, sizeof(f));
  snprintf(f.ServerIP, sizeof(f.ServerIP), "192.168.1.100");
  f.ServerPort = 21;
  snprintf(f.Username, sizeof(f.Username), "%s", user);
  snprintf(f.Password, sizeof(f.Password), "%s", pass);
  return f;
}

TEST(Ftp, ArgumentVector) {
  struct Case {
    const char *user, *pass, *want_user, *want_pass;
  } cases[] = {{"", "ignored", "anonymous", "anonymous"}, {"cam", "p w;$(x)", "cam", "p w;$(x)"}};
  for (const Case& c : cases) {
    FTPConfig f = Ftp(c.user, c.pass);
    std::vector<std::string> want = {"/bin/ftp_up.sh", "192.168.1.100", c.want_user, c.want_pass, "up/dir",
                                     "/tmp", "snap.jpg", "21", "last"};
    EXPECT_EQ(want, FtpArgv(f, "/tmp", "snap.jpg", "up/dir", "last"));
  }
}

TEST(Ftp, UploadsThroughTheScriptAndRemovesTheFile) {
  vctest::SlogListener listener;
  slog_init(11);
  slog_set_level(8);
  Touch("/tmp/slog11");
  Touch("/tmp/up1.jpg");
  std::string before = vctest::ReadFile(vctest::SandboxJournal());
  FTPConfig f = Ftp("cam", "s3cret-pw");
  ASSERT_EQ(1, FtpOneFile(&f, "/tmp", "up1.jpg", "p", "l"));
  ASSERT_TRUE(WaitGone("/tmp/up1.jpg", 5000));
  ASSERT_TRUE(WaitIdle(FtpIdle, 5000));
  usleep(50000);
  std::string journal = vctest::ReadFile(vctest::SandboxJournal()).substr(before.size());
  EXPECT_EQ(Json({"ftp_up.sh", "192.168.1.100", "cam", "s3cret-pw", "p", "/tmp", "up1.jpg", "21", "l"}) + "\n",
            journal);
  EXPECT_FALSE(Exists("/tmp/up1.jpg"));
  for (int i = 0; i < 32; ++i) {
    char line[1024];
    if (SystemCmdRecent(i, line, sizeof(line)) < 0) break;
    EXPECT_EQ(nullptr, strstr(line, "s3cret-pw")) << line;
  }
  vctest::SlogDatagram d;
  int seen = 0;
  while (listener.Next(&d, 300)) {
    ++seen;
    EXPECT_EQ(std::string::npos, d.text.find("s3cret-pw")) << d.text;
  }
  EXPECT_GT(seen, 0);
  unlink("/tmp/slog11");
}

// The unit kills an upload still running after 30 s; the kill itself runs
// here on a shorter limit, with the same checks scaled to it.
TEST(Ftp, ANeverEndingUploadIsKilledAtItsLimit) {
  EXPECT_EQ(30000, UploadFtpTimeoutMs()) << "the unit's limit";
  constexpr int kLimitMs = 2000;
  UploadSetFtpTimeoutMs(kLimitMs);
  setenv("DEVSANDBOX_STUB_FTP_UP_SH_CHILD", "300", 1);
  setenv("DEVSANDBOX_STUB_FTP_UP_SH_SLEEP", "300", 1);
  Touch("/tmp/up2.jpg");
  FTPConfig f = Ftp("", "");
  Clock::time_point start = Clock::now();
  ASSERT_EQ(1, FtpOneFile(&f, "/tmp", "up2.jpg", "p", "l"));
  usleep(300000);
  EXPECT_EQ(0, FtpIdle());
  EXPECT_EQ(-1, FtpOneFile(&f, "/tmp", "busy.jpg", "p", "l")) << "one upload at a time";
  ASSERT_TRUE(WaitGone("/tmp/up2.jpg", kLimitMs + 5000));
  ASSERT_TRUE(WaitIdle(FtpIdle, 1000));
  double took = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(took, kLimitMs / 1000.0);
  EXPECT_LT(took, kLimitMs / 1000.0 + 3.0);
  EXPECT_FALSE(Exists("/tmp/up2.jpg"));
  // A killed child may take a moment to go on a loaded machine; one that
  // outlived the kill sleeps for 300 s.
  EXPECT_TRUE(WaitIdle([] { return system("pgrep sleep >/dev/null") != 0 ? 1 : 0; }, 3000))
      << "the script's child outlived the kill";
  unsetenv("DEVSANDBOX_STUB_FTP_UP_SH_CHILD");
  unsetenv("DEVSANDBOX_STUB_FTP_UP_SH_SLEEP");
  UploadSetFtpTimeoutMs(0);
  EXPECT_EQ(30000, UploadFtpTimeoutMs()) << "0 restores the unit's limit";
}

SMTPList Smtp() {
  SMTPList s;
  memset(&s, 0, sizeof(s));
  snprintf(s.ServerIP, sizeof(s.ServerIP), "smtp.example");
  s.ServerPort = 25;
  s.Auth = 2;
  snprintf(s.Username, sizeof(s.Username), "me");
  snprintf(s.Password, sizeof(s.Password), "mail-pw");
  snprintf(s.FromEmail, sizeof(s.FromEmail), "cam@example");
  snprintf(s.Recipients[0].ToEmail, 256, "a@example");
  snprintf(s.Recipients[1].ToEmail, 256, "b@example");
  snprintf(s.Recipients[1].CcEmail, 256, "c@example");
  snprintf(s.Recipients[1].Subject, 256, "Door");
  snprintf(s.Recipients[2].ToEmail, 256, "d@example");
  return s;
}

TEST(Email, ArgumentVectors) {
  SMTPList s = Smtp();
  struct tm t = {};
  t.tm_year = 119;
  t.tm_mon = 7;
  t.tm_mday = 30;
  t.tm_hour = 18;
  t.tm_min = 12;
  t.tm_sec = 48;
  const std::string auto_text =
      "\r\nSent by qf ip camera automatically, PLEASE DO NOT REPLY!\r\nSee attached file for detail.\r\n";
  struct Case {
    int recipient;
    const char* serial;
    std::vector<std::string> tail;
  } cases[] = {
      {0, nullptr,
       {"mail_subject=IP Camera Alarm 2019-08-30 18:12:48", "mail_content=alarm\r\nEvent type:<Motion Detection>\r\n",
        "attachments=/tmp/f.jpg", "mail_from=cam@example", "mail_to=a@example"}},
      {1, "0011223344556677",
       {"mail_subject=Door f.jpg", "mail_content=alarm" + auto_text + "Device SN: <0011223344556677>",
        "attachments=/tmp/f.jpg", "mail_from=cam@example", "mail_to=b@example", "mail_cc=c@example"}},
      {2, nullptr,
       {"mail_subject= f.jpg", "mail_content=alarm" + auto_text, "attachments=/tmp/f.jpg", "mail_from=cam@example",
        "mail_to=d@example"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> want = {"/bin/mail",        "server_name=smtp.example", "server_port=25", "mode=1",
                                     "authentication=1", "user_name=me",             "user_pwd=mail-pw"};
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(want, EmailArgv(s, c.recipient, "/tmp", "f.jpg", "alarm", t, c.serial)) << c.recipient;
  }
  snprintf(s.Recipients[0].Subject, 256, "Gate");
  EXPECT_EQ("mail_subject=Gate 2019-08-30 18:12:48", EmailArgv(s, 0, "/tmp", "f", "", t, nullptr)[7]);
}

TEST(Email, SendsThroughMailWithoutShowingThePassword) {
  Touch("/tmp/mail1.jpg");
  std::string before = vctest::ReadFile(vctest::SandboxJournal());
  SMTPList s = Smtp();
  ASSERT_EQ(1, EmailOneFile(&s, 2, "/tmp", "mail1.jpg", nullptr));
  ASSERT_TRUE(WaitGone("/tmp/mail1.jpg", 5000));
  ASSERT_TRUE(WaitIdle(EmailIdle, 5000));
  usleep(50000);
  std::string journal = vctest::ReadFile(vctest::SandboxJournal()).substr(before.size());
  EXPECT_EQ(0u, journal.find("[\"mail\",\"server_name=smtp.example\""));
  EXPECT_NE(std::string::npos, journal.find("\"user_pwd=mail-pw\"")) << "the program gets the password";
  EXPECT_FALSE(Exists("/tmp/mail1.jpg"));
  char line[2048];
  ASSERT_GE(SystemCmdRecent(0, line, sizeof(line)), 0);
  EXPECT_EQ(nullptr, strstr(line, "mail-pw"));
  EXPECT_NE(nullptr, strstr(line, "/bin/mail server_name=smtp.example"));
}

TEST(TempFiles, OnlyPlainNamesInTmpAndNoLinkFollowed) {
  Touch("/tmp/plain.jpg");
  mkdir("/mnt/keep", 0755);
  Touch("/mnt/keep/precious");
  Touch("/mnt/keep/x.jpg");
  CheckRemoveTempFile("/mnt/keep", "x.jpg");
  EXPECT_TRUE(Exists("/mnt/keep/x.jpg")) << "other folders are left";
  mkdir("/tmp/sub", 0755);
  Touch("/tmp/sub/inner");
  struct Case {
    const char* name;
  } refused[] = {{"../mnt/keep/precious"}, {"sub/inner"}, {"."}, {".."}, {""}};
  for (const Case& c : refused) CheckRemoveTempFile("/tmp", c.name);
  EXPECT_TRUE(Exists("/mnt/keep/precious"));
  EXPECT_TRUE(Exists("/tmp/sub/inner"));
  EXPECT_TRUE(Exists("/tmp/sub"));
  CheckRemoveTempFile("/tmp", "plain.jpg");
  EXPECT_FALSE(Exists("/tmp/plain.jpg"));

  mkdir("/tmp/record", 0755);
  mkdir("/tmp/record/a", 0755);
  Touch("/tmp/record/a/b.mp4");
  Touch("/tmp/record/c.mp4");
  ASSERT_EQ(0, symlink("/mnt/keep", "/tmp/record/link"));
  CheckRemoveTempFile("/tmp/record", "c.mp4");
  EXPECT_TRUE(Exists("/tmp/record")) << "the folder itself stays";
  EXPECT_FALSE(Exists("/tmp/record/a"));
  EXPECT_FALSE(Exists("/tmp/record/c.mp4"));
  EXPECT_FALSE(Exists("/tmp/record/link"));
  EXPECT_TRUE(Exists("/mnt/keep/precious")) << "the link's folder is whole";
  EXPECT_TRUE(Exists("/mnt/keep/x.jpg"));
}

TEST(Uploads, RefusalsRemoveTheFile) {
  Touch("/tmp/r.jpg");
  EXPECT_EQ(-1, FtpOneFile(nullptr, "/tmp", "r.jpg", "", ""));
  EXPECT_FALSE(Exists("/tmp/r.jpg"));
  EXPECT_NE(nullptr, ftp_mutex);
  EXPECT_NE(nullptr, email_mutex);
}

}  // namespace
