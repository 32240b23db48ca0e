// The command line: a table of single-letter options drives parsing, range
// checks, the copy into the run settings and the usage listing. Words come
// from the argument list or from options files (and standard input) named
// with "-@", which may nest; each file (and each stretch of standard input
// read as one) is read up to INPUT_FILE_LIMIT bytes. After a clean parse the
// settings are checked against each other and the derived defaults are
// filled in. Everything printed here goes to the error stream.
#include "cli/options.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "core/input_file.h"
#include "eval/eval.h"

namespace {

enum OptionKind { NumberOption, ToggleOption, TextOption };

struct OptionRow {
    char letter;
    int32_t RunSettings::*target;  // number and toggle rows
    int32_t minimum;
    int32_t maximum;
    int32_t value;
    OptionKind kind;
    const char* help;    // nullptr: not listed in the usage
    bool given = false;  // named by a word of this parse
};

constexpr int OPTION_COUNT = 18;
// Every option letter, "-@" aside.
constexpr const char* OPTION_LETTERS = "resbcVpkl8dfFoSP=Q";

#ifdef SERVER_BUILD
constexpr const char* DEBUGGER_HELP = "(disabled in SERVER version)";
#else
constexpr const char* DEBUGGER_HELP = "Enter debugger";
#endif

// A fresh table with the defaults, in the order of the usage listing. The
// rows below the minimum ("-r", "-d", "-S") mean "not given": the checks
// derive them.
std::array<OptionRow, OPTION_COUNT> make_option_table() {
    return {{
        {'r', &RunSettings::rounds, 0, 2147483647, -1, NumberOption, "Rounds to play [1]"},
        {'e', &RunSettings::debug, 0, 1, 0, ToggleOption, DEBUGGER_HELP},
        {'s', &RunSettings::core_size, 1, 1073741824, 8000, NumberOption, "Size of core [8000]"},
        {'b', &RunSettings::brief, 0, 1, 0, ToggleOption, "Brief mode (no source listings)"},
        {'c', &RunSettings::max_cycles, 1, 2147483647, 80000, NumberOption,
         "Cycles until tie [80000]"},
        {'V', &RunSettings::verbose, 0, 1, 0, ToggleOption, "Verbose assembly"},
        {'p', &RunSettings::max_processes, 1, 2147483647, 8000, NumberOption,
         "Max. processes [8000]"},
        {'k', &RunSettings::koth, 0, 1, 0, ToggleOption, "Output in KotH format"},
        {'l', &RunSettings::max_length, 1, 1000, 100, NumberOption, "Max. warrior length [100]"},
        {'8', &RunSettings::icws88, 0, 1, 0, ToggleOption, "Enforce ICWS'88 rules"},
        {'d', &RunSettings::min_distance, 1, 29826161, 0, NumberOption, "Min. warriors distance"},
        {'f', &RunSettings::fixed_series, 0, 1, 0, ToggleOption, "Fixed position series"},
        {'F', &RunSettings::fixed_position, 0, 1073741824, 0, NumberOption,
         "Fixed position of warrior #2"},
        {'o', &RunSettings::sort_results, 0, 1, 0, ToggleOption, "Sort result output by score"},
        {'S', &RunSettings::pspace_size, 1, 1073741824, 0, NumberOption,
         "Size of P-space [1/16th core]"},
        {'P', &RunSettings::permutate, 0, 1, 0, ToggleOption, "Permutate starting positions"},
        {'=', nullptr, 0, 0, 0, TextOption, "Score formula $ [(W*W-1)/S]"},
        {'Q', &RunSettings::query, -1, 2147483647, -1, NumberOption, nullptr},
    }};
}

// An options file that names itself (directly or through others) would nest
// until the system ran out of files; past this depth it is refused the same
// way as a file that cannot be opened.
constexpr int MAX_FILE_NESTING = 64;
static_assert(INPUT_FILE_LIMIT == 4194304, "the too-large complaint names the limit");

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Where words come from: the argument list, or an open file (standard input
// included).
struct WordSource {
    const std::vector<std::string>* args = nullptr;
    size_t next_arg = 0;
    FILE* file = nullptr;
    int64_t consumed = 0;  // bytes taken from `file`, against INPUT_FILE_LIMIT

    // The next word, or nothing at the end of the source. A file that holds
    // more than INPUT_FILE_LIMIT bytes ends where it passes the limit, before
    // the word that passes it (too_large() then tells).
    std::optional<std::string> next_word() {
        if (args != nullptr) {
            if (next_arg >= args->size()) return std::nullopt;
            return (*args)[next_arg++];
        }
        for (;;) {
            std::optional<std::string> word = read_raw_word();
            if (!word || too_large()) return std::nullopt;
            if ((*word)[0] == ';') {
                skip_rest_of_line();
                continue;
            }
            if ((*word)[0] == '"') finish_quoted(*word);
            if (too_large()) return std::nullopt;
            return word;
        }
    }

    bool too_large() const { return consumed > INPUT_FILE_LIMIT; }

  private:
    int get() {
        if (too_large()) return EOF;
        const int c = std::getc(file);
        if (c != EOF) ++consumed;
        return c;
    }
    void unget(int c) {
        std::ungetc(c, file);
        --consumed;
    }

    // A run of non-blank characters; the blank after it stays unread, so a
    // "$" word leaves the rest of the stream to whoever reads next.
    std::optional<std::string> read_raw_word() {
        int c;
        do c = get();
        while (c != EOF && is_space(c));
        if (c == EOF) return std::nullopt;
        std::string word;
        while (c != EOF && !is_space(c)) {
            word.push_back(static_cast<char>(c));
            c = get();
        }
        if (c != EOF) unget(c);
        return word;
    }

    void skip_rest_of_line() {
        int c;
        do c = get();
        while (c != EOF && c != '\n');
    }

    // The opening quote becomes a blank; a closing quote ends the word, or
    // else everything up to the next quote (blanks and line ends included)
    // belongs to it, and that quote and any directly after it are dropped.
    void finish_quoted(std::string& word) {
        word[0] = ' ';
        if (word.size() > 1 && word.back() == '"') {
            word.pop_back();
            return;
        }
        int c = get();
        while (c != EOF && c != '"') {
            word.push_back(static_cast<char>(c));
            c = get();
        }
        while (c == '"') c = get();
        if (c != EOF) unget(c);
    }
};

// Every character a decimal digit; the value saturates beyond the 32-bit
// range so that the range check refuses it.
bool read_digits(const std::string& word, int64_t& value) {
    if (word.empty()) return false;
    value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        if (value <= INT64_C(1) << 40) value = value * 10 + (c - '0');
    }
    return true;
}

// Leading blanks, an optional sign and digits, as atoi reads them, but
// saturating instead of overflowing.
int64_t leading_number(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && is_space(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (value <= INT64_C(1) << 40) value = value * 10 + (text[i] - '0');
        ++i;
    }
    return negative ? -value : value;
}

// Where the complaints of a parse go: printed to the error stream after the
// usage banner (the program), or collected as text (option words read for a
// library caller, which has no banner and no standard input).
struct ComplaintSink {
    FILE* err = nullptr;  // printing; null: collecting
    std::string* collected = nullptr;
    bool usage_printed = false;
};

void print_usage(FILE* err, const std::array<OptionRow, OPTION_COUNT>& table) {
    std::fprintf(err, "Zelkor v%d.%d.%d, %s, corewar simulator with ICWS'94 extensions\n", 0, 9, 2,
                 "25/12/00");
#ifdef SERVER_BUILD
    std::fputs("SERVER version without debugger\n", err);
#endif
    std::fputs(
        "Usage:\n   zelkor [options] file1 [files ..]\n   The special file - stands for "
        "standard input\n\n",
        err);
    std::fputs("Options:\n", err);
    int listed = 0;
    for (const OptionRow& row : table) {
        if (row.help == nullptr) continue;
        const char* tag = row.kind == NumberOption ? "#" : row.kind == ToggleOption ? " " : "$";
        std::fprintf(err, "  -%c %s %-30s", row.letter, tag, row.help);
        if (++listed % 2 == 0) std::fputc('\n', err);
    }
    std::fputs("  -@ $ Read options from file $\n", err);
}

class CommandLine {
  public:
    // A command line of the program: warrior words name warriors, "-@ -"
    // reads `in`, complaints are printed to `err` after the banner.
    CommandLine(RunSettings& settings, std::array<Warrior, MAX_WARRIORS>* warriors, FILE* in,
                FILE* err)
        : settings_(settings), warriors_(warriors), in_(in), table_(make_option_table()) {
        sink_.err = err;
    }
    // Option words only: a warrior word is refused, so is standard input.
    CommandLine(RunSettings& settings, std::string& complaints)
        : settings_(settings), table_(make_option_table()) {
        sink_.collected = &complaints;
    }

