// The frame readers of the session: CAccessLib::RecvMessage and its
// periodic variant.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>

#include "access_frame.h"
#include "access_lib.h"

namespace {

// How one of the two readers waits and logs.
struct ReaderStyle {
  int waitSec;
  // The periodic reader skips length words that are 0 or have bit 31 set.
  bool skipOddLength;
  bool periodLog;
  const char* waitFailText;
  const char* waitTag;
};

constexpr const char kSocketTag[] = "Socket";

void BugLog(const CAccessLib* lib, const char* tag, const char* text) {
  const ServiceContext* ctx = lib->m_pContext;
  write_bug_log_if(tag, text, ctx != nullptr ? ctx->needLog.load() : 0, 0);
}

enum ReadResult { kReadOk = 0, kReadClosed = -1, kReadWaitFailed = -2 };

// Reads exactly `want` bytes, waiting before every piece so a peer that
// stalls mid-frame cannot hold the thread beyond the wait.
ReadResult ReadFull(const CAccessLib* lib, int fd, uint8_t* dst, size_t want, const ReaderStyle& st,
                    bool lengthWord) {
  size_t got = 0;
  while (got < want) {
    // What is already there is taken at once; the wait is for a piece that
    // has not come yet (a wait before every piece costs a call per piece).
    ssize_t r = recv(fd, dst + got, want - got, MSG_DONTWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (SocketWait(fd, st.waitSec, 0) != 0) {
        printf("%s\n", st.waitFailText);
        BugLog(lib, st.waitTag, "SocketWait recv (timeout)");
        return kReadWaitFailed;
      }
      continue;
    }
    if (r <= 0) return kReadClosed;
    got += static_cast<size_t>(r);
    if (lengthWord && got < want) printf(">>>>>>>>>>>>>>1 nRet=%d\n", static_cast<int>(r));
  }
  return kReadOk;
}

// Reads and throws away `left` bytes in area-sized pieces.
void Drain(const CAccessLib* lib, int fd, uint8_t* area, size_t areaSize, uint32_t left,
           const ReaderStyle& st) {
  while (left > 0) {
    size_t piece = std::min<size_t>(left, areaSize);
    if (ReadFull(lib, fd, area, piece, st, false) != kReadOk) return;
    left -= static_cast<uint32_t>(piece);
  }
}

// Both readers: one frame into `buf`, 0 with `info` filled, -1 on failure.
int ReadFrame(CAccessLib* lib, int fd, RecvBuffer* buf, RecvFrameInfo* info, const ReaderStyle& st) {
  if (buf == nullptr || info == nullptr) return -1;
  memset(info, 0, sizeof *info);
  uint8_t* area = buf->area;
  // A connection given up has lost its frame boundaries: whatever is left
  // on it is not read.
  if (lib->SocketGivenUp(fd)) {
    RecvBufferClear(buf);
    return -1;
  }

  uint32_t n = 0;
  // Bounded so that a peer streaming zero words cannot keep the reader forever.
  RecvBufferWillWrite(buf, kFrameLenSize);
  for (size_t skipped = 0;; ++skipped) {
    ReadResult r = ReadFull(lib, fd, area, kFrameLenSize, st, true);
    if (r == kReadClosed) BugLog(lib, kSocketTag, "Socket recv < 4");
    if (r != kReadOk) {
      RecvBufferClear(buf);
      return -1;
    }
    n = GetFrameLength(area);
    if (!st.skipOddLength || (n != 0 && (area[0] & 0x80) == 0)) break;
    if (skipped >= kRecvFrameArea / kFrameLenSize) {
      RecvBufferClear(buf);
      return -1;
    }
  }

  if (n > kAbsurdFrameLen) {
    // Not a frame boundary any more: give the connection up.
    printf("recv frame len=%u absurd, connection closed\n", static_cast<unsigned>(n));
    BugLog(lib, kSocketTag, "Socket recv len absurd");
    lib->GiveUpSocket(fd);
    RecvBufferClear(buf);
    return -1;
  }
  if (n < kFrameHeaderSize || n > kMaxRecvFrameLen) {
    printf("recv frame len=%u out of range, dropped\n", static_cast<unsigned>(n));
    RecvBufferWillWrite(buf, kRecvFrameArea);
    Drain(lib, fd, area, kRecvFrameArea, n, st);
    RecvBufferClear(buf);
    return -1;
  }

  RecvBufferWillWrite(buf, kFrameLenSize + n);
  ReadResult r = ReadFull(lib, fd, area + kFrameLenSize, n, st, false);
  if (r != kReadOk) {
    if (r == kReadClosed) BugLog(lib, kSocketTag, "Socket recv < len");
    RecvBufferClear(buf);
    return -1;
  }
  if (st.periodLog) printf(">>>>>>>>>>>>>>2 nRet=%d\n", static_cast<int>(n));

  uint8_t* header = area + kFrameLenSize;
  const int headLen = GetHeadLen(header + kFrameKindOffset);
  if (n < static_cast<uint32_t>(headLen)) {
    printf("recv %c%c frame len=%u shorter than its header, dropped\n", header[4], header[5],
           static_cast<unsigned>(n));
    RecvBufferClear(buf);
    return -1;
  }

  memcpy(info->head, area, sizeof info->head);
  info->header = header;
  info->body = header + headLen;
  info->length = n;
  info->bodyLen = n - static_cast<uint32_t>(headLen);
  info->kind = GetFrameKind(header + kFrameKindOffset);
  area[kFrameLenSize + n] = 0;
  RecvBufferPlaced(buf, kFrameLenSize + n + 1);
  if (st.periodLog) printf("iHeadLen=%d, iBodyLength=%d\n", headLen, static_cast<int>(info->bodyLen));
  return 0;
}

}  // namespace

int CAccessLib::RecvMessage(int fd, RecvBuffer* buf, RecvFrameInfo* info) {
  const ReaderStyle st = {timing.recvWaitSec, false, false, "SocketWait recv (fail)", "SocketWait"};
  return ReadFrame(this, fd, buf, info, st);
}

int CAccessLib::RecvPeriodMessage(RecvBuffer* buf, RecvFrameInfo* info) {
  const ReaderStyle st = {timing.periodRecvWaitSec, true, true, "period SocketWait recv (fail)",
                          "period SocketWait"};
  SocketLease lease(this);
  return ReadFrame(this, lease.fd(), buf, info, st);
}

