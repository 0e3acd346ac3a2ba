// accsim's codec against hand-written bytes from the frame tables, and the
// simulated server's behaviours as a unit test would meet them. Nothing of
// the unit's own frame code is used here.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "acc_codec.h"
#include "acc_talk.h"
#include "accsim.h"
#include "sandbox_guard.h"

namespace {

using accsim::Bytes;
using accsim::Frame;
using Clock = std::chrono::steady_clock;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The 72-byte header for kind `k`, devid "AB", written out from the table.
Bytes HandHeader(char k0, char k1, uint8_t b6 = 0, uint8_t b7 = 0) {
  Bytes h = {0xF0, 0xE1, 0xC3, 0x87, static_cast<uint8_t>(k0), static_cast<uint8_t>(k1), b6, b7, 'A', 'B'};
  h.resize(71, 0);
  h.push_back(0x82);  // 0x80 + length 2
  return h;
}

std::vector<Frame> DecodeAll(const Bytes& wire) {
  accsim::StreamDecoder d;
  d.Feed(wire.data(), wire.size());
  std::vector<Frame> out;
  Frame f;
  while (d.Next(&f) == accsim::StreamDecoder::kFrame) out.push_back(f);
  return out;
}

// ================================================================ codec

TEST(AccCodec, EncodersMatchTheByteTables) {
  struct Case {
    const char* name;
    Bytes got, want;
  } cases[] = {
      {"xm", accsim::EncodeXml("AB", "<x/>"), Cat({{0, 0, 0, 76}, HandHeader('x', 'm'), Str("<x/>")})},
      {"fl", accsim::EncodeData("fl", "AB", "<a/>", Bytes{1, 2}),
       Cat({{0, 0, 0, 82}, HandHeader('f', 'l'), {4, 0, 0, 0}, Str("<a/>"), {1, 2}})},
      {"talk audio: byte 73 = sync | count << 2", accsim::EncodeTalkAudio("AB", 2, 5, Bytes{9}),
       Cat({{0, 0, 0, 93}, HandHeader('a', 'd'), {0, 0x16}, Bytes(18, 0), {9}})},
      {"vd with its extension", accsim::EncodeMedia("vd", 0x40, 3, "AB", Bytes{0x40, 0, 0, 0, 0x38, 0x04, 0x80, 0x07, 25}, Bytes{7}),
       Cat({{0, 0, 0, 93}, HandHeader('v', 'd', 0x40, 3), {0x40, 0, 0, 0, 0x38, 0x04, 0x80, 0x07, 25}, Bytes(11, 0), {7}})},
      {"raw", accsim::EncodeRaw(0x01020304, Bytes{5}), Bytes{1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  // A 38-character identifier gives byte 71 = 0xA6.
  EXPECT_EQ(accsim::EncodeHeader("xm", 0, 0, std::string(38, 'd'))[71], 0xA6);
  EXPECT_EQ(accsim::EncodeHeader("xm", 0, 0, std::string(64, 'd'))[71], 0x80);
}

TEST(AccCodec, DecodesEveryFieldAndFlagsBrokenFrames) {
  Bytes vd = accsim::EncodeMedia("vd", 0x80, 1, "AB",
                                 Bytes{0x40, 0, 0, 0, 0x38, 0x04, 0x80, 0x07, 25, 0, 0, 0, 0x78, 0x56, 0x34, 0x12},
                                 Bytes{1, 2, 3});
  Bytes badL = accsim::EncodeData("xd", "AB", "<a/>", Bytes{1});
  badL[4 + 72] = 9;  // L past the body
  Bytes shortAd = Cat({{0, 0, 0, 80}, HandHeader('a', 'd'), Bytes(8, 0)});
  std::vector<Frame> frames = DecodeAll(Cat({vd, badL, shortAd, accsim::EncodeXml("", "ok")}));
  ASSERT_EQ(frames.size(), 4u);

  const Frame& v = frames[0];
  EXPECT_TRUE(v.magicOk);
  EXPECT_EQ(v.kind, "vd");
  EXPECT_EQ(v.FrameType(), 2);
  EXPECT_EQ(v.codec, 1);
  EXPECT_EQ(v.devid, "AB");
  EXPECT_EQ(v.devidLenByte, 0x82);
  EXPECT_EQ(v.Stream(), 1);
  EXPECT_EQ(v.le76, 1080);
  EXPECT_EQ(v.le78, 1920);
  EXPECT_EQ(v.fps, 25);
  EXPECT_EQ(v.packedTime, 0x12345678u);
  EXPECT_EQ(v.body, (Bytes{1, 2, 3}));
  EXPECT_EQ(frames[1].error, "xmllen");
  EXPECT_EQ(frames[2].error, "short");
  EXPECT_EQ(frames[3].Text(), "ok");
  EXPECT_TRUE(frames[3].error.empty());
}

TEST(AccCodec, StreamDecoderTakesBytesOneByOneAndStopsOnAbsurdLength) {
  Bytes wire = Cat({accsim::EncodeXml("", "first"), accsim::EncodeData("fl", "", "<x/>", Bytes(3000, 7))});
  accsim::StreamDecoder d;
  std::vector<Frame> got;
  for (uint8_t b : wire) {
    d.Feed(&b, 1);
    Frame f;
    while (d.Next(&f) == accsim::StreamDecoder::kFrame) got.push_back(f);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Text(), "first");
  EXPECT_EQ(got[1].xml, "<x/>");
  EXPECT_EQ(got[1].data.size(), 3000u);
  EXPECT_EQ(d.Pending(), 0u);

  accsim::StreamDecoder small(1000);
  Bytes huge = accsim::EncodeRaw(1001, Bytes());
  small.Feed(huge.data(), huge.size());
  Frame f;
  EXPECT_EQ(small.Next(&f), accsim::StreamDecoder::kBroken);
}

TEST(AccCodec, XmlAttributesAndRoot) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root\nxsess=\"9\" ord=\"dev_login_ret\" sess=\"12\" "
      "name=\"a&amp;b &lt;c&gt;\" empty=\"\" />\n";
  struct Case {
    const char* name;
    bool found;
    const char* value;
  } cases[] = {{"ord", true, "dev_login_ret"}, {"sess", true, "12"}, {"name", true, "a&b <c>"},
               {"empty", true, ""},            {"ess", false, ""},   {"client_id", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string v;
    EXPECT_EQ(accsim::XmlAttr(xml, c.name, &v), c.found);
    if (c.found) {
      EXPECT_EQ(v, c.value);
    }
  }
  EXPECT_TRUE(accsim::XmlHasRoot(xml));
  EXPECT_TRUE(accsim::XmlHasRoot("<root/>"));
  EXPECT_FALSE(accsim::XmlHasRoot("<rooted ord=\"x\" />"));
  EXPECT_FALSE(accsim::XmlHasRoot("<reply ord=\"x\" />"));
  EXPECT_EQ(accsim::XmlEscape("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&apos;");
}

TEST(AccCodec, RecordLineIsJson) {
  std::vector<Frame> frames =
      DecodeAll(Cat({accsim::EncodeXml("AB", "<root ord=\"x\" v=\"\xe4\xb8\xad\" />\n"), accsim::EncodeTalkAudio("AB", 1, 2, Bytes{0, 255})}));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(accsim::FrameJson(frames[0], 3),
            "{\"conn\":3,\"kind\":\"xm\",\"n\":97,\"magic\":true,\"frame_type\":0,\"byte6\":0,\"codec\":0,"
            "\"devid\":\"AB\",\"byte71\":130,\"body_len\":25,"
            "\"body_text\":\"<root ord=\\\"x\\\" v=\\\"\xe4\xb8\xad\\\" />\\n\"}");
  std::string ad = accsim::FrameJson(frames[1], 1);
  EXPECT_NE(ad.find("\"kind\":\"ad\""), std::string::npos) << ad;
  EXPECT_NE(ad.find("\"byte73\":9"), std::string::npos) << ad;
  EXPECT_NE(ad.find("\"body_hex\":\"00ff\""), std::string::npos) << ad;
}

// ================================================================ options

TEST(AccsimOptions, ScriptLines) {
  const std::string dir = "/tmp/accsim-script";
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
  std::ofstream(dir + "/blob.bin", std::ios::binary) << std::string("\x01\x02\x03", 3);
  std::ofstream(dir + "/cmd.xml") << "<root ord=\"req_reboot\" />";
  const std::string text =
      "# comment\n"
      "\n"
      "0 xm <root ord=\"start_av\" sess=\"1\" />\n"
      "250 fl @blob.bin <root ord=\"file\" id=\"2\" />\n"
      "10 ad @blob.bin\n"
      "5 xm @cmd.xml\n"
      "0 raw @blob.bin\n";
  std::vector<accsim::ScriptStep> steps;
  std::string err;
  ASSERT_EQ(accsim::ParseScript(text, dir, "srv", &steps, &err), 0) << err;
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].delayMs, 0);
  EXPECT_EQ(steps[0].frame, accsim::EncodeXml("srv", "<root ord=\"start_av\" sess=\"1\" />"));
  EXPECT_EQ(steps[1].delayMs, 250);
  EXPECT_EQ(steps[1].frame, accsim::EncodeData("fl", "srv", "<root ord=\"file\" id=\"2\" />", Bytes{1, 2, 3}));
  EXPECT_EQ(steps[2].frame, accsim::EncodeMedia("ad", 0, 0, "srv", Bytes(), Bytes{1, 2, 3}));
  EXPECT_EQ(steps[3].frame, accsim::EncodeXml("srv", "<root ord=\"req_reboot\" />"));
  EXPECT_EQ(steps[4].frame, (Bytes{1, 2, 3}));

  const char* bad[] = {"x xm <a/>", "-5 xm <a/>", "10", "10 xml <a/>", "10 raw <a/>", "10 xm @missing.file"};
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    EXPECT_EQ(accsim::ParseScript(line, dir, "", &steps, &err), -1);
    EXPECT_NE(err.find("line 1"), std::string::npos) << err;
  }
}

TEST(AccsimOptions, CommandLine) {
  std::vector<std::string> good = {"accsim", "--listen", "192.168.1.100:6005", "--login-reply", "usr", "--sess",
                                   "42", "--time", "2024-01-02 03:04:05", "--client-id", "CID", "--close-after",
                                   "3", "--silent", "--no-period-reply", "--record", "/tmp/r.jsonl"};
  std::vector<char*> argv;
  for (std::string& s : good) argv.push_back(&s[0]);
  accsim::ServerOptions o;
  std::string err;
  ASSERT_EQ(accsim::ParseArgs(static_cast<int>(argv.size()), argv.data(), &o, &err), 0) << err;
  EXPECT_EQ(o.addr, "192.168.1.100");
  EXPECT_EQ(o.port, 6005);
  EXPECT_EQ(o.login, accsim::LoginReply::kUsr);
  EXPECT_EQ(o.sess, 42);
  EXPECT_EQ(o.time, "2024-01-02 03:04:05");
  EXPECT_EQ(o.clientId, "CID");
  EXPECT_EQ(o.closeAfter, 3);
  EXPECT_TRUE(o.silent);
  EXPECT_FALSE(o.replyPeriod);
  EXPECT_EQ(o.recordPath, "/tmp/r.jsonl");

  std::vector<std::vector<std::string>> bad = {
      {"accsim", "--listen", "nohost"},          {"accsim", "--listen", "1.2.3.4:70000"},
      {"accsim", "--listen", "host.name:6005"},  {"accsim", "--login-reply", "maybe"},
      {"accsim", "--sess"},                      {"accsim", "--close-after", "-1"},
      {"accsim", "--bogus"},                     {"accsim", "--script", "/tmp/does-not-exist"},
  };
  for (auto& args : bad) {
    SCOPED_TRACE(args[1]);
    std::vector<char*> av;
    for (std::string& s : args) av.push_back(&s[0]);
    accsim::ServerOptions o2;
    EXPECT_EQ(accsim::ParseArgs(static_cast<int>(av.size()), av.data(), &o2, &err), -1);
    EXPECT_FALSE(err.empty());
  }
  // The bad option is named; --help is no error.
  std::vector<std::string> bogus = {"accsim", "--sess", "3", "--bogus"};
  std::vector<char*> bv;
  for (std::string& s : bogus) bv.push_back(&s[0]);
  EXPECT_EQ(accsim::ParseArgs(static_cast<int>(bv.size()), bv.data(), &o, &err), -1);
  EXPECT_NE(err.find("--bogus"), std::string::npos) << err;
  std::vector<std::string> help = {"accsim", "--help"};
  std::vector<char*> hv;
  for (std::string& s : help) hv.push_back(&s[0]);
  EXPECT_EQ(accsim::ParseArgs(static_cast<int>(hv.size()), hv.data(), &o, &err), 1);
}

// ================================================================ server

// The unit's side of a connection to accsim, with accsim's own codec.
class Unit {
 public:
  explicit Unit(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Unit() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool Send(const Bytes& b) { return send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size()); }
  bool SendXml(const std::string& x) { return Send(accsim::EncodeXml("unit-01", x)); }
  // Next frame within the time; false on time-out or end (see closed()).
  bool Next(Frame* f, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (dec_.Next(f) == accsim::StreamDecoder::kFrame) return true;
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0 || closed_) return false;
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return false;
      uint8_t buf[4096];
      ssize_t r = recv(fd_, buf, sizeof buf, 0);
      if (r <= 0) {
        closed_ = true;
        return false;
      }
      dec_.Feed(buf, static_cast<size_t>(r));
    }
  }
  // True when the server closes within the time.
  bool WaitClosed(int timeoutMs) {
    Frame f;
    while (Next(&f, timeoutMs)) {
    }
    return closed_;
  }

