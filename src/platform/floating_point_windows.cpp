// SPDX-License-Identifier: BSD-3-Clause
#include "platform/floating_point.h"

#include <fenv.h>
#include <float.h>

#include <cstdint>

namespace zorvex {

void UseExactDoubleArithmetic() {
#if defined(__x86_64__) || defined(__i386__)
  // MinGW-w64's start-up leaves the x87 unit at extended precision; the
  // control word as on Linux: double precision, every exception masked.
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  cw = uint16_t((cw & ~0x0300u) | 0x0200u | 0x003Fu);
  __asm__ volatile("fldcw %0" : : "m"(cw));
#endif
  fesetround(FE_TONEAREST);
  // Every exception masked, SSE's included (Windows has no fedisableexcept).
  _controlfp(_MCW_EM, _MCW_EM);
}

}  // namespace zorvex
