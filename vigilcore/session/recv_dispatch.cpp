// The receive thread and the dispatch of received frames by kind.
#include <mxml.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <memory>

#include "access_lib.h"
#include "access_session.h"
#include "dev_sdk.h"
#include "service_context.h"
#include "session_hooks.h"

namespace {

// The XML of fl and xd frames and the ord text are copied into bounded areas.
constexpr size_t kDataXmlArea = 1024;
constexpr size_t kOrdArea = 32;
constexpr size_t kReplyFrameArea = 10240;


// fl and xd bodies: LE32 L, L bytes of XML, then data; 0 <= L <= N - 76.
bool SplitDataFrame(const RecvFrameInfo* info, char* xml, DataFrameBody* body) {
  if (ParseDataFrame(*info, body) != 0) return false;
  const size_t n = body->xmlLen < kDataXmlArea - 1 ? body->xmlLen : kDataXmlArea - 1;
  memcpy(xml, body->xml, n);
  xml[n] = '\0';
  return true;
}

void BugLogIf(CAccessLib* lib, const char* name, const char* msg) {
  write_bug_log_if(name, msg, lib->m_pContext->needLog.load(), 0);
}

}  // namespace

int parse_message_kvaudio(CAccessLib* lib, const RecvFrameInfo* info) {
  const int state = lib->m_nBroadcastState.load();
  ServiceContext* ctx = lib->m_pContext;
  if (state < 1 || state > 3 || ctx->deviceLib == nullptr) return 1;
  const size_t payload = info->length - kMediaFrameHeaderSize;
  if (payload > kMaxTalkAudio) {
    printf("fun[%s] line[%d] recv ad, count too long\n", "parse_message_kvaudio", __LINE__);
    BugLogIf(lib, "audio data", "recv ad, count too long\n");
    if (g_sessionHooks.resetOutputs != nullptr) g_sessionHooks.resetOutputs(lib);
    ServiceExit(0, "talk audio frame too long");
  }
  if (!HasFrameMagic(info->header, kFrameHeaderSize)) {
    printf("recv ad bad data.............\n");
    BugLogIf(lib, "audio data", "recv ad bad data.............\n");
    return 1;
  }
  const uint8_t sync = info->header[kFrameSyncOffset];
  if (g_sessionHooks.playTalkAudio != nullptr) {
    g_sessionHooks.playTalkAudio(ctx->deviceLib, info->body, static_cast<int>(payload), sync & 0x03,
                                 sync >> 2);
  }
  return 1;
}

int parse_message_kvfile(CAccessLib* lib, const RecvFrameInfo* info) {
  char xml[kDataXmlArea];
  DataFrameBody body;
  if (!SplitDataFrame(info, xml, &body)) return -1;
  printf("recv file p_data_buf=%d\n", static_cast<int>(info->length - 76));
  MxmlDoc doc(xml);
  mxml_node_t* root = doc.Root();
  const char* id = root != nullptr ? mxmlElementGetAttr(root, "id") : nullptr;
  if (id == nullptr) return -1;
  if (g_sessionHooks.receiveFileData != nullptr) {
    g_sessionHooks.receiveFileData(lib, static_cast<int>(strtol(id, nullptr, 10)), body.data,
                                   body.dataLen);
  }
  return 1;
}

int parse_message_kvtrans(CAccessLib* lib, const RecvFrameInfo* info) {
  char xml[kDataXmlArea];
  DataFrameBody body;
  if (!SplitDataFrame(info, xml, &body)) return -1;
  printf("recv xd p_data_buf=%d\n", static_cast<int>(info->length - 76));
  MxmlDoc doc(xml);
  mxml_node_t* root = doc.Root();
  if (root == nullptr) return -1;
  char ord[kOrdArea];
  CopyField(ord, sizeof ord, mxmlElementGetAttr(root, "ord"));
  const char* port = mxmlElementGetAttr(root, "serialport");
  if (strcmp(ord, "transparent") != 0) {
    printf("recv xd other=%s\n", ord);
    return -1;
  }
  if (port == nullptr) return -1;
  TransparentReq req;
  req.serialPort = atoi(port);
  req.ready = 1;
  // The port takes at most 256 bytes per request; the rest is cut.
  req.len = static_cast<int>(body.dataLen < sizeof req.data ? body.dataLen : sizeof req.data);
  if (req.len > 0) memcpy(req.data, body.data, static_cast<size_t>(req.len));
  {
    std::lock_guard<std::mutex> lock(lib->rs485Mutex);
    // The port takes one request per 100 ms: a burst beyond the queue's
    // bound is refused rather than held without limit.
    if (lib->rs485List.size() >= kRs485QueueLimit) {
      printf("rs485 queue full (%d), request dropped\n", static_cast<int>(lib->rs485List.size()));
      return -1;
    }
    lib->rs485List.push_back(req);
  }
  // The RS485 thread sleeps until a request comes (outside the list's
  // lock: the sleeper takes it under the sleep lock).
  lib->NotifySleepers();
  return 0;
}

