/*
 * The body is empty, so repeated calls have no effect.
 */
#include "platform/vcstore/ks_system.h"

void ks_system_init(void) {}
