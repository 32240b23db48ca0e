// Battles through the library against zelkor-server's own: fixed series, a
// fixed position, permutation, a seed taken as the program's clock second,
// three or more warriors, the result texts, warriors refused by other
// settings, and a failed allocation.
#include <gtest/gtest.h>
#include <zelkor/zelkor.h>

#include <new>

#include "lib_support.h"

namespace {

using libtest::example;
using libtest::run_server;
using zelkor::Error;
using zelkor::Settings;
using zelkor::Warrior;

// Each file is assembled for as many warriors as there are paths, because a source that names
// WARRIORS fits only a battle of that size. The order of the paths is kept, and with it each
// warrior's place in the battle.
std::vector<Warrior> load_all(const std::vector<std::string>& paths, const Settings& settings) {
    std::vector<Warrior> warriors;
    for (const std::string& path : paths)
        warriors.push_back(zelkor::load(path, settings, static_cast<int>(paths.size())));
    return warriors;
}

// The program's standard output for `options` and the files, against the
// library's text for the same battle.
void expect_program_output(const std::vector<std::string>& options,
                           const std::vector<std::string>& paths, bool koth,
                           const std::string& clock = "") {
    // Only the caller's options reach the library; -b and -k are added later, for the program
    // alone.
    const Settings settings = Settings::from_options(options);
    const std::vector<Warrior> warriors = load_all(paths, settings);
    std::optional<zelkor::Seed> seed;
    // Without a clock the seed stays unset, so the options must fix the positions themselves with
    // -f or -F, or nothing would tie the two runs together. stoll is needed for clock values
    // beyond 32 bits.
    if (!clock.empty()) seed = std::stoll(clock);
    const zelkor::BattleResult result = zelkor::battle(warriors, settings, seed);
    std::vector<std::string> args = options;
    // -b keeps the listings out of standard output, leaving only the result text to compare.
    args.push_back("-b");
    if (koth) args.push_back("-k");
    args.insert(args.end(), paths.begin(), paths.end());
    const libtest::ProgramRun run = run_server(args, clock);
    // A fatal failure returns from this helper only; the calling test goes on to its next battle.
    ASSERT_EQ(run.status, 0) << run.err;
    // Sorting affects the text and not the battle, so -o is looked up here and handed to
    // results(). The koth text takes no such argument.
    const bool sorted = std::find(options.begin(), options.end(), "-o") != options.end();
    EXPECT_EQ(koth ? result.koth() : result.results(sorted), run.out)
        << testing::PrintToString(args);
}

// Built before main, so example() must not depend on globals of other source files that need
// run-time initialization. The tests pick by index: 0 dwarf, 1 imp, 2 paper, 3 scanner.
const std::vector<std::string> kExamples = {example("dwarf.red"), example("imp.red"),
                                            example("paper.red"), example("scanner.red")};

// The loops play all 16 ordered pairs, so each warrior also meets itself and each pair is played
// from both places.
TEST(LibraryBattle, FixedSeriesEqualsTheProgram) {
    for (size_t i = 0; i < kExamples.size(); ++i)
        for (size_t j = 0; j < kExamples.size(); ++j)
            expect_program_output({"-f", "-r", "20"}, {kExamples[i], kExamples[j]}, true);
    expect_program_output({"-f", "-r", "20"}, {kExamples[0], kExamples[2]}, false);
    expect_program_output({"-f", "-r", "20", "-o"}, {kExamples[1], kExamples[3]}, false);
}

TEST(LibraryBattle, CorpusPairsEqualTheProgram) {
    const std::vector<std::string> files = libtest::corpus("94nop", 12, 70);
    if (files.empty()) GTEST_SKIP() << "corpus folder " << ZELKOR_CORPUS_DIR << " is absent";
    // Neighbours are paired and an odd last file is left out. Writing i + 1 < size() also copes
    // with an empty list, where size() - 1 would wrap round.
    for (size_t i = 0; i + 1 < files.size(); i += 2)
        expect_program_output({"-f", "-r", "10"}, {files[i], files[i + 1]}, true);
    // This folder is played under -8, which both sides receive through the options. If it yields
    // fewer than two files, the loop does nothing.
    const std::vector<std::string> old = libtest::corpus("88", 4, 100);
    for (size_t i = 0; i + 1 < old.size(); i += 2)
        expect_program_output({"-8", "-f", "-r", "10"}, {old[i], old[i + 1]}, true);
}

TEST(LibraryBattle, FixedPositionAndPermutationEqualTheProgram) {
    // -F sets the second warrior's load address, so these battles need no seed.
    expect_program_output({"-F", "4000", "-r", "10"}, {kExamples[0], kExamples[2]}, true);
    expect_program_output({"-F", "150", "-r", "7"}, {kExamples[3], kExamples[1]}, false);
    expect_program_output({"-P", "-F", "4000", "-r", "30"}, {kExamples[0], kExamples[3]}, true);
    expect_program_output({"-P", "-f", "-s", "800", "-l", "20", "-c", "800"},
                          {kExamples[1], kExamples[0]}, true);
}

TEST(LibraryBattle, SeedIsTheProgramsClockSecond) {
    // The values include a negative second and 4294967303, which is 2^32 + 7: a seed cut to 32
    // bits too early would become 7.
    for (const char* clock : {"1", "12345", "1700000000", "-5", "4294967303"})
        expect_program_output({"-r", "10"}, {kExamples[0], kExamples[2]}, true, clock);
    expect_program_output({"-r", "5"}, {kExamples[0], kExamples[1], kExamples[2]}, false, "99");
}

TEST(LibraryBattle, SeededBattlesRepeatAndMindTheGeneratorsFixedPoints) {
    const Settings settings = Settings::from_options({"-r", "12"});
    const std::vector<Warrior> w = load_all({kExamples[0], kExamples[3]}, settings);
    // One context is used for several battles, and its first must equal that of the free function,
    // which is given no context.
    zelkor::Battle context;
    const zelkor::BattleResult once = context.play(w, settings, 777);
    const zelkor::BattleResult twice = zelkor::battle(w, settings, 777);
    EXPECT_EQ(once.koth(), twice.koth());
    EXPECT_EQ(once.cycles, twice.cycles);
    // 0 and 2147483647 both start the generator at 0: the same battle.
    EXPECT_EQ(context.play(w, settings, 0).koth(), context.play(w, settings, 2147483647).koth());
    // Pair seeds avoid both and do not depend on the order of the pair.
    for (uint64_t a : {0ull, 1ull, 0xffffffffffffffffull}) {
        // The result must lie in 1 to 2147483646, which leaves out both seeds that start the
        // generator at 0. The values of a cover zero, one and all 64 bits set.
        const zelkor::Seed seed = zelkor::pair_seed(42, a, 7);
        EXPECT_GT(seed, 0);
        EXPECT_LT(seed, 2147483647);
        EXPECT_EQ(seed, zelkor::pair_seed(42, 7, a));
    }
    // Swapping the last two arguments changes nothing, but changing the first must change the
    // seed.
    EXPECT_NE(zelkor::pair_seed(1, 2, 3), zelkor::pair_seed(2, 2, 3));
}

TEST(LibraryBattle, ManyWarriorsEqualTheProgram) {
    expect_program_output({"-f", "-r", "10"}, {kExamples[0], kExamples[1], kExamples[2]}, false);
    expect_program_output({"-f", "-r", "10"}, kExamples, true);
    expect_program_output({"-f", "-r", "10", "-o", "-=", "S*2"}, kExamples, false);
    // A lone warrior is a valid battle too.
    expect_program_output({"-f", "-r", "3"}, {kExamples[1]}, false);
    const std::vector<std::string> files = libtest::corpus("94nop", 6, 50);
    // Runs only when the corpus yields all six files; otherwise this part is passed over without a
    // skip notice.
    if (files.size() == 6) expect_program_output({"-f", "-r", "5"}, files, true);
}

TEST(LibraryBattle, OutcomeCountsAndPairResults) {
    const Settings settings = Settings::from_options({"-f", "-r", "20"});
    const std::vector<Warrior> w = load_all({kExamples[0], kExamples[1]}, settings);
    const zelkor::BattleResult r = zelkor::battle(w, settings);
    ASSERT_EQ(r.warriors.size(), 2u);
    EXPECT_EQ(r.rounds, 20);
    EXPECT_GT(r.cycles, 0);
    // Each round counts exactly once for each warrior, as a win, a tie or a loss.
    for (const auto& o : r.warriors) EXPECT_EQ(o.wins + o.ties + o.losses, 20);
    EXPECT_EQ(r.warriors[0].wins, r.warriors[1].losses);
    // The default score of two warriors is 3 for a win and 1 for a tie: 12 wins and 5 ties would
    // give 41.
    EXPECT_EQ(r.warriors[0].score, 3 * r.warriors[0].wins + r.warriors[0].ties);
    EXPECT_EQ(r.names[0], "Pebble");
    zelkor::Battle context;
    // play_pair must count the same as the full battle. The comparison holds because -f gives both
    // calls the same series of positions.
    const zelkor::Battle::PairResult pair = context.play_pair(w[0], w[1], settings);
    EXPECT_EQ(pair.a_wins, r.warriors[0].wins);
    EXPECT_EQ(pair.b_wins, r.warriors[1].wins);
    EXPECT_EQ(pair.ties, r.warriors[0].ties);
}

TEST(LibraryBattle, WarriorsAssembledForOtherSettingsAreRefused) {
    const Settings hill;
    const Warrior imp = zelkor::load(example("imp.red"), hill);
    const Warrior dwarf = zelkor::load(example("dwarf.red"), hill);
    const Settings small = Settings::from_options({"-s", "800"});
    // The core size always matters, even to a source that never names it, unlike the rounds and
    // cycles below.
    EXPECT_FALSE(imp.fits(small, 2));
    try {
        zelkor::battle({imp, dwarf}, small);
        ADD_FAILURE() << "played";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), Error::Kind::Battle);
        EXPECT_NE(std::string(error.what()).find("core size"), std::string::npos) << error.what();
    }
    // Other rounds and cycles do not matter to a source that never named them
    const Settings longer = Settings::from_options({"-r", "9", "-c", "1000"});
    EXPECT_TRUE(imp.fits(longer, 2));
    EXPECT_EQ(zelkor::battle({imp, dwarf}, longer, 5).rounds, 9);
    // ... but do to one that did.
    const Warrior counted = zelkor::assemble(";assert ROUNDS > 0\nmov 0, 1\n", hill, "r.red");
    std::string why;
    // On a refusal, fits writes the reason to the string, here with the name of the constant that
    // differs.
    EXPECT_FALSE(counted.fits(longer, 2, &why));
    EXPECT_NE(why.find("ROUNDS"), std::string::npos) << why;
    EXPECT_TRUE(counted.fits(hill, 2));
    EXPECT_FALSE(counted.fits(Settings::from_options({"-8"}), 2));
    const Warrior many = zelkor::assemble("dat WARRIORS, 0\n", hill, "w.red", 2);
    EXPECT_TRUE(many.fits(hill, 2));
    EXPECT_FALSE(many.fits(hill, 3));
    // The count checked is the number of warriors handed in, 3, while these were assembled for 2.
    EXPECT_THROW(zelkor::battle({many, many, many}, hill), Error);
    // A default-constructed warrior was never assembled and is refused, as is an empty battle on
    // the next line.
    EXPECT_THROW(zelkor::battle({Warrior(), imp}, hill), Error);
    EXPECT_THROW(zelkor::battle(std::span<const Warrior>(), hill), Error);
}

