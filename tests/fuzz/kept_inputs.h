// The inputs kept under tests/fuzz/ for a fuzz target: its seed corpus
// (seeds/<target>/) and the inputs that once made it fail
// (regressions/<target>/). The regression tests of the normal build replay
// them through the targets' entry functions, so that a kept input that fails
// again fails a test (under the sanitizer build with the report that found
// it).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace fuzz_support {

// The files of tests/fuzz/<kind>/<target>/ under `source_dir`, in name order
// (kind: "seeds" or "regressions"); none when the folder is absent.
inline std::vector<std::filesystem::path> kept_inputs(const std::string& source_dir,
                                                      const char* kind, const char* target) {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path dir =
        std::filesystem::path(source_dir) / "tests" / "fuzz" / kind / target;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(dir, error))
        if (file.is_regular_file()) files.push_back(file.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The bytes of a kept input; false when it cannot be read.
inline bool read_input(const std::filesystem::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A fuzz target by name, with its entry function.
struct FuzzTarget {
    const char* name;
    int (*entry)(const uint8_t*, size_t);
};

inline void PrintTo(const FuzzTarget& target, std::ostream* os) {
    *os << target.name;
}

// Runs every kept input of one kind through the target's entry function;
// returns how many there were.
inline int replay_kept_inputs(const std::string& source_dir, const FuzzTarget& target,
                              const char* kind) {
    int count = 0;
    for (const auto& path : kept_inputs(source_dir, kind, target.name)) {
        SCOPED_TRACE(path.string());
        std::string input;
        EXPECT_TRUE(read_input(path, input)) << "cannot read " << path;
        target.entry(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        ++count;
    }
    return count;
}

}  // namespace fuzz_support
