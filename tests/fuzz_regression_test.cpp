// Replays, through the fuzz targets' own entry functions, every input kept in
// tests/fuzz: the seed corpora and the inputs that once crashed a target
// (tests/fuzz/regressions/<target>/). Under the sanitizer build a fault in any
// of them fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/fuzz/fuzz_entries.h"
#include "tests/support.h"

namespace {

struct FuzzTarget {
    const char* name;
    int (*entry)(const uint8_t*, size_t);
};

constexpr FuzzTarget FUZZ_TARGETS[] = {
    {"assembler", fuzz_assembler},
    {"options", fuzz_options},
    {"evaluator", fuzz_evaluator},
    {"debugger", fuzz_debugger},
};

void PrintTo(const FuzzTarget& target, std::ostream* os) {
    *os << target.name;
}

class FuzzRegression : public testing::TestWithParam<FuzzTarget> {};

// Runs every file of tests/fuzz/<kind>/<target>/; returns how many there were.
int replay(const FuzzTarget& target, const char* kind) {
    std::filesystem::path dir =
        std::filesystem::path(ZELKOR_SOURCE_DIR) / "tests" / "fuzz" / kind / target.name;
    if (!std::filesystem::is_directory(dir)) return 0;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const std::string input = read_file(entry.path().string());
        SCOPED_TRACE(entry.path().string());
        target.entry(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        ++count;
    }
    return count;
}

TEST_P(FuzzRegression, KeptInputsRunCleanly) {
    const FuzzTarget& target = GetParam();
    EXPECT_GT(replay(target, "seeds"), 0) << "no seed corpus for " << target.name;
    replay(target, "regressions");
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, testing::ValuesIn(FUZZ_TARGETS),
                         [](const testing::TestParamInfo<FuzzTarget>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
