// Frames on the access-server connection.
//
// On the wire a frame is a big-endian length word N (the bytes that follow,
// itself not counted), a 72-byte FrameHeader (92-byte MediaFrameHeader for
// the kinds vd, ad, md, av) and a body of N - header bytes. Everything here
// writes and reads those bytes field by field at their offsets; no struct is
// ever laid over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

// ---------------------------------------------------------------- layout

constexpr size_t kFrameLenSize = 4;
constexpr size_t kFrameHeaderSize = 72;
constexpr size_t kMediaFrameHeaderSize = 92;
constexpr size_t kFrameMagicSize = 4;
constexpr size_t kFrameKindOffset = 4;
constexpr size_t kFrameTypeOffset = 6;
constexpr size_t kFrameCodecOffset = 7;
constexpr size_t kFrameDevidOffset = 8;
constexpr size_t kFrameDevidSize = 64;
constexpr size_t kFrameDevidLenOffset = 71;
constexpr size_t kFrameStreamOffset = 72;
constexpr size_t kFrameSyncOffset = 73;
constexpr size_t kFrameWord76Offset = 76;
constexpr size_t kFrameWord78Offset = 78;
constexpr size_t kFrameFpsOffset = 80;
constexpr size_t kFrameTimeOffset = 84;
// fl, xd and js bodies start with a little-endian XML length L.
constexpr size_t kFrameXmlLenSize = 4;

// The reader's frame area holds the length word and N bytes; larger frames
// are drained and dropped, absurd ones end the connection.
constexpr size_t kRecvFrameArea = 20480;
constexpr uint32_t kMaxRecvFrameLen = kRecvFrameArea - kFrameLenSize;  // 20476
constexpr uint32_t kAbsurdFrameLen = 1u << 20;

constexpr int kRecvWaitSec = 34;
constexpr int kPeriodRecvWaitSec = 2;
// A send gives up after this long without a single byte going out.
constexpr int kSocketSendStallMs = 3000;

extern const uint8_t kFrameMagic[kFrameMagicSize];  // F0 E1 C3 87

// ---------------------------------------------------------------- kinds

// Codes returned by GetFrameKind; every kind not in the table is kFrameXml.
enum FrameKindCode {
  kFrameVideo = 1,   // vd
  kFrameAudio = 2,   // ad
  kFrameAv = 3,      // av
  kFrameXml = 4,     // xm and anything unknown (js too)
  kFrameMd = 5,      // md
  kFrameFile = 6,    // fl
  kFrameSerial = 7,  // xd
};

struct FrameKindEntry {
  char kind[2];
  int code;
  uint16_t headLen;     // TCP reader (GetHeadLen)
  uint16_t udpHeadLen;  // UDP receiver, counts the XML length word (GetFrameHeadLen)
};

extern const FrameKindEntry kFrameKinds[];
extern const size_t kFrameKindCount;

// The kind is the two bytes at header offset 4, compared as two bytes: header
// byte 6 (the frame type of media frames) is never part of it. `kind` points
// at two readable bytes.
int GetFrameKind(const void* kind);
// N from a frame's big-endian length word (4 readable bytes).
uint32_t GetFrameLength(const uint8_t* p);
// 92 for vd, ad, md, av; 72 otherwise.
int GetHeadLen(const void* kind);
// The UDP receiver's count: 92 for media kinds, 76 for fl, xd, js, else 72.
int GetFrameHeadLen(const void* kind);
bool IsMediaKind(const void* kind);

// ---------------------------------------------------------------- headers

struct FrameHeader {
  char kind[2] = {'x', 'm'};
  uint8_t frameType = 0;  // byte 6 bits 6-7 (media only)
  uint8_t codec = 0;      // byte 7 (media only)
  std::string devid;      // bytes 8..70; byte 71 carries its length
};

struct MediaFrameHeader {
  FrameHeader head;
  uint8_t stream = 0;      // byte 72 bits 6-7: 0 main, 1 sub
  uint8_t sync = 0;        // byte 73: talk sync of received ad frames
  uint16_t word76 = 0;     // LE: video height (12 bits); audio byte 76 channels, 77 bits
  uint16_t word78 = 0;     // LE: video width (12 bits); audio sample rate
  uint8_t fps = 0;         // byte 80 (video)
  uint32_t packedTime = 0; // LE at 84: PackFrameTime
};

// Writes the 72 header bytes at `out`.
void EncodeFrameHeader(const FrameHeader& h, uint8_t* out);
// Writes the 92 header bytes at `out`.
void EncodeMediaFrameHeader(const MediaFrameHeader& h, uint8_t* out);
// Reads a header back; -1 when `len` is short of 72 (92 for media).
int DecodeFrameHeader(const uint8_t* p, size_t len, FrameHeader* h);
int DecodeMediaFrameHeader(const uint8_t* p, size_t len, MediaFrameHeader* h);
bool HasFrameMagic(const uint8_t* header, size_t len);

// Byte 71: 0x80 + the identifier's length modulo 64.
uint8_t DevidLengthByte(size_t devidLen);

// Year-2000 (held to 0..63) << 26 | month << 22 | day << 17 | hour << 12 |
// minute << 6 | second, from a UTC calendar time.
uint32_t PackFrameTime(const struct tm& utc);
uint32_t PackFrameTimeNow();