 private:
  int fd_ = -1;
  bool closed_ = false;
  accsim::StreamDecoder dec_;
};

const char kLogin[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root ord=\"dev_login\" >\n\t<usr_guid val=\"unit-01\" />\n</root>";

TEST(AccsimServer, LoginReplyModes) {
  struct Case {
    accsim::LoginReply mode;
    bool sendClientId;
    const char* ord;  // nullptr: no reply
    bool root;
    bool attrs;
    bool clientId;
  } cases[] = {
      {accsim::LoginReply::kDev, true, "dev_login_ret", true, true, true},
      {accsim::LoginReply::kUsr, true, "usr_login_ret", true, true, true},
      {accsim::LoginReply::kDev, false, "dev_login_ret", true, true, false},
      {accsim::LoginReply::kBare, true, "dev_login_ret", true, false, false},
      {accsim::LoginReply::kNoRoot, true, "dev_login_ret", false, true, true},
      {accsim::LoginReply::kNothing, true, nullptr, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode) * 10 + c.sendClientId);
    accsim::ServerOptions o;
    o.login = c.mode;
    o.sess = 31;
    o.time = "2023-12-31 23:59:58";
    o.clientId = "client<1>";
    o.sendClientId = c.sendClientId;
    accsim::AccServer s(o);
    ASSERT_EQ(s.Start(), 0);
    Unit u(s.Port());
    ASSERT_TRUE(u.ok());
    ASSERT_TRUE(u.SendXml(kLogin));
    Frame f;
    bool got = u.Next(&f, c.ord ? 2000 : 300);
    ASSERT_EQ(got, c.ord != nullptr);
    ASSERT_EQ(s.FrameCount(), 1u);
    if (!got) continue;
    std::string x = f.Text(), v;
    EXPECT_EQ(f.kind, "xm");
    EXPECT_EQ(x.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << x;
    EXPECT_EQ(accsim::XmlHasRoot(x), c.root) << x;
    ASSERT_TRUE(accsim::XmlAttr(x, "ord", &v));
    EXPECT_EQ(v, c.ord);
    EXPECT_EQ(accsim::XmlAttr(x, "sess", &v), c.attrs);
    if (c.attrs) {
      EXPECT_EQ(v, "31");
    }
    EXPECT_EQ(accsim::XmlAttr(x, "time", &v), c.attrs);
    if (c.attrs) {
      EXPECT_EQ(v, "2023-12-31 23:59:58");
    }
    EXPECT_EQ(accsim::XmlAttr(x, "client_id", &v), c.clientId);
    if (c.clientId) {
      EXPECT_EQ(v, "client<1>");
    }
  }
}

TEST(AccsimServer, KeepaliveAnsweredWithTheUnitsSession) {
  accsim::ServerOptions o;
  accsim::AccServer s(o);
  ASSERT_EQ(s.Start(), 0);
  Unit u(s.Port());
  ASSERT_TRUE(u.SendXml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root\nord=\"period_resp\" sess=\"88\" />\n"));
  Frame f;
  ASSERT_TRUE(u.Next(&f, 2000));
  std::string v;
  ASSERT_TRUE(accsim::XmlAttr(f.Text(), "ord", &v));
  EXPECT_EQ(v, "period_resp_ret");
  ASSERT_TRUE(accsim::XmlAttr(f.Text(), "sess", &v));
  EXPECT_EQ(v, "88");
  ASSERT_TRUE(accsim::XmlAttr(f.Text(), "time", &v));
  EXPECT_EQ(v.size(), 19u);

  accsim::ServerOptions quiet;
  quiet.replyPeriod = false;
  accsim::AccServer s2(quiet);
  ASSERT_EQ(s2.Start(), 0);
  Unit u2(s2.Port());
  ASSERT_TRUE(u2.SendXml("<root ord=\"period_resp\" sess=\"88\" />"));
  EXPECT_FALSE(u2.Next(&f, 300));
}

