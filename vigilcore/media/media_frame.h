// The media frame builder of the device adapter and the main stream's
// drift guard.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "access_frame.h"

// A device handle's frame area: [BE32 N][92-byte header][payload].
constexpr size_t kMediaFrameBufferSize = 786432;
// The length word and the header, the only bytes cleared per frame.
constexpr size_t kMediaFramePrefix = kFrameLenSize + kMediaFrameHeaderSize;  // 96
// The largest payload the area takes; a larger frame is dropped.
constexpr size_t kMaxMediaPayload = kMediaFrameBufferSize - kMediaFramePrefix;  // 786336

// Writes one media frame into `buf` (kMediaFrameBufferSize bytes): the 96
// prefix bytes are cleared and written, the payload copied after them.
// Returns N + 4, or -1 (nothing written) when the payload is over
// kMaxMediaPayload or missing.
int BuildMediaFrameBuffer(uint8_t* buf, const MediaFrameHeader& h, const void* payload, size_t len);
// Writes only the 96 prefix bytes of a frame of `len` payload bytes into
// `prefix`: the frame is the prefix followed by the payload where it lies.
// Returns N + 4, or -1 (nothing written) when `len` is over kMaxMediaPayload.
int BuildMediaFramePrefix(uint8_t* prefix, const MediaFrameHeader& h, size_t len);

// The main stream's drift guard: the first frame after an open sets the
// reference; a later frame of type 0 whose stream time and clock time since
// the reference differ by more than 3999 ms is dropped and becomes the new
// reference. The clock is the monotonic one: the server's login reply sets
// the wall clock, which must not look like drift.
struct DriftGuard {
  bool set = false;
  int64_t refSec = 0;
  double refPts = 0;
};
// True when the frame is relayed.
bool DriftGuardStep(DriftGuard* g, int frameType, double pts, int64_t nowSec);
// Whole seconds of the monotonic clock.
int64_t MonotonicSeconds();