    int parse(const std::vector<std::string>& args) {
        RunSettings& settings = settings_;
        settings.warrior_count = 0;
        if (warriors_)
            for (Warrior& warrior : *warriors_) warrior.file_name.clear();
        sink_.usage_printed = false;
        score_formula_ = settings.score_formula;

        WordSource source;
        source.args = &args;
        if (parse_source(source, 0) != 0) return 2;

        for (const OptionRow& row : table_) {
            if (row.target != nullptr) settings.*row.target = row.value;
        }
        settings.score_formula = std::move(score_formula_);
        return 0;
    }

    bool given(char letter) const {
        for (const OptionRow& row : table_)
            if (row.letter == letter) return row.given;
        return false;
    }

    ComplaintSink& sink() { return sink_; }

  private:
    RunSettings& settings_;
    std::array<Warrior, MAX_WARRIORS>* warriors_ = nullptr;
    FILE* in_ = nullptr;
    std::array<OptionRow, OPTION_COUNT> table_;
    std::string score_formula_;
    ComplaintSink sink_;

    void complain(const std::string& message) { complain_to(sink_, message.c_str()); }

  public:
    // The banner before the first complaint of the run, then the message.
    static void complain_to(ComplaintSink& sink, const char* message) {
        if (sink.err == nullptr) {
            sink.collected->append(message);
            return;
        }
        if (!sink.usage_printed) print_usage(sink.err, make_option_table());
        sink.usage_printed = true;
        std::fputs(message, sink.err);
    }

