// The attribute escaper: each special character under both apostrophe
// rules, the read bound, and Mini-XML itself as the judge of the rule that
// must match it and of what either rule's text reads back as.
#include "base/xml_escape.h"

#include <gtest/gtest.h>
#include <mxml.h>
#include <stdlib.h>

#include <string>

namespace {

TEST(XmlAttrEscape, EverySpecialUnderBothApostropheRules) {
  const size_t all = static_cast<size_t>(-1);
  struct {
    const char* in;
    size_t max;
    const char* entity;  // XmlApos::kEntity
    const char* kept;    // XmlApos::kKept
  } cases[] = {
      {"&", all, "&amp;", "&amp;"},
      {"<", all, "&lt;", "&lt;"},
      {">", all, "&gt;", "&gt;"},
      {"\"", all, "&quot;", "&quot;"},
      {"'", all, "&apos;", "'"},
      {"a<b\"c'd&e>f", all, "a&lt;b&quot;c&apos;d&amp;e&gt;f", "a&lt;b&quot;c'd&amp;e&gt;f"},
      // An entity's own text is escaped again: the value is never markup.
      {"&amp;", all, "&amp;amp;", "&amp;amp;"},
      {"plain text 09 \t\r\n;=/", all, "plain text 09 \t\r\n;=/", "plain text 09 \t\r\n;=/"},
      {"\xC4\xE3\xE4\xB8\xAD\x7F\x01", all, "\xC4\xE3\xE4\xB8\xAD\x7F\x01", "\xC4\xE3\xE4\xB8\xAD\x7F\x01"},
      {"", all, "", ""},
      {nullptr, all, "", ""},
      {nullptr, 0, "", ""},
      // At most max bytes read: a fixed field need not end in a NUL.
      {"ab<'cd", 4, "ab&lt;&apos;", "ab&lt;'"},
      {"ab<'cd", 0, "", ""},
      {"ab", 10, "ab", "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in != nullptr ? c.in : "(null)") + " max " + std::to_string(c.max));
    EXPECT_EQ(c.entity, XmlAttrEscape(c.in, XmlApos::kEntity, c.max));
    EXPECT_EQ(c.kept, XmlAttrEscape(c.in, XmlApos::kKept, c.max));
  }
  EXPECT_EQ("a&lt;&apos;", XmlAttrEscape("a<'", XmlApos::kEntity));
  EXPECT_EQ("a&lt;'", XmlAttrEscape("a<'", XmlApos::kKept));
}

// The value of attribute v as Mini-XML writes it.
std::string MxmlWritten(const std::string& value) {
  mxml_node_t* node = mxmlNewElement(MXML_NO_PARENT, "r");
  mxmlElementSetAttr(node, "v", value.c_str());
  char* text = mxmlSaveAllocString(node, MXML_NO_CALLBACK);
  mxmlDelete(node);
  std::string s = text != nullptr ? text : "";
  free(text);
  const size_t open = s.find("v=\"");
  const size_t close = s.rfind('"');
  if (open == std::string::npos || close < open + 3) return "(unwritten: " + s + ")";
  return s.substr(open + 3, close - open - 3);
}

// The value of attribute v as Mini-XML reads `<r v="escaped"/>`.
std::string MxmlRead(const std::string& escaped) {
  const std::string doc = "<r v=\"" + escaped + "\"/>";
  mxml_node_t* top = mxmlLoadString(nullptr, doc.c_str(), MXML_OPAQUE_CALLBACK);
  if (top == nullptr) return "(unparsed)";
  const char* v = mxmlElementGetAttr(top, "v");
  std::string out = v != nullptr ? v : "(no attribute)";
  mxmlDelete(top);
  return out;
}

TEST(XmlAttrEscape, KeptRuleIsWhatMiniXmlWrites) {
  for (int c = 1; c < 256; ++c) {
    const std::string in = std::string("x") + static_cast<char>(c) + "y";
    SCOPED_TRACE(c);
    EXPECT_EQ(MxmlWritten(in), XmlAttrEscape(in.c_str(), XmlApos::kKept));
  }
}

TEST(XmlAttrEscape, BothRulesReadBackAsTheText) {
  std::string printable;
  for (char c = ' '; c <= '~'; ++c) printable += c;
  EXPECT_EQ(printable, MxmlRead(XmlAttrEscape(printable.c_str(), XmlApos::kEntity)));
  EXPECT_EQ(printable, MxmlRead(XmlAttrEscape(printable.c_str(), XmlApos::kKept)));
}

}  // namespace
