// The fuzz entry of the public library (include/zelkor/zelkor.h), the way the
// runner, the replay and the hill server use it: option words into Settings,
// a source assembled for them, a battle on a context that is reused from one
// input to the next, and a round watched through an observer.
//
// Input: a first byte of choices, then a line of option words (split at
// spaces and tabs), then the warrior's source.
//   bit 0   two warriors (else one)
//   bit 1   the second warrior is the same source (else a built-in imp)
//   bit 2   also watch one round through an observer
//   bits 4-7  the placement seed
//
// Only zelkor::Error may come out of the library here. Beyond the sanitizers
// the entry checks what must hold: a battle on the reused context gives what
// one on a fresh context gives, play_pair gives the same numbers, every
// warrior's rounds add up, and an observer sees only cells of the core and
// warriors of the battle.
#include <zelkor/zelkor.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/sandbox.h"

namespace {

using fuzz_support::as_text;
using fuzz_support::contains;

[[noreturn]] void fault() {
    __builtin_trap();
}

void check(bool condition) {
    if (!condition) fault();
}

std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

// Whether `word` appears in `text` in any case.
bool contains_any_case(std::string_view text, std::string_view word) {
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < word.size() && (text[i + k] | 0x20) == word[k]) ++k;
        if (k == word.size()) return true;
    }
    return false;
}

bool same_outcomes(const zelkor::BattleResult& x, const zelkor::BattleResult& y) {
    if (x.rounds != y.rounds || x.cycles != y.cycles || x.warriors.size() != y.warriors.size() ||
        x.names != y.names || x.authors != y.authors || !(x.settings == y.settings))
        return false;
    for (size_t w = 0; w < x.warriors.size(); ++w) {
        const zelkor::WarriorOutcome& a = x.warriors[w];
        const zelkor::WarriorOutcome& b = y.warriors[w];
        if (a.wins != b.wins || a.ties != b.ties || a.losses != b.losses || a.score != b.score ||
            a.survived != b.survived || a.died != b.died)
            return false;
    }
    return true;
}

class CheckingObserver : public zelkor::RoundObserver {
  public:
    CheckingObserver(int32_t core_size, int warriors) : core_size_(core_size), warriors_(warriors) {}
    void round_started(std::span<const int32_t> positions) override {
        check(static_cast<int>(positions.size()) == warriors_);
        for (int32_t position : positions) check_address(position);
    }
    void executing(int warrior, int32_t pc, int64_t step) override {
        check_warrior(warrior);
        check_address(pc);
        check(step == steps_);
        ++steps_;
    }
    void accessed(int warrior, zelkor::Access, int32_t address) override {
        check_warrior(warrior);
        check_address(address);
    }
    void executed(int warrior, int32_t processes) override {
        check_warrior(warrior);
        check(processes >= 0);
    }
    void died(int warrior, int64_t step) override {
        check_warrior(warrior);
        check(step >= 0 && step < steps_);
    }
    int64_t steps() const { return steps_; }

  private:
    void check_address(int32_t address) const { check(address >= 0 && address < core_size_); }
    void check_warrior(int warrior) const { check(warrior >= 0 && warrior < warriors_); }

    int32_t core_size_;
    int warriors_;
    int64_t steps_ = 0;
};

// The context every input plays on: it keeps its buffers from the inputs
// before, as a runner's thread does from one pair to the next.
zelkor::Battle& reused_context() {
    static zelkor::Battle context;
    return context;
}

}  // namespace

int fuzz_library(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choices = data[0];
    std::string_view rest = as_text(data + 1, size - 1);
    const size_t line_end = rest.find('\n');
    const std::string_view words_line = rest.substr(0, line_end);
    const std::string_view source =
        line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 1);
    // Options files are opened by name: without a "/" only names inside the
    // empty sandbox can be reached. FOR loops that run to the assembler's
    // bound of a million lines take seconds here; the assembler target
    // covers them with a lower bound.
    if (contains(words_line, '/') || contains_any_case(source, "for")) return FUZZ_INPUT_REFUSED;

    const int count = (choices & 1) ? 2 : 1;
    const zelkor::Seed seed = (choices >> 4) * 2654435761u % 4294967296u;
    fuzz_support::SandboxDirectory sandbox;
    try {
        zelkor::Settings settings = zelkor::Settings::from_options(split_words(words_line));
        // Small battles keep an input short; big cores only cost time.
        if (settings.core_size > 8000) return FUZZ_INPUT_REFUSED;
        if (settings.rounds > 3) settings.rounds = 3;
        if (settings.cycles > 2000) settings.cycles = 2000;
        if (settings.processes > 256) settings.processes = 256;
        const zelkor::Settings checked = settings.checked(count);
        check(checked.checked(count) == checked);

        std::vector<zelkor::Warrior> warriors;
        warriors.push_back(zelkor::assemble(source, checked, "fuzz.red", count));
        if (count == 2)
            warriors.push_back((choices & 2) ? warriors[0]
                                             : zelkor::assemble("mov 0, 1\n", checked, "imp.red", 2));
        for (const zelkor::Warrior& warrior : warriors) {
            check(warrior.valid() && warrior.fits(checked, count));
            check(warrior.length() >= 0 && warrior.length() <= checked.max_length);
            check(!warrior.listing().empty());
        }

        const zelkor::BattleResult reused = reused_context().play(warriors, checked, seed);
        const zelkor::BattleResult fresh = zelkor::battle(warriors, checked, seed);
        check(same_outcomes(reused, fresh));
        check(reused.koth() == fresh.koth() && reused.results() == fresh.results());
        check(reused.rounds == checked.rounds);
        for (const zelkor::WarriorOutcome& outcome : reused.warriors)
            check(outcome.wins + outcome.ties + outcome.losses == reused.rounds);
        if (count == 2) {
            const zelkor::Battle::PairResult pair =
                reused_context().play_pair(warriors[0], warriors[1], checked, seed);
            check(pair.a_wins == reused.warriors[0].wins && pair.b_wins == reused.warriors[1].wins &&
                  pair.ties == reused.warriors[0].ties);
        }
        if (choices & 4) {
            CheckingObserver observer(checked.core_size, count);
            const zelkor::RoundOutcome round =
                zelkor::watch_round(warriors, checked, checked.rounds, observer, seed);
            check(round.round == checked.rounds && round.steps == observer.steps());
            check(static_cast<int>(round.alive.size()) == count &&
                  static_cast<int>(round.died_at.size()) == count);
        }
    } catch (const zelkor::Error&) {
    }
    return 0;
}
