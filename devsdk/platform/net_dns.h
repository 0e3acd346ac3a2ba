// The name servers of /etc/resolv.conf.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int net_set_dns(const char* server);
// The first name server (network order), 0 when none is listed, -1 when the
// file cannot be read.
uint32_t net_get_dns(void);
int net_set_two_dns(const char* first, const char* second, const char* preferred);
int net_get_two_dns(char* first, int first_size, char* second, int second_size);

// ---- over a resolv.conf text
uint32_t ResolvTextFirstServer(const char* text, size_t len);
int ResolvTextTwoServers(const char* text, size_t len, char* first, int first_size, char* second,
                         int second_size);
// The text net_set_two_dns writes into out (NUL-terminated); its length,
// 0 when no server is valid, -1 when out is too small.
int ResolvTextBuild(const char* first, const char* second, const char* preferred, char* out, size_t out_size);

#ifdef __cplusplus
}
#endif
