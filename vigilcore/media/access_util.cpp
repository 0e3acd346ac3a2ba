// The stream channels and the relay of media frames to the access server.
#include "access_util.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include "access_frame.h"
#include "access_lib.h"
#include "dev_sdk_config.h"
#include "device_lib.h"
#include "sdk_adapter.h"
#include "service_context.h"
#include "udp_talk.h"

int g_streamWritableWaitMs = 3000;

namespace {

// A slot still waiting for its key frame asks again after this many
// dropped video frames (a request can be lost).
constexpr int kKeyRequestEvery = 50;

struct AudioCodecRow {
  const char* name;
  int code;
};
const AudioCodecRow kAudioCodecs[] = {{"pcm", 12}, {"mp3", 22}, {"g711", 4}, {"g711a", 2}, {"aac", 20}};

DevChnl* SlotOf(ServiceContext* ctx, int stream) {
  if (ctx == nullptr || stream < 0 || stream > 1) return nullptr;
  return &ctx->devChnl[stream];
}

void AskKeyFrame(ServiceContext* ctx, int stream) {
  CDeviceLib* dev = ctx != nullptr ? ctx->deviceLib : nullptr;
  if (dev == nullptr) return;
  SdkForceKeyFrame(dev->Adapter(), dev->Handle(stream), 0, stream);
}

// After a dropped video frame: relay resumes at the next key frame.
void WaitForKey(ServiceContext* ctx, DevChnl* slot, int stream) {
  if (slot->needKey.exchange(1) == 0) {
    slot->keyWaitFrames = 0;
    AskKeyFrame(ctx, stream);
  }
}

ServiceContext* SinkContext(void* sink, int* stream) {
  const StreamSink* s = static_cast<const StreamSink*>(sink);
  if (s == nullptr || s->owner == nullptr) return nullptr;
  *stream = s->stream;
  return s->owner->m_pContext;
}

bool IsVideoFrame(const uint8_t* prefix) {
  return prefix[kFrameLenSize + kFrameKindOffset] == 'v' && prefix[kFrameLenSize + kFrameKindOffset + 1] == 'd';
}

bool IsKeyFrame(const uint8_t* prefix) { return (prefix[kFrameLenSize + kFrameTypeOffset] >> 6) == 1; }

// Sends one frame (its pieces) on the leased session socket; the bytes sent,
// or 0 when the frame is dropped.
int RelayTcp(ServiceContext* ctx, int sock, const iovec* pieces, int count) {
  CAccessLib* lib = ctx->accessLib;
  if (lib == nullptr) return 0;
  const int fd = lib->AcquireSocket();
  if (fd < 0 || fd != sock) {
    // The slot's socket is not the live session socket (a new connection
    // has not reached the slot yet): nothing goes on a stale descriptor.
    lib->ReleaseSocket(fd);
    printf("pDevChnl->sock: === 0\n");
    return 0;
  }
  int sent = 0;
  pollfd pf = {fd, POLLOUT, 0};
  int r;
  do {
    r = poll(&pf, 1, g_streamWritableWaitMs);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    printf("close socket\nStreamCallBack select error\n");
  } else if (r == 0) {
    printf("close socket\nStreamCallBack select timeout \n");
  } else if ((pf.revents & POLLOUT) == 0) {
    printf("FD_ISSET: === 0\n");
  } else {
    tcp_info info;
    memset(&info, 0, sizeof info);
    socklen_t n = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &n) != 0 || info.tcpi_state != TCP_ESTABLISHED) {
      printf("StreamCallBack not connect!\n");
    } else {
      const int s = SocketSendPiecesFor(fd, pieces, count, kSocketSendStallMs);
      if (s < 0) {
        printf("close socket\nStreamCallBack send error: %s\n", strerror(errno));
        dev_sdk_stop_audio_file();
      } else {
        sent = s;
      }
    }
  }
  lib->ReleaseSocket(fd);
  return sent;
}

}  // namespace

