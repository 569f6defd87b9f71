// SPDX-License-Identifier: BSD-3-Clause
// Files by descriptor: open, create, read, write, seek, truncate, close.
// Names are UTF-8 on every system; offsets and sizes are 64 bits wide on
// every system, 32-bit ones included, so that files beyond 4 GiB read and
// seek. Failures return -1 (false for TruncateFd) and leave the reason in
// errno; bytes go through untranslated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END

namespace zorvex {

// Opens an existing file for reading. Where the system cannot open a
// directory at all, naming one fails with EISDIR.
int OpenForReading(const char* path);

// Opens an input file for reading. A directory holds no stream: naming one
// fails with EISDIR on every system, as an input that cannot be opened.
int OpenInputFile(const char* path);

// Creates a file for writing, or empties the one that is there; a
// directory of that name fails with EISDIR on every system.
int CreateForWriting(const char* path);

// Why CreateForWriting(path) would fail, as far as can be told without
// creating or changing anything: 0 when it should succeed (a file that may
// be written, or a missing one in a folder that may be written), else the
// error it would most likely fail with (EISDIR for a directory). Lets a
// program report an output it cannot make before it reads an input, and
// still create the output only once it has something to write.
int CreationError(const char* path);

// As read(2) and write(2): the bytes moved, 0 at the end of the input, or
// -1. An operation that an interruption cut short fails with EINTR.
long ReadFd(int fd, void* buffer, size_t n);
long WriteFd(int fd, const void* data, size_t n);

// As lseek(2), whence SEEK_SET, SEEK_CUR or SEEK_END: the new position, or
// -1 (a pipe cannot seek).
int64_t SeekFd(int fd, int64_t offset, int whence);

bool TruncateFd(int fd, int64_t size);
bool CloseFd(int fd);

}  // namespace zorvex
