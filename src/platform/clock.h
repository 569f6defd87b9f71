// SPDX-License-Identifier: BSD-3-Clause
// Elapsed real time, for the console's runtime and progress lines.
#pragma once

#include <cstdint>

namespace zorvex {

// Milliseconds from some fixed moment, never going back when the system's
// clock is set (a monotonic clock), and cheap to read: POSIX's
// CLOCK_MONOTONIC, Windows' tick count (no call of the C library's time(),
// which Wine answers by reading the time zone's file every time).
uint64_t MonotonicMillis();

}  // namespace zorvex
