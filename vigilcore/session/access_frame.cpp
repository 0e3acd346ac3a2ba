#include "access_frame.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

const uint8_t kFrameMagic[kFrameMagicSize] = {0xF0, 0xE1, 0xC3, 0x87};

const FrameKindEntry kFrameKinds[] = {
    {{'v', 'd'}, kFrameVideo, 92, 92},  {{'a', 'd'}, kFrameAudio, 92, 92},
    {{'a', 'v'}, kFrameAv, 92, 92},     {{'m', 'd'}, kFrameMd, 92, 92},
    {{'f', 'l'}, kFrameFile, 72, 76},   {{'x', 'd'}, kFrameSerial, 72, 76},
    {{'j', 's'}, kFrameXml, 72, 76},    {{'x', 'm'}, kFrameXml, 72, 72},
};
const size_t kFrameKindCount = sizeof(kFrameKinds) / sizeof(kFrameKinds[0]);

std::mutex g_socketSendMutex;

namespace {

constexpr FrameKindEntry kUnknownKind = {{'?', '?'}, kFrameXml, 72, 72};

void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t GetBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t GetLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

const FrameKindEntry& FindKind(const void* kind) {
  if (kind != nullptr) {
    const auto* k = static_cast<const uint8_t*>(kind);
    for (const FrameKindEntry& e : kFrameKinds) {
      if (k[0] == static_cast<uint8_t>(e.kind[0]) && k[1] == static_cast<uint8_t>(e.kind[1])) return e;
    }
  }
  return kUnknownKind;
}

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// poll() rather than select(): a descriptor above FD_SETSIZE would overrun an fd_set.
// Returns poll's result (EINTR retried with the time left) and the events.
int PollOne(int fd, short events, int sec, int usec, short* revents) {
  *revents = 0;
  if (sec < 0) sec = 0;
  if (usec < 0) usec = 0;
  long long ms = static_cast<long long>(sec) * 1000 + (usec + 999) / 1000;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    pollfd p = {fd, events, 0};
    int r = poll(&p, 1, MsLeft(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r > 0) *revents = p.revents;
    return r;
  }
}

int WaitFor(int fd, short events, int sec, int usec, bool quiet) {
  if (fd < 0) {
    if (!quiet) printf("SocketWait 1 (fail)\n");
    return -1;
  }
  short rev = 0;
  int r = PollOne(fd, events, sec, usec, &rev);
  if (r < 0 || (rev & POLLNVAL)) {
    if (!quiet) printf("SocketWait 1 (fail)\n");
    return -1;
  }
  if (r == 0) {
    if (!quiet) printf("SocketWait time out (fail)\n");
    return -1;
  }
  // A hang-up or error counts as ready: the read or send that follows reports it.
  if (rev & (events | POLLHUP | POLLERR)) return 0;
  if (!quiet) printf("SocketWait FD_ISSET (fail)\n");
  return 1;
}

bool FitsFrame(size_t cap, size_t headLen, size_t a, size_t b) {
  // N + 4 must fit the buffer, a 32-bit length word and an int result.
  const size_t limit = std::min<size_t>(cap, static_cast<size_t>(INT_MAX));
  size_t need = kFrameLenSize + headLen;
  if (need > limit) return false;
  if (a > limit - need) return false;
  need += a;
  if (b > limit - need) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- kinds

uint32_t GetFrameLength(const uint8_t* p) { return GetBE32(p); }
int GetFrameKind(const void* kind) { return FindKind(kind).code; }
int GetHeadLen(const void* kind) { return FindKind(kind).headLen; }
int GetFrameHeadLen(const void* kind) { return FindKind(kind).udpHeadLen; }
bool IsMediaKind(const void* kind) { return FindKind(kind).headLen == kMediaFrameHeaderSize; }

// ---------------------------------------------------------------- headers

uint8_t DevidLengthByte(size_t devidLen) {
  return static_cast<uint8_t>(0x80 | (devidLen % 64));
}

void EncodeFrameHeader(const FrameHeader& h, uint8_t* out) {
  memset(out, 0, kFrameHeaderSize);
  memcpy(out, kFrameMagic, kFrameMagicSize);
  out[kFrameKindOffset] = static_cast<uint8_t>(h.kind[0]);
  out[kFrameKindOffset + 1] = static_cast<uint8_t>(h.kind[1]);
  out[kFrameTypeOffset] = static_cast<uint8_t>((h.frameType & 3) << 6);
  out[kFrameCodecOffset] = h.codec;
  memcpy(out + kFrameDevidOffset, h.devid.data(), std::min(h.devid.size(), kFrameDevidSize));
  out[kFrameDevidLenOffset] = DevidLengthByte(h.devid.size());
}

void EncodeMediaFrameHeader(const MediaFrameHeader& h, uint8_t* out) {
  EncodeFrameHeader(h.head, out);
  memset(out + kFrameHeaderSize, 0, kMediaFrameHeaderSize - kFrameHeaderSize);
  out[kFrameStreamOffset] = static_cast<uint8_t>((h.stream & 3) << 6);
  out[kFrameSyncOffset] = h.sync;
  PutLE16(out + kFrameWord76Offset, h.word76);
  PutLE16(out + kFrameWord78Offset, h.word78);
  out[kFrameFpsOffset] = h.fps;
  PutLE32(out + kFrameTimeOffset, h.packedTime);
}

bool HasFrameMagic(const uint8_t* header, size_t len) {
  return header != nullptr && len >= kFrameMagicSize && memcmp(header, kFrameMagic, kFrameMagicSize) == 0;
}

int DecodeFrameHeader(const uint8_t* p, size_t len, FrameHeader* h) {
  if (p == nullptr || h == nullptr || len < kFrameHeaderSize) return -1;
  h->kind[0] = static_cast<char>(p[kFrameKindOffset]);
  h->kind[1] = static_cast<char>(p[kFrameKindOffset + 1]);
  h->frameType = static_cast<uint8_t>(p[kFrameTypeOffset] >> 6);
  h->codec = p[kFrameCodecOffset];
  // Byte 71 is the length byte, so at most 63 identifier bytes survive.
  const char* id = reinterpret_cast<const char*>(p + kFrameDevidOffset);
  const size_t room = kFrameDevidLenOffset - kFrameDevidOffset;
  h->devid.assign(id, strnlen(id, room));
  return 0;
}

int DecodeMediaFrameHeader(const uint8_t* p, size_t len, MediaFrameHeader* h) {
  if (h == nullptr || len < kMediaFrameHeaderSize) return -1;
  if (DecodeFrameHeader(p, len, &h->head) != 0) return -1;
  h->stream = static_cast<uint8_t>(p[kFrameStreamOffset] >> 6);
  h->sync = p[kFrameSyncOffset];
  h->word76 = GetLE16(p + kFrameWord76Offset);
  h->word78 = GetLE16(p + kFrameWord78Offset);
  h->fps = p[kFrameFpsOffset];
  h->packedTime = GetLE32(p + kFrameTimeOffset);
  return 0;
}

uint32_t PackFrameTime(const struct tm& utc) {
  int year = utc.tm_year + 1900 - 2000;
  year = std::max(0, std::min(63, year));
  auto field = [](int v, int bits) { return static_cast<uint32_t>(v) & ((1u << bits) - 1); };
  return (field(year, 6) << 26) | (field(utc.tm_mon + 1, 4) << 22) | (field(utc.tm_mday, 5) << 17) |
         (field(utc.tm_hour, 5) << 12) | (field(utc.tm_min, 6) << 6) | field(utc.tm_sec, 6);
}

uint32_t PackFrameTimeNow() {
  // Every relayed frame carries it: a second's packed time is made once per
  // thread.
  thread_local time_t last = static_cast<time_t>(-1);
  thread_local uint32_t packed = 0;
  const time_t now = time(nullptr);
  if (now != last) {
    struct tm utc;
    memset(&utc, 0, sizeof utc);
    gmtime_r(&now, &utc);
    packed = PackFrameTime(utc);
    last = now;
  }
  return packed;
}

MediaFrameHeader MakeVideoFrameHeader(const std::string& devid, bool keyFrame, bool h265, int stream,
                                      int width, int height, int fps, uint32_t packedTime) {
  MediaFrameHeader h;
  h.head.kind[0] = 'v';
  h.head.kind[1] = 'd';
  h.head.frameType = keyFrame ? 1 : 2;
  h.head.codec = h265 ? 3 : 1;
  h.head.devid = devid;
  h.stream = static_cast<uint8_t>(stream & 3);
  h.word76 = static_cast<uint16_t>(height & 0x0FFF);
  h.word78 = static_cast<uint16_t>(width & 0x0FFF);
  h.fps = static_cast<uint8_t>(fps);
  h.packedTime = packedTime;
  return h;
}

MediaFrameHeader MakeAudioFrameHeader(const std::string& devid, int codec, int stream, int sampleRate,
                                      uint32_t packedTime) {
  MediaFrameHeader h;
  h.head.kind[0] = 'a';
  h.head.kind[1] = 'd';
  h.head.codec = static_cast<uint8_t>(codec);
  h.head.devid = devid;
  h.stream = static_cast<uint8_t>(stream & 3);
  h.word76 = static_cast<uint16_t>(1 | (16 << 8));  // 1 channel, 16 bits per sample
  h.word78 = static_cast<uint16_t>(sampleRate);
  h.packedTime = packedTime;
  return h;
}

// ---------------------------------------------------------------- builders

int BuildXmFrame(uint8_t* out, size_t cap, const std::string& devid, const char* text, size_t textLen) {
  if (out == nullptr || (text == nullptr && textLen > 0)) return -1;
  if (!FitsFrame(cap, kFrameHeaderSize, textLen, 0)) return -1;
  const size_t n = kFrameHeaderSize + textLen;
  PutBE32(out, static_cast<uint32_t>(n));
  FrameHeader h;
  h.devid = devid;
  EncodeFrameHeader(h, out + kFrameLenSize);
  if (textLen > 0) memcpy(out + kFrameLenSize + kFrameHeaderSize, text, textLen);
  return static_cast<int>(n + kFrameLenSize);
}

int BuildDataFrame(uint8_t* out, size_t cap, const char* kind, const std::string& devid, const char* xml,
                   size_t xmlLen, const uint8_t* data, size_t dataLen) {
  if (out == nullptr || kind == nullptr || (xml == nullptr && xmlLen > 0) ||
      (data == nullptr && dataLen > 0))
    return -1;
  if (xmlLen > UINT32_MAX) return -1;
  if (!FitsFrame(cap, kFrameHeaderSize + kFrameXmlLenSize, xmlLen, dataLen)) return -1;
  const size_t n = kFrameHeaderSize + kFrameXmlLenSize + xmlLen + dataLen;
  PutBE32(out, static_cast<uint32_t>(n));
  FrameHeader h;
  h.kind[0] = kind[0];
  h.kind[1] = kind[1];
  h.devid = devid;
  uint8_t* p = out + kFrameLenSize;
  EncodeFrameHeader(h, p);
  p += kFrameHeaderSize;
  PutLE32(p, static_cast<uint32_t>(xmlLen));
  p += kFrameXmlLenSize;
  if (xmlLen > 0) memcpy(p, xml, xmlLen);
  p += xmlLen;
  if (dataLen > 0) memcpy(p, data, dataLen);
  return static_cast<int>(n + kFrameLenSize);
}

int BuildMediaFrameHead(uint8_t* out, size_t cap, const MediaFrameHeader& h, size_t len) {
  if (out == nullptr || !FitsFrame(cap, kMediaFrameHeaderSize, len, 0)) return -1;
  const size_t n = kMediaFrameHeaderSize + len;
  PutBE32(out, static_cast<uint32_t>(n));
  EncodeMediaFrameHeader(h, out + kFrameLenSize);
  return static_cast<int>(n + kFrameLenSize);
}

int BuildMediaFrame(uint8_t* out, size_t cap, const MediaFrameHeader& h, const uint8_t* payload, size_t len) {
  if (out == nullptr || (payload == nullptr && len > 0)) return -1;
  const int n = BuildMediaFrameHead(out, cap, h, len);
  if (n > 0 && len > 0) memcpy(out + kFrameLenSize + kMediaFrameHeaderSize, payload, len);
  return n;
}

AccessFrame AccessFrame::Xml(const std::string& devid, const std::string& text) {
  AccessFrame f;
  f.wire_.resize(kFrameLenSize + kFrameHeaderSize + text.size());
  int n = BuildXmFrame(f.wire_.data(), f.wire_.size(), devid, text.data(), text.size());
  if (n < 0) f.wire_.clear();
  return f;
}

AccessFrame AccessFrame::Data(const char* kind, const std::string& devid, const std::string& xml,
                              const uint8_t* data, size_t dataLen) {
  AccessFrame f;
  f.wire_.resize(kFrameLenSize + kFrameHeaderSize + kFrameXmlLenSize + xml.size() + dataLen);
  int n = BuildDataFrame(f.wire_.data(), f.wire_.size(), kind, devid, xml.data(), xml.size(), data, dataLen);
  if (n < 0) f.wire_.clear();
  return f;
}

AccessFrame AccessFrame::Media(const MediaFrameHeader& h, const uint8_t* payload, size_t len) {
  AccessFrame f;
  f.wire_.resize(kFrameLenSize + kMediaFrameHeaderSize + len);
  int n = BuildMediaFrame(f.wire_.data(), f.wire_.size(), h, payload, len);
  if (n < 0) f.wire_.clear();
  return f;
}

// ---------------------------------------------------------------- socket I/O

int SocketWait(int fd, int sec, int usec) { return WaitFor(fd, POLLIN, sec, usec, false); }

int SocketWaitWritable(int fd, int sec, int usec) { return WaitFor(fd, POLLOUT, sec, usec, true); }

int SocketSend(int sock, const void* data, size_t len) {
  return SocketSendFor(sock, data, len, kSocketSendStallMs);
}

int SocketSendFor(int sock, const void* data, size_t len, int stallMs) {
  iovec piece = {const_cast<void*>(data), len};
  if (data == nullptr && len > 0) return -1;
  return SocketSendPiecesFor(sock, &piece, 1, stallMs);
}

int SocketSendPiecesFor(int sock, const iovec* pieces, int count, int stallMs) {
  constexpr int kMaxPieces = 4;
  if (sock < 0 || pieces == nullptr || count < 1 || count > kMaxPieces) return -1;
  iovec left[kMaxPieces];
  size_t len = 0;
  for (int i = 0; i < count; ++i) {
    if (pieces[i].iov_base == nullptr && pieces[i].iov_len > 0) return -1;
    if (pieces[i].iov_len > static_cast<size_t>(INT_MAX) - len) return -1;
    len += pieces[i].iov_len;
    left[i] = pieces[i];
  }
  const auto stall = std::chrono::milliseconds(stallMs < 0 ? 0 : stallMs);
  std::lock_guard<std::mutex> lock(g_socketSendMutex);
  // The limit runs from taking the lock (a stalled frame of another thread
  // must not eat this frame's time) and starts again with every byte that
  // goes out: a big frame on a slow uplink takes as long as it takes.
  Clock::time_point deadline = Clock::now() + stall;
  size_t sent = 0;
  int err = 0;
  iovec* next = left;
  int pending = count;
  while (sent < len) {
    // Pieces already out are skipped; so is an empty one.
    while (pending > 0 && next->iov_len == 0) ++next, --pending;
    msghdr m = {};
    m.msg_iov = next;
    m.msg_iovlen = static_cast<size_t>(pending);
    // Non-blocking per call so the limit holds even on a blocking socket.
    ssize_t n = sendmsg(sock, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      for (size_t out = static_cast<size_t>(n); out > 0;) {
        const size_t take = std::min(out, next->iov_len);
        next->iov_base = static_cast<uint8_t*>(next->iov_base) + take;
        next->iov_len -= take;
        out -= take;
        if (next->iov_len == 0 && out > 0) ++next, --pending;
      }
      deadline = Clock::now() + stall;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int ms = MsLeft(deadline);
      if (ms <= 0) {
        err = ETIMEDOUT;
        break;
      }
      pollfd pf = {sock, POLLOUT, 0};
      if (poll(&pf, 1, ms) < 0 && errno != EINTR) {
        err = errno;
        break;
      }
      continue;
    }
    err = n < 0 ? errno : EIO;
    break;
  }
  if (sent == len) return static_cast<int>(len);
  if (sent > 0) {
    // The peer holds a torn frame: nothing after it could be parsed.
    shutdown(sock, SHUT_RDWR);
  }
  printf("SocketSend sent %u of %u bytes: %s\n", static_cast<unsigned>(sent), static_cast<unsigned>(len),
         strerror(err));
  errno = err;
  return -1;
}

// ---------------------------------------------------------------- reader

void RecvBufferPlaced(RecvBuffer* buf, size_t used) {
  if (used < buf->dirty) memset(buf->area + used, 0, buf->dirty - used);
  buf->dirty = used;
}

void RecvBufferWillWrite(RecvBuffer* buf, size_t used) { buf->dirty = std::max(buf->dirty, used); }

void RecvBufferClear(RecvBuffer* buf) {
  memset(buf->area, 0, buf->dirty);
  buf->dirty = 0;
}

// ---------------------------------------------------------------- fl / xd

int ParseDataFrameBody(const uint8_t* body, size_t bodyLen, DataFrameBody* out) {
  if (body == nullptr || out == nullptr || bodyLen < kFrameXmlLenSize) return -1;
  const uint32_t l = GetLE32(body);
  if (l > bodyLen - kFrameXmlLenSize) return -1;
  out->xml = body + kFrameXmlLenSize;
  out->xmlLen = l;
  out->data = out->xml + l;
  out->dataLen = bodyLen - kFrameXmlLenSize - l;
  return 0;
}

int ParseDataFrame(const RecvFrameInfo& info, DataFrameBody* out) {
  if (info.header == nullptr || info.body == nullptr) return -1;
  if (IsMediaKind(info.header + kFrameKindOffset)) return -1;
  return ParseDataFrameBody(info.body, info.bodyLen, out);
}
