// Looks into H.264 and H.265 Annex B buffers as the stream service delivers
// them (4-byte start codes 00 00 00 01): NAL types and names, searches,
// parameter-set extraction and a NAL listing; plus a time conversion.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Size of each parameter-set output of the two extractors.
#define NALU_SET_MAX 256

const char* GetH264NaluTypeName(int type);
const char* GetH265NaluTypeName(int type);
int GetH264NaluType(const unsigned char* header);
int GetH265NaluType(const unsigned char* header);

// codec 264 is H.264, any other value H.265.
int HasNaluType(int codec, int type, const unsigned char* buf, int len);
int FindNaluOffset(int codec, int type, const unsigned char* buf, int len);
int FindH264PpsOffset(const unsigned char* buf, int len);
int FindH264SpsOffset(const unsigned char* buf, int len);
int FindH264IdrOffset(const unsigned char* buf, int len);
int FindH265VpsOffset(const unsigned char* buf, int len);
int FindH265SpsOffset(const unsigned char* buf, int len);
int FindH265PpsOffset(const unsigned char* buf, int len);
int FindH265IdrOffset(const unsigned char* buf, int len);

// Outputs hold NALU_SET_MAX bytes; a set that does not fit is not copied.
int rtsp_h265_get_vps_pps_sps(const unsigned char* buf, int len, unsigned char* vps, int* vps_len,
                              unsigned char* pps, int* pps_len, unsigned char* sps, int* sps_len);
int rtsp_h264_get_sps_pps(const unsigned char* buf, int len, unsigned char* pps, int* pps_len,
                          unsigned char* sps, int* sps_len);
int rtsp_printNalu(int codec, const unsigned char* buf, int len);

double RoundUsToMs(uint64_t us);

#ifdef __cplusplus
}
#endif
