#include "ipc/aux_message.h"

#include <stdlib.h>
#include <string.h>

#include "base/wire_le.h"
#include "base/xml_dom.h"
#include "base/xml_escape.h"
#include "ipc/sdk_state.h"

namespace {

const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n";
const char kOpen[] = "<XML_ORLISK>";
const char kClose[] = "</XML_ORLISK>";
const char kBodyOpen[] = "<MESSAGE_BODY>";
const char kBodyClose[] = "</MESSAGE_BODY>";
const char kBodyEmpty[] = "<MESSAGE_BODY/>";

void CopyField(char* out, const char* value) {
  if (!out) return;
  size_t n = value ? strlen(value) : 0;
  if (n > AUX_HEADER_FIELD - 1) n = AUX_HEADER_FIELD - 1;
  if (n) memcpy(out, value, n);
  out[n] = '\0';
}

int CopyOut(const std::string& s, char* buffer, int size) {
  if (!buffer || size < 0 || s.size() > static_cast<size_t>(size)) return -1;
  memcpy(buffer, s.data(), s.size());
  if (s.size() < static_cast<size_t>(size)) buffer[s.size()] = '\0';
  return static_cast<int>(s.size());
}

// Steps 1 and 2: the envelope's tags and the alarm-report refusals.
int CheckEnvelope(const char* text) {
  if (!strstr(text, kOpen)) {
    SDK_LOG(8, "Invalid message, <XML_ORLISK> not found:\n%s", text);
    return -1;
  }
  if (!strstr(text, kClose)) {
    SDK_LOG(8, "Invalid message, </XML_ORLISK> not found:\n%s", text);
    return -1;
  }
  if (strstr(text, "ALARM_REPORT_MESSAGE")) {
    if (strstr(text, "\"0\"\"")) {
      SDK_LOG(8, "GetMessageHeader detect bad ALARM_REPORT_MESSAGE message: %s", text);
      return -1;
    }
    if (strstr(text, "<MESSAGE_BODY></MESSAGE_BODY>") || strstr(text, "<MESSAGE_BODY>\n</MESSAGE_BODY>")) {
      SDK_LOG(8, "GetMessageHeader detect bad ALARM_REPORT_MESSAGE message, msg body is empty: %s", text);
      return -1;
    }
  }
  return 0;
}

bool IsCrLf(char c) { return c == '\r' || c == '\n'; }

}  // namespace

std::string AuxEnvelope(const char* type, const char* code, const char* flag, const char* body) {
  std::string s = kXmlHead;
  s += "<XML_ORLISK>\n<MESSAGE_HEADER\nMsg_type=\"";
  s += type ? type : "";
  s += "\"\nMsg_code=\"";
  s += code ? code : "";
  s += "\"\nMsg_flag=\"";
  s += flag ? flag : "";
  s += "\"\n/>\n";
  if (!body || !*body) {
    s += "<MESSAGE_BODY/>\n</XML_ORLISK>";
  } else {
    s += "<MESSAGE_BODY>\n";
    s += body;
    s += "\n</MESSAGE_BODY>\n</XML_ORLISK>";
  }
  return s;
}

std::string AuxUserAuthText(const char* user, const char* password) {
  std::string body = "<USER_AUTH_PARAM\nUsername=\"" + XmlAttrEscape(user, XmlApos::kEntity) + "\"\nPassword=\"" +
                     XmlAttrEscape(password, XmlApos::kEntity) + "\"\nAuthMethod=\"1\"/>";
  return AuxEnvelope("USER_AUTH_MESSAGE", "CMD_USER_AUTH", "0", body.c_str());
}

std::string AuxFrameBytes(const std::string& text) {
  std::string f(AUX_FRAME_HEADER, '\0');
  devsdk::PutLe32(reinterpret_cast<unsigned char*>(&f[0]), AUX_FRAME_FLAG);
  devsdk::PutLe32(reinterpret_cast<unsigned char*>(&f[4]), static_cast<uint32_t>(text.size()));
  return f + text;
}

