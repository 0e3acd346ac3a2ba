#include "platform_conf.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "conf_file.h"
#include "dev_id.h"
#include "platform_conf_text.h"

// Both records stay plain data of fixed-width fields: same layout on the
// 32-bit target and on the host.
static_assert(sizeof(StartupPlatformConf) == 1252, "StartupPlatformConf layout");
static_assert(offsetof(StartupPlatformConf, accessport) == 320, "StartupPlatformConf layout");
static_assert(offsetof(StartupPlatformConf, clienttime) == 1124, "StartupPlatformConf layout");
#if defined(PLATFORM_CONF_SUPERVISOR) && PLATFORM_CONF_SUPERVISOR
static_assert(sizeof(PlatformConf) == 1284, "PlatformConf layout");
static_assert(offsetof(PlatformConf, rebootHour) == 564, "PlatformConf layout");
static_assert(offsetof(PlatformConf, clientid) == 1028, "PlatformConf layout");
#else
static_assert(sizeof(PlatformConf) == 1136, "PlatformConf layout");
static_assert(offsetof(PlatformConf, rebootHour) == 552, "PlatformConf layout");
static_assert(offsetof(PlatformConf, clientid) == 1008, "PlatformConf layout");
#endif
// reboottime fills three consecutive words.
static_assert(offsetof(PlatformConf, rebootMinute) == offsetof(PlatformConf, rebootHour) + 4 &&
                  offsetof(PlatformConf, rebootSecond) == offsetof(PlatformConf, rebootHour) + 8,
              "reboot time words");

