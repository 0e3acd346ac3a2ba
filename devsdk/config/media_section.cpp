// The MediaConfig section: image, encoder, OSD, masks and audio.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/config_log.h"
#include "base/config_util.h"
#include "base/xml_dom.h"
#include "config/config_sections.h"
#include "config/xml_fields.h"
#include "config/xml_text.h"
#include "platform/charset.h"
#include "platform/res_tables.h"

namespace {

// Video Capture attributes in writer order; the rows marked ircut are the
// IRCUT ones, whose absence brings the IRCUT defaults.
struct CaptureField {
  XmlField f;
  bool ircut;
};

#define CAP(m, form, ircut, ...) \
  { XML_FIELD(VideoCapture, m, form, __VA_ARGS__), ircut }
const CaptureField kCaptureFields[] = {
    CAP(Brightness, kInt, false),
    CAP(Contrast, kInt, false),
    CAP(Saturation, kInt, false),
    CAP(Sharpness, kInt, false),
    CAP(TVSystem, kUns, false),
    CAP(forct_antiflicker, kUns, false),
    CAP(cropxpix, kUns, false),
    CAP(cropypix, kUns, false),
    CAP(HFlip, kInt, false),
    CAP(VFlip, kInt, false),
    CAP(rotate, kInt, false),
    CAP(WB_RGB, kInt, false),
    CAP(BackLight, kInt, false),
    CAP(HLC, kInt, false),
    CAP(TNF, kInt, false),
    CAP(SNF, kInt, false),
    CAP(IrcutMode, kInt, true),
    CAP(IrcutSensitivity, kUns, true),
    CAP(IrcutOpenLedDelay, kUns, true),
    CAP(led_brightness_mode, kUns, true),
    CAP(led_brightness_value, kUns, true),
    CAP(led_brightness_alarm, kUns, true),
    CAP(IrcutNightStartTime, kTime, true),
    CAP(IrcutNightEndTime, kTime, true),
    CAP(IrcutKeepColor, kInt, true),
    CAP(led_mode, kInt, false),
    CAP(ispadvmode, kInt, false),
    CAP(bManualGain, kInt, false),
    CAP(gainValue, kInt, false),
    CAP(WDRMode, kInt, false),
    CAP(WDRValue, kInt, false, XmlRule::kByte),
    CAP(DfrogFlag, kInt, false, XmlRule::kBit),
    CAP(DfrogValue, kInt, false, XmlRule::kByte),
    CAP(WDRStartTime, kTime, false),
    CAP(WDREndTime, kTime, false),
    CAP(shutter_mode, kInt, false),
    CAP(shutter_mode_night, kInt, false),
    CAP(shutter_speed_day, kInt, false),
    CAP(shutter_speed_night, kInt, false),
    CAP(isp_mode_color, kInt, false),
    CAP(isp_mode_night, kInt, false),
    CAP(videoEncodeMode, kInt, false),
    CAP(light_off_sensitivity, kUns, false),
    CAP(face_exposure_sensitivity, kUns, false),
};
#undef CAP
static_assert(sizeof(kCaptureFields) / sizeof(kCaptureFields[0]) == 44, "44 Capture attributes");

// Writer order throughout; the readers take the same names in any order.

// The writer puts FrameRateCopy; a FrameRate read sets both fields.
#define F(m, form, ...) XML_FIELD(EncodeConfig, m, form, __VA_ARGS__)
const XmlField kEncodeFields[] = {
    F(Stream, kInt),
    F(Enable, kInt),
    F(Resolution, kText),
    F(EncodeFormat, kText),
    F(BitRateControl, kText),
    F(Initquant, kInt),
    F(BitRateQuality, kInt),
    F(BitRate, kInt),
    XML_FIELD_AS(EncodeConfig, FrameRateCopy, "FrameRate", kInt),
    F(FrameRate, kInt, kXmlReadOnly),
};
#undef F

#define F(m, form) XML_FIELD(VideoEncode, m, form)
const XmlField kAdvanceEncodeFields[] = {F(EncodeProfile, kInt), F(DisablePrivateData, kInt)};
#undef F

#define F(m, form) XML_FIELD(JpegConfig, m, form)
const XmlField kJpegFields[] = {F(Enable, kInt), F(Stream, kInt), F(Quality, kInt), F(Framerate, kInt)};
#undef F

#define F(m, form) XML_FIELD(Overlay, m, form)
const XmlField kOverlayFields[] = {
    F(Enable, kInt),   F(Transparency, kInt), F(RealTransparency, kInt), F(time24or12, kInt),
    F(ovlayfps, kInt), F(Week, kInt),         F(Fontsize, kInt),         F(Style, kInt),
};
#undef F

#define F(m, name, form) XML_FIELD_AS(Overlay, m, name, form)
const XmlField kTimeOverlayFields[] = {
    F(TimePosX, "PosX", kInt),
    F(TimePosY, "PosY", kInt),
    F(TimeFormat, "Format", kText),
    F(TimePosType, "PosType", kInt),
};
// The title itself follows these, in code of its own.
const XmlField kTitleOverlayFields[] = {
    F(TitlePosX, "PosX", kInt),
    F(TitlePosY, "PosY", kInt),
    F(TitlePosType, "PosType", kInt),
    F(TitleType, "TitleType", kInt),
};
#undef F

// The titles: the text itself, or for title type 0 hexadecimal of the
// UTF-8 text and (Overlay only) of its GB2312 form.
const char kTitleUtf8Attr[] = "TitleUtf8";
const char kTitleGbAttr[] = "Title";

#define F(m, form) XML_FIELD(UserOSD, m, form)
// The title follows these, in code of its own.
const XmlField kUserOsdFields[] = {
    F(enable, kInt),     F(PosType, kInt),      F(pos_xscale, kInt), F(pos_yscale, kInt), F(color_front, kInt),
    F(color_back, kInt), F(transparency, kInt), F(Fontsize, kInt),   F(titleType, kInt),
};
#undef F

// One mask area; its attributes are named "Area<n>" and the row's name, and
// the writer ends a line after each area.
#define F(m, form, ...) XML_FIELD(MaskArea, m, form, __VA_ARGS__)
const XmlField kAreaFields[] = {F(PosX, kInt), F(PosY, kInt), F(Width, kInt), F(Height, kInt, kXmlLineEnd)};
#undef F

const XmlField kRoiFields[] = {XML_FIELD(ROI, Enable, kInt, kXmlLineEnd)};

// The reader also takes the format words the writer leaves out.
#define F(m, form, ...) XML_FIELD(AudioCapture, m, form, __VA_ARGS__)
const XmlField kAudioCaptureFields[] = {
    F(Volume, kInt),
    F(VolumePlay, kInt),
    F(amplify, kInt),
    F(ra_answer, kInt),
    F(Channels, kInt, kXmlReadOnly),
    F(BitsPerSample, kInt, kXmlReadOnly),
    F(SampleRate, kInt, kXmlReadOnly),
};
#undef F

#define F(m, form) XML_FIELD(AudioEncode, m, form)
const XmlField kAudioEncodeFields[] = {F(Enable, kInt), F(SampleRate, kInt), F(EncodeType, kText), F(BitRate, kInt)};
#undef F

void SetTime(int32_t t[3], int32_t h, int32_t m, int32_t s) {
  t[0] = h;
  t[1] = m;
  t[2] = s;
}

// Lower-case hexadecimal of at most 99 bytes of text (the 199-byte buffer
// of the title writers).
void AddHex(XmlText& t, const char* text) {
  size_t n = strnlen(text, kOsdTitleSize);
  if (n > 99) n = 99;
  for (size_t i = 0; i < n; ++i) t.Addf("%02x", static_cast<unsigned char>(text[i]));
}

// name="<hexadecimal of text>" on a line of its own.
void AddHexAttr(XmlText& t, const char* name, const char* text) {
  t.Addf("%s=\"", name);
  AddHex(t, text);
  t.Add("\"\r\n");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits a byte, at most 199 bytes; stops at the first pair that is no
// hexadecimal byte.
void HexDecode(const char* hex, char out[kOsdTitleSize]) {
  size_t o = 0;
  for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0' && o + 1 < kOsdTitleSize; i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) break;
    out[o++] = static_cast<char>(hi * 16 + lo);
  }
  out[o] = '\0';
}

// Row f of an area under its attribute name "Area<n>" and the row's name.
XmlField AreaRow(const XmlField& f, int n, char (&name)[24]) {
  snprintf(name, sizeof(name), "Area%d%s", n, f.name);
  XmlField r = f;
  r.name = name;
  return r;
}

void AddAreas(XmlText& t, const MaskArea* areas) {
  char name[24];
  for (int n = 1; n <= kMaskAreas; ++n) {
    for (const XmlField& f : kAreaFields) WriteField(t, AreaRow(f, n, name), &areas[n - 1]);
  }
}

void ReadAreas(IXML_NamedNodeMap* a, MaskArea* areas) {
  char name[24];
  for (int n = 1; n <= kMaskAreas; ++n) {
    for (const XmlField& f : kAreaFields) ReadField(a, AreaRow(f, n, name), &areas[n - 1]);
  }
}

void ReadEncodeEntry(IXML_NamedNodeMap* a, int index, EncodeConfig* e) {
  ReadFields(a, kEncodeFields, e);
  printf("Media_getVideoEncodeCfg: %d: %s\n", index, e->Resolution);
  // H.265 only where the product or the unit's flag allows it.
  if (strcmp(e->EncodeFormat, "H265") == 0 && access("/opt/ch/h264-h265.flag", F_OK) != 0 &&
      VideoResListHasH265() == 0) {
    snprintf(e->EncodeFormat, sizeof(e->EncodeFormat), "%s", "H264");
  }
}

}  // namespace

