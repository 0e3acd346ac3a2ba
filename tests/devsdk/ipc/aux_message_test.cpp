// Aux link messages: the login's bytes, envelopes and their headers, alarm
// items, what each received text calls, and the frame reader on a socket.
#include "ipc/aux_message.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ipc/aux_link.h"

namespace {

const char kUser39[] = "door-unit-operator-account-with-39-char";  // 39 characters
const char kPassword[] = "p\"w&x<y'>z";

std::string Envelope(const std::string& type, const std::string& code, const std::string& flag,
                     const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ORLISK>\n<MESSAGE_HEADER\nMsg_type=\"" + type +
         "\"\nMsg_code=\"" + code + "\"\nMsg_flag=\"" + flag + "\"\n/>\n<MESSAGE_BODY>\n" + body +
         "\n</MESSAGE_BODY>\n</XML_ORLISK>";
}

bool XmlLintClean(const std::string& text) {
  char path[] = "/tmp/auxmsg-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  std::string cmd = std::string("xmllint --noout ") + path + " 2>/dev/null";
  ok = ok && system(cmd.c_str()) == 0;
  unlink(path);
  return ok;
}

TEST(AuxLogin, GoldenBytesWithBothFieldsEscaped) {
  static_assert(sizeof kUser39 == 40, "the user name fills its 40-byte field");
  const std::string golden =
      "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ORLISK>\n<MESSAGE_HEADER\n"
      "Msg_type=\"USER_AUTH_MESSAGE\"\nMsg_code=\"CMD_USER_AUTH\"\nMsg_flag=\"0\"\n/>\n"
      "<MESSAGE_BODY>\n<USER_AUTH_PARAM\nUsername=\"door-unit-operator-account-with-39-char\"\n"
      "Password=\"p&quot;w&amp;x&lt;y&apos;&gt;z\"\nAuthMethod=\"1\"/>\n</MESSAGE_BODY>\n</XML_ORLISK>";
  // No longer cut at 255 bytes: the whole message, whatever the fields hold.
  ASSERT_GT(golden.size(), 255u);
  EXPECT_EQ(AuxUserAuthText(kUser39, kPassword), golden);
  EXPECT_TRUE(XmlLintClean(golden));
  std::vector<char> buf(golden.size() + 1);
  EXPECT_EQ(BuildUserAuthMessage(buf.data(), static_cast<int>(buf.size()), kUser39, kPassword),
            static_cast<int>(golden.size()));
  EXPECT_EQ(std::string(buf.data()), golden);
  // A buffer too small gets nothing rather than a cut message.
  EXPECT_EQ(BuildUserAuthMessage(buf.data(), 255, kUser39, kPassword), -1);

  std::string frame = AuxFrameBytes(golden);
  ASSERT_EQ(frame.size(), golden.size() + 8);
  const unsigned char head[8] = {0x58, 0x91, 0x58, 0x51, static_cast<unsigned char>(golden.size()),
                                 static_cast<unsigned char>(golden.size() >> 8), 0, 0};
  EXPECT_EQ(memcmp(frame.data(), head, 8), 0);
}

TEST(AuxEnvelope, EmptyBodyForm) {
  EXPECT_EQ(AuxEnvelope("SYSTEM_CONTROL_MESSAGE", "7", "0", ""),
            "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ORLISK>\n<MESSAGE_HEADER\n"
            "Msg_type=\"SYSTEM_CONTROL_MESSAGE\"\nMsg_code=\"7\"\nMsg_flag=\"0\"\n/>\n<MESSAGE_BODY/>\n</XML_ORLISK>");
  EXPECT_TRUE(XmlLintClean(AuxEnvelope("PTZ_CONTROL_MESSAGE", "PTZ_CMD", "0", "<PTZ Cmd=\"up\"/>")));
}

TEST(GetMessageHeader, Results) {
  const std::string ok = Envelope("T", "C", "F", "<X a=\"1\"/>");
  std::string no_flag = ok;
  no_flag.replace(no_flag.find("Msg_flag"), 8, "Msg_fleg");
  std::string no_code = ok;
  no_code.replace(no_code.find("Msg_code"), 8, "Msg_cide");
  std::string no_type = ok;
  no_type.replace(no_type.find("Msg_type"), 8, "Msg_tipe");
  std::string bad_header = ok;
  bad_header.replace(bad_header.find("\"C\""), 3, "\"C");  // a value never closed
  struct Row {
    const char* name;
    std::string text;
    int result;
    const char* code;
    const char* body;
  } rows[] = {
      {"whole", ok, 0, "C", "<X a=\"1\"/>"},
      {"body trimmed of CR and LF", Envelope("T", "C", "F", "\r\nabc\r"), 0, "C", "abc"},
      {"self-closing empty body",
       "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ORLISK>\n<MESSAGE_HEADER\nMsg_type=\"T\"\nMsg_code=\"C\"\n"
       "Msg_flag=\"F\"\n/>\n<MESSAGE_BODY/>\n</XML_ORLISK>",
       0, "C", ""},
      {"no opening tag", "<MESSAGE_HEADER Msg_type=\"a\"/></XML_ORLISK>", -1, "", nullptr},
      {"no closing tag", "<XML_ORLISK><MESSAGE_HEADER Msg_type=\"a\"/>", -1, "", nullptr},
      {"alarm report with \"0\"\"", Envelope("ALARM_REPORT_MESSAGE", "CMD_REPORT_ALARM", "0\"", "<A/>"), -1, "",
       nullptr},
      {"alarm report with an empty body",
       "<XML_ORLISK><MESSAGE_HEADER Msg_type=\"ALARM_REPORT_MESSAGE\" Msg_code=\"a\" Msg_flag=\"0\"/>"
       "<MESSAGE_BODY></MESSAGE_BODY></XML_ORLISK>",
       -1, "", nullptr},
      {"no header", "<XML_ORLISK><MESSAGE_BODY>x</MESSAGE_BODY></XML_ORLISK>", -2, "", nullptr},
      {"no Msg_type", no_type, -3, "C", nullptr},
      {"no Msg_code", no_code, -4, "", nullptr},
      {"no Msg_flag", no_flag, -5, "C", nullptr},
      {"body not XML: cleared once", Envelope("T", "C", "F", "<broken"), 0, "C", ""},
      // The clean-up cannot mend the header: refused, not retried for ever.
      {"header not XML", bad_header, -1, "", nullptr},
      {"no body and not XML", "<XML_ORLISK><MESSAGE_HEADER Msg_type=\"a</XML_ORLISK>", -1, "", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    char type[AUX_HEADER_FIELD] = "junk", code[AUX_HEADER_FIELD] = "junk", flag[AUX_HEADER_FIELD] = "junk";
    char* body = nullptr;
    int len = -1;
    EXPECT_EQ(GetMessageHeader(r.text.c_str(), type, code, flag, &body, &len), r.result);
    EXPECT_STREQ(code, r.code);
    if (r.body) {
      ASSERT_NE(body, nullptr);
      EXPECT_STREQ(body, r.body);
      EXPECT_EQ(len, static_cast<int>(strlen(r.body)));
    } else {
      EXPECT_EQ(body, nullptr);
    }
    free(body);
  }
  // Header values are held to 255 characters.
  char type[AUX_HEADER_FIELD], code[AUX_HEADER_FIELD], flag[AUX_HEADER_FIELD];
  EXPECT_EQ(GetMessageHeader(Envelope(std::string(400, 't'), "C", "F", "x").c_str(), type, code, flag, nullptr, nullptr),
            0);
  EXPECT_EQ(strlen(type), 255u);
}

const char kTwoItems[] =
    "<ALARM_REPORT_PARAM>\n<ALARM_ITEM>\n<ALARM_TIME Year=\"2026\" Month=\"12\" Day=\"15\" WDay=\"2\" Hour=\"10\" "
    "Minute=\"20\" Second=\"30\"/>\n<ALARM_INFO Alarm_code=\"44\" Alarm_flag=\"2\" Alarm_level=\"1\" "
    "Alarm_data=\"17\"/>\n</ALARM_ITEM>\n<ALARM_ITEM>\n<ALARM_INFO Alarm_code=\"14\" Alarm_flag=\"0\" "
    "Alarm_level=\"3\" Alarm_data=\"door\"/>\n</ALARM_ITEM>\n</ALARM_REPORT_PARAM>";

TEST(ParseAlarmReportParam, Items) {
  AlarmReportItem* items = nullptr;
  ASSERT_EQ(ParseAlarmReportParam(kTwoItems, &items), 2);
  const int first[10] = {2026, 12, 15, 2, 10, 20, 30, 44, 2, 1};
  EXPECT_EQ(memcmp(&items[0], first, sizeof first), 0);
  EXPECT_STREQ(items[0].Alarm_data, "17");
  const int second[10] = {0, 0, 0, 0, 0, 0, 0, 14, 0, 3};  // no time: zeros
  EXPECT_EQ(memcmp(&items[1], second, sizeof second), 0);
  EXPECT_STREQ(items[1].Alarm_data, "door");
  free(items);

  std::string long_data = "<ALARM_REPORT_PARAM><ALARM_ITEM><ALARM_INFO Alarm_data=\"" + std::string(200, 'd') +
                          "\"/></ALARM_ITEM></ALARM_REPORT_PARAM>";
  ASSERT_EQ(ParseAlarmReportParam(long_data.c_str(), &items), 1);
  EXPECT_EQ(strlen(items[0].Alarm_data), 127u);
  free(items);

  struct Row {
    const char* text;
    int result;
  } rows[] = {{"<ALARM_REPORT_PARAM><ALARM_ITEM>", -1}, {"<OTHER/>", -2}, {"<ALARM_REPORT_PARAM/>", -3},
              {"<ALARM_REPORT_PARAM><OTHER/></ALARM_REPORT_PARAM>", -3}, {"", -1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    items = reinterpret_cast<AlarmReportItem*>(1);
    EXPECT_EQ(ParseAlarmReportParam(r.text, &items), r.result);
    EXPECT_EQ(items, nullptr);
  }
}

// What the callbacks saw.
struct Seen {
  std::vector<int> calls;
  std::vector<AlarmReportItem> alarms;
  std::vector<std::string> messages;
  std::vector<void*> users;
};
Seen* g_seen = nullptr;

void OnCall(int n) { g_seen->calls.push_back(n); }
int OnAlarm(AlarmReportItem it, void* user) {
  g_seen->alarms.push_back(it);
  g_seen->users.push_back(user);
  return 0;
}
void OnMessage(int kind, const char* body, void* user) {
  EXPECT_EQ(kind, 0);
  g_seen->messages.push_back(body ? body : "(null)");
  g_seen->users.push_back(user);
}

TEST(AuxHandleText, EnvelopesToCallbacks) {
  static DevSdkData sdk;
  int marker = 0;
  sdk.alarm_callback = OnAlarm;
  sdk.message_callback = OnMessage;
  sdk.call_event_callback = OnCall;
  sdk.user = &marker;
  struct Row {
    const char* name;
    std::string text;
    std::vector<int> calls;
    size_t alarms;
    std::vector<std::string> messages;
  } rows[] = {
      {"alarm report", Envelope("ALARM_REPORT_MESSAGE", "CMD_REPORT_ALARM", "0", kTwoItems), {17}, 2, {}},
      {"login accepted", Envelope("USER_AUTH_MESSAGE", "CMD_USER_AUTH", "0", "x"), {}, 0, {}},
      {"login refused", Envelope("USER_AUTH_MESSAGE", "CMD_USER_AUTH", "1", "no"), {}, 0, {"no"}},
      {"PTZ answer", Envelope("PTZ_CONTROL_MESSAGE", "PTZ_CMD", "0", "<P/>"), {}, 0, {}},
      {"other message", Envelope("SYSTEM_MESSAGE", "CMD_NOTICE", "3", "<N v=\"1\"/>"), {}, 0, {"<N v=\"1\"/>"}},
      {"not an envelope", "<junk/>", {}, 0, {}},
      {"report that does not parse", Envelope("ALARM_REPORT_MESSAGE", "CMD_REPORT_ALARM", "0", "<A"), {}, 0, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Seen seen;
    g_seen = &seen;
    AuxHandleText(&sdk, r.text.c_str());
    EXPECT_EQ(seen.calls, r.calls);
    EXPECT_EQ(seen.alarms.size(), r.alarms);
    EXPECT_EQ(seen.messages, r.messages);
    for (void* u : seen.users) EXPECT_EQ(u, &marker);
    if (r.alarms == 2) {
      EXPECT_EQ(seen.alarms[0].Alarm_code, 44);
      EXPECT_EQ(seen.alarms[0].Alarm_flag, 2);
      EXPECT_STREQ(seen.alarms[0].Alarm_data, "17");
      EXPECT_EQ(seen.alarms[1].Alarm_code, 14);
    }
  }
  // Without callbacks nothing is called and nothing breaks.
  sdk.alarm_callback = nullptr;
  sdk.message_callback = nullptr;
  sdk.call_event_callback = nullptr;
  AuxHandleText(&sdk, Envelope("ALARM_REPORT_MESSAGE", "CMD_REPORT_ALARM", "0", kTwoItems).c_str());
  g_seen = nullptr;
}

}  // namespace

// The C application of alarm_app.c.
extern "C" DevSdkAlarmCallback AlarmAppCallback(void);
extern "C" int AlarmAppSeen(const AlarmReportItem** items, void** user);

namespace {

// A C application's callback, written with the item by value, reads every
// field of each item the link hands it.
TEST(AuxHandleText, ItemsByValueToACApplication) {
  static DevSdkData sdk;
  int marker = 0;
  sdk.alarm_callback = AlarmAppCallback();
  sdk.user = &marker;
  AuxHandleText(&sdk, Envelope("ALARM_REPORT_MESSAGE", "CMD_REPORT_ALARM", "0", kTwoItems).c_str());
  const AlarmReportItem* items = nullptr;
  void* user = nullptr;
  ASSERT_EQ(AlarmAppSeen(&items, &user), 2);
  EXPECT_EQ(user, &marker);
  const int first[10] = {2026, 12, 15, 2, 10, 20, 30, 44, 2, 1};
  EXPECT_EQ(memcmp(&items[0], first, sizeof first), 0);
  EXPECT_STREQ(items[0].Alarm_data, "17");
  const int second[10] = {0, 0, 0, 0, 0, 0, 0, 14, 0, 3};
  EXPECT_EQ(memcmp(&items[1], second, sizeof second), 0);
  EXPECT_STREQ(items[1].Alarm_data, "door");
}

std::string Le(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

TEST(AuxReadFrame, OnASocket) {
  const std::string text = Envelope("T", "C", "F", "b");
  struct Row {
    const char* name;
    std::string bytes;
    bool slow;
    std::vector<AuxRead> reads;
  } rows[] = {
      {"one frame", AuxFrameBytes(text), false, {AuxRead::kFrame}},
      {"a byte at a time", AuxFrameBytes(text), true, {AuxRead::kFrame}},
      {"bad flag, then a frame", Le(0x12345678) + AuxFrameBytes(text), false, {AuxRead::kBadFlag, AuxRead::kFrame}},
      {"length 0", Le(0x51589158) + Le(0) + AuxFrameBytes(text), false, {AuxRead::kBadSize, AuxRead::kFrame}},
      {"length 102401", Le(0x51589158) + Le(102401) + AuxFrameBytes(text), false,
       {AuxRead::kBadSize, AuxRead::kFrame}},
      {"negative length", Le(0x51589158) + Le(0xffffffff) + AuxFrameBytes(text), false,
       {AuxRead::kBadSize, AuxRead::kFrame}},
      {"closed inside the text", AuxFrameBytes(text).substr(0, 20), false, {AuxRead::kFailed}},
      {"closed inside the length", Le(0x51589158) + "ab", false, {AuxRead::kFailed}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::thread writer([&] {
      size_t step = r.slow ? 1 : r.bytes.size();
      for (size_t i = 0; i < r.bytes.size(); i += step) {
        ASSERT_GT(send(sv[1], r.bytes.data() + i, std::min(step, r.bytes.size() - i), MSG_NOSIGNAL), 0);
        if (r.slow) usleep(200);
      }
      shutdown(sv[1], SHUT_WR);
    });
    std::atomic<int32_t> running{1};
    for (AuxRead want : r.reads) {
      std::string got;
      AuxRead res = AuxReadFrame(sv[0], &got, &running);
      EXPECT_EQ(static_cast<int>(res), static_cast<int>(want));
      if (want == AuxRead::kFrame) {
        EXPECT_EQ(got, text);
      }
    }
    writer.join();
    close(sv[0]);
    close(sv[1]);
  }
}

}  // namespace
