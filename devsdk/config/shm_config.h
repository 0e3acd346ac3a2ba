// The shared configuration copy: the main-control service keeps the whole
// GlobalConfig in segment 22 behind a 1,024-byte header whose first word
// marks the copy as filled. Every process answers raw gets from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/global_config.h"
#include "base/mono_clock.h"

#define SHM_CONFIG_CHANNEL 22
#define SHM_CONFIG_MARK 0xAABBCCDDu
#define SHM_CONFIG_HEADER_SIZE 1024

// Header and image, rounded up to whole kilobytes.
constexpr size_t kShmConfigUsed = SHM_CONFIG_HEADER_SIZE + sizeof(GlobalConfig);
constexpr size_t kShmConfigSize = (kShmConfigUsed + 1023) / 1024 * 1024;

// The mark wait: polls from 100 µs, backing off to 10 ms, for at most 10 s.
constexpr int64_t kShmMarkWaitLimitUs = 10 * 1000 * 1000;
constexpr uint32_t kShmMarkFirstPollUs = 100;
constexpr uint32_t kShmMarkMaxPollUs = 10 * 1000;

extern "C" {

// The segment's base (the header), attached once and cached; NULL when it
// cannot be opened, created or attached, or is smaller than header + image.
void* GetShmConfigPtr(void);
// The shared GlobalConfig once the copy is marked filled; NULL when the
// segment is unattachable or the mark did not come within the bound.
GlobalConfig* WaitShmConfig(void);
GlobalConfig* GetShmConfigNoWait(void);
// The filler's side: stores the mark after the image (release order).
void* MarkShmConfigReady(void);

}  // extern "C"

namespace devsdk {
// For tests: the clock of the mark wait (NULL: the real one), and forgetting
// the cached address so the next call attaches again.
void SetShmConfigClock(const MonoClock* clock);
void ForgetShmConfig();
}  // namespace devsdk
