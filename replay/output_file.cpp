// Output files replaced whole (see output_file.h).
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "printable.h"

namespace replay {
namespace {

// The folder of a path, for the temporary file and for syncing the rename.
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t new_file_mode() {
    // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the result is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path), target_(path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        // A device or a pipe: there is no old file to keep.
        in_place_ = true;
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) fail(errno);
        return;
    }
    // Through a symbolic link, the file it names is replaced, not the link.
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (!error && std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)))
        target_ = resolved.string();
    // This second stat refills info from the resolved target. mkstemp creates its file as 0600, so
    // the old file's permission bits are copied from info, or the usual new-file mode is used when
    // there is none.
    const bool exists = ::stat(target_.c_str(), &info) == 0;
    std::string pattern = folder_of(target_) + "/." +
                          target_.substr(target_.rfind('/') == std::string::npos
                                             ? 0
                                             : target_.rfind('/') + 1) +
                          ".XXXXXX";
    // mkstemp replaces the XXXXXX inside pattern itself, so the real name is known only after the
    // call.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) fail(errno);
    temporary_ = pattern;
    ::fchmod(fd, exists ? (info.st_mode & 07777) : new_file_mode());
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int saved = errno;
        ::close(fd);
        fail(saved);
    }
}

// After a full commit() file_ is null and temporary_ is empty, so neither line does anything.
OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::fail(int error) const {
    throw std::runtime_error("cannot write " + printable(path_) + ": " + std::strerror(error));
}

void OutputFile::write(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail(errno);
}

void OutputFile::commit() {
    // ferror also catches an earlier failed write made through file(), when errno may be 0 by now;
    // EIO then stands in.
    if (std::fflush(file_) != 0 || std::ferror(file_)) fail(errno ? errno : EIO);
    // The bytes must be on disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (!in_place_ && ::fsync(::fileno(file_)) != 0) fail(errno);
    // fclose releases the stream even when it fails, so file_ is cleared first to keep the
    // destructor from closing it twice.
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) fail(errno);
    if (in_place_) return;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
    temporary_.clear();
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    // Device and inode also match for hard links and symbolic links to one file, whose paths
    // differ.
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    std::error_code error_a, error_b;
    const auto canonical_a = std::filesystem::weakly_canonical(a, error_a);
    const auto canonical_b = std::filesystem::weakly_canonical(b, error_b);
    if (error_a || error_b) return a == b;
    return canonical_a == canonical_b;
}

}  // namespace replay
