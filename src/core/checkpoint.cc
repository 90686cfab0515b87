/*
 * Holds the current step number; volatile because a signal handler reads it.
 */
#include "core/checkpoint.h"

volatile int32_t g_checkpoint = 0;
