// libFuzzer target: the access-frame reader and the fl/xd body parser, fed
// the fuzzer's bytes as the stream the access server sends. Like every
// program of the tree it runs only inside testbed/devsandbox.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "access_frame.h"
#include "access_lib.h"
#include "fuzz_support.h"
#include "service_double.h"

namespace {

using vcfuzz::Check;

// Every view the parser hands out lies inside the body it was given.
void ParseAndCheck(const uint8_t* body, size_t len) {
  DataFrameBody out;
  if (ParseDataFrameBody(body, len, &out) != 0) return;
  Check(out.xml == body + kFrameXmlLenSize);
  Check(out.xmlLen <= len - kFrameXmlLenSize);
  Check(out.data == out.xml + out.xmlLen);
  Check(kFrameXmlLenSize + out.xmlLen + out.dataLen == len);
  // Touch every byte so the sanitizer sees any overrun.
  volatile uint8_t sum = 0;
  for (size_t i = 0; i < out.xmlLen; ++i) sum = static_cast<uint8_t>(sum + out.xml[i]);
  for (size_t i = 0; i < out.dataLen; ++i) sum = static_cast<uint8_t>(sum + out.data[i]);
  (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  vcfuzz::RefuseOutsideSandbox(argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParseAndCheck(data, size);

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  // All of the input goes in before reading, so the writer never blocks:
  // take only what the socket buffer holds.
  int big = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  size_t off = 0;
  while (off < size) {
    ssize_t w = send(fds[1], data + off, size - off, MSG_NOSIGNAL);
    if (w <= 0) break;
    off += static_cast<size_t>(w);
  }
  close(fds[1]);  // the reader meets the end instead of waiting

  static RecvBuffer buf;
  // No context: the reader writes no bug.log. Odd sizes go through the
  // periodic reader on the session socket, which then owns fds[0].
  // The device side the session object calls is the recording double.
  static CAccessLib& lib = *[] {
    ResetDouble();
    return new CAccessLib();
  }();
  lib.timing.recvWaitSec = 0;
  lib.timing.periodRecvWaitSec = 0;
  const bool period = (size & 1) != 0;
  if (period) lib.SetSocket(fds[0]);
  for (int i = 0; i < 64; ++i) {
    RecvFrameInfo info;
    const int rc = period ? lib.RecvPeriodMessage(&buf, &info) : lib.RecvMessage(fds[0], &buf, &info);
    if (rc != 0) {
      if (lib.SocketGivenUp(fds[0])) break;
      char probe;
      // Stop at the end of the stream; a dropped frame leaves more to read.
      if (recv(fds[0], &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) break;
      continue;
    }
    Check(info.length >= kFrameHeaderSize && info.length <= kMaxRecvFrameLen);
    Check(info.header == buf.area + kFrameLenSize);
    Check(info.body == info.header + GetHeadLen(info.header + kFrameKindOffset));
    Check(info.body + info.bodyLen == info.header + info.length);
    Check(info.body[info.bodyLen] == 0);
    if (info.kind == kFrameFile || info.kind == kFrameSerial) {
      DataFrameBody body;
      if (ParseDataFrame(info, &body) == 0) Check(body.data + body.dataLen == info.body + info.bodyLen);
    }
  }
  if (period) {
    lib.CloseSocket();
  } else {
    close(fds[0]);
  }
  return 0;
}
