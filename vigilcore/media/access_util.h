// CAccessUtil: stream and talk relays, the two stream channel slots and the
// stream sink that relays every media frame to the access server. The file
// sends and the schedules it starts are files/'s (file_send.h, schedules.h).
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "service_context.h"

class UdpTalk;

// A talk request of "update_aud_play"; zeroed before it is filled.
struct TalkReq {
  uint8_t syncFlag;
  uint8_t syncCount;
  int32_t channel;
  int32_t rate;
  int32_t stream;
  int32_t audioCodec;
  int32_t io[6];  // output levels for outputs 1..6; -1 leaves one alone
  char multicastIp[32];
};

// Audio codec codes of the aud_enc attribute: "pcm" 12, "mp3" 22, "g711" 4,
// "g711a" 2, "aac" 20, any other text 4.
int AudioCodecCode(const char* audEnc);

class CAccessUtil {
 public:
  CAccessUtil();
  virtual ~CAccessUtil();
  int Start();
  int Stop();
  int StopAllStreams();
  // After a registration: every open slot takes the socket and the server
  // address and waits for a key frame (requested).
  int SetChannelSocket(const struct sockaddr_in* addr, int sock);
  // 0 when the server connection is lost or closed.
  int SetChannelActive(int v);

  // Opens or re-opens the parts of a stream; 0 or -1. `rate` receives
  // what the adapter's open reports.
  int RequestAVStream(const MediaReq* req, int* rate, const struct sockaddr_in* addr, int sock);
  // 0 closed, 1 one part still open, 2 the slot was already closed, -1
  // refused or failed.
  int StopAVStream(int ch, int strm, int kind);

  // UDP talk: audio datagrams broadcast to the access connection's local
  // port, or multicast on port 1220, played on the main handle. 0 started
  // (or a talk mode already set), -2 no device library, -3 no socket / an
  // option failed / the port stayed taken, -4 SO_REUSEADDR (broadcast) or
  // the group join (multicast) failed, -1 the talk start failed.
  int RequestUdpBroadcast(const TalkReq* req, int state);
  int RequestUdpMulticast(const TalkReq* req, int state);
  // 0 (also when that mode was not set), -1 without a device library.
  int StopUdpBroadcast();
  int StopUdpMulticast();
  UdpTalk* Udp() { return m_udp.get(); }

  ServiceContext* m_pContext = nullptr;
  std::mutex streamMutex;

 private:
  int OpenSlot(int slot, const MediaReq* req, int* rate, const struct sockaddr_in* addr, int sock,
               int fromState);
  void Log(const char* name, const char* text);
  int RequestUdp(const TalkReq* req, int state, int mode);
  int StopUdp(int mode);

  std::unique_ptr<UdpTalk> m_udp;
  // The request the talk start of the UDP receive path takes. The talk mutex
  // is UdpTalk's, beside the socket, mode and thread it guards; these two are
  // written and read on the session's receive thread only (the talk commands
  // and the start they make), so they need no lock of their own.
  TalkReq m_talkReq = {};
  int m_talkState = 0;
};

// The stream sink: relays one finished media frame, its prefix (length
// word, header) and `len` payload bytes, as one frame. Bytes sent over TCP,
// else 0.
int StreamCallBack(const uint8_t* prefix, const uint8_t* payload, int len, void* sink);
// The adapter dropped a video frame of this sink's stream (drift guard,
// oversize): relay resumes at the next key frame, which is asked for.
void StreamFrameDropped(void* sink);

// How long a frame waits for the socket to take it (ms); 3000.
extern int g_streamWritableWaitMs;

// Registers the device clock, talk audio and the stream slots' connection
// changes with the session (session_hooks.h).
void register_media_hooks();
