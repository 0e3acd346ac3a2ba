// Calls into parts of the library that have not landed yet. Each logs
// "NAME: not built yet" once and returns its failure result.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif


#ifdef __cplusplus
}
#endif
