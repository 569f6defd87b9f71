// SPDX-License-Identifier: BSD-3-Clause
#include "platform/floating_point.h"

#include <fenv.h>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

namespace zorvex {

void UseExactDoubleArithmetic() {
#if defined(__x86_64__) || defined(__i386__)
  fpu_control_t cw;
  _FPU_GETCW(cw);
  cw = fpu_control_t((cw & ~_FPU_EXTENDED) | _FPU_DOUBLE);
  cw |= _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM;
  _FPU_SETCW(cw);
#endif
  fesetround(FE_TONEAREST);
  // Exceptions start masked everywhere; glibc can unmask them, so they are
  // masked again there (other C libraries, such as WebAssembly's, have no
  // such call and no way to unmask them).
#if defined(__GLIBC__)
  fedisableexcept(FE_ALL_EXCEPT);
#endif
}

}  // namespace zorvex
