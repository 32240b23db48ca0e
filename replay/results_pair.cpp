// Reading a pair from a results file (see results_pair.h).
#include "results_pair.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

#include "printable.h"

namespace replay {
namespace {

// A results file far larger than any hill's is not read whole line by line
// forever: its lines are bounded, as the runner bounds them.
constexpr size_t LONGEST_LINE = 1 << 20;

// Gives the value 0 to 15 of a hexadecimal digit in either case, or -1 for any other character.
// Callers test the sign before they use the result, so -1 never enters a sum.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts the text only when the whole of it is one number that fits the type. from_chars stops at
// the first character it can't use, so "12x" is caught by comparing where it stopped with the end
// of the text, and a value out of range comes back as an error. Empty text and a leading plus are
// refused first.
template <typename Number>
bool parse_number(std::string_view text, Number& value) {
    if (text.empty() || text.front() == '+') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Takes exactly 16 digits, which fill the 64 bits with no overflow; a shorter hash is refused
// rather than padded with zeros. On failure the value may hold a partial result, so callers must
// look at the return first.
bool parse_hash(std::string_view text, uint64_t& value) {
    if (text.size() != 16) return false;
    value = 0;
    for (const char c : text) {
        const int digit = hex_digit(c);
        if (digit < 0) return false;
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return true;
}

// The formula as the header writes it: \\ and \xNN escapes.
bool unescape(std::string_view text, std::string& out) {
    // The output is cleared first because the caller passes the settings' own formula, which may
    // already hold a default.
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && hex_digit(text[i + 2]) >= 0 &&
                   hex_digit(text[i + 3]) >= 0) {
            // The four characters \x41 become the one byte 4 * 16 + 1 = 65, an 'A'. The index
            // moves on by 3 here and by 1 more in the loop header, past the whole escape.
            out += static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

// Reads the CSV form line by line or record by record, and counts lines so that an error can name
// the place. It keeps references to the stream and the path, so both must outlive it.
class Reader {
  public:
    Reader(std::istream& in, const std::string& path) : in_(in), path_(path) {}

    // Being noreturn, this can end a branch that would otherwise have to return a value, as in the
    // column lookup of read_results.
    [[noreturn]] void fail(const std::string& what) const {
        throw ResultsError(printable(path_) + ", line " + std::to_string(line_) + ": " + what);
    }

    // One line without its line end; false at the end of the file.
    bool line(std::string& text) {
        text.clear();
        char c;
        bool any = false;
        // Reading stops right after a newline, so the stream reaches its end-of-file state only
        // when the last line has no newline. read_results relies on this to tell a cut row from a
        // malformed one.
        while (in_.get(c)) {
            any = true;
            if (c == '\n') break;
            if (text.size() >= LONGEST_LINE) fail("too long for a results file");
            text += c;
        }
        // Tells an empty line, which did consume a newline, from the end of the file, where
        // nothing was read. A last line without a newline still counts as a line.
        if (!any) return false;
        ++line_;
        // Files with CRLF line ends read the same as those with LF, since the carriage return left
        // before the newline is dropped.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        return true;
    }

    // One CSV record (quoted fields may hold line ends); false at the end.
    bool record(std::vector<std::string>& fields) {
        fields.clear();
        std::string text;
        if (!line(text)) return false;
        std::string field;
        bool quoted = false;
        for (size_t i = 0;; ++i) {
            // The end of the text closes the record only outside quotes. Inside them the line end
            // belongs to the field, so a newline is put back and the next line is read into the
            // same buffer.
            if (i == text.size()) {
                if (!quoted) break;
                field += '\n';
                if (!line(text)) fail("a quoted field is not closed");
                // The largest size_t wraps to 0 at the loop's increment, so scanning goes on at
                // the first character of the new line.
                i = static_cast<size_t>(-1);
                continue;
            }
            const char c = text[i];
            if (quoted) {
                // A doubled quote inside a quoted field stands for one quote: the field "a""b"
                // yields a"b. This test must come before the one for a single quote, which closes
                // the field.
                if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else if (c == '"') {
                    quoted = false;
                } else {
                    field += c;
                }
            } else if (c == '"' && field.empty()) {
                quoted = true;
            } else if (c == ',') {
                fields.push_back(std::move(field));
                field.clear();
            } else {
                field += c;
            }
        }
        // The last field has no comma after it, so it is added here. An empty line therefore gives
        // one empty field, not zero, which is the case read_results checks for when it skips blank
        // rows.
        fields.push_back(std::move(field));
        return true;
    }

  private:
    std::istream& in_;
    const std::string& path_;
    int64_t line_ = 0;
};

// Fills the settings from words of the form key=value parted by single spaces. Unknown keys are
// passed over, a repeated key takes its last value, and each key in the table must appear at least
// once. The formula is not in the table, so a line without one is accepted and leaves that setting
// as it was.
void read_settings(Reader& reader, std::string_view text, zelkor::Settings& settings) {
    struct Field {
        // Exactly one of the two member pointers is set in each entry; the other is null and tells
        // the parser whether to store a number or a switch.
        const char* key;
        int32_t zelkor::Settings::*number;
        bool zelkor::Settings::*toggle;
    };
    static constexpr Field FIELDS[] = {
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
    std::vector<bool> seen(std::size(FIELDS));
    while (!text.empty()) {
        // The formula takes all the rest of the line, so it may contain spaces, but whatever
        // follows it is never read as a setting. This must be tested before the text is split at a
        // space.
        if (text.rfind("formula=", 0) == 0) {
            if (!unescape(text.substr(8), settings.formula))
                reader.fail("the formula is not written as zelkor-tournament writes it");
            text = {};
            break;
        }
        const size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        const size_t equals = word.find('=');
        if (equals == std::string_view::npos) reader.fail("a setting is not key=value");
        const std::string_view key = word.substr(0, equals), value = word.substr(equals + 1);
        for (size_t f = 0; f < std::size(FIELDS); ++f) {
            if (key != FIELDS[f].key) continue;
            int32_t number = 0;
            // Negative numbers are refused for each key, and a switch takes only 0 or 1, so
            // "permutate=2" fails instead of counting as true.
            if (!parse_number(value, number) || number < 0 ||
                (FIELDS[f].toggle != nullptr && number > 1))
                reader.fail("bad value for " + std::string(key));
            if (FIELDS[f].number != nullptr)
                settings.*FIELDS[f].number = number;
            else
                settings.*FIELDS[f].toggle = number == 1;
            seen[f] = true;
        }
    }
    for (size_t f = 0; f < std::size(FIELDS); ++f)
        if (!seen[f]) reader.fail("the settings line lacks " + std::string(FIELDS[f].key));
}

// The header's settings, and with `hashes` the pair's row.
ResultsPair read_results(const std::string& path, const uint64_t* hashes) {
    // Binary mode leaves the bytes as they are; line() deals with the line ends itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ResultsError("cannot read the results file " + printable(path));
    Reader reader(in, path);

    std::string text;
    // Formats after the first add columns (a check value); the columns this
    // reads keep their names.
    constexpr std::string_view FORMAT = "# zelkor-tournament results ";
    // The first line must be the format prefix followed by digits alone, so any format number is
    // accepted. The size test is needed because a prefix with no number would also pass the search
    // for a non-digit.
    if (!reader.line(text) || text.rfind(FORMAT, 0) != 0 || text.size() == FORMAT.size() ||
        text.find_first_not_of("0123456789", FORMAT.size()) != std::string::npos)
        reader.fail("not a results file of zelkor-tournament");
    ResultsPair pair;
    if (!reader.line(text) || text.rfind("# settings ", 0) != 0)
        reader.fail("expected the settings line");
    // 11 is the length of "# settings ". The view points into the line buffer, so the settings
    // have to be read before the next call of line() overwrites it.
    read_settings(reader, std::string_view(text).substr(11), pair.settings);
    if (!reader.line(text) || text.rfind("# seed ", 0) != 0) reader.fail("expected the seed line");
    // Only the exact text "none" marks the run as unseeded; the header's seed value itself is not
    // used, as each row carries its own.
    const bool seeded = text != "# seed none";
    if (!hashes) return pair;
    const uint64_t first = hashes[0], second = hashes[1];

    std::vector<std::string> fields;
    if (!reader.record(fields)) reader.fail("the header ends before the column names");
    // A copy is needed because the same vector is refilled for every row, while the column names
    // are still wanted for the width check.
    const std::vector<std::string> columns = fields;
    auto column = [&](const char* name) {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == name) return i;
        reader.fail(std::string("no column ") + name);
    };
    // The columns are found by name, so their order is free and extra ones do no harm. All the
    // indices are below the header's width, and the check on each row's width keeps them within
    // the row.
    const size_t a_hash = column("a_hash"), b_hash = column("b_hash"), seed = column("seed"),
                 a_wins = column("a_wins"), b_wins = column("b_wins"), ties = column("ties");

    bool found = false;
    while (reader.record(fields)) {
        if (fields.size() == 1 && fields[0].empty()) continue;
        if (!fields.empty() && !fields[0].empty() && fields[0][0] == '#') continue;
        if (fields.size() < columns.size()) {
            if (in.eof()) break;  // a last row cut short by a killed run
            reader.fail("a row of " + std::to_string(fields.size()) + " fields where the header "
                        "names " + std::to_string(columns.size()));
        }
        uint64_t a = 0, b = 0;
        if (!parse_hash(fields[a_hash], a) || !parse_hash(fields[b_hash], b))
            reader.fail("a hash is not 16 hexadecimal digits");
        // The row may name the pair in either order. When both hashes are equal, the straight
        // order matches and the pair is not reported as turned.
        if (!((a == first && b == second) || (a == second && b == first))) continue;
        zelkor::Seed row_seed = 0;
        if (!parse_number(fields[seed], row_seed) || row_seed < 0 || row_seed > 4294967295)
            reader.fail("the seed is not a seed");
        // The counts stay in the row's own order. For a row whose a is the second warrior asked
        // for, a_wins are that warrior's wins, and the turned flag tells the caller so.
        if (!parse_number(fields[a_wins], pair.a_wins) ||
            !parse_number(fields[b_wins], pair.b_wins) || !parse_number(fields[ties], pair.ties))
            reader.fail("a count is not a number");
        // The row's seed must be valid even in an unseeded run, but there it is left out of the
        // result.
        pair.seed = seeded ? std::optional<zelkor::Seed>(row_seed) : std::nullopt;
        pair.turned = !(a == first && b == second);
        // The first matching row ends the search; rows after it are neither compared nor checked.
        found = true;
        break;
    }
    if (!found)
        throw ResultsError(printable(path) + " has no row for this pair (rows are found by the "
                           "warriors' content hashes)");
    return pair;
}

// ---- The JSON report (--json): a small reader of JSON values, enough for
// the report's settings, seed, warriors (with their hashes) and pairs.

struct Json {
    // A value starts out as Null, which is why the parser can return an untouched value for
    // "null".
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    std::string text;  // a String's value, or a Number as written
    std::vector<Json> items;       // an Array's, or an Object's values
    std::vector<std::string> keys;  // an Object's, one for each of its items

    // Gives the first item with this key, or null when there is none. Values other than objects
    // have no keys and also give null, so callers may ask without checking the kind. The pointer
    // is good only while the value lives and its items don't change.
    const Json* member(std::string_view key) const {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return &items[i];
        return nullptr;
    }
};

// A recursive descent parser over text it doesn't own: the position only moves forward, and each
// parse function leaves it just past what it read. The values copy their strings, so they may
// outlive the text, but the reader itself may not.
class JsonReader {
  public:
    JsonReader(std::string_view text, const std::string& path) : text_(text), path_(path) {}

    Json document() {
        Json value = parse(0);
        skip_space();
        if (at_ != text_.size()) fail("text after the end of the report");
        return value;
    }

  private:
    [[noreturn]] void fail(const std::string& what) const {
        throw ResultsError(printable(path_) + ", byte " + std::to_string(at_ + 1) +
                           ": not a JSON report of zelkor-tournament (" + what + ")");
    }
    void skip_space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }
    // Steps over the word only if it comes next, and otherwise moves nothing, so callers can try
    // one word after another. Near the end of the text the substring is just shorter and doesn't
    // match.
    bool take(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    std::string string_value() {
        if (!take("\"")) fail("a string was expected");
        std::string out;
        for (;;) {
            if (at_ >= text_.size()) fail("a string is not closed");
            const char c = text_[at_++];
            if (c == '"') return out;
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // UTF-8 text would be refused as control bytes.
            if (static_cast<unsigned char>(c) < 0x20) fail("a control byte in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) fail("a string is not closed");
            const char e = text_[at_++];
            switch (e) {
                case '"': case '\\': case '/': out += e; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    // Names only matter as bytes to compare; a code point is
                    // kept as UTF-8 (a surrogate pair's halves each on their own).
                    if (at_ + 4 > text_.size()) fail("a cut \\u escape");
                    uint32_t code = 0;
                    for (int k = 0; k < 4; ++k) {
                        const int digit = hex_digit(text_[at_++]);
                        if (digit < 0) fail("a bad \\u escape");
                        code = code * 16 + static_cast<uint32_t>(digit);
                    }
                    if (code < 0x80) {
                        out += static_cast<char>(code);
                    } else if (code < 0x800) {
                        out += static_cast<char>(0xc0 | (code >> 6));
                        out += static_cast<char>(0x80 | (code & 0x3f));
                    } else {
                        out += static_cast<char>(0xe0 | (code >> 12));
                        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
                        out += static_cast<char>(0x80 | (code & 0x3f));
                    }
                    break;
                }
                default: fail("a bad escape in a string");
            }
        }
    }
    Json parse(int depth) {
        // The outermost value has depth 0 and each array or object adds 1. The bound keeps a
        // deeply nested file from using up the stack.
        if (depth > 16) fail("nested too deeply");
        skip_space();
        Json value;
        if (at_ >= text_.size()) fail("it ends early");
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            value.kind = Json::Object;
            skip_space();
            if (take("}")) return value;
            for (;;) {
                skip_space();
                std::string key = string_value();
                skip_space();
                if (!take(":")) fail("a ':' was expected");
                // Key and item are added together, so the two lists stay the same length, as
                // member() needs when it uses a key's index for the items.
                value.keys.push_back(std::move(key));
                value.items.push_back(parse(depth + 1));
                skip_space();
                if (take("}")) return value;
                // After a comma the loop demands another key, so a trailing comma before the
                // closing brace is an error.
                if (!take(",")) fail("a ',' or '}' was expected");
            }
        }
        if (c == '[') {
            ++at_;
            value.kind = Json::Array;
            skip_space();
            if (take("]")) return value;
            for (;;) {
                value.items.push_back(parse(depth + 1));
                skip_space();
                if (take("]")) return value;
                if (!take(",")) fail("a ',' or ']' was expected");
            }
        }
        if (c == '"') {
            value.kind = Json::String;
            value.text = string_value();
            return value;
        }
        if (take("true") || take("false")) {
            value.kind = Json::Bool;
            // The word is already consumed, so its last two letters are looked at: "true" ends in
            // "ue" and "false" in "se".
            value.boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
            return value;
        }
        if (take("null")) return value;
        const size_t start = at_;
        // Only gathers the characters a number can have; whether they form one is decided later by
        // json_number. Fields that nobody asks for are thus never converted.
        while (at_ < text_.size() && std::string_view("+-0123456789.eE").find(text_[at_]) !=
                                         std::string_view::npos)
            ++at_;
        if (at_ == start) fail("a value was expected");
        value.kind = Json::Number;
        value.text = std::string(text_.substr(start, at_ - start));
        return value;
    }

    std::string_view text_;
    const std::string& path_;
    size_t at_ = 0;
};

// The JSON report, read whole (it is bounded like the CSV's lines).
Json read_json(const std::string& path) {
    constexpr size_t LARGEST_REPORT = size_t{1} << 30;
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char buffer[65536];
    // The last block is usually shorter than the buffer, which makes read() report failure
    // although bytes arrived; the count keeps that block from being lost. The next turn gets 0
    // bytes and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        if (text.size() > LARGEST_REPORT) throw ResultsError(printable(path) + " is too large");
    }
    const Json report = JsonReader(text, path).document();
    const Json* program = report.member("program");
    if (report.kind != Json::Object || !program || program->text != "zelkor-tournament")
        throw ResultsError(printable(path) + " is not a report of zelkor-tournament");
    return report;
}

// Takes the result of member() directly: a missing member, a value of another kind and a number
// that doesn't fit all end in the same error. For integer types, "1.5" or "1e3" is refused,
// because parsing stops before the end.
template <typename Number>
Number json_number(const Json* value, const std::string& path, const char* what) {
    Number number{};
    if (!value || value->kind != Json::Number || !parse_number(value->text, number))
        throw ResultsError(printable(path) + ": the report's " + what + " is not a number");
    return number;
}

// The JSON counterpart of read_results, with the same meaning of the hashes and of the result. The
// pointers taken below point into the report, which stays alive until the return.
ResultsPair read_json_results(const std::string& path, const uint64_t* hashes) {
    const Json report = read_json(path);
    ResultsPair pair;
    const Json* settings = report.member("settings");
    if (!settings || settings->kind != Json::Object)
        throw ResultsError(printable(path) + ": the report has no settings");
    zelkor::Settings& s = pair.settings;
    s.core_size = json_number<int32_t>(settings->member("core_size"), path, "core_size");
    s.cycles = json_number<int32_t>(settings->member("cycles"), path, "cycles");
    s.processes = json_number<int32_t>(settings->member("processes"), path, "processes");
    s.max_length = json_number<int32_t>(settings->member("max_length"), path, "max_length");
    s.min_distance = json_number<int32_t>(settings->member("min_distance"), path, "min_distance");
    s.pspace_size = json_number<int32_t>(settings->member("pspace_size"), path, "pspace_size");
    s.rounds = json_number<int32_t>(settings->member("rounds"), path, "rounds");
    s.fixed_position =
        json_number<int32_t>(settings->member("fixed_position"), path, "fixed_position");
    for (auto [key, toggle] : {std::pair{"fixed_series", &zelkor::Settings::fixed_series},
                               std::pair{"permutate", &zelkor::Settings::permutate},
                               std::pair{"icws88", &zelkor::Settings::icws88}}) {
        const Json* value = settings->member(key);
        if (!value || value->kind != Json::Bool)
            throw ResultsError(printable(path) + ": the report's " + key + " is not true or false");
        s.*toggle = value->boolean;
    }
    const Json* formula = settings->member("formula");
    if (!formula || formula->kind != Json::String)
        throw ResultsError(printable(path) + ": the report has no formula");
    s.formula = formula->text;
    if (!hashes) return pair;

    const Json* seed = report.member("seed");
    // A seed that is null or missing means an unseeded run, and the row's seed is then checked but
    // not returned.
    const bool seeded = seed && seed->kind == Json::Number;
    const Json* warriors = report.member("warriors");
    const Json* pairs = report.member("pairs");
    if (!warriors || warriors->kind != Json::Array || !pairs || pairs->kind != Json::Array)
        throw ResultsError(printable(path) + ": the report has no warriors or no pairs");
    // The indices of the warriors of each hash.
    std::vector<int64_t> first, second;
    // Pairs name their warriors by index, so the hashes are first turned into indices. Several
    // warriors can share a hash, hence lists; an entry without a readable hash is passed over.
    for (const Json& warrior : warriors->items) {
        const Json* hash = warrior.member("hash");
        uint64_t value = 0;
        if (!hash || hash->kind != Json::String || !parse_hash(hash->text, value)) continue;
        const auto index = json_number<int64_t>(warrior.member("index"), path, "warrior index");
        if (value == hashes[0]) first.push_back(index);
        // Not an "else", because with two equal hashes the same index has to go into both lists.
        if (value == hashes[1]) second.push_back(index);
    }
    auto among = [](const std::vector<int64_t>& list, int64_t index) {
        for (const int64_t i : list)
            if (i == index) return true;
        return false;
    };
    for (const Json& row : pairs->items) {
        const auto a = json_number<int64_t>(row.member("a"), path, "pair's a");
        const auto b = json_number<int64_t>(row.member("b"), path, "pair's b");
        // With first at index 2 and second at index 0, a row with a = 0 and b = 2 is not straight
        // but matches the other way round, so it is returned as turned.
        const bool straight = among(first, a) && among(second, b);
        if (!straight && !(among(second, a) && among(first, b))) continue;
        const auto row_seed = json_number<zelkor::Seed>(row.member("seed"), path, "pair's seed");
        if (row_seed < 0 || row_seed > 4294967295)
            throw ResultsError(printable(path) + ": the pair's seed is not a seed");
        pair.seed = seeded ? std::optional<zelkor::Seed>(row_seed) : std::nullopt;
        pair.turned = !straight;
        pair.a_wins = json_number<int32_t>(row.member("a_wins"), path, "a_wins");
        pair.b_wins = json_number<int32_t>(row.member("b_wins"), path, "b_wins");
        pair.ties = json_number<int32_t>(row.member("ties"), path, "ties");
        return pair;
    }
    throw ResultsError(printable(path) + " has no pair of these two warriors (pairs are found by "
                       "the warriors' content hashes)");
}

// Whether the file is a JSON report rather than a CSV: its first byte that
// is not white space.
bool is_json(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char c = 0;
    while (in.get(c))
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return c == '{';
    // An empty or blank file counts as CSV, and that reader then reports it as no results file.
    return false;
}

// Must run before the file is opened: opening a named pipe could block, and the file is opened
// twice, once to tell its format and again to read it, which a pipe wouldn't allow. A symbolic
// link is followed, so a link to a regular file passes.
void check_regular(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw ResultsError("cannot read the results file " + printable(path) + ": no such file");
    if (!S_ISREG(info.st_mode))
        throw ResultsError("cannot read the results file " + printable(path) +
                           ": not a regular file");
}

}  // namespace

// The null hashes make either reader stop once it has the settings, so no pair needs to exist.
zelkor::Settings results_settings(const std::string& path) {
    check_regular(path);
    return (is_json(path) ? read_json_results(path, nullptr) : read_results(path, nullptr))
        .settings;
}

// The order of the two hashes matters only for the turned flag, which is relative to it. Throws
// ResultsError when no row matches, so a returned pair was always found in the file.
ResultsPair find_pair(const std::string& path, uint64_t first, uint64_t second) {
    check_regular(path);
    const uint64_t hashes[] = {first, second};
    return is_json(path) ? read_json_results(path, hashes) : read_results(path, hashes);
}

}  // namespace replay
