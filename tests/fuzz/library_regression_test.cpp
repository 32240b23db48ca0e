// Replays, through the fuzz targets' own entry functions, every input kept in
// tests/fuzz for the targets on the public library and the programs built on
// it: the seed corpora and the inputs that once made a target fail. Under
// the sanitizer build a fault in any of them fails the test. The targets whose
// program is not built here (CLI11 missing) are left out.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/kept_inputs.h"

namespace {

using fuzz_support::FuzzTarget;

std::vector<FuzzTarget> library_targets() {
    std::vector<FuzzTarget> targets = {{"library", fuzz_library}};
#ifdef FUZZ_REPLAY_OPTIONS
    targets.push_back({"replay_options", fuzz_replay_options});
#endif
#ifdef FUZZ_RESUME
    targets.push_back({"resume", fuzz_resume});
#endif
    return targets;
}

class LibraryFuzzRegression : public testing::TestWithParam<FuzzTarget> {};

TEST_P(LibraryFuzzRegression, KeptInputsRunCleanly) {
    const FuzzTarget& target = GetParam();
    EXPECT_GT(fuzz_support::replay_kept_inputs(ZELKOR_SOURCE_DIR, target, "seeds"), 0)
        << "no seed corpus for " << target.name;
    fuzz_support::replay_kept_inputs(ZELKOR_SOURCE_DIR, target, "regressions");
}

INSTANTIATE_TEST_SUITE_P(Targets, LibraryFuzzRegression, testing::ValuesIn(library_targets()),
                         [](const testing::TestParamInfo<FuzzTarget>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