namespace {

using conf_text::ForEachToken;
using conf_text::Token;

enum class Kind { kText, kInt, kPort, kRebootTime };

// One field of a record; size 0: the reader does not keep the key.
struct FieldRef {
  size_t off;
  size_t size;
};

struct KeyRow {
  const char* name;
  Kind kind;
  FieldRef load;  // StartupPlatformConf (start-up loader)
  FieldRef full;  // PlatformConf (full reader)
  // Default the loader writes back when the key is missing: a fixed text, or
  // a new value from `make`.
  const char* def;
  int (*make)(char* buf, size_t size);
  bool first;
  size_t present_len;     // counts as present only with this value length (0: any)
  const char* load_note;  // printf format the loader prints with the stored text
};

#define L(f) FieldRef{offsetof(StartupPlatformConf, f), sizeof(StartupPlatformConf::f)}
#define F(f) FieldRef{offsetof(PlatformConf, f), sizeof(PlatformConf::f)}
#define NONE FieldRef{0, 0}
// Fields only the supervisor's record has.
#if defined(PLATFORM_CONF_SUPERVISOR) && PLATFORM_CONF_SUPERVISOR
#define SUP(f) F(f)
#else
#define SUP(f) NONE
#endif

// Keys with a default are listed in the order the loader writes them back:
// first = 0 keys are appended in this order and each first = 1 key goes to the
// top, so a file lacking all of them begins devid, accessip, accessauxip,
// devname, accessport, model.
const KeyRow kKeys[] = {
    {"io_out1", Kind::kInt, L(io_out1), F(io_out1), "1", nullptr, false, 0, nullptr},
    {"io_out2", Kind::kInt, L(io_out2), F(io_out2), "1", nullptr, false, 0, nullptr},
    {"io_out3", Kind::kInt, L(io_out3), F(io_out3), "1", nullptr, false, 0, nullptr},
    {"talkCapVol", Kind::kInt, L(talkCapVol), F(talkCapVol), "70", nullptr, false, 0, nullptr},
    {"normalCapVol", Kind::kInt, L(normalCapVol), F(normalCapVol), "70", nullptr, false, 0, nullptr},
    {"normalPlayVol", Kind::kInt, L(normalPlayVol), F(normalPlayVol), "70", nullptr, false, 0, nullptr},
    {"callingPlayVol", Kind::kInt, L(callingPlayVol), F(callingPlayVol), "70", nullptr, false, 0, nullptr},
    {"dbAlarmEna", Kind::kInt, L(dbAlarmEna), F(dbAlarmEna), "0", nullptr, false, 0, nullptr},
    {"dbAlarmVol", Kind::kInt, L(dbAlarmVol), F(dbAlarmVol), "85", nullptr, false, 0, nullptr},
    {"dbAlarmPeriod", Kind::kInt, L(dbAlarmPeriod), F(dbAlarmPeriod), "0", nullptr, false, 0, nullptr},
    {"motionAlarmPeriod", Kind::kInt, L(motionAlarmPeriod), F(motionAlarmPeriod), "0", nullptr, false, 0, nullptr},
    {"serialRate", Kind::kInt, L(serialRate), F(serialRate), "9600", nullptr, false, 0, nullptr},
    {"model", Kind::kText, L(model), F(model), "qf_dev", nullptr, true, 0, nullptr},
    {"accessport", Kind::kPort, L(accessport), F(accessport), "1215", nullptr, true, 0, nullptr},
    {"devname", Kind::kText, L(devname), F(devname), "dev_new", nullptr, true, 0, nullptr},
    {"accessauxip", Kind::kText, L(accessauxip), F(accessauxip), "192.168.1.101", nullptr, true, 0, nullptr},
    {"accessip", Kind::kText, L(accessip), F(accessip), "192.168.1.100", nullptr, true, 0, nullptr},
    {"devid", Kind::kText, L(devid), F(devid), nullptr, MakeDevId, true, PLATFORM_CONF_DEVID_LEN, nullptr},
    {"hasVid", Kind::kInt, L(hasVid), F(hasVid), "0", nullptr, false, 0, nullptr},
    {"hasTalk", Kind::kInt, L(hasTalk), F(hasTalk), "0", nullptr, false, 0, nullptr},

    {"factorydate", Kind::kText, L(factorydate), F(factorydate), nullptr, nullptr, false, 0, nullptr},
    {"deamontime", Kind::kText, L(deamontime), F(deamontime), nullptr, nullptr, false, 0,
     "pstruPlat->pstrDeamon=%s\n"},
    {"interval", Kind::kInt, NONE, F(interval), nullptr, nullptr, false, 0, nullptr},
    {"io_out4", Kind::kInt, NONE, SUP(io_out4), nullptr, nullptr, false, 0, nullptr},
    {"io_out5", Kind::kInt, NONE, SUP(io_out5), nullptr, nullptr, false, 0, nullptr},
    {"io_out6", Kind::kInt, NONE, SUP(io_out6), nullptr, nullptr, false, 0, nullptr},
    {"sipurl", Kind::kText, NONE, SUP(sipurl), nullptr, nullptr, false, 0, nullptr},
    {"clientid", Kind::kText, L(clientid), F(clientid), nullptr, nullptr, false, 0, nullptr},
    {"clienttime", Kind::kText, L(clienttime), NONE, nullptr, nullptr, false, 0, nullptr},
    {"dbAlarmMP3", Kind::kText, L(dbAlarmMP3), F(dbAlarmMP3), nullptr, nullptr, false, 0, nullptr},
    {"needLog", Kind::kInt, L(needLog), F(needLog), nullptr, nullptr, false, 0, nullptr},
    {"rtspEna", Kind::kInt, L(rtspEna), F(rtspEna), nullptr, nullptr, false, 0, nullptr},
    {"rtspUrl", Kind::kText, L(rtspUrl), F(rtspUrl), nullptr, nullptr, false, 0, nullptr},
    {"ftpIp", Kind::kText, L(ftpIp), F(ftpIp), nullptr, nullptr, false, 0, nullptr},
    {"ftpUser", Kind::kText, L(ftpUser), F(ftpUser), nullptr, nullptr, false, 0, nullptr},
    {"ftpPwd", Kind::kText, L(ftpPwd), F(ftpPwd), nullptr, nullptr, false, 0, nullptr},
    {"ftpPort", Kind::kInt, L(ftpPort), F(ftpPort), nullptr, nullptr, false, 0, nullptr},
    {"ftpPath", Kind::kText, L(ftpPath), F(ftpPath), nullptr, nullptr, false, 0, nullptr},
    {"IOSnapEna", Kind::kInt, L(IOSnapEna), F(IOSnapEna), nullptr, nullptr, false, 0, nullptr},
    {"denoiseEna", Kind::kInt, L(denoiseEna), F(denoiseEna), nullptr, nullptr, false, 0, nullptr},
    {"io3TimerEna", Kind::kInt, L(io3TimerEna), F(io3TimerEna), nullptr, nullptr, false, 0, nullptr},
    {"io3TimerVle", Kind::kInt, L(io3TimerVle), F(io3TimerVle), nullptr, nullptr, false, 0, nullptr},
    {"enaReboot", Kind::kInt, NONE, F(enaReboot), nullptr, nullptr, false, 0, nullptr},
    {"reboottime", Kind::kRebootTime, NONE, FieldRef{offsetof(PlatformConf, rebootHour), 3 * sizeof(int32_t)},
     nullptr, nullptr, false, 0, nullptr},
    {"threeLedEna", Kind::kInt, L(threeLedEna), F(threeLedEna), nullptr, nullptr, false, 0, nullptr},
    {"IO2FxEna", Kind::kInt, L(IO2FxEna), F(IO2FxEna), nullptr, nullptr, false, 0, nullptr},
    {"IO3FxEna", Kind::kInt, L(IO3FxEna), F(IO3FxEna), nullptr, nullptr, false, 0, nullptr},
    {"IOAlarmEna", Kind::kInt, L(IOAlarmEna), F(IOAlarmEna), nullptr, nullptr, false, 0, nullptr},
    {"IOAlarmUrl", Kind::kText, L(IOAlarmUrl), F(IOAlarmUrl), nullptr, nullptr, false, 0, nullptr},
    {"IOAlarmPort", Kind::kInt, L(IOAlarmPort), F(IOAlarmPort), nullptr, nullptr, false, 0, nullptr},
    {"IO2CancelEna", Kind::kInt, L(IO2CancelEna), SUP(IO2CancelEna), nullptr, nullptr, false, 0, nullptr},
    {"IO3CheckEna", Kind::kInt, L(IO3CheckEna), SUP(IO3CheckEna), nullptr, nullptr, false, 0, nullptr},
};

#undef L
#undef F
#undef NONE
#undef SUP

constexpr size_t kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);

