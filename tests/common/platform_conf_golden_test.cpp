// Exact bytes of platform.conf after the loader or the key writer, from a
// given file text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conf_test_util.h"
#include "platform_conf.h"

namespace {

using conftest::MaskDevIds;
using conftest::ReadConf;
using conftest::WriteConf;

enum class Op { kLoad, kSet };

struct GoldenCase {
  const char* name;
  std::string input;
  Op op;
  std::string key;  // kSet only
  std::string value;
  int first;
  int rc;
  std::string output;  // random devids appear as <uuid>
};

// Every key the loader defaults is present (accessport spelled AccessPort,
// devid of the right length in lower case); comments and shared lines.
const std::string kRest =
    "# installed by the factory\n"
    "AccessPort=2000\n"
    "accessip=10.0.0.1 accessauxip=10.0.0.2\n"
    "devname=door\tmodel=qf_dev   # front door\n"
    "io_out1=0\n"
    "io_out2=1 io_out3=1\n"
    "talkCapVol=50 normalCapVol=60 normalPlayVol=70 callingPlayVol=80\n"
    "dbAlarmEna=1 dbAlarmVol=90 dbAlarmPeriod=5 motionAlarmPeriod=3\n"
    "serialRate=19200 hasVid=1 hasTalk=1\n"
    "clienttime=20240101 IO2CancelEna=2\n";
// kRest after any rewrite: one token a line, comments gone.
const std::string kRestLines =
    "AccessPort=2000\naccessip=10.0.0.1\naccessauxip=10.0.0.2\ndevname=door\nmodel=qf_dev\n"
    "io_out1=0\nio_out2=1\nio_out3=1\n"
    "talkCapVol=50\nnormalCapVol=60\nnormalPlayVol=70\ncallingPlayVol=80\n"
    "dbAlarmEna=1\ndbAlarmVol=90\ndbAlarmPeriod=5\nmotionAlarmPeriod=3\n"
    "serialRate=19200\nhasVid=1\nhasTalk=1\nclienttime=20240101\nIO2CancelEna=2\n";

const std::string kAllDefaults =
    "devid=<uuid>\n"
    "accessip=192.168.1.100\n"
    "accessauxip=192.168.1.101\n"
    "devname=dev_new\n"
    "accessport=1215\n"
    "model=qf_dev\n"
    "io_out1=1\nio_out2=1\nio_out3=1\n"
    "talkCapVol=70\nnormalCapVol=70\nnormalPlayVol=70\ncallingPlayVol=70\n"
    "dbAlarmEna=0\ndbAlarmVol=85\ndbAlarmPeriod=0\nmotionAlarmPeriod=0\n"
    "serialRate=9600\n"
    "hasVid=0\nhasTalk=0\n";

std::vector<GoldenCase> Cases() {
  const std::string x600(600, 'x');
  const std::string u1000(1000, 'u');
  const std::string c700(700, 'c');
  std::vector<GoldenCase> cases = {
      {"empty file: every default, in the loader's order", "", Op::kLoad, "", "", 0, 0, kAllDefaults},
      {"complete file: the loader rewrites nothing",
       "devid={abcdef01-2345-6789-abcd-ef0123456789}\n" + kRest, Op::kLoad, "", "", 0, 0,
       "devid={abcdef01-2345-6789-abcd-ef0123456789}\n" + kRest},
      {"devid of 37 characters: a new one at the top, the old line gone",
       "devid={ABCDEF01-2345-6789-ABCD-EF012345678}\n" + kRest, Op::kLoad, "", "", 0, 0,
       "devid=<uuid>\n" + kRestLines},
      {"some keys present: first = 1 defaults on top, first = 0 ones appended",
       "devname=door\nhasVid=1\n", Op::kLoad, "", "", 0, 0,
       "devid=<uuid>\naccessip=192.168.1.100\naccessauxip=192.168.1.101\naccessport=1215\n"
       "model=qf_dev\ndevname=door\nhasVid=1\n"
       "io_out1=1\nio_out2=1\nio_out3=1\n"
       "talkCapVol=70\nnormalCapVol=70\nnormalPlayVol=70\ncallingPlayVol=70\n"
       "dbAlarmEna=0\ndbAlarmVol=85\ndbAlarmPeriod=0\nmotionAlarmPeriod=0\nserialRate=9600\n"
       "hasTalk=0\n"},

      {"AccessPort keeps the file's spelling", "AccessPort=2000\n", Op::kSet, "accessport", "1300", 0,
       0, "AccessPort=1300\n"},
      {"first = 1 on a key held three times: one line, at the top", "k=1\na=2\nK=3 b=4\nk=5\n",
       Op::kSet, "k", "9", 1, 0, "k=9\na=2\nb=4\n"},
      {"first = 0: the first occurrence takes the value, later ones go",
       "a=0\nDevName=x\ndevname=y\nb=1 devname=z\n", Op::kSet, "devname", "door", 0, 0,
       "a=0\nDevName=door\nb=1\n"},
      {"a missing key is appended as the caller spells it", "a=1\n", Op::kSet, "IOAlarmUrl",
       "10.0.0.9", 0, 0, "a=1\nIOAlarmUrl=10.0.0.9\n"},
      {"several tokens on a line become lines, the comment goes", "a=1 b=2 #comment c=3\n",
       Op::kSet, "x", "9", 0, 0, "a=1\nb=2\nx=9\n"},
      {"CR LF, tabs, blank lines and no final line feed", "a=1\r\n\r\n\tb=2\r\nc=3", Op::kSet, "b",
       "5", 0, 0, "a=1\nb=5\nc=3\n"},
      {"values keep further =", "rtspUrl=rtsp://h/s?a=1\n", Op::kSet, "x", "y=z", 0, 0,
       "rtspUrl=rtsp://h/s?a=1\nx=y=z\n"},
      {"words without = are kept and never taken for the key", "junk accessport\n=x\n", Op::kSet,
       "accessport", "5", 0, 0, "junk\naccessport\n=x\naccessport=5\n"},
      {"an empty value", "a=1\n", Op::kSet, "a", "", 0, 0, "a=\n"},
      {"GB2312 bytes in a value", "", Op::kSet, "devname", "\xc3\xc5\xbf\xda", 0, 0,
       "devname=\xc3\xc5\xbf\xda\n"},

      // Lines of any length: nothing is cut and no tail turns into tokens.
      {"a 600-character value survives a rewrite of another key",
       "devname=" + x600 + " ftpPath=/up\nb=1\n", Op::kSet, "b", "2", 0, 0,
       "devname=" + x600 + "\nftpPath=/up\nb=2\n"},
      {"a 1000-character value is written whole", "a=1\n", Op::kSet, "rtspUrl", u1000, 0, 0,
       "a=1\nrtspUrl=" + u1000 + "\n"},
      {"a long comment line is a comment to its very end", "# " + c700 + " evil=1\nb=1\n", Op::kSet,
       "b", "2", 0, 0, "b=2\n"},
  };

  // Refused settings leave the file as it was.
  const char* bad_keys[] = {"", "bad key", "a=b", "a#", "a.b", "a\n", "\xc3\xc5"};
  for (const char* k : bad_keys) {
    cases.push_back({"refused key", "a=1\n", Op::kSet, k, "1", 0, -1, "a=1\n"});
  }
  const char* bad_values[] = {"x y", "x\ty", "1\naccessip=6.6.6.6", "x#y", "x\r", "\x7f", "a\x01"};
  for (const char* v : bad_values) {
    cases.push_back({"refused value", "a=1\n", Op::kSet, "a", v, 1, -1, "a=1\n"});
  }
  return cases;
}

class GoldenTest : public conftest::ConfTest {};

TEST_F(GoldenTest, FileBytesAfterEachOperation) {
  for (const GoldenCase& c : Cases()) {
    SCOPED_TRACE(std::string(c.name) + " [key " + c.key + "]");
    conftest::ResetDir();
    WriteConf(c.input);
    int rc;
    if (c.op == Op::kLoad) {
      StartupPlatformConf conf = {};
      rc = platform_conf_load(&conf);
    } else {
      rc = platform_conf_set(c.key.c_str(), c.value.c_str(), c.first);
    }
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(MaskDevIds(ReadConf()), c.output);
  }
}

TEST_F(GoldenTest, NullArgumentsAreRefused) {
  WriteConf("a=1\n");
  EXPECT_EQ(platform_conf_set(nullptr, "1", 0), -1);
  EXPECT_EQ(platform_conf_set("a", nullptr, 0), -1);
  EXPECT_EQ(ReadConf(), "a=1\n");
}

}  // namespace