extern "C" {

// Writers.

char* Media_VideoCaptureToXml(const VideoCapture* c) {
  XmlText t;
  t.Open("Capture");
  for (const CaptureField& f : kCaptureFields) WriteField(t, f.f, c);
  t.EndEmpty();
  return t.Release();
}

char* Media_VideoEncodeToXml(const VideoEncode* c) {
  XmlText t;
  t.Container("Encode");
  for (const EncodeConfig& e : c->EncodeConfig) {
    t.Open("EncodeConfig");
    WriteFields(t, kEncodeFields, &e);
    t.EndEmpty();
  }
  t.Open("AdvanceEncodeConfig");
  WriteFields(t, kAdvanceEncodeFields, c);
  t.EndEmpty();
  t.Close("Encode");
  return t.Release();
}

char* Media_JpegConfigToXml(const JpegConfig* c) {
  XmlText t;
  t.Open("JpegConfig");
  WriteFields(t, kJpegFields, c);
  t.EndEmpty();
  return t.Release();
}

char* Media_VideoOverlayToXml(const Overlay* c) {
  XmlText t;
  t.Open("Overlay");
  WriteFields(t, kOverlayFields, c);
  t.EndStart();
  t.Open("TimeOverlay");
  WriteFields(t, kTimeOverlayFields, c);
  t.EndEmpty();
  t.Open("TitleOverlay");
  WriteFields(t, kTitleOverlayFields, c);
  if (c->TitleType != 0) {
    t.Esc(kTitleUtf8Attr, c->Title);
  } else {
    // Hexadecimal keeps the title byte-exact through any XML parser.
    char gb[kOsdTitleSize];
    char title[kOsdTitleSize];
    SafeStrCopy(title, sizeof(title), c->Title);
    CharsetUtf8ToGb2312Field(title, gb, sizeof(gb));
    AddHexAttr(t, kTitleUtf8Attr, title);
    AddHexAttr(t, kTitleGbAttr, gb);
  }
  t.EndEmpty();
  t.Close("Overlay");
  return t.Release();
}

char* Media_VideoMaskToXml(const Mask* c) {
  XmlText t;
  t.Container("Mask");
  t.OneLine("MainStream");
  t.Add("\r\n");
  AddAreas(t, c->Main);
  t.EndEmpty();
  t.OneLine("SubStream");
  t.Add("\r\n");
  AddAreas(t, c->Sub);
  t.EndEmpty();
  t.Close("Mask");
  return t.Release();
}

char* Media_VideoROIToXml(const ROI* c) {
  XmlText t;
  t.OneLine("ROI");
  WriteFields(t, kRoiFields, c);
  AddAreas(t, c->Areas);
  t.EndEmpty();
  return t.Release();
}

char* Media_VideoUserOverlayToXml(const UserOverlay* c) {
  XmlText t;
  t.Container("UserOverlay");
  for (const UserOSD& o : c->Osd) {
    t.Open("UserOSD");
    WriteFields(t, kUserOsdFields, &o);
    if (o.titleType != 0) {
      t.Esc(kTitleUtf8Attr, o.title);
    } else {
      AddHexAttr(t, kTitleUtf8Attr, o.title);
    }
    t.EndEmpty();
  }
  t.Close("UserOverlay");
  return t.Release();
}

char* Media_VideoToXml(const Video* c) {
  XmlText t;
  t.Container("Video");
  t.Take(Media_VideoCaptureToXml(&c->Capture));
  t.Take(Media_VideoEncodeToXml(&c->Encode));
  t.Take(Media_JpegConfigToXml(&c->Jpeg));
  t.Take(Media_VideoOverlayToXml(&c->Osd));
  t.Take(Media_VideoMaskToXml(&c->PrivacyMask));
  t.Take(Media_VideoROIToXml(&c->Roi));
  t.Take(Media_VideoUserOverlayToXml(&c->User));
  t.Close("Video");
  return t.Release();
}

char* Media_AudioCaptureToXml(const AudioCapture* c) {
  XmlText t;
  t.Open("Capture");
  WriteFields(t, kAudioCaptureFields, c);
  t.EndEmpty();
  return t.Release();
}

char* Media_AudioEncodeToXml(const AudioEncode* c) {
  XmlText t;
  t.Open("Encode");
  WriteFields(t, kAudioEncodeFields, c);
  t.EndEmpty();
  return t.Release();
}

char* Media_AudioToXml(const Audio* c) {
  XmlText t;
  t.Container("Audio");
  t.Take(Media_AudioCaptureToXml(&c->Capture));
  t.Take(Media_AudioEncodeToXml(&c->Encode));
  t.Close("Audio");
  return t.Release();
}

char* MediaCfgToXml(const MediaConfig* c) {
  XmlText t;
  t.Container("MediaConfig");
  t.Take(Media_VideoToXml(&c->Video));
  t.Take(Media_AudioToXml(&c->Audio));
  t.Close("MediaConfig");
  return t.Release();
}

// Readers.

int Media_getVideoCapture(IXML_NamedNodeMap* attrs, VideoCapture* c, int fill) {
  if (fill == 0) {
    memset(c, 0, sizeof(*c));
    c->WB_RGB = 0x808080;
    c->TNF = c->SNF = 128;
    c->WDRValue = c->DfrogValue = 128;
    c->shutter_speed_day = c->shutter_speed_night = 1000;
    c->light_off_sensitivity = 40;
  }
  bool ircut = false;
  if (attrs != nullptr || fill == 0) {
    for (const CaptureField& f : kCaptureFields) {
      if (ReadField(attrs, f.f, c) && f.ircut) ircut = true;
    }
    if (fill == 0 && !ircut) {
      CFG_LOG("no IRCUT config found, use default config!!!");
      c->IrcutMode = 2;
      c->IrcutSensitivity = 50;
      c->IrcutOpenLedDelay = 0;
      c->led_brightness_mode = 0;
      c->led_brightness_value = 10;
      SetTime(c->IrcutNightStartTime, 18, 0, 0);
      SetTime(c->IrcutNightEndTime, 8, 0, 0);
    }
  }
  if (static_cast<uint16_t>(c->shutter_mode) > 1) c->shutter_mode = 0;
  if (static_cast<uint16_t>(c->shutter_mode_night) > 1) c->shutter_mode_night = 0;
  if (c->shutter_speed_day < 10) c->shutter_speed_day = 10;
  if (c->shutter_speed_night < 10) c->shutter_speed_night = 10;
  return 0;
}

int Media_getVideoEncodeCfg(IXML_NodeList* children, VideoEncode* c) {
  c->EncodeConfig[0].Enable = c->EncodeConfig[1].Enable = 1;
  c->EncodeConfig[2].Enable = 0;
  for (EncodeConfig& e : c->EncodeConfig) e.BitRateQuality = 0;
  int n = 0;
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    IxmlMap a = AttrList(node);
    if (NodeIs(node, "EncodeConfig")) {
      if (n < kEncodeStreams) ReadEncodeEntry(a.get(), n, &c->EncodeConfig[n]);
      ++n;
    } else if (NodeIs(node, "AdvanceEncodeConfig")) {
      ReadFields(a.get(), kAdvanceEncodeFields, c);
    }
  }
  return 0;
}

