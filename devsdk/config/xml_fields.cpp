#include "config/xml_fields.h"

#include <cstring>

#include "base/xml_dom.h"

namespace {

// The field's value widened as its type widens: a signed 16-bit -1 gives
// 0xFFFFFFFF, an unsigned one 65535.
uint32_t LoadField(const uint8_t* p, const XmlField& f) {
  switch (f.size) {
    case 1: {
      uint8_t v = *p;
      return f.is_signed ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v))) : v;
    }
    case 2: {
      uint16_t v;
      memcpy(&v, p, 2);
      return f.is_signed ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))) : v;
    }
    default: {
      uint32_t v;
      memcpy(&v, p, 4);
      return v;
    }
  }
}

// The value's low bits, as many as the field holds.
void StoreField(uint8_t* p, const XmlField& f, uint32_t v) {
  switch (f.size) {
    case 1:
      *p = static_cast<uint8_t>(v);
      break;
    case 2: {
      uint16_t n = static_cast<uint16_t>(v);
      memcpy(p, &n, 2);
      break;
    }
    default:
      memcpy(p, &v, 4);
      break;
  }
}

uint32_t ApplyRule(XmlRule rule, uint32_t v) {
  if ((rule == XmlRule::kByte && v > 255) || (rule == XmlRule::kBit && v > 1)) return 0;
  return v;
}

// The attribute and the separator of t's element form.
void WriteValue(XmlText& t, const XmlField& f, const uint8_t* p) {
  switch (f.form) {
    case XmlForm::kInt:
    case XmlForm::kIntUns:
      t.Int(f.name, static_cast<int32_t>(LoadField(p, f)));
      break;
    case XmlForm::kUns:
    case XmlForm::kUnsInt:
      t.Uns(f.name, LoadField(p, f));
      break;
    case XmlForm::kText:
      t.Str(f.name, reinterpret_cast<const char*>(p), f.size);
      break;
    case XmlForm::kTime:
    case XmlForm::kTimeWide: {
      int32_t hms[3];
      memcpy(hms, p, sizeof(hms));
      t.Time(f.name, hms, f.form == XmlForm::kTime);
      break;
    }
  }
}

}  // namespace

void WriteField(XmlText& t, const XmlField& f, const void* base) {
  if ((f.flags & kXmlReadOnly) != 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(base) + f.off;
  if ((f.flags & kXmlNoSep) != 0) {
    // Written alone in the line form, whose separator is the CRLF dropped here.
    XmlText one;
    WriteValue(one, f, p);
    size_t n = one.size();
    char* text = one.Release();
    if (text != nullptr && n >= 2) text[n - 2] = '\0';
    t.Take(text);
    return;
  }
  WriteValue(t, f, p);
  if ((f.flags & kXmlLineEnd) != 0) t.Add("\r\n");
}

bool ReadField(IXML_NamedNodeMap* attrs, const XmlField& f, void* base) {
  if ((f.flags & kXmlWriteOnly) != 0) return false;
  uint8_t* p = static_cast<uint8_t*>(base) + f.off;
  switch (f.form) {
    case XmlForm::kInt:
    case XmlForm::kUnsInt: {
      int32_t v;
      if (!AttrInt(attrs, f.name, &v)) return false;
      StoreField(p, f, ApplyRule(f.rule, static_cast<uint32_t>(v)));
      return true;
    }
    case XmlForm::kUns:
    case XmlForm::kIntUns: {
      uint32_t v;
      if (!AttrUns(attrs, f.name, &v)) return false;
      StoreField(p, f, ApplyRule(f.rule, v));
      return true;
    }
    case XmlForm::kText:
      return AttrText(attrs, f.name, reinterpret_cast<char*>(p), f.size);
    case XmlForm::kTime:
    case XmlForm::kTimeWide: {
      int32_t hms[3];
      if (!AttrTime(attrs, f.name, hms)) return false;
      memcpy(p, hms, sizeof(hms));
      return true;
    }
  }
  return false;
}

void SetField(const XmlField& f, void* base, uint32_t v) { StoreField(static_cast<uint8_t*>(base) + f.off, f, v); }

void WriteFields(XmlText& t, const XmlField* f, size_t n, const void* base) {
  for (size_t i = 0; i < n; ++i) WriteField(t, f[i], base);
}

void ReadFields(IXML_NamedNodeMap* attrs, const XmlField* f, size_t n, void* base) {
  for (size_t i = 0; i < n; ++i) ReadField(attrs, f[i], base);
}
