// RS485 pass-through, as the session uses it; the serial part fills it in.
#pragma once

class CAccessLib;

// Empties the RS485 queue onto the port; returns when lib->m_bStop is set.
void rs485_trans_thread(CAccessLib* lib);
