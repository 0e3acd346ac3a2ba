// Media frames as the adapter hands them to the stream sink.
#include "media_frame.h"

#include <string.h>
#include <time.h>

int BuildMediaFramePrefix(uint8_t* prefix, const MediaFrameHeader& h, size_t len) {
  if (prefix == nullptr || len > kMaxMediaPayload) return -1;
  memset(prefix, 0, kMediaFramePrefix);
  return BuildMediaFrameHead(prefix, kMediaFrameBufferSize, h, len);
}

int BuildMediaFrameBuffer(uint8_t* buf, const MediaFrameHeader& h, const void* payload, size_t len) {
  if (buf == nullptr || (payload == nullptr && len > 0)) return -1;
  // Only the prefix is cleared: clearing the whole 768 KiB area per frame
  // costs more than the frame itself.
  const int n = BuildMediaFramePrefix(buf, h, len);
  if (n > 0 && len > 0) memcpy(buf + kMediaFramePrefix, payload, len);
  return n;
}

bool DriftGuardStep(DriftGuard* g, int frameType, double pts, int64_t nowSec) {
  if (!g->set) {
    g->set = true;
    g->refSec = nowSec;
    g->refPts = pts;
    return true;
  }
  if (frameType != 0) return true;
  const int64_t clockMs = (nowSec - g->refSec) * 1000;
  double streamMs = pts - g->refPts;
  if (streamMs < 0) streamMs = 0;
  double diff = static_cast<double>(clockMs) - streamMs;
  if (diff < 0) diff = -diff;
  if (diff > 3999) {
    g->refSec = nowSec;
    g->refPts = pts;
    return false;
  }
  return true;
}

int64_t MonotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}
