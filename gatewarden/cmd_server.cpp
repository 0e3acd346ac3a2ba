// The configuration port: one acceptor thread and one thread for each
// connection being served, at most kCmdServerMaxClients at a time.
#include "cmd_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "cmd_commands.h"
#include "log_mask.h"
#include "xml_text.h"

namespace {

struct Slot {
  std::thread thread;
  std::atomic<bool> busy{false};
  std::mutex fdMutex;  // the descriptor is closed and shut down under it
  int fd = -1;
};

struct CmdServerState {
  std::atomic<int> listenFd{-1};  // -1: no socket
  std::atomic<bool> running{false};
  std::thread acceptor;
  std::mutex slotsMutex;  // the slots' threads and their hand-over
  Slot slots[kCmdServerMaxClients];
};

CmdServerState g_server;

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for `events` on fd until the deadline: 1 ready, 0 time-out, -1 error.
int WaitFor(int fd, short events, int64_t deadline) {
  for (;;) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r > 0) return (p.revents & events) != 0 ? 1 : ((p.revents & (POLLERR | POLLNVAL)) != 0 ? -1 : 1);
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

enum class Io { kOk, kTimeout, kFailed };

// Reads exactly n bytes before the deadline; the request may come in pieces.
Io ReadFull(int fd, char* buf, size_t n, int64_t deadline) {
  size_t got = 0;
  while (got < n) {
    const int w = WaitFor(fd, POLLIN, deadline);
    if (w == 0) return Io::kTimeout;
    if (w < 0) return Io::kFailed;
    const ssize_t r = recv(fd, buf + got, n - got, 0);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) return Io::kFailed;
    got += static_cast<size_t>(r);
  }
  return Io::kOk;
}

// Sends all of `data` before the deadline; a closed peer fails the send,
// never the process.
Io SendAll(int fd, const char* data, size_t n, int64_t deadline, ssize_t* last) {
  size_t sent = 0;
  while (sent < n) {
    const int w = WaitFor(fd, POLLOUT, deadline);
    if (w == 0) return Io::kTimeout;
    if (w < 0) return Io::kFailed;
    const ssize_t r = send(fd, data + sent, n - sent, MSG_NOSIGNAL);
    *last = r;
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) return Io::kFailed;
    sent += static_cast<size_t>(r);
  }
  return Io::kOk;
}

struct MxmlTop {
  mxml_node_t* node = nullptr;
  ~MxmlTop() {
    if (node != nullptr) mxmlDelete(node);
  }
};

mxml_node_t* FindRoot(mxml_node_t* top) {
  return mxmlFindElement(top, top, "root", nullptr, nullptr, MXML_DESCEND);
}

void Serve(int fd) {
  const int64_t deadline = NowMs() + kCmdBudgetMs;
  char buf[kCmdBufferSize + 1];
  unsigned char head[4];
  Io io = ReadFull(fd, reinterpret_cast<char*>(head), sizeof head, deadline);
  if (io != Io::kOk) {
    printf(io == Io::kTimeout ? "select time out\n" : "recv data fail!\n");
    return;
  }
  const uint32_t n = (static_cast<uint32_t>(head[0]) << 24) | (static_cast<uint32_t>(head[1]) << 16) |
                     (static_cast<uint32_t>(head[2]) << 8) | static_cast<uint32_t>(head[3]);
  printf("recv data %u!\n", static_cast<unsigned>(n));
  if (n == 0 || n > kCmdMaxRequest) {
    printf("request length %u out of range, closed\n", static_cast<unsigned>(n));
    return;
  }
  io = ReadFull(fd, buf, n, deadline);
  if (io != Io::kOk) {
    printf(io == Io::kTimeout ? "select time out\n" : "recv data fail!\n");
    return;
  }
  buf[n] = '\0';
  if (buf[0] == '\0') return;
  printf("recv xml_buf=%s\n", LogSafeCommandText(buf).c_str());
  if (HoldsUtf16Mark(buf)) return;

  // Parsed below a node of our own: on a malformed text Mini-XML leaves the
  // nodes it built under the given parent.
  MxmlTop top;
  top.node = mxmlNewElement(MXML_NO_PARENT, "#doc");
  if (top.node == nullptr) return;
  if (mxmlLoadString(top.node, buf, MXML_OPAQUE_CALLBACK) == nullptr) return;
  mxml_node_t* root = FindRoot(top.node);
  if (root == nullptr) return;

  std::string reply;
  if (RunCmdRequest(root, &reply) != CmdOutcome::kReply) return;
  std::string frame;
  const uint32_t len = static_cast<uint32_t>(reply.size());
  frame.push_back(static_cast<char>(len >> 24));
  frame.push_back(static_cast<char>(len >> 16));
  frame.push_back(static_cast<char>(len >> 8));
  frame.push_back(static_cast<char>(len));
  frame += reply;
  ssize_t last = 0;
  io = SendAll(fd, frame.data(), frame.size(), deadline, &last);
  if (io == Io::kTimeout) printf("send timeout\n");
  if (io == Io::kFailed) printf("send data fail=%d!\n", static_cast<int>(last));
}

