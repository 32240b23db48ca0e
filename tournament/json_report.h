// The whole result as JSON (--json): settings, seed, every warrior with its
// name, author, file, hash, totals and formula score, and every pair. It is
// written as a stream straight from the run's tables, so that a million
// pairs need no million objects in memory.
#pragma once

#include <string>

#include "run_summary.h"

namespace tournament {

// Writes the report to `fd` (the caller puts the file in place). Returns
// false, errno set, when the system refuses a write.
bool write_json(int fd, const RunSummary& run);

// `text` as a JSON string literal. Bytes that are not UTF-8 are read as
// Latin-1, the encoding old warrior files were written in.
std::string json_string(const std::string& text);

}  // namespace tournament
