// Reading zelkor-replay's command line (see command_line.h).
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string_view>

namespace replay {
namespace {

// zelkor's option letters that take the next word as their value.
bool takes_value(std::string_view word) {
    // Only the last letter counts: "-r" takes the next word, while "-r5" ends in 5 and already
    // holds its value. The word must not be empty, which the caller ensures.
    return std::string_view("rscpldFS=Q@").find(word.back()) != std::string_view::npos;
}

// This tool's options that take a value (given as the next word unless
// written "--name=value").
bool long_takes_value(std::string_view word) {
    // The whole word must match, so "--seed=7" is not found here and leaves the next word alone.
    for (const char* name : {"--round", "--seed", "--png", "--html", "--recording-limit"})
        if (word == name) return true;
    return false;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& words) {
    CommandLine line;
    std::vector<std::string> own;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            // Everything after "--" is taken as a file name, even a word that starts with "-".
            line.warriors.insert(line.warriors.end(), words.begin() + i + 1, words.end());
            break;
        }
        // Tested before the single dash, which would match these words too.
        if (word.rfind("--", 0) == 0) {
            own.push_back(word);
            // The value moves along even if it starts with "-", and ++i keeps the loop from
            // sorting it again. An option that is the last word goes alone, and CLI11 reports the
            // missing value.
            if (long_takes_value(word) && i + 1 < words.size()) own.push_back(words[++i]);
        } else if (word.size() > 1 && word[0] == '-') {
            line.battle_words.push_back(word);
            // "-r 5" puts both words here in order; a final "-r" goes in alone.
            if (takes_value(word) && i + 1 < words.size()) line.battle_words.push_back(words[++i]);
        } else if (word == "-") {
            throw UsageError("warriors are read from files; standard input (\"-\") cannot be used");
        } else {
            line.warriors.push_back(word);
        }
    }

    CLI::App app("zelkor-replay");
    // Called without a name, this removes CLI11's own help flag, which would throw during parsing
    // and end up as a UsageError. The plain flag below just sets line.help.
    app.set_help_flag();
    app.add_flag("--help", line.help);
    app.add_flag("--version", line.version);
    app.add_option("--round", line.round)->check(CLI::Range(1, INT32_MAX));
    app.add_option("--seed", line.seed);
    // For a CLI11 check, an empty result means the value is accepted; any other text is the
    // complaint.
    app.add_option("--png", line.png)->check([](const std::string& v) {
        return v.empty() ? std::string("a file name is needed") : std::string();
    });
    app.add_option("--html", line.html)->check([](const std::string& v) {
        return v.empty() ? std::string("a file name is needed") : std::string();
    });
    app.add_option("--recording-limit", line.recording_limit_mb)->check(CLI::Range(1, 4096));
    // CLI11 takes words from the back of a vector, so they must be reversed: "--round", "3"
    // becomes "3", "--round".
    std::reverse(own.begin(), own.end());
    try {
        app.parse(own);
    } catch (const CLI::ParseError& error) {
        // Callers see one exception type for both CLI11's complaints and the "-" refused above.
        throw UsageError(error.what());
    }
    return line;
}

std::string usage_text() {
    return R"(Usage: zelkor-replay [battle options] [--round N] [--seed N] [--png FILE] [--html FILE] WARRIOR...

Plays a battle of 1 to 36 warriors up to round N, records that round
instruction by instruction and writes a picture of the core at its end
(--png) and a replay page for the browser (--html). Standard output: what
became of each warrior in that round, and the round's outcome.

Battle options are zelkor's own: -r -s -c -p -l -d -S -f -F -P -8 -= -@
(see zelkor(1)); -b -k -o -V are accepted and ignored, -e and -Q refused.

  --round N            the round to record (default 1); the rounds before it
                       are played normally, so placement and P-space are
                       those of round N of the same battle
  --seed N             placement seed, as zelkor-tournament's (the seed of a
                       pair in its CSV); without it, without -f and -F, the
                       clock's second
  --png FILE           write the picture of the core at the end of the round
  --html FILE          write the replay page
  --recording-limit MB keep at most about MB megabytes of recorded steps
                       (default 16); past it only the last cycles are kept
  --help, --version
)";
}

}  // namespace replay
