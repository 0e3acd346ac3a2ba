// The MediaStreamConfig section: one StreamAccess element with every switch
// and port of the stream and protocol services.
#include <cstring>

#include "base/xml_dom.h"
#include "config/config_sections.h"
#include "config/xml_fields.h"

namespace {

// A row of the StreamAccess element and its value with fill flag 0.
struct StreamField {
  XmlField f;
  int32_t def;
};

#define SF(m, form, def, ...) \
  { XML_FIELD(MediaStreamConfig, m, form, __VA_ARGS__), def }
// Writer order; the reader takes the same names in any order.
const StreamField kStreamFields[] = {
    SF(Auth, kInt, 1),
    SF(VideoPort, kInt, 554),
    SF(RTPOverRTSP, kInt, 1),
    SF(enable_rtsp, kInt, 1, kXmlLineEnd),
    SF(enable_onvif, kInt, 1),
    SF(enable_web, kInt, 1),
    SF(OnvifAuth, kInt, 0),
    SF(WEBPort, kInt, 80, kXmlLineEnd),
    SF(enable_comm, kInt, 1),
    SF(PTZPort, kInt, 8091, kXmlLineEnd),
    SF(enable_hik, kInt, 1),
    SF(hik_port, kUns, 8000),
    SF(hik_auth, kInt, 0, kXmlLineEnd),
    SF(enable_dh, kInt, 1),
    SF(dh_port, kUns, 37777),
    SF(dh_auth, kInt, 0, kXmlLineEnd),
#if CFG_STREAM_TST
    SF(enable_tst, kInt, 1, kXmlLineEnd),
#endif
    SF(enable_rtmp, kInt, 0),
    SF(rtmp_port, kIntUns, 1935),
    SF(streamno, kInt, 0),
    SF(rtmp_type, kInt, 0),
    SF(rtmp_server, kText, 0),
    SF(rtmp_appname, kText, 0),
    SF(rtmp_streamid, kText, 0, kXmlLineEnd),
    SF(Multicast0_enable, kInt, 0),
    SF(Multicast0_port, kUns, 0),
    SF(Multicast0_IP, kUns, 0),
    SF(Multicast1_enable, kInt, 0),
    SF(Multicast1_port, kUns, 0),
    SF(Multicast1_IP, kUns, 0, kXmlLineEnd),
};
#undef SF

}  // namespace

extern "C" {

char* MediaStreamCfgToXml(const MediaStreamConfig* c) {
  XmlText t;
  t.Container("MediaStreamConfig");
  t.OneLine("StreamAccess");
  for (const StreamField& s : kStreamFields) WriteField(t, s.f, c);
  t.EndEmpty();
  t.Close("MediaStreamConfig");
  return t.Release();
}

int ReadMediaStreamConfigSection(IXML_NodeList* children, MediaStreamConfig* c, int fill) {
  if (fill == 0) {
    memset(c, 0, sizeof(*c));
    for (const StreamField& s : kStreamFields) {
      if (s.f.form != XmlForm::kText) SetField(s.f, c, static_cast<uint32_t>(s.def));
    }
  }
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    if (!NodeIs(node, "StreamAccess")) continue;
    IxmlMap a = AttrList(node);
    for (const StreamField& s : kStreamFields) ReadField(a.get(), s.f, c);
  }
  return 0;
}

}  // extern "C"
