// The orderly reboot of the unit.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Reboots after `seconds` (10 when more than 30) from a detached thread.
int delay_reboot(int seconds);
// Stops the sibling services, unmounts storage and reboots; returns 0 to a
// unit that reboots within seconds.
int SystemReboot(void);

#ifdef __cplusplus
}

// The length of a second in the reboot's waits (1000 ms on the unit): tests
// shorten it; 0 or less restores the unit's.
void RebootSetSecondMs(int ms);
int RebootSecondMs();
#endif
