// accsim's talk side: an audio file sent to the unit as "ad" frames, cut in
// chunks and paced, as the server relays a talk or a broadcast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "acc_codec.h"

namespace accsim {

struct TalkSendSpec {
  size_t chunk = 640;  // payload bytes per "ad" frame (the last may be shorter)
  int paceMs = 20;     // between two frames
  int codec = 0;       // header byte 7
  int syncFlag = 0;    // byte 73: flag | count << 2
  int count = 0;
  long stopAfter = -1; // send only this many bytes (-1: the whole file)
};

// The "ad" frames of `data`, in order.
std::vector<Bytes> TalkFrames(const std::string& devid, const Bytes& data, const TalkSendSpec& spec);
// Script form: "[chunk=N] [pace=MS] [codec=N] [sync=F] [cnt=N] [stop=N]"; -1 with `err`.
int ParseTalkSpec(const std::string& words, TalkSendSpec* out, std::string* err);

}  // namespace accsim