const KeyRow* FindKey(std::string_view key) {
  for (const KeyRow& row : kKeys) {
    if (conf_text::KeyEquals(key, row.name)) return &row;
  }
  return nullptr;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A signed decimal at the start of *s, as %d reads it (leading blanks, a sign,
// digits), clamped to the int32 range; consumes it. false when no digit.
bool TakeInt(std::string_view* s, int32_t* out) {
  size_t i = 0;
  while (i < s->size() && IsSpace((*s)[i])) ++i;
  bool neg = false;
  if (i < s->size() && ((*s)[i] == '+' || (*s)[i] == '-')) {
    neg = (*s)[i] == '-';
    ++i;
  }
  if (i >= s->size() || !IsDigit((*s)[i])) return false;
  long long v = 0;
  for (; i < s->size() && IsDigit((*s)[i]); ++i) {
    if (v <= static_cast<long long>(INT32_MAX) + 1) v = v * 10 + ((*s)[i] - '0');
  }
  if (neg) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *out = static_cast<int32_t>(v);
  s->remove_prefix(i);
  return true;
}

int32_t ParseInt(std::string_view s) {
  int32_t v = 0;
  return TakeInt(&s, &v) ? v : 0;
}

void CopyText(char* dst, size_t size, std::string_view value) {
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  memcpy(dst, value.data(), n);
  memset(dst + n, 0, size - n);
}

void StoreRebootTime(unsigned char* words, std::string_view value) {
  // Shorter values (such as "0" or "3") leave the time as it was.
  if (value.size() <= 2) return;
  value = value.substr(0, 31);
  int32_t hms[3];
  memcpy(hms, words, sizeof(hms));
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (value.empty() || value.front() != ':') break;
      value.remove_prefix(1);
    }
    if (!TakeInt(&value, &hms[i])) break;
  }
  // 0:0:0 is not a restart time of its own: it is taken as 0:0:1.
  if (hms[0] == 0 && hms[1] == 0 && hms[2] == 0) hms[2] = 1;
  memcpy(words, hms, sizeof(hms));
}

void Store(void* record, FieldRef field, Kind kind, std::string_view value) {
  if (field.size == 0) return;
  unsigned char* at = static_cast<unsigned char*>(record) + field.off;
  switch (kind) {
    case Kind::kText:
      CopyText(reinterpret_cast<char*>(at), field.size, value);
      break;
    case Kind::kInt: {
      int32_t v = ParseInt(value);
      memcpy(at, &v, sizeof(v));
      break;
    }
    case Kind::kPort: {
      uint16_t v = static_cast<uint16_t>(ParseInt(value));
      memcpy(at, &v, sizeof(v));
      break;
    }
    case Kind::kRebootTime:
      StoreRebootTime(at, value);
      break;
  }
}

// Fills `record` from the file's tokens through the `which` field of each row;
// present[i] marks rows seen (by their last occurrence). false: no file.
bool ScanFile(void* record, FieldRef KeyRow::*which, bool* present, bool print_notes) {
  std::string text;
  if (!conf_file::ReadAll(PLATFORM_CONF_PATH, &text)) return false;
  ForEachToken(text, [&](const Token& t) {
    if (!t.has_value) return;  // a word without "=" sets nothing
    const KeyRow* row = FindKey(t.key);
    if (row == nullptr || (row->*which).size == 0) return;
    Store(record, row->*which, row->kind, t.value);
    if (present != nullptr) {
      present[row - kKeys] = row->present_len == 0 || t.value.size() == row->present_len;
    }
    if (print_notes && row->load_note != nullptr) {
      printf(row->load_note, static_cast<char*>(record) + (row->*which).off);
    }
  });
  return true;
}

}  // namespace

