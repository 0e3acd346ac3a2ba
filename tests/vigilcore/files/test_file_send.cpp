// Sending files: DownloadFileThread's "fl" frames read by accsim's own
// decoder on the other end of the session socket, and the FTP upload with a
// recording script.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "acc_codec.h"
#include "access_util.h"
#include "dispatch_fixture.h"
#include "file_send.h"
#include "peer_netns.h"
#include "platform/shell_cmd.h"
#include "file_test_util.h"
#include "sandbox_guard.h"

namespace {

using filetest::Bytes;
using filetest::Put;

struct Received {
  std::vector<size_t> chunks;
  std::string data;
  std::vector<std::string> ids;
  int ends = 0;
  std::string endText;
};

// Reads frames until `ms` pass without any.
Received ReadFrames(int fd, int ms) {
  Received r;
  accsim::StreamDecoder dec;
  uint8_t buf[65536];
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    dec.Feed(buf, static_cast<size_t>(n));
    accsim::Frame f;
    while (dec.Next(&f) == accsim::StreamDecoder::kFrame) {
      if (f.kind == "fl") {
        r.chunks.push_back(f.data.size());
        r.data.append(f.data.begin(), f.data.end());
        r.ids.push_back(f.xml);
      } else if (f.kind == "xm" && f.Text().find("send_end") != std::string::npos) {
        ++r.ends;
        r.endText = f.Text();
      }
    }
  }
  return r;
}

class FileSend : public DispatchTest {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(vctest::InsideSandbox(&why)) << why;
    DispatchTest::SetUp();
    mkdir("/tmp/oem/mp3", 0755);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    lib->SetSocket(sv[0]);
    snprintf(ctx.devid, sizeof ctx.devid, "DEV-1");
    util.m_pContext = &ctx;
    ctx.accessUtil = &util;
  }
  void TearDown() override {
    EXPECT_TRUE(FileSendWaitIdle(5000));
    close(sv[1]);
    DispatchTest::TearDown();
  }
  int Start(const std::string& path, int id) {
    MediaReq req{};
    req.id = id;
    req.transport = 1;
    req.session = 7;
    snprintf(req.path, sizeof req.path, "%s", path.c_str());
    sockaddr_in a{};
    return StartDownloadFile(&util, &req, &a, sv[0]);
  }
  void SetFtp(const char* pwd, const char* path) {
    snprintf(ctx.ftpIp, sizeof ctx.ftpIp, "192.168.1.100");
    snprintf(ctx.ftpUser, sizeof ctx.ftpUser, "cam");
    snprintf(ctx.ftpPwd, sizeof ctx.ftpPwd, "%s", pwd);
    snprintf(ctx.ftpPath, sizeof ctx.ftpPath, "%s", path);
    ctx.ftpPort = 2121;
  }
  // Uploads a snapshot of /tmp/oem/app (with its .ok mark) and waits.
  MediaReq Upload(const std::string& name, const std::string& bytes, int waitMs) {
    Put("/tmp/oem/app/" + name, bytes);
    Put("/tmp/oem/app/" + name + ".ok", "");
    MediaReq req{};
    req.transport = 1;
    req.deleteAfterSend = 1;
    snprintf(req.path, sizeof req.path, "/tmp/oem/app/%s", name.c_str());
    snprintf(req.name, sizeof req.name, "%s", name.c_str());
    EXPECT_EQ(StartFtpUpload(&util, &req), 0);
    EXPECT_TRUE(FileSendWaitIdle(waitMs));
    EXPECT_NE(access(req.path, F_OK), 0);
    EXPECT_NE(access((std::string(req.path) + ".ok").c_str(), F_OK), 0);
    return req;
  }
  static bool Prompted(const std::string& mp3) {
    const std::string call = "dev_sdk_play_audio_file(/tmp/oem/mp3/" + mp3 + ",1,0)";
    for (int i = 0; i < 50 && !g_journal.Has(call); ++i) usleep(10000);
    return g_journal.Has(call);
  }
  int sv[2] = {-1, -1};
  CAccessUtil util;
};

TEST_F(FileSend, ChunksThenOneEndNotice) {
  const struct {
    size_t size;
    std::vector<size_t> chunks;
  } cases[] = {
      {10239, {10239}},
      {20480, {10240, 10240}},
      {10241, {10240, 1}},
      {0, {}},
  };
  int id = 70000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string data = Bytes(c.size, static_cast<unsigned>(c.size));
    Put("/tmp/oem/app/send.dat", data);
    ASSERT_EQ(Start("/tmp/oem/app/send.dat", id), 0);
    const Received r = ReadFrames(sv[1], 500);
    EXPECT_EQ(r.chunks, c.chunks);
    EXPECT_TRUE(r.data == data);
    EXPECT_EQ(r.ends, 1);
    EXPECT_EQ(r.endText, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root ord=\"send_end\" sess=\"7\"\nret=\"ok\" send_id=\"" +
                             std::to_string(id) + "\" />\n");
    for (const std::string& x : r.ids)
      EXPECT_EQ(x, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root tp=\"0\" id=\"" + std::to_string(id) + "\" />\n");
    ASSERT_TRUE(FileSendWaitIdle(2000));
    ++id;
  }
}

