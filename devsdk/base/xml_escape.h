// The one escaper of XML attribute values, for every text the library and
// the alarm service build by hand rather than through Mini-XML.
#pragma once

#include <stddef.h>

#include <string>

// What an apostrophe becomes. Every value is written between double quotes,
// so ' needs no entity; the configuration files and the aux link's messages
// write &apos; all the same, while the texts that must match what Mini-XML
// writes (the session's login messages) keep it as it is, as Mini-XML does.
enum class XmlApos {
  kEntity,  // ' -> &apos;
  kKept,    // ' stays ': Mini-XML's set (& < > ")
};

// `text` (nullptr: "") with & < > " as &amp; &lt; &gt; &quot;, and ' as
// `apos` says; every other byte as it is. At most `max` bytes of text are
// read, fewer when a NUL comes first (a fixed field need not hold one).
std::string XmlAttrEscape(const char* text, XmlApos apos, size_t max = static_cast<size_t>(-1));
