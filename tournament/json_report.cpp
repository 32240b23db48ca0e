// Streaming the JSON report.
#include "json_report.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <vector>

namespace tournament {

namespace {

// The length of the UTF-8 sequence at text[i], or 0 when it is not one.
size_t utf8_sequence(const std::string& text, size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t code = 0;
    // The bounds drop lead bytes that can never be valid: 0xc0 and 0xc1 could only start overlong
    // forms of ASCII, and 0xf5 upward would pass U+10FFFF. The mask keeps the payload bits of the
    // lead byte.
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2, code = lead & 0x1f;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3, code = lead & 0x0f;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4, code = lead & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the text counts as invalid, which also keeps the loop below
    // inside the string.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xc0) != 0x80) return 0;
        // Each continuation byte adds six bits: for c3 a9, 0x03 << 6 | 0x29 gives 0xe9.
        code = code << 6 | (c & 0x3f);
    }
    // Overlong forms, surrogates and values past the last code point.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10ffff)) ||
        (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

// A number as JSON has it: finite, in the shortest form that reads back.
std::string json_number(double value) {
    // The longest "%.15g" result is 22 characters (sign, 15 digits, point, "e-308"), so 32 bytes
    // hold it with its terminator. Trailing zeros are dropped: 0.5 prints as "0.5".
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// The report's text gathered and written in large pieces; the first failed
// write stops the writing and its errno is kept.
class JsonFile {
  public:
    // The descriptor is borrowed and never closed here. There is no destructor to flush, so text
    // still in the buffer reaches the file only through close().
    explicit JsonFile(int fd) : fd_(fd) {}
    void put(const std::string& text) {
        buffer_ += text;
        if (buffer_.size() >= (1u << 16)) flush();
    }
    // Writes what is left and reports the outcome of the whole stream, not just of the last write.
    // errno is set again because calls made since the failure may have changed it.
    bool close() {
        flush();
        if (!ok_) errno = error_;
        return ok_;
    }

  private:
    void flush() {
        // write() may accept only part of the buffer, so the loop resumes at `done`. Once ok_ is
        // false the loop body is never entered again.
        for (size_t done = 0; ok_ && done < buffer_.size();) {
            const ssize_t wrote = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            // A signal that arrives before any byte is written is not a failure; the same piece is
            // tried again.
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) {
                ok_ = false;
                error_ = errno;
            } else {
                done += static_cast<size_t>(wrote);
            }
        }
        // Emptied after a failure too, so the rest of the report does not pile up in memory.
        buffer_.clear();
    }
    int fd_;
    std::string buffer_;
    bool ok_ = true;
    int error_ = 0;
};

}  // namespace

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const size_t length = utf8_sequence(text, i); length > 0) {
            out.append(text, i, length);
            i += length;
        } else {
            // A Latin-1 byte: U+0080 .. U+00FF in two bytes of UTF-8.
            out += static_cast<char>(0xc0 | (c >> 6));
            // With c at 0x80 or above, the lead byte is 0xc2 or 0xc3: 0xe9 becomes c3 a9. Only one
            // byte is consumed, so the byte after a broken sequence is examined afresh.
            out += static_cast<char>(0x80 | (c & 0x3f));
            ++i;
        }
    }
    out += '"';
    return out;
}

