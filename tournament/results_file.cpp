// The results file: writing the header and the rows, and reading them back
// for --resume without trusting a byte of it.
#include "results_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace tournament {

namespace {

// These prefixes are used both to write the header and to recognise it, trailing space included; a
// change here makes existing files unreadable.
constexpr std::string_view FORMAT_PREFIX = "# zelkor-tournament results ";
constexpr std::string_view SETTINGS_PREFIX = "# settings ";
constexpr std::string_view SEED_PREFIX = "# seed ";
constexpr std::string_view COLUMNS_1 =
    "a,b,rounds,a_wins,b_wins,ties,seed,a_hash,b_hash,a_name,b_name";
// Format 2 is format 1 with a check value at the end of the row, so the first eleven columns have
// the same positions in both.
constexpr std::string_view COLUMNS_2 =
    "a,b,rounds,a_wins,b_wins,ties,seed,a_hash,b_hash,a_name,b_name,check";

std::string_view columns(int format) {
    return format == 1 ? COLUMNS_1 : COLUMNS_2;
}
// Must agree with the names in COLUMNS_1 and COLUMNS_2 and with COLUMN_KINDS, which row_prefix
// indexes by field position.
size_t column_count(int format) {
    return format == 1 ? 11 : 12;
}

// What each column holds, for telling a row cut short from a malformed one.
enum class Column { Path, Count, Seed, Hash, Name, Check };
constexpr Column COLUMN_KINDS[] = {Column::Path,  Column::Path,  Column::Count, Column::Count,
                                   Column::Count, Column::Count, Column::Seed,  Column::Hash,
                                   Column::Hash,  Column::Name,  Column::Name,  Column::Check};
// No line a run writes comes near this; a longer one is not a results file.
constexpr size_t LONGEST_RECORD = 1 << 20;

// The integer settings in the order the header lists them.
struct SettingField {
    // One of the two member pointers is set and the other null; the code tests number and takes
    // toggle when it is null.
    const char* key;
    int32_t zelkor::Settings::*number;
    bool zelkor::Settings::*toggle;
};
// The order is part of the file format: read_header expects the keys in exactly this sequence, so
// adding, moving or renaming an entry makes it refuse files written before.
constexpr SettingField SETTING_FIELDS[] = {
    {"core_size", &zelkor::Settings::core_size, nullptr},
    {"cycles", &zelkor::Settings::cycles, nullptr},
    {"processes", &zelkor::Settings::processes, nullptr},
    {"max_length", &zelkor::Settings::max_length, nullptr},
    {"min_distance", &zelkor::Settings::min_distance, nullptr},
    {"pspace_size", &zelkor::Settings::pspace_size, nullptr},
    {"rounds", &zelkor::Settings::rounds, nullptr},
    {"fixed_series", nullptr, &zelkor::Settings::fixed_series},
    {"fixed_position", &zelkor::Settings::fixed_position, nullptr},
    {"permutate", nullptr, &zelkor::Settings::permutate},
    {"icws88", nullptr, &zelkor::Settings::icws88},
};

// The formula is free text (an options file may even put line feeds in it):
// backslashes and control bytes are escaped so that it stays on its line.
std::string escape_formula(const std::string& text) {
    // A backslash becomes two and a line feed becomes \x0a. Carriage returns are escaped too,
    // which matters because the reader strips one from the end of a line.
    std::string out;
    // The unsigned type keeps UTF-8 bytes from 0x80 up out of the control range and makes the
    // shift below give a valid index.
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7f) {
            static const char HEX[] = "0123456789abcdef";
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Capitals are accepted as well, though this program writes small letters; -1 means not a digit.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The reverse of escape_formula. A backslash that starts neither a double backslash nor \x with
// two hex digits gives nullopt, so a damaged formula is refused instead of being guessed at.
std::optional<std::string> unescape_formula(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && hex_digit(text[i + 2]) >= 0 &&
                   hex_digit(text[i + 3]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
            // Together with the loop's own step this passes the four characters of the escape:
            // \x0a becomes one byte of value 10.
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// A field is quoted when it would otherwise split, end or hide its row.
std::string csv_field(const std::string& text) {
    // The reader takes a record whose first byte is "#" for a comment, so a file named "#1.red" in
    // the first column would vanish; with the quote in front the first byte is no longer "#".
    const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                       (!text.empty() && text.front() == '#');
    if (!quote) return text;
    std::string out = "\"";
    for (char c : text) {
        // A quote inside the field is doubled, as read_record expects: a"b is written "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string hash_text(uint64_t hash) {
    // Sixteen digits and the closing null. The leading zeros stay, since the reader demands
    // exactly 16 digits.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Shortens a field for a message.
std::string shown(std::string_view text) {
    std::string out = "\"";
    // Control bytes become "?" so that text from a damaged file cannot break up the message or
    // upset the terminal.
    for (char c : text.substr(0, 40))
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    if (text.size() > 40) out += "...";
    out += '"';
    return out;
}

template <typename Number>
bool parse_number(std::string_view text, Number& value, bool allow_sign = false) {
    if (text.empty()) return false;
    if (!allow_sign && text.front() == '-') return false;
    // from_chars takes no "+", and digits only after an optional "-".
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Both tests are needed: ec catches a number too large for the type, and ptr catches trailing
    // text, so "12x" is refused instead of read as 12.
    return ec == std::errc() && ptr == end;
}

}  // namespace

ResultsFormatError::ResultsFormatError(int64_t line, const std::string& message)
    : std::runtime_error(message), line_(line) {}

// Gives the four header lines in the order read_header takes them: format, settings, seed and
// column names.
std::string format_header(const ResultsHeader& header) {
    std::string text(FORMAT_PREFIX);
    text += std::to_string(header.format) + "\n";
    text += SETTINGS_PREFIX;
    for (const SettingField& field : SETTING_FIELDS) {
        text += field.key;
        text += '=';
        text += field.number != nullptr ? std::to_string(header.settings.*field.number)
                                        : std::string(header.settings.*field.toggle ? "1" : "0");
        // The space also follows the last setting, before "formula="; the reader uses it to find
        // the end of each value.
        text += ' ';
    }
    // The formula comes last because it may contain spaces; the reader takes everything up to the
    // line end.
    text += "formula=" + escape_formula(header.settings.formula) + "\n";
    text += SEED_PREFIX;
    text += header.seed ? std::to_string(*header.seed) : std::string("none");
    text += "\n";
    text += columns(header.format);
    text += "\n";
    return text;
}

uint32_t row_check(const ResultsRow& row) {
    // FNV-1a over each field with its length in front, so that no two rows
    // give the same byte stream; the 64 bits folded to 32.
    uint64_t hash = 0xcbf29ce484222325ull;
    auto add = [&](const std::string& field) {
        // With the lengths in front, the fields "ab" and "c" give "2:ab1:c" while "a" and "bc"
        // give "1:a2:bc"; plain joining would give "abc" for both.
        const std::string framed = std::to_string(field.size()) + ":" + field;
        for (unsigned char c : framed) {
            hash ^= c;
            hash *= 0x100000001b3ull;
        }
    };
    // The check covers the values and not the CSV text, so a field that an editor quoted
    // differently still passes. Order and number formatting must stay as they are, or the check
    // values in existing files stop matching.
    for (const std::string& field :
         {row.a, row.b, std::to_string(row.rounds), std::to_string(row.a_wins),
          std::to_string(row.b_wins), std::to_string(row.ties), std::to_string(row.seed),
          hash_text(row.a_hash), hash_text(row.b_hash), row.a_name, row.b_name})
        add(field);
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// Paths and names go through csv_field; numbers and hashes hold no character that needs quoting.
// The column order must match COLUMNS_1 and COLUMNS_2, and the line feed is what marks the row as
// whole.
std::string format_row(const ResultsRow& row, int format) {
    std::string text = csv_field(row.a) + ',' + csv_field(row.b) + ',' +
                       std::to_string(row.rounds) + ',' + std::to_string(row.a_wins) + ',' +
                       std::to_string(row.b_wins) + ',' + std::to_string(row.ties) + ',' +
                       std::to_string(row.seed) + ',' + hash_text(row.a_hash) + ',' +
                       hash_text(row.b_hash) + ',' + csv_field(row.a_name) + ',' +
                       csv_field(row.b_name);
    if (format != 1) {
        char check[16];
        std::snprintf(check, sizeof check, ",%08x", row_check(row));
        text += check;
    }
    text += '\n';
    return text;
}

// Reads one record byte by byte: Whole when it ended in a line feed, Partial when the input ended
// first, End when nothing was left. A comment leaves fields_ empty, while a blank line leaves one
// empty field; next_row relies on that difference. raw_ keeps the bytes as read, for the header
// lines and for swallowed_rows.
ResultsReader::Record ResultsReader::read_record() {
    fields_.clear();
    raw_.clear();
    open_quote_ = false;
    std::string field;
    bool quoted = false;      // inside a quoted field
    bool was_quoted = false;  // the current field was quoted (and closed)
    bool comment = false;     // a line that begins with "#"
    // A quoted name may contain line feeds, so a record can span several lines; messages name the
    // line where it began.
    record_line_ = line_ + 1;
    int64_t lines = 0;
    for (;;) {
        const int got = input_.sbumpc();
        if (got == std::char_traits<char>::eof()) {
            if (raw_.empty()) return Record::End;
            // Whatever was read after the last line feed: a last line with
            // no line feed, whole or cut short; the caller tells which.
            open_quote_ = quoted;
            if (!comment) fields_.push_back(std::move(field));
            line_ += lines;
            return Record::Partial;
        }
        const char c = static_cast<char>(got);
        // Counts each byte taken from the input, including the second of a doubled quote below,
        // because complete_length_ is a byte position in the file.
        ++offset_;
        // Tested before the byte is stored, which bounds the memory used when a stray quote or a
        // file without line feeds runs on.
        if (raw_.size() >= LONGEST_RECORD)
            throw ResultsFormatError(record_line_, "line " + std::to_string(record_line_) +
                                                       ": too long for a results file");
        raw_ += c;
        if (c == '\n') ++lines;
        if (raw_.size() == 1 && c == '#') comment = true;
        // Quotes and commas in a comment have no meaning; it runs to the line feed.
        if (comment) {
            if (c == '\n') break;
            continue;
        }
        if (quoted) {
            if (c == '"') {
                // Looks at the next byte without taking it: a second quote makes a literal one,
                // anything else ends the quoted part. So "a""b" is read as a"b.
                if (input_.sgetc() == '"') {
                    input_.sbumpc();
                    ++offset_;
                    raw_ += '"';
                    field += '"';
                } else {
                    quoted = false;
                    was_quoted = true;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == '\n') break;
        if (c == ',') {
            fields_.push_back(std::move(field));
            field.clear();
            was_quoted = false;
        } else if (c == '"' && field.empty() && !was_quoted) {
            quoted = true;
        } else if (c == '\r' && input_.sgetc() == '\n') {
            // A line end written as CR LF (an editor's doing).
        } else if (was_quoted || c == '"') {
            throw ResultsFormatError(record_line_, "line " + std::to_string(record_line_) +
                                                       ": a quote in the middle of a field");
        } else {
            field += c;
        }
    }
    line_ += lines;
    // Moved forward only by records that ended in a line feed, so after a Partial one it still
    // points to the end of the last whole record.
    complete_length_ = offset_;
    if (comment) {
        fields_.clear();
        return Record::Whole;
    }
    fields_.push_back(std::move(field));
    return Record::Whole;
}

// Returns nullopt for an empty input alone; a header that is wrong or ends early throws. It must
// run before next_row, which depends on header_.
std::optional<ResultsHeader> ResultsReader::read_header() {
    ResultsHeader header;
    auto line_text = [this] {
        // Works on raw_, since lines beginning with "#" leave no fields. The text is returned as a
        // copy because the next read_record clears raw_.
        std::string_view text = raw_;
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        return std::string(text);
    };
    auto fail = [this](const std::string& what) -> ResultsFormatError {
        return ResultsFormatError(record_line_,
                                  "line " + std::to_string(record_line_) + ": " + what);
    };
    auto next_line = [&](const char* what) {
        const Record got = read_record();
        if (got == Record::End && record_line_ == 1) return false;
        if (got != Record::Whole) {
            // What an editor may have done to the line ends.
            const size_t cr = raw_.find('\r');
            if (cr != std::string::npos && cr + 1 < raw_.size() && raw_[cr + 1] != '\n')
                throw fail("the lines end in a carriage return alone (CR); a results file's "
                           "lines end in a line feed (LF)");
            if (got == Record::End)
                throw fail("the header ends before its " + std::string(what) + " line");
            // A last line without its line feed: read as a line (checked as
            // any other), the line feed added before anything is appended.
            unterminated_ = true;
            // read_record left this at the end of the previous line; the unterminated line is
            // accepted, so it must count as kept.
            complete_length_ = offset_;
        }
        return true;
    };

    if (!next_line("first")) return std::nullopt;
    // Tested before the format line, which would otherwise fail with a message showing a first
    // line that looks right.
    if (raw_.rfind("\xef\xbb\xbf", 0) == 0)
        throw fail("the file begins with a byte-order mark (bytes EF BB BF, an editor's doing); "
                   "a results file begins with \"" + std::string(FORMAT_PREFIX) + "\"");
    const std::string first = line_text();
    // The whole line is compared, so "1x" does not pass as format 1 but falls to the branch for
    // unknown formats.
    if (first == std::string(FORMAT_PREFIX) + "1")
        header.format = 1;
    else if (first == std::string(FORMAT_PREFIX) + "2")
        header.format = 2;
    else if (first.rfind(FORMAT_PREFIX, 0) == 0)
        throw fail("a results file of format " + shown(first.substr(FORMAT_PREFIX.size())) +
                   ", which this version does not read (it reads formats 1 and 2)");
    else
        throw fail("not a results file of zelkor-tournament (it begins " + shown(first) + ")");

    next_line("settings");
    std::string text = line_text();
    if (text.rfind(SETTINGS_PREFIX, 0) != 0) throw fail("expected the settings line");
    std::string_view rest = std::string_view(text).substr(SETTINGS_PREFIX.size());
    for (const SettingField& field : SETTING_FIELDS) {
        const std::string key = std::string(field.key) + "=";
        // Each turn takes one "key=value " off the front of rest, so a missing, misplaced or
        // unknown key shows up as the key expected at that point.
        if (rest.substr(0, key.size()) != key)
            throw fail("the settings line lacks " + std::string(field.key));
        rest.remove_prefix(key.size());
        const size_t space = rest.find(' ');
        if (space == std::string_view::npos) throw fail("the settings line is cut short");
        const std::string_view value = rest.substr(0, space);
        int32_t number = 0;
        // parse_number already refuses a minus sign, so a toggle can be only 0 or 1 here.
        if (!parse_number(value, number) || (field.toggle != nullptr && number > 1))
            throw fail("bad value " + shown(value) + " for " + field.key);
        if (field.number != nullptr)
            header.settings.*field.number = number;
        else
            header.settings.*field.toggle = number == 1;
        rest.remove_prefix(space + 1);
    }
    if (rest.substr(0, 8) != "formula=") throw fail("the settings line lacks formula");
    const std::optional<std::string> formula = unescape_formula(rest.substr(8));
    if (!formula) throw fail("the formula is not written as this program writes it");
    header.settings.formula = *formula;

    next_line("seed");
    text = line_text();
    if (text.rfind(SEED_PREFIX, 0) != 0) throw fail("expected the seed line");
    const std::string_view seed = std::string_view(text).substr(SEED_PREFIX.size());
    if (seed != "none") {
        zelkor::Seed value = 0;
        // The range is checked apart from the parsing, so the limit holds even if the seed type
        // can store more.
        if (!parse_number(seed, value) || value > LARGEST_SEED)
            throw fail("bad seed " + shown(seed) + " (a seed is 0 to 4294967295)");
        header.seed = value;
    }

    next_line("column");
    // The rows are read by position, so the names must match those of the declared format exactly.
    if (line_text() != columns(header.format))
        throw fail("expected the column names " + std::string(columns(header.format)));
    // Stored only after the whole header has passed; the row methods take the format and the
    // rounds from it.
    header_ = header;
    return header;
}

// Fills row from fields_ and returns the first problem found, or nullopt for a good row. After a
// problem row may be half filled, so callers must not use it.
std::optional<std::string> ResultsReader::row_problem(ResultsRow& row) const {
    const size_t count = column_count(header_->format);
    // First of the checks, because the code below indexes fields_ without testing its size.
    if (fields_.size() != count)
        return std::to_string(fields_.size()) + " fields where a row has " +
               std::to_string(count);
    std::optional<std::string> problem;
    // Once a problem is set the later calls leave it alone, so the message names the leftmost bad
    // column.
    auto number = [&](size_t column, const char* name, int32_t& value) {
        if (!problem && !parse_number(std::string_view(fields_[column]), value))
            problem = std::string(name) + " is not a count: " + shown(fields_[column]);
    };
    auto hash = [&](size_t column, const char* name, uint64_t& value) {
        const std::string& text = fields_[column];
        bool ok = text.size() == 16;
        value = 0;
        for (char c : text) {
            const int digit = hex_digit(c);
            ok = ok && digit >= 0;
            // A bad character counts as 0 to keep -1 out of the unsigned sum; ok already remembers
            // the failure. Excess digits merely wrap, and the length test refuses them.
            value = value * 16 + static_cast<uint64_t>(digit < 0 ? 0 : digit);
        }
        if (!problem && !ok)
            problem = std::string(name) + " is not a 16-digit hash: " + shown(text);
    };
    row.a = fields_[0];
    row.b = fields_[1];
    if (row.a.empty() || row.b.empty()) return std::string("a warrior file is missing");
    number(2, "rounds", row.rounds);
    number(3, "a_wins", row.a_wins);
    number(4, "b_wins", row.b_wins);
    number(5, "ties", row.ties);
    if (!problem && (!parse_number(std::string_view(fields_[6]), row.seed) ||
                     row.seed > LARGEST_SEED))
        problem = "seed is not a seed (0 to 4294967295): " + shown(fields_[6]);
    hash(7, "a_hash", row.a_hash);
    hash(8, "b_hash", row.b_hash);
    if (problem) return problem;
    row.a_name = fields_[9];
    row.b_name = fields_[10];
    row.line = record_line_;
    if (header_->format != 1) {
        const std::string& text = fields_[11];
        uint64_t check = 0;
        bool ok = text.size() == 8;
        for (char c : text) {
            ok = ok && hex_digit(c) >= 0;
            check = check * 16 + static_cast<uint64_t>(std::max(hex_digit(c), 0));
        }
        if (!ok) return "check is not an 8-digit check value: " + shown(text);
        // Computed from the parsed values, so this must come after all the other columns are in
        // row.
        if (check != row_check(row))
            return std::string("the check value does not match the row (edited or damaged)");
    }
    // Scores of different lengths cannot be mixed, so a row must have the rounds of its own file's
    // settings line.
    if (row.rounds != header_->settings.rounds)
        return std::to_string(row.rounds) + " rounds where the run plays " +
               std::to_string(header_->settings.rounds);
    // The first term is widened, so three large counts cannot overflow 32 bits and happen to
    // match.
    if (static_cast<int64_t>(row.a_wins) + row.b_wins + row.ties != row.rounds)
        return std::string("wins and ties do not add up to the rounds");
    return std::nullopt;
}

// For example a.red,b.red,100,4 may be the start of a row whose a_wins was 47, while a.red,,100
// cannot be, because its second path is empty although a comma follows it.
bool ResultsReader::row_prefix() const {
    // A killed run's last write stops anywhere in a row: every field before
    // the last is whole, the last is the start of one. A row with all its
    // fields is no prefix (in format 2 unless its check value is cut short).
    const size_t count = column_count(header_->format);
    if (fields_.size() > count) return false;
    // In format 1 the last column is a name, which has no fixed length, so a cut there cannot be
    // seen.
    if (fields_.size() == count && (header_->format == 1 || fields_.back().size() >= 8))
        return false;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const std::string& text = fields_[i];
        const bool last = i + 1 == fields_.size();
        switch (COLUMN_KINDS[i]) {
            case Column::Path:
                if (!last && text.empty()) return false;
                break;
            case Column::Count:
            case Column::Seed:
                // Ten digits are enough for the largest count, 2147483647, and the largest seed,
                // 4294967295.
                if ((!last && text.empty()) || text.size() > 10 ||
                    !std::all_of(text.begin(), text.end(),
                                 [](char c) { return c >= '0' && c <= '9'; }))
                    return false;
                break;
            case Column::Hash:
            case Column::Check: {
                const size_t digits = COLUMN_KINDS[i] == Column::Hash ? 16 : 8;
                // A hash followed by a comma must have all its 16 digits; the last field may be
                // shorter but not longer.
                if ((last ? text.size() > digits : text.size() != digits) ||
                    !std::all_of(text.begin(), text.end(),
                                 [](char c) { return hex_digit(c) >= 0; }))
                    return false;
                break;
            }
            case Column::Name: break;
        }
    }
    return true;
}

// Returns true with a checked row, false at the end of the rows, and throws on a malformed one. On
// false, truncated_ tells that a cut last row was dropped; unterminated_ tells that the last line
// was kept but lacks its line feed.
bool ResultsReader::next_row(ResultsRow& row) {
    if (!header_) throw std::logic_error("ResultsReader: next_row before read_header");
    Record got;
    for (;;) {
        got = read_record();
        if (got == Record::End) return false;
        if (fields_.empty()) {  // a comment line
            if (got == Record::Partial) {
                // A last comment without a line feed is kept like a whole row would be, so the
                // length must include it.
                unterminated_ = true;
                complete_length_ = offset_;
                return false;
            }
            continue;
        }
        if (fields_.size() == 1 && fields_[0].empty() && got == Record::Whole)
            continue;  // a blank line
        break;
    }
    const std::string where = "line " + std::to_string(record_line_) + ": ";
    if (got == Record::Partial) {
        // The last line, without a line feed: a whole row is kept; the start
        // of a row on one line is what a killed run leaves, dropped; anything
        // else is as malformed as it would be elsewhere.
        if (!open_quote_ && !row_problem(row)) {
            unterminated_ = true;
            complete_length_ = offset_;
            return true;
        }
        if (row_prefix() && !swallowed_rows()) {
            // complete_length_ is left at the end of the previous record, so cutting the file
            // there removes the fragment.
            truncated_ = true;
            return false;
        }
        if (open_quote_)
            throw ResultsFormatError(record_line_,
                                     where + "a quote opened on this line is never closed");
        // Run again to get the message, since the first result was not kept.
        const std::optional<std::string> problem = row_problem(row);
        throw ResultsFormatError(record_line_,
                                 where + (problem ? *problem : "the last line is not a row"));
    }
    if (const std::optional<std::string> problem = row_problem(row))
        throw ResultsFormatError(record_line_, where + *problem);
    return true;
}

bool ResultsReader::swallowed_rows() const {
    // A quote that is never closed takes the rest of the file into one
    // field, which would look like a last row cut short inside a quoted
    // name. A cut row spans lines only through line feeds of its names; a
    // file end on a line feed, or a later line that is a whole row by
    // itself, shows a stray quote instead.
    if (raw_.find('\n') == std::string::npos) return false;
    if (raw_.back() == '\n') return true;
    for (size_t start = raw_.find('\n') + 1; start < raw_.size();) {
        size_t end = raw_.find('\n', start);
        if (end == std::string::npos) end = raw_.size();
        // The added line feed makes read_record return Whole; without it the last piece would be
        // Partial and would not be recognised as a row.
        std::stringbuf line(raw_.substr(start, end - start) + "\n", std::ios::in);
        ResultsReader alone(line);
        // row_problem needs the format and the rounds, and this reader has read no header of its
        // own.
        alone.header_ = header_;
        ResultsRow row;
        try {
            // A piece that read_record refuses, for instance for a quote inside a field, throws
            // and is simply no evidence of a row; the search goes on with the next line.
            if (alone.read_record() == Record::Whole && !alone.row_problem(row)) return true;
        } catch (const ResultsFormatError&) {
        }
        start = end + 1;
    }
    return false;
}

// Refills the buffer from the descriptor, handing out at most left_ bytes in total, so bytes
// beyond that limit are not read. A failed read also looks like the end of the input to the
// reader; error_ is what tells the two apart.
std::streambuf::int_type FileInput::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (left_ == 0) return traits_type::eof();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left_, sizeof buffer_));
    ssize_t got;
    // A signal can interrupt the read before it has delivered anything; that is retried, not taken
    // for an error.
    do got = ::read(fd_, buffer_, want);
    while (got < 0 && errno == EINTR);
    if (got <= 0) {
        if (got < 0) error_ = errno;
        return traits_type::eof();
    }
    // A read may return less than was asked for, so the limit goes down by what really came.
    left_ -= static_cast<uint64_t>(got);
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
}

namespace {

// write may accept only part of the text, so the loop goes on from where it stopped. On failure
// errno is left for the caller, and part of the text may already be in the file.
bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace

// ftruncate does not move the file offset: the line feed and later rows land at length only if the
// descriptor stands there or was opened for appending. A false return leaves errno set.
bool cut_and_continue(int fd, uint64_t length, bool add_line_feed) {
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0) return false;
    return !add_line_feed || write_all(fd, "\n");
}

// Until a descriptor of 0 or more is attached, put and write do nothing. The path serves for the
// error message, and the format must be that of the file's header, or the rows would have the
// wrong number of columns.
void ResultsWriter::attach(int fd, const std::string& path, int format) {
    fd_ = fd;
    path_ = path;
    format_ = format;
}

// Reports failure by its result with errno set, where write throws; having no file counts as
// success.
bool ResultsWriter::put(const std::string& text) {
    return fd_ < 0 || write_all(fd_, text);
}

void ResultsWriter::write(const ResultsRow& row) {
    if (fd_ < 0) return;
    // The row is built whole, line feed included, before it is written, so an interrupted write
    // leaves the beginning of a row, the case row_prefix recognises on reading.
    if (!write_all(fd_, format_row(row, format_)))
        throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
}

}  // namespace tournament