TEST(AccsimServer, RefuseSilentAndCloseAfter) {
  {
    accsim::ServerOptions o;
    o.refuse = true;
    accsim::AccServer s(o);
    ASSERT_EQ(s.Start(), 0);
    Unit u(s.Port());
    ASSERT_TRUE(u.ok());
    EXPECT_TRUE(u.WaitClosed(2000));
    EXPECT_TRUE(s.WaitAccepted(1, 1000));
  }
  {
    accsim::ServerOptions o;
    o.silent = true;
    accsim::AccServer s(o);
    ASSERT_EQ(s.Start(), 0);
    Unit u(s.Port());
    ASSERT_TRUE(u.SendXml(kLogin));
    ASSERT_TRUE(u.SendXml("<root ord=\"period_resp\" sess=\"1\" />"));
    Frame f;
    EXPECT_FALSE(u.Next(&f, 300));
    EXPECT_TRUE(s.WaitFrame([](const Frame& fr) { return fr.Text().find("period_resp") != std::string::npos; }, 1000));
    EXPECT_EQ(s.FrameCount(), 2u);
    EXPECT_TRUE(s.Connected());
  }
  {
    accsim::ServerOptions o;
    o.closeAfter = 2;
    o.replyPeriod = false;
    accsim::AccServer s(o);
    ASSERT_EQ(s.Start(), 0);
    Unit u(s.Port());
    ASSERT_TRUE(u.SendXml("<root ord=\"one\" />"));
    ASSERT_TRUE(s.WaitFrame([](const Frame&) { return true; }, 1000));
    EXPECT_TRUE(s.Connected());
    ASSERT_TRUE(u.SendXml("<root ord=\"two\" />"));
    EXPECT_TRUE(u.WaitClosed(2000));
    EXPECT_EQ(s.FrameCount(), 2u);
  }
}

