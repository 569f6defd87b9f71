// SPDX-License-Identifier: BSD-3-Clause
#include "platform/standard_streams.h"

namespace zorvex {

void UseBinaryStandardStreams() {}

}  // namespace zorvex
