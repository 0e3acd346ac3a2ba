// The server's stream commands: start_av and stop_av (one handler) and
// req_idr.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "access_lib.h"
#include "access_util.h"
#include "command_handlers.h"
#include "device_lib.h"
#include "sdk_adapter.h"
#include "service_context.h"

namespace {

const char kStartAv[] = "start_av";

struct RequiredAttr {
  const char* name;
  const char* lostText;
  bool startOnly;
};
const RequiredAttr kRequired[] = {
    {"sess", "xml lose sess", false},       {"ch", "xml lose ch", false},
    {"strm", "xml lose strm", false},       {"tp", "xml lose tp", false},
    {"tsk_guid", "xml lose tsk_guid", true}, {"vid_enc", "xml lose vid_enc", true},
    {"aud_enc", "xml lose aud_enc", true},
};

int KindOf(const char* tp) {
  if (strcmp(tp, "ad") == 0) return 6;
  if (strcmp(tp, "vd") == 0) return 7;
  return 3;
}

std::string Num(int v) { return std::to_string(v); }

}  // namespace

int cmd_start_stop_av(CommandCall& call) {
  const bool start = strcmp(call.name, kStartAv) == 0;
  CAccessLib* lib = call.lib;
  ServiceContext* ctx = lib->m_pContext;
  CmdBugLog(call, kStartAv, "go in ready");
  for (const RequiredAttr& r : kRequired) {
    if (r.startOnly && !start) continue;
    if (CmdAttr(call, r.name) == nullptr) {
      CmdBugLog(call, kStartAv, r.lostText);
      return -1;
    }
  }
  int sess = 0, ch = 0, strm = 0;
  CmdInt(call, "sess", &sess);
  CmdInt(call, "ch", &ch);
  CmdInt(call, "strm", &strm);
  const char* tp = CmdAttr(call, "tp");
  const int kind = KindOf(tp);
  const char* stp = CmdAttr(call, "stp");
  int avState = 0;
  if (stp == nullptr) {
    CmdBugLog(call, kStartAv, "xml lose stp");
  } else if (strcmp(stp, "preview") == 0 || strcmp(stp, "voice") == 0) {
    avState = 1;
    int two = 2;
    lib->m_nAVState.compare_exchange_strong(two, 0);
  } else if (strcmp(stp, "alarmvideo") == 0) {
    avState = 2;
  }

  MediaReq req;
  memset(&req, 0, sizeof req);
  if (ctx != nullptr) {
    std::lock_guard<std::mutex> lock(ctx->textMutex);
    snprintf(req.devid, sizeof req.devid, "%s", ctx->devid);
    req.port = ctx->connectPort;
    req.transport = ctx->TransportDefault;
  }
  req.kind = kind;
  req.channel = ch;
  req.stream = strm;
  const int sock = lib->m_nSocket.load();
  const sockaddr_in addr = lib->ServerAddr();
  CAccessUtil* util = ctx != nullptr ? ctx->accessUtil : nullptr;

  if (!start) {
    const int before = lib->m_nAVState.load();
    printf("stop_av, m_nAVState=%d, nAVState=%d\n", before, avState);
    snprintf(req.cmd, sizeof req.cmd, "%s", "StopMediaReq");
    CmdBugLog(call, kStartAv, "StopAVStream");
    const int r = util != nullptr ? util->StopAVStream(ch, strm, kind) : -1;
    if (r == 0) lib->m_nAVState = 0;
    if (before == 2) {
      const int a = lib->m_nAlarmState.load();
      if (a == 1 && lib->m_nAlarmTimeout.load() <= 0) lib->m_nAlarmState = 0;
      if (a == 4) lib->m_nAlarmState = 0;
      if (a == 2) lib->m_nAlarmState = 3;
    }
    const std::string s = Num(sess), c = Num(ch), m = Num(strm);
    const char* ret = (r == 0 || r == 1) ? "ok" : r == 2 ? "already" : "failed";
    const char* attrs[] = {"ord", "stop_av_ret", "sess", s.c_str(), "ch", c.c_str(), "strm", m.c_str(),
                           "tp", tp, "stp", stp, "ret", ret};
    if (stp == nullptr) {
      const char* noStp[] = {"ord", "stop_av_ret", "sess", s.c_str(), "ch", c.c_str(), "strm", m.c_str(),
                             "tp", tp, "ret", ret};
      return WriteReply(call.reply1, noStp, 6);
    }
    return WriteReply(call.reply1, attrs, 7);
  }

  req.audioCodec = AudioCodecCode(CmdAttr(call, "aud_enc"));
  req.flag = 1;
  int rate = 0;
  bool ok = false;
  if (lib->m_nAVState.load() == 2 && avState != 2) {
    printf("level low cannot open stream.\n");
  } else {
    snprintf(req.cmd, sizeof req.cmd, "%s", "StartMediaReq");
    printf("ready to RequestAVStream.\n");
    ok = util != nullptr && util->RequestAVStream(&req, &rate, &addr, sock) == 0;
    if (ok && strcmp(tp, "ad") != 0) {
      printf("dev_sdk_request_idr now %d, %d\n", ch, strm);
      CDeviceLib* dev = ctx->deviceLib;
      SdkForceKeyFrame(dev->Adapter(), dev->Handle(strm), ch, strm);
    }
    if (ok) lib->m_nAVState = std::max(lib->m_nAVState.load(), avState);
  }
  printf("start_av, m_nAVState=%d, nAVState=%d, m_nAlarmState=%d\n", lib->m_nAVState.load(), avState,
         lib->m_nAlarmState.load());
  if (avState == 2) {
    int one = 1, three = 3;
    if (!lib->m_nAlarmState.compare_exchange_strong(one, 4)) lib->m_nAlarmState.compare_exchange_strong(three, 2);
  }
  const std::string s = Num(sess), c = Num(ch), m = Num(strm), rt = Num(ok ? rate : 0);
  const char* ret = ok ? "ok" : "failed";
  const char* attrs[] = {"ord",     "start_av_ret",         "sess",    s.c_str(),
                         "ch",      c.c_str(),              "strm",    m.c_str(),
                         "tp",      tp,                     "tsk_guid", CmdAttr(call, "tsk_guid"),
                         "vid_enc", CmdAttr(call, "vid_enc"), "aud_enc", CmdAttr(call, "aud_enc"),
                         "rate",    rt.c_str(),             "stp",     stp,
                         "ret",     ret};
  if (stp == nullptr) {
    attrs[18] = "ret";
    attrs[19] = ret;
    return WriteReply(call.reply1, attrs, 10);
  }
  return WriteReply(call.reply1, attrs, 11);
}

int cmd_req_idr(CommandCall& call) {
  int ch = 0, strm = 0;
  if (!CmdInt(call, "ch", &ch) || !CmdInt(call, "strm", &strm)) return -1;
  const std::string c = Num(ch), m = Num(strm);
  // Only the two streams have handles.
  const bool ok = strm >= 0 && strm <= 1;
  if (ok) {
    ServiceContext* ctx = call.lib->m_pContext;
    CDeviceLib* dev = ctx != nullptr ? ctx->deviceLib : nullptr;
    if (dev != nullptr) SdkForceKeyFrame(dev->Adapter(), dev->Handle(strm), ch, strm);
  }
  const char* attrs[] = {"ord", "req_idr_ret", "ch", c.c_str(), "strm", m.c_str(), "ret", ok ? "ok" : "failed"};
  return WriteReply(call.reply1, attrs, 4);
}
