// The server's stream commands: start_av and stop_av (one handler) and
// req_idr.
#include <stdio.h>
#include <string.h>

#include <algorithm>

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

// What the command names and asks for, read once.
struct AvCommand {
  int sess = 0;
  int ch = 0;
  int strm = 0;
  const char* tp = nullptr;
  int kind = 0;
  const char* stp = nullptr;  // null when absent
  int avState = 0;            // 0 plain, 1 preview or voice, 2 alarm video
};

// Every attribute the command needs; the first one missing is logged.
bool HasRequired(const CommandCall& call, bool start) {
  for (const RequiredAttr& r : kRequired) {
    if (r.startOnly && !start) continue;
    if (CmdAttr(call, r.name) == nullptr) {
      CmdBugLog(call, kStartAv, r.lostText);
      return false;
    }
  }
  return true;
}

// The numbers (0 when absent) and texts the command names.
AvCommand ReadAvCommand(const CommandCall& call) {
  AvCommand av;
  CmdInt(call, "sess", &av.sess);
  CmdInt(call, "ch", &av.ch);
  CmdInt(call, "strm", &av.strm);
  av.tp = CmdAttr(call, "tp");
  av.kind = KindOf(av.tp);
  av.stp = CmdAttr(call, "stp");
  return av;
}

// The stream state stp asks for. A preview or voice stream ends the hold
// an alarm video has on the streams.
int AvStateOf(const CommandCall& call, const char* stp) {
  if (stp == nullptr) {
    CmdBugLog(call, kStartAv, "xml lose stp");
    return 0;
  }
  if (strcmp(stp, "preview") == 0 || strcmp(stp, "voice") == 0) {
    int two = 2;
    call.lib->m_nAVState.compare_exchange_strong(two, 0);
    return 1;
  }
  return strcmp(stp, "alarmvideo") == 0 ? 2 : 0;
}

// The media request of the stream for the unit's own session.
void FillMediaReq(MediaReq* req, ServiceContext* ctx, const AvCommand& av) {
  memset(req, 0, sizeof *req);
  if (ctx != nullptr) {
    std::lock_guard<std::mutex> lock(ctx->textMutex);
    snprintf(req->devid, sizeof req->devid, "%s", ctx->devid);
    req->port = ctx->connectPort;
    req->transport = ctx->TransportDefault;
  }
  req->kind = av.kind;
  req->channel = av.ch;
  req->stream = av.strm;
}

// The alarm state once an alarm video's stream is stopped.
void ReleaseAlarmState(CAccessLib* lib) {
  const int a = lib->m_nAlarmState.load();
  if (a == 1 && lib->m_nAlarmTimeout.load() <= 0) lib->m_nAlarmState = 0;
  if (a == 4) lib->m_nAlarmState = 0;
  if (a == 2) lib->m_nAlarmState = 3;
}

int StopAv(CommandCall& call, const AvCommand& av, MediaReq* req, CAccessUtil* util) {
  CAccessLib* lib = call.lib;
  const int before = lib->m_nAVState.load();
  printf("stop_av, m_nAVState=%d, nAVState=%d\n", before, av.avState);
  snprintf(req->cmd, sizeof req->cmd, "%s", "StopMediaReq");
  CmdBugLog(call, kStartAv, "StopAVStream");
  const int r = util != nullptr ? util->StopAVStream(av.ch, av.strm, av.kind) : -1;
  if (r == 0) lib->m_nAVState = 0;
  if (before == 2) ReleaseAlarmState(lib);
  const char* ret = (r == 0 || r == 1) ? "ok" : r == 2 ? "already" : "failed";
  return ReplyAttrs("stop_av_ret")
      .AddInt("sess", av.sess)
      .AddInt("ch", av.ch)
      .AddInt("strm", av.strm)
      .Add("tp", av.tp)
      .AddIfSet("stp", av.stp)
      .Add("ret", ret)
      .Write(call.reply1);
}

