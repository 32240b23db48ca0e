// A file written whole and put in place only when complete (the JSON report,
// a compacted results file): written to a temporary file in the same
// folder, flushed and synced, then renamed over the old file, so that a
// failure (a full disk, a signal, a crash) leaves the old file as it was.
#pragma once

#include <string>

namespace tournament {

class ReplacedFile {
  public:
    ReplacedFile() = default;
    ~ReplacedFile();  // removes a temporary file not committed
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // Starts writing `path`: a temporary file beside it (beside the file a
    // link leads to), with the old file's permissions. A path that is not a
    // regular file (a device, a pipe) cannot be replaced and is written
    // directly, as is a path that names a descriptor (/dev/stdout, /dev/fd/N),
    // appended to. Returns false, errno set, when the system refuses.
    bool open(const std::string& path);
    int fd() const noexcept { return fd_; }
    const std::string& target() const noexcept { return target_; }

    // Syncs the temporary file and renames it over the target; the
    // descriptor stays open (now on the target). Returns false, errno set,
    // after removing the temporary file.
    bool commit();
    // Removes the temporary file, if any, and closes the descriptor (the
    // destructor does the same).
    void discard();

  private:
    std::string target_, temporary_;
    int fd_ = -1;
    bool direct_ = false;
};

}  // namespace tournament
