// Building the replay page (see html_page.h). The data's fields are those
// that page/replay.js reads; the starting map's arrays are run-length coded
// (pairs of varints: run, value) before base64.
#include "html_page.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "base64.h"
#include "core_layout.h"
#include "page_template.h"
#include "palette.h"
#include "varint.h"

namespace replay {
namespace {

// Whether `text` is well-formed UTF-8.
bool valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte tell how many continuation bytes follow; a stray
        // continuation byte (10xxxxxx) or a lead of 0xf8 and up yields -1 and is refused.
        const int extra = lead < 0x80             ? 0
                          : (lead & 0xe0) == 0xc0 ? 1
                          : (lead & 0xf0) == 0xe0 ? 2
                          : (lead & 0xf8) == 0xf0 ? 3
                                                  : -1;
        // Leads 0xc0 and 0xc1 could only spell ASCII in two bytes. The last test keeps the loop
        // below inside the text: a lone 0xc3 gives 0 + 1 >= 1 and is refused, while 0xc3 0xa9
        // gives 0 + 1 >= 2 and goes on.
        if (extra < 0 || (extra == 1 && lead < 0xc2) || i + extra >= text.size()) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
        i += 1 + extra;
    }
    return true;
}

// A JSON string literal; '<', '>' and '&' escaped too, so that no text can
// end the script element the data stands in. Text that is not UTF-8 (warrior
// files need not be) has its bytes above 0x7f shown as Latin-1.
std::string json_string(std::string_view text) {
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

// Walks the vector run by run: {0, 0, 0, 2} gives the pairs (3, 0) and (1, 2), and an empty vector
// gives no pairs. Values pass through uint64_t, so they must not be negative.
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

// Replaces the first `marker` in `text` by `value`.
void fill_in(std::string& text, std::string_view marker, std::string_view value) {
    // A missing marker means that the embedded page and this code disagree, not that a write
    // failed; hence logic_error, which passes the runtime_error handler in run and ends in main.
    const size_t at = text.find(marker);
    if (at == std::string::npos) throw std::logic_error("page template lacks a marker");
    text.replace(at, marker.size(), value);
}

}  // namespace

// Each key after the first brings its own leading comma, so fields can be added as long as version
// stays first. The report's statuses and the recording's positions and death cycles must have an
// entry for each of facts.warriors, since they share the index w.
std::string page_data(const Recording& recording, const PageFacts& facts) {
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
    j += ",\"warriors\":[";
    for (size_t w = 0; w < facts.warriors.size(); ++w) {
        const auto& warrior = facts.warriors[w];
        const int i = static_cast<int>(w);
        j += w ? ",{" : "{";
        j += "\"name\":" + json_string(warrior.name());
        j += ",\"author\":" + json_string(warrior.author());
        j += ",\"file\":" + json_string(warrior.file_name());
        j += ",\"length\":" + std::to_string(warrior.length());
        j += ",\"position\":" + std::to_string(recording.positions()[w]);
        // The same palette calls colour the picture, so page and PNG agree on each warrior.
        j += ",\"written\":" + json_string(hex(written_colour(i)));
        j += ",\"executed\":" + json_string(hex(executed_colour(i)));
        j += ",\"status\":" + json_string(facts.report.statuses[w]);
        j += ",\"died_in_cycle\":" + std::to_string(recording.died_in_cycle()[w]);
        j += "}";
    }
    j += "]";
    j += ",\"trimmed\":" + std::string(recording.trimmed() ? "true" : "false");
    j += ",\"limit_bytes\":" + std::to_string(recording.limit());
    // The state just before the first step in the stream. Steps are stored as differences to
    // last_pc and processes, so they can only be decoded starting from here; after trimming this
    // is no longer the map as loaded.
    j += ",\"base\":{";
    j += "\"cycle\":" + std::to_string(base.cycle);
    j += ",\"last_pc\":" + json_numbers(base.last_pc);
    j += ",\"processes\":" + json_numbers(base.processes);
    // Base64 has no quotes, backslashes or angle brackets, so these strings skip json_string.
    j += ",\"owner\":\"" + run_lengths(base.owner) + "\"";
    j += ",\"mark\":\"" + run_lengths(base.mark) + "\"";
    j += ",\"toucher\":\"" + run_lengths(base.toucher) + "\"";
    j += ",\"touch\":\"" + run_lengths(base.touch) + "\"";
    j += ",\"touch_cycle\":\"" + run_lengths(base.touch_cycle) + "\"";
    j += "}";
    j += ",\"stream\":\"" + base64(recording.stream()) + "\"";
    j += "}";
    return j;
}

std::string page_text(const Recording& recording, const PageFacts& facts) {
    std::string page = PAGE_HTML;
    fill_in(page, "/*@STYLE@*/", PAGE_CSS);
    fill_in(page, "/*@SCRIPT@*/", PAGE_JS);
    // Goes in last: fill_in takes the first match, and a warrior whose name spells a marker could
    // otherwise catch a later search.
    fill_in(page, "/*@DATA@*/", page_data(recording, facts));
    return page;
}

void write_page(const std::string& path, const Recording& recording, const PageFacts& facts) {
    const std::string page = page_text(recording, facts);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    const bool written = std::fwrite(page.data(), 1, page.size(), file) == page.size();
    // fclose runs even after a failed write and may change errno, so the write's own errno is kept
    // first. fclose also flushes the last buffered bytes, so a full disk may show only there.
    const int saved = errno;
    if (std::fclose(file) != 0 || !written)
        throw std::runtime_error("cannot write " + path + ": " +
                                 std::strerror(written ? errno : saved));
}

}  // namespace replay