int Media_getJpegCfg(IXML_NamedNodeMap* a, JpegConfig* c) {
  ReadFields(a, kJpegFields, c);
  return 0;
}

int Media_getOverlay(IXML_NodeList* children, IXML_NamedNodeMap* a, Overlay* c) {
  c->Style = 3;
  c->Week = 1;
  memset(c->Title, 0, sizeof(c->Title));
  c->Fontsize = 0;
  c->time24or12 = 0;
  // Without RealTransparency the style brings its own (below).
  bool real_given = false;
  for (const XmlField& f : kOverlayFields) {
    if (ReadField(a, f, c) && f.off == offsetof(Overlay, RealTransparency)) real_given = true;
  }

  char gb[kOsdTitleSize] = "";
  char utf8[kOsdTitleSize] = "";
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    IxmlMap k = AttrList(node);
    if (NodeIs(node, "TimeOverlay")) {
      c->TimePosType = 0;
      ReadFields(k.get(), kTimeOverlayFields, c);
    } else if (NodeIs(node, "TitleOverlay")) {
      c->TitlePosType = 0;
      c->TitleType = 0;
      ReadFields(k.get(), kTitleOverlayFields, c);
      char hex[kOsdTitleSize * 2];
      if (AttrText(k.get(), kTitleGbAttr, hex)) HexDecode(hex, gb);
      if (AttrText(k.get(), kTitleUtf8Attr, hex)) {
        SafeStrCopy(c->Title, sizeof(c->Title), hex);
        HexDecode(hex, utf8);
      }
    }
  }
  if (static_cast<uint16_t>(c->Style) > 5) {
    c->Style = 3;
    if (!real_given) c->RealTransparency = 0;
  } else if (!real_given) {
    c->RealTransparency = c->Style <= 1 ? 25 : 0;
  }
  if (gb[0] != '\0' && utf8[0] == '\0') {
    CharsetGb2312ToUtf8Field(gb, c->Title, sizeof(c->Title));
  } else if (utf8[0] != '\0' && c->TitleType == 0) {
    SafeStrCopy(c->Title, sizeof(c->Title), utf8);
  }
  return 0;
}

