// Reading zelkor-replay's command line (see command_line.h).
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string_view>

namespace replay {
namespace {

// zelkor's option letters that take the next word as their value.
bool takes_value(std::string_view word) {
    // Looks at the last letter, so grouped letters work: in "-br 10" the r takes 10, while "-r10"
    // ends in a digit and takes nothing more. The word must not be empty, as back() needs a
    // character; the caller passes words of two characters or more.
    return std::string_view("rscpldFS=Q@").find(word.back()) != std::string_view::npos;
}

// This tool's options that take a value (given as the next word unless
// written "--name=value").
bool long_takes_value(std::string_view word) {
    // Must list the same names as the add_option calls in parse_command_line. With a name left
    // out, "--name 5" would send the 5 to the warriors and leave the option without its value. The
    // match is exact, so a misspelt option is passed on alone and refused by the parser.
    for (const char* name : {"--round", "--seed", "--png", "--html", "--recording-limit", "--pair",
                             "--hide-code", "--script-nonce"})
        if (word == name) return true;
    return false;
}

// A seed as written: decimal digits, 0 .. MAX_SEED.
zelkor::Seed parse_seed(const std::string& text) {
    // Builds the exception without throwing it, so that each failing test below can throw the same
    // message.
    const auto refuse = [&] {
        return UsageError("--seed: \"" + text + "\" is not a seed (a whole number from 0 to " +
                          std::to_string(MAX_SEED) + ")");
    };
    // Ten characters are enough for 4294967295 and keep the sum built below at 9999999999 or less.
    // Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) throw refuse();
    zelkor::Seed value = 0;
    for (const char c : text) {
        // Signs, spaces and hexadecimal digits are refused here, so "-1" and "+5" are not seeds.
        if (c < '0' || c > '9') throw refuse();
        value = value * 10 + (c - '0');
    }
    // Needed besides the length test: 4294967296 also has ten digits but is one too large.
    if (value > MAX_SEED) throw refuse();
    return value;
}

}  // namespace

// Accepts the characters of both base64 alphabets, the padding sign included. The ranges are
// spelled out so that the answer does not depend on the locale, and quotes, spaces, semicolons and
// angle brackets do not pass.
bool valid_nonce(std::string_view text) {
    if (text.empty() || text.size() > 256) return false;
    for (const char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/' || c == '=' || c == '-' || c == '_'))
            return false;
    return true;
}

// Works in two stages. The loop sorts the words into warriors, battle options and this tool's own
// options; then CLI11 parses just the last group. Battle words are collected in order without
// being interpreted here. Bad input raises UsageError.
CommandLine parse_command_line(const std::vector<std::string>& words) {
    CommandLine line;
    std::vector<std::string> own;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            // Words after "--" are warriors even when they begin with a dash. When "--" comes
            // last, the range is empty and nothing is added.
            line.warriors.insert(line.warriors.end(), words.begin() + i + 1, words.end());
            break;
        }
        if (word.rfind("--", 0) == 0) {
            // "--name=value" and "--name value" alike; an empty value, or
            // none, is refused here with the option's name (the parser would
            // take the next option for it, or complain of another word).
            const size_t equals = word.find('=');
            // Without an equals sign, find gives npos and substr returns the whole word.
            const std::string name = word.substr(0, equals);
            if (!long_takes_value(name)) {
                own.push_back(word);
                continue;
            }
            std::string value;
            if (equals != std::string::npos) {
                // Splits at the first equals sign, so later ones belong to the value:
                // "--script-nonce=ab==" gives "ab==".
                value = word.substr(equals + 1);
            } else if (i + 1 < words.size() && words[i + 1].rfind("--", 0) != 0) {
                // Stepping i forward keeps the value from being sorted again as a warrior. Only a
                // leading "--" stops a word from being taken, so "--round -5" does take -5, and
                // the range check refuses it later.
                value = words[++i];
            } else {
                throw UsageError(name + " needs a value" +
                                 (i + 1 < words.size() ? " (not the option " + words[i + 1] + ")"
                                                       : std::string()));
            }
            // The tests for an empty seed, nonce and pair further down rely on this: since an
            // empty value cannot get through, an empty string there means that the option was not
            // given.
            if (value.empty()) throw UsageError(name + " needs a value, not an empty word");
            own.push_back(name);
            own.push_back(value);
        } else if (word.size() > 1 && word[0] == '-') {
            line.battle_words.push_back(word);
            // The following word is taken whatever it looks like, even if it starts with a dash.
            // If there is none, the option is passed on alone.
            if (takes_value(word) && i + 1 < words.size()) line.battle_words.push_back(words[++i]);
        } else if (word == "-") {
            throw UsageError("warriors are read from files; standard input (\"-\") cannot be used");
        } else {
            line.warriors.push_back(word);
        }
    }

