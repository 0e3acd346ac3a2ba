// Calls into platform parts that have not landed in this tree yet; each
// entry logs "NAME: not built yet" once and returns its failure result.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The serial number as 16 hexadecimal digits (buffer >= 32 bytes); 0 or -1.
int GetDeviceSerialStr(char* buf);
// GB2312 to UTF-8 into dst (>= 200 bytes); flag 0 the simplified form.
void str_gb2312_2_utf8(const char* src, char* dst, int flag);

#ifdef __cplusplus
}
#endif