int AudioCodecCode(const char* audEnc) {
  if (audEnc == nullptr) return 4;
  for (const AudioCodecRow& r : kAudioCodecs) {
    if (strcmp(r.name, audEnc) == 0) return r.code;
  }
  return 4;
}

CAccessUtil::CAccessUtil() {
  UdpTalk::Hooks hooks;
  hooks.startTalk = [this]() {
    CDeviceLib* dev = m_pContext != nullptr ? m_pContext->deviceLib : nullptr;
    if (dev == nullptr) return -1;
    const TalkReq& r = m_talkReq;
    return SdkStartDualtalk(dev->Adapter(), dev->Handle(0), r.channel, r.audioCodec, r.rate, r.io[0], r.io[1],
                            r.io[2], r.io[3], r.io[4], r.io[5], m_talkState, r.syncFlag, r.syncCount);
  };
  hooks.stopTalk = [this]() {
    CDeviceLib* dev = m_pContext != nullptr ? m_pContext->deviceLib : nullptr;
    if (dev == nullptr) return -1;
    return SdkStopDualtalk(dev->Adapter(), dev->Handle(0), 0);
  };
  hooks.play = [this](const UdpTalkAudio& a) {
    CDeviceLib* dev = m_pContext != nullptr ? m_pContext->deviceLib : nullptr;
    if (dev != nullptr) dev->PlayTalkAudio(a.data, a.len, a.formatLow, a.formatHigh);
  };
  m_udp.reset(new UdpTalk(std::move(hooks)));
}

// The receive thread ends (woken and joined) before the object goes.
CAccessUtil::~CAccessUtil() {
  if (m_udp) {
    m_udp->StopBroadcast();
    m_udp->StopMulticast();
  }
}

int CAccessUtil::RequestUdp(const TalkReq* req, int state, int mode) {
  ServiceContext* ctx = m_pContext;
  if (ctx == nullptr || req == nullptr) return -2;
  if (ctx->talkMode.load() != 0) return 0;
  DevChnl* slot = SlotOf(ctx, req->stream);
  if (slot != nullptr && slot->owner.load() == nullptr) slot->owner = this;
  if (ctx->deviceLib == nullptr) return -2;
  m_talkReq = *req;
  m_talkState = state;
  int rc;
  if (mode == 1) {
    rc = m_udp->RequestBroadcast(static_cast<uint16_t>(ctx->localPort.load()));
  } else {
    char group[sizeof req->multicastIp + 1] = {};
    memcpy(group, req->multicastIp, sizeof req->multicastIp);
    rc = m_udp->RequestMulticast(group);
  }
  if (rc == 0) {
    ctx->talkSock = m_udp->Socket();
    ctx->talkMode = mode;
  }
  return rc;
}

int CAccessUtil::StopUdp(int mode) {
  ServiceContext* ctx = m_pContext;
  if (ctx == nullptr || ctx->deviceLib == nullptr) return -1;
  if (ctx->talkMode.load() != mode) return 0;
  m_udp->Stop(mode);
  ctx->talkSock = -1;
  ctx->talkMode = 0;
  return 0;
}

int CAccessUtil::RequestUdpBroadcast(const TalkReq* req, int state) { return RequestUdp(req, state, 1); }
int CAccessUtil::RequestUdpMulticast(const TalkReq* req, int state) { return RequestUdp(req, state, 2); }
int CAccessUtil::StopUdpBroadcast() { return StopUdp(1); }
int CAccessUtil::StopUdpMulticast() { return StopUdp(2); }

int CAccessUtil::Start() { return 0; }
int CAccessUtil::Stop() { return 0; }

int CAccessUtil::StopAllStreams() {
  StopAVStream(0, 0, 3);
  StopAVStream(0, 1, 3);
  return 0;
}

void CAccessUtil::Log(const char* name, const char* text) {
  write_bug_log_if(name, text, m_pContext != nullptr ? m_pContext->needLog.load() : 0, 0);
}

