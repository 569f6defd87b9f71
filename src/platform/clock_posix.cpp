// SPDX-License-Identifier: BSD-3-Clause
#include "platform/clock.h"

#include <time.h>

namespace zorvex {

// Folds the monotonic clock's seconds and nanoseconds into whole milliseconds, dropping any
// fraction.
uint64_t MonotonicMillis() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

}  // namespace zorvex
