// Small system helpers: user and daemon set-up, host names, whole-file
// writes and bit operations.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int SwitchToRoot(void);
// Detaches into a daemon (double fork, new session); only the grandchild
// returns. Standard input, output and error end up on /dev/null.
void Daemonize(void);
// Dotted-decimal text of a network-order address, in the calling thread's
// own buffer.
const char* IpNtoa(uint32_t addr);
uint32_t WS_getIpFromName(const char* host);
int WriteWholeFile(const char* path, const void* data, int len);
int GetBit(uint32_t value, int n);
unsigned char* SetBit(unsigned char* byte, int n, int value);

#ifdef __cplusplus
}
#endif
