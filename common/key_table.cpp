#include "key_table.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform_conf.h"
#include "platform_conf_text.h"

namespace key_table {

int TextToInt(const char* text) {
  if (text == nullptr) return 0;
  const long v = strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

Result WriteKeys(const Key* keys, size_t count, Lookup attr, void* request, const char* bugLogPath) {
  // Everything is checked before the first write, so a refused command
  // leaves the file as it was.
  bool refused = false;
  for (size_t i = 0; i < count; ++i) {
    const char* v = attr(request, keys[i].attr);
    if (v == nullptr) continue;
    if (keys[i].maxLen != 0 && strnlen(v, keys[i].maxLen + 1) > keys[i].maxLen) return Result::kTooLong;
    if (!conf_text::ValidValue(v)) refused = true;
  }
  if (refused) return Result::kRefused;

  bool given = false;
  bool failed = false;
  for (size_t i = 0; i < count; ++i) {
    const Key& k = keys[i];
    const char* v = attr(request, k.attr);
    if (v == nullptr) continue;
    bool write = true;
    bool counts = true;
    switch (k.rule) {
      case Rule::kPlain:
      case Rule::kNeedLog:
        break;
      case Rule::kClientIdWhenNone: {
        char stored[128] = {};
        write = platform_conf_read_clientid(stored) == 0 && stored[0] == '\0';
        counts = write;
        break;
      }
      case Rule::kWhenNonNegative:
        write = TextToInt(v) >= 0;
        break;
      case Rule::kAccessPortWhenSet: {
        const char* set = attr(request, "accessportSet");
        write = set != nullptr && TextToInt(set) != 0;
        counts = write;
        break;
      }
    }
    const bool wrote = write && platform_conf_set(k.key, v, k.first) == 0;
    if (write && !wrote) failed = true;
    if (wrote && k.rule == Rule::kNeedLog && TextToInt(v) == 0) remove(bugLogPath);
    given = given || counts;
  }
  if (failed) return Result::kWriteFailed;
  return given ? Result::kOk : Result::kNotGiven;
}

}  // namespace key_table
