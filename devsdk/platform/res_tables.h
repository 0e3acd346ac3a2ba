// What each product can encode: resolution lists, audio codec lists and the
// 3G modem modules, as constant data; the running product's list is chosen
// by product type and marker files and adjusted in place for its edition.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct VideoResEntry {
  const char* resolution;  // null in the end row
  const char* codec;       // "H264", "H265" or "H265+"; null in the end row
  int32_t stream;          // 0 main, 1 sub
  int32_t bitrate_default, bitrate_min, bitrate_max;  // kbit/s
  int32_t fps_default, fps_min, fps_max;
  int32_t flag;
  int32_t is_default;  // > 0: a default row of its stream
  int32_t fps_limit;
};

struct AudioCodecEntry {
  const char* name;  // null ends the list
  int32_t type;      // 1 G.711 family, 2 AAC
  int32_t bits;
  int32_t sample_rate;  // kHz
  int32_t bit_rate;     // kbit/s
  int32_t is_default;
};

struct G3ModuleEntry {
  const char* vendor;  // USB ids as text; null ends the list
  const char* product;
  const char* name;
  const char* maker;
  int32_t type;
};

#ifdef __cplusplus
extern "C" {
#endif

extern VideoResEntry no_video_res_list[];
extern VideoResEntry ov2710_res_list[];
extern VideoResEntry ov2710_res_list_vt310z[];
extern VideoResEntry ov2710_res_list_180[];
extern VideoResEntry ov2710_res_list_360[];
extern VideoResEntry mstar_1080p_res_list_cust[];
extern VideoResEntry mstar_1080p_res_list_only264[];
extern VideoResEntry cust_1080p_res_list[];
extern VideoResEntry ze1080p_res_list_313e[];
extern VideoResEntry sc2232_res_list_vn310s3[];
extern VideoResEntry sc2135_res_list[];
extern VideoResEntry sc2135_res_list_3mp[];
extern VideoResEntry sc2135_res_list_960p[];
extern VideoResEntry imx323_res_list[];
extern VideoResEntry sc2235_res_list_313e[];
extern VideoResEntry sc2235_res_list_313e_3mp[];
extern VideoResEntry sc2235_res_list_316dm[];
extern VideoResEntry sc2235_res_list_316dm_vn310s[];
extern VideoResEntry sc4236_res_list[];
extern VideoResEntry sc4236_res_list_3MP[];
extern VideoResEntry ov4689_res_list[];
extern VideoResEntry imx335_res_list[];
extern VideoResEntry test_res_list[];

extern AudioCodecEntry g_audio_codec_list[];
extern AudioCodecEntry g_audio_codec_list_noaac[];
extern const G3ModuleEntry g_g3_module_list[];

VideoResEntry* GetVideoResEntry(void);
int GetVideoResEntryCount(VideoResEntry** out);
int VideoResListHasH265(void);
void GetVideoResList(char* buf, int size);
AudioCodecEntry* GetAudioEntry(void);
int GetAudioEntryCount(AudioCodecEntry** out);
void GetAudioCodecList(char* buf, int size);

// USB ids of the 3G modem into two text buffers of at least 8 bytes; 0 or -1.
int G3GetUsbIds(char* vendor, char* product);
void TrimTrailingBlanks(char* text);
int g3_get_module_type(char* vendor, char* product);

void SetResListDefault(VideoResEntry* list, int stream, const char* codec, const char* resolution);
void RaiseResListMaxFps(VideoResEntry* list, int stream, int fps);
void ForceResListH264(VideoResEntry* list);
void FixResListDefaults(VideoResEntry* list);

#ifdef __cplusplus
}
#endif
