// fwsim's own byte-level code for the service bus: channel keys and sizes,
// the main-control record, the configuration image's parts and the system
// command table. Typed from the bus's documented layouts; it shares nothing
// with the unit's library, so a layout fault on one side shows up as a
// mismatch on the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fwsim {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- channels
// A channel's key is ftok("/opt/ch", id).
constexpr const char* kKeyDir = "/opt/ch";
constexpr int kMainId = 1;       // queue 1 and the system segment
constexpr int kMediaId = 2;      // queue 2 and the media payload segment
constexpr int kStreamId = 21;    // queue 21
constexpr int kWebId = 3;        // queue 3: the web service
constexpr int kConfigShmId = 22; // shared configuration copy

constexpr size_t kSysBody = 28;               // main-control record after the type word
constexpr size_t kSysShmSize = 0x88000;       // 17 slots of 32768
constexpr size_t kSlotSize = 32768;
constexpr size_t kMediaBody = 260;
constexpr size_t kMediaShmSize = 6144;
constexpr size_t kStreamBody = 260;
constexpr size_t kWebBody = 252;
constexpr size_t kImageSize = 75864;          // the configuration image
constexpr size_t kConfigHeader = 1024;        // mark word, then reserved bytes
constexpr size_t kConfigShmSize = 77824;      // 1024 + image, rounded up to 1024
constexpr uint32_t kConfigMark = 0xAABBCCDDu;
constexpr uint16_t kLogPort = 9999;
constexpr size_t kLogDatagram = 276;          // magic, time, index, level, module, text[256]
constexpr uint32_t kLogMagic = 0x77777000u;

// The slot of process index k in the system segment.
inline long SlotOffset(int index) { return static_cast<long>(index - 2) * 32768L; }

// ---------------------------------------------------------------- LE helpers
uint32_t GetU32(const uint8_t* p);
int32_t GetI32(const uint8_t* p);
void PutU32(uint8_t* p, uint32_t v);
void PutI32(uint8_t* p, int32_t v);

// ---------------------------------------------------------------- record
// The 28 bytes after the type word: src 0, cmd 4, flag 8, result 12,
// reserved 16, offset 20, length 24.
struct SysRecord {
  int32_t src = 0;
  int32_t cmd = 0;
  int32_t flag = 0;
  int32_t result = 0;
  int32_t reserved = 0;
  int32_t offset = 0;
  int32_t length = 0;
};
void EncodeSys(const SysRecord& r, uint8_t* body28);
SysRecord DecodeSys(const uint8_t* body28);

// ---------------------------------------------------------------- image parts
struct ModulePart {
  int getId;
  const char* name;
  long offset;  // in the image; -1: not a part of it (337)
  long size;
  int setId;    // 0: none
};
// Every get id, in table order.
const std::vector<ModulePart>& ModuleParts();
const ModulePart* PartByGetId(int id);
const ModulePart* PartBySetId(int id);

// ---------------------------------------------------------------- system commands
enum class FieldKind { kI32, kText, kBytes };
struct Field {
  const char* name;
  FieldKind kind;
  int offset;
  int width;  // text and byte fields
};
enum class AnswerKind {
  kResult,   // result only
  kText,     // a text payload (version, serial, replay name...)
  kZeros,    // a zeroed record of `answerSize` bytes
  kLogin,    // group[32] + session id[40]
  kDdns,     // text[128] + integer
  kNone,     // no answer is expected (src 0)
};
struct SysCommand {
  int cmd;
  const char* name;
  std::vector<Field> request;  // empty: no payload or a plain text
  bool textPayload;            // the payload is one text without NUL
  AnswerKind answer;
  int answerSize;              // kZeros, kText: size of the built-in answer
  const char* answerText;      // kText: built-in answer
  bool journalOnly;            // reboot, address, clock, factory, update: only recorded
};
const std::vector<SysCommand>& SysCommands();
const SysCommand* CommandByNumber(int cmd);

// ---------------------------------------------------------------- JSON
// Bytes up to the first NUL as a JSON string; bytes above 0x7F as \u00XX.
std::string JsonText(const uint8_t* p, size_t n);
std::string JsonText(const std::string& s);
std::string Hex(const uint8_t* p, size_t n);

}  // namespace fwsim
