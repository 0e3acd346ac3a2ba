// Whether a horizontal segment touches a rectangle (supervisor's build).
#pragma once

#if !(defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR)
#error "HLineHitsRect belongs to the supervisor's build of the library"
#endif

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the segment [sx1, sx2] at height y meets the rectangle (x1, y1)-(x2,
// y2), bounds included; each pair may come in either order.
int HLineHitsRect(int x1, int y1, int x2, int y2, int sx1, int sx2, int y);

#ifdef __cplusplus
}
#endif
