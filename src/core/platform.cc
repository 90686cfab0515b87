#include "core/platform.h"

namespace {
Platform* g_platform = nullptr;  // null: the POSIX platform
}  // namespace

Platform& Os() { return g_platform ? *g_platform : PosixOs(); }

void SetOs(Platform* p) { g_platform = p; }
