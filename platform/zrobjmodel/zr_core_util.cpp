/*
 * Answers success at once and keeps no state between calls.
 */
#include "platform/zrobjmodel/zr_core_util.h"

long callCoInitializeEx() { return 0; }
