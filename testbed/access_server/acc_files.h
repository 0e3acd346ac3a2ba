// accsim's file side: a file sent to the unit as "fl" frames (between the
// send_start and send_end notices), and the "fl" frames the unit sends
// reassembled per transfer id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "acc_codec.h"

namespace accsim {

struct FileSendSpec {
  int id = 1;           // send_id of the notices, id of the fl frames
  int sess = 1;
  size_t chunk = 10240; // data bytes per fl frame (the unit reads frames of at most 20476 bytes)
  long stopAfter = -1;  // stop after this many bytes (-1: the whole file)
  bool sendEnd = true;  // false: no send_end notice
  long sizeWord = -1;   // the size the notices give (-1: the file's)
};

// send_start, the fl frames and (unless left out) send_end, in order.
std::vector<Bytes> FileFrames(const std::string& devid, const Bytes& data, const FileSendSpec& spec);
// Script form: "id=N [sess=N] [chunk=N] [stop=N] [no-end] [size=N]"; -1 with `err`.
int ParseFileSpec(const std::string& words, FileSendSpec* out, std::string* err);

// What arrived for one transfer id.
struct Reassembly {
  int id = 0;
  std::vector<size_t> chunks;  // data bytes of each fl frame, in order
  std::string bytes;
  bool ended = false;          // a send_end notice with this send_id came
  std::string Md5() const;
  std::string Json() const;    // {"file":ID,"chunks":[...],"bytes":N,"md5":"...","send_end":B}
};

std::string Md5Hex(const std::string& data);

}  // namespace accsim
