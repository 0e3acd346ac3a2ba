#include "platform/tz_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/xml_dom.h"

namespace {

const char kRulesPath[] = "/opt/ch/xuv_tz.xml";

// Text of the element's first text child, lowered back to the file's bytes.
void ElementText(IXML_Node* node, char* out, size_t size) {
  out[0] = '\0';
  for (IXML_Node* c = ixmlNode_getFirstChild(node); c; c = ixmlNode_getNextSibling(c)) {
    if (ixmlNode_getNodeType(c) == eTEXT_NODE) {
      LowerText(ixmlNode_getNodeValue(c), out, size);
      return;
    }
  }
}

// "GMT+08:00(..." or "GMT-03(...": the zone code, -1 without "(".
int32_t ZoneCode(const char* name) {
  char head[64];
  snprintf(head, sizeof(head), "%s", name);
  char* paren = strchr(head, '(');
  if (!paren) return -1;
  *paren = '\0';
  char sign = 0;
  int hours = 0, minutes = 0;
  if (sscanf(head, "GMT%c%02d:%02d", &sign, &hours, &minutes) < 3) {
    minutes = 0;
    if (sscanf(head, "GMT%c%02d", &sign, &hours) < 2) hours = 0;
  }
  if (sign == '-') {
    hours = -hours;
    minutes = -minutes;
  }
  return minutes + hours * 60 + 720;
}

void ReadRule(const char* text, uint8_t rule[4]) {
  int m = 0, w = 0, d = 0, h = 0;
  if (sscanf(text, "M%d.%d.%d/%d", &m, &w, &d, &h) < 4) {
    h = 0;
    if (sscanf(text, "M%d.%d.%d", &m, &w, &d) < 3) return;
  }
  rule[0] = static_cast<uint8_t>(m);
  rule[1] = static_cast<uint8_t>(w);
  rule[2] = static_cast<uint8_t>(d);
  rule[3] = static_cast<uint8_t>(h);
}

void FillRules(TimeZoneItem* it) {
  it->zone_code = ZoneCode(it->name);
  if (it->zone_code < 0) return;
  char* first = strstr(it->value, ",M");
  if (!first) return;
  char* second = strstr(first + 2, ",M");
  if (!second) return;
  *second = '\0';
  ReadRule(first + 1, it->start);
  ReadRule(second + 1, it->end);
}

}  // namespace

extern "C" {

TimeZoneItem* ParseTimeZoneList(const char* text, size_t len) {
  if (!text) return nullptr;
  std::string whole(text, strnlen(text, len));
  IxmlDoc doc = ParseConfigText(whole.c_str());
  if (!doc) {
    printf("parse file failed.");
    return nullptr;
  }
  IxmlList hold;
  IXML_Node* tz = FirstElementByName(doc.get(), "tz", &hold);
  if (!tz) {
    printf("xmlDocument_getElementsByTagName(tz) return NULL!");
    return nullptr;
  }
  TimeZoneItem* first = nullptr;
  TimeZoneItem** tail = &first;
  IxmlList children = ChildList(tz);
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children.get(), &pos)) {
    if (!NodeIs(node, "item")) continue;
    TimeZoneItem* it = static_cast<TimeZoneItem*>(calloc(1, sizeof(TimeZoneItem)));
    if (!it) break;
    it->zone_code = -1;
    IxmlMap attrs = AttrList(node);
    AttrText(attrs.get(), "value", it->value);
    ElementText(node, it->name, sizeof(it->name));
    if (it->value[0] == '\0' && it->name[0] == '\0') {
      free(it);
      continue;
    }
    *tail = it;
    tail = &it->next;
  }
  for (TimeZoneItem* it = first; it; it = it->next) FillRules(it);
  return first;
}

TimeZoneItem* LoadTimeZoneList(void) {
  FILE* f = fopen(kRulesPath, "rb");
  if (!f) {
    printf("open file failed.");
    return nullptr;
  }
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
  fclose(f);
  return ParseTimeZoneList(text.data(), text.size());
}

void FreeTimeZoneList(TimeZoneItem* first) {
  while (first) {
    TimeZoneItem* next = first->next;
    free(first);
    first = next;
  }
}

}  // extern "C"
