// What a caller gives the library from outside a source or a battle:
// constants that the source sees as EQUs at its top, and the hook a battle
// context calls between rounds.
#include <gtest/gtest.h>
#include <zelkor/zelkor.h>

#include <stdexcept>

#include "lib_support.h"

namespace {

using zelkor::Constant;
using zelkor::Settings;
using zelkor::Warrior;

// The source uses STEP and OFFSET but defines neither, so it assembles only when both are
// supplied, as constants or as EQU lines in front.
const std::string kStepper =
    ";name Stepper\n;assert 1\nloop add #STEP, ptr\n mov.i bomb, @ptr\n jmp loop\n"
    "ptr dat 0, OFFSET\nbomb dat 0, 0\n";

TEST(OutsideConstants, AreTheEqusOfTheSourcesTop) {
    const Settings settings = Settings::from_options({"-r", "3"});
    const std::vector<Constant> constants = {{"STEP", 3023}, {"OFFSET", -17}};
    const Warrior given = zelkor::assemble(kStepper, settings, "stepper.red", 2, constants);
    const Warrior written =
        zelkor::assemble("STEP EQU 3023\nOFFSET EQU -17\n" + kStepper, settings, "stepper.red");
    EXPECT_EQ(given.listing(), written.listing());
    EXPECT_EQ(given.diagnostics(), written.diagnostics());
    ASSERT_EQ(given.constants().size(), 2u);
    EXPECT_EQ(given.constants()[1].name, "OFFSET");
    EXPECT_EQ(given.constants()[1].value, -17);
    EXPECT_EQ(given.source(), kStepper);
    // The constants are part of the identity, so that variants differ.
    const Warrior other = zelkor::assemble(kStepper, settings, "stepper.red", 2,
                                           std::vector<Constant>{{"STEP", 3044}, {"OFFSET", -17}});
    // Both sources have the same text and only STEP differs, 3023 against 3044, so a hash of the
    // text alone would fail here.
    EXPECT_NE(given.source_hash(), other.source_hash());
    EXPECT_NE(given.listing(), other.listing());
    EXPECT_THROW(zelkor::assemble(kStepper, settings), zelkor::Error);

    libtest::TempDir dir;
    const std::string path = dir.write("stepper.red", kStepper);
    EXPECT_EQ(zelkor::load(path, settings, 2, constants).listing(), given.listing());
    EXPECT_THROW(zelkor::load(path, settings, 2, {}), zelkor::Error);
}

TEST(OutsideConstants, NamesTheSourceCouldNotDefineAreRefused) {
    const Settings settings;
    // Instruction, modifier and directive words are refused in upper, lower or mixed case, as are
    // predefined names and spellings that do not form one identifier.
    for (const char* name :
         {"MOV", "spl", "Ab", "EQU", "for", "ORG", "CORESIZE", "CURLINE", "1X", "A-B", "", "X Y"}) {
        const std::vector<Constant> constants = {{name, 1}};
        // The source never mentions the constant, so the name alone causes the throw. A bad
        // argument gives std::invalid_argument, while a source with undefined names gives
        // zelkor::Error.
        EXPECT_THROW(zelkor::assemble(";assert 1\ndat 0, 0\n", settings, "", 2, constants),
                     std::invalid_argument)
            << name;
    }
    const std::vector<Constant> twice = {{"X", 1}, {"X", 2}};
    EXPECT_THROW(zelkor::assemble("dat 0, X\n", settings, "", 2, twice), std::invalid_argument);
    // Predefined names are case-sensitive: CORESIZE is refused above, but coresize is free.
    // INT32_MIN tries the low end of the 32-bit range.
    const std::vector<Constant> fine = {{"coresize", 5}, {"_x", INT32_MIN}};
    EXPECT_NO_THROW(zelkor::assemble(";assert 1\ndat coresize, _x\n", settings, "", 2, fine));
}

TEST(BetweenRounds, TheHookRunsBetweenRoundsAndWhatItThrowsEndsTheBattle) {
    const Settings settings = Settings::from_options({"-r", "5", "-f"});
    const Warrior imp = zelkor::load(libtest::example("imp.red"), settings);
    zelkor::Battle battle;
    const zelkor::BattleResult plain = battle.play({&imp, 1}, settings);
    int calls = 0;
    battle.set_between_rounds([&] { ++calls; });
    const Warrior pair[2] = {imp, imp};
    const zelkor::BattleResult hooked = battle.play(pair, settings);
    // Five rounds have four gaps: the hook does not run before the first round or after the last.
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(hooked.warriors[0].ties, 5);
    EXPECT_EQ(battle.play({&imp, 1}, settings).warriors[0].survived, plain.warriors[0].survived);

    calls = 0;
    battle.set_between_rounds([&] {
        if (++calls == 2) throw std::runtime_error("stop");
    });
    // The hook throws in the gap after round 2 of 5. The exception reaches the caller with its own
    // type, and the count stays at 2 because no later round is played.
    EXPECT_THROW(battle.play_pair(imp, imp, settings), std::runtime_error);
    EXPECT_EQ(calls, 2);
    // The context plays on after a battle the hook ended.
    battle.set_between_rounds(nullptr);
    EXPECT_EQ(battle.play_pair(imp, imp, settings).ties, 5);
}

}  // namespace
