// The results file: writing the header and the rows, and reading them back
// for --resume without trusting a byte of it.
#include "results_file.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <vector>

namespace tournament {

namespace {

// Writes a tournament's results as CSV under a four-line header and reads them back strictly.
// format_header() and read_header() walk the same SETTING_FIELDS table, so the two stay in step.
// On reading, read_header() must come first; next_row() then takes records from read_record(),
// which also tracks line numbers and the byte offset after the last whole record. A ResultsWriter
// can append from that offset, which drops a half-written row. A system failure shows as false
// from create() and append() but as an exception from write().
constexpr std::string_view FORMAT_LINE = "# zelkor-tournament results 1";
constexpr std::string_view SETTINGS_PREFIX = "# settings ";
constexpr std::string_view SEED_PREFIX = "# seed ";
constexpr std::string_view COLUMNS =
    "a,b,rounds,a_wins,b_wins,ties,seed,a_hash,b_hash,a_name,b_name";
constexpr size_t COLUMN_COUNT = 11;
// No line a run writes comes near this; a longer one is not a results file.
constexpr size_t LONGEST_RECORD = 1 << 20;

// The integer settings in the order the header lists them.
struct SettingField {
    // Exactly one of number and toggle is set in each entry; the other is null, and the code picks
    // by testing for that.
    const char* key;
    int32_t zelkor::Settings::*number;
    bool zelkor::Settings::*toggle;
};
// Order matters: read_header() expects the keys in just this sequence, so moving or adding an
// entry makes it refuse files written before.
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
    // A line feed becomes the four characters \x0a, and a backslash is doubled so that the reader
    // can tell the two apart. Bytes from 0x80 up pass unchanged.
    std::string out;
    // Unsigned, because a signed char from 0x80 up would be negative, pass the c < 0x20 test and
    // index HEX out of range.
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

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reverses escape_formula(): a doubled backslash gives one, and \x0a gives the byte 0 * 16 + 10. A
// backslash followed by anything else, or cut off at the end, gives nullopt rather than a guess.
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
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// A field is quoted when it would otherwise split, end or hide its row.
std::string csv_field(const std::string& text) {
    // The leading # matters because read_record() would take a row starting with it for a comment;
    // once quoted, the record starts with a quote mark instead.
    const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                       (!text.empty() && text.front() == '#');
    if (!quote) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string hash_text(uint64_t hash) {
    // Sixteen digits and the terminating null. Leading zeros are kept, as next_row() insists on 16
    // digits.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Shortens a field for a message.
std::string shown(std::string_view text) {
    // Control bytes become ? and the text stops at 40 bytes, so a damaged file cannot flood or
    // garble the message.
    std::string out = "\"";
    for (char c : text.substr(0, 40)) out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    if (text.size() > 40) out += "...";
    out += '"';
    return out;
}

// Accepts text only when the whole of it is a number that fits: "12x", " 12" and, for int32_t,
// "2147483648" all fail. value may have been changed even on false, so callers must not use it
// then.
template <typename Number>
bool parse_number(std::string_view text, Number& value, bool allow_sign = false) {
    if (text.empty()) return false;
    if (!allow_sign && text.front() == '-') return false;
    // from_chars takes no "+", and digits only after an optional "-".
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

}  // namespace

ResultsFormatError::ResultsFormatError(int64_t line, const std::string& message)
    : std::runtime_error(message), line_(line) {}

std::string format_header(const ResultsHeader& header) {
    std::string text(FORMAT_LINE);
    text += "\n";
    text += SETTINGS_PREFIX;
    for (const SettingField& field : SETTING_FIELDS) {
        text += field.key;
        text += '=';
        text += field.number != nullptr ? std::to_string(header.settings.*field.number)
                                        : std::string(header.settings.*field.toggle ? "1" : "0");
        text += ' ';
    }
    // The formula comes last because it may hold spaces, which end the values before it.
    text += "formula=" + escape_formula(header.settings.formula) + "\n";
    text += SEED_PREFIX;
    text += header.seed ? std::to_string(*header.seed) : std::string("none");
    text += "\n";
    text += COLUMNS;
    text += "\n";
    return text;
}

std::string format_row(const ResultsRow& row) {
    std::string text = csv_field(row.a) + ',' + csv_field(row.b) + ',' +
                       std::to_string(row.rounds) + ',' + std::to_string(row.a_wins) + ',' +
                       std::to_string(row.b_wins) + ',' + std::to_string(row.ties) + ',' +
                       std::to_string(row.seed) + ',' + hash_text(row.a_hash) + ',' +
                       hash_text(row.b_hash) + ',' + csv_field(row.a_name) + ',' +
                       csv_field(row.b_name) + '\n';
    return text;
}

// Works one byte at a time through the quoting states and keeps the raw bytes beside the fields. A
// comment returns true with fields_ empty, a blank line with one empty field; next_row() tells
// them apart from rows by that.
bool ResultsReader::read_record() {
    fields_.clear();
    raw_.clear();
    std::string field;
    bool quoted = false;      // inside a quoted field
    bool was_quoted = false;  // the current field was quoted (and closed)
    bool comment = false;     // a line that begins with "#"
    record_line_ = line_ + 1;
    int64_t lines = 0;
    for (;;) {
        const int got = input_.sbumpc();
        if (got == std::char_traits<char>::eof()) {
            // Whatever was read after the last line feed is a line cut short.
            if (!raw_.empty()) truncated_ = true;
            // complete_length_ is left alone: with 100 bytes of whole lines and a 30-byte piece
            // after them it stays 100, the place to cut.
            return false;
        }
        const char c = static_cast<char>(got);
        ++offset_;
        // Bounds memory too: an unclosed quote would otherwise take in the rest of the file.
        if (raw_.size() >= LONGEST_RECORD)
            throw ResultsFormatError(record_line_, "line " + std::to_string(record_line_) +
                                                       ": too long for a results file");
        raw_ += c;
        if (c == '\n') ++lines;
        // Only the first byte can start a comment. Inside one, quotes and commas mean nothing, so
        // a formula with a quote mark in the settings line cannot open a field.
        if (raw_.size() == 1 && c == '#') comment = true;
        if (comment) {
            if (c == '\n') break;
            continue;
        }
        if (quoted) {
            if (c == '"') {
                // Peeks without consuming: a second quote is a literal one, anything else is left
                // for the next turn of the loop.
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
            // Only at the start of a field; was_quoted tells a closed empty field from one not yet
            // begun.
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
    complete_length_ = offset_;
    if (comment) {
        fields_.clear();
        return true;
    }
    fields_.push_back(std::move(field));
    return true;
}

std::optional<ResultsHeader> ResultsReader::read_header() {
    ResultsHeader header;
    // Uses raw_, because fields_ is empty for the # lines. A carriage return of the formula itself
    // is written as \x0d, so only a line end is stripped.
    auto line_text = [this] {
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
        if (!read_record()) {
            // Only an empty input returns false; an end anywhere later throws. That is why the
            // calls after the first can ignore the result.
            if (record_line_ == 1 && raw_.empty()) return false;
            throw fail("the header ends before its " + std::string(what) + " line");
        }
        return true;
    };

    if (!next_line("first")) return std::nullopt;
    if (line_text() != FORMAT_LINE)
        throw fail("not a results file of zelkor-tournament (it begins " + shown(line_text()) +
                   ")");

    next_line("settings");
    std::string text = line_text();
    if (text.rfind(SETTINGS_PREFIX, 0) != 0) throw fail("expected the settings line");
    std::string_view rest = std::string_view(text).substr(SETTINGS_PREFIX.size());
    for (const SettingField& field : SETTING_FIELDS) {
        const std::string key = std::string(field.key) + "=";
        if (rest.substr(0, key.size()) != key)
            throw fail("the settings line lacks " + std::string(field.key));
        rest.remove_prefix(key.size());
        const size_t space = rest.find(' ');
        if (space == std::string_view::npos) throw fail("the settings line is cut short");
        const std::string_view value = rest.substr(0, space);
        int32_t number = 0;
        // parse_number() refuses a minus sign, so a toggle can only be 0 or 1 after this.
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
        // Seeds may be negative, unlike counts and settings.
        if (!parse_number(seed, value, true)) throw fail("bad seed " + shown(seed));
        header.seed = value;
    }

    next_line("column");
    if (line_text() != COLUMNS) throw fail("expected the column names " + std::string(COLUMNS));
    // Set only once the whole header has passed, which is what next_row() tests.
    header_ = header;
    return header;
}

bool ResultsReader::next_row(ResultsRow& row) {
    if (!header_) throw std::logic_error("ResultsReader: next_row before read_header");
    for (;;) {
        if (!read_record()) return false;
        if (fields_.empty()) continue;                            // a comment line
        if (fields_.size() == 1 && fields_[0].empty()) continue;  // a blank line
        break;
    }
    const std::string where = "line " + std::to_string(record_line_) + ": ";
    if (fields_.size() != COLUMN_COUNT)
        throw ResultsFormatError(record_line_, where + std::to_string(fields_.size()) +
                                                   " fields where a row has " +
                                                   std::to_string(COLUMN_COUNT));
    auto number = [&](size_t column, const char* name, int32_t& value) {
        if (!parse_number(std::string_view(fields_[column]), value))
            throw ResultsFormatError(record_line_,
                                     where + name + " is not a count: " + shown(fields_[column]));
    };
    auto hash = [&](size_t column, const char* name, uint64_t& value) {
        const std::string& text = fields_[column];
        bool ok = text.size() == 16;
        // A bad digit counts as 0 and the loop goes on; ok remembers it, and the check after the
        // loop throws.
        value = 0;
        for (char c : text) {
            const int digit = hex_digit(c);
            ok = ok && digit >= 0;
            value = value * 16 + static_cast<uint64_t>(digit < 0 ? 0 : digit);
        }
        if (!ok)
            throw ResultsFormatError(record_line_,
                                     where + name + " is not a 16-digit hash: " + shown(text));
    };
    row.a = fields_[0];
    row.b = fields_[1];
    if (row.a.empty() || row.b.empty())
        throw ResultsFormatError(record_line_, where + "a warrior file is missing");
    number(2, "rounds", row.rounds);
    number(3, "a_wins", row.a_wins);
    number(4, "b_wins", row.b_wins);
    number(5, "ties", row.ties);
    if (!parse_number(std::string_view(fields_[6]), row.seed, true))
        throw ResultsFormatError(record_line_,
                                 where + "seed is not a number: " + shown(fields_[6]));
    hash(7, "a_hash", row.a_hash);
    hash(8, "b_hash", row.b_hash);
    row.a_name = fields_[9];
    row.b_name = fields_[10];
    row.line = record_line_;
    if (row.rounds != header_->settings.rounds)
        throw ResultsFormatError(record_line_, where + std::to_string(row.rounds) +
                                                   " rounds where the run plays " +
                                                   std::to_string(header_->settings.rounds));
    // Added in 64 bits, since three int32_t counts can pass the 32-bit limit. None can be negative
    // here, so a matching sum also caps each one at rounds.
    if (static_cast<int64_t>(row.a_wins) + row.b_wins + row.ties != row.rounds)
        throw ResultsFormatError(record_line_, where + "wins and ties do not add up to the rounds");
    return true;
}

bool ResultsWriter::create(const std::string& path, const ResultsHeader& header) {
    // "x": never overwrite a file that appeared since it was looked for.
    file_ = std::fopen(path.c_str(), "wx");
    if (file_ == nullptr) return false;
    path_ = path;
    if (!put(format_header(header))) {
        // fclose() may change errno, so the cause of the failed write is kept for the caller.
        const int error = errno;
        close();
        errno = error;
        return false;
    }
    return true;
}

// With the reader's complete_length() as length, the next row starts on a fresh line. The cut
// comes before opening, and mode "a" then writes at the new end. A missing file fails at
// truncate() and is not created.
bool ResultsWriter::append(const std::string& path, uint64_t length, const ResultsHeader* header) {
    if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0) return false;
    file_ = std::fopen(path.c_str(), "a");
    if (file_ == nullptr) return false;
    path_ = path;
    if (header != nullptr && !put(format_header(*header))) {
        const int error = errno;
        close();
        errno = error;
        return false;
    }
    return true;
}

ResultsWriter::~ResultsWriter() {
    close();
}

// The flush hands each row to the system, so a killed program loses at most the row being written.
// file_ must be open.
bool ResultsWriter::put(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file_) == text.size() &&
           std::fflush(file_) == 0;
}

void ResultsWriter::write(const ResultsRow& row) {
    // Without an open file the row is dropped with no error, so create() or append() must have
    // returned true first.
    if (file_ == nullptr) return;
    if (!put(format_row(row)))
        throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
}

// file_ is cleared even on failure, because fclose() ends the stream either way; a second close()
// returns true. The destructor ignores the result, so call close() directly to learn of a late
// failure.
bool ResultsWriter::close() {
    if (file_ == nullptr) return true;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

}  // namespace tournament