int CAccessUtil::SetChannelSocket(const sockaddr_in* addr, int sock) {
  ServiceContext* ctx = m_pContext;
  if (ctx == nullptr) return 0;
  bool any = false;
  for (DevChnl& s : ctx->devChnl) any = any || s.state.load() != 0;
  if (!any) return 0;
  if (sock <= 0) return -1;
  // Every open slot goes on with the new connection, from a key frame.
  for (int i = 0; i < 2; ++i) {
    DevChnl& s = ctx->devChnl[i];
    if (s.state.load() == 0) continue;
    s.SetAddr(addr);
    s.needKey = 1;
    s.keyWaitFrames = 0;
    s.sock = sock;
    s.active = 1;
    AskKeyFrame(ctx, i);
  }
  return 0;
}

int CAccessUtil::SetChannelActive(int v) {
  ServiceContext* ctx = m_pContext;
  if (ctx == nullptr) return 0;
  for (DevChnl& s : ctx->devChnl) {
    if (s.state.load() != 0) s.active = v;
  }
  return 0;
}

int CAccessUtil::OpenSlot(int slot, const MediaReq* req, int* rate, const sockaddr_in* addr, int sock,
                          int fromState) {
  ServiceContext* ctx = m_pContext;
  DevChnl& s = ctx->devChnl[slot];
  CDeviceLib* dev = ctx->deviceLib;
  s.kind = req->kind;
  s.transport = req->transport;
  s.port = req->port;
  s.owner = this;
  s.stream = req->stream;
  s.audioCodec = req->audioCodec;
  char name[32];
  char text[48];
  const char* tag = fromState == 3 ? "other" : fromState == 6 ? "6" : fromState == 7 ? "7" : "0";
  snprintf(name, sizeof name, "RequestAVStream_%d", fromState);
  printf("RequestAVStream_%d=%s, %d\n", fromState, req->devid, req->port);
  if (sock <= 0) {
    snprintf(text, sizeof text, "socks %s fail", tag);
    Log(name, text);
    return -1;
  }
  std::unique_lock<std::mutex> lock(streamMutex);
  s.SetAddr(addr);
  s.sock = sock;
  // A fresh video part starts at its first key frame (the open asks for
  // one).
  if (req->kind != 6) {
    s.needKey = 1;
    s.keyWaitFrames = 0;
  }
  SdkHandle* h = dev->Handle(req->stream);
  SdkSetStreamCallback(dev->Adapter(), h, 0, StreamCallBack, dev->Sink(req->stream));
  SetStreamDropCallback(h, StreamFrameDropped);
  if (SdkOpenStream(dev->Adapter(), h, 0, req->audioCodec, req->kind, req->stream, rate) == 0) {
    s.state = fromState == 3 ? 3 : req->kind;
    s.active = 1;
    return 0;
  }
  if (fromState == 3) {
    s.state = req->kind == 6 ? 7 : req->kind == 7 ? 6 : 0;
  } else {
    s.state = 0;
  }
  lock.unlock();
  snprintf(text, sizeof text, "open stream %s fail", tag);
  Log(name, text);
  return -1;
}

int CAccessUtil::RequestAVStream(const MediaReq* req, int* rate, const sockaddr_in* addr, int sock) {
  ServiceContext* ctx = m_pContext;
  // Only channel 0 exists: any other number (negative ones too) is refused
  // before anything is closed.
  if (req == nullptr || req->channel != 0 || req->stream < 0 || req->stream > 1) return -1;
  if (ctx == nullptr || ctx->deviceLib == nullptr) return -1;
  DevChnl& s = ctx->devChnl[req->stream];
  const int st = s.state.load();
  if (st == 6 || st == 7) {
    StopAVStream(req->channel, req->stream, st);
    return OpenSlot(req->stream, req, rate, addr, sock, st);
  }
  if (st == 3) {
    printf("RequestAVStream_3 already=%s, %d\n", req->devid, req->port);
    StopAVStream(req->channel, req->stream, req->kind);
    return OpenSlot(req->stream, req, rate, addr, sock, 3);
  }
  return OpenSlot(req->stream, req, rate, addr, sock, 0);
}

