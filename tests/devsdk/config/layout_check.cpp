// Compiled with the target's compiler only: the records' static_asserts
// must hold on 32-bit ARM too.
#include "base/config_util.h"
#include "base/global_config.h"
// The product row of each build and the supervisor's frame-pool layout.
#include "platform/product_table.h"
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
#include "platform/mem_layout.h"
#endif
