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

using fuzz_support::FuzzTarget;

constexpr FuzzTarget FUZZ_TARGETS[] = {
    {"assembler", fuzz_assembler},
    {"options", fuzz_options},
    {"evaluator", fuzz_evaluator},
    {"debugger", fuzz_debugger},
};

class FuzzRegression : public testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzRegression, KeptInputsRunCleanly) {
    const FuzzTarget& target = GetParam();
    EXPECT_GT(fuzz_support::replay_kept_inputs(ZELKOR_SOURCE_DIR, target, "seeds"), 0)
        << "no seed corpus for " << target.name;
    fuzz_support::replay_kept_inputs(ZELKOR_SOURCE_DIR, target, "regressions");
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, testing::ValuesIn(FUZZ_TARGETS),
                         [](const testing::TestParamInfo<FuzzTarget>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

// The bounds the fuzz targets set on the assembler's work: below them a
// source assembles as the programs assemble it, past them it ends in the
// message the assembler's own bounds give; unset, they change nothing.
#include "tests/asm_fixture.h"

namespace {

TEST(FuzzHarnessBounds, AssemblerWorkBoundEndsLongExpansions) {
    // Twenty expansions of a comment line and one instruction: 21 lines
    // for the FOR body, 24 in all.
    const std::string source = ";assert 1\nn FOR 20\n; nothing\nROF\nDAT 0, 0\n";

    auto unbounded = make_program();
    const AsmRun plain = assemble_text(*unbounded, source);
    EXPECT_EQ(plain.value, 0) << plain.err;

    auto roomy = make_program();
    roomy->assembler.expanded_lines_bound = 100;
    roomy->assembler.encode_work_bound = 100;
    const AsmRun within = assemble_text(*roomy, source);
    EXPECT_EQ(within.value, 0) << within.err;
    EXPECT_EQ(within.err, plain.err);

    auto tight = make_program();
    tight->assembler.expanded_lines_bound = 10;
    const AsmRun past = assemble_text(*tight, source);
    EXPECT_EQ(past.value, 3);

    // Past the bound the message is the one a million lines give.
    auto huge = make_program();
    const AsmRun endless = assemble_text(*huge, ";assert 1\nn FOR 2000000\n; x\nROF\nDAT 0, 0\n");
    EXPECT_EQ(endless.value, 3);
    EXPECT_EQ(past.err.substr(past.err.find('\n') + 1, 40),
              endless.err.substr(endless.err.find('\n') + 1, 40));
}

TEST(FuzzHarnessBounds, EncodeWorkBoundEndsLongReplacements) {
    // Six label references, each one replacement.
    const std::string source = ";assert 1\na DAT a, a\nb DAT a, b\nc DAT b, c\n";
    auto unbounded = make_program();
    EXPECT_EQ(assemble_text(*unbounded, source).value, 0);
    auto tight = make_program();
    tight->assembler.encode_work_bound = 2;
    EXPECT_EQ(assemble_text(*tight, source).value, 3);
}

}  // namespace