// Builds per-warrior tables first, since ranks and formula totals must be complete before the
// warriors are streamed; the pairs are then walked a second time for their own rows.
bool write_json(int fd, const RunSummary& run) {
    JsonFile json(fd);
    const WarriorSet& set = run.set;
    const zelkor::Settings& s = run.settings;
    const size_t count = set.warriors.size();

    // Per warrior: its standing, its place in the ranking (in benchmark mode
    // only the main list is ranked) and its formula score.
    std::vector<const zelkor::Standing*> standing_of(count, nullptr);
    // 0 means unranked, and such a warrior gets no "rank" member.
    std::vector<int32_t> ranks(count, 0);
    int32_t place_in_ranking = 0;
    for (const zelkor::Standing& standing : run.standings) {
        standing_of[standing.warrior] = &standing;
        // Ranks follow the order of run.standings, and a skipped opponent uses up no place. In
        // benchmark mode with main_count 2 and standings for warriors 3, 0, 1, warrior 0 gets rank
        // 1 and warrior 1 gets rank 2.
        if (!run.benchmark() || standing.warrior < set.main_count)
            ranks[standing.warrior] = ++place_in_ranking;
    }
    std::vector<int64_t> formula(count, 0);
    for (uint64_t place = 0; place < run.pairs.outcomes.size(); ++place) {
        // Places without a known outcome add nothing to the totals, and the pair list below skips
        // them too, so the two agree.
        if (!run.pairs.known(place)) continue;
        const zelkor::PairOutcome& o = run.pairs.outcomes[place];
        const zelkor::PairScores scores = zelkor::pair_scores(o, s);
        formula[o.a] += scores.a;
        formula[o.b] += scores.b;
    }

    json.put("{\n  \"program\": \"zelkor-tournament\",\n  \"version\": " +
             json_string(zelkor::version()) + ",\n  \"mode\": " +
             json_string(run.benchmark() ? "benchmark" : "round robin") + ",\n");
    json.put("  \"settings\": {\"core_size\": " + std::to_string(s.core_size) + ", \"cycles\": " +
             std::to_string(s.cycles) + ", \"processes\": " + std::to_string(s.processes) +
             ", \"max_length\": " + std::to_string(s.max_length) +
             ", \"min_distance\": " + std::to_string(s.min_distance) + ", \"pspace_size\": " +
             std::to_string(s.pspace_size) + ", \"rounds\": " + std::to_string(s.rounds) +
             ", \"fixed_series\": " + (s.fixed_series ? "true" : "false") +
             ", \"fixed_position\": " + std::to_string(s.fixed_position) + ", \"permutate\": " +
             (s.permutate ? "true" : "false") + ", \"icws88\": " + (s.icws88 ? "true" : "false") +
             ", \"formula\": " + json_string(s.formula) + "},\n");
    json.put("  \"seed\": " + (run.seed ? std::to_string(*run.seed) : std::string("null")) + ",\n");
    json.put("  \"warriors\": [\n");
    for (size_t w = 0; w < count; ++w) {
        const zelkor::Warrior& warrior = set.warriors[w];
        // Sixteen zero-padded hex digits and the terminator. The hash goes out as a string, since
        // readers that hold numbers as doubles would lose low bits of a 64-bit value.
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016" PRIx64, warrior.source_hash());
        std::string line = "    {\"index\": " + std::to_string(w) +
                           ", \"file\": " + json_string(set.files[w]) +
                           ", \"name\": " + json_string(warrior.name()) +
                           ", \"author\": " + json_string(warrior.author()) + ", \"hash\": \"" +
                           hash + "\", \"list\": " +
                           (static_cast<int32_t>(w) < set.main_count ? "\"main\"" : "\"against\"");
        if (ranks[w] > 0) line += ", \"rank\": " + std::to_string(ranks[w]);
        // A warrior without a standing leaves out this whole group of members; "formula_score" is
        // written either way.
        if (const zelkor::Standing* st = standing_of[w]) {
            line += ", \"score\": " + json_number(st->score) +
                    ", \"wins_percent\": " + json_number(st->wins_percent) +
                    ", \"losses_percent\": " + json_number(st->losses_percent) +
                    ", \"ties_percent\": " + json_number(st->ties_percent) +
                    ", \"wins\": " + std::to_string(st->wins) +
                    ", \"losses\": " + std::to_string(st->losses) +
                    ", \"ties\": " + std::to_string(st->ties) +
                    ", \"rounds\": " + std::to_string(st->rounds) +
                    ", \"opponents\": " + std::to_string(st->opponents);
        }
        line += ", \"formula_score\": " + std::to_string(formula[w]) + "}";
        line += w + 1 < count ? ",\n" : "\n";
        json.put(line);
    }
    json.put("  ],\n  \"pairs\": [\n");
    // Skipped places make it unknown which pair is last, so the separator goes before each row but
    // the first.
    bool first = true;
    for (uint64_t place = 0; place < run.pairs.outcomes.size(); ++place) {
        if (!run.pairs.known(place)) continue;
        const zelkor::PairOutcome& o = run.pairs.outcomes[place];
        const zelkor::PairScores scores = zelkor::pair_scores(o, s);
        json.put(std::string(first ? "" : ",\n") + "    {\"a\": " + std::to_string(o.a) +
                 ", \"b\": " + std::to_string(o.b) + ", \"rounds\": " + std::to_string(s.rounds) +
                 ", \"a_wins\": " + std::to_string(o.a_wins) +
                 ", \"b_wins\": " + std::to_string(o.b_wins) +
                 ", \"ties\": " + std::to_string(o.ties) + ", \"seed\": " + std::to_string(o.seed) +
                 ", \"a_score\": " + std::to_string(scores.a) +
                 ", \"b_score\": " + std::to_string(scores.b) + "}");
        first = false;
    }
    // With no known pairs the extra newline is left out and the array closes empty.
    json.put(std::string(first ? "" : "\n") + "  ]\n}\n");
    return json.close();
}

}  // namespace tournament