int CAccessUtil::StopAVStream(int ch, int strm, int kind) {
  ServiceContext* ctx = m_pContext;
  if (ch != 0 || strm < 0 || strm > 1 || ctx == nullptr) return -1;
  DevChnl& s = ctx->devChnl[strm];
  const int st = s.state.load();
  if (st == 0) return 2;
  CDeviceLib* dev = ctx->deviceLib;
  if (dev == nullptr) return -1;
  std::unique_lock<std::mutex> lock(streamMutex);
  KvsdkContext* a = dev->Adapter();
  SdkHandle* h = dev->Handle(strm);
  const char* fail = nullptr;
  int result = -1;
  if (st == 3) {
    if (SdkCloseStream(a, h, ch, strm, kind) == 0) {
      if (kind == 7) {
        s.state = 6;
      } else if (kind == 6) {
        s.state = 7;
      } else {
        s.state = 0;
        s.active = 0;
      }
      result = s.state.load() != 0 ? 1 : 0;
    } else {
      fail = "close stream 3 fail";
    }
  } else if (st == 6 || st == 7) {
    const int other = st == 6 ? 7 : 6;
    if (kind == other) {
      fail = st == 6 ? "close stream 6 fail" : "close stream 7 fail";
    } else if (SdkCloseStream(a, h, ch, strm, st) == 0) {
      s.state = 0;
      s.active = 0;
      result = 0;
    } else {
      fail = st == 6 ? "close stream 6.0 fail" : "close stream 7.0 fail";
    }
  } else {
    fail = "close stream other fail";
  }
  lock.unlock();
  if (fail != nullptr) Log("StopAVStream", fail);
  return result;
}

int StreamCallBack(const uint8_t* prefix, const uint8_t* payload, int len, void* sink) {
  int stream = 0;
  ServiceContext* ctx = SinkContext(sink, &stream);
  if (ctx == nullptr || ctx->accessUtil == nullptr || prefix == nullptr || len < 0 ||
      (payload == nullptr && len > 0))
    return 0;
  DevChnl* slot = SlotOf(ctx, stream);
  if (slot == nullptr) return 0;
  const int sock = slot->sock.load();
  const bool video = IsVideoFrame(prefix);
  if (slot->state.load() == 0 || slot->active.load() == 0 || sock <= 0) {
    printf("pDevChnl->sock: === 0\n");
    if (video) WaitForKey(ctx, slot, stream);
    return 0;
  }
  if (video && slot->needKey.load() != 0) {
    if (!IsKeyFrame(prefix)) {
      if (++slot->keyWaitFrames >= kKeyRequestEvery) {
        slot->keyWaitFrames = 0;
        AskKeyFrame(ctx, stream);
      }
      return 0;
    }
    slot->needKey = 0;
  }
  // The prefix and the payload where the reader left it go out as one
  // frame (one datagram, or one run on the stream): no copy puts them
  // together first.
  iovec pieces[2] = {{const_cast<uint8_t*>(prefix), kMediaFramePrefix},
                     {const_cast<uint8_t*>(payload), static_cast<size_t>(len)}};
  if (slot->transport.load() == 0) {
    sockaddr_in to = slot->Addr();
    msghdr m = {};
    m.msg_name = &to;
    m.msg_namelen = sizeof to;
    m.msg_iov = pieces;
    m.msg_iovlen = 2;
    sendmsg(sock, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    return 0;
  }
  const int sent = RelayTcp(ctx, sock, pieces, 2);
  if (sent <= 0 && video) WaitForKey(ctx, slot, stream);
  return sent;
}

void StreamFrameDropped(void* sink) {
  int stream = 0;
  ServiceContext* ctx = SinkContext(sink, &stream);
  DevChnl* slot = SlotOf(ctx, stream);
  if (slot != nullptr && slot->state.load() != 0) WaitForKey(ctx, slot, stream);
}
