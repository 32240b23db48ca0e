// Building the replay page (see html_page.h). The data's fields are those
// that page/replay.js reads; the starting map's arrays are run-length coded
// (pairs of varints: run, value) before base64.
#include "html_page.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>

#include "base64.h"
#include "output_file.h"
#include "core_layout.h"
#include "page_template.h"
#include "palette.h"
#include "varint.h"

namespace replay {
namespace {

// Whether `text` is well-formed UTF-8.
bool valid_utf8(std::string_view text) {
    // Walks one character at a time: the lead byte says how many continuation bytes follow, and i
    // jumps past them all. An empty text passes the loop untouched and counts as valid.
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80             ? 0
                          : (lead & 0xe0) == 0xc0 ? 1
                          : (lead & 0xf0) == 0xe0 ? 2
                          : (lead & 0xf8) == 0xf0 ? 3
                                                  : -1;
        // Lead bytes 0xc0 and 0xc1 could only spell characters below 0x80 in two bytes, so they
        // are refused. The size test catches a character cut off at the end: a last byte 0xe2 has
        // extra = 2, and i + 2 lies past the text, so the loop below never reads beyond it.
        if (extra < 0 || (extra == 1 && lead < 0xc2) || i + extra >= text.size()) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
        i += 1 + extra;
    }
    return true;
}

}  // namespace

// A JSON string literal; '<', '>' and '&' escaped too, so that no text can
// end the script element the data stands in. Text that is not UTF-8 (warrior
// files need not be) has its bytes above 0x7f shown as Latin-1.
std::string json_string(std::string_view text) {
    // Decided once for the whole text, not byte by byte: a single malformed byte switches all
    // bytes from 0x80 up to escapes, so a name never mixes the two readings.
    const bool utf8 = valid_utf8(text);
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7f || c == '<' || c == '>' || c == '&' ||
                   (u >= 0x80 && !utf8)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

namespace {

// Codes the values as (run, value) pairs: 7 7 7 0 gives the varints 3, 7, 1, 0. An empty vector
// gives no pairs. A negative value would turn into a huge unsigned one in the cast, so the values
// are expected to be zero or more.
template <class T>
std::string run_lengths(const std::vector<T>& values) {
    std::string out;
    for (size_t i = 0; i < values.size();) {
        size_t j = i + 1;
        while (j < values.size() && values[j] == values[i]) ++j;
        put_varint(out, j - i);
        put_varint(out, static_cast<uint64_t>(values[i]));
        i = j;
    }
    return base64(out);
}

// The contents of a state's cells, one run-length coded field at a time.
template <class Field>
std::string contents_runs(const std::vector<Contents>& contents, Field field) {
    // Each field gets its own list because neighbouring cells often agree in one field while
    // differing in another; whole cells would rarely form runs. int64_t lets one vector type serve
    // fields of different widths.
    std::vector<int64_t> values(contents.size());
    for (size_t i = 0; i < contents.size(); ++i) values[i] = field(contents[i]);
    return run_lengths(values);
}

// Writes a plain JSON array, "[3,0,12]" or "[]" when empty; used for the short lists with an entry
// per warrior, where run lengths would gain little.
template <class T>
std::string json_numbers(const std::vector<T>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(values[i]);
    }
    out += ']';
    return out;
}

// Base64 of a stream given in pieces: the bytes that do not make a group of
// three wait for the next piece.
class Base64Pieces {
  public:
    // Keeps a reference to `put`, not a copy, so the function object must outlive this one. A
    // lambda passed here directly would be turned into a temporary that is gone after the
    // statement.
    explicit Base64Pieces(const std::function<void(std::string_view)>& put) : put_(put) {}
    void add(std::string_view bytes) {
        std::string joined = carry_;
        joined.append(bytes);
        // Only whole groups of three are encoded now, so the pieces' outputs join up to the base64
        // of the whole stream. With pieces of 4 and 5 bytes, the first call encodes 3 and carries
        // 1, the second encodes 1 + 5 = 6 and carries none.
        const size_t whole = joined.size() / 3 * 3;
        put_(base64(std::string_view(joined).substr(0, whole)));
        carry_ = joined.substr(whole);
    }
    // Must be called once after the last add(), or the final one or two bytes are lost. It may not
    // come earlier: a short group in mid-stream would break the text into two separate encodings.
    void finish() {
        if (!carry_.empty()) put_(base64(carry_));
        carry_.clear();
    }

  private:
    const std::function<void(std::string_view)>& put_;
    std::string carry_;
};

// The data, all but the stream (which write_page_to adds), up to its last
// field's opening quote.
std::string data_head(const Recording& recording, const PageFacts& facts);

}  // namespace

