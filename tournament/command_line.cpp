// Splitting the arguments between the runner's options (CLI11), zelkor's
// battle options (kept in order for the library) and the warriors.
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string_view>

#include "presets.h"

namespace tournament {

namespace {

// The runner's long words that take a value (as the next word, or after "=").
constexpr std::string_view VALUE_OPTIONS[] = {"--preset", "--against", "--jobs", "--seed",
                                              "--csv",    "--resume",  "--json"};

// zelkor's option letters that take the next word as their value, and those
// that stand alone; any other letter stops the scan (the option reader then
// complains about it).
constexpr std::string_view BATTLE_VALUE_LETTERS = "rscpldFS=Q@";
constexpr std::string_view BATTLE_TOGGLE_LETTERS = "ebVk8foP";

bool takes_value(std::string_view name) {
    return std::find(std::begin(VALUE_OPTIONS), std::end(VALUE_OPTIONS), name) !=
           std::end(VALUE_OPTIONS);
}

// Whether a battle option word such as "-bkr" takes the next word as the
// value of its last letter.
bool battle_word_takes_value(std::string_view word) {
    for (size_t i = 1; i < word.size(); ++i) {
        const char letter = word[i];
        if (BATTLE_VALUE_LETTERS.find(letter) != std::string_view::npos)
            return i + 1 == word.size();
        if (BATTLE_TOGGLE_LETTERS.find(letter) == std::string_view::npos) return false;
    }
    return false;
}

// Reads the runner's words, each "--name" or "--name=value".
void read_runner_words(std::vector<std::string> words, CommandLine& line) {
    CLI::App app{"zelkor-tournament"};
    app.set_help_flag();  // --help is this program's own text
    auto last_wins = CLI::MultiOptionPolicy::TakeLast;
    app.add_flag("--help", line.help)->multi_option_policy(last_wins);
    app.add_flag("--version", line.version)->multi_option_policy(last_wins);
    app.add_flag("--quiet", line.quiet)->multi_option_policy(last_wins);
    app.add_flag("--compact", line.compact)->multi_option_policy(last_wins);
    app.add_option("--jobs", line.jobs)->check(CLI::Range(1, 4096))->multi_option_policy(last_wins);
    int64_t seed = 0;
    CLI::Option* seed_option = app.add_option("--seed", seed)
                                   ->check(CLI::Range(int64_t{0}, int64_t{4294967295}))
                                   ->multi_option_policy(last_wins);
    app.add_option("--csv", line.csv)->multi_option_policy(last_wins);
    app.add_option("--resume", line.resume)->multi_option_policy(last_wins);
    app.add_option("--json", line.json)->multi_option_policy(last_wins);
    app.add_option("--against", line.against)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // CLI11 takes the words last first.
    std::reverse(words.begin(), words.end());
    try {
        app.parse(words);
    } catch (const CLI::ParseError& error) {
        throw UsageError(error.what());
    }
    if (seed_option->count() > 0) line.seed = seed;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args, const PresetPlaces& presets) {
    CommandLine line;
    std::vector<std::string> runner_words;
    bool only_warriors = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        auto value_after = [&](const std::string& name) {
            if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0)
                throw UsageError(name + " needs a value");
            if (args[i + 1].empty()) throw UsageError(name + " needs a value, not an empty word");
            return args[++i];
        };
        // An empty word names no file, and read as a warrior it would only
        // draw the assembler's complaints about an empty source.
        auto warrior = [&](const std::string& path) {
            if (path.empty())
                throw UsageError("an empty word where a warrior file or folder was expected");
            line.warriors.push_back(path);
        };
        if (only_warriors) {
            warrior(word);
        } else if (word == "--") {
            only_warriors = true;
        } else if (word.rfind("--", 0) == 0) {
            const size_t equals = word.find('=');
            const std::string name = word.substr(0, equals);
            std::string value;
            if (equals != std::string::npos) {
                value = word.substr(equals + 1);
                if (value.empty() && takes_value(name))
                    throw UsageError(name + " needs a value (" + word + " gives none)");
            } else if (takes_value(name))
                value = value_after(name);
            if (name == "--preset") {
                // Read where it stands among the battle options.
                line.battle_words.push_back("-@");
                line.battle_words.push_back(find_preset(value, presets));
            } else if (equals != std::string::npos || takes_value(name)) {
                runner_words.push_back(name + "=" + value);
            } else {
                runner_words.push_back(word);
            }
        } else if (word == "-h") {
            runner_words.push_back("--help");
        } else if (word.rfind("-j", 0) == 0) {
            runner_words.push_back("--jobs=" +
                                   (word.size() > 2 ? word.substr(2) : value_after("-j")));
        } else if (word == "-") {
            throw UsageError("standard input cannot be a warrior of a tournament; name the files");
        } else if (word.size() > 1 && word[0] == '-') {
            line.battle_words.push_back(word);
            // The value goes with its option even when it begins with "-", as
            // zelkor reads it; a missing value is the option reader's to report.
            if (battle_word_takes_value(word) && i + 1 < args.size())
                line.battle_words.push_back(args[++i]);
        } else {
            warrior(word);
        }
    }
    read_runner_words(std::move(runner_words), line);
    if (line.compact && line.resume.empty())
        throw UsageError("--compact rewrites the file of --resume FILE; give --resume");
    return line;
}

std::string usage_text() {
    return R"(Usage: zelkor-tournament [battle options] [runner options] WARRIOR...

Plays every two warriors once (a round robin) or, with --against, each
warrior against a benchmark set, on every core, and prints a ranking.
A WARRIOR that is a folder stands for every .red file under it.

Runner options:
  --preset NAME      the battle settings of the preset NAME (94nop, 88, lp, ...)
  --against WARRIOR  benchmark mode: the list plays these warriors, not itself
                     (may be given several times)
  -j, --jobs N       threads [every core]
  --seed N           placement seed, 0 to 4294967295 [the clock's, printed]
  --csv FILE         one row per pair, appended as it finishes (FILE must not exist)
  --resume FILE      continue FILE: its pairs are not played again
  --compact          with --resume: first drop the rows of warriors no longer
                     in the run (the file is rewritten whole, then continued)
  --json FILE        the whole result as JSON, written at the end
  --quiet            no progress bar
  --help, --version

Battle options, as zelkor reads them (a later word wins; -@ and --preset
files are read where they stand):
  -r # Rounds to play [100]         -s # Size of core [8000]
  -c # Cycles until tie [80000]     -p # Max. processes [8000]
  -l # Max. warrior length [100]    -d # Min. warriors distance
  -S # Size of P-space [1/16th core] -f   Fixed position series
  -F # Fixed position of warrior #2 -P   Permutate starting positions
  -8   Enforce ICWS'88 rules        -= $ Score formula $ [(W*W-1)/S]
  -@ $ Read options from file $
  -b, -k, -o and -V are accepted and ignored; -e and -Q are refused.

Exit status: 0 done; 1 a result (results file, JSON, the ranking) could not
be written; 2 bad options, or a results file that cannot be continued or is
in use by another run; 3 some warriors could not be read or assembled (the
others played); 4 out of memory; 130 interrupted (--resume continues).
)";
}

}  // namespace tournament
