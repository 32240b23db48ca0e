// Entry functions of the fuzz targets. Each takes arbitrary bytes and drives
// one part of the program with them, catching the program's own way out
// (ProgramExit). The libFuzzer programs call them, and so does the regression
// test that replays the inputs kept under tests/fuzz/.
#pragma once

#include <cstddef>
#include <cstdint>

// The whole program on warriors read from standard input: a first byte picks
// the options (core size, '88 rules, verbose, one or two warriors), the rest
// is the source text.
int fuzz_assembler(const uint8_t* data, size_t size);

// Options read from standard input with "-@ -", then the option checks.
int fuzz_options(const uint8_t* data, size_t size);

// One expression; a first byte seeds the registers.
int fuzz_evaluator(const uint8_t* data, size_t size);

// cdb command lines against a small battle of hand-made warriors (two, or
// one, or three) that stops before its first instruction; the input's first
// byte picks the battle and still counts as the first command character.
int fuzz_debugger(const uint8_t* data, size_t size);

// A results file of zelkor-tournament read as --resume reads it: the header,
// then every row. Defined with the runner's reader
// (tests/fuzz/results_file_entry.cpp), not in the library's entries.
int fuzz_results_file(const uint8_t* data, size_t size);

// The public library (include/zelkor/zelkor.h) as its users drive it: option
// words, a warrior source, a battle on a reused context, a watched round.
// Defined in tests/fuzz/library_entry.cpp, on the library only.
int fuzz_library(const uint8_t* data, size_t size);

// zelkor-replay's command line, one word a line, parsed and its settings
// checked, without a battle (tests/fuzz/replay_options_entry.cpp).
int fuzz_replay_options(const uint8_t* data, size_t size);

// zelkor-tournament's resume step: a results file matched against a warrior
// list, then truncated and continued (tests/fuzz/resume_entry.cpp).
int fuzz_resume(const uint8_t* data, size_t size);

// The value an entry returns for an input it refuses to run (libFuzzer then
// keeps it out of the corpus).
constexpr int FUZZ_INPUT_REFUSED = -1;