int Media_getUserOverlay(IXML_NodeList* children, UserOverlay* c) {
  int n = 0;
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    if (n >= kUserOsds) break;
    UserOSD& o = c->Osd[n++];  // any element uses up an entry
    if (!NodeIs(node, "UserOSD")) continue;
    IxmlMap a = AttrList(node);
    o.Fontsize = 0;
    o.PosType = 1;
    ReadFields(a.get(), kUserOsdFields, &o);
    char scratch[kOsdTitleSize] = "";
    AttrText(a.get(), kTitleUtf8Attr, scratch);
    // The writer puts the text itself for every non-zero titleType and
    // hexadecimal only for 0; read it back the same way.
    if (o.titleType != 0) {
      SafeStrCopy(o.title, sizeof(o.title), scratch);
    } else {
      HexDecode(scratch, o.title);
    }
  }
  return 0;
}

int Media_getMask(IXML_NodeList* children, Mask* c) {
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    IxmlMap a = AttrList(node);
    if (NodeIs(node, "MainStream")) ReadAreas(a.get(), c->Main);
    if (NodeIs(node, "SubStream")) ReadAreas(a.get(), c->Sub);
  }
  return 0;
}

int Media_getROI(IXML_NamedNodeMap* a, ROI* c) {
  ReadFields(a, kRoiFields, c);
  ReadAreas(a, c->Areas);
  return 0;
}

