// The settings commands against the settings file and the device double:
// the modifyPlatform key table, the requestPlatform text (xmllint as the
// judge of well-formedness), the display name and the sound-level part.
#include <mxml.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "access_lib.h"
#include "dispatch_fixture.h"
#include "settings_commands.h"

namespace {

std::string Modify(const std::string& attrs) { return "<root ord=\"modifyPlatform\" " + attrs + "/>"; }

std::string ModifyReply(const char* ret) {
  return Reply(std::string("<root ord=\"modifyPlatform_ret\"\nret=\"") + ret + "\" />\n");
}

struct ModifyCase {
  const char* what;
  const char* conf;   // platform.conf before
  std::string attrs;  // attributes of the command
  int rc;
  const char* ret;    // null when nothing is answered
  const char* after;  // platform.conf afterwards
};

const char kConf[] = "accessip=192.168.1.2\nneedLog=1\n";

const ModifyCase kModifyCases[] = {
    {"client_id while none is stored", kConf, "client_id=\"c-1\"", 0, "ok",
     "accessip=192.168.1.2\nneedLog=1\nclientid=c-1\n"},
    {"client_id while an empty one is stored", "clientid=\naccessip=192.168.1.2\n", "client_id=\"c-1\"", 0,
     "ok", "clientid=c-1\naccessip=192.168.1.2\n"},
    {"client_id while one is stored: not written, not counted",
     "clientid=old\naccessip=192.168.1.2\n", "client_id=\"c-1\"", 0, "fail",
     "clientid=old\naccessip=192.168.1.2\n"},
    {"hasVid -1: not written, counted", kConf, "hasVid=\"-1\"", 0, "ok", kConf},
    {"hasVid and hasTalk 0 are written", kConf, "hasVid=\"0\" hasTalk=\"1\"", 0, "ok",
     "accessip=192.168.1.2\nneedLog=1\nhasVid=0\nhasTalk=1\n"},
    {"accessport without accessportSet", kConf, "accessport=\"9000\"", 0, "fail", kConf},
    {"accessport with accessportSet 0", kConf, "accessport=\"9000\" accessportSet=\"0\"", 0, "fail", kConf},
    {"accessport with accessportSet", kConf, "accessport=\"9000\" accessportSet=\"1\"", 0, "ok",
     "accessip=192.168.1.2\nneedLog=1\naccessport=9000\n"},
    {"first-mode keys move to the top in reverse table order", "model=KV1\nio_out1=0\n",
     "devid=\"D\" accessip=\"1.1.1.1\" accessauxip=\"2.2.2.2\" devname=\"N\" io_out1=\"1\" io_out2=\"1\" "
     "io_out3=\"0\" io_out4=\"1\" model=\"KV2\"",
     0, "ok",
     "devid=D\naccessip=1.1.1.1\naccessauxip=2.2.2.2\ndevname=N\nio_out1=1\nio_out2=1\nio_out3=0\n"
     "io_out4=1\nmodel=KV2\n"},
    {"a value that would add a key: nothing written", kConf,
     "model=\"KV2\" ftpUser=\"u&#10;accessip=6.6.6.6\"", 0, "failed", kConf},
    {"accessip longer than its field: refused", kConf, "model=\"KV2\" accessip=\"" + std::string(32, '1') + "\"",
     -1, nullptr, kConf},
    {"ftpPwd is written", kConf, "ftpPwd=\"p@ss\"", 0, "ok",
     "accessip=192.168.1.2\nneedLog=1\nftpPwd=p@ss\n"},
};

TEST_F(DispatchTest, ModifyPlatformKeyTable) {
  for (const ModifyCase& c : kModifyCases) {
    SCOPED_TRACE(c.what);
    WriteConf(c.conf);
    const DispatchResult r = Run(Modify(c.attrs));
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.reply1, c.ret != nullptr ? ModifyReply(c.ret) : "");
    EXPECT_EQ(ReadConf(), c.after);
  }
}