TEST_F(FileSend, RefusalsAndBusy) {
  Put("/tmp/oem/app/big.dat", Bytes(1 << 20, 3));
  EXPECT_EQ(Start("/tmp/oem/app/none", 1), -1);
  EXPECT_EQ(Start("/tmp/oem/app/big.dat", 1), 0);
  // While the first is under way a second start is dropped.
  EXPECT_EQ(Start("/tmp/oem/app/big.dat", 2), 0);
  const Received r = ReadFrames(sv[1], 500);
  EXPECT_EQ(r.data.size(), 1u << 20);
  EXPECT_EQ(r.ends, 1);
  ASSERT_TRUE(FileSendWaitIdle(2000));
  MediaReq req{};
  sockaddr_in a{};
  EXPECT_EQ(StartDownloadFile(&util, &req, &a, -1), -3);
  ctx.deviceLib = nullptr;
  EXPECT_EQ(StartDownloadFile(&util, &req, &a, sv[0]), -2);
  ctx.deviceLib = &dev;
}

TEST_F(FileSend, StalledReaderEndsWithoutEndNotice) {
  Put("/tmp/oem/app/big.dat", Bytes(8 << 20, 4));
  // The thread's log, to tell a time-out from a broken socket.
  fflush(stdout);
  const int saved = dup(1), log = open("/tmp/stall.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(log, 0);
  dup2(log, 1);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Start("/tmp/oem/app/big.dat", 9), 0);
  // Nobody reads: the socket fills and the sender gives up.
  const bool idle = FileSendWaitIdle(8000);
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(log);
  ASSERT_TRUE(idle);
  const std::string text = vctest::ReadFile("/tmp/stall.log");
  EXPECT_NE(text.find("StreamCallBack select timeout"), std::string::npos) << text.substr(text.size() > 300 ? text.size() - 300 : 0);
  EXPECT_EQ(text.find("StreamCallBack select error"), std::string::npos);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(s, 5.0);
  EXPECT_GT(s, 2.5);
  const Received r = ReadFrames(sv[1], 300);
  EXPECT_EQ(r.ends, 0);
}

// Sources that give less than a chunk before their end (a pipe fed in
// pieces) still cross whole in full chunks; one whose read fails (a folder)
// is not announced as a whole file.
TEST_F(FileSend, ShortReadsAndReadErrors) {
  const std::string data = Bytes(25000, 8);
  mkdir("/tmp/oem/app/folder", 0755);
  // A sender that gives up early closes the pipe under the writer.
  signal(SIGPIPE, SIG_IGN);
  const struct {
    const char* name;
    bool fifo;
    std::vector<size_t> chunks;
    int ends;
  } cases[] = {
      {"pipe fed 3000 bytes at a time", true, {10240, 10240, 4520}, 1},
      {"a folder: read fails", false, {}, 0},
  };
  int id = 73000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.fifo ? "/tmp/oem/app/feed.fifo" : "/tmp/oem/app/folder";
    std::thread writer;
    if (c.fifo) {
      unlink(path.c_str());
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      writer = std::thread([&] {
        const int fd = open(path.c_str(), O_WRONLY);
        for (size_t at = 0; fd >= 0 && at < data.size(); at += 3000) {
          const size_t n = std::min<size_t>(3000, data.size() - at);
          if (write(fd, data.data() + at, n) != static_cast<ssize_t>(n)) break;
          usleep(20000);
        }
        if (fd >= 0) close(fd);
      });
    }
    ASSERT_EQ(Start(path, id), 0);
    const Received r = ReadFrames(sv[1], 500);
    if (writer.joinable()) writer.join();
    EXPECT_EQ(r.chunks, c.chunks);
    if (c.ends == 1) {
      EXPECT_TRUE(r.data == data);
    }
    EXPECT_EQ(r.ends, c.ends);
    ASSERT_TRUE(FileSendWaitIdle(2000));
    ++id;
  }
}

