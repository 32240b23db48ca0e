// Helpers of the library tests: zelkor-server in a child process with its
// output in temporary files, temporary directories, warrior files.
#include "lib_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace libtest {

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

// Output goes to files and not pipes, so the parent can wait first and read afterwards without the
// child blocking on a full pipe. Both files are read before `dir` is destroyed.
ProgramRun run_server(const std::vector<std::string>& args, const std::string& clock) {
    TempDir dir;
    const std::string out = dir.path() + "/out", err = dir.path() + "/err";
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "r", stdin);
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        // Set after the fork, so the variables reach the program but leave the test process
        // unchanged.
        if (!clock.empty()) {
            setenv("ZELKOR_TEST_CLOCK", clock.c_str(), 1);
            setenv("LD_PRELOAD", ZELKOR_CLOCK_SHIM, 1);
            // A sanitized program wants its runtime first; the shim only
            // replaces time().
            setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        }
        // The pointers borrow from `args`, which stays alive in the child until execv replaces it;
        // execv needs the closing null.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(ZELKOR_SERVER_BIN));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(ZELKOR_SERVER_BIN, argv.data());
        // Reached only when execv fails; _exit leaves the stdio buffers copied from the parent
        // unflushed.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProgramRun run;
    // A program killed by signal 9 gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

bool ends_within(int seconds, const std::function<void()>& work) {
    const pid_t pid = fork();
    if (pid == 0) {
        // SIGALRM's default action kills the child, which then has not exited normally and counts
        // as false. `seconds` must be positive, as alarm(0) sets no limit.
        alarm(static_cast<unsigned>(seconds));
        // An exception that escaped would unwind into the child's copy of the test runner.
        try {
            work();
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/zelkor-lib-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& contents) const {
    const std::string path = path_ + "/" + name;
    // The temporary stream closes at the end of the statement, so the contents are on file before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

std::string example(const std::string& name) {
    return std::string(ZELKOR_SOURCE_DIR) + "/warriors/" + name;
}

std::vector<std::string> corpus(const std::string& folder, size_t count, size_t step) {
    const std::filesystem::path dir = std::filesystem::path(ZELKOR_CORPUS_DIR) / folder;
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        if (entry.path().extension() == ".red") files.push_back(entry.path().string());
    // Directory order is unspecified; sorting makes the selection repeatable.
    std::sort(files.begin(), files.end());
    std::vector<std::string> picked;
    // With ten files, a count of 3 and a step of 4, this picks indices 0, 4 and 8.
    for (size_t i = 0; i < files.size() && picked.size() < count; i += step)
        picked.push_back(files[i]);
    return picked;
}

}  // namespace libtest
