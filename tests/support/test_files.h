// SPDX-License-Identifier: BSD-3-Clause
// Descriptors for tests that feed the decoder or catch its output in the
// test process itself, on every system the suite runs on.
#pragma once

// A temporary file open for reading and writing (binary), which goes away
// when it is closed.
int TemporaryFd();

// A pipe: ends[0] reads what ends[1] writes, bytes as they are, and neither
// end is handed down to programs the test starts. Returns false on failure.
bool OpenPipe(int ends[2]);
