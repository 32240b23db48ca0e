// zelkor-replay's command line. Words are split by their form: a word of
// the form "--name" (or "--name=value") is one of this tool's own options,
// read by CLI11; any other word that starts with "-" is one of zelkor's
// battle option words, and takes the next word with it when zelkor's option
// takes a value ("-r 5", "-@ file"); the rest name warrior files. "--" ends
// the options: every word after it is a warrior file.
#pragma once

#include <zelkor/zelkor.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

struct CommandLine {
    std::vector<std::string> battle_words;  // for zelkor::Settings::from_options
    std::vector<std::string> warriors;
    std::optional<zelkor::Seed> seed;  // 0 .. MAX_SEED
    int32_t round = 1;
    std::string png, html;
    std::string pair;                // --pair: a results file of zelkor-tournament
    std::vector<int> hidden;         // --hide-code: places on the command line, from 1
    std::optional<std::string> nonce;  // --script-nonce
    int64_t recording_limit_mb = 16;
    bool help = false, version = false;
};

inline constexpr zelkor::Seed MAX_SEED = 4294967295;

// A nonce as a Content-Security-Policy source takes it: base64 characters.
bool valid_nonce(std::string_view text);

// A command line that cannot be used; what() is the complaint.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

CommandLine parse_command_line(const std::vector<std::string>& words);

// The --help text.
std::string usage_text();

}  // namespace replay
