// XmlText: the one text builder behind every configuration writer. It grows
// as it writes, so no writer has a fixed block to overrun, and it knows the
// document's two element forms:
//   line form:  "<Name" CRLF, one `attr="v"` CRLF per attribute, then
//               EndEmpty() "/>" CRLF or EndStart() ">" CRLF ... Close(Name);
//   one-line:   "<Name " then `attr="v" ` per attribute, then "/>" CRLF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class XmlText {
 public:
  XmlText() = default;
  ~XmlText();
  XmlText(const XmlText&) = delete;
  XmlText& operator=(const XmlText&) = delete;

  void Add(const char* s);
  void Add(const char* s, size_t n);
  void Addf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // The five predefined entities; at most max bytes of s (a field's size).
  void AddEscaped(const char* s, size_t max);
  // Appends a writer's heap text and frees it; NULL marks the text failed.
  void Take(char* text);

  // Element forms.
  void Open(const char* name);     // "<name" CRLF: line form
  void OneLine(const char* name);  // "<name ": one-line form
  void Container(const char* name);  // "<name>" CRLF
  void EndEmpty();                 // "/>" CRLF
  void EndStart();                 // ">" CRLF
  void Close(const char* name);    // "</name>" CRLF

  // One attribute in the current element's form.
  void Int(const char* name, int32_t v);
  void Uns(const char* name, uint32_t v);
  void Str(const char* name, const char* v, size_t max);
  // Time of day: "%02d:%02d:%02d" when zero_pad, else "%2d:%2d:%2d".
  void Time(const char* name, const int32_t hms[3], bool zero_pad);
  template <size_t N>
  void Esc(const char* name, const char (&field)[N]) {
    Str(name, field, N);
  }

  bool ok() const { return !failed_; }
  size_t size() const { return len_; }
  const char* data() const { return buf_ != nullptr ? buf_ : ""; }
  // The heap text (caller frees), or NULL when memory ran out.
  char* Release();

 private:
  bool Reserve(size_t extra);
  void Value(const char* name, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

  char* buf_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
  bool failed_ = false;
  const char* sep_ = "\r\n";
};
