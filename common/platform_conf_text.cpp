#include "platform_conf_text.h"

namespace conf_text {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void AppendPair(std::string* out, std::string_view key, std::string_view value) {
  out->append(key);
  out->push_back('=');
  out->append(value);
  out->push_back('\n');
}

}  // namespace

bool KeyEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool ValidKey(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool ValidValue(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up stay allowed: device names are GB2312 or UTF-8 text.
    if (u <= 0x20 || u == 0x7f || c == '#') return false;
  }
  return true;
}

std::string Rewrite(std::string_view old_text, std::string_view key, std::string_view value,
                    bool first) {
  std::string out;
  out.reserve(old_text.size() + key.size() + value.size() + 2);
  bool written = false;
  if (first) {
    AppendPair(&out, key, value);
    written = true;
  }
  ForEachToken(old_text, [&](const Token& t) {
    if (!t.has_value || !KeyEquals(t.key, key)) {
      // Tokens of other keys (and stray words) stay, each on its own line.
      out.append(t.text);
      out.push_back('\n');
    } else if (!written) {
      AppendPair(&out, t.key, value);
      written = true;
    }
  });
  if (!written) AppendPair(&out, key, value);
  return out;
}

}  // namespace conf_text