int parse_message_kv(CAccessLib* lib, char* reply1, const RecvFrameInfo* info, char* reply2) {
  lib->m_nIdleCount = 0;
  switch (info->kind) {
    case kFrameAudio:
      // Media kinds carry a 92-byte header.
      if (info->length >= kMediaFrameHeaderSize) parse_message_kvaudio(lib, info);
      return -1;
    case kFrameFile:
      parse_message_kvfile(lib, info);
      return -1;
    case kFrameSerial:
      return parse_message_kvtrans(lib, info) == 0 ? 0 : -1;
    case kFrameVideo:
    case kFrameMd:
    case kFrameAv: {
      const char* name = info->kind == kFrameVideo ? "vd" : info->kind == kFrameMd ? "md" : "av";
      const int n = info->length >= kMediaFrameHeaderSize
                        ? static_cast<int>(info->length - kMediaFrameHeaderSize)
                        : -1;
      printf("recv %s p_data_buf=%d\n", name, n);
      return -1;
    }
    default:
      if (g_sessionHooks.dispatchXml == nullptr) return -1;
      return g_sessionHooks.dispatchXml(lib, reply1, info, reply2) == 0 ? 0 : -1;
  }
}

int ResponsebackMessageKV(CAccessLib* lib, int sock, const char* text, int check) {
  const size_t len = text != nullptr ? strnlen(text, kReplyBufSize) : 0;
  time_t now = time(nullptr);
  char when[32] = {};
  ctime_r(&now, when);
  printf("response cmd=%d, %u, %s\n", static_cast<int>(len), dev_sdk_get_run_ms(), when);
  if (len == 0) return -1;
  if (sock < 0) {
    printf("ResponsebackMessageKV socket is null\n");
    return -1;
  }
  auto frame = std::make_unique<uint8_t[]>(kReplyFrameArea);
  const int n = BuildXmFrame(frame.get(), kReplyFrameArea, lib->m_pContext->devid, text, len);
  if (n < 0) return -1;
  const int w = SocketWaitWritable(sock, lib->timing.writableWaitSec, 0);
  if (w != 0) {
    printf(w < 0 ? "back select fail=%d, %u\n" : "back FD_ISSET fail=%d, %u\n", w, dev_sdk_get_run_ms());
    return -1;
  }
  const int sent = SocketSend(sock, frame.get(), static_cast<size_t>(n));
  if (sent != n) return -1;
  printf("back send=%d, need send=%d, %u\n", sent, n, dev_sdk_get_run_ms());
  if (check == 0) return 0;

  MxmlDoc doc(text);
  mxml_node_t* root = doc.Root();
  if (root == nullptr) return 0;
  const char* ord = mxmlElementGetAttr(root, "ord");
  const char* sess = mxmlElementGetAttr(root, "sess");
  const char* sendId = mxmlElementGetAttr(root, "send_id");
  const char* name = mxmlElementGetAttr(root, "name");
  if (ord == nullptr || strcmp(ord, "send_start") != 0 || sess == nullptr || sendId == nullptr ||
      name == nullptr) {
    return 0;
  }
  MediaReq req{};
  req.id = atoi(sendId);
  printf("find send_id=%d\n", req.id);
  printf("ready to start downloadfile\n");
  req.transport = 1;
  req.session = atoi(sess);
  CopyField(req.path, sizeof req.path, name);
  if (lib->m_pContext->accessUtil != nullptr && g_sessionHooks.sendFile != nullptr) {
    const sockaddr_in addr = lib->ServerAddr();
    g_sessionHooks.sendFile(lib->m_pContext->accessUtil, &req, &addr, sock);
  }
  return 0;
}

int kv_response_back_message(CAccessLib* lib, int sock, const RecvFrameInfo* info) {
  auto reply1 = std::make_unique<char[]>(kReplyBufSize);
  auto reply2 = std::make_unique<char[]>(kReplyBufSize);
  memset(reply1.get(), 0, kReplyBufSize);
  memset(reply2.get(), 0, kReplyBufSize);
  if (parse_message_kv(lib, reply1.get(), info, reply2.get()) < 0) return -1;
  // The dispatcher's texts are bounded by their buffers.
  reply1[kReplyBufSize - 1] = '\0';
  reply2[kReplyBufSize - 1] = '\0';
  printf("in PMKV kv_response_back_message\n");
  if (reply1[0] != '\0') ResponsebackMessageKV(lib, sock, reply1.get(), 0);
  if (reply2[0] != '\0') ResponsebackMessageKV(lib, sock, reply2.get(), 1);
  return 0;
}

constexpr int kOfflineWaitMs = 1000;

void kv_recv_thread(CAccessLib* lib) {
  auto buf = std::make_unique<RecvBuffer>();
  RecvFrameInfo info{};
  while (lib->m_bStop.load() == 0) {
    if (lib->m_pContext->bDeviceOnline.load() != 1) {
      // Off line nothing is read until the session is up again: wait for
      // it (a registration wakes the sleepers) rather than looking every
      // 10 ms. The bound only guards against a missed wake-up.
      lib->SleepUntil(kOfflineWaitMs, [lib] { return lib->m_pContext->bDeviceOnline.load() == 1; });
      continue;
    }
    memset(&info, 0, sizeof info);
    int rc = -1;
    {
      // The lease keeps this descriptor number ours until the frame and its
      // replies are done, even when a registration replaces the socket.
      SocketLease lease(lib);
      const int sock = lease.fd();
      if (sock >= 0) rc = lib->RecvMessage(sock, buf.get(), &info);
      if (rc == 0) kv_response_back_message(lib, sock, &info);
    }
    if (rc != 0) {
      // Only a failed read pauses; silence is the session thread's matter.
      lib->SleepMs(10);
    }
  }
}
