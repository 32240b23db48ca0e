// The results file (CSV) of a tournament: a header that records the format,
// the battle settings and the seed, then one row per played pair, appended
// and flushed as each pair finishes. The reader is the one --resume uses on
// files that a killed run left behind or a user edited, so it trusts nothing:
// a row cut short at the end is reported, anything else malformed is an
// error naming the line.
#pragma once

#include <zelkor/zelkor.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <string>

namespace tournament {

// What the header records about the run.
struct ResultsHeader {
    zelkor::Settings settings;         // as checked for two warriors
    std::optional<zelkor::Seed> seed;  // none with fixed placement
};

// One played pair.
struct ResultsRow {
    std::string a, b;  // the warrior files, a first in the run's list
    int32_t rounds = 0, a_wins = 0, b_wins = 0, ties = 0;
    zelkor::Seed seed = 0;  // 0 with fixed placement
    uint64_t a_hash = 0, b_hash = 0;
    std::string a_name, b_name;
    int64_t line = 0;  // where the row starts in the file (reader only)
};

// The header text and a row's text (each line ends in a line feed).
std::string format_header(const ResultsHeader& header);
std::string format_row(const ResultsRow& row);

// A file that is not a results file, or a malformed row.
class ResultsFormatError : public std::runtime_error {
  public:
    ResultsFormatError(int64_t line, const std::string& message);
    int64_t line() const noexcept { return line_; }

  private:
    int64_t line_;
};

// Reads a results file from its first byte.
class ResultsReader {
  public:
    explicit ResultsReader(std::streambuf& input) : input_(input) {}

    // The header; none when the input is empty. Throws ResultsFormatError.
    std::optional<ResultsHeader> read_header();
    // The next row into `row`; false at the end. Blank lines and lines that
    // begin with "#" are skipped. Throws ResultsFormatError.
    bool next_row(ResultsRow& row);

    // After the end: whether the last row was cut short (no line feed
    // after it), and the bytes up to the end of the last whole line, where
    // appending may go on.
    bool truncated() const noexcept { return truncated_; }
    uint64_t complete_length() const noexcept { return complete_length_; }

  private:
    // Reads one record (a line, or more for a quoted field holding line
    // feeds) into fields_. Returns false at the end of the input.
    bool read_record();

    std::streambuf& input_;
    std::optional<ResultsHeader> header_;
    std::vector<std::string> fields_;
    std::string raw_;          // the record as read, for header lines
    int64_t line_ = 0;         // line the next record starts on, from 1
    int64_t record_line_ = 0;  // line the current record started on
    uint64_t offset_ = 0;
    uint64_t complete_length_ = 0;
    bool truncated_ = false;
};

// The results file being written: rows appended and flushed one by one.
class ResultsWriter {
  public:
    // Creates `path`, which must not exist, and writes the header. Returns
    // false (errno set) when the file exists or cannot be created.
    bool create(const std::string& path, const ResultsHeader& header);
    // Opens an existing file for appending after cutting it to `length`
    // bytes (dropping a row cut short), and writes `header` first when given
    // (a file that was empty). Returns false (errno set) on failure.
    bool append(const std::string& path, uint64_t length, const ResultsHeader* header = nullptr);
    ~ResultsWriter();

    // Appends and flushes one row; throws std::runtime_error when the
    // system refuses the write.
    void write(const ResultsRow& row);
    bool close();

  private:
    bool put(const std::string& text);
    FILE* file_ = nullptr;
    std::string path_;
};

}  // namespace tournament
