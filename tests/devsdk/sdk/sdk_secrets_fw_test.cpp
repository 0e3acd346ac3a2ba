// Secrets against the simulated firmware: the fixtures' passwords, the
// stream id, Wi-Fi keys and the login's session id go through the start,
// the getters, the login and the setters (over the real writers' output),
// and none of them shows in the application log function, the log sink or
// standard output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <chrono>
#include <string>

#include "base/msg_queue.h"
#include "base/slog.h"
#include "config/config_sections.h"
#include "config/config_xml.h"
#include "dev_sdk.h"
#include "dev_sdk_config.h"
#include "fw_test_util.h"
#include "fwsim.h"
#include "ipc/sys_commands.h"
#include "sandbox_guard.h"

namespace {

std::mutex g_mu;
std::string g_appLog;

void AppLog(int, const char* format, const char* function, int line, ...) {
  // The library's lines start "[%s] %d " for the function and line given.
  va_list ap;
  va_start(ap, line);
  char buf[4096];
  const char* rest = strncmp(format, "[%s] %d ", 8) == 0 ? format + 8 : format;
  vsnprintf(buf, sizeof buf, rest, ap);
  va_end(ap);
  std::lock_guard<std::mutex> lock(g_mu);
  g_appLog += std::string("[") + (function ? function : "") + "] " + std::to_string(line) + " " + buf;
}

TEST(SdkSecretsFw, NoSecretInAnyLog) {
  fwtest::ClearBus();
  fwsim::Options mo;
  mo.service = fwsim::Service::kMain;
  mo.fixtures = fwtest::FixturesDir();
  fwsim::Sim mainSvc(mo);
  ASSERT_EQ(mainSvc.Start(), 0);
  fwsim::Options lo;
  lo.service = fwsim::Service::kLog;
  lo.keepLines = true;
  fwsim::Sim sink(lo);
  ASSERT_EQ(sink.Start(), 0);
  std::ofstream("/tmp/slog11") << "";

  // Standard output goes to a file for the whole run.
  fflush(stdout);
  int saved = dup(1);
  int fd = open("/tmp/stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  dup2(fd, 1);
  close(fd);

  // No media service runs here: the stream client's start gives up on its
  // queues at once instead of after the unit's 10 s.
  devsdk::SetMsgInitWaitLimitUs(100 * 1000);
  ASSERT_EQ(dev_sdk_init(2), 0);
  devsdk::SetMsgInitWaitLimitUs(0);
  dev_sdk_register_callback(nullptr, nullptr, AppLog, nullptr);
  slog_set_level(0xFF);
  slog_set_module(0xFF);

  UserConfig users;
  ASSERT_EQ(dev_sdk_get_UserConfig(&users), 0);
  ASSERT_STREQ(users.Accounts[0].Password, "Fixture-Pw-1");  // the secrets did travel
  MediaStreamConfig stream;
  ASSERT_EQ(dev_sdk_get_MediaStreamConfig(&stream), 0);
  ASSERT_STREQ(stream.rtmp_streamid, "Fixture-Stream-Id");
  char group[32], session[40];
  ASSERT_EQ(MsgUserLogin("admin", "Login-Pw-3", group, session), 0);
  ASSERT_STREQ(session, "fwsim-session-0001");
  ASSERT_EQ(MsgUserAccountRequest105("admin", "Account-Pw-4", "Users", "12345678"), 0);

  // The setters over the real writers' output.
  char* xml = System_UserCfgToXml(&users);
  ASSERT_NE(xml, nullptr);
  ASSERT_NE(strstr(xml, "Fixture-Pw-2"), nullptr);
  EXPECT_EQ(MsgSetModuleConfig(223, xml), 0);
  free(xml);
  xml = MediaStreamCfgToXml(&stream);
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(MsgSetModuleConfig(620, xml), 0);
  free(xml);
  EXPECT_EQ(MsgSetModuleConfig(326,
                               "<WIFIConfig\r\nEnable=\"1\"\r\n>\r\n<WirelessEncrypt\r\nEnable=\"1\"\r\n>\r\n"
                               "<WEPEncrypt\r\nKeyValue=\"Wep-Key-5\"\r\n/>\r\n<WPAEncrypt\r\nKeyValue=\"Wpa-Key-6\"\r\n/>\r\n"
                               "</WirelessEncrypt>\r\n</WIFIConfig>\r\n"),
            0);
  // Whatever the service answers, the line sent is logged.
  (void)MsgSetModuleConfig(681, "<GB28181Config hcPwd=\"Hc-Pwd-7\" lcPwd=\"Lc-Pwd-8\" sipPassWord=\"Sip-9\" />");
  char text[4096];
  int size = sizeof text;
  EXPECT_EQ(dev_sdk_get_module_config(203, text, &size), 0);
  DevSdkLanInfo lan;
  EXPECT_EQ(dev_sdk_get_netLanInfo(&lan), 0);
  EXPECT_EQ(dev_sdk_release(), 0);

  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  std::string sinkText;
  for (const std::string& l : sink.journal().Lines()) sinkText += l + "\n";
  std::string out = vctest::ReadFile("/tmp/stdout.txt");
  std::string app;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    app = g_appLog;
  }
  // The logs did run: the set lines and the start reached them.
  EXPECT_NE(sinkText.find("xmlconfig"), std::string::npos);
  EXPECT_NE(out.find("version"), std::string::npos);
  EXPECT_NE(app.find("IPAddress:"), std::string::npos);
  const char* secrets[] = {"Fixture-Pw-1", "Fixture-Pw-2", "Fixture-Stream-Id", "Login-Pw-3", "Account-Pw-4",
                           "Wep-Key-5",    "Wpa-Key-6",    "Hc-Pwd-7",          "Lc-Pwd-8",   "Sip-9",
                           "fwsim-session-0001"};
  for (const char* s : secrets) {
    SCOPED_TRACE(s);
    EXPECT_EQ(sinkText.find(s), std::string::npos);
    EXPECT_EQ(out.find(s), std::string::npos);
    EXPECT_EQ(app.find(s), std::string::npos);
  }
  sink.Stop();
  mainSvc.Stop();
  fwtest::ClearBus();
}

}  // namespace