// Video: frame type 1 for key frames and 2 for the rest, codec 1 (3 for H265).
MediaFrameHeader MakeVideoFrameHeader(const std::string& devid, bool keyFrame, bool h265,
                                      int stream, int width, int height, int fps,
                                      uint32_t packedTime);
// Audio sent by the unit: one channel of 16-bit samples.
MediaFrameHeader MakeAudioFrameHeader(const std::string& devid, int codec, int stream,
                                      int sampleRate, uint32_t packedTime);

// ---------------------------------------------------------------- builders

// Each writes one whole frame (length word included) into out[0..cap) and
// returns N + 4, or -1 when it does not fit.
int BuildXmFrame(uint8_t* out, size_t cap, const std::string& devid, const char* text,
                 size_t textLen);
// fl, xd, js: LE32 L, L bytes of XML, then the data.
int BuildDataFrame(uint8_t* out, size_t cap, const char* kind, const std::string& devid,
                   const char* xml, size_t xmlLen, const uint8_t* data, size_t dataLen);
int BuildMediaFrame(uint8_t* out, size_t cap, const MediaFrameHeader& h,
                    const uint8_t* payload, size_t len);
// Only the length word and header of that media frame (the first 96 bytes,
// into `out`), for a sender that sends the payload from where it lies; N + 4,
// or -1 when the whole frame would not fit `cap`.
int BuildMediaFrameHead(uint8_t* out, size_t cap, const MediaFrameHeader& h, size_t len);

// One frame as it goes on the wire, for senders that do not keep a fixed area.
class AccessFrame {
 public:
  static AccessFrame Xml(const std::string& devid, const std::string& text);
  static AccessFrame Data(const char* kind, const std::string& devid, const std::string& xml,
                          const uint8_t* data, size_t dataLen);
  static AccessFrame Media(const MediaFrameHeader& h, const uint8_t* payload, size_t len);

  const uint8_t* data() const { return wire_.data(); }
  size_t size() const { return wire_.size(); }
  const std::vector<uint8_t>& bytes() const { return wire_; }

 private:
  std::vector<uint8_t> wire_;
};

// ---------------------------------------------------------------- socket I/O

// Serialises whole frames on the access socket; statically initialised so a
// sender may run before or after the objects that use it exist.
extern std::mutex g_socketSendMutex;

// 0 when `fd` is readable within the time, 1 when the wait ended without it,
// -1 on failure or time-out.
int SocketWait(int fd, int sec, int usec);
// The same for writability.
int SocketWaitWritable(int fd, int sec, int usec);

// Sends all `len` bytes under g_socketSendMutex. Returns len, or -1 once
// kSocketSendStallMs pass without a byte going out: a slow link is only
// slow, a stalled peer still cannot hold the senders. A send that fails
// after part of the frame went out shuts the socket down: the stream cannot
// be resynchronised, and the session notices the dead connection and
// registers again.
int SocketSend(int sock, const void* data, size_t len);
// The same with another stall limit.
int SocketSendFor(int sock, const void* data, size_t len, int stallMs);
// The same for one frame held in `count` pieces (a media frame's prefix and
// its payload where the reader left it), sent as one run of bytes without
// first copying them together; the pieces' total, or -1.
int SocketSendPiecesFor(int sock, const struct iovec* pieces, int count, int stallMs);

// ---------------------------------------------------------------- reader

// One reading thread's frame area: the length word, N bytes, and a byte for
// the terminator placed after the body so XML bodies read as text. Between
// reads the area holds the last frame and zeros behind it (all zeros after
// a failed read); `dirty` is where the zeros are known to start, so that a
// read clears only what an earlier, longer frame left behind the new one
// rather than the whole area before every frame, and a failed read only as
// far as anything was written (a dead session's read loop writes nothing).
// A buffer made without zeroing is cleared whole at its first read.
struct RecvBuffer {
  uint8_t area[kRecvFrameArea + 1];
  size_t dirty = sizeof area;
};

// The next `used` bytes of the area are about to be written: `dirty` covers
// them.
void RecvBufferWillWrite(RecvBuffer* buf, size_t used);
// A frame of `used` bytes (length word, body and terminator) now starts the
// area: zeroes what lay behind it up to `dirty`.
void RecvBufferPlaced(RecvBuffer* buf, size_t used);
// Zeroes the area as far as anything was written (a read that failed).
void RecvBufferClear(RecvBuffer* buf);

struct RecvFrameInfo {
  uint8_t head[kFrameLenSize + kFrameHeaderSize];  // length word and 72-byte header
  uint8_t* header;   // header inside the RecvBuffer
  uint8_t* body;     // header + GetHeadLen(kind)
  uint32_t length;   // N
  uint32_t bodyLen;  // N - GetHeadLen(kind)
  int kind;          // GetFrameKind
};

// The frame readers are CAccessLib::RecvMessage and CAccessLib::RecvPeriodMessage
// (access_lib.h): they log to the session's bug.log and tell the session
// when they give a connection up.

// ---------------------------------------------------------------- fl / xd

struct DataFrameBody {
  const uint8_t* xml = nullptr;
  uint32_t xmlLen = 0;
  const uint8_t* data = nullptr;
  size_t dataLen = 0;
};

// Splits an fl/xd body (N - 72 bytes) into its XML and data; -1 unless
// 4 <= bodyLen and L <= bodyLen - 4.
int ParseDataFrameBody(const uint8_t* body, size_t bodyLen, DataFrameBody* out);
int ParseDataFrame(const RecvFrameInfo& info, DataFrameBody* out);