void ConnectionMain(Slot* slot, int fd) {
  Serve(fd);
  fflush(stdout);
  {
    std::lock_guard<std::mutex> lock(slot->fdMutex);
    slot->fd = -1;
    close(fd);
  }
  slot->busy.store(false);
}

// A free slot with its previous thread joined, or null when all are busy.
Slot* TakeSlot() {
  for (Slot& s : g_server.slots) {
    if (s.busy.load()) continue;
    if (s.thread.joinable()) s.thread.join();
    s.busy.store(true);
    return &s;
  }
  return nullptr;
}

bool RetryAtOnce(int err) { return err == EINTR || err == ECONNABORTED; }

void AcceptorMain() {
  while (g_server.running.load()) {
    const int lfd = g_server.listenFd.load();
    if (lfd < 0) break;
    printf("create KeepaliveThread\n");
    const int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      if (!g_server.running.load()) break;
      printf("ignore error accept() %s\n", strerror(err));
      // Out of descriptors or memory: the pending client waits in the
      // backlog until a served one frees what it held.
      if (!RetryAtOnce(err)) usleep(100 * 1000);
      continue;
    }
    std::lock_guard<std::mutex> lock(g_server.slotsMutex);
    Slot* slot = g_server.running.load() ? TakeSlot() : nullptr;
    if (slot == nullptr) {
      printf("%d clients are being served, connection closed\n", kCmdServerMaxClients);
      close(fd);
      continue;
    }
    {
      std::lock_guard<std::mutex> fdLock(slot->fdMutex);
      slot->fd = fd;
    }
    try {
      slot->thread = std::thread(ConnectionMain, slot, fd);
    } catch (...) {
      printf("no thread for the client, connection closed\n");
      std::lock_guard<std::mutex> fdLock(slot->fdMutex);
      slot->fd = -1;
      slot->busy.store(false);
      close(fd);
    }
  }
}

}  // namespace

void ServeCmdConnection(int fd) {
  if (fd < 0) return;
  Serve(fd);
  fflush(stdout);
  close(fd);
}

int StartCmdServer(void) {
  if (g_server.running.load()) return 0;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    printf("create socket fail!\n");
    return -1;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kCmdServerPort);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  while (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    printf("bind server addr fail!\nrebind again\n");
    fflush(stdout);
    sleep(1);
  }
  if (listen(fd, 5) != 0) {
    printf("listen client socket fail!\n");
    close(fd);
    return -1;
  }
  g_server.listenFd.store(fd);
  g_server.running.store(true);
  try {
    g_server.acceptor = std::thread(AcceptorMain);
  } catch (...) {
    g_server.running.store(false);
    g_server.listenFd.store(-1);
    close(fd);
    return -1;
  }
  return 0;
}

void StopCmdServer(void) {
  if (!g_server.running.exchange(false)) return;
  const int fd = g_server.listenFd.load();
  // Wakes the acceptor out of accept(); it sees the flag and ends.
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
  if (g_server.acceptor.joinable()) g_server.acceptor.join();
  g_server.listenFd.store(-1);
  if (fd >= 0) close(fd);
  std::lock_guard<std::mutex> lock(g_server.slotsMutex);
  for (Slot& s : g_server.slots) {
    {
      // A client being served is woken out of its wait.
      std::lock_guard<std::mutex> fdLock(s.fdMutex);
      if (s.fd >= 0) shutdown(s.fd, SHUT_RDWR);
    }
    if (s.thread.joinable()) s.thread.join();
  }
}