// Opens the stream unless an alarm video holds the streams and this is
// not one; a video stream starts on a key frame. True when it opened.
bool OpenAvStream(CAccessLib* lib, const AvCommand& av, MediaReq* req, CAccessUtil* util, int* rate,
                  const sockaddr_in& addr, int sock) {
  if (lib->m_nAVState.load() == 2 && av.avState != 2) {
    printf("level low cannot open stream.\n");
    return false;
  }
  snprintf(req->cmd, sizeof req->cmd, "%s", "StartMediaReq");
  printf("ready to RequestAVStream.\n");
  const bool ok = util != nullptr && util->RequestAVStream(req, rate, &addr, sock) == 0;
  if (ok && strcmp(av.tp, "ad") != 0) {
    printf("dev_sdk_request_idr now %d, %d\n", av.ch, av.strm);
    CDeviceLib* dev = lib->m_pContext->deviceLib;
    SdkForceKeyFrame(dev->Adapter(), dev->Handle(av.strm), av.ch, av.strm);
  }
  if (ok) lib->m_nAVState = std::max(lib->m_nAVState.load(), av.avState);
  return ok;
}

int StartAv(CommandCall& call, const AvCommand& av, MediaReq* req, CAccessUtil* util, const sockaddr_in& addr,
            int sock) {
  CAccessLib* lib = call.lib;
  req->audioCodec = AudioCodecCode(CmdAttr(call, "aud_enc"));
  req->flag = 1;
  int rate = 0;
  const bool ok = OpenAvStream(lib, av, req, util, &rate, addr, sock);
  printf("start_av, m_nAVState=%d, nAVState=%d, m_nAlarmState=%d\n", lib->m_nAVState.load(), av.avState,
         lib->m_nAlarmState.load());
  if (av.avState == 2) {
    int one = 1, three = 3;
    if (!lib->m_nAlarmState.compare_exchange_strong(one, 4)) lib->m_nAlarmState.compare_exchange_strong(three, 2);
  }
  return ReplyAttrs("start_av_ret")
      .AddInt("sess", av.sess)
      .AddInt("ch", av.ch)
      .AddInt("strm", av.strm)
      .Add("tp", av.tp)
      .Add("tsk_guid", CmdAttr(call, "tsk_guid"))
      .Add("vid_enc", CmdAttr(call, "vid_enc"))
      .Add("aud_enc", CmdAttr(call, "aud_enc"))
      .AddInt("rate", ok ? rate : 0)
      .AddIfSet("stp", av.stp)
      .Add("ret", ok ? "ok" : "failed")
      .Write(call.reply1);
}

}  // namespace

int cmd_start_stop_av(CommandCall& call) {
  const bool start = strcmp(call.name, kStartAv) == 0;
  CAccessLib* lib = call.lib;
  ServiceContext* ctx = lib->m_pContext;
  CmdBugLog(call, kStartAv, "go in ready");
  if (!HasRequired(call, start)) return -1;
  AvCommand av = ReadAvCommand(call);
  av.avState = AvStateOf(call, av.stp);
  MediaReq req;
  FillMediaReq(&req, ctx, av);
  const int sock = lib->m_nSocket.load();
  const sockaddr_in addr = lib->ServerAddr();
  CAccessUtil* util = ctx != nullptr ? ctx->accessUtil : nullptr;
  return start ? StartAv(call, av, &req, util, addr, sock) : StopAv(call, av, &req, util);
}

int cmd_req_idr(CommandCall& call) {
  int ch = 0, strm = 0;
  if (!CmdInt(call, "ch", &ch) || !CmdInt(call, "strm", &strm)) return -1;
  // Only the two streams have handles.
  const bool ok = strm >= 0 && strm <= 1;
  if (ok) {
    ServiceContext* ctx = call.lib->m_pContext;
    CDeviceLib* dev = ctx != nullptr ? ctx->deviceLib : nullptr;
    if (dev != nullptr) SdkForceKeyFrame(dev->Adapter(), dev->Handle(strm), ch, strm);
  }
  return ReplyAttrs("req_idr_ret")
      .AddInt("ch", ch)
      .AddInt("strm", strm)
      .Add("ret", ok ? "ok" : "failed")
      .Write(call.reply1);
}
