#include "file_send.h"

#include <errno.h>
#include <fcntl.h>
#include <mxml.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "access_frame.h"
#include "access_lib.h"
#include "access_session.h"
#include "access_util.h"
#include "dev_sdk_config.h"
#include "platform/shell_cmd.h"
#include "service_context.h"

namespace {

// The file-send block (one transfer at a time).
struct FileSendBlock {
  std::mutex mutex;  // the file mutex: checks, fills and starts
  std::atomic<int> busy{0};
  std::atomic<int> threadRunning{0};
  int session = 0;
  int transport = 1;
  int sock = -1;
  int deleteAfter = 0;
  char path[128] = {};
  char name[128] = {};
  int32_t id = 0;
  int fd = -1;
  struct sockaddr_in peer = {};
  ServiceContext* ctx = nullptr;
  CAccessLib* leaseOwner = nullptr;  // the session whose socket is leased
};
FileSendBlock g_block;

void DeleteSent(const char* path) {
  unlink(path);
  unlink((std::string(path) + ".ok").c_str());
}

// The end of a transfer: the thread's mark goes before busy, so a start
// that finds the block free never finds a thread still running.
void FinishBlock() {
  std::lock_guard<std::mutex> lock(g_block.mutex);
  if (g_block.fd >= 0) close(g_block.fd);
  g_block.fd = -1;
  if (g_block.deleteAfter == 1) DeleteSent(g_block.path);
  if (g_block.leaseOwner != nullptr) g_block.leaseOwner->ReleaseSocket(g_block.sock);
  g_block.leaseOwner = nullptr;
  g_block.threadRunning = 0;
  g_block.busy = 0;
}

void SendEndNotice(CAccessLib* lib, int sock) {
  char sess[16], id[16];
  snprintf(sess, sizeof sess, "%d", g_block.session);
  snprintf(id, sizeof id, "%d", g_block.id);
  const char* attrs[] = {"ord", "send_end", "sess", sess, "ret", "ok", "send_id", id};
  char text[512];
  if (BuildRootXml(text, sizeof text, attrs, 4) < 0) return;
  ResponsebackMessageKV(lib, sock, text, 0);
}

// Up to `cap` bytes of the file: a pipe, a /proc file or a file still being
// written may give less than asked before its end, and only the end may make
// a chunk short (a short chunk is the last). 0 at the end, -1 on an error.
ssize_t ReadChunk(int fd, uint8_t* buf, size_t cap) {
  size_t got = 0;
  while (got < cap) {
    const ssize_t n = read(fd, buf + got, cap - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Waits up to 3 s for room in the socket: 1 ready (a hang-up or an error
// too: the send that follows reports it), 0 on time-out, -1 when the wait
// itself fails. The log tells a reader that stopped from a broken socket.
int WaitRoom(int fd) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    pollfd p = {fd, POLLOUT, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    const int r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (r > 0 && (p.revents & POLLNVAL) != 0)) return -1;
    return r;
  }
}

void DownloadFileThread() {
  ServiceContext* ctx = g_block.ctx;
  CAccessLib* lib = ctx->accessLib;
  const int sock = g_block.sock;
  const std::string chunk = FileChunkText(g_block.id);  // built once per transfer
  const std::string devid = ctx->devid;
  auto frame = std::make_unique<uint8_t[]>(kFileChunk + 4 + 76 + chunk.size());
  auto data = std::make_unique<uint8_t[]>(kFileChunk);
  const size_t cap = kFileChunk + 4 + 76 + chunk.size();
  long long total = 0;
  while (g_block.busy.load() != 0) {
    const ssize_t n = ReadChunk(g_block.fd, data.get(), kFileChunk);
    if (n < 0) {
      // Not the end of the file: the server must not take what came so far
      // for the whole file.
      printf("DownloadFileThread read error: %s\n", strerror(errno));
      break;
    }
    total += n;
    printf("DownloadFileThread read =%d..%lld..\n", static_cast<int>(n), total);
    if (n == 0) {
      SendEndNotice(lib, sock);
      break;
    }
    const int len = BuildDataFrame(frame.get(), cap, "fl", devid, chunk.data(), chunk.size(), data.get(),
                                   static_cast<size_t>(n));
    if (len < 0) break;
    bool sent = false;
    if (g_block.transport == 1) {
      const int w = WaitRoom(sock);
      if (w < 0) {
        printf("close socket\nStreamCallBack select error");
        break;
      }
      if (w == 0) {
        printf("close socket\nStreamCallBack select timeout ");
        break;
      }
      sent = SocketSend(sock, frame.get(), static_cast<size_t>(len)) == len;
    } else {
      sent = sendto(sock, frame.get(), static_cast<size_t>(len), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&g_block.peer), sizeof g_block.peer) == len;
    }
    if (!sent) {
      // The server has not got the whole file: no end notice.
      printf("close socket\nStreamCallBack send error");
      break;
    }
    if (static_cast<size_t>(n) < kFileChunk) {
      SendEndNotice(lib, sock);
      break;
    }
  }
  if (g_block.busy.load() == 0) printf("DownloadFileThread return...");
  FinishBlock();
}

void ftp_upload_thread() {
  ServiceContext* ctx = g_block.ctx;
  const char* prompt = "/tmp/oem/mp3/fail.mp3";
  FtpArgs a;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(ctx->textMutex);
    const char* dir = ctx->ftpPath[0] != '\0' ? ctx->ftpPath : ctx->sdkAddr;
    ok = ctx->ftpIp[0] != '\0' && ctx->ftpPort.load() > 0 && g_block.name[0] != '\0';
    if (ok) a = BuildFtpArgs(ctx->ftpIp, ctx->ftpUser, ctx->ftpPwd, dir, g_block.name, ctx->ftpPort.load());
  }
  if (ok) {
    std::string shown;
    for (int i = 0; i < 9; ++i) {
      if (i == 3) continue;  // the password
      shown += (shown.empty() ? "" : " ") + a.argv[i];
    }
    printf("ftp cmd=%s\n", shown.c_str());
    const char* argv[10];
    for (int i = 0; i < 9; ++i) argv[i] = a.argv[i].c_str();
    argv[9] = nullptr;
    // Waited for: deleting the snapshot while the script reads it would
    // lose the upload. Its exit status is the script's own business.
    const int st = SystemRunArgv(argv, kFtpScriptLimitMs, 1u << 3);
    if (st != -1) prompt = "/tmp/oem/mp3/suc.mp3";
  }
  FinishBlock();
  dev_sdk_play_audio_file(prompt, 1, 0);
}

// Starts the block's thread; 2 when one still runs (its file is then closed).
int StartThread(void (*body)()) {
  if (g_block.threadRunning.load() != 0) {
    if (g_block.fd >= 0) close(g_block.fd);
    g_block.fd = -1;
    if (g_block.leaseOwner != nullptr) g_block.leaseOwner->ReleaseSocket(g_block.sock);
    g_block.leaseOwner = nullptr;
    g_block.busy = 0;
    return 2;
  }
  g_block.threadRunning = 1;
  g_block.busy = 1;
  std::thread(body).detach();
  return 0;
}

}  // namespace

