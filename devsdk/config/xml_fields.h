// Field tables: one row per attribute of a configuration element (its name,
// where and how wide the record keeps it, how it is written and read), so
// that one table drives both the element's writer and its reader and the
// two cannot disagree on a name. Rows stand in writer order; the reader
// takes the same names in any order (an attribute maps to one field).
//
//   #define F(m, form) XML_FIELD(LANConfig, m, form)
//   const XmlField kLanFields[] = {F(IPAddress, kText), F(Port, kUns), ...};
//   WriteFields(t, kLanFields, c);   ReadFields(attrs, kLanFields, c);
#pragma once

#include <ixml.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "config/xml_text.h"

// How an attribute is written and read.
enum class XmlForm : uint8_t {
  kInt,       // "%d" of the field's value; read with AttrInt, kept in the field's bits
  kUns,       // "%u" of the field's value; read with AttrUns (saturating), kept in its bits
  kIntUns,    // "%d" of the field's value; read with AttrUns
  kUnsInt,    // "%u" of the field's value; read with AttrInt
  kText,      // escaped, at most the field's size; read with AttrText
  kTime,      // "hh:mm:ss" zero-padded; read with AttrTime
  kTimeWide,  // "%2d:%2d:%2d"; read with AttrTime
};

// A read value outside the rule's range is kept as 0.
enum class XmlRule : uint8_t { kNone, kByte, kBit };

enum XmlFieldFlags : uint8_t {
  kXmlWriteOnly = 1,  // the reader leaves the field alone
  kXmlReadOnly = 2,   // the writer leaves the attribute out
  kXmlLineEnd = 4,    // the one-line writer ends its line after this attribute
  kXmlNoSep = 8,      // nothing after this attribute: the element's end or a gap of its own follows
};

struct XmlField {
  const char* name;
  uint16_t off;
  uint16_t size;  // bytes of the field: 1, 2 or 4, a text's array, a time's 12
  XmlForm form;
  XmlRule rule;
  bool is_signed;  // the field's type, for widening on write
  uint8_t flags;
};

template <typename T>
constexpr XmlField MakeXmlField(const char* name, size_t off, XmlForm form, XmlRule rule, uint8_t flags) {
  using E = std::remove_all_extents_t<T>;
  using V = typename std::conditional_t<std::is_enum<E>::value, std::underlying_type<E>, std::remove_cv<E>>::type;
  static_assert(std::is_arithmetic<V>::value, "a field is a number, a text or a time");
  return XmlField{
      name, static_cast<uint16_t>(off), static_cast<uint16_t>(sizeof(T)), form, rule, std::is_signed<V>::value, flags};
}

// A row for member m of record S, written and read as `name`.
#define XML_FIELD_AS(S, m, name, form, ...) \
  MakeXmlField<decltype(S::m)>(name, offsetof(S, m), XmlForm::form, XmlFieldOpts(__VA_ARGS__))
// A row whose attribute carries the member's own name.
#define XML_FIELD(S, m, form, ...) XML_FIELD_AS(S, m, #m, form, __VA_ARGS__)

// Optional tail of a row: a rule and/or flags, in that order.
struct XmlFieldOptsT {
  XmlRule rule;
  uint8_t flags;
};
constexpr XmlFieldOptsT XmlFieldOpts() { return {XmlRule::kNone, 0}; }
constexpr XmlFieldOptsT XmlFieldOpts(XmlRule r) { return {r, 0}; }
constexpr XmlFieldOptsT XmlFieldOpts(uint8_t flags) { return {XmlRule::kNone, flags}; }
constexpr XmlFieldOptsT XmlFieldOpts(XmlRule r, uint8_t flags) { return {r, flags}; }

template <typename T>
constexpr XmlField MakeXmlField(const char* name, size_t off, XmlForm form, XmlFieldOptsT o) {
  return MakeXmlField<T>(name, off, form, o.rule, o.flags);
}

// One attribute of the record at base (unless the row is read-only).
void WriteField(XmlText& t, const XmlField& f, const void* base);
// One attribute into the record at base; true when it was present (a
// write-only row reads nothing and gives false).
bool ReadField(IXML_NamedNodeMap* attrs, const XmlField& f, void* base);

// A number into the field, kept in as many low bits as it holds (a table's
// default value).
void SetField(const XmlField& f, void* base, uint32_t v);

// Every row of a table, in order.
void WriteFields(XmlText& t, const XmlField* f, size_t n, const void* base);
void ReadFields(IXML_NamedNodeMap* attrs, const XmlField* f, size_t n, void* base);
template <size_t N>
void WriteFields(XmlText& t, const XmlField (&f)[N], const void* base) {
  WriteFields(t, f, N, base);
}
template <size_t N>
void ReadFields(IXML_NamedNodeMap* attrs, const XmlField (&f)[N], void* base) {
  ReadFields(attrs, f, N, base);
}
