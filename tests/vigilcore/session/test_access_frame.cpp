// Access frames: the unit's builders checked against accsim's own decoder,
// the unit's reader fed by accsim's encoder, and SocketSend against slow,
// stalled and vanished peers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "acc_codec.h"
#include "access_frame.h"
#include "access_lib.h"
#include "accsim.h"
#include "service_context.h"
#include "service_double.h"

namespace {

using accsim::Bytes;
using Clock = std::chrono::steady_clock;

const std::string kDevid38 = "0123456789abcdef0123456789abcdef012345";

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A connected pair of stream sockets that closes itself.
struct SockPair {
  int unit = -1;  // the side the product code uses
  int peer = -1;  // the access server's side
  SockPair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      unit = fds[0];
      peer = fds[1];
    }
  }
  ~SockPair() {
    if (unit >= 0) close(unit);
    if (peer >= 0) close(peer);
  }
};

// TCP over loopback, optionally with a small receive buffer on the peer.
struct TcpPair {
  int unit = -1;
  int peer = -1;
  explicit TcpPair(int peerRcvBuf = 0, int unitSndBuf = 0) {
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Set before listen so the accepted socket starts with the small window.
    if (peerRcvBuf > 0) setsockopt(lfd, SOL_SOCKET, SO_RCVBUF, &peerRcvBuf, sizeof peerRcvBuf);
    socklen_t len = sizeof sa;
    if (bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(lfd, 1) != 0 ||
        getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
      close(lfd);
      return;
    }
    unit = socket(AF_INET, SOCK_STREAM, 0);
    if (unitSndBuf > 0) setsockopt(unit, SOL_SOCKET, SO_SNDBUF, &unitSndBuf, sizeof unitSndBuf);
    if (connect(unit, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      close(unit);
      unit = -1;
    }
    peer = accept(lfd, nullptr, nullptr);
    close(lfd);
  }
  ~TcpPair() {
    if (unit >= 0) close(unit);
    if (peer >= 0) close(peer);
  }
};

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool WriteAll(int fd, const Bytes& b) { return WriteAll(fd, b.data(), b.size()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Reads everything until the other side closes or `idleMs` passes without data.
Bytes ReadUntilEnd(int fd, int idleMs, bool* sawEof = nullptr) {
  Bytes out;
  uint8_t buf[8192];
  if (sawEof) *sawEof = false;
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, idleMs) <= 0) return out;
    ssize_t r = recv(fd, buf, sizeof buf, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (sawEof) *sawEof = true;
      return out;
    }
    out.insert(out.end(), buf, buf + r);
  }
}

// Decodes a whole byte stream with accsim's codec.
std::vector<accsim::Frame> DecodeAll(const Bytes& wire, size_t* leftover = nullptr) {
  accsim::StreamDecoder dec;
  dec.Feed(wire.data(), wire.size());
  std::vector<accsim::Frame> frames;
  accsim::Frame f;
  while (dec.Next(&f) == accsim::StreamDecoder::kFrame) frames.push_back(f);
  if (leftover) *leftover = dec.Pending();
  return frames;
}

accsim::Frame DecodeOne(const AccessFrame& frame) {
  size_t left = 99;
  std::vector<accsim::Frame> frames = DecodeAll(frame.bytes(), &left);
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_EQ(left, 0u);
  return frames.empty() ? accsim::Frame() : frames[0];
}

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// A receive buffer with guard bytes behind it: the reader must never reach them.
struct GuardedBuffer {
  RecvBuffer buf;
  uint8_t guard[256];
  GuardedBuffer() { memset(guard, 0x5A, sizeof guard); }
  bool GuardIntact() const {
    for (uint8_t g : guard)
      if (g != 0x5A) return false;
    return true;
  }
};

// The session object whose readers the tests drive, its device side the
// recording double; without a context it writes no bug.log.
CAccessLib& Lib() {
  static CAccessLib* lib = [] {
    ResetDouble();
    return new CAccessLib();
  }();
  return *lib;
}

int RecvMessage(int fd, RecvBuffer* buf, RecvFrameInfo* info) { return Lib().RecvMessage(fd, buf, info); }

std::string ReadText(const char* path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// ================================================================ kinds

TEST(FrameKind, TableOfKindsCodesAndHeaderLengths) {
  struct Case {
    const char* bytes;  // kind letters and header byte 6
    int code, headLen, udpHeadLen;
  } cases[] = {
      {"xm\0", 4, 72, 72}, {"vd\0", 1, 92, 92}, {"ad\0", 2, 92, 92}, {"av\0", 3, 92, 92},
      {"md\0", 5, 92, 92}, {"fl\0", 6, 72, 76}, {"xd\0", 7, 72, 76}, {"js\0", 4, 72, 76},
      {"zz\0", 4, 72, 72}, {"v\0\0", 4, 72, 72}, {"VD\0", 4, 72, 72},
      // Media frames carry the frame type in byte 6 right behind the kind:
      // a key frame (0x40) or any other frame (0x80) is still vd.
      {"vd\x40", 1, 92, 92}, {"vd\x80", 1, 92, 92}, {"ad\x40", 2, 92, 92}, {"fl\x01", 6, 72, 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bytes, 2));
    EXPECT_EQ(GetFrameKind(c.bytes), c.code);
    EXPECT_EQ(GetHeadLen(c.bytes), c.headLen);
    EXPECT_EQ(GetFrameHeadLen(c.bytes), c.udpHeadLen);
    EXPECT_EQ(IsMediaKind(c.bytes), c.headLen == 92);
  }
}

// ================================================================ layouts