extern "C" {

int BuildAuxMessage(char* buffer, int size, const char* type, const char* code, const char* flag, const char* body) {
  return CopyOut(AuxEnvelope(type, code, flag, body), buffer, size);
}

int BuildUserAuthMessage(char* buffer, int size, const char* user, const char* password) {
  return CopyOut(AuxUserAuthText(user, password), buffer, size);
}

int GetMessageHeader(const char* text, char* type, char* code, char* flag, char** body, int* body_len) {
  CopyField(type, "");
  CopyField(code, "");
  CopyField(flag, "");
  if (body) *body = nullptr;
  if (body_len) *body_len = 0;
  if (!text) return -1;
  if (CheckEnvelope(text) != 0) return -1;
  std::string cleaned;  // the text with its body dropped, built once
  IxmlDoc doc = ParseConfigText(text);
  if (!doc) {
    const char* at = strstr(text, kBodyOpen);
    if (!at) {
      SDK_LOG(8, "Invalid message, <MESSAGE_BODY> not found: %s", text);
      return -1;
    }
    SDK_LOG(8, "ixmlParseBuffer message failed, clear msg boday and try again: %s", text);
    // One clean-up, in a buffer of its own; a text that still fails is refused.
    cleaned.assign(text, static_cast<size_t>(at - text));
    cleaned += "<MESSAGE_BODY></MESSAGE_BODY>\n</XML_ORLISK>";
    if (CheckEnvelope(cleaned.c_str()) != 0) return -1;
    doc = ParseConfigText(cleaned.c_str());
    if (!doc) return -1;
  }
  char* out_body = nullptr;
  int out_len = 0;
  if (body) {
    const char* open = cleaned.empty() ? strstr(text, kBodyOpen) : nullptr;
    // The self-closing element is how the service writes an empty body.
    if (!cleaned.empty() || (!open && strstr(text, kBodyEmpty))) {
      out_body = static_cast<char*>(calloc(1, 1));
    } else {
      if (!open) {
        SDK_LOG(8, "Invalid message, <MESSAGE_BODY> not found: %s", text);
        return -1;
      }
      const char* start = open + strlen(kBodyOpen);
      const char* end = strstr(start, kBodyClose);
      if (!end) {
        SDK_LOG(8, "Invalid message, </MESSAGE_BODY> not found: %s", text);
        return -1;
      }
      while (start < end && IsCrLf(*start)) ++start;
      while (end > start && IsCrLf(end[-1])) --end;
      out_len = static_cast<int>(end - start);
      out_body = static_cast<char*>(malloc(static_cast<size_t>(out_len) + 1));
      if (out_body) {
        memcpy(out_body, start, static_cast<size_t>(out_len));
        out_body[out_len] = '\0';
      }
    }
    if (!out_body) return -1;
  }
  IxmlList hold;
  IXML_Node* header = FirstElementByName(doc.get(), "MESSAGE_HEADER", &hold);
  int rc = 0;
  if (!header) {
    rc = -2;
  } else {
    IxmlMap attrs = AttrList(header);
    const char* names[3] = {"Msg_type", "Msg_code", "Msg_flag"};
    char* outs[3] = {type, code, flag};
    for (int i = 0; i < 3; ++i) {
      char value[AUX_HEADER_FIELD];
      if (!attrs || !AttrText(attrs.get(), names[i], value, sizeof value)) {
        if (rc == 0) rc = -3 - i;
        continue;
      }
      CopyField(outs[i], value);
    }
  }
  if (rc != 0) {
    free(out_body);
    return rc;
  }
  if (body) *body = out_body;
  if (body_len) *body_len = out_len;
  return 0;
}

int ParseAlarmReportParam(const char* body, AlarmReportItem** items) {
  if (items) *items = nullptr;
  if (!body || !items) return -1;
  IxmlDoc doc = ParseConfigText(body);
  if (!doc) return -1;
  IxmlList hold;
  IXML_Node* param = FirstElementByName(doc.get(), "ALARM_REPORT_PARAM", &hold);
  if (!param) return -2;
  IxmlList children = ChildList(param);
  if (!children) return -3;
  size_t pos = 0, count = 0;
  while (IXML_Node* n = ListElement(children.get(), &pos))
    if (NodeIs(n, "ALARM_ITEM")) ++count;
  if (count == 0) return -3;
  auto* out = static_cast<AlarmReportItem*>(calloc(count, sizeof(AlarmReportItem)));
  if (!out) return -1;
  pos = 0;
  size_t k = 0;
  while (IXML_Node* n = ListElement(children.get(), &pos)) {
    if (!NodeIs(n, "ALARM_ITEM")) continue;
    AlarmReportItem& it = out[k++];
    IxmlList parts = ChildList(n);
    if (!parts) continue;
    IXML_Node* t = FirstChildByName(parts.get(), "ALARM_TIME");
    if (t) {
      IxmlMap a = AttrList(t);
      if (a) {
        AttrInt(a.get(), "Year", &it.Year);
        AttrInt(a.get(), "Month", &it.Month);
        AttrInt(a.get(), "Day", &it.Day);
        AttrInt(a.get(), "WDay", &it.WDay);
        AttrInt(a.get(), "Hour", &it.Hour);
        AttrInt(a.get(), "Minute", &it.Minute);
        AttrInt(a.get(), "Second", &it.Second);
      }
    }
    IXML_Node* info = FirstChildByName(parts.get(), "ALARM_INFO");
    if (info) {
      IxmlMap a = AttrList(info);
      if (a) {
        AttrInt(a.get(), "Alarm_code", &it.Alarm_code);
        AttrInt(a.get(), "Alarm_flag", &it.Alarm_flag);
        AttrInt(a.get(), "Alarm_level", &it.Alarm_level);
        AttrText(a.get(), "Alarm_data", it.Alarm_data, sizeof it.Alarm_data);
      }
    }
  }
  *items = out;
  return static_cast<int>(count);
}

}  // extern "C"
