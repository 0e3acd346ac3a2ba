// Replies assembled as text from a table of key="value" pieces over a
// settings record: each row names a field by offset and says when its piece
// is present. Both programs drive their own tables through this one engine.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace reply_table {

// When a row's piece is present, and how its field reads.
enum class Show : uint8_t {
  kTextNonEmpty,      // char[size], present when not empty
  kTextAlways,        // char[size], always present (possibly empty)
  kIntNonNegative,    // int32, present when >= 0
  kIntPositive,       // int32, present when > 0
  kPortNonZero,       // uint16, present when not 0
  kClockSecondNonNegative,  // three int32 words h, m, s from offset: "%02d:%02d:%02d" when s >= 0
};

// Rows that hang on another: a kOpens row that is present lets the
// following kNeedsOpen rows show.
enum class Gate : uint8_t { kNone, kOpens, kNeedsOpen };

struct Piece {
  const char* name;
  Show show;
  Gate gate;
  size_t offset;
  size_t size;
};

// The piece of one row (name="value" and a blank, the value escaped), or
// false when the row is not present for `record`.
bool MakePiece(const void* record, const Piece& row, bool gateOpen, std::string* out);

// Writes "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root ord=\"ORD\" ",
// every present piece in table order and "ret=\"ok\" />" into out[0..cap),
// NUL-terminated. Whole pieces only: when the next piece would not leave
// room for the closing, no further piece is added. The length, or -1 when
// not even the frame of the element fits.
int BuildReply(const void* record, const char* ord, const Piece* rows, size_t count, char* out,
               size_t cap);

// Appends `s` (at most n bytes, up to its NUL) with the five XML entities
// escaped.
void AppendEscaped(std::string* out, const char* s, size_t n);

}  // namespace reply_table

// The field of a record as a table row.
#define REPLY_PIECE(Record, field, show) \
  reply_table::Piece { #field, reply_table::Show::show, reply_table::Gate::kNone, offsetof(Record, field), sizeof(Record::field) }
#define REPLY_PIECE_GATED(Record, field, show, gate) \
  reply_table::Piece { #field, reply_table::Show::show, reply_table::Gate::gate, offsetof(Record, field), sizeof(Record::field) }
