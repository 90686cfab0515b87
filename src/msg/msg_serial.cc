#include <cstdint>

#include "core/platform.h"
#include "msg/kludges.h"

uint32_t MsgSerial() {
  static uint64_t calls = 0;  // calls of this run so far
  uint64_t now = static_cast<uint64_t>(Os().Now());
  return static_cast<uint32_t>(now * 8 + calls++);
}