TEST(FrameLayout, EachKindDecodedByAccsim) {
  const Bytes data = Pattern(300, 3);
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root ord=\"transparent\" />\n";
  struct Case {
    const char* name;
    AccessFrame frame;
    const char* kind;
    size_t headLen;
    size_t bodyLen;
  } cases[] = {
      {"xm", AccessFrame::Xml(kDevid38, xml), "xm", 72, xml.size()},
      {"fl", AccessFrame::Data("fl", kDevid38, xml, data.data(), data.size()), "fl", 72, 4 + xml.size() + data.size()},
      {"xd", AccessFrame::Data("xd", kDevid38, xml, data.data(), 5), "xd", 72, 4 + xml.size() + 5},
      {"js", AccessFrame::Data("js", kDevid38, "", nullptr, 0), "js", 72, 4},
      {"vd", AccessFrame::Media(MakeVideoFrameHeader(kDevid38, true, false, 0, 640, 480, 15, 0), data.data(), data.size()),
       "vd", 92, data.size()},
      {"ad", AccessFrame::Media(MakeAudioFrameHeader(kDevid38, 22, 0, 16000, 0), data.data(), 64), "ad", 92, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes& w = c.frame.bytes();
    ASSERT_EQ(w.size(), 4 + c.headLen + c.bodyLen);
    // Raw offsets from the table: magic at 4, kind at 8, length byte at 4 + 71.
    EXPECT_EQ(w[4], 0xF0);
    EXPECT_EQ(w[5], 0xE1);
    EXPECT_EQ(w[6], 0xC3);
    EXPECT_EQ(w[7], 0x87);
    EXPECT_EQ(w[8], c.kind[0]);
    EXPECT_EQ(w[9], c.kind[1]);
    EXPECT_EQ(w[4 + 71], 0xA6);
    accsim::Frame f = DecodeOne(c.frame);
    EXPECT_TRUE(f.error.empty()) << f.error;
    EXPECT_EQ(f.n, c.headLen + c.bodyLen);
    EXPECT_EQ(f.header.size(), c.headLen);
    EXPECT_TRUE(f.magicOk);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.devid, kDevid38);
    EXPECT_EQ(f.devidLenByte, 0xA6);
    EXPECT_EQ(f.body.size(), c.bodyLen);
  }
  accsim::Frame fl = DecodeOne(cases[1].frame);
  EXPECT_EQ(fl.xmlLen, xml.size());
  EXPECT_EQ(fl.xml, xml);
  EXPECT_EQ(fl.data, data);
  EXPECT_EQ(DecodeOne(cases[0].frame).Text(), xml);
  EXPECT_EQ(DecodeOne(cases[0].frame).byte6, 0);
  EXPECT_EQ(DecodeOne(cases[0].frame).codec, 0);
}

TEST(FrameLayout, DevidLengthByte71) {
  struct Case {
    size_t len;
    uint8_t byte71;
  } cases[] = {{0, 0x80}, {1, 0x81}, {38, 0xA6}, {63, 0xBF}, {64, 0x80}, {70, 0x86}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    std::string devid(c.len, 'D');
    for (size_t i = 0; i < c.len; ++i) devid[i] = static_cast<char>('A' + i % 26);
    accsim::Frame f = DecodeOne(AccessFrame::Xml(devid, "x"));
    EXPECT_EQ(f.devidLenByte, c.byte71);
    // Byte 71 belongs to the length: at most 63 identifier bytes survive.
    EXPECT_EQ(f.devid, devid.substr(0, 63));
    EXPECT_EQ(f.Text(), "x");
  }
}

TEST(FrameLayout, VideoHeaderFields) {
  struct tm t = {};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 1;
  t.tm_mday = 29;
  t.tm_hour = 13;
  t.tm_min = 45;
  t.tm_sec = 59;
  const uint32_t packed = PackFrameTime(t);
  EXPECT_EQ(packed, (24u << 26) | (2u << 22) | (29u << 17) | (13u << 12) | (45u << 6) | 59u);
  struct Case {
    bool key, h265;
    int stream;
    uint8_t byte6, codec, byte72;
  } cases[] = {{true, false, 0, 0x40, 1, 0x00}, {false, false, 1, 0x80, 1, 0x40}, {true, true, 1, 0x40, 3, 0x40},
               {false, true, 0, 0x80, 3, 0x00}};
  const Bytes payload = Pattern(1000, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << c.h265 << c.stream);
    MediaFrameHeader h = MakeVideoFrameHeader(kDevid38, c.key, c.h265, c.stream, 1920, 1080, 25, packed);
    accsim::Frame f = DecodeOne(AccessFrame::Media(h, payload.data(), payload.size()));
    EXPECT_EQ(f.byte6, c.byte6);
    EXPECT_EQ(f.codec, c.codec);
    EXPECT_EQ(f.streamByte, c.byte72);
    EXPECT_EQ(f.syncByte, 0);
    EXPECT_EQ(f.le76, 1080);
    EXPECT_EQ(f.le78, 1920);
    EXPECT_EQ(f.fps, 25);
    EXPECT_EQ(f.packedTime, packed);
    EXPECT_EQ(f.body, payload);
    // Bytes 74-75, 81-83 and 88-91 stay zero.
    for (size_t off : {74u, 75u, 81u, 82u, 83u, 88u, 89u, 90u, 91u}) EXPECT_EQ(f.header[off], 0) << off;
  }
  // Picture sizes keep to 12 bits, bits 12-15 zero.
  accsim::Frame big = DecodeOne(AccessFrame::Media(MakeVideoFrameHeader("", true, false, 0, 5000, 4100, 30, 0), nullptr, 0));
  EXPECT_EQ(big.le78, 5000 & 0x0FFF);
  EXPECT_EQ(big.le76, 4100 & 0x0FFF);
}

TEST(FrameLayout, AudioHeaderFields) {
  MediaFrameHeader h = MakeAudioFrameHeader(kDevid38, 22, 1, 16000, 0x12345678);
  accsim::Frame f = DecodeOne(AccessFrame::Media(h, nullptr, 0));
  EXPECT_EQ(f.kind, "ad");
  EXPECT_EQ(f.byte6, 0);
  EXPECT_EQ(f.codec, 22);
  EXPECT_EQ(f.streamByte, 0x40);
  EXPECT_EQ(f.header[76], 1);   // channels
  EXPECT_EQ(f.header[77], 16);  // bits per sample
  EXPECT_EQ(f.le78, 16000);
  EXPECT_EQ(f.fps, 0);
  EXPECT_EQ(f.packedTime, 0x12345678u);
}

TEST(FrameLayout, PackedTimeAgainstAccsimAndYearClamp) {
  struct Case {
    int year;
    int expectYear;
  } cases[] = {{1999, 2000}, {2000, 2000}, {2037, 2037}, {2063, 2063}, {2070, 2063}};
  for (const Case& c : cases) {
    struct tm t = {};
    t.tm_year = c.year - 1900;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 58;
    int out[6];
    accsim::UnpackTime(PackFrameTime(t), out);
    EXPECT_EQ(out[0], c.expectYear);
    EXPECT_EQ(out[1], 12);
    EXPECT_EQ(out[2], 31);
    EXPECT_EQ(out[3], 23);
    EXPECT_EQ(out[4], 59);
    EXPECT_EQ(out[5], 58);
  }
}

