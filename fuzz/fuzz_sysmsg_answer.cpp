// libFuzzer target: any 28-byte answer record over any system-segment image,
// through MsgGetModuleConfig (binary and XML) and every command that reads an
// answer's payload. A peer thread answers each request with the fuzzed
// record (its cmd set to the request's, so every exchange ends). Out buffers
// are heap blocks of their exact size, so a copy past one is caught.
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "ipc/sys_commands.h"
#include "ipc/sys_msg.h"

namespace {

int g_qid = -1;
unsigned char* g_shm = nullptr;
std::mutex g_mu;
unsigned char g_body[28];

void Peer() {
  for (;;) {
    struct {
      long mtype;
      unsigned char body[28];
    } m;
    if (msgrcv(g_qid, &m, sizeof m.body, 1, MSG_NOERROR) < 0) continue;
    int32_t src;
    memcpy(&src, m.body, 4);
    if (src == 0) continue;
    unsigned char cmd[4];
    memcpy(cmd, m.body + 4, 4);
    {
      std::lock_guard<std::mutex> l(g_mu);
      memcpy(m.body, g_body, 28);
    }
    memcpy(m.body + 4, cmd, 4);
    m.mtype = src;
    msgsnd(g_qid, &m, sizeof m.body, 0);
  }
}

bool Setup() {
  g_qid = msgget(ftok("/opt/ch", 1), IPC_CREAT | 0666);
  int shmid = shmget(ftok("/opt/ch", 1), 0x88000, IPC_CREAT | 0660);
  if (g_qid < 0 || shmid < 0) return false;
  g_shm = static_cast<unsigned char*>(shmat(shmid, nullptr, 0));
  if (SystemMsgDrvInit(11) != 0) return false;
  std::thread(Peer).detach();
  return true;
}

template <size_t N>
struct Out {
  std::unique_ptr<char[]> p{new char[N]};
  char* get() { return p.get(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  if (!ready || size < 28) return 0;
  {
    std::lock_guard<std::mutex> l(g_mu);
    memcpy(g_body, data, 28);
  }
  size_t image = size - 28 < 0x88000 ? size - 28 : 0x88000;
  memcpy(g_shm, data + 28, image);

  for (int flag = 0; flag < 2; ++flag) {
    char* text = nullptr;
    int len = 0;
    // 999 has no local handler: the answer always comes from the peer.
    if (MsgGetModuleConfig(999, &text, &len, flag) == 0) {
      volatile char last = len > 0 ? text[len - 1] : 0;
      (void)last;
      if (flag == 1 && strlen(text) > static_cast<size_t>(len)) abort();
      free(text);
    }
  }
  Out<512> version;
  MsgGetSystemVersionInfo(version.get());
  Out<80> info;
  MsgGetCmd1014Info(info.get());
  Out<8> serial;
  MsgGetDeviceSerialNumber(serial.get());
  Out<4520> status;
  MsgGetNetworkStatus(status.get());
  Out<SYS_REPLAY_NAME_MAX + 1> name;
  if (MsgGetReplayFilename(name.get()) == 0 && strlen(name.get()) > SYS_REPLAY_NAME_MAX) abort();
  Out<10804> aps;
  MsgGetWifiApInfos(aps.get());
  Out<128> ddns;
  int value = 0;
  if (MsgRegisterDdns("a", "b", nullptr, nullptr, ddns.get(), &value) == 0 && strlen(ddns.get()) > 127) abort();
  Out<4> io;
  MsgGetIOInputStatus(1, io.get());
  Out<32> group;
  Out<40> session;
  if (MsgUserLogin("admin", "pw", group.get(), session.get()) == 0 &&
      (strlen(group.get()) > 31 || strlen(session.get()) > 39))
    abort();
  Out<40> password;
  if (MsgUserGetPassword("admin", password.get()) == 0 && strlen(password.get()) > 39) abort();
  return 0;
}
