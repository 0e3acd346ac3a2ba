#include "acc_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace accsim {

namespace {

const uint8_t kMagic[4] = {0xF0, 0xE1, 0xC3, 0x87};
constexpr size_t kBaseHeader = 72;
constexpr size_t kMediaHeader = 92;

void AppendBE32(Bytes* b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b->push_back(static_cast<uint8_t>(v >> shift));
}

void AppendLE32(Bytes* b, uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) b->push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t ReadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t ReadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void AppendJsonString(std::string* out, const std::string& s) {
  out->push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char u[8];
          snprintf(u, sizeof u, "\\u%04x", c);
          *out += u;
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
  out->push_back('"');
}

// Printable ASCII and well-formed UTF-8 go into the record as text.
bool IsPlainText(const Bytes& b) {
  for (size_t i = 0; i < b.size();) {
    uint8_t c = b[i];
    if (c == '\n' || c == '\r' || c == '\t' || (c >= 0x20 && c < 0x7f)) {
      ++i;
      continue;
    }
    size_t more = (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : 0;
    if (more == 0 || c == 0xc0 || c == 0xc1 || i + more >= b.size()) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((b[i + k] & 0xc0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

std::string Hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 15]);
  }
  return s;
}

std::string Unescape(const std::string& s) {
  static const struct { const char* ent; char c; } kEnt[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool hit = false;
    if (s[i] == '&') {
      for (const auto& e : kEnt) {
        size_t len = strlen(e.ent);
        if (s.compare(i, len, e.ent) == 0) {
          out.push_back(e.c);
          i += len;
          hit = true;
          break;
        }
      }
    }
    if (!hit) out.push_back(s[i++]);
  }
  return out;
}

}  // namespace

bool KindHasMediaHeader(const std::string& kind) {
  return kind == "vd" || kind == "ad" || kind == "md" || kind == "av";
}

bool KindHasXmlLength(const std::string& kind) { return kind == "fl" || kind == "xd" || kind == "js"; }

Bytes EncodeHeader(const std::string& kind, uint8_t byte6, uint8_t codec, const std::string& devid) {
  Bytes h(kBaseHeader, 0);
  memcpy(h.data(), kMagic, 4);
  h[4] = kind.size() > 0 ? static_cast<uint8_t>(kind[0]) : 0;
  h[5] = kind.size() > 1 ? static_cast<uint8_t>(kind[1]) : 0;
  h[6] = byte6;
  h[7] = codec;
  for (size_t i = 0; i < devid.size() && i < 64; ++i) h[8 + i] = static_cast<uint8_t>(devid[i]);
  h[71] = static_cast<uint8_t>(0x80 + devid.size() % 64);
  return h;
}

Bytes EncodeXml(const std::string& devid, const std::string& text, const std::string& kind) {
  Bytes out;
  AppendBE32(&out, static_cast<uint32_t>(kBaseHeader + text.size()));
  Bytes h = EncodeHeader(kind, 0, 0, devid);
  out.insert(out.end(), h.begin(), h.end());
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

Bytes EncodeData(const std::string& kind, const std::string& devid, const std::string& xml, const Bytes& data) {
  Bytes out;
  AppendBE32(&out, static_cast<uint32_t>(kBaseHeader + 4 + xml.size() + data.size()));
  Bytes h = EncodeHeader(kind, 0, 0, devid);
  out.insert(out.end(), h.begin(), h.end());
  AppendLE32(&out, static_cast<uint32_t>(xml.size()));
  out.insert(out.end(), xml.begin(), xml.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes EncodeMedia(const std::string& kind, uint8_t byte6, uint8_t codec, const std::string& devid,
                  const Bytes& ext, const Bytes& payload) {
  Bytes out;
  AppendBE32(&out, static_cast<uint32_t>(kMediaHeader + payload.size()));
  Bytes h = EncodeHeader(kind, byte6, codec, devid);
  out.insert(out.end(), h.begin(), h.end());
  Bytes e(kMediaHeader - kBaseHeader, 0);
  for (size_t i = 0; i < ext.size() && i < e.size(); ++i) e[i] = ext[i];
  out.insert(out.end(), e.begin(), e.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes EncodeTalkAudio(const std::string& devid, int syncFlag, int count, const Bytes& samples) {
  Bytes ext(20, 0);
  ext[1] = static_cast<uint8_t>((syncFlag & 3) | (count & 0x3f) << 2);
  return EncodeMedia("ad", 0, 0, devid, ext, samples);
}

Bytes EncodeRaw(uint32_t n, const Bytes& after) {
  Bytes out;
  AppendBE32(&out, n);
  out.insert(out.end(), after.begin(), after.end());
  return out;
}

Frame DecodeFrame(uint32_t n, const uint8_t* p) {
  Frame f;
  f.n = n;
  if (n >= 6) f.kind.assign(reinterpret_cast<const char*>(p + 4), 2);
  const size_t headLen = KindHasMediaHeader(f.kind) ? kMediaHeader : kBaseHeader;
  if (n < headLen) {
    f.error = "short";
    f.body.assign(p, p + n);
    return f;
  }
  f.header.assign(p, p + headLen);
  f.magicOk = memcmp(p, kMagic, 4) == 0;
  f.byte6 = p[6];
  f.codec = p[7];
  size_t idLen = 0;
  while (idLen < 63 && p[8 + idLen] != 0) ++idLen;
  f.devid.assign(reinterpret_cast<const char*>(p + 8), idLen);
  f.devidLenByte = p[71];
  if (headLen == kMediaHeader) {
    f.streamByte = p[72];
    f.syncByte = p[73];
    f.le76 = ReadLE16(p + 76);
    f.le78 = ReadLE16(p + 78);
    f.fps = p[80];
    f.packedTime = ReadLE32(p + 84);
  }
  f.body.assign(p + headLen, p + n);
  if (KindHasXmlLength(f.kind)) {
    if (f.body.size() >= 4) {
      f.xmlLen = ReadLE32(f.body.data());
      if (f.xmlLen <= f.body.size() - 4) {
        f.xmlLenOk = true;
        f.xml.assign(f.body.begin() + 4, f.body.begin() + 4 + f.xmlLen);
        f.data.assign(f.body.begin() + 4 + f.xmlLen, f.body.end());
      }
    }
    if (!f.xmlLenOk) f.error = "xmllen";
  }
  return f;
}

StreamDecoder::Result StreamDecoder::Next(Frame* out) {
  if (Pending() < 4) return kNeedMore;
  uint32_t n = ReadBE32(buf_.data() + pos_);
  if (n > maxLen_) return kBroken;
  if (Pending() < 4 + static_cast<size_t>(n)) return kNeedMore;
  *out = DecodeFrame(n, buf_.data() + pos_ + 4);
  pos_ += 4 + static_cast<size_t>(n);
  if (pos_ > (1u << 16) && pos_ * 2 > buf_.size()) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(pos_));
    pos_ = 0;
  }
  return kFrame;
}

bool XmlAttr(const std::string& xml, const std::string& name, std::string* value) {
  const std::string key = name + "=\"";
  for (size_t at = xml.find(key); at != std::string::npos; at = xml.find(key, at + 1)) {
    // Whole attribute names only: "sess" must not match "xsess".
    if (at > 0) {
      char before = xml[at - 1];
      if (before != ' ' && before != '\n' && before != '\t' && before != '\r') continue;
    }
    size_t start = at + key.size();
    size_t end = xml.find('"', start);
    if (end == std::string::npos) return false;
    if (value) *value = Unescape(xml.substr(start, end - start));
    return true;
  }
  return false;
}

bool XmlHasRoot(const std::string& xml) {
  for (size_t at = xml.find("<root"); at != std::string::npos; at = xml.find("<root", at + 1)) {
    char next = at + 5 < xml.size() ? xml[at + 5] : '\0';
    if (next == ' ' || next == '>' || next == '/' || next == '\n' || next == '\t' || next == '\r') return true;
  }
  return false;
}

std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

void UnpackTime(uint32_t t, int out[6]) {
  out[0] = 2000 + static_cast<int>(t >> 26);
  out[1] = static_cast<int>(t >> 22 & 0xf);
  out[2] = static_cast<int>(t >> 17 & 0x1f);
  out[3] = static_cast<int>(t >> 12 & 0x1f);
  out[4] = static_cast<int>(t >> 6 & 0x3f);
  out[5] = static_cast<int>(t & 0x3f);
}

std::string FrameJson(const Frame& f, int conn) {
  // Bodies beyond this are recorded by length and their first bytes only.
  constexpr size_t kMaxHexBody = 4096;
  std::string j = "{\"conn\":" + std::to_string(conn) + ",\"kind\":";
  AppendJsonString(&j, f.kind);
  j += ",\"n\":" + std::to_string(f.n);
  if (!f.error.empty()) {
    j += ",\"error\":";
    AppendJsonString(&j, f.error);
  }
  if (!f.header.empty()) {
    j += std::string(",\"magic\":") + (f.magicOk ? "true" : "false");
    j += ",\"frame_type\":" + std::to_string(f.FrameType());
    j += ",\"byte6\":" + std::to_string(f.byte6);
    j += ",\"codec\":" + std::to_string(f.codec);
    j += ",\"devid\":";
    AppendJsonString(&j, f.devid);
    j += ",\"byte71\":" + std::to_string(f.devidLenByte);
    if (f.header.size() == kMediaHeader) {
      j += ",\"stream\":" + std::to_string(f.Stream());
      j += ",\"byte73\":" + std::to_string(f.syncByte);
      j += ",\"le76\":" + std::to_string(f.le76);
      j += ",\"le78\":" + std::to_string(f.le78);
      j += ",\"fps\":" + std::to_string(f.fps);
      j += ",\"time\":" + std::to_string(f.packedTime);
    }
  }
  j += ",\"body_len\":" + std::to_string(f.body.size());
  if (f.xmlLenOk) {
    j += ",\"xml_len\":" + std::to_string(f.xmlLen) + ",\"xml\":";
    AppendJsonString(&j, f.xml);
    j += ",\"data_len\":" + std::to_string(f.data.size());
    j += ",\"data_hex\":\"" + Hex(f.data.data(), std::min(f.data.size(), kMaxHexBody)) + "\"";
  } else if (IsPlainText(f.body)) {
    j += ",\"body_text\":";
    AppendJsonString(&j, f.Text());
  } else {
    j += ",\"body_hex\":\"" + Hex(f.body.data(), std::min(f.body.size(), kMaxHexBody)) + "\"";
  }
  j += "}";
  return j;
}

}  // namespace accsim