TEST(FrameBuilders, XmReplySizeAndCapacity) {
  const std::string text(100, 'r');
  uint8_t buf[176];
  ASSERT_EQ(BuildXmFrame(buf, sizeof buf, kDevid38, text.data(), text.size()), 176);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 0);
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(buf[3], 172);
  EXPECT_EQ(BuildXmFrame(buf, sizeof buf - 1, kDevid38, text.data(), text.size()), -1);
  EXPECT_EQ(BuildDataFrame(buf, 82, "fl", "", "abc", 3, nullptr, 0), -1);
  EXPECT_EQ(BuildDataFrame(buf, 83, "fl", "", "abc", 3, nullptr, 0), 83);
  EXPECT_EQ(BuildMediaFrame(buf, 95, MakeAudioFrameHeader("", 4, 0, 8000, 0), nullptr, 0), -1);
  // A length that cannot be a frame at all is refused, not wrapped.
  EXPECT_EQ(BuildXmFrame(buf, SIZE_MAX, "", "x", SIZE_MAX - 10), -1);
}

// ================================================================ reader

TEST(FrameReader, ReadsAccsimFramesOfEveryKind) {
  const Bytes samples = Pattern(320, 1);
  const Bytes fileData = Pattern(1000, 2);
  const std::string xml = "<root ord=\"file\" id=\"4\" />";
  struct Case {
    const char* name;
    Bytes wire;
    int kind;
    size_t headLen;
  } cases[] = {
      {"xm", accsim::EncodeXml("srv", "<root ord=\"start_av\" />"), kFrameXml, 72},
      {"ad", accsim::EncodeTalkAudio("srv", 2, 9, samples), kFrameAudio, 92},
      {"fl", accsim::EncodeData("fl", "srv", xml, fileData), kFrameFile, 72},
      {"xd", accsim::EncodeData("xd", "srv", "<root ord=\"transparent\" serialport=\"2\" />", Bytes{1, 2, 3}), kFrameSerial, 72},
      {"vd", accsim::EncodeMedia("vd", 0x40, 1, "srv", Bytes(), samples), kFrameVideo, 92},
      {"unknown kind", accsim::EncodeXml("srv", "<root />", "qq"), kFrameXml, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SockPair sp;
    ASSERT_TRUE(WriteAll(sp.peer, c.wire));
    GuardedBuffer g;
    RecvFrameInfo info;
    ASSERT_EQ(RecvMessage(sp.unit, &g.buf, &info), 0);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.length, c.wire.size() - 4);
    EXPECT_EQ(info.header, g.buf.area + 4);
    EXPECT_EQ(info.body, info.header + c.headLen);
    EXPECT_EQ(info.bodyLen, c.wire.size() - 4 - c.headLen);
    EXPECT_EQ(0, memcmp(info.head, c.wire.data(), sizeof info.head));
    EXPECT_EQ(0, memcmp(info.body, c.wire.data() + 4 + c.headLen, info.bodyLen));
    EXPECT_EQ(info.body[info.bodyLen], 0) << "body is zero-terminated";
    EXPECT_TRUE(g.GuardIntact());
  }

  // Talk audio: byte 73 carries sync flag (bits 0-1) and count (bits 2-7).
  SockPair sp;
  ASSERT_TRUE(WriteAll(sp.peer, cases[1].wire));
  RecvBuffer buf;
  RecvFrameInfo info;
  ASSERT_EQ(RecvMessage(sp.unit, &buf, &info), 0);
  EXPECT_EQ(info.header[73] & 3, 2);
  EXPECT_EQ(info.header[73] >> 2, 9);
  EXPECT_TRUE(HasFrameMagic(info.header, info.length));

  // fl: the body starts with the XML length word.
  ASSERT_TRUE(WriteAll(sp.peer, cases[2].wire));
  ASSERT_EQ(RecvMessage(sp.unit, &buf, &info), 0);
  DataFrameBody body;
  ASSERT_EQ(ParseDataFrame(info, &body), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.xml), body.xmlLen), xml);
  EXPECT_EQ(Bytes(body.data, body.data + body.dataLen), fileData);
}

