#include "reply_table.h"

#include <stdio.h>
#include <string.h>

namespace reply_table {

void AppendEscaped(std::string* out, const char* s, size_t n) {
  for (size_t i = 0; i < n && s[i] != '\0'; ++i) {
    switch (s[i]) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      case '\'': *out += "&apos;"; break;
      default: out->push_back(s[i]);
    }
  }
}

namespace {

int32_t ReadWord(const char* base, size_t offset) {
  int32_t v = 0;
  memcpy(&v, base + offset, sizeof v);
  return v;
}

}  // namespace

bool MakePiece(const void* record, const Piece& row, bool gateOpen, std::string* out) {
  const char* base = static_cast<const char*>(record);
  char num[48];
  out->clear();
  if (row.gate == Gate::kNeedsOpen && !gateOpen) return false;
  switch (row.show) {
    case Show::kTextNonEmpty:
    case Show::kTextAlways:
      if (row.show == Show::kTextNonEmpty && base[row.offset] == '\0') return false;
      *out = std::string(row.name) + "=\"";
      AppendEscaped(out, base + row.offset, row.size);
      *out += "\" ";
      return true;
    case Show::kPortNonZero: {
      uint16_t port = 0;
      memcpy(&port, base + row.offset, sizeof port);
      if (port == 0) return false;
      snprintf(num, sizeof num, "%d", static_cast<int>(port));
      break;
    }
    case Show::kClockSecondNonNegative: {
      const int32_t h = ReadWord(base, row.offset);
      const int32_t m = ReadWord(base, row.offset + 4);
      const int32_t s = ReadWord(base, row.offset + 8);
      if (s < 0) return false;
      snprintf(num, sizeof num, "%02d:%02d:%02d", static_cast<int>(h), static_cast<int>(m),
               static_cast<int>(s));
      break;
    }
    case Show::kIntNonNegative:
    case Show::kIntPositive: {
      const int32_t v = ReadWord(base, row.offset);
      if (v < 0 || (row.show == Show::kIntPositive && v == 0)) return false;
      snprintf(num, sizeof num, "%d", static_cast<int>(v));
      break;
    }
  }
  *out = std::string(row.name) + "=\"" + num + "\" ";
  return true;
}

int BuildReply(const void* record, const char* ord, const Piece* rows, size_t count, char* out,
               size_t cap) {
  static const char kTail[] = "ret=\"ok\" />";
  if (out == nullptr || cap == 0) return -1;
  out[0] = '\0';
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root ord=\"";
  AppendEscaped(&text, ord, strlen(ord));
  text += "\" ";
  const size_t tail = sizeof kTail - 1;
  if (text.size() + tail >= cap) return -1;
  std::string piece;
  bool gateOpen = false;
  for (size_t i = 0; i < count; ++i) {
    const Piece& row = rows[i];
    if (!MakePiece(record, row, gateOpen, &piece)) continue;
    // Near the end of the area the element is closed after the last whole
    // piece that fits; a value is never cut.
    if (text.size() + piece.size() + tail >= cap) break;
    text += piece;
    if (row.gate == Gate::kOpens) gateOpen = true;
  }
  text += kTail;
  memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

}  // namespace reply_table
