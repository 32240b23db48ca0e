// Helpers shared by the tests: running the built programs, capturing a
// Program's output streams, temporary files, the warrior corpus.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/program.h"

struct RunResult {
    int status = 0;  // exit value as the system reports it (0 .. 255; -2 is 254)
    std::string out;
    std::string err;
};

// Runs a program with the arguments, feeding `input` to its standard input
// (closed standard input when `close_stdin` is set) in working directory
// `cwd` (empty: the current one).
RunResult run_binary(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& input = "", const std::string& cwd = "",
                     bool close_stdin = false);

inline RunResult run_zelkor(const std::vector<std::string>& args, const std::string& input = "") {
    return run_binary(ZELKOR_BIN, args, input);
}
inline RunResult run_zelkor_server(const std::vector<std::string>& args,
                                   const std::string& input = "") {
    return run_binary(ZELKOR_SERVER_BIN, args, input);
}

// The exit value the system reports for a status such as -2.
constexpr int exit_value(int status) { return status & 0xff; }

// Points a Program's streams at temporary files and reads back what was
// written. Standard input gets `input`.
class CapturedStreams {
public:
    explicit CapturedStreams(Program& program, const std::string& input = "");
    ~CapturedStreams();
    CapturedStreams(const CapturedStreams&) = delete;
    CapturedStreams& operator=(const CapturedStreams&) = delete;
    std::string out();
    std::string err();

private:
    FILE* in_;
    FILE* out_;
    FILE* err_;
};

// A temporary directory under /tmp, removed at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes a file in the directory and returns its path.
    std::string write(const std::string& name, const std::string& contents) const;

private:
    std::string path_;
};

std::string read_file(const std::string& path);

// The corpus folder beside the project, or empty when it is absent.
std::string corpus_dir();
