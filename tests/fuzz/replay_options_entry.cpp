// The fuzz entry of zelkor-replay's command line: the words of the input
// (one a line) read as the program reads its arguments, then its battle
// words made into settings and checked for the warriors named, as the program
// does before it plays; no battle is played and no file written.
//
// Only replay::UsageError and zelkor::Error may come out of it. Beyond the
// sanitizers the entry checks that an accepted command line is in the ranges
// the manual gives and reads the same a second time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "replay/command_line.h"
#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/sandbox.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

bool same_line(const replay::CommandLine& x, const replay::CommandLine& y) {
    return x.battle_words == y.battle_words && x.warriors == y.warriors && x.seed == y.seed &&
           x.round == y.round && x.png == y.png && x.html == y.html &&
           x.recording_limit_mb == y.recording_limit_mb && x.help == y.help &&
           x.version == y.version;
}

}  // namespace

int fuzz_replay_options(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz_support::as_text(data, size);
    // "-@ file" opens files by name: without a "/" only names inside the
    // empty sandbox can be reached.
    if (fuzz_support::contains(text, '/')) return FUZZ_INPUT_REFUSED;
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }

    fuzz_support::SandboxDirectory sandbox;
    replay::CommandLine line;
    try {
        line = replay::parse_command_line(words);
    } catch (const replay::UsageError&) {
        return 0;
    }
    check(same_line(line, replay::parse_command_line(words)));
    check(line.round >= 1);
    check(line.recording_limit_mb >= 1 && line.recording_limit_mb <= 4096);

    const int count = static_cast<int>(line.warriors.size());
    try {
        zelkor::Settings base;
        base.rounds = line.round;
        const zelkor::Settings settings = zelkor::Settings::from_options(line.battle_words, base);
        if (count >= 1 && count <= 36) {
            const zelkor::Settings checked = settings.checked(count);
            check(checked.rounds >= 0 && checked.core_size >= 1);
        }
    } catch (const zelkor::Error&) {
    }
    return 0;
}
