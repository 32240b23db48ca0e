// Temporary files renamed into place.
#include "replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tournament {

ReplacedFile::~ReplacedFile() {
    discard();
}

bool ReplacedFile::open(const std::string& path) {
    namespace fs = std::filesystem;
    discard();
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            errno = EISDIR;
            return false;
        }
        // /dev/stdout and the like name a descriptor, whatever it leads to;
        // written after what the program's own output put there.
        const bool descriptor = path == "/dev/stdout" || path == "/dev/stderr" ||
                                path.rfind("/dev/fd/", 0) == 0 ||
                                path.rfind("/proc/self/fd/", 0) == 0;
        if (!S_ISREG(status.st_mode) || descriptor) {
            // Without O_NONBLOCK a pipe with no reader would wait forever.
            fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                                           (descriptor ? O_APPEND : 0));
            if (fd_ < 0) return false;
            ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
            target_ = path;
            direct_ = true;
            return true;
        }
    }
    // The file a link leads to is the one replaced; the link stays.
    std::error_code error;
    fs::path target = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) {
        errno = error.value();
        return false;
    }
    const fs::path folder = target.parent_path();
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) return false;
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    temporary_ = pattern;
    target_ = target.string();
    // What the old file allowed, or what creating it would have allowed.
    mode_t mode;
    if (::stat(target_.c_str(), &status) == 0) {
        mode = status.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd_, mode) != 0) {
        const int failure = errno;
        discard();
        errno = failure;
        return false;
    }
    return true;
}

bool ReplacedFile::commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (direct_) return true;
    if (::fsync(fd_) != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int failure = errno;
        discard();
        errno = failure;
        return false;
    }
    temporary_.clear();
    // The rename itself lasts once the folder is synced.
    const std::string folder = std::filesystem::path(target_).parent_path().string();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void ReplacedFile::discard() {
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    direct_ = false;
}

}  // namespace tournament
