// SPDX-License-Identifier: BSD-3-Clause
// Debian's emscripten ships libc++ 13, whose <bit> has no std::bit_cast
// (it came with libc++ 14). The core uses it to read the bits of doubles;
// the compiler's builtin does the same, so the WebAssembly build supplies it
// ahead of every source file. Other toolchains never see this header.
#pragma once
#include <bit>
#include <type_traits>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
namespace std {
template <class To, class From>
  requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
