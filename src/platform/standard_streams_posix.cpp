/*
 * Does nothing, so that callers need no system check of their own.
 */
#include "platform/standard_streams.h"

namespace zorvex {

void UseBinaryStandardStreams() {}

}  // namespace zorvex
