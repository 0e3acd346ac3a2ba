// G.711 A-law and u-law converters on 16-bit linear samples.
#pragma once

#include <stdint.h>

unsigned char G711_LinearToAlaw(int16_t sample);
int16_t G711_AlawToLinear(unsigned char code);
unsigned char G711_LinearToUlaw(int16_t sample);
int16_t G711_UlawToLinear(unsigned char code);
unsigned char G711_AlawToUlaw(unsigned char code);
unsigned char G711_UlawToAlaw(unsigned char code);

// (out codes, 16-bit samples, length in bytes): writes length / 2 codes and
// returns length / 2.
int G711_EncodeAlaw(unsigned char* out, const int16_t* in, int bytes);
int G711_EncodeUlaw(unsigned char* out, const int16_t* in, int bytes);
// (out samples, codes, count): writes count samples, returns count * 2.
int G711_DecodeAlaw(int16_t* out, const unsigned char* in, int count);
int G711_DecodeUlaw(int16_t* out, const unsigned char* in, int count);
// (out, in, count): count codes converted to the other law, returns count.
int G711_AlawBufToUlaw(unsigned char* out, const unsigned char* in, int count);
int G711_UlawBufToAlaw(unsigned char* out, const unsigned char* in, int count);
