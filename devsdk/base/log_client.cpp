#include "base/log_client.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "base/msg_queue.h"
#include "base/sem_lock.h"
#include "base/slog.h"
#include "base/wire_le.h"

namespace {

std::atomic<int> g_qid{-1};
std::atomic<int> g_client_id{0};
std::mutex g_state_mu;  // start and stop only; requests use the request lock
SemHandle g_lock = nullptr;

int Request(int cmd, const void* payload, size_t payload_len) {
  int qid = g_qid.load();
  if (qid < 0) return -1;
  int client = g_client_id.load();
  IpcMsg<LOG_MSG_REQUEST_SIZE> req;
  memset(&req, 0, sizeof(req));
  req.mtype = LOG_MSG_TYPE;
  devsdk::PutLeI32(req.body + LOG_MSG_CMD_OFFSET, cmd);
  devsdk::PutLeI32(req.body + LOG_MSG_CLIENT_OFFSET, client);
  if (payload && payload_len) memcpy(req.body + LOG_MSG_PAYLOAD_OFFSET, payload, payload_len);

  SemHandle lock;
  {
    std::lock_guard<std::mutex> state(g_state_mu);
    lock = g_lock;
  }
  SemGuard guard(lock);
  if (!guard.held()) return -1;
  if (MsgSend(qid, &req, LOG_MSG_REQUEST_SIZE) < 0) {
    if (cmd == LOG_CMD_REMOVE_FILE)
      SLOG(1, 7, "client (pid:%d) msgsnd error (%s)", static_cast<int>(getpid()), strerror(errno));
    else
      SLOGF(1, 7, "client (pid:%d) msgsnd error\n\r\n", static_cast<int>(getpid()));
    return -1;
  }
  IpcMsg<LOG_MSG_REPLY_SIZE> rsp;
  memset(&rsp, 0, sizeof(rsp));
  int n = MsgRecv(qid, LOG_MSG_TYPE + client, &rsp, LOG_MSG_REPLY_SIZE);
  if (n < 0) {
    SLOG(1, 7, "client (pid:%d) msgrcv  error(%s)", static_cast<int>(getpid()), strerror(errno));
    return -1;
  }
  if (n < LOG_MSG_RET_OFFSET + 4) {
    SLOG(1, 7, "client (pid:%d) short reply of %d bytes", static_cast<int>(getpid()), n);
    return -1;
  }
  int ret = devsdk::GetLeI32(rsp.body + LOG_MSG_RET_OFFSET);
  SLOG(1, 7, "rsp_buf.ret = %d", ret);
  return ret;
}

}  // namespace

extern "C" {

int LogMsgDrvInit(int client_id) {
  std::lock_guard<std::mutex> state(g_state_mu);
  g_client_id.store(client_id);
  if (!g_lock) {
    g_lock = SemCreate();
    if (!g_lock) {
      SLOG(1, 7, "Create semaphore failed!");
      return -1;
    }
  }
  int qid = MsgInit(LOG_MSG_CHANNEL);
  if (qid < 0) {
    SemDestroy(g_lock);
    g_lock = nullptr;
    SLOG(1, 7, "Msg_Init fail");
    return -1;
  }
  g_qid.store(qid);
  return 0;
}

int LogMsgDrvExit(void) {
  std::lock_guard<std::mutex> state(g_state_mu);
  g_qid.store(-1);
  if (g_lock) SemDestroy(g_lock);
  g_lock = nullptr;
  return 0;
}

int MsgLogClear(const void* condition) {
  if (!condition) return -1;
  return Request(LOG_CMD_CLEAR, condition, LOG_CONDITION_SIZE);
}

int MsgLogClearAll(void) { return Request(LOG_CMD_CLEAR_ALL, nullptr, 0); }

int MsgLogBackup(void) { return Request(LOG_CMD_BACKUP, nullptr, 0); }

int MsgLogRemoveFile(const char* name) {
  if (!name) return -1;
  unsigned char field[LOG_FILE_NAME_SIZE];
  devsdk::PutText(field, sizeof(field), name, strlen(name));
  return Request(LOG_CMD_REMOVE_FILE, field, sizeof(field));
}

}  // extern "C"
