// libFuzzer target: the receive dispatch of fl (file data) and xd (serial
// data) frames, fed the fuzzer's bytes as the frame body behind a header of
// the kind the first byte picks. A file transfer with id 1 is open, so
// data for it is written; serial requests are queued for the RS485 port.
#include <string.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "access_frame.h"
#include "access_session.h"
#include "command_dispatch.h"
#include "fuzz_session.h"

namespace {

using vcfuzz::Check;

vcfuzz::FuzzSession* const g_s = &vcfuzz::g_session;
const char kTransferPath[] = "/tmp/fuzz_transfer.bin";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size - 1 > kMaxRecvFrameLen - kFrameHeaderSize) return 0;
  const char* kind = (data[0] & 1) ? "xd" : "fl";
  const size_t bodyLen = size - 1;
  // The frame as the reader leaves it: header, body, a terminator behind.
  std::vector<uint8_t> frame(kFrameHeaderSize + bodyLen + 1, 0);
  FrameHeader h{};
  memcpy(h.kind, kind, 2);
  EncodeFrameHeader(h, frame.data());
  if (bodyLen > 0) memcpy(frame.data() + kFrameHeaderSize, data + 1, bodyLen);
  RecvFrameInfo info{};
  info.header = frame.data();
  info.body = frame.data() + GetHeadLen(kind);
  info.length = static_cast<uint32_t>(kFrameHeaderSize + bodyLen);
  info.bodyLen = static_cast<uint32_t>(bodyLen);
  info.kind = GetFrameKind(kind);

  CAccessLib* lib = g_s->lib;
  FILE* transfer = fopen(kTransferPath, "wb");
  if (transfer != nullptr) lib->fileTransList.push_back(FileTransRec{1, transfer});
  lib->rs485List.clear();

  std::unique_ptr<char[]> r1(new char[kReplyBufSize]());
  std::unique_ptr<char[]> r2(new char[kReplyBufSize]());
  const int rc = parse_message_kv(lib, r1.get(), &info, r2.get());
  Check(rc == 0 || rc == -1);
  // Neither kind answers with a text.
  Check(r1[0] == '\0' && r2[0] == '\0');
  // A serial request is queued only when accepted, and holds at most what
  // the port takes.
  Check(rc == 0 ? lib->rs485List.size() == 1 : lib->rs485List.empty());
  for (const TransparentReq& r : lib->rs485List) {
    Check(r.len >= 0 && static_cast<size_t>(r.len) <= sizeof r.data && static_cast<size_t>(r.len) <= bodyLen);
  }
  lib->fileTransList.clear();
  if (transfer != nullptr) fclose(transfer);
  return 0;
}
