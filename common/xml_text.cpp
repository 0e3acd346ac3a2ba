#include "xml_text.h"

bool HoldsUtf16Mark(const char* text) {
  if (text == nullptr) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p[0] != 0; ++p) {
    if ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE)) return true;
  }
  return false;
}