// Adds the closing quote and brace that data_head leaves open. write_page_to ends its data the
// same way, so a field added after the stream has to go into both.
std::string page_data(const Recording& recording, const PageFacts& facts) {
    return data_head(recording, facts) + base64(recording.stream()) + "\"}";
}

namespace {

std::string data_head(const Recording& recording, const PageFacts& facts) {
    const CoreLayout layout = core_layout(recording.core_size());
    const CoreState& base = recording.base();
    std::string j = "{";
    j += "\"version\":" + json_string(zelkor::version());
    j += ",\"round\":" + std::to_string(facts.round);
    j += ",\"options\":" + json_string(facts.options);
    j += ",\"core_size\":" + std::to_string(layout.core_size);
    j += ",\"cells_per_row\":" + std::to_string(layout.cells_per_row);
    j += ",\"rows\":" + std::to_string(layout.rows);
    j += ",\"pixels_per_cell\":" + std::to_string(layout.pixels_per_cell);
    j += ",\"square\":" + std::to_string(layout.square());
    j += ",\"max_cycles\":" + std::to_string(facts.settings.cycles);
    j += ",\"max_processes\":" + std::to_string(facts.settings.processes);
    j += ",\"cycles\":" + std::to_string(recording.cycles());
    j += ",\"steps\":" + std::to_string(recording.steps());
    j += ",\"untouched\":" + json_string(hex(UNTOUCHED_COLOUR));
    j += ",\"background\":" + json_string(hex(MAP_BACKGROUND));
    j += ",\"outcome\":" + json_string(facts.report.outcome);
    // The parentheses are needed, since + binds tighter than ?:. Without a seed the field is a
    // bare null, not a string.
    j += ",\"seed\":" + (facts.seed ? std::to_string(*facts.seed) : std::string("null"));
    j += ",\"command\":" + json_string(facts.command);
    j += ",\"icws88\":" + std::string(facts.settings.icws88 ? "true" : "false");
    j += ",\"warriors\":[";
    // One index serves the warriors, the report's statuses, the recording's per-warrior lists and
    // the colours, so all of them must be in the order played, not the order given on the command
    // line.
    for (size_t w = 0; w < facts.warriors.size(); ++w) {
        const auto& warrior = facts.warriors[w];
        const int i = static_cast<int>(w);
        j += w ? ",{" : "{";
        j += "\"name\":" + json_string(warrior.name());
        j += ",\"author\":" + json_string(warrior.author());
        j += ",\"file\":" + json_string(warrior.file_name());
        j += ",\"length\":" + std::to_string(warrior.length());
        j += ",\"position\":" + std::to_string(recording.positions()[w]);
        j += ",\"written\":" + json_string(hex(written_colour(i)));
        j += ",\"executed\":" + json_string(hex(executed_colour(i)));
        j += ",\"status\":" + json_string(facts.report.statuses[w]);
        j += ",\"died_in_cycle\":" + std::to_string(recording.died_in_cycle()[w]);
        j += ",\"start\":" + std::to_string(warrior.start());
        j += ",\"hidden\":" + std::string(recording.hidden(i) ? "true" : "false");
        // The code as loaded, [code, modes, a, b] a cell (none when hidden).
        j += ",\"code\":[";
        const auto& code = recording.code(i);
        for (size_t k = 0; k < code.size(); ++k) {
            if (k > 0) j += ',';
            // Appended piece by piece (a chain of + here trips a false
            // -Wrestrict in release builds).
            j += '[';
            j += std::to_string(code[k].code);
            j += ',';
            j += std::to_string(code[k].modes);
            j += ',';
            j += std::to_string(code[k].a);
            j += ',';
            j += std::to_string(code[k].b);
            j += ']';
        }
        j += "]}";
    }
    j += "]";
    j += ",\"trimmed\":" + std::string(recording.trimmed() ? "true" : "false");
    j += ",\"limit_bytes\":" + std::to_string(recording.limit());
    // The map from which the page starts its replay. When the recording was trimmed this is a
    // later state than the round's start: with base.cycle 500 the stream begins with cycle 501.
    j += ",\"base\":{";
    j += "\"cycle\":" + std::to_string(base.cycle);
    j += ",\"last_pc\":" + json_numbers(base.last_pc);
    j += ",\"processes\":" + json_numbers(base.processes);
    // Base64 has no quotes, backslashes or angle brackets, so these strings go in without
    // json_string.
    j += ",\"owner\":\"" + run_lengths(base.owner) + "\"";
    j += ",\"mark\":\"" + run_lengths(base.mark) + "\"";
    j += ",\"toucher\":\"" + run_lengths(base.toucher) + "\"";
    j += ",\"touch\":\"" + run_lengths(base.touch) + "\"";
    j += ",\"touch_cycle\":\"" + run_lengths(base.touch_cycle) + "\"";
    j += ",\"code\":\"" + contents_runs(base.contents, [](const Contents& c) { return c.code; }) + "\"";
    j += ",\"modes\":\"" + contents_runs(base.contents, [](const Contents& c) { return c.modes; }) + "\"";
    j += ",\"a\":\"" + contents_runs(base.contents, [](const Contents& c) { return c.a; }) + "\"";
    j += ",\"b\":\"" + contents_runs(base.contents, [](const Contents& c) { return c.b; }) + "\"";
    j += "}";
    // Stays the last field: the caller appends the encoded stream directly behind this quote.
    j += ",\"stream\":\"";
    return j;
}

}  // namespace