TEST(FrameReader, LengthWordInTwoPiecesAndLargestFrame) {
  SockPair sp;
  const Bytes first = accsim::EncodeXml("srv", "<root ord=\"a\" />");
  const Bytes largest = accsim::EncodeXml("srv", std::string(kMaxRecvFrameLen - 72, 'L'));
  ASSERT_EQ(largest.size(), kRecvFrameArea);
  std::thread writer([&] {
    WriteAll(sp.peer, first.data(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WriteAll(sp.peer, first.data() + 2, first.size() - 2);
    WriteAll(sp.peer, largest);
  });
  GuardedBuffer g;
  RecvFrameInfo info;
  ASSERT_EQ(RecvMessage(sp.unit, &g.buf, &info), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(info.body), "<root ord=\"a\" />");
  ASSERT_EQ(RecvMessage(sp.unit, &g.buf, &info), 0);
  EXPECT_EQ(info.length, kMaxRecvFrameLen);
  EXPECT_EQ(info.body[info.bodyLen - 1], 'L');
  EXPECT_EQ(info.body[info.bodyLen], 0);
  EXPECT_TRUE(g.GuardIntact());
  writer.join();
}

// The area between reads: the frame, its terminator and zeros behind it to
// the end, whatever longer frame came before; all zeros after a failed read.
// Handlers that read past a body's terminator see zeros, as ever.
TEST(FrameReader, TheAreaBehindEachFrameIsZero) {
  auto zeroFrom = [](const RecvBuffer& b, size_t from) {
    for (size_t i = from; i < sizeof b.area; ++i)
      if (b.area[i] != 0) return i;
    return sizeof b.area;
  };
  const Bytes longest = accsim::EncodeXml("srv", std::string(kMaxRecvFrameLen - 72, 'L'));
  const Bytes middle = accsim::EncodeXml("srv", std::string(3000, 'M'));
  const Bytes shortest = accsim::EncodeXml("srv", "<root ord=\"s\" />");
  SockPair sp;
  GuardedBuffer g;
  memset(g.buf.area, 0xEE, sizeof g.buf.area);  // a buffer made without zeroing
  RecvFrameInfo info;
  for (const Bytes* frame : {&middle, &shortest, &longest, &shortest, &shortest, &middle, &longest, &middle}) {
    SCOPED_TRACE(frame->size());
    std::thread writer([&] { WriteAll(sp.peer, *frame); });
    ASSERT_EQ(RecvMessage(sp.unit, &g.buf, &info), 0);
    writer.join();
    EXPECT_EQ(0, memcmp(g.buf.area, frame->data(), frame->size()));
    EXPECT_EQ(sizeof g.buf.area, zeroFrom(g.buf, frame->size()));
    EXPECT_TRUE(g.GuardIntact());
  }
  // A frame cut short by the peer's end: nothing of it, nor of the longer
  // frame before it, is left.
  Bytes cut = middle;
  cut.resize(1000);
  ASSERT_TRUE(WriteAll(sp.peer, cut));
  close(sp.peer);
  sp.peer = -1;
  EXPECT_EQ(RecvMessage(sp.unit, &g.buf, &info), -1);
  EXPECT_EQ(sizeof g.buf.area, zeroFrom(g.buf, 0));
}

// A failed read clears only as far as the area was written: the reads that
// fail after writing further than any frame before them (a long frame cut
// short, one too long for the area drained through it, one cut in its
// drain) must still leave zeros only, and the frame behind a drained one
// reads as ever.
TEST(FrameReader, AFailedReadPastEveryEarlierFrameLeavesZeros) {
  auto firstNonZero = [](const RecvBuffer& b) {
    for (size_t i = 0; i < sizeof b.area; ++i)
      if (b.area[i] != 0) return i;
    return sizeof b.area;
  };
  const Bytes shortest = accsim::EncodeXml("srv", "<root ord=\"s\" />");
  const Bytes longest = accsim::EncodeXml("srv", std::string(kMaxRecvFrameLen - 72, 'L'));
  Bytes cutLong = longest;
  cutLong.resize(kRecvFrameArea - 100);
  Bytes cutMiddle = accsim::EncodeXml("srv", std::string(3000, 'M'));
  cutMiddle.resize(2000);
  const Bytes tooLong = accsim::EncodeRaw(kMaxRecvFrameLen + 1, Pattern(kMaxRecvFrameLen + 1, 4));
  Bytes cutTooLong = tooLong;
  cutTooLong.resize(kRecvFrameArea / 2);
  struct Case {
    const char* name;
    Bytes wire;   // after the shortest frame; the peer then ends
    bool closed;  // the read fails on the peer's end, not on a drop
  } cases[] = {
      {"the longest frame cut short", cutLong, true},
      {"a middle frame cut short", cutMiddle, true},
      {"a frame too long for the area, drained", Concat({tooLong, shortest}), false},
      {"a frame too long for the area, cut in its drain", cutTooLong, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SockPair sp;
    GuardedBuffer g;
    RecvFrameInfo info;
    ASSERT_TRUE(WriteAll(sp.peer, shortest));
    ASSERT_EQ(RecvMessage(sp.unit, &g.buf, &info), 0);
    std::thread writer([&] {
      WriteAll(sp.peer, c.wire);
      if (c.closed) shutdown(sp.peer, SHUT_WR);
    });
    EXPECT_EQ(RecvMessage(sp.unit, &g.buf, &info), -1);
    writer.join();
    EXPECT_EQ(sizeof g.buf.area, firstNonZero(g.buf));
    EXPECT_TRUE(g.GuardIntact());
    if (!c.closed) {
      // The frame behind the dropped one, then a cut one shorter than the drain.
      ASSERT_EQ(RecvMessage(sp.unit, &g.buf, &info), 0);
      EXPECT_EQ(0, memcmp(g.buf.area, shortest.data(), shortest.size()));
      ASSERT_TRUE(WriteAll(sp.peer, cutMiddle));
      shutdown(sp.peer, SHUT_WR);
      EXPECT_EQ(RecvMessage(sp.unit, &g.buf, &info), -1);
      EXPECT_EQ(sizeof g.buf.area, firstNonZero(g.buf));
    }
  }
}

// Frames whose N cannot be held or is shorter than a header: dropped, the
// buffer untouched past its end, and the frame behind still read.
TEST(FrameReader, MalformedLengthsAreDrainedAndTheNextFrameRead) {
  Bytes adShort = accsim::EncodeHeader("ad", 0, 0, "srv");
  adShort.resize(80);
  Bytes adOneShort = accsim::EncodeHeader("ad", 0, 0, "srv");
  adOneShort.resize(91);
  Bytes header71 = accsim::EncodeHeader("xm", 0, 0, "srv");
  header71.resize(71);
  struct Case {
    const char* name;
    Bytes bad;
  } cases[] = {
      {"N 0", accsim::EncodeRaw(0, Bytes())},
      {"N 10", accsim::EncodeRaw(10, Pattern(10, 1))},
      {"N 71", accsim::EncodeRaw(71, header71)},
      {"ad shorter than its 92-byte header", accsim::EncodeRaw(80, adShort)},
      {"ad one byte short of its 92-byte header", accsim::EncodeRaw(91, adOneShort)},
      {"N one past the area", accsim::EncodeRaw(kMaxRecvFrameLen + 1, Pattern(kMaxRecvFrameLen + 1, 4))},
      {"N far past the area", accsim::EncodeRaw(300000, Pattern(300000, 5))},
      {"N just under 1 MiB", accsim::EncodeRaw(kAbsurdFrameLen, Pattern(kAbsurdFrameLen, 6))},
  };
  const Bytes good = accsim::EncodeXml("srv", "<root ord=\"next\" />");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SockPair sp;
    Bytes wire = Concat({c.bad, good});
    std::thread writer([&] { WriteAll(sp.peer, wire); });
    GuardedBuffer g;
    RecvFrameInfo info;
    EXPECT_EQ(RecvMessage(sp.unit, &g.buf, &info), -1);
    EXPECT_EQ(info.body, nullptr);
    EXPECT_TRUE(g.GuardIntact());
    ASSERT_EQ(RecvMessage(sp.unit, &g.buf, &info), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.body), "<root ord=\"next\" />");
    EXPECT_TRUE(g.GuardIntact());
    writer.join();
  }
}

// A frame that is all header, no body: read, with an empty body right
// after the header.
TEST(FrameReader, FramesOfExactlyTheirHeaderAreRead) {
  struct Case {
    const char* kind;
    uint32_t n;
    uint32_t bodyAt;
  } cases[] = {{"xm", 72, 72}, {"fl", 72, 72}, {"ad", 92, 92}, {"vd", 92, 92}};
  const Bytes good = accsim::EncodeXml("srv", "<root ord=\"next\" />");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.n));
    Bytes header = accsim::EncodeHeader(c.kind, 0, 0, "srv");
    header.resize(c.n, 0);
    SockPair sp;
    Bytes wire = Concat({accsim::EncodeRaw(c.n, header), good});
    std::thread writer([&] { WriteAll(sp.peer, wire); });
    GuardedBuffer g;
    RecvFrameInfo info;
    ASSERT_EQ(RecvMessage(sp.unit, &g.buf, &info), 0);
    EXPECT_EQ(info.length, c.n);
    EXPECT_EQ(info.bodyLen, 0u);
    EXPECT_EQ(info.body - info.header, static_cast<ptrdiff_t>(c.bodyAt));
    EXPECT_EQ(info.body[0], 0);
    ASSERT_EQ(RecvMessage(sp.unit, &g.buf, &info), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.body), "<root ord=\"next\" />");
    EXPECT_TRUE(g.GuardIntact());
    writer.join();
  }
}

