#include <cstdint>

#include "core/platform.h"
#include "msg/kludges.h"

namespace {
uint64_t g_calls = 0;  // calls of this run so far
}  // namespace

uint32_t MsgSerial() {
  uint64_t now = static_cast<uint64_t>(Os().Now());
  return static_cast<uint32_t>(now * 8 + g_calls++);
}

void ResetMsgSerial() { g_calls = 0; }
