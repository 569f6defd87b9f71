/*
 * Hands argv back untouched and leaves the count as it was.
 */
#include "platform/program_arguments.h"

namespace zorvex {

char** Utf8Arguments(int*, char** argv) { return argv; }

}  // namespace zorvex