TEST_F(DispatchTest, ModifyPlatformNeedLogZeroRemovesBugLog) {
  struct {
    const char* value;
    bool kept;
  } cases[] = {{"1", true}, {"0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    FILE* f = fopen(kBugLogPath, "w");
    ASSERT_NE(f, nullptr);
    fputs("old line\n", f);
    fclose(f);
    ASSERT_EQ(Run(Modify(std::string("needLog=\"") + c.value + "\"")).rc, 0);
    EXPECT_EQ(access(kBugLogPath, F_OK) == 0, c.kept);
    EXPECT_NE(ReadConf().find(std::string("needLog=") + c.value + "\n"), std::string::npos);
  }
}

// ---------------------------------------------------------------- requestPlatform

// xmllint's verdict on a text: 0 well-formed; -2 when xmllint cannot run.
int XmlLint(const std::string& text) {
  const char path[] = "/tmp/oem/app/lint.xml";
  FILE* f = fopen(path, "w");
  if (f == nullptr) return -1;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  const int st = system("xmllint --noout /tmp/oem/app/lint.xml 2>/dev/null");
  if (st == -1 || !WIFEXITED(st) || WEXITSTATUS(st) == 127 || WEXITSTATUS(st) == 126) return -2;
  return WEXITSTATUS(st);
}

std::vector<std::string> AttrNames(const std::string& text) {
  std::vector<std::string> names;
  const std::regex attr(" ([A-Za-z_0-9]+)=\"");
  const size_t start = text.find("<root ");
  if (start == std::string::npos) return names;
  for (auto it = std::sregex_iterator(text.begin() + static_cast<long>(start), text.end(), attr); it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1].str());
  }
  return names;
}

const char kFullConf[] =
    "IO3FxEna=1\nIO2FxEna=0\nIOAlarmPort=7000\nIOAlarmUrl=192.168.1.9\nIOAlarmEna=1\n"
    "threeLedEna=1\nio3TimerVle=30\nio3TimerEna=1\ndenoiseEna=1\nIOSnapEna=1\nftpPwd=pw\n"
    "ftpUser=u\nftpPort=21\nftpPath=/up\nftpIp=192.168.1.8\nrtspUrl=rtsp://x/y\nrtspEna=1\n"
    "reboottime=03:00:01\nenaReboot=1\nneedLog=0\ndeamontime=2024-05-06\nhasTalk=1\nhasVid=1\n"
    "model=KV100\nio_out3=1\nio_out2=1\nio_out1=1\nserialRate=9600\ndbAlarmMP3=/a.mp3\n"
    "dbAlarmEna=1\nmotionAlarmPeriod=5\ndbAlarmPeriod=5\ndbAlarmVol=60\nclientid=c-9\n"
    "callingPlayVol=9\nnormalPlayVol=8\nnormalCapVol=7\ntalkCapVol=6\naccessport=8000\n"
    "devname=door1\ndevid=D-1\naccessauxip=192.168.1.3\naccessip=192.168.1.2\n";

const std::vector<std::string> kPieceOrder = {
    "ord", "accessip", "accessauxip", "devid", "devname", "accessport", "talkCapVol", "normalCapVol",
    "normalPlayVol", "callingPlayVol", "clientid", "dbAlarmVol", "dbAlarmPeriod", "motionAlarmPeriod",
    "dbAlarmEna", "dbAlarmMP3", "serialRate", "io_out1", "io_out2", "io_out3", "model", "hasVid",
    "hasTalk", "deamontime", "needLog", "enaReboot", "reboottime", "rtspEna", "rtspUrl", "ftpIp",
    "ftpPath", "ftpPort", "ftpUser", "ftpPwd", "IOSnapEna", "denoiseEna", "io3TimerEna", "io3TimerVle",
    "threeLedEna", "IOAlarmEna", "IOAlarmUrl", "IOAlarmPort", "IO2FxEna", "IO3FxEna", "ret"};

TEST_F(DispatchTest, RequestPlatformIsWellFormedInPieceOrder) {
  WriteConf(kFullConf);  // written in reverse order on purpose
  const DispatchResult r = Run("<root ord=\"requestPlatform\" sess=\"1\"/>");
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(AttrNames(r.reply1), kPieceOrder);
  EXPECT_NE(r.reply1.find(" reboottime=\"03:00:01\" "), std::string::npos);
  EXPECT_NE(r.reply1.find(" ftpPwd=\"pw\" "), std::string::npos);  // the server owns it
  const int lint = XmlLint(r.reply1);
  if (lint == -2) GTEST_SKIP() << "xmllint cannot run here";
  EXPECT_EQ(lint, 0) << r.reply1;
}

