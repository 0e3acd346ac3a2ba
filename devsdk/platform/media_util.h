// Picture sizes of the unit's resolution names.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Width and height of a resolution name ("1920x1080", "D1", ...) under a
// video norm text ("NTSC", "PAL", "ENTSC", "EPAL", "HNTSC", "HPAL").
void ResGetDmt(const char* name, const char* norm, int* width, int* height);
// The same with the norm as a number: 1 "PAL", anything else "NTSC".
void ResGetDmtByNorm(const char* name, int norm, int* width, int* height);

#ifdef __cplusplus
}
#endif