TEST(LibraryBattle, RegistersAsTheProgramLeavesThemForWarriorOne) {
    // Warrior 1 of the program is assembled with W and S as the score check
    // leaves them (2 and 2); later warriors with cleared registers.
    libtest::TempDir dir;
    // W is no label here, so it is read as the register: the line becomes jmp 2, past the two
    // instructions, in first place, and jmp 0, onto itself, in a later one.
    const std::string regs = dir.write("regs.red", ";name Regs\njmp W\ndat 0, 0\n");
    const std::string imp = example("imp.red");
    const libtest::ProgramRun run = run_server({"-r", "0", regs, regs});
    const Warrior w = zelkor::load(regs, {});
    // Only the first listing is compared, since the program's second copy is assembled with W
    // cleared.
    EXPECT_EQ(run.out.substr(0, w.listing().size()), w.listing());
    // The same file is played in both places, so the library must give it the right value of W for
    // each.
    expect_program_output({"-f", "-r", "6"}, {regs, imp}, true);
    expect_program_output({"-f", "-r", "6"}, {imp, regs}, true);
    // Another score formula can leave other register values, so a source that reads W no longer
    // fits.
    EXPECT_FALSE(w.fits(Settings::from_options({"-=", "S"}), 2));
}

TEST(LibraryBattle, FailedAllocationIsAnErrorAndTheProcessGoesOn) {
    const Settings huge = Settings::from_options({"-s", "4000000", "-r", "1", "-f"});
    // Both warriors are loaded before the limit is set, so that only the battles can run into it.
    const Warrior a = zelkor::load(example("imp.red"), huge);
    const Warrior b = zelkor::load(example("dwarf.red"), huge);
    zelkor::Battle context;
    // The limit is 1048576 bytes, less than one byte for each of the 4000000 cells, so the core
    // cannot be allocated.
    zelkor::set_allocation_limit(1 << 20);
    EXPECT_THROW(context.play(std::vector<Warrior>{a, b}, huge), std::bad_alloc);
    EXPECT_THROW(context.play_pair(a, b, huge), std::bad_alloc);
    // Zero lifts the limit. The checks above are non-fatal, so this line is reached even if one of
    // them fails and later tests are not left with the limit.
    zelkor::set_allocation_limit(0);
    // Only the cycles are small: the core keeps its 4000000 cells, so the context that failed must
    // now allocate in full. After 10 cycles both warriors are still alive, which makes the single
    // round a tie.
    const Settings small = Settings::from_options({"-s", "4000000", "-r", "1", "-f", "-c", "10"});
    EXPECT_EQ(context.play_pair(a, b, small).ties, 1);
}

}  // namespace
