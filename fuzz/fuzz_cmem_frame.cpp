// libFuzzer target: a CMEM block (its header's nOffset and a frame memory of
// the input's size, a heap block of exactly that size) and the stream
// service's channel-21 replies, through StreamReaderOp and the readers'
// frame steps. Input: u32 frame-memory size (cut to 64 KiB), u32 nOffset,
// u8 private-data flag, then one op byte per step (video frame, audio frame,
// stream header, register, entry info), each request of a step taking the
// next 136 bytes as its reply (result word, 132 argument bytes); when the
// input runs out the service answers -1. A callback reads every byte it is
// given, so a frame handed out past the block is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/wire_le.h"
#include "dev_sdk.h"
#include "fuzz_support.h"
#include "ipc/cmem.h"
#include "ipc/sdk_state.h"
#include "ipc/stream_client.h"
#include "ipc/stream_readers.h"

namespace {

constexpr size_t kReply = 136;

struct Input {
  const uint8_t* p;
  size_t left;
  bool Take(void* out, size_t n) {
    if (left < n) return false;
    memcpy(out, p, n);
    p += n;
    left -= n;
    return true;
  }
};

Input g_in;
volatile unsigned g_sink;

int Exchange(const unsigned char* req, unsigned char* rep, void*) {
  memcpy(rep, req, STREAM_MSG_BODY_SIZE);
  unsigned char r[kReply];
  if (!g_in.Take(r, sizeof r)) {
    devsdk::PutLeI32(rep + STREAM_OFF_RESULT, -1);
    return 0;
  }
  memcpy(rep + STREAM_OFF_RESULT, r, 4);
  memcpy(rep + STREAM_OFF_ARGS, r + 4, kReply - 4);
  return 0;
}

void Touch(const void* data, int length) {
  const unsigned char* b = static_cast<const unsigned char*>(data);
  unsigned s = 0;
  for (int i = 0; i < length; ++i) s += b[i];
  g_sink = s;
}

int OnVideo(int, const void* f, int len, int, double, int, int, void*) {
  vcfuzz::Check(len >= 0);
  Touch(f, len);
  return 0;
}

int OnAudio(const void* d, int len, int, void*, double) {
  vcfuzz::Check(len >= 0 && len <= STREAM_AUDIO_BUFFER);
  Touch(d, len);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  vcfuzz::RefuseOutsideSandbox(argv);
  devsdk::StreamClientSetExchange(Exchange, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_in = {data, size};
  uint32_t mem = 0, offset = 0;
  uint8_t priv = 0;
  if (!g_in.Take(&mem, 4) || !g_in.Take(&offset, 4) || !g_in.Take(&priv, 1)) return 0;
  mem %= 65536;
  std::vector<unsigned char> block(CMEM_HEADER_SIZE + mem, 0x5A);
  memset(block.data(), 0, CMEM_HEADER_SIZE);
  memcpy(block.data(), "qfcm", 4);
  devsdk::PutLe32(block.data() + CMEM_OFF_OFFSET, offset);
  devsdk::CmemUseMemory(block.data(), block.size());
  g_enable_private_data = priv & 1;
  if (devsdk::StreamInterfaceMap() == 0) {
    StreamReaderCtx ctx;
    ctx.video = OnVideo;
    ctx.audio = OnAudio;
    uint8_t op;
    for (int steps = 0; steps < 64 && g_in.Take(&op, 1); ++steps) {
      StreamReadRecord rec;
      memset(&rec, 0, sizeof rec);
      switch (op % 5) {
        case 0: devsdk::VideoFrameStep(&ctx, 0, 1606); break;
        case 1: devsdk::AudioFrameStep(&ctx, 4, 1610); break;
        case 2:
          if (StreamReaderOp(4, 0, 0, &rec) >= 0) {
            vcfuzz::Check(rec.length >= 0 && rec.length <= STREAM_VOL_MAX);
            Touch(rec.header, rec.length);
          }
          break;
        case 3: StreamReaderOp(2, 0, 1606, &rec); break;
        default: StreamReaderOp(5, 0, 1606, &rec); break;
      }
    }
  }
  StreamInterfaceRelease();
  devsdk::CmemUseMemory(nullptr, 0);
  return 0;
}
