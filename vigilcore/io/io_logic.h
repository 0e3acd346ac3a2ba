// IO inputs and outputs, as the other floors use them; the IO logic fills
// these in.
#pragma once

class CAccessLib;

// Drives outputs 1, 2, 3 to the context's io_out1..io_out3.
void reset_io_output_state(CAccessLib* lib);
// Drives outputs 1 and 2 (and 3 when with3 > 0) and reads them back.
void ctrl_io_state(CAccessLib* lib, int v1, int v2, int v3, int with3);
// The IO-input thread; returns when lib->m_bStop is set.
void read_io_thread(CAccessLib* lib);

struct AlarmReportItem;
// The event sink of the device adapter: a firmware event for the session
// (`user` is the CAccessLib); 0.
int OnDeviceEvent(AlarmReportItem* ev, void* user);

// Registers the IO threads, the RS485 port and the outputs with the session
// (session_hooks.h).
void register_io_hooks();