TEST(AccsimServer, ScriptRunsAfterTheLoginInOrderAndOnTime) {
  accsim::ServerOptions o;
  std::string err;
  ASSERT_EQ(accsim::ParseScript("0 xm <root ord=\"first\" />\n200 xd <root ord=\"transparent\" serialport=\"2\" />\n",
                                "", "", &o.script, &err),
            0);
  accsim::AccServer s(o);
  ASSERT_EQ(s.Start(), 0);
  Unit u(s.Port());
  Frame f;
  EXPECT_FALSE(u.Next(&f, 300)) << "nothing before the login";
  ASSERT_TRUE(u.SendXml(kLogin));
  ASSERT_TRUE(u.Next(&f, 2000));
  EXPECT_NE(f.Text().find("dev_login_ret"), std::string::npos);
  ASSERT_TRUE(u.Next(&f, 2000));
  auto t0 = Clock::now();
  EXPECT_NE(f.Text().find("first"), std::string::npos);
  ASSERT_TRUE(u.Next(&f, 2000));
  auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_EQ(f.kind, "xd");
  EXPECT_EQ(f.xml, "<root ord=\"transparent\" serialport=\"2\" />");
  EXPECT_GE(gap, 150);
  EXPECT_LT(gap, 1500);
}

TEST(AccsimServer, RecordsFramesAndServesTheNextConnection) {
  const std::string path = "/tmp/accsim-record.jsonl";
  accsim::ServerOptions o;
  o.recordPath = path;
  accsim::AccServer s(o);
  ASSERT_EQ(s.Start(), 0);
  {
    Unit u(s.Port());
    ASSERT_TRUE(u.SendXml(kLogin));
    Frame f;
    ASSERT_TRUE(u.Next(&f, 2000));
    ASSERT_TRUE(u.Send(accsim::EncodeTalkAudio("unit-01", 0, 0, Bytes{0, 1, 2})));
    ASSERT_TRUE(s.WaitFrame([](const Frame& fr) { return fr.kind == "ad"; }, 2000));
    // The server drops the session: the unit sees the end.
    s.Disconnect();
    EXPECT_TRUE(u.WaitClosed(2000));
    EXPECT_TRUE(s.WaitDisconnected(2000));
  }
  Unit again(s.Port());
  ASSERT_TRUE(again.SendXml(kLogin));
  Frame f;
  ASSERT_TRUE(again.Next(&f, 2000)) << "a new registration is answered";
  EXPECT_EQ(s.Accepted(), 2);
  ASSERT_EQ(s.Send(accsim::EncodeXml("", "<root ord=\"req_idr\" />")), 0);
  ASSERT_TRUE(again.Next(&f, 2000));
  EXPECT_EQ(f.Text(), "<root ord=\"req_idr\" />");

  // A length no frame can have ends the connection and is recorded.
  ASSERT_TRUE(again.Send(accsim::EncodeRaw(0x7FFFFFFF, Bytes(8, 0))));
  EXPECT_TRUE(again.WaitClosed(2000));
  s.Stop();

  std::string rec = vctest::ReadFile(path);
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = rec.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(rec.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 4u) << rec;
  EXPECT_EQ(lines[0].rfind("{\"conn\":1,\"kind\":\"xm\"", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("dev_login"), std::string::npos);
  EXPECT_NE(lines[0].find("\"devid\":\"unit-01\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"kind\":\"ad\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"body_hex\":\"000102\""), std::string::npos);
  EXPECT_EQ(lines[2].rfind("{\"conn\":2,", 0), 0u) << lines[2];
  EXPECT_NE(lines[3].find("\"error\":\"length\""), std::string::npos) << lines[3];
}

}  // namespace