    CLI::App app("zelkor-replay");
    // Removes CLI11's built-in help option, which reports a request for help by throwing a
    // ParseError; the catch below would turn that into a UsageError. As an ordinary flag, --help
    // just sets line.help.
    app.set_help_flag();
    app.add_flag("--help", line.help);
    app.add_flag("--version", line.version);
    // Read as text first, so that parse_seed and valid_nonce can judge them and word their own
    // errors.
    std::string seed, nonce;
    app.add_option("--round", line.round)->check(CLI::Range(1, INT32_MAX));
    app.add_option("--seed", seed);
    app.add_option("--png", line.png);
    app.add_option("--html", line.html);
    app.add_option("--pair", line.pair);
    app.add_option("--hide-code", line.hidden)->check(CLI::Range(1, 36));
    app.add_option("--script-nonce", nonce);
    app.add_option("--recording-limit", line.recording_limit_mb)->check(CLI::Range(1, 4096));
    // CLI11's parse on a vector takes the words from the back, so they have to be in reverse
    // order. Otherwise each value would come before its option.
    std::reverse(own.begin(), own.end());
    try {
        app.parse(own);
    } catch (const CLI::ParseError& error) {
        throw UsageError(error.what());
    }
    if (!seed.empty()) line.seed = parse_seed(seed);
    if (!nonce.empty()) {
        if (!valid_nonce(nonce))
            throw UsageError("--script-nonce: a nonce is 1 to 256 letters, digits and + / = - _");
        line.nonce = nonce;
    }
    // Checked after parsing because the options may come in any order: --seed is refused both
    // before and after --pair.
    if (!line.pair.empty() && line.seed)
        throw UsageError("--pair takes the seed from the results file; give no --seed");
    if (!line.pair.empty() && !line.battle_words.empty())
        throw UsageError("--pair takes the battle settings from the results file; give no "
                         "battle options");
    return line;
}

// The raw string begins right after its opening bracket, so no blank line is printed first, and it
// ends with a line break. Its limits and defaults are plain text: a changed range in
// parse_command_line has to be changed here as well.
std::string usage_text() {
    return R"(Usage: zelkor-replay [battle options] [--round N] [--seed N] [--png FILE] [--html FILE] WARRIOR...
       zelkor-replay --pair RESULTS [--round N] [--png FILE] [--html FILE] A B

Plays a battle of 1 to 36 warriors up to round N, records that round
instruction by instruction and writes a picture of the core at its end
(--png) and a replay page for the browser (--html). Standard output: what
became of each warrior in that round, and the round's outcome.

Battle options are zelkor's own: -r -s -c -p -l -d -S -f -F -P -8 -= -@
(see zelkor(1)); -b -k -o -V are accepted and ignored, -e and -Q refused.

  --round N            the round to record (default 1); the rounds before it
                       are played normally, so placement and P-space are
                       those of round N of the same battle
  --seed N             placement seed, 0 to 4294967295: a pair's seed as a
                       zelkor-tournament results file shows it (two warriors
                       are then played as the runner plays them, the one of
                       the smaller content hash first); without it, without
                       -f and -F, the clock's second (printed)
  --pair RESULTS A B   the pair A, B of a zelkor-tournament results file
                       (CSV or JSON), with its battle settings and seed
  --png FILE           write the picture of the core at the end of the round
  --html FILE          write the replay page
  --hide-code N        the page shows no code of warrior N (its place on the
                       command line; may be repeated)
  --script-nonce TEXT  the nonce of the page's script, for a
                       Content-Security-Policy (default: a random one)
  --recording-limit MB keep at most about MB megabytes of recorded steps, as
                       the page holds them (default 16); past it only the
                       last cycles are kept
  --help, --version
)";
}

}  // namespace replay
