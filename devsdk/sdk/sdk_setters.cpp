// Read-modify-write setters: each fetches the whole part, changes a field in
// its copy and stores the whole part again. One table of {part, check,
// change} rows drives them; a failed fetch or a failed store is -1.
#include <string.h>

#include <memory>

#include "dev_sdk_config.h"
#include "dev_sdk_control.h"
#include "ipc/sdk_state.h"
#include "ipc/sys_commands.h"
#include "platform/charset.h"
#include "platform/media_util.h"
#include "platform/osd_time_formats.h"

namespace {

// The caller's arguments, as the row reads them.
struct SetterArgs {
  int a, b, c, d;
  const void* p;
};

enum class Change { kStore, kUnchanged };

// A part: its record size, how it is fetched and how it is stored.
struct PartOps {
  size_t size;
  int (*get)(void* record);
  int (*set)(void* record);
};

template <class T, int (*G)(T*)>
int GetAs(void* r) { return G(static_cast<T*>(r)); }
template <class T, int (*S)(T*)>
int SetAs(void* r) { return S(static_cast<T*>(r)); }

#define PART(T, getter, setter) PartOps{sizeof(T), GetAs<T, getter>, SetAs<T, setter>}

// The privacy mask is worked out on the Video part (it needs the streams'
// resolutions) and stored as the Mask part.
int SetVideoMask(void* r) { return MsgSetVideoMaskConfig(&static_cast<Video*>(r)->PrivacyMask); }

const PartOps kOverlay = PART(Overlay, dev_sdk_get_VideoOSDConfig, MsgSetVideoOSDConfig);
const PartOps kEncode = PART(VideoEncode, dev_sdk_get_VideoEncodeConfig, MsgSetVideoEncodeConfig);
const PartOps kCapture = PART(VideoCapture, dev_sdk_get_VideoCaptureConfig, MsgSetVideoCaptureConfig);
const PartOps kMisc = PART(MiscConfig, dev_sdk_get_MiscConfig, MsgSetMiscConfig);
const PartOps kAudioCapture = PART(AudioCapture, dev_sdk_get_AudioCaptureConfig, MsgSetAudioCapture);
const PartOps kPtz = PART(PTZConfig, dev_sdk_get_PtzConfig, MsgSetPtzConfig);
const PartOps kMotion = PART(MotionDetectAlarm, dev_sdk_get_MotionDetectAlarm, MsgSetMotionDetectAlarm);
const PartOps kVideoMask = PartOps{sizeof(Video), GetAs<Video, dev_sdk_get_VideoConfig>, SetVideoMask};

#undef PART

const char* const kLanguages[] = {"zh_cn", "zh_hk", "zh_tw", "en_us"};

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// At most `room - 1` bytes of UTF-8 text and a NUL, never splitting a
// character.
void CopyUtf8(char* out, size_t room, const char* in) {
  size_t n = strnlen(in, room - 1);
  if (in[n] != '\0')
    while (n > 0 && (static_cast<unsigned char>(in[n]) & 0xC0) == 0x80) --n;
  memcpy(out, in, n);
  out[n] = '\0';
}

// One stream's four areas from the request's percentages.
void MaskStream(int stream, const EncodeConfig& enc, int norm, const DevSdkPrivacyMask& req, MaskArea* areas) {
  memset(areas, 0, sizeof(MaskArea) * kMaskAreas);
  char res[sizeof(enc.Resolution) + 1] = {0};
  memcpy(res, enc.Resolution, sizeof(enc.Resolution));
  int w = 0, h = 0;
  ResGetDmtByNorm(res, norm, &w, &h);
  for (int k = 0; k < kMaskAreas; ++k) {
    // Percentages outside 0..100 would give negative or oversized areas.
    const int left = Clamp(req.rect[k].left, 0, 100), top = Clamp(req.rect[k].top, 0, 100);
    const int right = Clamp(req.rect[k].right, 0, 100), bottom = Clamp(req.rect[k].bottom, 0, 100);
    if (right <= 0 || bottom <= 0 || left >= right || top >= bottom) continue;
    MaskArea& a = areas[k];
    a.PosX = w * left / 100;
    a.PosY = h * top / 100;
    a.Width = (right - left) * w / 100;
    a.Height = (bottom - top) * h / 100;
    if (a.PosX + a.Width > w) a.Width = w - a.PosX;
    if (a.PosY + a.Height > h) a.Height = h - a.PosY;
    SDK_LOG(8, "%d: [%d, %d: %d %d]", stream, a.PosX, a.PosY, a.Width, a.Height);
  }
}

// Row changes. Each gets the fetched record and the caller's arguments.
Change OverlayEnable(void* r, const SetterArgs& x) {
  Overlay* o = static_cast<Overlay*>(r);
  const int on = x.a > 0 ? 1 : 0;
  if (o->Enable == on) return Change::kUnchanged;
  o->Enable = on;
  return Change::kStore;
}

Change StreamBitrate(void* r, const SetterArgs& x) {
  EncodeConfig& e = static_cast<VideoEncode*>(r)->EncodeConfig[x.a];
  e.BitRate = x.b;
  e.BitRateQuality = 0;
  return Change::kStore;
}

Change TimeFormat(void* r, const SetterArgs& x) {
  Overlay* o = static_cast<Overlay*>(r);
  CopyUtf8(o->TimeFormat, sizeof(o->TimeFormat), static_cast<const char*>(x.p));
  return Change::kStore;
}

Change TitleText(void* r, const SetterArgs& x) {
  Overlay* o = static_cast<Overlay*>(r);
  CopyUtf8(o->Title, sizeof(o->Title), static_cast<const char*>(x.p));
  o->Transparency = x.a;
  return Change::kStore;
}

Change TitleGb2312(void* r, const SetterArgs& x) {
  Overlay* o = static_cast<Overlay*>(r);
  static_assert(sizeof(o->Title) >= CHARSET_STR_MAX, "the converter fills 200 bytes");
  str_gb2312_2_utf8(static_cast<const char*>(x.p), o->Title, 0);  // bounded, cut at a character
  o->Transparency = x.a;
  return Change::kStore;
}

Change Position(void* r, const SetterArgs& x) {
  Overlay* o = static_cast<Overlay*>(r);
  int valid;
  dev_sdk_unpack_overlay_position(x.a, static_cast<uint32_t>(x.b), &o->TitlePosX, &o->TitlePosY, &valid);
  o->TitlePosType = x.a;
  dev_sdk_unpack_overlay_position(x.c, static_cast<uint32_t>(x.d), &o->TimePosX, &o->TimePosY, &valid);
  o->TimePosType = x.c;
  return Change::kStore;
}

Change PrivacyMask(void* r, const SetterArgs& x) {
  Video* v = static_cast<Video*>(r);
  const DevSdkPrivacyMask& req = *static_cast<const DevSdkPrivacyMask*>(x.p);
  const int norm = v->Capture.TVSystem;
  MaskStream(0, v->Encode.EncodeConfig[0], norm, req, v->PrivacyMask.Main);
  MaskStream(1, v->Encode.EncodeConfig[1], norm, req, v->PrivacyMask.Sub);
  return Change::kStore;
}

Change Flip(void* r, const SetterArgs& x) {
  VideoCapture* c = static_cast<VideoCapture*>(r);
  c->HFlip = x.a > 0 ? 1 : 0;
  c->VFlip = x.b > 0 ? 1 : 0;
  return Change::kStore;
}

Change Language(void* r, const SetterArgs& x) {
  MiscConfig* m = static_cast<MiscConfig*>(r);
  const char* want = kLanguages[x.a];
  if (strncmp(m->Language, want, sizeof(m->Language)) == 0) return Change::kUnchanged;
  memset(m->Language, 0, sizeof(m->Language));
  strcpy(m->Language, want);
  return Change::kStore;
}

Change RaAnswer(void* r, const SetterArgs& x) {
  static_cast<AudioCapture*>(r)->ra_answer = x.a > 0 ? 1 : 0;
  return Change::kStore;
}

Change PtzSettings(void* r, const SetterArgs& x) {
  memcpy(r, x.p, sizeof(DevSdkPtzSettings));  // the leading 116 bytes of PTZConfig
  return Change::kStore;
}

Change MotionAudio(void* r, const SetterArgs& x) {
  memcpy(&static_cast<MotionDetectAlarm*>(r)->Play, x.p, sizeof(AudioPlayAction));
  return Change::kStore;
}

// Checks before anything is fetched.
bool HasText(const SetterArgs& x) { return x.p != nullptr; }
bool StreamInRange(const SetterArgs& x) { return x.a == 0 || x.a == 1; }
bool LanguageInRange(const SetterArgs& x) {
  return x.a >= 0 && x.a < static_cast<int>(sizeof(kLanguages) / sizeof(kLanguages[0]));
}
bool KnownTimeFormat(const SetterArgs& x) {
  if (x.p == nullptr) return false;
  if (osd_time_format_index(static_cast<const char*>(x.p)) >= 0) return true;
  SDK_LOG(16, "error format: %s", static_cast<const char*>(x.p));
  return false;
}

struct SetterRow {
  const char* name;
  const PartOps* part;
  bool (*check)(const SetterArgs&);  // null: any arguments
  Change (*change)(void* record, const SetterArgs&);
};

const SetterRow kSetters[] = {
    {"dev_sdk_dynamic_overlay_enable", &kOverlay, nullptr, OverlayEnable},
    {"dev_sdk_set_stream_bitrate", &kEncode, StreamInRange, StreamBitrate},
    {"dev_sdk_dynamic_overlay_set_timeformat", &kOverlay, KnownTimeFormat, TimeFormat},
    {"dev_sdk_dynamic_overlay_set_text", &kOverlay, HasText, TitleText},
    {"dev_sdk_dynamic_overlay_set_title", &kOverlay, HasText, TitleGb2312},
    {"dev_sdk_dynamic_overlay_set_position", &kOverlay, nullptr, Position},
    {"dev_sdk_dynamic_privacymask_set", &kVideoMask, HasText, PrivacyMask},
    {"dev_sdk_set_video_flip", &kCapture, nullptr, Flip},
    {"dev_sdk_set_language", &kMisc, LanguageInRange, Language},
    {"dev_sdk_set_ra_answer", &kAudioCapture, nullptr, RaAnswer},
    {"dev_sdk_set_ptz_settings", &kPtz, nullptr, PtzSettings},
    {"dev_sdk_set_motion_audio_action", &kMotion, nullptr, MotionAudio},
};

int RunSetter(const char* name, const SetterArgs& args) {
  const SetterRow* row = nullptr;
  for (const SetterRow& r : kSetters)
    if (strcmp(r.name, name) == 0) row = &r;
  if (row == nullptr) return -1;
  if (row->check != nullptr && !row->check(args)) return -1;
  // Records are plain data; the largest is a few kilobytes.
  std::unique_ptr<unsigned char[]> record(new unsigned char[row->part->size]());
  if (row->part->get(record.get()) != 0) return -1;
  if (row->change(record.get(), args) == Change::kUnchanged) return 0;
  return row->part->set(record.get()) == 0 ? 0 : -1;
}

}  // namespace