  private:
    // A note that is not a complaint ("The error is located in ...").
    void note(const std::string& text) {
        if (sink_.err)
            std::fputs(text.c_str(), sink_.err);
        else
            sink_.collected->append(text);
    }

    OptionRow* find_option(char letter) {
        for (OptionRow& row : table_) {
            if (row.letter == letter) return &row;
        }
        return nullptr;
    }

    // Consumes one source; 0 when it ended normally, 2 after a complaint.
    int parse_source(WordSource& source, int depth) {
        try {
            return parse_words(source, depth);
        } catch (const std::bad_alloc&) {
            complain("Out of memory\n");
            return 2;
        }
    }

    int parse_words(WordSource& source, int depth) {
        for (;;) {
            std::optional<std::string> word = source.next_word();
            if (!word || word->empty() || *word == "$") return 0;
            int status = (word->size() > 1 && (*word)[0] == '-') ? option_word(source, *word, depth)
                                                                 : warrior_word(*word);
            if (status != 0) return status;
        }
    }

    // The value word of a number or text option: present and not "$".
    std::optional<std::string> value_word(WordSource& source) {
        std::optional<std::string> word = source.next_word();
        if (!word || word->empty() || *word == "$") return std::nullopt;
        return word;
    }

    int bad_argument(char letter) {
        complain(std::string("\nBad argument for \"-") + letter + "\" switch\n");
        return 2;
    }

    int option_word(WordSource& source, const std::string& word, int depth) {
        for (size_t i = 1; i < word.size(); ++i) {
            const char letter = word[i];
            const bool last = i + 1 == word.size();
            if (letter == '@') return options_file(source, last, depth);
            OptionRow* row = find_option(letter);
            if (row == nullptr) {
                complain("\nUnknown option \"" + word + "\"\n");
                return 2;
            }
            row->given = true;
            if (row->kind == ToggleOption) {
                row->value = row->value == 0 ? 1 : 0;
                continue;
            }
            if (!last) return bad_argument(letter);
            std::optional<std::string> value = value_word(source);
            if (!value) return bad_argument(letter);
            if (row->kind == TextOption) {
                score_formula_ = *value;
                return 0;
            }
            int64_t number = 0;
            if (!read_digits(*value, number)) return bad_argument(letter);
            if (number < row->minimum || number > row->maximum) {
                complain(range_complaint(*row));
                return 2;
            }
            row->value = static_cast<int32_t>(number);
            return 0;
        }
        return 0;
    }

