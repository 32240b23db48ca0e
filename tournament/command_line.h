// The command line of zelkor-tournament. Words are split by their form:
// long words ("--jobs", "--csv FILE", ...) and "-j" are the runner's own and
// go to CLI11; the other words that begin with "-" are zelkor's battle
// options and keep their order for the library's option reader, with each
// "--preset NAME" put in their stream as "-@ FILE" where it stands; every
// other word names a warrior file or folder.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tournament {

struct CommandLine {
    std::vector<std::string> battle_words;  // for zelkor::Settings::from_options
    std::vector<std::string> warriors;      // the main list, as given
    std::vector<std::string> against;       // --against, in order
    int jobs = 0;                           // 0: every core
    std::optional<int64_t> seed;
    std::string csv, resume, json;
    bool compact = false;  // with --resume: drop the rows not in use
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// An option the runner refuses; what() is the complaint.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where --preset looks for NAME.opt, in order.
struct PresetPlaces {
    std::vector<std::string> directories;
};

// Splits and reads the arguments (the program's name excluded). Throws
// UsageError; a battle option's own complaints come later, from the library.
CommandLine parse_command_line(const std::vector<std::string>& args, const PresetPlaces& presets);

// The text of --help.
std::string usage_text();

}  // namespace tournament
