// Assembles every warrior of the corpus under the settings of its folder and
// compares, per folder, how many assemble cleanly, with warnings only, and
// with errors against the recorded counts. Each file gets a fresh Program
// with captured streams, in process, so the sweep takes about a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>

#include "tests/asm_fixture.h"

namespace {

namespace fs = std::filesystem;

// The defaulted comparison covers all three tallies, so one EXPECT_EQ checks a whole folder.
struct Counts {
    int clean = 0;
    int warnings = 0;
    int errors = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
};

struct FolderCase {
    // The settings text serves just the trace and the printed report; apply is what changes the
    // run. Both must be edited together or the report misleads.
    const char* folder;
    const char* settings;                     // as on the command line
    std::function<void(RunSettings&)> apply;  // the same, applied
    Counts expected;
};

// Directory iteration has no guaranteed order, so the list is sorted to make the sweep and its
// example files repeatable. Any regular file other than README.md counts as a warrior, so a stray
// file would shift the totals.
std::vector<fs::path> warrior_files(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() != "README.md")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(AsmCorpus, EveryWarriorAssemblesUnderItsFolderSettings) {
    const std::string corpus = corpus_dir();
    if (corpus.empty()) GTEST_SKIP() << "warrior corpus not found beside the project";

    // The "88" folder is swept twice, once with the defaults and once under the '88 rules, and
    // must come out clean both ways.
    const FolderCase folders[] = {
        {"94nop", "defaults", [](RunSettings&) {}, {895, 0, 0}},
        {"fsh94nop", "defaults", [](RunSettings&) {}, {102, 0, 0}},
        {"88", "defaults", [](RunSettings&) {}, {552, 0, 0}},
        {"88", "-8", [](RunSettings& s) { s.icws88 = 1; }, {552, 0, 0}},
        {"lp",
         "-p 8 -l 200 -d 200",
         [](RunSettings& s) {
             s.max_processes = 8;
             s.max_length = 200;
             s.min_distance = 200;
         },
         {108, 0, 0}},
    };
    for (const FolderCase& folder : folders) {
        SCOPED_TRACE(std::string(folder.folder) + " with " + folder.settings);
        Counts counts;
        std::map<std::string, std::string> error_examples;  // message -> first file
        for (const fs::path& file : warrior_files(fs::path(corpus) / folder.folder)) {
            // A new Program per file keeps settings, registers and labels of one warrior from
            // affecting the next.
            auto program = make_program();
            folder.apply(program->settings);
            const AsmRun run = assemble_named(*program, file.string());
            const Warrior& warrior = program->warriors[0];
            // Both an aborted run and a nonzero return value count as an error, whatever warnings
            // came with it.
            if (run.ended || run.value != 0) {
                ++counts.errors;
                const size_t at = run.err.find("\n        ");
                if (at != std::string::npos) {
                    // The search string is a newline and eight blanks, 9 characters, so the
                    // message starts at at + 9 and runs to the next newline.
                    const std::string message =
                        run.err.substr(at + 9, run.err.find('\n', at + 9) - at - 9);
                    // emplace leaves an existing key alone, so the first file in sorted order
                    // stays as the example.
                    error_examples.emplace(message, file.filename().string());
                }
                // A source with errors must leave no code length behind.
                EXPECT_EQ(warrior.length, 0) << file;
                continue;
            }
            // Counted as a warning first, then moved to clean if the error stream stayed empty.
            ++counts.warnings;
            if (run.err.empty()) {
                --counts.warnings;
                ++counts.clean;
            }
            // Whatever assembles keeps the cell invariants.
            EXPECT_GE(warrior.length, 1) << file;
            EXPECT_LE(warrior.length, program->settings.max_length) << file;
            EXPECT_EQ(warrior.code.size(), static_cast<size_t>(warrior.length)) << file;
            for (const CoreCell& cell : warrior.code) {
                // Operands must already be folded into the core and the instruction must carry a
                // real modifier.
                EXPECT_TRUE(cell.a_value >= 0 && cell.a_value < program->settings.core_size &&
                            cell.b_value >= 0 && cell.b_value < program->settings.core_size &&
                            cell.instruction <= LAST_INSTRUCTION &&
                            modifier_of(cell.instruction) != MOD_NONE)
                    << file << ": " << cell_text(cell);
            }
        }
        std::cout << "[ corpus   ] " << folder.folder << " (" << folder.settings
                  << "): " << counts.clean << " clean, " << counts.warnings << " warnings only, "
                  << counts.errors << " with errors\n";
        for (const auto& [message, example] : error_examples)
            std::cout << "[ corpus   ]   \"" << message << "\" e.g. " << example << "\n";
        // A non-fatal check, so a mismatch in one folder still lets the remaining folders run.
        EXPECT_EQ(counts, folder.expected) << counts.clean << " clean, " << counts.warnings
                                           << " warnings only, " << counts.errors << " with errors";
    }
}

}  // namespace
