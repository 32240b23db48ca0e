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

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <typename Number>
bool parse_number(std::string_view text, Number& value) {
    if (text.empty() || text.front() == '+') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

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
    out.clear();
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
            return false;
        }
    }
    return true;
}

class Reader {
  public:
    Reader(std::istream& in, const std::string& path) : in_(in), path_(path) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw ResultsError(printable(path_) + ", line " + std::to_string(line_) + ": " + what);
    }

    // One line without its line end; false at the end of the file.
    bool line(std::string& text) {
        text.clear();
        char c;
        bool any = false;
        while (in_.get(c)) {
            any = true;
            if (c == '\n') break;
            if (text.size() >= LONGEST_LINE) fail("too long for a results file");
            text += c;
        }
        if (!any) return false;
        ++line_;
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
            if (i == text.size()) {
                if (!quoted) break;
                field += '\n';
                if (!line(text)) fail("a quoted field is not closed");
                i = static_cast<size_t>(-1);
                continue;
            }
            const char c = text[i];
            if (quoted) {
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
        fields.push_back(std::move(field));
        return true;
    }

  private:
    std::istream& in_;
    const std::string& path_;
    int64_t line_ = 0;
};

void read_settings(Reader& reader, std::string_view text, zelkor::Settings& settings) {
    struct Field {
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
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw ResultsError("cannot read the results file " + printable(path) +
                           (::stat(path.c_str(), &info) != 0 ? ": no such file"
                                                             : ": not a regular file"));
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ResultsError("cannot read the results file " + printable(path));
    Reader reader(in, path);

    std::string text;
    if (!reader.line(text) ||
        (text != "# zelkor-tournament results 1" && text != "# zelkor-tournament results 2"))
        reader.fail("not a results file of zelkor-tournament (format 1 or 2)");
    ResultsPair pair;
    if (!reader.line(text) || text.rfind("# settings ", 0) != 0)
        reader.fail("expected the settings line");
    read_settings(reader, std::string_view(text).substr(11), pair.settings);
    if (!reader.line(text) || text.rfind("# seed ", 0) != 0) reader.fail("expected the seed line");
    const bool seeded = text != "# seed none";
    if (!hashes) return pair;
    const uint64_t first = hashes[0], second = hashes[1];

    std::vector<std::string> fields;
    if (!reader.record(fields)) reader.fail("the header ends before the column names");
    const std::vector<std::string> columns = fields;
    auto column = [&](const char* name) {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == name) return i;
        reader.fail(std::string("no column ") + name);
    };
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
        if (!((a == first && b == second) || (a == second && b == first))) continue;
        zelkor::Seed row_seed = 0;
        if (!parse_number(fields[seed], row_seed) || row_seed < 0 || row_seed > 4294967295)
            reader.fail("the seed is not a seed");
        if (!parse_number(fields[a_wins], pair.a_wins) ||
            !parse_number(fields[b_wins], pair.b_wins) || !parse_number(fields[ties], pair.ties))
            reader.fail("a count is not a number");
        pair.seed = seeded ? std::optional<zelkor::Seed>(row_seed) : std::nullopt;
        pair.turned = !(a == first && b == second);
        found = true;
        break;
    }
    if (!found)
        throw ResultsError(printable(path) + " has no row for this pair (rows are found by the "
                           "warriors' content hashes)");
    return pair;
}

}  // namespace

zelkor::Settings results_settings(const std::string& path) {
    return read_results(path, nullptr).settings;
}

ResultsPair find_pair(const std::string& path, uint64_t first, uint64_t second) {
    const uint64_t hashes[] = {first, second};
    return read_results(path, hashes);
}

}  // namespace replay
