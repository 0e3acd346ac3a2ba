// The settings commands' pieces that stand on their own.
#pragma once

#include <stddef.h>

#include "platform_conf.h"

// The requestPlatform reply is assembled in this many bytes.
constexpr size_t kPlatformReplyArea = 4096;

// Writes the requestPlatform_ret text for `conf` into out[0..cap): whole
// pieces only, values escaped; when the next piece would not leave room
// for the closing, no further piece is added. The length, or -1 when not
// even the frame of the element fits.
int BuildPlatformReply(const PlatformConf& conf, char* out, size_t cap);
