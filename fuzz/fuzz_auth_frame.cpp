// libFuzzer target: a datagram as the auth listener takes it (the first
// byte picks the sender: the auth socket, the access server, the announced
// auth server or a stranger), cut into a frame and handed to the auth
// message parser. set_client writes platform.conf, so the file is reset
// each run.
#include <arpa/inet.h>
#include <string.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "auth_client.h"
#include "fuzz_session.h"

namespace {

using vcfuzz::Check;

vcfuzz::FuzzSession* const g_s = &vcfuzz::g_session;

bool DottedOrEmpty(const char* s) {
  struct in_addr a;
  return s[0] == '\0' || inet_pton(AF_INET, s, &a) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + kAuthDatagramMax) return 0;
  vcfuzz::ResetConf();
  ServiceContext* ctx = g_s->ctx;
  CAccessLib* lib = g_s->lib;
  snprintf(ctx->accessip, sizeof ctx->accessip, "192.168.1.2");
  snprintf(ctx->authAddr, sizeof ctx->authAddr, "192.168.1.7");
  ctx->authPort = 0;
  const struct sockaddr_in serverBefore = lib->ServerAddr();

  AuthSender from;
  from.tcp = (data[0] & 3) == 0;
  static const char* const kFrom[] = {"192.168.1.2", "192.168.1.2", "192.168.1.7", "10.9.8.7"};
  from.addr.sin_family = AF_INET;
  inet_pton(AF_INET, kFrom[data[0] & 3], &from.addr.sin_addr);

  auto buf = std::make_unique<RecvBuffer>();
  RecvFrameInfo info;
  if (AuthDatagramFrame(data + 1, size - 1, buf.get(), &info) != 0) return 0;
  Check(info.length >= kFrameHeaderSize && info.length + kFrameLenSize <= size - 1);
  auto reply = std::make_unique<char[]>(kAuthReplyArea);
  reply[0] = '\0';
  const int rc = auth_parse_message_kvxml(lib, reply.get(), &info, from);
  Check(rc == -1 || rc == 0 || rc == 1);
  if (rc == 0) Check(reply[0] != '\0' && strnlen(reply.get(), kAuthReplyArea) < kAuthReplyArea);
  // What an announcement may leave behind.
  Check(ctx->authPort.load() >= 0 && ctx->authPort.load() <= 65535);
  Check(strnlen(ctx->authAddr, sizeof ctx->authAddr) < sizeof ctx->authAddr && DottedOrEmpty(ctx->authAddr));
  Check(strnlen(ctx->clientid, sizeof ctx->clientid) < sizeof ctx->clientid);
  Check(strnlen(ctx->factorydate, sizeof ctx->factorydate) < sizeof ctx->factorydate);
  // A stranger changes nothing.
  if ((data[0] & 3) == 3) Check(ctx->authPort.load() == 0 && rc == -1);
  const struct sockaddr_in serverAfter = lib->ServerAddr();
  Check(memcmp(&serverBefore, &serverAfter, sizeof serverAfter) == 0);
  return 0;
}
