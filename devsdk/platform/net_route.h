// The default route and route lookups through /proc/net/route.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int net_add_gateway(uint32_t gateway);
int net_del_gateway(uint32_t gateway);
// 0 with the gateway when the line is a route through a gateway (RTF_UP and
// RTF_GATEWAY), else -1.
int net_parse_gateway_line(const char* line, uint32_t* gateway);
uint32_t net_get_gateway(void);
int net_clean_gateway(void);
int net_set_gateway(uint32_t gateway);
int net_get_route(uint32_t dest, uint32_t mask, const char* ifname);

// ---- over a /proc/net/route text (header line first, at most 100 routes
// looked at, each line at most 129 characters)
// The gateways of the gateway routes, at most max of them; their count.
int RouteTextGateways(const char* text, size_t len, uint32_t* out, int max);
// 1 when a route of the interface has that destination and mask.
int RouteTextHasRoute(const char* text, size_t len, uint32_t dest, uint32_t mask, const char* ifname);

#ifdef __cplusplus
}
#endif