// A slow reader that pauses for less than the send limit, twice, gets the
// whole file and one send_end: only a reader that stops for good ends the
// transfer.
TEST_F(FileSend, SlowReaderGetsTheWholeFile) {
  const std::string data = Bytes(1 << 20, 12);  // several times what the socket holds
  Put("/tmp/oem/app/slow.dat", data);
  ASSERT_EQ(Start("/tmp/oem/app/slow.dat", 74000), 0);
  Received r;
  accsim::StreamDecoder dec;
  std::vector<uint8_t> buf(65536);
  size_t read = 0;
  int pauses = 0;
  for (;;) {
    struct pollfd p = {sv[1], POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) break;
    const ssize_t n = ::read(sv[1], buf.data(), buf.size());
    if (n <= 0) break;
    read += static_cast<size_t>(n);
    // At a third and two thirds of the file: 1.5 s without reading.
    if (pauses < 2 && read > (pauses + 1) * data.size() / 3) {
      usleep(1500000);
      ++pauses;
    }
    dec.Feed(buf.data(), static_cast<size_t>(n));
    accsim::Frame f;
    while (dec.Next(&f) == accsim::StreamDecoder::kFrame) {
      if (f.kind == "fl") r.data.append(f.data.begin(), f.data.end());
      if (f.kind == "xm" && f.Text().find("send_end") != std::string::npos) ++r.ends;
    }
  }
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(r.data.size(), data.size());
  EXPECT_TRUE(r.data == data);
  EXPECT_EQ(r.ends, 1);
}

TEST_F(FileSend, FtpUploadArgumentsWaitAndSecret) {
  const char* pwd = "Zq9-secret-77";
  SetFtp(pwd, "/up/door");
  // The script copies the file while it runs: the upload must find it.
  Put("/tmp/oem/app/ftp_up.sh",
      "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > /tmp/ftp_args\nsleep 0.3\n"
      "cp \"$5/$6\" /tmp/ftp_copy\n",
      0755);
  const std::string jpeg = Bytes(5000, 5);
  MediaReq req = Upload("snap1.jpeg", jpeg, 5000);
  EXPECT_EQ(vctest::ReadFile("/tmp/ftp_args"),
            std::string("192.168.1.100\ncam\n") + pwd + "\n/up/door\n/tmp/oem/app\nsnap1.jpeg\n2121\nARCsnap1.jpeg\n");
  EXPECT_TRUE(vctest::ReadFile("/tmp/ftp_copy") == jpeg);
  EXPECT_TRUE(Prompted("suc.mp3"));
  char line[512];
  ASSERT_GE(SystemCmdRecent(0, line, sizeof line), 0);
  EXPECT_EQ(std::string(line).find(pwd), std::string::npos) << line;

  // No server address: fail prompt, the block free again.
  ctx.ftpIp[0] = '\0';
  g_journal.Clear();
  ASSERT_EQ(StartFtpUpload(&util, &req), 0);
  ASSERT_TRUE(FileSendWaitIdle(2000));
  EXPECT_TRUE(Prompted("fail.mp3"));
  EXPECT_FALSE(FileSendBusy());
}

// The testbed's script against a real FTP server on the network side.
TEST_F(FileSend, SnapshotReachesTheFtpServer) {
  const char* pwd = "Kx7-upload-Pw";
  system("rm -rf /tmp/ftproot /tmp/ftp_journal");
  char cmd[1024];
  snprintf(cmd, sizeof cmd,
           "/usr/bin/python3 %s/ftp_server.py 192.168.1.100 2121 /tmp/ftproot cam %s /tmp/ftp_journal "
           ">/tmp/ftpd.log 2>&1 & echo $! > /tmp/ftpd.pid",
           VC_FIRMWARE_DIR, pwd);
  ASSERT_EQ(vctest::PeerSystem(cmd), 0);
  for (int i = 0; i < 300 && access("/tmp/ftp_journal", F_OK) != 0; ++i) usleep(10000);
  usleep(200000);
  ASSERT_EQ(system("cp " VC_FIRMWARE_DIR "/ftp_up.sh /tmp/oem/app/ftp_up.sh"), 0);
  SetFtp(pwd, "/door/one");
  const std::string jpeg = Bytes(300000, 11);
  Upload("cap.jpeg", jpeg, 20000);
  EXPECT_TRUE(vctest::ReadFile("/tmp/ftproot/door/one/ARCcap.jpeg") == jpeg);
  EXPECT_NE(vctest::ReadFile("/tmp/ftp_journal").find("\"path\": \"/tmp/ftproot/door/one/ARCcap.jpeg\", \"size\": 300000"),
            std::string::npos)
      << vctest::ReadFile("/tmp/ftp_journal");
  EXPECT_TRUE(Prompted("suc.mp3"));
  // The password is in no line the unit keeps.
  for (int back = 0; back < 4; ++back) {
    char line[1024];
    if (SystemCmdRecent(back, line, sizeof line) < 0) break;
    EXPECT_EQ(std::string(line).find(pwd), std::string::npos) << line;
  }
  vctest::PeerSystem("kill $(cat /tmp/ftpd.pid)");
}

}  // namespace
