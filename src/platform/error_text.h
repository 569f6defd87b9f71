// SPDX-License-Identifier: BSD-3-Clause
// The system's text for an errno value, as the console shows it.
#pragma once

namespace zorvex {

const char* ErrorText(int error);

}  // namespace zorvex
