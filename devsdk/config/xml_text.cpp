#include "config/xml_text.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/xml_escape.h"

XmlText::~XmlText() { free(buf_); }

bool XmlText::Reserve(size_t extra) {
  if (failed_) return false;
  if (len_ + extra + 1 <= cap_) return true;
  size_t cap = cap_ != 0 ? cap_ : 256;
  while (cap < len_ + extra + 1) cap *= 2;
  char* p = static_cast<char*>(realloc(buf_, cap));
  if (p == nullptr) {
    failed_ = true;
    return false;
  }
  buf_ = p;
  cap_ = cap;
  return true;
}

void XmlText::Add(const char* s, size_t n) {
  if (!Reserve(n)) return;
  memcpy(buf_ + len_, s, n);
  len_ += n;
  buf_[len_] = '\0';
}

void XmlText::Add(const char* s) { Add(s, strlen(s)); }

void XmlText::Addf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  int n = vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (n < 0) {
    failed_ = true;
  } else if (Reserve(static_cast<size_t>(n))) {
    vsnprintf(buf_ + len_, cap_ - len_, fmt, ap2);
    len_ += static_cast<size_t>(n);
  }
  va_end(ap2);
}

void XmlText::AddEscaped(const char* s, size_t max) {
  const std::string esc = XmlAttrEscape(s, XmlApos::kEntity, max);
  if (!esc.empty()) Add(esc.data(), esc.size());
}

void XmlText::Take(char* text) {
  if (text == nullptr) {
    failed_ = true;
    return;
  }
  Add(text);
  free(text);
}

void XmlText::Open(const char* name) {
  Addf("<%s\r\n", name);
  sep_ = "\r\n";
}

void XmlText::OneLine(const char* name) {
  Addf("<%s ", name);
  sep_ = " ";
}

void XmlText::Container(const char* name) { Addf("<%s>\r\n", name); }

void XmlText::EndEmpty() {
  Add("/>\r\n", 4);
  sep_ = "\r\n";
}

void XmlText::EndStart() {
  Add(">\r\n", 3);
  sep_ = "\r\n";
}

void XmlText::Close(const char* name) { Addf("</%s>\r\n", name); }

void XmlText::Value(const char* name, const char* fmt, ...) {
  Addf("%s=\"", name);
  va_list ap;
  va_start(ap, fmt);
  char num[24];
  vsnprintf(num, sizeof(num), fmt, ap);
  va_end(ap);
  Add(num);
  Add("\"");
  Add(sep_);
}

void XmlText::Int(const char* name, int32_t v) { Value(name, "%d", static_cast<int>(v)); }

void XmlText::Uns(const char* name, uint32_t v) { Value(name, "%u", static_cast<unsigned>(v)); }

void XmlText::Str(const char* name, const char* v, size_t max) {
  Addf("%s=\"", name);
  AddEscaped(v, max);
  Add("\"");
  Add(sep_);
}

void XmlText::Time(const char* name, const int32_t hms[3], bool zero_pad) {
  Addf(zero_pad ? "%s=\"%02d:%02d:%02d\"" : "%s=\"%2d:%2d:%2d\"", name, static_cast<int>(hms[0]),
       static_cast<int>(hms[1]), static_cast<int>(hms[2]));
  Add(sep_);
}

char* XmlText::Release() {
  if (failed_ || !Reserve(0)) {
    free(buf_);
    buf_ = nullptr;
    len_ = cap_ = 0;
    return nullptr;
  }
  buf_[len_] = '\0';
  char* p = buf_;
  buf_ = nullptr;
  len_ = cap_ = 0;
  return p;
}
