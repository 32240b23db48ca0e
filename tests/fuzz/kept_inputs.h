// The inputs kept under tests/fuzz/ for a fuzz target: its seed corpus
// (seeds/<target>/) and the inputs that once made it fail
// (regressions/<target>/). The regression tests of the normal build replay
// them through the targets' entry functions, so that a kept input that fails
// again fails a test (under the sanitizer build with the report that found
// it).
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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

}  // namespace fuzz_support
