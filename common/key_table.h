// Commands that write a table of platform.conf keys from a request's
// attributes: every given value is checked before the first write, then the
// keys are written in table order. Both programs drive their own tables.
#pragma once

#include <stddef.h>

namespace key_table {

enum class Rule {
  kPlain,
  kClientIdWhenNone,   // only while no clientid is stored; given only when written
  kWhenNonNegative,    // written only when >= 0; given either way
  kNeedLog,            // 0 also removes the bug log
  kAccessPortWhenSet,  // only with a non-zero accessportSet attribute; given only then
};

struct Key {
  const char* attr;  // the request's attribute
  const char* key;   // the platform.conf key
  int first;         // platform_conf_set mode
  Rule rule;
  size_t maxLen;     // longest value taken; 0: any length
};

enum class Result {
  kTooLong,      // a value longer than its key takes; nothing written
  kRefused,      // a value the file cannot hold as given; nothing written
  kNotGiven,     // no key counted as given
  kWriteFailed,  // a write failed (the keys before it stay written)
  kOk,
};

// The attribute `name` of the request, or null when absent.
using Lookup = const char* (*)(void* request, const char* name);

Result WriteKeys(const Key* keys, size_t count, Lookup attr, void* request, const char* bugLogPath);

// Base-10 number of a text (null or non-numeric: 0), clamped to int.
int TextToInt(const char* text);

}  // namespace key_table