int Media_getVideo(IXML_NodeList* children, Video* c, int fill) {
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    IxmlMap a = AttrList(node);
    IxmlList k = ChildList(node);
    if (NodeIs(node, "Capture")) {
      Media_getVideoCapture(a.get(), &c->Capture, fill);
    } else if (NodeIs(node, "Encode")) {
      Media_getVideoEncodeCfg(k.get(), &c->Encode);
    } else if (NodeIs(node, "JpegConfig")) {
      Media_getJpegCfg(a.get(), &c->Jpeg);
    } else if (NodeIs(node, "Overlay")) {
      Media_getOverlay(k.get(), a.get(), &c->Osd);
    } else if (NodeIs(node, "UserOverlay")) {
      Media_getUserOverlay(k.get(), &c->User);
    } else if (NodeIs(node, "Mask")) {
      Media_getMask(k.get(), &c->PrivacyMask);
    } else if (NodeIs(node, "ROI")) {
      Media_getROI(a.get(), &c->Roi);
    }
  }
  return 0;
}

int Media_getAudioCapture(IXML_NamedNodeMap* a, AudioCapture* c) {
  c->VolumePlay = 100;
  c->amplify = 1;
  c->ra_answer = 0;
  ReadFields(a, kAudioCaptureFields, c);
  return 0;
}

int Media_getAudioEncode(IXML_NamedNodeMap* a, AudioEncode* c) {
  ReadFields(a, kAudioEncodeFields, c);
  return 0;
}

int Media_getAudio(IXML_NodeList* children, Audio* c) {
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    IxmlMap a = AttrList(node);
    if (NodeIs(node, "Capture")) Media_getAudioCapture(a.get(), &c->Capture);
    if (NodeIs(node, "Encode")) Media_getAudioEncode(a.get(), &c->Encode);
  }
  return 0;
}

int ReadMediaConfigSection(IXML_NodeList* children, MediaConfig* c, int fill) {
  memset(c, 0, sizeof(*c));
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    IxmlList k = ChildList(node);
    if (NodeIs(node, "Video")) Media_getVideo(k.get(), &c->Video, fill);
    if (NodeIs(node, "Audio")) Media_getAudio(k.get(), &c->Audio);
  }
  return 0;
}

}  // extern "C"