TEST(FrameReader, AbsurdLengthClosesTheConnection) {
  SockPair sp;
  ASSERT_TRUE(WriteAll(sp.peer, Concat({accsim::EncodeRaw(kAbsurdFrameLen + 1, Pattern(100, 1)),
                                        accsim::EncodeXml("srv", "<root />")})));
  GuardedBuffer g;
  RecvFrameInfo info;
  auto t0 = Clock::now();
  EXPECT_EQ(RecvMessage(sp.unit, &g.buf, &info), -1);
  EXPECT_LT(MsSince(t0), 1000) << "no attempt to drain a megabyte";
  EXPECT_TRUE(g.GuardIntact());
  bool eof = false;
  ReadUntilEnd(sp.peer, 1000, &eof);
  EXPECT_TRUE(eof) << "the server side sees the connection end";
  EXPECT_EQ(RecvMessage(sp.unit, &g.buf, &info), -1);
}

// A session object with needLog set and its waits cut to 1 s; `fd`, when
// given, becomes its session socket (a copy, so the pair keeps its own).
struct LoggingLib {
  ServiceContext ctx;
  CAccessLib lib;
  explicit LoggingLib(int fd = -1) {
    ResetDouble();
    ctx.needLog = 1;
    lib.m_pContext = &ctx;
    lib.timing.recvWaitSec = 1;
    lib.timing.periodRecvWaitSec = 1;
    if (fd >= 0) lib.SetSocket(dup(fd));
    mkdir("/tmp/oem", 0755);
    mkdir("/tmp/oem/app", 0755);
    remove(kBugLogPath);
  }
};