namespace {

std::vector<size_t> FlSizes(const std::vector<Bytes>& frames, std::string* first, std::string* last) {
  std::vector<size_t> sizes;
  for (const Bytes& b : frames) {
    accsim::StreamDecoder d;
    d.Feed(b.data(), b.size());
    Frame f;
    if (d.Next(&f) != accsim::StreamDecoder::kFrame) continue;
    if (f.kind == "fl") sizes.push_back(f.data.size());
    else if (first->empty()) *first = f.Text();
    else *last = f.Text();
  }
  return sizes;
}

}  // namespace

// A file as send_start, fl frames of the chunk size and send_end; each
// script word changes one thing. MD5 matches the known vectors.
TEST(AccsimFiles, FileFramesAndScriptWords) {
  EXPECT_EQ(accsim::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(accsim::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(accsim::Md5Hex(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
  const Bytes data(50000, 7);
  struct Case {
    const char* words;
    std::vector<size_t> sizes;
    const char* endSize;  // "" = no send_end
  } cases[] = {
      {"id=5", {10240, 10240, 10240, 10240, 9040}, "50000"},
      {"id=5 chunk=20000", {20000, 20000, 10000}, "50000"},
      {"id=5 chunk=20000 stop=25000", {20000, 5000}, "50000"},
      {"id=5 chunk=20000 no-end", {20000, 20000, 10000}, ""},
      {"id=5 chunk=20000 size=60000", {20000, 20000, 10000}, "60000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    accsim::FileSendSpec spec;
    std::string err;
    ASSERT_EQ(accsim::ParseFileSpec(c.words, &spec, &err), 0) << err;
    std::string first, last;
    EXPECT_EQ(FlSizes(accsim::FileFrames("dev", data, spec), &first, &last), c.sizes);
    EXPECT_NE(first.find("ord=\"send_start\""), std::string::npos) << first;
    EXPECT_NE(first.find("send_id=\"5\""), std::string::npos) << first;
    if (*c.endSize) {
      EXPECT_NE(last.find("ord=\"send_end\""), std::string::npos) << last;
      EXPECT_NE(last.find(std::string("size=\"") + c.endSize + "\""), std::string::npos) << last;
    } else {
      EXPECT_EQ(last, "");
    }
  }
  accsim::FileSendSpec spec;
  std::string err;
  for (const char* bad : {"", "chunk=5", "id=x", "id=1 speed=3", "id=-1"})
    EXPECT_EQ(accsim::ParseFileSpec(bad, &spec, &err), -1) << bad;
  std::vector<accsim::ScriptStep> steps;
  EXPECT_EQ(accsim::ParseScript("0 file id=1\n", "", "", &steps, &err), -1) << "file needs @FILE";
}

// fl frames from the unit are put together per id; send_end closes the
// transfer and writes its line to the record.
TEST(AccsimFiles, ReassemblesPerIdAndRecordsTheEnd) {
  accsim::ServerOptions o;
  o.recordPath = "/tmp/accsim-files.record";
  accsim::AccServer s(o);
  ASSERT_EQ(s.Start(), 0);
  Unit u(s.Port());
  ASSERT_TRUE(u.ok());
  ASSERT_TRUE(u.SendXml(kLogin));
  const std::string a(15000, 'a'), b = "bbb";
  const std::string fl7 = "<root tp=\"0\" id=\"7\"/>", fl8 = "<root tp=\"0\" id=\"8\"/>";
  ASSERT_TRUE(u.Send(accsim::EncodeData("fl", "unit-01", fl7, Bytes(a.begin(), a.begin() + 10240))));
  ASSERT_TRUE(u.Send(accsim::EncodeData("fl", "unit-01", fl8, Bytes(b.begin(), b.end()))));
  ASSERT_TRUE(u.Send(accsim::EncodeData("fl", "unit-01", fl7, Bytes(a.begin() + 10240, a.end()))));
  ASSERT_TRUE(u.SendXml("<root ord=\"send_end\" sess=\"1\" ret=\"ok\" send_id=\"7\"/>"));
  accsim::Reassembly r;
  ASSERT_TRUE(s.WaitFileEnd(7, 2000, &r));
  EXPECT_EQ(r.chunks, (std::vector<size_t>{10240, 4760}));
  EXPECT_EQ(r.bytes, a);
  EXPECT_EQ(r.Md5(), accsim::Md5Hex(a));
  EXPECT_FALSE(s.WaitFileEnd(8, 100, &r)) << "id 8 never ended";
  EXPECT_EQ(r.bytes, b);
  s.Stop();
  const std::string record = vctest::ReadFile(o.recordPath);
  EXPECT_NE(record.find("{\"file\":7,\"chunks\":[10240,4760],\"bytes\":15000,\"md5\":\"" + accsim::Md5Hex(a) +
                        "\",\"send_end\":true}"),
            std::string::npos)
      << record;
}

// A talk file as "ad" frames: chunked in order (the last one short), byte 73
// and byte 7 as told, the first frame after the line's delay and the rest
// paced; bad words refused.
TEST(AccsimTalk, TalkFramesAndScriptWords) {
  Bytes data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  struct Case {
    const char* words;
    std::vector<size_t> sizes;
    int codec, byte73, pace;
  } cases[] = {
      {"", {640, 360}, 0, 0, 20},
      {"chunk=300 pace=40 codec=5", {300, 300, 300, 100}, 5, 0, 40},
      {"chunk=400 sync=2 cnt=10", {400, 400, 200}, 0, 2 | 10 << 2, 20},
      {"chunk=400 stop=500 pace=0", {400, 100}, 0, 0, 0},
  };
  const std::string dir = "/tmp/accsim-talk";
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
  std::ofstream(dir + "/a.raw", std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    std::vector<accsim::ScriptStep> steps;
    std::string err;
    ASSERT_EQ(accsim::ParseScript(std::string("70 talk @a.raw ") + c.words + "\n", dir, "dev", &steps, &err), 0)
        << err;
    ASSERT_EQ(steps.size(), c.sizes.size());
    size_t at = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(steps[i].delayMs, i == 0 ? 70 : c.pace);
      Bytes wire = steps[i].frame;
      ASSERT_GE(wire.size(), 4u);
      std::vector<Frame> got = DecodeAll(wire);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].kind, "ad");
      EXPECT_EQ(got[0].codec, c.codec);
      EXPECT_EQ(got[0].syncByte, c.byte73);
      EXPECT_EQ(got[0].devid, "dev");
      ASSERT_EQ(got[0].body.size(), c.sizes[i]);
      EXPECT_TRUE(std::equal(got[0].body.begin(), got[0].body.end(), data.begin() + static_cast<long>(at)));
      at += c.sizes[i];
    }
  }
  std::vector<accsim::ScriptStep> steps;
  std::string err;
  for (const char* bad : {"chunk=0", "pace=x", "sync=4", "cnt=64", "speed=1", "chunk", "codec=-1"})
    EXPECT_EQ(accsim::ParseScript(std::string("0 talk @a.raw ") + bad + "\n", dir, "", &steps, &err), -1) << bad;
  EXPECT_EQ(accsim::ParseScript("0 talk chunk=10\n", dir, "", &steps, &err), -1) << "talk needs @FILE";
}
