// SPDX-License-Identifier: BSD-3-Clause
// Hooks of the noise-shaping kernels for their tests.
#pragma once

namespace zorvex {

namespace {

// The tests make guesses wrong (without dither: doubt the recursion's word,
// or put its T one off) and refuse every reordered word on purpose, to check
// that the paths that correct them give the same words; a build of the
// kernels sees constants here and compiles them away.
#ifdef ZORVEX_SHAPED_TEST_HOOKS
int ShapedWrongGuessEvery = 0;
bool ShapedTrustNoWord = false;
bool ShapedNudgeRecursion = false;  // put the recursion's T one off, up and down in turn
#else
constexpr int ShapedWrongGuessEvery = 0;
constexpr bool ShapedTrustNoWord = false;
constexpr bool ShapedNudgeRecursion = false;
#endif

}  // namespace

}  // namespace zorvex
