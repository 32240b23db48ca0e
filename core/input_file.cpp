// Opening input files without waiting on FIFOs.
#include "core/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

FILE* open_input_file(const std::string& path) {
    // Opened without blocking, so that a FIFO without a writer opens at once;
    // then reads block again as usual (a pipe with a writer is read to its
    // end, one without reads as ended).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return nullptr;
    }
    FILE* file = ::fdopen(fd, "r");
    if (file == nullptr) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}