std::string FileChunkText(int id) {
  char idText[16];
  snprintf(idText, sizeof idText, "%d", id);
  const char* attrs[] = {"tp", "0", "id", idText};
  char text[128];
  if (BuildRootXml(text, sizeof text, attrs, 2) < 0) return std::string();
  return text;
}

FtpArgs BuildFtpArgs(const char* ip, const char* user, const char* pwd, const char* dir, const char* name,
                     int port) {
  FtpArgs a;
  a.argv[0] = kFtpScript;
  a.argv[1] = ip;
  a.argv[2] = user;
  a.argv[3] = pwd;
  a.argv[4] = dir;
  a.argv[5] = "/tmp/oem/app";
  a.argv[6] = name;
  a.argv[7] = std::to_string(port);
  a.argv[8] = std::string("ARC") + name;
  return a;
}

bool FileSendBusy() { return g_block.busy.load() != 0; }

bool FileSendWaitIdle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (g_block.busy.load() != 0 || g_block.threadRunning.load() != 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int StartDownloadFile(CAccessUtil* util, const MediaReq* req, const struct sockaddr_in* addr, int sock) {
  ServiceContext* const ctx = util->m_pContext;
  if (req == nullptr || ctx == nullptr) return -1;
  std::lock_guard<std::mutex> lock(g_block.mutex);
  if (g_block.busy.load() != 0) return 0;
  if (ctx->deviceLib == nullptr) return -2;
  if (sock < 0) return -3;
  CAccessLib* lib = ctx->accessLib;
  // The transfer holds the session socket: its number is not reused under it.
  const int leased = lib != nullptr ? lib->AcquireSocket() : -1;
  if (leased != sock) {
    if (lib != nullptr) lib->ReleaseSocket(leased);
    return -3;
  }
  const int fd = open(req->path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    printf("open file %s fail\n", req->path);
    lib->ReleaseSocket(leased);
    return -1;
  }
  printf("open file %s ok\n", req->path);
  g_block.ctx = ctx;
  g_block.leaseOwner = lib;
  g_block.sock = sock;
  if (addr != nullptr) g_block.peer = *addr;
  g_block.fd = fd;
  snprintf(g_block.path, sizeof g_block.path, "%s", req->path);
  g_block.id = req->id;
  g_block.session = req->session;
  g_block.transport = req->transport;
  g_block.deleteAfter = req->deleteAfterSend;
  const int rc = StartThread(DownloadFileThread);
  if (rc == 0) printf("start thd DownloadFileThread ok\n");
  return rc;
}

int StartFtpUpload(CAccessUtil* util, const MediaReq* req) {
  ServiceContext* const ctx = util->m_pContext;
  if (req == nullptr || ctx == nullptr) return -1;
  std::lock_guard<std::mutex> lock(g_block.mutex);
  if (g_block.busy.load() != 0) return 0;
  g_block.ctx = ctx;
  g_block.leaseOwner = nullptr;
  g_block.fd = -1;
  snprintf(g_block.path, sizeof g_block.path, "%s", req->path);
  snprintf(g_block.name, sizeof g_block.name, "%s", req->name);
  g_block.id = req->id;
  g_block.session = req->session;
  g_block.transport = req->transport;
  g_block.deleteAfter = req->deleteAfterSend;
  printf("open file %s ok\n", req->path);
  return StartThread(ftp_upload_thread);
}
