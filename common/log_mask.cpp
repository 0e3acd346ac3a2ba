#include "log_mask.h"

#include <string.h>

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == ':' || c == '.';
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string LogSafeCommandText(const char* text) {
  static const char kSecret[] = "ftpPwd";
  const size_t secretLen = sizeof kSecret - 1;
  std::string out;
  const char* p = text;
  while (*p != '\0') {
    const char* hit = strstr(p, kSecret);
    if (hit == nullptr) break;
    const char* q = hit + secretLen;
    // Only the attribute itself: a longer name that merely ends or starts
    // with the word is not it.
    if ((hit > text && IsNameChar(hit[-1])) || IsNameChar(*q)) {
      out.append(p, static_cast<size_t>(q - p));
      p = q;
      continue;
    }
    while (IsBlank(*q)) ++q;
    if (*q != '=') {
      out.append(p, static_cast<size_t>(q - p));
      p = q;
      continue;
    }
    ++q;
    while (IsBlank(*q)) ++q;
    out.append(p, static_cast<size_t>(q - p));
    if (*q == '"' || *q == '\'') {
      const char quote = *q;
      const char* end = strchr(q + 1, quote);
      out.push_back(quote);
      if (end == nullptr) return out;  // unterminated: the rest is the value
      out.push_back(quote);
      p = end + 1;
    } else {
      // Mini-XML also takes an unquoted value up to a blank, / or >.
      while (*q != '\0' && !IsBlank(*q) && *q != '/' && *q != '>') ++q;
      p = q;
    }
  }
  out.append(p);
  return out;
}