extern "C" {

void dev_sdk_unpack_overlay_position(int mode, uint32_t value, int* x, int* y, int* valid) {
  int px = 0, py = 0, ok = 1;
  if (mode == 0 && value <= 3) {
    px = static_cast<int>(value >> 1);  // corners (0,0), (0,1), (1,0), (1,1)
    py = static_cast<int>(value & 1);
  } else if (mode == 1) {
    px = static_cast<int>(value & 0xFFFF);
    py = static_cast<int>(value >> 16);
  } else {
    ok = 0;
  }
  if (x != nullptr) *x = px;
  if (y != nullptr) *y = py;
  if (valid != nullptr) *valid = ok;
}

int dev_sdk_dynamic_overlay_enable(int on) { return RunSetter(__func__, {on, 0, 0, 0, nullptr}); }
int dev_sdk_set_stream_bitrate(int stream, int bitrate) {
  return RunSetter(__func__, {stream, bitrate, 0, 0, nullptr});
}
int dev_sdk_dynamic_overlay_set_timeformat(const char* name) { return RunSetter(__func__, {0, 0, 0, 0, name}); }
int dev_sdk_dynamic_overlay_set_text(const char* text, int transparency) {
  return RunSetter(__func__, {transparency, 0, 0, 0, text});
}
int dev_sdk_dynamic_overlay_set_title(const char* text, int transparency) {
  return RunSetter(__func__, {transparency, 0, 0, 0, text});
}
int dev_sdk_dynamic_overlay_set_position(int title_mode, uint32_t title_value, int time_mode, uint32_t time_value) {
  return RunSetter(__func__,
                   {title_mode, static_cast<int>(title_value), time_mode, static_cast<int>(time_value), nullptr});
}
int dev_sdk_dynamic_privacymask_set(const DevSdkPrivacyMask* req) { return RunSetter(__func__, {0, 0, 0, 0, req}); }
int dev_sdk_set_video_flip(int h, int v) { return RunSetter(__func__, {h, v, 0, 0, nullptr}); }
int dev_sdk_set_language(int code) { return RunSetter(__func__, {code, 0, 0, 0, nullptr}); }
int dev_sdk_set_ra_answer(int on) { return RunSetter(__func__, {on, 0, 0, 0, nullptr}); }
int dev_sdk_set_ptz_settings(DevSdkPtzSettings settings) { return RunSetter(__func__, {0, 0, 0, 0, &settings}); }
int dev_sdk_set_motion_audio_action(AudioPlayAction action) { return RunSetter(__func__, {0, 0, 0, 0, &action}); }

}  // extern "C"
