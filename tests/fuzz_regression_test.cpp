// Replays, through the fuzz targets' own entry functions, every input kept in
// tests/fuzz for the targets on the full build: the seed corpora and the
// inputs that once made a target fail (tests/fuzz/regressions/<target>/).
// Under the sanitizer build a fault in any of them fails the test. (The
// targets on the public library are replayed by tests/fuzz/library_regression_test.cpp,
// the results-file target by the runner's tests.)
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/kept_inputs.h"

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

// Runs every kept input of one kind; returns how many there were.
int replay(const FuzzTarget& target, const char* kind) {
    int count = 0;
    for (const auto& path : fuzz_support::kept_inputs(ZELKOR_SOURCE_DIR, kind, target.name)) {
        SCOPED_TRACE(path.string());
        std::string input;
        EXPECT_TRUE(fuzz_support::read_input(path, input)) << "cannot read " << path;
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