TEST_F(DispatchTest, RequestPlatformEscapesValues) {
  WriteConf("devname=a<b>&\"c'\nftpPath=/x&y\n");
  const DispatchResult r = Run("<root ord=\"requestPlatform\" sess=\"1\"/>");
  ASSERT_EQ(r.rc, 0);
  EXPECT_NE(r.reply1.find(" devname=\"a&lt;b&gt;&amp;&quot;c&apos;\" "), std::string::npos) << r.reply1;
  // A reader gets the stored text back.
  mxml_node_t* doc = mxmlLoadString(nullptr, r.reply1.c_str(), MXML_OPAQUE_CALLBACK);
  ASSERT_NE(doc, nullptr);
  mxml_node_t* root = mxmlFindElement(doc, doc, "root", nullptr, nullptr, MXML_DESCEND);
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(mxmlElementGetAttr(root, "devname"), "a<b>&\"c'");
  EXPECT_STREQ(mxmlElementGetAttr(root, "ftpPath"), "/x&y");
  mxmlDelete(doc);
  const int lint = XmlLint(r.reply1);
  if (lint == -2) GTEST_SKIP() << "xmllint cannot run here";
  EXPECT_EQ(lint, 0) << r.reply1;
}

TEST_F(DispatchTest, RequestPlatformAlarmPiecesFollowIOAlarmEna) {
  struct {
    const char* conf;
    bool url, port;
  } cases[] = {
      // A file without IOAlarmEna reads 0: the piece and its port are there.
      {"IOAlarmUrl=192.168.1.9\n", true, true},
      {"IOAlarmEna=-1\nIOAlarmUrl=192.168.1.9\nIOAlarmPort=7000\n", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    WriteConf(c.conf);
    const DispatchResult r = Run("<root ord=\"requestPlatform\" sess=\"1\"/>");
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.reply1.find(" IOAlarmEna=\"0\" ") != std::string::npos, c.url);
    EXPECT_EQ(r.reply1.find(" IOAlarmUrl=\"192.168.1.9\" ") != std::string::npos, c.url);
    EXPECT_EQ(r.reply1.find(" IOAlarmPort=") != std::string::npos, c.port);
  }
}

TEST_F(DispatchTest, RequestPlatformNearItsLimitKeepsWholePiecesAndCloses) {
  // Every text key full of quotes: six bytes each once escaped, far past
  // the 4096-byte area.
  const char* keys[] = {"accessip", "accessauxip", "devid", "devname", "clientid", "dbAlarmMP3",
                        "model", "deamontime", "rtspUrl", "ftpIp", "ftpPath", "ftpUser", "ftpPwd",
                        "IOAlarmUrl"};
  std::string conf = "accessport=8000\n";  // every piece of the order is present
  for (const char* k : keys) conf += std::string(k) + "=" + std::string(200, '"') + "\n";
  WriteConf(conf);
  const DispatchResult r = Run("<root ord=\"requestPlatform\" sess=\"1\"/>");
  ASSERT_EQ(r.rc, 0);
  EXPECT_LT(r.reply1.size(), kPlatformReplyArea);
  const std::string tail = "ret=\"ok\" />";
  ASSERT_GE(r.reply1.size(), tail.size());
  EXPECT_EQ(r.reply1.substr(r.reply1.size() - tail.size()), tail);
  // The pieces present are a prefix of the full order: it stopped, not skipped.
  std::vector<std::string> names = AttrNames(r.reply1);
  ASSERT_GE(names.size(), 3u);
  EXPECT_LT(names.size(), kPieceOrder.size());
  EXPECT_EQ(names.back(), "ret");
  names.pop_back();
  EXPECT_TRUE(std::equal(names.begin(), names.end(), kPieceOrder.begin()));
  const int lint = XmlLint(r.reply1);
  if (lint == -2) GTEST_SKIP() << "xmllint cannot run here";
  EXPECT_EQ(lint, 0);
}

TEST(BuildPlatformReply, SmallAreaStillClosesTheElement) {
  PlatformConf c;
  memset(&c, 0, sizeof c);
  snprintf(c.accessip, sizeof c.accessip, "192.168.1.2");
  char out[140];
  const int n = BuildPlatformReply(c, out, sizeof out);
  ASSERT_GT(n, 0);
  EXPECT_STREQ(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root ord=\"requestPlatform_ret\" "
               "accessip=\"192.168.1.2\" talkCapVol=\"0\" normalCapVol=\"0\" ret=\"ok\" />");
  EXPECT_EQ(BuildPlatformReply(c, out, 60), -1);  // not even the frame fits
}

// ---------------------------------------------------------------- device calls

