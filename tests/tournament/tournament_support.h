// Helpers of the runner's tests: running zelkor-tournament and zelkor-server,
// temporary folders of small warriors, reading files and CSV rows back.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tournament_test {

struct RunResult {
    int status = 0;  // exit value, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Runs `binary` with `args` in `cwd` (empty: here), standard input closed.
RunResult run_binary(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& cwd = "");
inline RunResult run_tournament(const std::vector<std::string>& args, const std::string& cwd = "") {
    return run_binary(TOURNAMENT_BIN, args, cwd);
}

// Runs `binary` with a pseudo-terminal as its standard output and error;
// returns everything it wrote there.
RunResult run_on_terminal(const std::string& binary, const std::vector<std::string>& args);

// A program started in the background, for tests that signal it.
class StartedProcess {
  public:
    StartedProcess(const std::string& binary, const std::vector<std::string>& args);
    ~StartedProcess();
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;
    void signal(int number);
    RunResult wait();

  private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
};

// A temporary folder removed at the end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file (making its folders) and returns its path.
    std::string write(const std::string& name, const std::string& contents) const;

  private:
    std::string path_;
};

std::string read_file(const std::string& path);

// The lines of a file from the first that does not begin with "#", the
// column names excluded: the rows of a results file.
std::vector<std::string> csv_rows(const std::string& path);
// The same, sorted: the rows of a run whatever the order pairs finished in.
std::vector<std::string> sorted_csv_rows(const std::string& path);

// Small, quick warriors, each a different strategy or step: `count` of them
// written to `dir`/<prefix>NN.red; returns their paths in order.
std::vector<std::string> write_warriors(const TempDir& dir, int count,
                                        const std::string& prefix = "w");

// Battle options under which the small warriors play quickly.
std::vector<std::string> quick_options();

// The corpus folder, or empty when it is absent.
std::string corpus_dir();

}  // namespace tournament_test
