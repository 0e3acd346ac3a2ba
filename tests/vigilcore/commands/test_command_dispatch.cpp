// The dispatcher on real Mini-XML: command texts to the exact reply bytes,
// the settings file they leave, the session words, the GB2312 step and
// what the log lines may show.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "command_dispatch.h"
#include "command_handlers.h"
#include "dispatch_fixture.h"
#include "sandbox_guard.h"

namespace {

const char kHintFile[] = "/tmp/oem/app/hint.mp3";

struct CommandCase {
  const char* what;
  std::string text;
  int rc;
  std::string reply1;
  // When set: platform.conf afterwards (exactly).
  const char* conf = nullptr;
};

// Reply bytes as the installed Mini-XML writes them: the first attribute on
// the declaration's line, a line feed before an attribute that would pass
// column 72.
std::string Ok(const char* ord) { return Reply(std::string("<root ord=\"") + ord + "\" ret=\"ok\" />\n"); }
std::string Wrapped(const char* ord, const char* ret) {
  return Reply(std::string("<root ord=\"") + ord + "\"\nret=\"" + ret + "\" />\n");
}

const std::string k32(32, 'a');

const CommandCase kCases[] = {
    // Framework.
    {"empty text", "", -1, ""},
    {"no root element", "<cmd ord=\"set_model\" val=\"X\"/>", -1, "", kBaseConf},
    {"root without ord", "<root val=\"X\"/>", -1, ""},
    {"unknown ord", "<root ord=\"get_everything\"/>", -1, ""},
    {"ord of 32 characters starting with a command", "<root ord=\"set_model" + std::string(23, 'x') + "\" val=\"X\"/>", -1, "",
     kBaseConf},
    {"ord with the name of a command as its prefix", "<root ord=\"set_modelx\" val=\"X\"/>", -1, ""},
    {"routed command whose handler is not linked", "<root ord=\"start_av\" sess=\"7\"/>", -1, ""},
    {"nested root", "<a><b><root ord=\"set_model\" val=\"KV2\"/></b></a>", 0, Ok("set_model_ret"),
     "devid={6F9619FF-8B86-D011-B42D-00C04FC964FF}\naccessip=192.168.1.2\naccessport=8000\n"
     "devname=door1\nmodel=KV2\nneedLog=0\n"},
    {"with declaration", "<?xml version=\"1.0\"?><root ord=\"timeout\"/>", 0, ""},
    {"timeout", "<root ord=\"timeout\"/>", 0, ""},
    // Session commands.
    {"period_trig", "<root ord=\"period_trig\"/>", 0, Reply("<root ord=\"period_resp\" />\n")},
    {"period_resp_ret", "<root ord=\"period_resp_ret\" sess=\"7\"/>", 1, ""},
    {"dev_login_ret",
     "<root ord=\"dev_login_ret\" ret=\"ok\" sess=\"12\" time=\"2024-05-06 10:11:12\"/>", 0, ""},
    {"usr_login_ret refused", "<root ord=\"usr_login_ret\" ret=\"failed\" sess=\"12\" time=\"2024-05-06 10:11:12\"/>",
     -1, ""},
    {"login without time", "<root ord=\"usr_login_ret\" ret=\"ok\" sess=\"12\"/>", -1, ""},
    // Single keys.
    {"set_model", "<root ord=\"set_model\" val=\"KV2\"/>", 0, Ok("set_model_ret"),
     "devid={6F9619FF-8B86-D011-B42D-00C04FC964FF}\naccessip=192.168.1.2\naccessport=8000\n"
     "devname=door1\nmodel=KV2\nneedLog=0\n"},
    {"set_model without val", "<root ord=\"set_model\"/>", -1, "", kBaseConf},
    {"set_model value that would add a key", "<root ord=\"set_model\" val=\"X accessip=6.6.6.6\"/>", 0,
     Wrapped("set_model_ret", "failed"), kBaseConf},
    {"set_model too long for its field", "<root ord=\"set_model\" val=\"" + k32 + "\"/>", -1, "", kBaseConf},
    {"set_client", "<root ord=\"set_client\" val=\"c-42\"/>", 0, Ok("set_client_ret"),
     "devid={6F9619FF-8B86-D011-B42D-00C04FC964FF}\naccessip=192.168.1.2\naccessport=8000\n"
     "devname=door1\nmodel=KV100\nneedLog=0\nclientid=c-42\n"},
    {"set_client too long for its field", "<root ord=\"set_client\" val=\"" + std::string(128, 'c') + "\"/>", -1,
     "", kBaseConf},
    {"set_name", "<root ord=\"set_name\" val=\"gate\"/>", 0, Ok("set_name_ret"),
     "devid={6F9619FF-8B86-D011-B42D-00C04FC964FF}\naccessip=192.168.1.2\naccessport=8000\n"
     "devname=gate\nmodel=KV100\nneedLog=0\n"},
    {"set_name refused value", "<root ord=\"set_name\" val=\"a#b\"/>", 0, Wrapped("set_name_ret", "failed"), kBaseConf},
    {"set_name without val", "<root ord=\"set_name\"/>", -1, ""},
    // Dates.
    {"set_date 2016 is too early", "<root ord=\"set_date\" val=\"2016-05-01\"/>", 0, Wrapped("set_date_ret", "failed"),
     kBaseConf},
    {"set_date month 13", "<root ord=\"set_date\" val=\"2017-13-01\"/>", 0, Wrapped("set_date_ret", "failed"), kBaseConf},
    {"set_date day 32", "<root ord=\"set_date\" val=\"2017-12-32\"/>", 0, Wrapped("set_date_ret", "failed"), kBaseConf},
    {"set_date trailing text", "<root ord=\"set_date\" val=\"2017-12-31x\"/>", 0, Wrapped("set_date_ret", "failed"),
     kBaseConf},
    // Exactly four, two and two digits with dashes: wider or narrower
    // fields would be stored as written.
    {"set_date year of 5 digits", "<root ord=\"set_date\" val=\"20170-01-01\"/>", 0, Wrapped("set_date_ret", "failed"),
     kBaseConf},
    {"set_date month of 3 digits", "<root ord=\"set_date\" val=\"2017-001-01\"/>", 0,
     Wrapped("set_date_ret", "failed"), kBaseConf},
    {"set_date day of 3 digits", "<root ord=\"set_date\" val=\"2017-01-001\"/>", 0, Wrapped("set_date_ret", "failed"),
     kBaseConf},
    {"set_date month of 1 digit", "<root ord=\"set_date\" val=\"2017-1-01\"/>", 0, Wrapped("set_date_ret", "failed"),
     kBaseConf},
    {"set_date day of 1 digit", "<root ord=\"set_date\" val=\"2017-01-1\"/>", 0, Wrapped("set_date_ret", "failed"),
     kBaseConf},
    {"set_date with a sign", "<root ord=\"set_date\" val=\"2017-+1-01\"/>", 0, Wrapped("set_date_ret", "failed"),
     kBaseConf},
    // The characters either side of the digits.
    {"set_date with a colon for a digit", "<root ord=\"set_date\" val=\"2017-12-3:\"/>", 0,
     Wrapped("set_date_ret", "failed"), kBaseConf},
    {"set_date with a slash for a digit", "<root ord=\"set_date\" val=\"2017-12-3/\"/>", 0,
     Wrapped("set_date_ret", "failed"), kBaseConf},
    {"set_date with slashes", "<root ord=\"set_date\" val=\"2017/01/01\"/>", 0, Wrapped("set_date_ret", "failed"),
     kBaseConf},
    {"set_date not a date", "<root ord=\"set_date\" val=\"today\"/>", 0, Wrapped("set_date_ret", "failed"), kBaseConf},
    {"set_date", "<root ord=\"set_date\" val=\"2017-12-31\"/>", 0, Ok("set_date_ret"),
     "devid={6F9619FF-8B86-D011-B42D-00C04FC964FF}\naccessip=192.168.1.2\naccessport=8000\n"
     "devname=door1\nmodel=KV100\nneedLog=0\nfactorydate=2017-12-31\n"},
    {"set_date without val", "<root ord=\"set_date\"/>", -1, ""},
    // Sound-level threshold.
    {"set_db_alarm 101", "<root ord=\"set_db_alarm\" val=\"101\"/>", 0, Wrapped("set_db_alarm_ret", "failed")},
    {"set_db_alarm -1", "<root ord=\"set_db_alarm\" val=\"-1\"/>", 0, Wrapped("set_db_alarm_ret", "failed")},
    {"set_db_alarm 0", "<root ord=\"set_db_alarm\" val=\"0\"/>", 0, Wrapped("set_db_alarm_ret", "ok")},
    {"set_db_alarm without val", "<root ord=\"set_db_alarm\"/>", -1, ""},
    // Prompt keys: the echoed tp goes on the second line.
    {"set_aud_hint with the file", std::string("<root ord=\"set_aud_hint\" tp=\"lsaMp3\" name=\"") + kHintFile + "\"/>",
     0, Reply("<root ord=\"set_aud_hint_ret\"\ntp=\"lsaMp3\" ret=\"ok\" />\n"),
     "devid={6F9619FF-8B86-D011-B42D-00C04FC964FF}\naccessip=192.168.1.2\naccessport=8000\n"
     "devname=door1\nmodel=KV100\nneedLog=0\nlsaMp3=/tmp/oem/app/hint.mp3\n"},
    {"set_aud_hint without the file", "<root ord=\"set_aud_hint\" tp=\"lsaMp3\" name=\"/tmp/none.mp3\"/>", 0,
     Reply("<root ord=\"set_aud_hint_ret\"\ntp=\"lsaMp3\" ret=\"no_file\" />\n"),
     "devid={6F9619FF-8B86-D011-B42D-00C04FC964FF}\naccessip=192.168.1.2\naccessport=8000\n"
     "devname=door1\nmodel=KV100\nneedLog=0\nlsaMp3=/tmp/none.mp3\n"},
    {"set_aud_hint path that would add a key", "<root ord=\"set_aud_hint\" tp=\"lsaMp3\" name=\"/a b=c\"/>", 0,
     Reply("<root ord=\"set_aud_hint_ret\"\ntp=\"lsaMp3\" ret=\"failed\" />\n"), kBaseConf},
    {"set_aud_hint key outside the key characters", "<root ord=\"set_aud_hint\" tp=\"a=b\" name=\"/x\"/>", -1, "",
     kBaseConf},
    {"set_aud_hint key of 32 characters", "<root ord=\"set_aud_hint\" tp=\"" + k32 + "\" name=\"/x\"/>", -1, "",
     kBaseConf},
    {"set_aud_hint path of 1024 characters",
     "<root ord=\"set_aud_hint\" tp=\"lsaMp3\" name=\"/" + std::string(1023, 'p') + "\"/>", -1, "", kBaseConf},
    {"set_aud_hint without name", "<root ord=\"set_aud_hint\" tp=\"lsaMp3\"/>", -1, "", kBaseConf},
    // Tables.
    {"modifyPlatform without a known key", "<root ord=\"modifyPlatform\" colour=\"red\"/>", 0,
     Wrapped("modifyPlatform_ret", "fail"), kBaseConf},
    {"requestPlatform without sess", "<root ord=\"requestPlatform\"/>", -1, ""},
    {"requestPlatform",
     "<root ord=\"requestPlatform\" sess=\"7\"/>", 0,
     Reply("<root ord=\"requestPlatform_ret\" accessip=\"192.168.1.2\" "
           "devid=\"{6F9619FF-8B86-D011-B42D-00C04FC964FF}\" devname=\"door1\" accessport=\"8000\" "
           "talkCapVol=\"0\" normalCapVol=\"0\" normalPlayVol=\"0\" callingPlayVol=\"0\" clientid=\"\" "
           "dbAlarmVol=\"0\" dbAlarmPeriod=\"0\" motionAlarmPeriod=\"0\" dbAlarmEna=\"0\" serialRate=\"0\" "
           "io_out1=\"0\" io_out2=\"0\" io_out3=\"0\" model=\"KV100\" hasVid=\"0\" hasTalk=\"0\" "
           "needLog=\"0\" enaReboot=\"0\" reboottime=\"00:00:00\" rtspEna=\"0\" ftpPort=\"0\" "
           "IOSnapEna=\"0\" denoiseEna=\"0\" io3TimerEna=\"0\" io3TimerVle=\"0\" threeLedEna=\"0\" "
           "IOAlarmEna=\"0\" IOAlarmPort=\"0\" IO2FxEna=\"0\" IO3FxEna=\"0\" ret=\"ok\" />")},
};

TEST_F(DispatchTest, CommandTexts) {
  for (const CommandCase& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteConf(kBaseConf);
    FILE* f = fopen(kHintFile, "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    const DispatchResult r = Run(c.text);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.reply1, c.reply1);
    EXPECT_EQ(r.reply2, "");
    if (c.conf != nullptr) {
      EXPECT_EQ(ReadConf(), c.conf);
    }
  }
}

// ---------------------------------------------------------------- session words

// The command-name field over a table that holds a name of 31 characters,
// the longest the field takes (the real table's longest has 30): a name
// whose first 31 characters are that command is no command at all.
int RunA(CommandCall&) { return 0; }
int RunB(CommandCall&) { return 0; }

TEST(CommandNameField, NamesOf32CharactersMatchNothing) {
  const std::string name31(31, 'c');
  const CommandRow rows[] = {{"set_model", RunA}, {name31.c_str(), RunB}, {"set_model", RunB}};
  struct {
    std::string ord;
    CommandHandler want;
  } cases[] = {
      {name31, RunB},
      {name31 + "c", nullptr},       // its first 31 characters are the command
      {name31 + "cccccc", nullptr},
      {name31.substr(0, 30), nullptr},
      {"set_model", RunA},           // the first row of a name wins
      {"set_modelx", nullptr},
      {"set_mode", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const CommandRow* row = FindCommandRow(rows, sizeof rows / sizeof rows[0], c.ord.c_str());
    EXPECT_EQ(row != nullptr ? row->run : nullptr, c.want) << c.ord;
  }
  EXPECT_EQ(FindCommandRow(rows, 3, nullptr), nullptr);
}

// Every command name of the table has its handler linked in, once: none is
// left to the unknown-command answer.
TEST(CommandTableRows, EveryNameIsAnsweredOnce) {
  size_t count = 0;
  const CommandRow* table = CommandTable(&count);
  EXPECT_EQ(count, 56u);
  std::set<std::string> seen;
  for (size_t i = 0; i < count; ++i) {
    EXPECT_NE(table[i].run, nullptr) << table[i].ord << " is not answered";
    EXPECT_TRUE(seen.insert(table[i].ord).second) << table[i].ord << " twice";
  }
}

TEST_F(DispatchTest, LoginReplyTakesSessionAndClock) {
  ASSERT_EQ(Run("<root ord=\"usr_login_ret\" ret=\"ok\" sess=\"31\" time=\"2024-05-06 10:11:12\"/>").rc, 0);
  EXPECT_EQ(lib->m_nSessionId.load(), 31);
  EXPECT_TRUE(g_journal.Has("dev_sdk_set_time(2024-05-06 10:11:12,8)"));
  // A refused login reply changes neither.
  g_journal.Clear();
  EXPECT_EQ(Run("<root ord=\"dev_login_ret\" ret=\"ok\" sess=\"32\" time=\"soon\"/>").rc, -1);
  EXPECT_EQ(lib->m_nSessionId.load(), 31);
  EXPECT_FALSE(g_journal.Has("dev_sdk_set_time"));
}

TEST_F(DispatchTest, CommandTimeIsTakenOnlyForACommandWithOrd) {
  lib->m_timeCmd = 0;
  Run("<root val=\"1\"/>");
  EXPECT_EQ(lib->m_timeCmd.load(), 0);
  // Unknown names still count as the server being alive.
  Run("<root ord=\"no_such_command\"/>");
  EXPECT_NE(lib->m_timeCmd.load(), 0);
}

// ---------------------------------------------------------------- GB2312 step

TEST_F(DispatchTest, TriggerWordInAnotherCommandConvertsTheText) {
  // D6 D0 is U+4E2D; it reaches the file as UTF-8 only when the text was
  // converted, which "set_client" in an attribute value asks for.
  ASSERT_EQ(Run("<root ord=\"set_model\" note=\"set_client\" val=\"\xD6\xD0\"/>").rc, 0);
  EXPECT_NE(ReadConf().find("model=\xE4\xB8\xAD\n"), std::string::npos);
}

TEST_F(DispatchTest, LongNameIsConvertedWhole) {
  // 1200 GB2312 characters grow to 3600 bytes of UTF-8: far past 2048.
  std::string gb;
  std::string utf8;
  for (int i = 0; i < 1200; ++i) {
    gb += "\xB0\xA1";
    utf8 += "\xE5\x95\x8A";  // U+554A
  }
  const DispatchResult r = Run("<root ord=\"set_name\" val=\"" + gb + "\"/>");
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.reply1, Ok("set_name_ret"));
  EXPECT_NE(ReadConf().find("devname=" + utf8 + "\n"), std::string::npos);
}

// ---------------------------------------------------------------- log lines

struct MaskCase {
  const char* in;
  const char* out;
};

TEST(LogSafeCommandText, LeavesOutEveryFtpPwdValue) {
  const MaskCase cases[] = {
      {"<root ord=\"modifyPlatform\" ftpPwd=\"s3cr3t\" ftpUser=\"u\"/>",
       "<root ord=\"modifyPlatform\" ftpPwd=\"\" ftpUser=\"u\"/>"},
      {"<root ftpPwd='it\"s' a=\"1\"/>", "<root ftpPwd='' a=\"1\"/>"},
      {"<root ftpPwd = \"x y\" />", "<root ftpPwd = \"\" />"},
      {"<root ftpPwd=bare a=\"1\"/>", "<root ftpPwd= a=\"1\"/>"},
      {"<root ftpPwd=\"a\" ftpPwd=\"b\"/>", "<root ftpPwd=\"\" ftpPwd=\"\"/>"},
      // Unterminated: everything after the quote may be the password.
      {"<root ftpPwd=\"open to the end", "<root ftpPwd=\""},
      // Other attributes and values that merely hold the word stay.
      {"<root myftpPwd=\"k\" ftpPwdOld=\"j\" n=\"ftpPwd\"/>", "<root myftpPwd=\"k\" ftpPwdOld=\"j\" n=\"ftpPwd\"/>"},
      {"<root ord=\"timeout\"/>", "<root ord=\"timeout\"/>"},
  };
  for (const MaskCase& c : cases) EXPECT_EQ(LogSafeCommandText(c.in), c.out) << c.in;
}

TEST_F(DispatchTest, PasswordIsInNeitherLogLine) {
  testing::internal::CaptureStdout();
  // "set_name" in a value makes the dispatcher print the converted text too.
  const DispatchResult r =
      Run("<root ord=\"modifyPlatform\" ftpPwd=\"s3cr3t\" devname=\"set_name\"/>");
  fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(out.find("recv xml_buf=<root ord=\"modifyPlatform\" ftpPwd=\"\""), std::string::npos) << out;
  EXPECT_NE(out.find("changeto(utf8)=<root ord=\"modifyPlatform\" ftpPwd=\"\""), std::string::npos) << out;
  EXPECT_EQ(out.find("s3cr3t"), std::string::npos) << out;
  EXPECT_NE(ReadConf().find("ftpPwd=s3cr3t\n"), std::string::npos);
}

// ---------------------------------------------------------------- replies

TEST(WriteReply, TextLongerThanTheBufferIsNotWrittenCut) {
  std::vector<char> buf(kReplyBufSize, 'x');
  const std::string big(kReplyBufSize, 'v');
  const char* attrs[] = {"ord", "x_ret", "val", big.c_str()};
  EXPECT_EQ(WriteReply(buf.data(), attrs, 2), -1);
  EXPECT_EQ(buf[0], '\0');
  const char* small[] = {"ord", "x_ret", "val", "1"};
  EXPECT_EQ(WriteReply(buf.data(), small, 2), 0);
  EXPECT_STREQ(buf.data(), Reply("<root ord=\"x_ret\" val=\"1\" />\n").c_str());
}

// The builder writes what the plain list of the same pairs writes: texts in
// the order added, an attribute left out, numbers to the ends of int, a
// null value, and the most pairs and numbers it holds (one more is refused,
// never sent short).
TEST(ReplyAttrs, WritesWhatThePlainListWrites) {
  struct Case {
    const char* what;
    std::function<int(char*)> build;
    std::vector<const char*> attrs;  // empty: refused
  };
  const Case cases[] = {
      {"in order",
       [](char* o) { return ReplyAttrs("x_ret").Add("b", "2").Add("a", "1").Write(o); },
       {"ord", "x_ret", "b", "2", "a", "1"}},
      {"left out",
       [](char* o) { return ReplyAttrs("x_ret").Add("tp", "vd").AddIfSet("stp", nullptr).Add("ret", "ok").Write(o); },
       {"ord", "x_ret", "tp", "vd", "ret", "ok"}},
      {"set",
       [](char* o) { return ReplyAttrs("x_ret").AddIfSet("stp", "").AddIfSet("val", "7").Write(o); },
       {"ord", "x_ret", "stp", "", "val", "7"}},
      {"numbers",
       [](char* o) {
         return ReplyAttrs("x_ret").AddInt("a", 0).AddInt("b", -7).AddInt("c", INT_MAX).AddInt("d", INT_MIN).Write(o);
       },
       {"ord", "x_ret", "a", "0", "b", "-7", "c", "2147483647", "d", "-2147483648"}},
      {"null value", [](char* o) { return ReplyAttrs("x_ret").Add("v", nullptr).Write(o); }, {"ord", "x_ret", "v", ""}},
      {"twelve pairs",
       [](char* o) {
         ReplyAttrs r("x_ret");
         for (const char* n : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}) r.Add(n, n);
         return r.Write(o);
       },
       {"ord", "x_ret", "a", "a", "b", "b", "c", "c", "d", "d", "e", "e",
        "f",   "f",     "g", "g", "h", "h", "i", "i", "j", "j", "k", "k"}},
      {"thirteen pairs",
       [](char* o) {
         ReplyAttrs r("x_ret");
         for (const char* n : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}) r.Add(n, n);
         return r.Write(o);
       },
       {}},
      {"five numbers",
       [](char* o) {
         return ReplyAttrs("x_ret").AddInt("a", 1).AddInt("b", 2).AddInt("c", 3).AddInt("d", 4).AddInt("e", 5).Write(o);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> got(kReplyBufSize, 'x');
    if (c.attrs.empty()) {
      EXPECT_EQ(c.build(got.data()), -1);
      EXPECT_EQ(got[0], '\0');
      continue;
    }
    std::vector<char> want(kReplyBufSize, 'x');
    ASSERT_EQ(WriteReply(want.data(), c.attrs.data(), c.attrs.size() / 2), 0);
    EXPECT_EQ(c.build(got.data()), 0);
    EXPECT_STREQ(got.data(), want.data());
  }
}

}  // namespace