// The display gets the length and the first 18 bytes of a name that was
// stored; a name refused or not written leaves the file and the display
// as they were.
TEST_F(DispatchTest, SetNameStoresFirstThenTellsTheDisplay) {
  const std::string n4095(4095, 'n');
  struct {
    const char* what;
    std::string name;
    bool confMissing;  // the write itself fails
    const char* ret;
    std::string call;  // "": the display is not touched
  } cases[] = {
      {"short", "gate", false, "ok", "dev_sdk_ptz_trans_data(0,4,gate)"},
      {"past 18 bytes", "front-door-of-building-7", false, "ok", "dev_sdk_ptz_trans_data(0,24,front-door-of-buil)"},
      {"4095 bytes", n4095, false, "ok", "dev_sdk_ptz_trans_data(0,4095," + std::string(18, 'n') + ")"},
      {"4096 bytes", std::string(4096, 'n'), false, "failed", ""},
      {"20000 bytes", std::string(20000, 'n'), false, "failed", ""},
      {"refused by the file", "a#b", false, "failed", ""},
      {"write fails", "gate", true, "failed", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteConf(kBaseConf);
    if (c.confMissing) {
      ASSERT_EQ(remove(PLATFORM_CONF_PATH), 0);
    }
    g_journal.Clear();
    const DispatchResult r = Run("<root ord=\"set_name\" val=\"" + c.name + "\"/>");
    ASSERT_EQ(r.rc, 0);
    // "failed" passes column 72 and goes on a line of its own.
    const char* gap = strcmp(c.ret, "ok") == 0 ? " " : "\n";
    EXPECT_EQ(r.reply1, Reply(std::string("<root ord=\"set_name_ret\"") + gap + "ret=\"" + c.ret + "\" />\n"));
    if (c.call.empty()) {
      EXPECT_FALSE(g_journal.Has("dev_sdk_ptz_trans_data"));
      if (!c.confMissing) {
        EXPECT_EQ(ReadConf(), kBaseConf);
      }
    } else {
      EXPECT_TRUE(g_journal.Has(c.call));
      EXPECT_NE(ReadConf().find("devname=" + c.name + "\n"), std::string::npos);
    }
  }
}

TEST_F(DispatchTest, SetDbAlarmChangesOnlyTheThreshold) {
  struct {
    const char* what;
    int getResult, setResult;
    const char* stored;  // null: nothing stored
    const char* ret;
  } cases[] = {
      {"stored", 0, 0, "dev_sdk_set_AudioAlarmAlarm(1,2,3,55)", "ok"},
      {"store fails", 0, -1, "dev_sdk_set_AudioAlarmAlarm(1,2,3,55)", "failed"},
      {"fetch fails: the part is left alone", -1, 0, nullptr, "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDouble();
    g_double.audioAlarm = AudioAlarm{1, 2, 3, 4};
    g_double.audioAlarmGetResult = c.getResult;
    g_double.audioAlarmSetResult = c.setResult;
    const DispatchResult r = Run("<root ord=\"set_db_alarm\" val=\"55\"/>");
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.reply1, Reply(std::string("<root ord=\"set_db_alarm_ret\"\nret=\"") + c.ret + "\" />\n"));
    if (c.stored != nullptr) {
      EXPECT_TRUE(g_journal.Has(c.stored));
    } else {
      EXPECT_FALSE(g_journal.Has("dev_sdk_set_AudioAlarmAlarm"));
    }
  }
}

TEST_F(DispatchTest, SetDateUpdatesTheContextCopy) {
  ASSERT_EQ(Run("<root ord=\"set_date\" val=\"2019-02-03\"/>").rc, 0);
  EXPECT_STREQ(ctx.factorydate, "2019-02-03");
  Run("<root ord=\"set_date\" val=\"2016-02-03\"/>");
  EXPECT_STREQ(ctx.factorydate, "2019-02-03");
  // A write that fails is reported, and the copy stays as it was.
  ASSERT_EQ(rename("/tmp/oem/app/platform.conf", "/tmp/oem/app/platform.conf.away"), 0);
  DispatchResult r = Run("<root ord=\"set_date\" val=\"2020-04-05\"/>");
  EXPECT_NE(r.reply1.find("ret=\"failed\""), std::string::npos) << r.reply1;
  EXPECT_STREQ(ctx.factorydate, "2019-02-03");
  ASSERT_EQ(rename("/tmp/oem/app/platform.conf.away", "/tmp/oem/app/platform.conf"), 0);
}

}  // namespace
