#include "acc_talk.h"

#include <stdlib.h>

#include <algorithm>
#include <sstream>

namespace accsim {

std::vector<Bytes> TalkFrames(const std::string& devid, const Bytes& data, const TalkSendSpec& spec) {
  std::vector<Bytes> out;
  const size_t total =
      spec.stopAfter < 0 ? data.size() : std::min(data.size(), static_cast<size_t>(spec.stopAfter));
  const size_t chunk = spec.chunk > 0 ? spec.chunk : 640;
  for (size_t at = 0; at < total; at += chunk) {
    const size_t n = std::min(chunk, total - at);
    Bytes payload(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    Bytes ext(20, 0);
    ext[1] = static_cast<uint8_t>((spec.syncFlag & 3) | (spec.count & 0x3f) << 2);
    out.push_back(EncodeMedia("ad", 0, static_cast<uint8_t>(spec.codec), devid, ext, payload));
  }
  return out;
}

int ParseTalkSpec(const std::string& words, TalkSendSpec* out, std::string* err) {
  std::istringstream in(words);
  std::string w;
  TalkSendSpec s;
  while (in >> w) {
    const size_t eq = w.find('=');
    char* end = nullptr;
    const long v = eq == std::string::npos ? 0 : strtol(w.c_str() + eq + 1, &end, 10);
    const std::string key = eq == std::string::npos ? w : w.substr(0, eq);
    const bool ok = eq != std::string::npos && end != nullptr && *end == '\0' && end != w.c_str() + eq + 1 && v >= 0;
    if (ok && key == "chunk" && v > 0 && v <= (16 << 20)) s.chunk = static_cast<size_t>(v);
    else if (ok && key == "pace" && v <= 60000) s.paceMs = static_cast<int>(v);
    else if (ok && key == "codec" && v <= 255) s.codec = static_cast<int>(v);
    else if (ok && key == "sync" && v <= 3) s.syncFlag = static_cast<int>(v);
    else if (ok && key == "cnt" && v <= 63) s.count = static_cast<int>(v);
    else if (ok && key == "stop") s.stopAfter = v;
    else {
      if (err) *err = "bad talk word '" + w + "'";
      return -1;
    }
  }
  *out = s;
  return 0;
}

}  // namespace accsim
