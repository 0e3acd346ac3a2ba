// Compiled with the target's compiler only: the records' static_asserts
// must hold on 32-bit ARM too.
#include "config/config_util.h"
#include "config/global_config.h"
