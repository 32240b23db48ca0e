// Opening the files a run reads as text (warrior sources and options files)
// and the bound on how much of one is read, so that an endless input
// (/dev/zero, a pipe that never ends) is refused instead of filling memory,
// and a FIFO that no one writes to does not hold the program forever.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The most bytes one warrior source or one options file may hold (standard
// input counts per source read from it): 4 MiB. Beyond it the input is
// refused; a warrior of a few kilobytes is already large.
// The library's header gives the same bound to its callers.
constexpr int64_t INPUT_FILE_LIMIT = 4 * 1024 * 1024;

// Opens `path` for reading as fopen(path, "r") does, with errno set the same
// way on failure, except that opening a FIFO does not wait for a writer: a
// FIFO that no process holds open for writing reads as empty at once.
FILE* open_input_file(const std::string& path);
