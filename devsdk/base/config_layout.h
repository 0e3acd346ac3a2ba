// Layout checks shared by the configuration records: they travel as raw
// bytes between processes, so sizes and offsets are a format.
#pragma once

#include <cstddef>
#include <cstdint>

#define CFG_LAYOUT(type, size) static_assert(sizeof(type) == (size), #type " size")
#define CFG_OFFSET(type, field, off) \
  static_assert(offsetof(type, field) == (off), #type "." #field " offset")
