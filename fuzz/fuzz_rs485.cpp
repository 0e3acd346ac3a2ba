// libFuzzer target: the RS485 pass-through. The first two bytes give the
// length of an xd body (XML and data) that goes through the receive path
// into the queue; the rest are the bus device's answer, read from a pipe by
// ReadRs485 and sent back with SendTransparent onto a socket pair, where
// accsim's own codec decodes the frame.
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "acc_codec.h"
#include "access_session.h"
#include "fuzz_session.h"
#include "rs485.h"

namespace {

using vcfuzz::Check;

vcfuzz::FuzzSession* const g_s = &vcfuzz::g_session;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t bodyLen = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
  if (bodyLen > size - 2) bodyLen = size - 2;
  const uint8_t* body = data + 2;
  const uint8_t* answer = body + bodyLen;
  const size_t answerLen = size - 2 - bodyLen;
  if (answerLen > 4096) return 0;
  CAccessLib* lib = g_s->lib;

  // The request as the receive path hands it over.
  std::vector<uint8_t> frame(kFrameHeaderSize + bodyLen + 1, 0);
  FrameHeader h{};
  memcpy(h.kind, "xd", 2);
  EncodeFrameHeader(h, frame.data());
  if (bodyLen > 0) memcpy(frame.data() + kFrameHeaderSize, body, bodyLen);
  RecvFrameInfo info{};
  info.header = frame.data();
  info.body = frame.data() + GetHeadLen("xd");
  info.length = static_cast<uint32_t>(kFrameHeaderSize + bodyLen);
  info.bodyLen = static_cast<uint32_t>(bodyLen);
  info.kind = GetFrameKind("xd");
  {
    std::lock_guard<std::mutex> lock(lib->rs485Mutex);
    lib->rs485List.clear();
  }
  const int rc = parse_message_kvtrans(lib, &info);
  Check(rc == 0 || rc == -1);
  {
    std::lock_guard<std::mutex> lock(lib->rs485Mutex);
    Check(lib->rs485List.size() == (rc == 0 ? 1u : 0u));
    for (const TransparentReq& r : lib->rs485List) Check(r.len >= 0 && r.len <= 256);
  }

  // The answer through a pipe (written whole before the read).
  int pfd[2];
  if (pipe2(pfd, O_NONBLOCK) != 0) return 0;
  fcntl(pfd[1], F_SETPIPE_SZ, 1 << 16);
  const ssize_t w = answerLen > 0 ? write(pfd[1], answer, answerLen) : 0;
  // The device hangs up after its answer: the read ends at once.
  close(pfd[1]);
  uint8_t buf[kRs485BufSize];
  int len = sizeof buf;
  const int rr = ReadRs485(pfd[0], buf, &len);
  close(pfd[0]);
  if (w <= 0) {
    Check(rr == -1 && len == 0);
    return 0;
  }
  Check(rr == 0 && len > 0 && len <= static_cast<int>(kRs485BufSize));
  Check(memcmp(buf, answer, static_cast<size_t>(len)) == 0);

  // Sent back as one xd frame naming serial port 2.
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  g_s->ctx->bDeviceOnline = 1;
  lib->SetSocket(sv[0]);
  Check(lib->SendTransparent(buf, static_cast<size_t>(len), 2) == 0);
  lib->SetSocket(-1);
  std::vector<uint8_t> wire(65536);
  const ssize_t n = read(sv[1], wire.data(), wire.size());
  close(sv[1]);
  Check(n > 4);
  accsim::StreamDecoder dec;
  dec.Feed(wire.data(), static_cast<size_t>(n));
  accsim::Frame f;
  Check(dec.Next(&f) == accsim::StreamDecoder::kFrame);
  Check(f.kind == "xd" && f.error.empty());
  Check(f.data == std::vector<uint8_t>(buf, buf + len));
  std::string port;
  Check(accsim::XmlAttr(f.xml, "serialport", &port) && port == "2");
  return 0;
}
