// SPDX-License-Identifier: BSD-3-Clause
#include "platform/clock.h"

#include <windows.h>

namespace zorvex {

uint64_t MonotonicMillis() { return GetTickCount64(); }

}  // namespace zorvex
