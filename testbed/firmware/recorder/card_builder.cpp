#include "card_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>

#include "record_writers.h"

namespace recsim {

namespace {

// A JSON value: enough of the format for the card tables (objects, arrays,
// strings without \u escapes beyond ASCII, numbers, true/false/null).
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  const Json* Get(const char* key) const {
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
  }
  std::string Str(const char* key, const std::string& fallback = "") const {
    const Json* v = Get(key);
    return v != nullptr && v->kind == kString ? v->text : fallback;
  }
  long Num(const char* key, long fallback) const {
    const Json* v = Get(key);
    return v != nullptr && v->kind == kNumber ? static_cast<long>(v->number) : fallback;
  }
  bool Bool(const char* key) const {
    const Json* v = Get(key);
    return v != nullptr && v->kind == kBool && v->boolean;
  }
};

class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s) {}
  bool Parse(Json* out, std::string* error) {
    bool ok = Value(out, 0);
    Space();
    if (ok && i_ != s_.size()) ok = Fail("text after the table");
    if (!ok) *error = "card table, offset " + std::to_string(i_) + ": " + why_;
    return ok;
  }

 private:
  bool Fail(const char* why) {
    why_ = why;
    return false;
  }
  void Space() {
    while (i_ < s_.size() && strchr(" \t\r\n", s_[i_]) != nullptr) ++i_;
  }
  bool Word(const char* w) {
    size_t n = strlen(w);
    if (s_.compare(i_, n, w) != 0) return false;
    i_ += n;
    return true;
  }
  bool String(std::string* out) {
    if (i_ >= s_.size() || s_[i_] != '"') return Fail("a string expected");
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c == '\\') {
        if (i_ >= s_.size()) break;
        char e = s_[i_++];
        static const char kFrom[] = "\"\\/bfnrt", kTo[] = "\"\\/\b\f\n\r\t";
        const char* at = strchr(kFrom, e);
        if (at == nullptr || e == '\0') return Fail("an unknown escape");
        c = kTo[at - kFrom];
      }
      out->push_back(c);
    }
    if (i_ >= s_.size()) return Fail("an unterminated string");
    ++i_;
    return true;
  }
  bool Value(Json* v, int depth) {
    if (depth > 16) return Fail("nested too deep");
    Space();
    if (i_ >= s_.size()) return Fail("a value expected");
    char c = s_[i_];
    if (c == '{') {
      v->kind = Json::kObject;
      ++i_;
      Space();
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
      for (;;) {
        Space();
        std::string key;
        if (!String(&key)) return false;
        Space();
        if (i_ >= s_.size() || s_[i_] != ':') return Fail("':' expected");
        ++i_;
        if (!Value(&v->members[key], depth + 1)) return false;
        Space();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
        return Fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      v->kind = Json::kArray;
      ++i_;
      Space();
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
      for (;;) {
        v->items.emplace_back();
        if (!Value(&v->items.back(), depth + 1)) return false;
        Space();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
        return Fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      v->kind = Json::kString;
      return String(&v->text);
    }
    if (Word("true") || Word("false")) {
      v->kind = Json::kBool;
      v->boolean = c == 't';
      return true;
    }
    if (Word("null")) return true;
    const char* start = s_.c_str() + i_;
    char* end = nullptr;
    errno = 0;
    v->number = strtod(start, &end);
    if (end == start || errno != 0) return Fail("a value expected");
    v->kind = Json::kNumber;
    i_ += static_cast<size_t>(end - start);
    return true;
  }

  const std::string& s_;
  size_t i_ = 0;
  const char* why_ = "";
};

void MkdirP(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

bool Write(const std::string& path, const Bytes& bytes) {
  MkdirP(path.substr(0, path.rfind('/')));
  return SaveFile(path, bytes);
}

void PutLe32(Bytes* b, size_t at, int64_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}

// A local wall clock "YYYY-MM-DD HH:MM:SS": its fields and epoch.
struct Clock {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  time_t epoch = 0;
};

bool ParseClock(const std::string& text, Clock* c) {
  if (sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &c->y, &c->mo, &c->d, &c->h, &c->mi, &c->s) != 6) return false;
  struct tm tm {};
  tm.tm_year = c->y - 1900;
  tm.tm_mon = c->mo - 1;
  tm.tm_mday = c->d;
  tm.tm_hour = c->h;
  tm.tm_min = c->mi;
  tm.tm_sec = c->s;
  tm.tm_isdst = -1;
  c->epoch = mktime(&tm);
  return c->epoch != static_cast<time_t>(-1);
}

std::string DayFolder(const Json& row, const std::string& type, const Clock& c) {
  char day[16];
  snprintf(day, sizeof(day), "%04d%02d%02d", c.y % 10000, c.mo % 100, c.d % 100);
  return row.Str("root", "/mnt/mmc0") + "/" + type + "/" + day;
}

bool RecordRow(const Json& row, BuiltCard* card, std::string* error) {
  Clock c;
  if (!ParseClock(row.Str("start"), &c)) return *error = "a record row needs \"start\"", false;
  const std::string type = row.Str("type", "manual");
  char name[64];
  snprintf(name, sizeof(name), "%02d%02d%02d-%s_%ld.%s", c.h % 100, c.mi % 100, c.s % 100, row.Str("kind", "av").c_str(),
           row.Num("stream", 1), row.Str("format", "qfl").c_str());
  const std::string path = DayFolder(row, type, c) + "/" + name;

  Bytes body;
  const std::string clip = row.Str("clip");
  if (!clip.empty()) {
    std::ifstream in(clip, std::ios::binary);
    if (!in) return *error = "clip " + clip + " does not open", false;
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    body.assign(static_cast<size_t>(row.Num("size", 100)), 'v');
  }
  if (!Write(path, body)) return *error = "cannot write " + path, false;
  card->files.push_back(path);

  const std::string sidecar = row.Str("sidecar", "whole");
  if (sidecar != "absent") {
    const long duration = row.Num("duration", 60);
    Bytes info(304, 0);
    PutLe32(&info, 260, c.epoch);
    PutLe32(&info, 264, 0);
    PutLe32(&info, 268, sidecar == "reversed" ? c.epoch - (duration > 0 ? duration : 1) : c.epoch + duration);
    PutLe32(&info, 272, 0);
    if (sidecar == "short") info.resize(100);
    else if (sidecar != "whole" && sidecar != "reversed") return *error = "unknown sidecar form " + sidecar, false;
    if (!Write(path + ".info", info)) return *error = "cannot write " + path + ".info", false;
    card->files.push_back(path + ".info");
  }
  if (row.Bool("marker")) {
    char marker[128];
    snprintf(marker, sizeof(marker), "/tmp/%04d%02d%02d%s", c.y % 10000, c.mo % 100, c.d % 100, name);
    if (!Write(marker, {})) return *error = std::string("cannot write ") + marker, false;
    card->files.push_back(marker);
  }
  return true;
}

bool PictureRow(const Json& row, BuiltCard* card, std::string* error) {
  Clock c;
  if (!ParseClock(row.Str("start"), &c)) return *error = "a picture row needs \"start\"", false;
  char name[64];
  snprintf(name, sizeof(name), "%s_%02d%02d%02d.jpg%s", row.Str("picture").c_str(), c.h % 100, c.mi % 100, c.s % 100,
           row.Bool("ok") ? ".ok" : "");
  const std::string path = DayFolder(row, row.Str("type", "motion"), c) + "/" + name;
  if (!Write(path, Bytes(static_cast<size_t>(row.Num("size", 300)), 'j'))) return *error = "cannot write " + path, false;
  struct timespec ts[2] = {{c.epoch, 0}, {c.epoch, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), ts, 0) != 0) return *error = "cannot set the time of " + path, false;
  card->files.push_back(path);
  return true;
}

