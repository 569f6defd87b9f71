// The command line and the batch driver: zorvex [switches] inputs... output
#pragma once

// Runs the whole program; returns the exit status (0, 1 or 3).
int RunZorvex(int argc, char** argv);

// True for a readable file whose name ends in ".zr?" (case-insensitive).
bool IsStreamName(const char* path);

// True when the path names a directory.
bool IsDirectory(const char* path);
