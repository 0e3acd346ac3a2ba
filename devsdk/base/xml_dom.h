// The ixml side of the library's XML readers (configuration document, time-zone
// list, identity files, aux messages): owned documents, lists and attribute
// maps, and attribute access by name.
//
// The document is GB2312, and this ixml accepts only UTF-8: before parsing,
// every byte of 0x80 and above is lifted to one private-use character
// (U+E080..U+E0FF); the attribute readers lower them back to the original
// bytes, so text values come out exactly as the file holds them. Character
// references keep their UTF-8 form.
#pragma once

#include <ixml.h>

#include <cstddef>
#include <cstdint>
#include <memory>

struct IxmlDocFree {
  void operator()(IXML_Document* d) const { ixmlDocument_free(d); }
};
struct IxmlListFree {
  void operator()(IXML_NodeList* l) const { ixmlNodeList_free(l); }
};
struct IxmlMapFree {
  void operator()(IXML_NamedNodeMap* m) const { ixmlNamedNodeMap_free(m); }
};
using IxmlDoc = std::unique_ptr<IXML_Document, IxmlDocFree>;
using IxmlList = std::unique_ptr<IXML_NodeList, IxmlListFree>;
using IxmlMap = std::unique_ptr<IXML_NamedNodeMap, IxmlMapFree>;

// NULL when the text does not parse, or when anything but white space
// follows the root element's end.
IxmlDoc ParseConfigText(const char* text);
// Something other than white space follows the root element's end.
bool TextAfterRoot(const char* text);

// First element of that name anywhere in the document, or NULL. The
// element belongs to the document; the list is handed back to be freed.
IXML_Node* FirstElementByName(IXML_Document* doc, const char* name, IxmlList* hold);

IxmlList ChildList(IXML_Node* node);
IxmlMap AttrList(IXML_Node* node);

// Element nodes only, in document order.
IXML_Node* ListElement(IXML_NodeList* list, size_t* pos);
IXML_Node* FirstChildByName(IXML_NodeList* list, const char* name);
bool NodeIs(IXML_Node* node, const char* name);

// Raw (still lifted) value, NULL when absent.
const char* AttrRaw(IXML_NamedNodeMap* attrs, const char* name);
// Present: the field is cleared, then holds at most size - 1 bytes; true.
bool AttrText(IXML_NamedNodeMap* attrs, const char* name, char* field, size_t size);
template <size_t N>
bool AttrText(IXML_NamedNodeMap* attrs, const char* name, char (&field)[N]) {
  return AttrText(attrs, name, field, N);
}
// Present: StrToIntOrZero of the value; true. Absent: *out untouched.
bool AttrInt(IXML_NamedNodeMap* attrs, const char* name, int32_t* out);
// Unsigned decimal as a 32-bit strtoul reads it: saturates at 4294967295.
uint32_t StrToUns32(const char* text);
// Present: StrToUns32 of the value; true.
bool AttrUns(IXML_NamedNodeMap* attrs, const char* name, uint32_t* out);

// Narrow fields: the integer is kept as so many bits.
template <typename T>
bool AttrNarrow(IXML_NamedNodeMap* attrs, const char* name, T* out) {
  int32_t v;
  if (!AttrInt(attrs, name, &v)) return false;
  *out = static_cast<T>(v);
  return true;
}

// Present: the value through GetTime ("hh:mm:ss", else 0:0:0); true.
bool AttrTime(IXML_NamedNodeMap* attrs, const char* name, int32_t hms[3]);

// Lowers lifted characters into dst (at most size - 1 bytes, NUL-terminated).
void LowerText(const char* src, char* dst, size_t size);
