// The texts of a battle's result: the program's own result printers run on a
// record rebuilt from the outcome, so the bytes are the program's.
#include "sim/results.h"

#include "eval/eval.h"
#include "lib/internal.h"

namespace zelkor {

namespace {

// An engine record holding what the printers read: the settings, names,
// authors and counters.
std::unique_ptr<Program> record_of(const BattleResult& result, bool sorted) {
    const int count = static_cast<int>(result.warriors.size());
    if (count < 1 || count > MAX_WARRIORS || result.names.size() != result.warriors.size() ||
        result.authors.size() != result.warriors.size())
        throw Error(Error::Kind::Battle,
                    "The result does not describe a battle of 1 to 36 warriors");
    auto program = std::make_unique<Program>();
    program->settings = detail::to_run_settings(result.settings, count);
    program->settings.sort_results = sorted ? 1 : 0;
    for (int w = 0; w < count; ++w) {
        const WarriorOutcome& outcome = result.warriors[static_cast<size_t>(w)];
        ::Warrior& warrior = program->warriors[static_cast<size_t>(w)];
        warrior.name = result.names[static_cast<size_t>(w)];
        warrior.author = result.authors[static_cast<size_t>(w)];
        for (int k = 0; k < count && k < static_cast<int>(outcome.survived.size()); ++k)
            warrior.results[static_cast<size_t>(k)] = outcome.survived[static_cast<size_t>(k)];
        for (int j = 0; j + 1 < count && j < static_cast<int>(outcome.died.size()); ++j)
            warrior.results[static_cast<size_t>(count + j)] = outcome.died[static_cast<size_t>(j)];
    }
    return program;
}

}  // namespace

std::string BattleResult::koth() const {
    auto program = record_of(*this, false);
    detail::MemoryStream out;
    program->io.out = out.file();
    print_koth_results(*program);
    return out.text();
}

std::string BattleResult::results(bool sorted) const {
    auto program = record_of(*this, sorted);
    detail::MemoryStream out;
    print_results(*program, out.file());
    return out.text();
}

}  // namespace zelkor
