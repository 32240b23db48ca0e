// Running the programs and making small warriors for the runner's tests.
#include "tournament_support.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tournament_test {

namespace {

// Reads the whole file from its start, whatever was written by the child. The seek is needed
// because descriptors made by dup or inherited over fork share one file offset, which the child's
// writes have left at the end; without it the first read would return nothing.
std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// The file made by tmpfile has no name left to clean up, and its space is freed when the last
// descriptor goes. The duplicate keeps it alive after fclose closes the original; the caller owns
// the returned descriptor and must close it.
int temporary_fd() {
    FILE* file = std::tmpfile();
    if (file == nullptr) throw std::runtime_error("tmpfile failed");
    const int fd = dup(fileno(file));
    std::fclose(file);
    return fd;
}

// Starts the program without waiting for it; the caller keeps `out` and `err` and must reap the
// returned pid.
pid_t spawn(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd,
            int out, int err) {
    // The array only borrows the characters of `binary` and `args`, and is built before fork so
    // that the child has nothing left to allocate. execv needs the closing null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out, 1);
        dup2(err, 2);
        // The folder changes before execv, so a relative `binary` is looked up from `cwd`. A
        // failure here or in execv shows up as status 127. _exit leaves the child without running
        // the parent's exit handlers or flushing its copied stdio buffers a second time.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Folds both ways of ending into one number: exit(3) gives 3, while death by SIGKILL (9) gives 128
// + 9 = 137.
int exit_status(int wstatus) {
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

}  // namespace

// Waiting before reading works because the output goes to files: a child that writes a lot cannot
// block on a full pipe. Both files are drained only after the child has ended, so the texts are
// complete.
RunResult run_binary(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& cwd) {
    const int out = temporary_fd(), err = temporary_fd();
    const pid_t pid = spawn(binary, args, cwd, out, err);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    RunResult result{exit_status(wstatus), drain(out), drain(err)};
    close(out);
    close(err);
    return result;
}

// Unlike run_binary, this must read while the program runs, since a terminal holds little unread
// output and the child would block if nobody emptied it. Both streams arrive mixed in `out`, and
// `err` stays empty.
RunResult run_on_terminal(const std::string& binary, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    RunResult result;
    char buffer[4096];
    ssize_t n;
    // Reading ends with an error once the program has closed its side.
    while ((n = read(terminal, buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<size_t>(n));
    close(terminal);
    int wstatus = 0;
    // Reaped only after the reading loop, when the output has been collected.
    waitpid(pid, &wstatus, 0);
    result.status = exit_status(wstatus);
    return result;
}

// The two files are opened in the initializer list because spawn hands them to the child.
StartedProcess::StartedProcess(const std::string& binary, const std::vector<std::string>& args)
    : out_(temporary_fd()), err_(temporary_fd()) {
    pid_ = spawn(binary, args, "", out_, err_);
}

// Covers a test that leaves without calling wait(). SIGKILL cannot be caught, so the waitpid that
// follows does not hang on a program that ignores milder signals.
StartedProcess::~StartedProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
}

void StartedProcess::signal(int number) {
    kill(pid_, number);
}

// Blocks until the program ends, then reads what it wrote from the start. Call it once, as it
// gives up the pid.
RunResult StartedProcess::wait() {
    int wstatus = 0;
    waitpid(pid_, &wstatus, 0);
    // Tells the destructor that the child is already reaped; otherwise it would signal a pid the
    // system may have given to another process.
    pid_ = -1;
    return {exit_status(wstatus), drain(out_), drain(err_)};
}

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zelkor-tournament-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and `path_`
    // can be set only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failed removal here instead of throwing
    // filesystem_error out of a destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

std::string TempDir::write(const std::string& name, const std::string& contents) const {
    const std::filesystem::path path = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the contents are flushed
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << contents;
    return path.string();
}

// A file that cannot be opened gives an empty string, just as an empty file does, so csv_rows then
// returns no rows.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> csv_rows(const std::string& path) {
    std::istringstream in(read_file(path));
    std::vector<std::string> rows;
    std::string line;
    bool columns_seen = false;
    while (std::getline(in, line)) {
        // Comment lines are dropped wherever they stand, also between rows. For the lines "# x",
        // "a,b", "1,2", "# y", "3,4" the result is "1,2" and "3,4".
        if (!line.empty() && line[0] == '#') continue;
        if (!columns_seen) {
            columns_seen = true;
            continue;
        }
        rows.push_back(line);
    }
    return rows;
}

// Sorts by plain text, so "10,..." comes before "2,..."; enough for comparing two runs, not for
// numeric order.
std::vector<std::string> sorted_csv_rows(const std::string& path) {
    std::vector<std::string> rows = csv_rows(path);
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<std::string> write_warriors(const TempDir& dir, int count, const std::string& prefix) {
    // Bombers of different steps, imps and a dwarf-like stone: short battles
    // with wins, losses and ties.
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        // The name line carries the bare number and the file name two digits: i = 3 gives "w3" in
        // w03.red. The authors repeat every three warriors, in step with the kind of program.
        std::string source = ";redcode-94\n;name " + prefix + std::to_string(i) +
                             "\n;author Test " + std::to_string(i % 3) + "\n;assert 1\n";
        switch (i % 3) {
            case 0:
                // This case sees i = 0, 3, 6, ..., so the steps are 4, 10, 16, ... and no two
                // bombers are alike.
                source += "step equ " + std::to_string(4 + 2 * i) +
                          "\nbomb dat #0, #0\nstart add.ab #step, bomb\nmov.i bomb, @bomb\n"
                          "jmp start\nend start\n";
                break;
            case 1: source += "imp mov.i 0, " + std::to_string(1 + i % 2) + "\nend imp\n"; break;
            default:
                source += "top spl 0\nmov.i #" + std::to_string(i) + ", }" + std::to_string(3 + i) +
                          "\njmp top\nend top\n";
                break;
        }
        char name[64];
        std::snprintf(name, sizeof name, "%s%02d.red", prefix.c_str(), i);
        paths.push_back(dir.write(name, source));
    }
    return paths;
}

// Option letters and values are separate words, ready to be put into an argument list. The limit
// of 20 instructions (-l) leaves room for write_warriors, whose longest program has four.
std::vector<std::string> quick_options() {
    return {"-s", "800", "-c", "8000", "-p", "80", "-l", "20", "-d", "20", "-r", "20"};
}

std::string corpus_dir() {
    const std::string dir = ZELKOR_CORPUS_DIR;
    // The error-code overload makes a missing folder a plain false rather than an exception.
    std::error_code error;
    return std::filesystem::is_directory(dir, error) ? dir : std::string();
}

}  // namespace tournament_test
