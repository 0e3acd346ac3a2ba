#include "base/xml_dom.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/config_util.h"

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

uint32_t StrToUns32(const char* text) {
  // As the unit's 32-bit strtoul: a magnitude beyond 32 bits saturates at
  // 4294967295, a minus sign negates modulo 2^32 ("-1" is 4294967295).
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool neg = *p == '-';
  errno = 0;
  unsigned long long v = strtoull(text, nullptr, 10);
  if (errno == ERANGE) return UINT32_MAX;
  unsigned long long mag = neg ? 0ULL - v : v;
  if (mag > UINT32_MAX) return UINT32_MAX;
  uint32_t m = static_cast<uint32_t>(mag);
  return neg ? 0u - m : m;
}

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

namespace {

bool XmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Offset just past what opens at s[i] and closes with `close`, or npos.
size_t Past(const std::string_view s, size_t i, const char* close) {
  size_t e = s.find(close, i);
  return e == std::string_view::npos ? e : e + strlen(close);
}

// Offset just past the root element's end, or npos when the scan cannot
// tell (a text that is not well formed: ixml refuses it itself). Comments,
// processing instructions, CDATA and the document type are skipped; quoted
// attribute values may hold '>'.
size_t RootEnd(const std::string_view s) {
  const size_t npos = std::string_view::npos;
  size_t i = 0;
  int depth = 0;
  for (;;) {
    i = s.find('<', i);
    if (i == npos) return npos;
    std::string_view at = s.substr(i);
    if (at.compare(0, 4, "<!--") == 0) {
      i = Past(s, i + 4, "-->");
    } else if (at.compare(0, 9, "<![CDATA[") == 0) {
      i = Past(s, i + 9, "]]>");
    } else if (at.compare(0, 2, "<?") == 0) {
      i = Past(s, i + 2, "?>");
    } else if (at.compare(0, 2, "<!") == 0) {
      // A document type, perhaps with an internal subset in brackets.
      size_t j = i + 2;
      int brackets = 0;
      while (j < s.size() && (s[j] != '>' || brackets > 0)) {
        if (s[j] == '[') ++brackets;
        if (s[j] == ']') --brackets;
        ++j;
      }
      i = j < s.size() ? j + 1 : npos;
    } else if (at.compare(0, 2, "</") == 0) {
      i = Past(s, i + 2, ">");
      if (--depth <= 0) return depth == 0 ? i : npos;
    } else {
      size_t j = i + 1;
      char quote = 0;
      while (j < s.size() && (quote != 0 || s[j] != '>')) {
        if (quote == 0 && (s[j] == '"' || s[j] == '\'')) {
          quote = s[j];
        } else if (s[j] == quote) {
          quote = 0;
        }
        ++j;
      }
      if (j >= s.size()) return npos;
      bool empty = s[j - 1] == '/';
      i = j + 1;
      if (!empty) {
        ++depth;
      } else if (depth == 0) {
        return i;
      }
    }
    if (i == npos) return npos;
  }
}

}  // namespace

bool TextAfterRoot(const char* text) {
  std::string_view s(text);
  size_t end = RootEnd(s);
  if (end == std::string_view::npos) return false;
  for (size_t i = end; i < s.size(); ++i) {
    if (!XmlSpace(s[i])) return true;
  }
  return false;
}

IxmlDoc ParseConfigText(const char* text) {
  if (text == nullptr) return IxmlDoc();
  // ixml leaks the text node it builds after the root: refuse such a text
  // first, it is no document anyway. (Its own scanner can still find a node
  // after the root where this one does not, a start tag ended by '<' or a
  // CDATA section by a character it refuses: a malformed text then leaks
  // that node inside ixml.)
  if (TextAfterRoot(text)) return IxmlDoc();
  // An ASCII text has nothing to lift: ixml gets it as it is.
  const char* feed = text;
  std::string lifted;
  for (const char* p = text; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) {
      lifted = Lift(text);
      feed = lifted.c_str();
      break;
    }
  }
  IXML_Document* doc = nullptr;
  if (ixmlParseBufferEx(feed, &doc) != IXML_SUCCESS) {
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
  *out = StrToUns32(v);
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
