// The key=value text of platform.conf, without any file access: tokenising
// for the readers and the rewrite for the key writer.
#pragma once

#include <string>
#include <string_view>

namespace conf_text {

struct Token {
  std::string_view text;   // the whole token as written
  std::string_view key;    // before the first "=" (the whole token without one)
  std::string_view value;  // after the first "="
  bool has_value;          // the token holds a "="
};

inline bool IsSeparator(char c) {
  // NUL too: a value must stay one C string once it is in a record.
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

// Calls fn(const Token&) for every token of `text`, line by line (lines of
// any length), with comments ("#" to the end of the line) dropped.
template <typename Fn>
void ForEachToken(std::string_view text, Fn&& fn) {
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && IsSeparator(line[i])) ++i;
      size_t start = i;
      while (i < line.size() && !IsSeparator(line[i])) ++i;
      if (i == start) break;
      Token t;
      t.text = line.substr(start, i - start);
      size_t eq = t.text.find('=');
      t.has_value = eq != std::string_view::npos;
      t.key = t.text.substr(0, eq);
      t.value = t.has_value ? t.text.substr(eq + 1) : std::string_view();
      fn(t);
    }
  }
}

bool KeyEquals(std::string_view a, std::string_view b);

// A key the writer accepts: [A-Za-z0-9_]+.
bool ValidKey(std::string_view key);
// A value that reads back as written: no whitespace, control character or "#".
bool ValidValue(std::string_view value);

// The new file text after setting key=value (see platform_conf_set).
std::string Rewrite(std::string_view old_text, std::string_view key, std::string_view value,
                    bool first);

}  // namespace conf_text
