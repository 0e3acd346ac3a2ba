// Key-frame moves over a per-second table of frame offsets (the QFL index and
// the AVI reader's key-frame table share the search).
#pragma once

#include <cstdint>

// The first second whose offset lies beyond `pos`, or -1.
inline int NextKeySecond(const uint32_t* table, int seconds, uint32_t pos) {
  for (int s = 0; s < seconds; ++s)
    if (table[s] > pos) return s;
  return -1;
}

// The key frame before the one at or before `pos`: the last second (from 1)
// whose offset is at or before `pos`, then the last earlier second with
// another offset; -1 when there is none (no earlier key frame).
inline int PrevKeySecond(const uint32_t* table, int seconds, uint32_t pos) {
  int s = -1;
  for (int i = seconds - 1; i >= 1; --i)
    if (table[i] <= pos) {
      s = i;
      break;
    }
  if (s < 0) return -1;
  for (int t = s - 1; t >= 0; --t)
    if (table[t] != table[s]) return t;
  return -1;
}
