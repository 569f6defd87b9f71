// SPDX-License-Identifier: BSD-3-Clause
#include "platform/error_text.h"

#include <cstring>

namespace zorvex {

const char* ErrorText(int error) { return strerror(error); }

}  // namespace zorvex
