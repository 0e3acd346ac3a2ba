// Small helpers shared by the service-bus clients.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Prints at most the first 50 bytes as "%02x," groups on standard output.
void MsgPrintHex(const void* data, int length);
// Same arguments, prints nothing: the quiet choice for a client's dump hook.
void MsgPrintNone(const void* data, int length);
// qsort() comparator of two ints: negative, 0 or positive.
int CompareInt(const void* a, const void* b);

#ifdef __cplusplus
}
#endif