bool IndexRow(const Json& row, BuiltCard* card, std::string* error) {
  const std::string day = row.Str("day");
  if (day.size() != 8) return *error = "an index row needs \"day\" as YYYYMMDD", false;
  Bytes idx(static_cast<size_t>(row.Num("length", 1440)), 'C');
  if (const Json* paint = row.Get("paint")) {
    for (const Json& p : paint->items) {
      if (p.items.size() != 3 || p.items[2].text.size() != 1) return *error = "paint entries are [from, to, letter]", false;
      for (long m = static_cast<long>(p.items[0].number); m <= static_cast<long>(p.items[1].number); ++m)
        if (m >= 0 && static_cast<size_t>(m) < idx.size()) idx[static_cast<size_t>(m)] = static_cast<uint8_t>(p.items[2].text[0]);
    }
  }
  const std::string path = row.Str("root", "/mnt/mmc0") + "/" + row.Str("index") + "/" + day + "/rec_type.idx";
  if (!Write(path, idx)) return *error = "cannot write " + path, false;
  card->files.push_back(path);
  return true;
}

}  // namespace

bool BuildCard(const std::string& json, BuiltCard* card, std::string* error) {
  Json table;
  if (!Parser(json).Parse(&table, error)) return false;
  if (table.kind != Json::kArray) return *error = "the card table is an array of rows", false;
  for (const Json& row : table.items) {
    if (row.kind != Json::kObject) return *error = "a row is an object", false;
    bool ok = row.Get("index") ? IndexRow(row, card, error)
              : row.Get("picture") ? PictureRow(row, card, error)
                                   : RecordRow(row, card, error);
    if (!ok) return false;
  }
  return true;
}

}  // namespace recsim