void write_page_to(const std::function<void(std::string_view)>& put, const Recording& recording,
                   const PageFacts& facts) {
    // The template's markers, in the order they stand in it.
    static constexpr std::string_view MARKERS[] = {"@NONCE@",    "@NONCE@",     "@NONCE@",
                                                   "/*@STYLE@*/", "/*@DATA@*/", "@NONCE@",
                                                   "/*@SCRIPT@*/"};
    const std::string_view page = PAGE_HTML;
    size_t at = 0;
    for (const std::string_view marker : MARKERS) {
        // Searches onward from the previous marker, so MARKERS must list them in template order,
        // repeats included. Only the template is searched, never what was put in: a warrior named
        // "@NONCE@" stays plain text.
        const size_t found = page.find(marker, at);
        if (found == std::string_view::npos) throw std::logic_error("page template lacks a marker");
        put(page.substr(at, found - at));
        at = found + marker.size();
        if (marker == "@NONCE@") {
            // Goes in without escaping, so the nonce must consist of base64 characters, as
            // valid_nonce describes.
            put(facts.nonce);
        } else if (marker == "/*@STYLE@*/") {
            put(PAGE_CSS);
        } else if (marker == "/*@SCRIPT@*/") {
            put(PAGE_JS);
        } else {
            // The branch for the data is the fallback: a new marker added to MARKERS without a
            // branch of its own would insert the data a second time.
            put(data_head(recording, facts));
            Base64Pieces stream(put);
            // Chunk borders need not fall on multiples of three; the carry in Base64Pieces bridges
            // them.
            for (const auto& chunk : recording.chunks()) stream.add(chunk);
            stream.finish();
            put("\"}");
        }
    }
    put(page.substr(at));
}

// Builds the page in memory through the same path as write_page, so both yield the same text.
std::string page_text(const Recording& recording, const PageFacts& facts) {
    std::string page;
    write_page_to([&](std::string_view piece) { page.append(piece); }, recording, facts);
    return page;
}

void write_page(const std::string& path, const Recording& recording, const PageFacts& facts) {
    OutputFile file(path);
    write_page_to([&](std::string_view piece) { file.write(piece); }, recording, facts);
    // Reached only when every piece was written; an exception from write_page_to leaves the
    // function before the commit.
    file.commit();
}

std::string random_nonce() {
    unsigned char bytes[16] = {};
    std::FILE* source = std::fopen("/dev/urandom", "rb");
    // A short read counts as a failure, and the fallback then refills all 16 bytes. The test of
    // source comes first, so fread never sees a null stream.
    bool got = source && std::fread(bytes, 1, sizeof bytes, source) == sizeof bytes;
    if (source) std::fclose(source);
    if (!got) {
        // No random source: the clock and the address space still vary.
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
    }
    return base64(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

}  // namespace replay
