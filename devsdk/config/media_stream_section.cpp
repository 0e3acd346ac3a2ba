// The MediaStreamConfig section: one StreamAccess element with every switch
// and port of the stream and protocol services.
#include <cstring>

#include "base/xml_dom.h"
#include "config/config_sections.h"
#include "config/xml_text.h"

namespace {

enum Kind : uint8_t { kI32, kI16, kU16, kU16AsInt, kU32, kText };

struct StreamField {
  const char* name;
  Kind kind;
  uint16_t off;
  uint16_t size;  // texts: the field's size
  int32_t def;    // applied with fill flag 0
  bool line_end;  // the attribute ends its line of the writer's text
};

#define SF(f, kind, def, end) {#f, kind, offsetof(MediaStreamConfig, f), \
                               sizeof(MediaStreamConfig::f), def, end}
// Writer order; the reader takes the same names in any order.
const StreamField kStreamFields[] = {
    SF(Auth, kI32, 1, false),
    SF(VideoPort, kI32, 554, false),
    SF(RTPOverRTSP, kI32, 1, false),
    SF(enable_rtsp, kI32, 1, true),
    SF(enable_onvif, kI32, 1, false),
    SF(enable_web, kI32, 1, false),
    SF(OnvifAuth, kI32, 0, false),
    SF(WEBPort, kI32, 80, true),
    SF(enable_comm, kI32, 1, false),
    SF(PTZPort, kI32, 8091, true),
    SF(enable_hik, kI32, 1, false),
    SF(hik_port, kU16, 8000, false),
    SF(hik_auth, kI16, 0, true),
    SF(enable_dh, kI32, 1, false),
    SF(dh_port, kU16, 37777, false),
    SF(dh_auth, kI16, 0, true),
#if CFG_STREAM_TST
    SF(enable_tst, kI32, 1, true),
#endif
    SF(enable_rtmp, kI32, 0, false),
    SF(rtmp_port, kU16AsInt, 1935, false),
    SF(streamno, kI16, 0, false),
    SF(rtmp_type, kI32, 0, false),
    SF(rtmp_server, kText, 0, false),
    SF(rtmp_appname, kText, 0, false),
    SF(rtmp_streamid, kText, 0, true),
    SF(Multicast0_enable, kI16, 0, false),
    SF(Multicast0_port, kU16, 0, false),
    SF(Multicast0_IP, kU32, 0, false),
    SF(Multicast1_enable, kI16, 0, false),
    SF(Multicast1_port, kU16, 0, false),
    SF(Multicast1_IP, kU32, 0, true),
};
#undef SF

uint32_t Load(const uint8_t* p, Kind k) {
  if (k == kI16) { int16_t v; memcpy(&v, p, 2); return static_cast<uint32_t>(static_cast<int32_t>(v)); }
  if (k == kU16 || k == kU16AsInt) { uint16_t v; memcpy(&v, p, 2); return v; }
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

void Store(uint8_t* p, Kind k, uint32_t v) {
  if (k == kI16 || k == kU16 || k == kU16AsInt) {
    uint16_t n = static_cast<uint16_t>(v);  // a port keeps its low 16 bits
    memcpy(p, &n, 2);
  } else {
    memcpy(p, &v, 4);
  }
}

}  // namespace

extern "C" {

char* MediaStreamCfgToXml(const MediaStreamConfig* c) {
  XmlText t;
  t.Container("MediaStreamConfig");
  t.OneLine("StreamAccess");
  const uint8_t* base = reinterpret_cast<const uint8_t*>(c);
  for (const StreamField& f : kStreamFields) {
    const uint8_t* p = base + f.off;
    if (f.kind == kText) {
      t.Str(f.name, reinterpret_cast<const char*>(p), f.size);
    } else if (f.kind == kU16 || f.kind == kU32) {
      t.Uns(f.name, Load(p, f.kind));
    } else {
      t.Int(f.name, static_cast<int32_t>(Load(p, f.kind)));
    }
    if (f.line_end) t.Add("\r\n");
  }
  t.EndEmpty();
  t.Close("MediaStreamConfig");
  return t.Release();
}

int ReadMediaStreamConfigSection(IXML_NodeList* children, MediaStreamConfig* c, int fill) {
  uint8_t* base = reinterpret_cast<uint8_t*>(c);
  if (fill == 0) {
    memset(c, 0, sizeof(*c));
    for (const StreamField& f : kStreamFields) {
      if (f.kind != kText) Store(base + f.off, f.kind, static_cast<uint32_t>(f.def));
    }
  }
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    if (!NodeIs(node, "StreamAccess")) continue;
    IxmlMap a = AttrList(node);
    for (const StreamField& f : kStreamFields) {
      uint8_t* p = base + f.off;
      if (f.kind == kText) {
        AttrText(a.get(), f.name, reinterpret_cast<char*>(p), f.size);
      } else if (f.kind == kI32 || f.kind == kI16) {
        int32_t v;
        if (AttrInt(a.get(), f.name, &v)) Store(p, f.kind, static_cast<uint32_t>(v));
      } else {
        uint32_t v;
        if (AttrUns(a.get(), f.name, &v)) Store(p, f.kind, v);
      }
    }
  }
  return 0;
}

}  // extern "C"
