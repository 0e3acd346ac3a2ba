#include "base/xml_escape.h"

std::string XmlAttrEscape(const char* text, XmlApos apos, size_t max) {
  std::string out;
  for (size_t i = 0; text != nullptr && i < max && text[i] != '\0'; ++i) {
    switch (text[i]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        if (apos == XmlApos::kEntity) {
          out += "&apos;";
        } else {
          out += '\'';
        }
        break;
      default:
        out += text[i];
        break;
    }
  }
  return out;
}
