// The working directory the fuzz entries run in: a private directory of the
// process, made at its first use and removed when the process ends, emptied
// after every run; the previous working directory is restored. An input can
// then reach no file of the machine by a relative name, and no run leaves
// anything behind for the next. (Making and removing a directory for every
// input cost more than most inputs themselves.)
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace fuzz_support {

class SandboxDirectory {
  public:
    SandboxDirectory() {
        std::error_code error;
        previous_ = std::filesystem::current_path(error);
        if (chdir(root().path.c_str()) != 0) std::abort();
    }
    ~SandboxDirectory() {
        std::error_code error;
        std::filesystem::current_path(previous_, error);
        // Most runs leave nothing, and listing an empty directory is cheap.
        for (const auto& entry : std::filesystem::directory_iterator(root().path, error))
            std::filesystem::remove_all(entry.path(), error);
    }
    SandboxDirectory(const SandboxDirectory&) = delete;
    SandboxDirectory& operator=(const SandboxDirectory&) = delete;

  private:
    struct Root {
        std::string path;
        Root() {
            std::error_code error;
            path = (std::filesystem::temp_directory_path(error) / "zelkor-fuzz-XXXXXX").string();
            if (mkdtemp(path.data()) == nullptr) std::abort();
        }
        ~Root() {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    };
    static const Root& root() {
        static const Root the_root;
        return the_root;
    }

    std::filesystem::path previous_;
};

inline std::string_view as_text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline bool contains(std::string_view text, char c) {
    return text.find(c) != std::string_view::npos;
}

}  // namespace fuzz_support
