// accsim's own frame codec, written from the access protocol's byte tables.
// It shares nothing with the unit's frame code on purpose: a layout fault on
// one side shows up as a mismatch on the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace accsim {

using Bytes = std::vector<uint8_t>;

// True for the four kinds that carry the 20-byte media extension.
bool KindHasMediaHeader(const std::string& kind);
// True for the kinds whose body begins with a little-endian XML length.
bool KindHasXmlLength(const std::string& kind);

// One decoded frame, every header byte kept.
struct Frame {
  uint32_t n = 0;              // length word
  Bytes header;                // 72 or 92 raw header bytes
  bool magicOk = false;        // bytes 0-3 are F0 E1 C3 87
  std::string kind;            // bytes 4-5
  uint8_t byte6 = 0;           // frame type in bits 6-7
  uint8_t codec = 0;           // byte 7
  std::string devid;           // bytes 8-70 up to the first zero
  uint8_t devidLenByte = 0;    // byte 71
  // Media extension (92-byte headers only).
  uint8_t streamByte = 0;      // byte 72
  uint8_t syncByte = 0;        // byte 73
  uint16_t le76 = 0;
  uint16_t le78 = 0;
  uint8_t fps = 0;             // byte 80
  uint32_t packedTime = 0;     // LE at 84
  Bytes body;                  // N - header bytes
  // fl, xd, js: the XML length, the XML and the data after it.
  bool xmlLenOk = false;
  uint32_t xmlLen = 0;
  std::string xml;
  Bytes data;
  // Non-empty when the frame broke a rule ("short", "xmllen").
  std::string error;

  // The body as text (the XML of xm frames).
  std::string Text() const { return std::string(body.begin(), body.end()); }
  int FrameType() const { return byte6 >> 6; }
  int Stream() const { return streamByte >> 6; }
};

// Encoders. `devid` goes into bytes 8..71 and byte 71 becomes 0x80 + its
// length modulo 64.
Bytes EncodeHeader(const std::string& kind, uint8_t byte6, uint8_t codec, const std::string& devid);
Bytes EncodeXml(const std::string& devid, const std::string& text, const std::string& kind = "xm");
Bytes EncodeData(const std::string& kind, const std::string& devid, const std::string& xml,
                 const Bytes& data);
// Media frame: header bytes 72..91 given whole (20 bytes, zero-filled when shorter).
Bytes EncodeMedia(const std::string& kind, uint8_t byte6, uint8_t codec, const std::string& devid,
                  const Bytes& ext, const Bytes& payload);
// Talk audio as the server sends it: byte 73 carries sync flag and count.
Bytes EncodeTalkAudio(const std::string& devid, int syncFlag, int count, const Bytes& samples);
// A length word and whatever follows, for frames that break the rules.
Bytes EncodeRaw(uint32_t n, const Bytes& after);

// Decodes the frame after the length word; `after` holds exactly N bytes.
Frame DecodeFrame(uint32_t n, const uint8_t* after);

// Splits a byte stream into frames.
class StreamDecoder {
 public:
  enum Result { kNeedMore, kFrame, kBroken };
  explicit StreamDecoder(uint32_t maxLen = 16u << 20) : maxLen_(maxLen) {}
  void Feed(const uint8_t* p, size_t len) { buf_.insert(buf_.end(), p, p + len); }
  // kFrame with one frame; kBroken when the length word is beyond maxLen
  // (the stream cannot be followed any more).
  Result Next(Frame* out);
  size_t Pending() const { return buf_.size() - pos_; }

 private:
  Bytes buf_;
  size_t pos_ = 0;
  uint32_t maxLen_;
};

// Attribute value of the first element carrying `name` (attributes written
// name="value"); entity references in it are decoded.
bool XmlAttr(const std::string& xml, const std::string& name, std::string* value);
// True when the text has a <root element.
bool XmlHasRoot(const std::string& xml);
std::string XmlEscape(const std::string& s);

// One JSON object for the record file (no line end).
std::string FrameJson(const Frame& f, int conn);

// Unpacks the media time word: year, month, day, hour, minute, second.
void UnpackTime(uint32_t t, int out[6]);

}  // namespace accsim
