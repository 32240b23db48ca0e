/*
 * Runs built programs as child processes, redirects a Program's streams, and manages scratch files
 * for the tests. Input and output pass through tmpfile() streams rather than pipes, so a child can
 * write any amount before the parent starts reading. A child's output is read back by descriptor,
 * a Program's through the same FILE it writes to.
 */
#include "tests/support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string read_stream(FILE* f) {
    // Reading to the end leaves the position there, so the Program can go on writing and a later
    // call returns the whole text again.
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    return text;
}

std::string slurp_fd(int fd) {
    std::string text;
    char buffer[4096];
    // The child shares this descriptor's offset, which stands after its last write; without the
    // seek nothing would be read.
    lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

}  // namespace

RunResult run_binary(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& input, const std::string& cwd, bool close_stdin) {
    FILE* in = std::tmpfile();
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    if (!in || !out || !err) throw std::runtime_error("tmpfile failed");
    std::fwrite(input.data(), 1, input.size(), in);
    // The child reads the descriptor, not this FILE's buffer, so the input must reach the file
    // before the fork.
    std::fflush(in);
    std::rewind(in);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        if (close_stdin)
            close(0);
        else
            dup2(fileno(in), 0);
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        // A relative binary path is resolved after this chdir. _exit keeps the child from flushing
        // stdio buffers copied from the parent.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    RunResult result;
    // Death by a signal maps above 128: SIGABRT (6) gives 134.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = slurp_fd(fileno(out));
    result.err = slurp_fd(fileno(err));
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    return result;
}

CapturedStreams::CapturedStreams(Program& program, const std::string& input)
    : in_(std::tmpfile()), out_(std::tmpfile()), err_(std::tmpfile()) {
    if (!in_ || !out_ || !err_) throw std::runtime_error("tmpfile failed");
    std::fwrite(input.data(), 1, input.size(), in_);
    std::fflush(in_);
    std::rewind(in_);
    program.io.in = in_;
    program.io.out = out_;
    program.io.err = err_;
}

CapturedStreams::~CapturedStreams() {
    // The Program still holds these pointers, so it must not use its streams after this.
    std::fclose(in_);
    std::fclose(out_);
    std::fclose(err_);
}

std::string CapturedStreams::out() { return read_stream(out_); }
std::string CapturedStreams::err() { return read_stream(err_); }

// Under /tmp whatever TMPDIR says: the debugger takes file names in command
// arguments of at most 80 characters, and the tests' names of log and macro
// files there must fit however long a machine's TMPDIR is.
TempDir::TempDir() {
    std::string pattern = "/tmp/zelkor-test-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& contents) const {
    std::string file = path_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the contents are written out
    // before the path is returned.
    std::ofstream(file, std::ios::binary) << contents;
    return file;
}

// A file that can't be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string corpus_dir() {
    std::string dir = ZELKOR_CORPUS_DIR;
    return std::filesystem::is_directory(dir) ? dir : std::string();
}