// The reader's failures reach bug.log through the session's needLog, as
// the receive thread and the registration call it.
TEST(FrameReader, FailuresReturnMinusOneWithTheirBugLogLines) {
  const Bytes frame = accsim::EncodeXml("srv", "<root ord=\"x\" />");
  struct Case {
    const char* name;
    Bytes sent;  // then the server closes (or, for the time-outs, stays)
    bool closeAfter;
    bool period;
    bool waits;  // the failure comes only after the 1-s wait
    const char* tag;
    const char* text;
  } cases[] = {
      {"time-out", Bytes(), false, false, true, "SocketWait", "SocketWait recv (timeout)"},
      {"period time-out", Bytes(), false, true, true, "period SocketWait", "SocketWait recv (timeout)"},
      {"closed before the length", Bytes(), true, false, false, "Socket", "Socket recv < 4"},
      {"closed inside the length", Bytes(frame.begin(), frame.begin() + 3), true, false, false, "Socket",
       "Socket recv < 4"},
      {"closed inside the body", Bytes(frame.begin(), frame.end() - 1), true, false, false, "Socket",
       "Socket recv < len"},
      {"period reader closed inside the body", Bytes(frame.begin(), frame.end() - 1), true, true, false, "Socket",
       "Socket recv < len"},
      {"stalls inside the body", Bytes(frame.begin(), frame.end() - 1), false, false, true, "SocketWait",
       "SocketWait recv (timeout)"},
      {"absurd length", accsim::EncodeRaw(kAbsurdFrameLen + 1, Pattern(100, 1)), false, false, false, "Socket",
       "Socket recv len absurd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SockPair sp;
    ASSERT_TRUE(WriteAll(sp.peer, c.sent));
    if (c.closeAfter) {
      close(sp.peer);
      sp.peer = -1;
    }
    LoggingLib l(c.period ? sp.unit : -1);
    GuardedBuffer g;
    RecvFrameInfo info;
    auto t0 = Clock::now();
    const int rc = c.period ? l.lib.RecvPeriodMessage(&g.buf, &info) : l.lib.RecvMessage(sp.unit, &g.buf, &info);
    EXPECT_EQ(rc, -1);
    if (c.waits) {
      EXPECT_GE(MsSince(t0), 900);
    }
    EXPECT_LT(MsSince(t0), 3000);
    const std::string log = ReadText(kBugLogPath);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    const std::string want = std::string(", ") + c.tag + ":" + c.text + "(0)\n";
    EXPECT_TRUE(log.size() >= want.size() && log.compare(log.size() - want.size(), want.size(), want) == 0) << log;
    // needLog 0: nothing at all.
    remove(kBugLogPath);
    l.ctx.needLog = 0;
    SockPair quiet;
    if (c.closeAfter) {
      close(quiet.peer);
      quiet.peer = -1;
    }
    l.lib.timing.recvWaitSec = 0;
    EXPECT_EQ(l.lib.RecvMessage(quiet.unit, &g.buf, &info), -1);
    EXPECT_NE(access(kBugLogPath, F_OK), 0);
  }
}

TEST(FrameReader, PeriodReaderSkipsZeroAndHighBitLengthWords) {
  SockPair sp;
  ASSERT_TRUE(WriteAll(sp.peer, Concat({accsim::EncodeRaw(0, Bytes()), accsim::EncodeRaw(0x80000010u, Bytes()),
                                        accsim::EncodeXml("srv", "<root ord=\"period_resp_ret\" />")})));
  LoggingLib l(sp.unit);
  RecvBuffer buf;
  RecvFrameInfo info;
  ASSERT_EQ(l.lib.RecvPeriodMessage(&buf, &info), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(info.body), "<root ord=\"period_resp_ret\" />");
}

// A session socket given up over an absurd length is read no further: the
// frame behind it stays unread, and the session is told. A new connection
// starts whole.
TEST(FrameReader, GivenUpSessionSocketIsReadNoFurther) {
  TcpPair tp;
  ASSERT_GE(tp.peer, 0);
  LoggingLib l(tp.unit);
  const int fd = l.lib.Socket();
  const Bytes good = accsim::EncodeXml("srv", "<root ord=\"left\" />");
  ASSERT_TRUE(WriteAll(tp.peer, Concat({accsim::EncodeRaw(0xFFFFFFFFu, Bytes()), good})));
  RecvBuffer buf;
  RecvFrameInfo info;
  EXPECT_FALSE(l.lib.SocketGivenUp());
  EXPECT_EQ(l.lib.RecvMessage(fd, &buf, &info), -1);
  EXPECT_TRUE(l.lib.SocketGivenUp());
  const auto t0 = Clock::now();
  EXPECT_EQ(l.lib.RecvMessage(fd, &buf, &info), -1);
  EXPECT_EQ(l.lib.RecvPeriodMessage(&buf, &info), -1);
  EXPECT_LT(MsSince(t0), 500) << "no wait on a connection given up";
  uint8_t peek[8];
  EXPECT_EQ(recv(fd, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT), static_cast<ssize_t>(sizeof peek))
      << "the frame behind the absurd length is still unread";
  bool eof = false;
  ReadUntilEnd(tp.peer, 1000, &eof);
  EXPECT_TRUE(eof) << "the server side sees the connection end";

  SockPair next;
  l.lib.SetSocket(dup(next.unit));
  EXPECT_FALSE(l.lib.SocketGivenUp());
  ASSERT_TRUE(WriteAll(next.peer, good));
  ASSERT_EQ(l.lib.RecvPeriodMessage(&buf, &info), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(info.body), "<root ord=\"left\" />");
  // A socket other than the session's is shut down but marks nothing.
  SockPair other;
  ASSERT_TRUE(WriteAll(other.peer, accsim::EncodeRaw(kAbsurdFrameLen + 1, Bytes())));
  EXPECT_EQ(l.lib.RecvMessage(other.unit, &buf, &info), -1);
  EXPECT_FALSE(l.lib.SocketGivenUp());
}

// ================================================================ fl / xd

TEST(DataFrameBody, XmlLengthBounds) {
  struct Case {
    const char* name;
    uint32_t l;
    size_t bodyLen;
    int result;
    size_t dataLen;
  } cases[] = {
      {"no room for L", 0, 3, -1, 0},
      {"empty body", 0, 0, -1, 0},
      {"L 0, no data", 0, 4, 0, 0},
      {"L 0, all data", 0, 10, 0, 6},
      {"L fills the body", 6, 10, 0, 0},
      {"L one past", 7, 10, -1, 0},
      {"L negative as a signed word", 0x80000000u, 10, -1, 0},
      {"L all ones", 0xFFFFFFFFu, 10, -1, 0},
      {"L that wraps L + 4", 0xFFFFFFFCu, 4, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes body(c.bodyLen + 1, 0xEE);  // one byte beyond, never to be counted
    if (c.bodyLen >= 4) {
      body[0] = static_cast<uint8_t>(c.l);
      body[1] = static_cast<uint8_t>(c.l >> 8);
      body[2] = static_cast<uint8_t>(c.l >> 16);
      body[3] = static_cast<uint8_t>(c.l >> 24);
    }
    DataFrameBody out;
    ASSERT_EQ(ParseDataFrameBody(body.data(), c.bodyLen, &out), c.result);
    if (c.result == 0) {
      EXPECT_EQ(out.xml, body.data() + 4);
      EXPECT_EQ(out.xmlLen, c.l);
      EXPECT_EQ(out.data, body.data() + 4 + c.l);
      EXPECT_EQ(out.dataLen, c.dataLen);
    }
  }
}

TEST(DataFrameBody, ReceivedFramesWithBadXmlLengthAreRefused) {
  SockPair sp;
  Bytes bad = accsim::EncodeData("xd", "srv", "<root ord=\"transparent\" />", Bytes{1, 2});
  bad[4 + 72] = 0xFF;  // L now far past the body
  Bytes fl74 = accsim::EncodeHeader("fl", 0, 0, "");
  fl74.resize(74);
  ASSERT_TRUE(WriteAll(sp.peer, Concat({bad, accsim::EncodeRaw(74, fl74),
                                        accsim::EncodeTalkAudio("", 0, 0, Pattern(8, 0))})));
  RecvBuffer buf;
  RecvFrameInfo info;
  DataFrameBody body;
  ASSERT_EQ(RecvMessage(sp.unit, &buf, &info), 0);
  EXPECT_EQ(ParseDataFrame(info, &body), -1);
  ASSERT_EQ(RecvMessage(sp.unit, &buf, &info), 0);  // fl with N 74: no room for L
  EXPECT_EQ(ParseDataFrame(info, &body), -1);
  ASSERT_EQ(RecvMessage(sp.unit, &buf, &info), 0);
  EXPECT_EQ(ParseDataFrame(info, &body), -1) << "media frames have no XML length";
}

// ================================================================ SocketSend

class SocketSendTest : public testing::Test {
 protected:
  void SetUp() override {
    // Any SIGPIPE would end the test program.
    old_ = signal(SIGPIPE, SIG_DFL);
  }
  void TearDown() override { signal(SIGPIPE, old_); }
  sighandler_t old_ = SIG_DFL;
};

AccessFrame BigVideoFrame(size_t payload, uint8_t seed) {
  Bytes p = Pattern(payload, seed);
  return AccessFrame::Media(MakeVideoFrameHeader(kDevid38, true, false, 0, 1280, 720, 25, PackFrameTimeNow()),
                            p.data(), p.size());
}

TEST_F(SocketSendTest, SlowPeerWithTinyWindowGetsEveryByte) {
  TcpPair tp(2048, 4096);
  ASSERT_GE(tp.unit, 0);
  ASSERT_GE(tp.peer, 0);
  const AccessFrame frame = BigVideoFrame(100 * 1024, 1);
  Bytes got;
  std::thread reader([&] {
    uint8_t buf[512];
    while (got.size() < frame.size()) {
      ssize_t r = recv(tp.peer, buf, sizeof buf, 0);
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  EXPECT_EQ(SocketSend(tp.unit, frame.data(), frame.size()), static_cast<int>(frame.size()));
  reader.join();
  EXPECT_EQ(got, frame.bytes());
}

// A media frame sent as its prefix and its payload where they lie reaches
// the peer as the same bytes as the frame built whole, also when the tiny
// window makes each send end inside a piece or on a boundary.
TEST_F(SocketSendTest, FrameInPiecesArrivesAsTheWholeFrame) {
  const AccessFrame frame = BigVideoFrame(60 * 1024, 7);
  const uint8_t* f = frame.data();
  const size_t head = kFrameLenSize + kMediaFrameHeaderSize;
  struct Case {
    const char* name;
    std::vector<size_t> cuts;  // piece ends inside the frame, the last at its end
  } cases[] = {
      {"prefix and payload", {head, frame.size()}},
      {"an empty piece first", {0, head, frame.size()}},
      {"four pieces, one empty inside", {10, head, head, frame.size()}},
      {"one piece", {frame.size()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpPair tp(2048, 4096);
    ASSERT_GE(tp.peer, 0);
    std::vector<iovec> pieces;
    size_t from = 0;
    for (size_t cut : c.cuts) {
      pieces.push_back({const_cast<uint8_t*>(f + from), cut - from});
      from = cut;
    }
    Bytes got;
    std::thread reader([&] {
      uint8_t buf[700];
      while (got.size() < frame.size()) {
        ssize_t r = recv(tp.peer, buf, sizeof buf, 0);
        if (r <= 0) break;
        got.insert(got.end(), buf, buf + r);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    EXPECT_EQ(SocketSendPiecesFor(tp.unit, pieces.data(), static_cast<int>(pieces.size()), kSocketSendStallMs),
              static_cast<int>(frame.size()));
    reader.join();
    EXPECT_EQ(got, frame.bytes());
  }
  // What cannot be a frame is refused before anything is sent.
  TcpPair tp;
  ASSERT_GE(tp.unit, 0);
  iovec bad[5] = {{nullptr, 4}, {const_cast<uint8_t*>(f), 1}, {const_cast<uint8_t*>(f), 1},
                  {const_cast<uint8_t*>(f), 1}, {const_cast<uint8_t*>(f), 1}};
  EXPECT_EQ(SocketSendPiecesFor(tp.unit, bad, 1, 100), -1);
  EXPECT_EQ(SocketSendPiecesFor(tp.unit, bad + 1, 0, 100), -1);
  EXPECT_EQ(SocketSendPiecesFor(tp.unit, bad + 1, 5, 100), -1);
  EXPECT_EQ(SocketSendPiecesFor(-1, bad + 1, 1, 100), -1);
}

// A link slower than the limit allows for the whole frame, but never
// stalling for that long: the frame still goes out whole, however long it
// takes, and the connection stays up.
TEST_F(SocketSendTest, SlowButSteadyReaderGetsTheWholeFrame) {
  TcpPair tp(2048, 4096);
  ASSERT_GE(tp.peer, 0);
  const AccessFrame frame = BigVideoFrame(40 * 1024, 4);
  constexpr int kStallMs = 300;
  Bytes got;
  std::thread reader([&] {
    uint8_t buf[2048];
    while (got.size() < frame.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs / 6));
      ssize_t r = recv(tp.peer, buf, sizeof buf, 0);
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
  });
  const auto t0 = Clock::now();
  EXPECT_EQ(SocketSendFor(tp.unit, frame.data(), frame.size(), kStallMs), static_cast<int>(frame.size()));
  const long long ms = MsSince(t0);
  reader.join();
  EXPECT_EQ(got, frame.bytes());
  // Far longer than the limit in all: the limit is on stalls, not the frame.
  EXPECT_GT(ms, 2 * kStallMs);
  const AccessFrame next = AccessFrame::Xml(kDevid38, "<root />");
  std::thread drain([&] { ReadUntilEnd(tp.peer, 300); });
  EXPECT_EQ(SocketSend(tp.unit, next.data(), next.size()), static_cast<int>(next.size()));
  drain.join();
}

TEST_F(SocketSendTest, VanishedPeerFailsWithoutSigpipe) {
  TcpPair tp;
  ASSERT_GE(tp.peer, 0);
  close(tp.peer);
  tp.peer = -1;
  const AccessFrame frame = AccessFrame::Xml(kDevid38, "<root ord=\"period_resp\" sess=\"1\" />");
  int last = 0;
  // The first send may still land in the kernel before the reset arrives.
  for (int i = 0; i < 50 && last >= 0; ++i) {
    last = SocketSend(tp.unit, frame.data(), frame.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(last, -1);
  EXPECT_EQ(SocketSend(-1, frame.data(), frame.size()), -1);
}

TEST_F(SocketSendTest, StalledPeerTimesOutAndTornFrameShutsTheSocket) {
  TcpPair tp(4096, 4096);
  ASSERT_GE(tp.peer, 0);
  const AccessFrame frame = BigVideoFrame(1 << 20, 2);
  auto t0 = Clock::now();
  EXPECT_EQ(SocketSendFor(tp.unit, frame.data(), frame.size(), 300), -1);
  EXPECT_GE(MsSince(t0), 280);
  EXPECT_LT(MsSince(t0), 2000);
  // Part of the frame went out: the peer gets that part and then the end.
  bool eof = false;
  Bytes got = ReadUntilEnd(tp.peer, 2000, &eof);
  EXPECT_TRUE(eof);
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), frame.size());
  const AccessFrame next = AccessFrame::Xml(kDevid38, "<root />");
  EXPECT_EQ(SocketSend(tp.unit, next.data(), next.size()), -1);
}

TEST_F(SocketSendTest, TimeOutBeforeAnyByteKeepsTheConnection) {
  TcpPair tp(4096, 4096);
  ASSERT_GE(tp.peer, 0);
  // Fill every buffer on the way so not one byte of the frame fits.
  Bytes filler(65536, 0xAB);
  size_t filled = 0;
  for (;;) {
    ssize_t w = send(tp.unit, filler.data(), filler.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      w = send(tp.unit, filler.data(), filler.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (w <= 0) break;
    }
    filled += static_cast<size_t>(w);
  }
  const AccessFrame frame = AccessFrame::Xml(kDevid38, "<root ord=\"after\" />");
  EXPECT_EQ(SocketSendFor(tp.unit, frame.data(), frame.size(), 200), -1);
  // Drain the filler: the connection is still whole and the next frame goes out.
  std::thread reader([&] {
    Bytes got = ReadUntilEnd(tp.peer, 500);
    ASSERT_EQ(got.size(), filled + frame.size());
    EXPECT_TRUE(std::equal(frame.bytes().begin(), frame.bytes().end(), got.end() - static_cast<long>(frame.size())));
  });
  EXPECT_EQ(SocketSend(tp.unit, frame.data(), frame.size()), static_cast<int>(frame.size()));
  reader.join();
}

TEST_F(SocketSendTest, ConcurrentSendersNeverInterleave) {
  TcpPair tp(8192, 8192);
  ASSERT_GE(tp.peer, 0);
  constexpr int kThreads = 4;
  constexpr int kFrames = 40;
  std::atomic<int> failures{0};
  Bytes got;
  std::thread reader([&] { got = ReadUntilEnd(tp.peer, 1000); });
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      Bytes payload(30000 + static_cast<size_t>(t) * 100, static_cast<uint8_t>('A' + t));
      AccessFrame f = AccessFrame::Media(MakeAudioFrameHeader(kDevid38, 4, 0, 8000, 0), payload.data(), payload.size());
      for (int i = 0; i < kFrames; ++i)
        if (SocketSend(tp.unit, f.data(), f.size()) != static_cast<int>(f.size())) ++failures;
    });
  }
  for (auto& s : senders) s.join();
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  size_t left = 1;
  std::vector<accsim::Frame> frames = DecodeAll(got, &left);
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(frames.size(), static_cast<size_t>(kThreads * kFrames));
  int perThread[kThreads] = {};
  for (const accsim::Frame& f : frames) {
    ASSERT_TRUE(f.magicOk);
    ASSERT_FALSE(f.body.empty());
    int t = f.body[0] - 'A';
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(f.body.size(), 30000u + static_cast<size_t>(t) * 100);
    EXPECT_EQ(std::count(f.body.begin(), f.body.end(), f.body[0]), static_cast<long>(f.body.size()));
    ++perThread[t];
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(perThread[t], kFrames);
}

void NoOp(int) {}

TEST_F(SocketSendTest, SignalsDuringTheSendAreRetried) {
  struct sigaction sa = {}, old = {};
  sa.sa_handler = NoOp;  // no SA_RESTART: waits return EINTR
  sigaction(SIGUSR1, &sa, &old);
  TcpPair tp(2048, 4096);
  ASSERT_GE(tp.peer, 0);
  const AccessFrame frame = BigVideoFrame(200 * 1024, 3);
  std::atomic<bool> sending{true};
  pthread_t self = pthread_self();
  std::thread pest([&] {
    while (sending) {
      pthread_kill(self, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  Bytes got;
  std::thread reader([&] {
    uint8_t buf[1024];
    while (got.size() < frame.size()) {
      ssize_t r = recv(tp.peer, buf, sizeof buf, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  int sent = SocketSend(tp.unit, frame.data(), frame.size());
  sending = false;
  pest.join();
  reader.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(sent, static_cast<int>(frame.size()));
  EXPECT_EQ(got, frame.bytes());
}

// ================================================================ with accsim

TEST(FrameWithAccsim, LoginKeepaliveAndFileOverLoopback) {
  accsim::ServerOptions opt;
  opt.sess = 7;
  opt.time = "2024-05-06 07:08:09";
  opt.clientId = "C-1";
  accsim::AccServer server(opt);
  ASSERT_EQ(server.Start(), 0);

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(server.Port());
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);

  const AccessFrame login =
      AccessFrame::Xml(kDevid38, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root ord=\"dev_login\" >\n\t</root>");
  ASSERT_EQ(SocketSend(fd, login.data(), login.size()), static_cast<int>(login.size()));
  accsim::Frame seen;
  ASSERT_TRUE(server.WaitFrame([](const accsim::Frame& f) { return f.Text().find("dev_login") != std::string::npos; },
                               2000, &seen));
  EXPECT_EQ(seen.devid, kDevid38);
  EXPECT_EQ(seen.devidLenByte, 0xA6);

  RecvBuffer buf;
  RecvFrameInfo info;
  ASSERT_EQ(RecvMessage(fd, &buf, &info), 0);
  std::string reply(reinterpret_cast<const char*>(info.body));
  EXPECT_EQ(info.kind, kFrameXml);
  EXPECT_NE(reply.find("<root ord=\"dev_login_ret\""), std::string::npos) << reply;
  EXPECT_NE(reply.find("sess=\"7\""), std::string::npos);
  EXPECT_NE(reply.find("time=\"2024-05-06 07:08:09\""), std::string::npos);
  EXPECT_NE(reply.find("client_id=\"C-1\""), std::string::npos);

  const AccessFrame period = AccessFrame::Xml(kDevid38, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root\nord=\"period_resp\" sess=\"7\" />\n");
  ASSERT_EQ(SocketSend(fd, period.data(), period.size()), static_cast<int>(period.size()));
  ASSERT_EQ(RecvMessage(fd, &buf, &info), 0);
  reply = reinterpret_cast<const char*>(info.body);
  EXPECT_NE(reply.find("ord=\"period_resp_ret\" sess=\"7\""), std::string::npos) << reply;

  const Bytes data = Pattern(5000, 4);
  ASSERT_EQ(server.Send(accsim::EncodeData("fl", "", "<root ord=\"file\" id=\"3\" />", data)), 0);
  ASSERT_EQ(RecvMessage(fd, &buf, &info), 0);
  DataFrameBody body;
  ASSERT_EQ(ParseDataFrame(info, &body), 0);
  EXPECT_EQ(Bytes(body.data, body.data + body.dataLen), data);
  close(fd);
  server.Stop();
}

}  // namespace
