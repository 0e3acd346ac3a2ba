// Diagnostics of the configuration store: level bit 8, module bits 7.
#pragma once

#include "base/slog.h"

#define CFG_LOG(fmt, ...) SLOG(8, 7, fmt, ##__VA_ARGS__)
#define CFG_LOG_L1(fmt, ...) SLOG(1, 7, fmt, ##__VA_ARGS__)
