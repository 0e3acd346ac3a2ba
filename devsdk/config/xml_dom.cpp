#include "config/xml_dom.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_util.h"

namespace {

// Byte b (0x80..0xFF) as U+E000+b in UTF-8: EE 82 xx or EE 83 xx.
std::string Lift(const char* text) {
  std::string out;
  size_t n = strlen(text);
  out.reserve(n + n / 2);
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xEE));
      out.push_back(static_cast<char>(c < 0xC0 ? 0x82 : 0x83));
      out.push_back(static_cast<char>(c < 0xC0 ? c : c - 0x40));
    }
  }
  return out;
}

}  // namespace

void LowerText(const char* src, char* dst, size_t size) {
  if (dst == nullptr || size == 0) return;
  size_t o = 0;
  if (src != nullptr) {
    for (size_t i = 0; src[i] != '\0' && o + 1 < size;) {
      const unsigned char* s = reinterpret_cast<const unsigned char*>(src + i);
      if (s[0] == 0xEE && (s[1] == 0x82 || s[1] == 0x83) && s[2] >= 0x80 && s[2] <= 0xBF) {
        dst[o++] = static_cast<char>(s[1] == 0x82 ? s[2] : s[2] + 0x40);
        i += 3;
      } else {
        dst[o++] = src[i++];
      }
    }
  }
  dst[o] = '\0';
}

IxmlDoc ParseConfigText(const char* text) {
  if (text == nullptr) return IxmlDoc();
  std::string lifted = Lift(text);
  IXML_Document* doc = nullptr;
  if (ixmlParseBufferEx(lifted.c_str(), &doc) != IXML_SUCCESS) {
    if (doc != nullptr) ixmlDocument_free(doc);
    return IxmlDoc();
  }
  return IxmlDoc(doc);
}

IXML_Node* FirstElementByName(IXML_Document* doc, const char* name, IxmlList* hold) {
  hold->reset(ixmlDocument_getElementsByTagName(doc, name));
  if (!*hold) return nullptr;
  return ixmlNodeList_item(hold->get(), 0);
}

IxmlList ChildList(IXML_Node* node) { return IxmlList(ixmlNode_getChildNodes(node)); }

IxmlMap AttrList(IXML_Node* node) { return IxmlMap(ixmlNode_getAttributes(node)); }

IXML_Node* ListElement(IXML_NodeList* list, size_t* pos) {
  if (list == nullptr) return nullptr;
  size_t n = ixmlNodeList_length(list);
  while (*pos < n) {
    IXML_Node* node = ixmlNodeList_item(list, static_cast<unsigned long>((*pos)++));
    if (node != nullptr && ixmlNode_getNodeType(node) == eELEMENT_NODE) return node;
  }
  return nullptr;
}

bool NodeIs(IXML_Node* node, const char* name) {
  const char* n = ixmlNode_getNodeName(node);
  return n != nullptr && strcmp(n, name) == 0;
}

IXML_Node* FirstChildByName(IXML_NodeList* list, const char* name) {
  size_t pos = 0;
  while (IXML_Node* node = ListElement(list, &pos)) {
    if (NodeIs(node, name)) return node;
  }
  return nullptr;
}

const char* AttrRaw(IXML_NamedNodeMap* attrs, const char* name) {
  if (attrs == nullptr) return nullptr;
  IXML_Node* a = ixmlNamedNodeMap_getNamedItem(attrs, name);
  if (a == nullptr) return nullptr;
  const char* v = ixmlNode_getNodeValue(a);
  return v != nullptr ? v : "";
}

bool AttrText(IXML_NamedNodeMap* attrs, const char* name, char* field, size_t size) {
  const char* v = AttrRaw(attrs, name);
  if (v == nullptr) return false;
  memset(field, 0, size);
  LowerText(v, field, size);
  return true;
}

bool AttrInt(IXML_NamedNodeMap* attrs, const char* name, int32_t* out) {
  const char* v = AttrRaw(attrs, name);
  if (v == nullptr) return false;
  *out = StrToIntOrZero(v);
  return true;
}

bool AttrUns(IXML_NamedNodeMap* attrs, const char* name, uint32_t* out) {
  const char* v = AttrRaw(attrs, name);
  if (v == nullptr) return false;
  *out = static_cast<uint32_t>(strtoull(v, nullptr, 10));
  return true;
}

bool AttrTime(IXML_NamedNodeMap* attrs, const char* name, int32_t hms[3]) {
  const char* v = AttrRaw(attrs, name);
  if (v == nullptr) return false;
  char text[16];
  LowerText(v, text, sizeof(text));
  // A longer value is cut to 15 bytes, which GetTime refuses as well.
  int h, m, s;
  GetTime(text, &h, &m, &s);
  hms[0] = h;
  hms[1] = m;
  hms[2] = s;
  return true;
}