extern "C" int platform_conf_set(const char* key, const char* value, int first) {
  if (key == nullptr || value == nullptr || !conf_text::ValidKey(key) ||
      !conf_text::ValidValue(value)) {
    // The value may be a password: it is never printed.
    printf("func[%s] line[%d] refused value for key [%s]\n", __func__, __LINE__,
           key != nullptr && conf_text::ValidKey(key) ? key : "?");
    return -1;
  }
  try {
    conf_file::WriterLock lock(PLATFORM_CONF_LOCK_PATH);
    if (!lock.Held()) {
      perror(PLATFORM_CONF_LOCK_PATH);
      return -1;
    }
    std::string old_text;
    if (!conf_file::ReadAll(PLATFORM_CONF_PATH, &old_text)) {
      perror(PLATFORM_CONF_PATH);
      return -1;
    }
    std::string text = conf_text::Rewrite(old_text, key, value, first != 0);
    conf_file::ReplaceStep step =
        conf_file::ReplaceWith(PLATFORM_CONF_PATH, PLATFORM_CONF_TMP_PATH, text);
    if (step == conf_file::ReplaceStep::kOk) return 0;
    perror(step == conf_file::ReplaceStep::kCreate ? PLATFORM_CONF_PATH : PLATFORM_CONF_TMP_PATH);
    return -1;
  } catch (...) {
    // Out of memory while building the new text: the file stays as it was.
    return -1;
  }
}

extern "C" int platform_conf_load(StartupPlatformConf* conf) {
  if (conf == nullptr) return -1;
  bool present[kKeyCount] = {};
  bool opened = false;
  try {
    opened = ScanFile(conf, &KeyRow::load, present, true);
  } catch (...) {
    errno = ENOMEM;
  }
  if (!opened) {
    perror(PLATFORM_CONF_PATH);
    exit(1);
  }
  for (size_t i = 0; i < kKeyCount; ++i) {
    const KeyRow& row = kKeys[i];
    if (present[i] || row.load.size == 0 || (row.def == nullptr && row.make == nullptr)) continue;
    char made[DEV_ID_BUF_SIZE] = {0};
    const char* value = row.def;
    if (row.make != nullptr) {
      row.make(made, sizeof(made));
      value = made;
    }
    Store(conf, row.load, row.kind, value);
    platform_conf_set(row.name, value, row.first ? 1 : 0);
  }
  printf("platform:%s %s %s %s %u\n", conf->devname, conf->accessip, conf->accessauxip,
         conf->devid, static_cast<unsigned>(conf->accessport));
  return 0;
}

extern "C" int platform_conf_read(PlatformConf* conf) {
  if (conf == nullptr) return -1;
  // Scanned into a copy so that a failure leaves the caller's record untouched.
  PlatformConf scanned = *conf;
  bool opened = false;
  try {
    opened = ScanFile(&scanned, &KeyRow::full, nullptr, false);
  } catch (...) {
    errno = ENOMEM;
  }
  if (!opened) {
    perror(PLATFORM_CONF_PATH);
    return -1;
  }
  *conf = scanned;
  printf("platform:%s %s %s %s %u %d\n", conf->devname, conf->accessip, conf->accessauxip,
         conf->devid, static_cast<unsigned>(conf->accessport), static_cast<int>(conf->interval));
  return 0;
}

#if defined(PLATFORM_CONF_SUPERVISOR) && PLATFORM_CONF_SUPERVISOR
extern "C" int platform_conf_read_keyparams(PlatformConf* conf) {
  if (conf == nullptr) return -1;
  PlatformConf scanned;
  memset(&scanned, 0, sizeof scanned);
  bool opened = false;
  try {
    opened = ScanFile(&scanned, &KeyRow::full, nullptr, false);
  } catch (...) {
    errno = ENOMEM;
  }
  if (!opened) {
    perror(PLATFORM_CONF_PATH);
    return -1;
  }
  memcpy(conf->devname, scanned.devname, sizeof conf->devname);
  memcpy(conf->model, scanned.model, sizeof conf->model);
  memcpy(conf->deamontime, scanned.deamontime, sizeof conf->deamontime);
  return 0;
}
#endif

extern "C" int platform_conf_read_clientid(char* clientid) {
  if (clientid == nullptr) return -1;
  std::string text;
  bool opened = false;
  try {
    opened = conf_file::ReadAll(PLATFORM_CONF_PATH, &text);
    if (opened) {
      ForEachToken(text, [&](const Token& t) {
        if (t.has_value && conf_text::KeyEquals(t.key, "clientid")) CopyText(clientid, 128, t.value);
      });
    }
  } catch (...) {
    errno = ENOMEM;
  }
  if (!opened) {
    perror(PLATFORM_CONF_PATH);
    return -1;
  }
  return 0;
}
