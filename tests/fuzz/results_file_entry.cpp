// The fuzz entry of zelkor-tournament's results-file reader: arbitrary bytes
// read as --resume reads a file, header first, then every row. Only
// ResultsFormatError may come out of it; anything else (another exception, a
// crash, a sanitizer report, a hang) is a fault, and so is a header or row
// that, written back by the writer, does not read as itself.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "results_file.h"
#include "tests/fuzz/fuzz_entries.h"

namespace {

bool same_row(const tournament::ResultsRow& x, const tournament::ResultsRow& y) {
    return x.a == y.a && x.b == y.b && x.rounds == y.rounds && x.a_wins == y.a_wins &&
           x.b_wins == y.b_wins && x.ties == y.ties && x.seed == y.seed && x.a_hash == y.a_hash &&
           x.b_hash == y.b_hash && x.a_name == y.a_name && x.b_name == y.b_name;
}

// Writes the header and the row and reads them back.
void check_round_trip(const tournament::ResultsHeader& header, const tournament::ResultsRow* row) {
    std::string text = tournament::format_header(header);
    if (row != nullptr) text += tournament::format_row(*row, header.format);
    std::stringbuf input(text, std::ios::in);
    tournament::ResultsReader reader(input);
    const auto again = reader.read_header();
    if (!again || !(again->settings == header.settings) || again->seed != header.seed)
        __builtin_trap();
    tournament::ResultsRow read;
    if (row != nullptr && (!reader.next_row(read) || !same_row(read, *row))) __builtin_trap();
    if (reader.next_row(read) || reader.truncated() || reader.unterminated() ||
        reader.complete_length() != text.size())
        __builtin_trap();
}

}  // namespace

int fuzz_results_file(const uint8_t* data, size_t size) {
    std::stringbuf input(std::string(reinterpret_cast<const char*>(data), size), std::ios::in);
    tournament::ResultsReader reader(input);
    try {
        const auto header = reader.read_header();
        if (!header) return 0;
        check_round_trip(*header, nullptr);
        tournament::ResultsRow row;
        while (reader.next_row(row)) check_round_trip(*header, &row);
        if (reader.complete_length() > size) __builtin_trap();
    } catch (const tournament::ResultsFormatError&) {
    }
    return 0;
}
