// SPDX-License-Identifier: BSD-3-Clause
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>

namespace zorvex {

// Changes descriptors 0 to 2 in place, before any bytes pass through them.
void UseBinaryStandardStreams() {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
}

}  // namespace zorvex
