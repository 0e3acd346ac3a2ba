// The auth-server client: a UDP listener on port 1222 takes announcements
// (dat_svr_conn) and settings (set_client); the auth keepalive thread then
// connects to the announced address, logs in with auth_login and keeps the
// session alive with a fixed period_resp frame; a receive thread answers the
// auth server's messages on that connection.
//
// Who may say what: set_client rewrites clientid in platform.conf, the
// unit's identity towards its access server, from a listener open on every
// interface. So an announcement is taken only from an address of the access
// server the unit is configured for (accessip or accessauxip, resolved as
// the session resolves them), other datagrams only from the announced auth
// address, and TCP messages only from the auth socket; anything else is
// dropped with one log line.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include "access_frame.h"

class CAccessLib;

constexpr int kAuthUdpPort = 1222;
constexpr size_t kAuthDatagramMax = 1024;
constexpr size_t kAuthReplyArea = 8096;
constexpr size_t kAuthKeepaliveFrameSize = 102;

// Where a message came from.
struct AuthSender {
  bool tcp = false;              // read on the auth socket
  struct sockaddr_in addr = {};  // the datagram's sender (UDP)
};

int StartAuthUdpMulticast(CAccessLib* lib);
int StopAuthUdpMulticast(CAccessLib* lib);
void UdpAuthListenThread(CAccessLib* lib);
void AuthKeepaliveThread(CAccessLib* lib);
void auth_recv_thread(CAccessLib* lib);
int register_to_auth(CAccessLib* lib);
int auth_keepalive(CAccessLib* lib);
int auth_recv_message(CAccessLib* lib, int sock, RecvBuffer* buf, RecvFrameInfo* info);
int auth_response_back_message(CAccessLib* lib, int sock, const RecvFrameInfo* info, const AuthSender& from);
int auth_parse_message(CAccessLib* lib, char* reply, const RecvFrameInfo* info, const AuthSender& from);
// 0 with a reply in `reply` (kAuthReplyArea bytes), 1 handled without
// reply, -1 refused.
int auth_parse_message_kvxml(CAccessLib* lib, char* reply, const RecvFrameInfo* info, const AuthSender& from);

// One datagram as a frame: copied into `buf` (terminated after the body)
// with `info` filled. -1 unless the length word N is at least the header,
// N + 4 fits the datagram and the kind is "xm".
int AuthDatagramFrame(const uint8_t* data, size_t len, RecvBuffer* buf, RecvFrameInfo* info);

// The auth_login text and the 102-byte keepalive frame.
int BuildAuthLogin(CAccessLib* lib, char* out, size_t cap);
int BuildAuthKeepalive(CAccessLib* lib, uint8_t* out, size_t cap);

// One round of the auth keepalive thread, steps 3 and 4: what to do and
// the counter after it (a keepalive leaves 1 whatever its result).
enum class AuthRoundAction { kNone, kKeepalive, kRegister };
struct AuthRoundPlan {
  AuthRoundAction action;
  int counterAfter;
};
AuthRoundPlan AuthPlanRound(bool online, bool connectReq, int counter);

// Step 5, with m_timeAuthCmd set: past 32 s of silence a session that was
// idle for at most 24 rounds sends its keepalive next round, else it goes
// off; between 26 and 32 s it sends one at once.
enum class AuthSilenceAction { kNone, kKeepaliveNextRound, kOff, kKeepaliveNow };
AuthSilenceAction AuthCheckSilence(int now, int timeAuthCmd, int idleCount);
