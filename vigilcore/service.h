// The alarm service's start-up and end: builds the context and its three
// working objects in their order, starts, ticks, stops and destroys them.
#pragma once

#include "service_context.h"

ServiceContext* service_context_create(const ServiceSettings& s);
int service_context_start(ServiceContext* ctx);
int service_context_stop(ServiceContext* ctx);
int service_context_destroy(ServiceContext* ctx);
// -1 for no context, 1 once the outputs have been restored before, else 0.
int service_context_tick(ServiceContext* ctx);
// Clears the one-time restore mark (for a run of several contexts).
void service_context_reset_restore_mark();
