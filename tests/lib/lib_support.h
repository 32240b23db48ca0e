// Helpers of the library tests, which see the library only through its
// public header: running zelkor-server on files, temporary files, the
// example warriors and the corpus.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace libtest {

struct ProgramRun {
    int status = 0;  // exit value as the system reports it
    std::string out;
    std::string err;
};

// Runs zelkor-server with `args`; `clock`, when given, is the second its
// time() reads.
ProgramRun run_server(const std::vector<std::string>& args, const std::string& clock = "");

// Runs `work` in a child process: true when it ended, with status 0, within
// `seconds` (for calls that must not wait forever; the child is killed).
bool ends_within(int seconds, const std::function<void()>& work);

// A temporary directory removed at the end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string write(const std::string& name, const std::string& contents) const;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// An example warrior of warriors/ by file name.
std::string example(const std::string& name);

// Up to `count` warrior files of a corpus folder ("94nop", ...), in name
// order, every `step`-th; empty when the corpus is absent.
std::vector<std::string> corpus(const std::string& folder, size_t count, size_t step = 1);

}  // namespace libtest
