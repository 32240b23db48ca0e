// Files the program writes (the picture and the page): each is written to a
// temporary file in the same folder, flushed and synced, and renamed over the
// old one only when complete, so that a failed write (a full disk, a killed
// run) leaves the old file as it was and no partial one. A path that names
// something other than a regular file (a device, a pipe) is written in
// place. And the test of whether two paths name one file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace replay {

class OutputFile {
  public:
    // Opens the temporary file beside `path`; throws std::runtime_error
    // ("cannot write PATH: why") when it cannot.
    explicit OutputFile(const std::string& path);
    ~OutputFile();  // without commit(): the temporary file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* file() const { return file_; }
    // Throws std::runtime_error when the system refuses the bytes.
    void write(std::string_view bytes);
    // Flushes, syncs and renames over the old file; throws on failure (and
    // the old file stays).
    void commit();
    // The message for a failure, with errno's words.
    [[noreturn]] void fail(int error) const;

  private:
    std::string path_, target_, temporary_;
    std::FILE* file_ = nullptr;
    bool in_place_ = false;
};

// Whether two paths name the same file: the same device and inode when both
// exist, else the same canonical path.
bool same_file(const std::string& a, const std::string& b);

}  // namespace replay
