// RS485 pass-through, as the session uses it; the serial part fills it in.
#pragma once

#include <string>

class CAccessLib;

// Empties the RS485 queue onto the port; returns when lib->m_bStop is set.
void rs485_trans_thread(CAccessLib* lib);
// CAccessLib::OpenSerial and CloseSerial (registered with the session):
// the port at the context's serialRate, its descriptor or -1; closing
// twice is harmless.
int rs485_open_serial(CAccessLib* lib);
void rs485_close_serial(CAccessLib* lib);

#include <stddef.h>
#include <stdint.h>

constexpr const char* kRs485Device = "/dev/ttyS2";
constexpr size_t kRs485BufSize = 256;
// An answer ends after this much silence, at kRs485BufSize bytes, or when
// kRs485AnswerMs have passed since its first byte.
constexpr int kRs485SilenceMs = 20;
constexpr int kRs485AnswerMs = 1000;
constexpr int kRs485WaitMs = 1000;  // for the first byte, and for a write

// The line speed of a serialRate (anything else: 9600) and its log text.
struct Rs485Speed {
  int rate;
  unsigned speed;  // termios speed code
  const char* text;
};
Rs485Speed rs485_speed(int serialRate);

// Opens /dev/ttyS2 (whatever the port number) in raw 8N1 at `speed`: the
// descriptor, or -1.
int SetupSerial(int port, int speed, int spare);
// 0, or -1 for a negative descriptor.
int CloseRs485(int fd);
// Reads one answer into buf (up to *len bytes, at most kRs485BufSize): 0
// with *len set, -1 when nothing came (*len 0), -2 when the port is not open.
int ReadRs485(int fd, uint8_t* buf, int* len);
// Writes all `len` bytes within kRs485WaitMs: 0, -1 on time-out or failure,
// -2 when the port is not open.
int WriteRs485(int fd, const uint8_t* data, int len);
// Discards input waiting on the port; the bytes discarded.
int DiscardRs485Input(int fd);
// Lower-case hexadecimal of at most kRs485BufSize bytes.
std::string rs485_hex(const uint8_t* data, size_t len);
