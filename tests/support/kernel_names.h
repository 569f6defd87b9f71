// SPDX-License-Identifier: BSD-3-Clause
// The kernel sets by the names the library and the command line give them,
// and the one every decoder takes on this processor.
#pragma once

#include <string>

// The fastest set that runs here, by its name ("avx2-fma", "avx2", "sse2",
// "neon", "plain"): what zrq_kernel_name gives and --version prints.
std::string FastestKernelsHere();