  public:
    static std::string range_complaint(const OptionRow& row) {
        char range[64];
        std::snprintf(range, sizeof range, "%ld - %ld\n", static_cast<long>(row.minimum),
                      static_cast<long>(row.maximum));
        return std::string("\nOption \"-") + row.letter + "\" value must be in the range " + range;
    }

  private:
    int options_file(WordSource& source, bool last, int depth) {
        std::optional<std::string> name;
        if (last) name = value_word(source);
        if (!name) {
            complain("\nCannot open parameter file\n");
            return 2;
        }
        const bool standard_input = *name == "-";
        WordSource file_source;
        int open_error = 0;
        if (standard_input) {
            // Option words read for a library caller have no standard input.
            if (in_ != nullptr) {
                std::fputs("[Reading from standard input until EOF or \"$\"]\n", sink_.err);
                file_source.file = in_;
            }
        } else if (depth < MAX_FILE_NESTING) {
            file_source.file = open_input_file(*name);
            if (file_source.file == nullptr) open_error = errno;
        }
        if (file_source.file == nullptr || depth >= MAX_FILE_NESTING) {
            if (file_source.file != nullptr && !standard_input) std::fclose(file_source.file);
            if (depth >= MAX_FILE_NESTING)
                cannot_open(*name, "options files nest more than 64 deep");
            else if (standard_input)
                cannot_open(*name, "no standard input is read here");
            else
                cannot_open(*name, std::strerror(open_error));
            return 2;
        }
        int status = parse_source(file_source, depth + 1);
        // A source that could not be read (a directory, a closed standard
        // input) is refused like one that cannot be opened, rather than
        // taken for an empty file.
        const bool unreadable = status == 0 && std::ferror(file_source.file) != 0;
        const int read_error = unreadable ? errno : 0;
        if (!standard_input) std::fclose(file_source.file);
        if (unreadable) {
            cannot_open(*name, std::strerror(read_error));
            return 2;
        }
        if (status == 0 && file_source.too_large()) {
            complain("\nParameter file is larger than 4 MiB (4194304 bytes)\n");
            status = 2;
        }
        if (status != 0)
            note("The error is located in \"" +
                 (standard_input ? std::string("standard input") : *name) + "\"\n");
        return status;
    }

    // The program's words for an options file it cannot open stay as they
    // always were; a library caller's error names the file and the reason.
    void cannot_open(const std::string& name, const char* reason) {
        if (sink_.err != nullptr)
            complain("\nCannot open parameter file\n");
        else
            complain("\nCannot open parameter file \"" + name + "\": " + reason + "\n");
    }

    int too_many(const std::string& word) {
        complain("\nToo many parameters \"" + word + "\"\n");
        return 2;
    }

