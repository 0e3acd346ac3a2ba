// CRC-32 and MD5 against zlib, Python's zlib/hashlib and md5sum; hex text.
#include "platform/checksum.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hex_text.h"

namespace {

std::string Output(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::vector<unsigned char> Pattern(size_t n) {
  std::vector<unsigned char> v(n);
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v[i] = static_cast<unsigned char>(x);
  }
  return v;
}

std::string WriteFile(const std::vector<unsigned char>& data, size_t n) {
  std::string path = "/tmp/sum_" + std::to_string(n);
  FILE* f = fopen(path.c_str(), "wb");
  if (data.size()) fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  return path;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(Crc32, TableIsZlibs) {
  const z_crc_t* z = get_crc_table();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(static_cast<uint32_t>(z[i]), CRC_Table[i]) << i;
}

TEST(Checksums, BuffersAndFilesAgreeWithPythonAndMd5sum) {
  const size_t sizes[] = {0, 1, 55, 56, 63, 64, 65, 4095, (1u << 20) + 7};
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    std::vector<unsigned char> data = Pattern(n);
    std::string path = WriteFile(data, n);
    std::string py = Output("/usr/bin/python3 -c \"import zlib,hashlib,sys; d=open('" + path +
                         "','rb').read(); print('%08x %s' % (zlib.crc32(d), hashlib.md5(d).hexdigest()))\"");
    ASSERT_EQ(41u, py.size()) << py;
    uint32_t want_crc = static_cast<uint32_t>(strtoul(py.substr(0, 8).c_str(), nullptr, 16));
    std::string want_md5 = py.substr(9);

    EXPECT_EQ(want_crc, Crc32Buffer(data.data(), static_cast<uint32_t>(n)));
    EXPECT_EQ(want_crc, Crc32Buffer2(data.data(), static_cast<uint32_t>(n)));
    uint32_t file_crc = 1;
    ASSERT_EQ(0, GetFileCrc(path.c_str(), &file_crc));
    EXPECT_EQ(want_crc, file_crc);

    char hex[33];
    EXPECT_EQ(32, Md5HexString(hex, data.data(), static_cast<uint32_t>(n)));
    EXPECT_EQ(want_md5, Lower(hex));
    for (char c : std::string(hex)) EXPECT_FALSE(islower(static_cast<unsigned char>(c))) << "upper case";

    char file_md5[40];
    ASSERT_EQ(0, GetFileMd5(path.c_str(), file_md5, sizeof(file_md5)));
    EXPECT_EQ(want_md5, Lower(file_md5));

    char sum[33] = {};
    ASSERT_EQ(0, Md5sumFile(path.c_str(), sum, sizeof(sum)));
    EXPECT_EQ(want_md5, sum) << "md5sum's own digits";
    unlink(path.c_str());
  }
}

TEST(Checksums, ReadOnlyFilesAndFailures) {
  // The host's tree is read-only here: a read that asked for write access fails.
  const char* ro = "/usr/bin/python3";
  std::string py = Output(std::string("/usr/bin/python3 -c \"import zlib,hashlib; d=open('") + ro +
                       "','rb').read(); print('%08x %s' % (zlib.crc32(d), hashlib.md5(d).hexdigest()))\"");
  ASSERT_EQ(41u, py.size());
  uint32_t crc = 0;
  ASSERT_EQ(0, GetFileCrc(ro, &crc));
  EXPECT_EQ(py.substr(0, 8), [&] { char b[9]; snprintf(b, sizeof(b), "%08x", crc); return std::string(b); }());
  char md5[33];
  ASSERT_EQ(0, GetFileMd5(ro, md5, sizeof(md5)));
  EXPECT_EQ(py.substr(9), Lower(md5));

  EXPECT_EQ(-1, GetFileCrc("/tmp/no/such/file", &crc));
  EXPECT_EQ(-1, GetFileMd5("/tmp/no/such/file", md5, sizeof(md5)));
  EXPECT_EQ(-1, Md5sumFile("/tmp/no/such/file", md5, sizeof(md5)));
  EXPECT_EQ(-1, Md5sumFile(ro, md5, 31)) << "a buffer below 32";
  char small[10];
  ASSERT_EQ(0, GetFileMd5(ro, small, sizeof(small)));
  EXPECT_EQ(Lower(md5).substr(0, 9), Lower(small)) << "cut to size - 1";
}

TEST(Checksums, NamesWithShellCharactersReachMd5sumWhole) {
  const char* path = "/tmp/a b;$(touch x)";
  FILE* f = fopen(path, "w");
  fputs("abc", f);
  fclose(f);
  char sum[33] = {};
  ASSERT_EQ(0, Md5sumFile(path, sum, sizeof(sum)));
  EXPECT_STREQ("900150983cd24fb0d6963f7d28e17f72", sum);
  unlink(path);
}

TEST(Md5, Rfc1321TestSuite) {
  struct Case {
    const char* in;
    const char* md5;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) {
    char hex[33];
    Md5HexString(hex, c.in, static_cast<uint32_t>(strlen(c.in)));
    EXPECT_STREQ(c.md5, hex) << '"' << c.in << '"';

    // The same through updates of every size, and the context cleared after.
    Md5Context ctx;
    Md5Init(&ctx);
    size_t len = strlen(c.in);
    for (size_t i = 0, step = 1; i < len; i += step, ++step) {
      Md5Update(&ctx, c.in + i, static_cast<uint32_t>(std::min(step, len - i)));
    }
    unsigned char digest[16];
    Md5Final(digest, &ctx);
    char piece[33];
    for (int i = 0; i < 16; ++i) snprintf(piece + 2 * i, 3, "%02X", digest[i]);
    EXPECT_STREQ(c.md5, piece);
    Md5Context zero;
    memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(0, memcmp(&zero, &ctx, sizeof(ctx)));
  }
}

TEST(Md5, EncodeDecodeAreLittleEndian) {
  uint32_t words[2] = {0x04030201u, 0xDDCCBBAAu};
  unsigned char bytes[8];
  Md5Encode(bytes, words, 8);
  const unsigned char want[8] = {1, 2, 3, 4, 0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(0, memcmp(want, bytes, 8));
  uint32_t back[2];
  Md5Decode(back, bytes, 8);
  EXPECT_EQ(words[0], back[0]);
  EXPECT_EQ(words[1], back[1]);
}

TEST(Crc32, EmptyIsZero) { EXPECT_EQ(0u, Crc32Buffer("x", 0)); }

TEST(HexText, DigitsAndBytes) {
  struct Digit {
    char c;
    int v;
  } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', 0}, {'G', 0}, {' ', 0}, {'\0', 0}};
  for (const Digit& d : digits) EXPECT_EQ(d.v, HexDigitValue(d.c)) << d.c;

  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(0, HexToBytes("0aFf7", 5, out));
  EXPECT_EQ(0x0A, out[0]);
  EXPECT_EQ(0xFF, out[1]);
  EXPECT_EQ(0xEE, out[2]) << "an odd last digit is left";
  EXPECT_EQ(0, HexToBytes2("zz10", 4, out));
  EXPECT_EQ(0x00, out[0]);
  EXPECT_EQ(0x10, out[1]);

  const uint8_t bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  struct Out {
    int size;
    int rc;
    const char* text;
  } outs[] = {{0, -1, nullptr}, {1, 0, ""}, {2, 0, ""}, {3, 0, "de"}, {6, 0, "dead"}, {8, 0, "deadbe"},
              {9, 0, "deadbeef"}, {20, 0, "deadbeef"}};
  for (const Out& o : outs) {
    char text[32];
    memset(text, 'x', sizeof(text));
    EXPECT_EQ(o.rc, BytesToHexStr(bytes, 4, text, o.size)) << o.size;
    if (o.text) {
      EXPECT_STREQ(o.text, text) << o.size;
    }
    EXPECT_EQ('x', text[o.size > 0 ? o.size : 0]) << "nothing past the buffer";
  }
}

}  // namespace
