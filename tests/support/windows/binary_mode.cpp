// SPDX-License-Identifier: BSD-3-Clause
// Part of every test program on Windows: files open in binary mode, as on
// POSIX systems, whether the test opens them with open(), fopen() or a
// stream, and so do the standard descriptors, on which tests catch what the
// code writes.
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

namespace {

const bool kBinary = [] {
  _fmode = _O_BINARY;
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  return true;
}();

}  // namespace