    int warrior_word(const std::string& word) {
        if (warriors_ == nullptr) {
            complain("\nNot an option word \"" + word + "\"\n");
            return 2;
        }
        int32_t& count = settings_.warrior_count;
        if (count >= MAX_WARRIORS) return too_many(word);
        if (word.size() > 1 && word.back() == '-') {
            const std::string number = word.substr(0, word.size() - 1);
            const int64_t repeat = leading_number(number);
            if (repeat <= 0) {
                complain("\nUnknown option \"" + number + "\"\n");
                return 2;
            }
            if (count + repeat > MAX_WARRIORS) return too_many(word);
            for (int64_t i = 0; i < repeat; ++i) (*warriors_)[count++].file_name.clear();
            return 0;
        }
        (*warriors_)[count++].file_name = word == "-" ? std::string() : word;
        return 0;
    }
};

// The checks in order; each failure complains and the later ones still run.
// Without `with_count`, the checks that depend on the number of warriors are
// left out (and so is the derivation of the rounds under -P, which only the
// full check does when the rounds were not given).
int check_settings(RunSettings& s, bool rounds_given, Registers& registers, ComplaintSink& sink,
                   bool with_count) {
    int result = 0;
    auto fail = [&](const char* message) {
        CommandLine::complain_to(sink, message);
        result = 2;
    };

    if (s.fixed_series != 0 && s.fixed_position != 0)
        fail("\nOnly one of -f and -F can be given\n");

    if (s.min_distance == 0)
        s.min_distance = s.max_length;
    else if (s.min_distance < s.max_length)
        fail("\nWarrior distance cannot be smaller than warrior length\n");

    if (with_count && int64_t{s.min_distance} * s.warrior_count > s.core_size)
        fail("\nCore size is too small\n");

    if (s.fixed_position != 0 && s.fixed_position < s.min_distance)
        fail("\nPosition of warrior #2 cannot be smaller than warrior distance\n");

    if (with_count) {
        set_register(registers, 'W', s.warrior_count);
        for (int32_t survivors = 1; survivors <= s.warrior_count; ++survivors) {
            set_register(registers, 'S', survivors);
            int32_t value = 0;
            if (evaluate_expression(registers, s.score_formula, value) < 0) {
                fail("\nBad score formula\n");
                break;
            }
        }
    } else {
        // Without a number of warriors only a formula that cannot be read
        // at all is refused: whether it divides by zero depends on W and S.
        // Its registers are a scratch copy, so that nothing it assigns
        // reaches the warriors.
        Registers scratch = registers;
        set_register(scratch, 'W', 2);
        set_register(scratch, 'S', 1);
        int32_t value = 0;
        if (evaluate_expression(scratch, s.score_formula, value) == EvalBad)
            fail("\nBad score formula\n");
    }

    if (s.pspace_size == 0) {
        int32_t divisor = 16;
        while (s.core_size % divisor != 0) --divisor;
        s.pspace_size = s.core_size / divisor;
    }
    if (s.pspace_size > s.core_size) fail("\nP-space is bigger than core\n");

    if (s.permutate != 0) {
        if (with_count && s.warrior_count != 2) {
            fail("\nPermutation cannot be used in multiwarrior battles\n");
        } else if (!rounds_given) {
            // Every distance at which warrior 2 can stand, for each of
            // the two first movers. Computed wide: the distance check
            // above may have failed with a distance larger than the core.
            int64_t rounds = 2 * (int64_t{s.core_size} - 2 * int64_t{s.min_distance}) + 2;
            s.rounds = static_cast<int32_t>(rounds);
        }
    } else if (!rounds_given) {
        s.rounds = 1;
    }

    if (with_count && s.warrior_count == 0) fail("\nNo warrior file specified\n");
    return result;
}

}  // namespace

int parse_command_line(Program& program, const std::vector<std::string>& args) {
    try {
        CommandLine command_line(program.settings, &program.warriors, program.io.in,
                                 program.io.err);
        if (command_line.parse(args) != 0) return 2;
        return check_settings(program.settings, program.settings.rounds >= 0, program.registers,
                              command_line.sink(), true);
    } catch (const std::bad_alloc&) {
        std::fputs("Out of memory\n", program.io.err);
        return 2;
    }
}

int parse_option_words(const std::vector<std::string>& words, OptionWords& parsed) {
    parsed.complaints.clear();
    CommandLine command_line(parsed.settings, parsed.complaints);
    if (command_line.parse(words) != 0) return 2;
    for (char letter : std::string_view(OPTION_LETTERS)) {
        if (command_line.given(letter)) parsed.given.push_back(letter);
    }
    return 0;
}

int check_run_settings(RunSettings& settings, Registers& registers, std::string& complaints,
                       bool with_count) {
    ComplaintSink sink;
    sink.collected = &complaints;
    for (const OptionRow& row : make_option_table()) {
        if (row.target == nullptr || row.kind != NumberOption) continue;
        const int32_t value = settings.*row.target;
        // Zero in -d, -S and -F means "not given"; the checks derive them.
        if (value == 0 && (row.letter == 'd' || row.letter == 'S' || row.letter == 'F')) continue;
        if (row.letter == 'Q') continue;
        if (value < row.minimum || value > row.maximum)
            CommandLine::complain_to(sink, CommandLine::range_complaint(row).c_str());
    }
    if (!complaints.empty()) return 2;
    return check_settings(settings, true, registers, sink, with_count);
}
