// The results file (CSV) of a tournament: a header that records the format,
// the battle settings and the seed, then one row per played pair, appended
// as each pair finishes. The reader is the one --resume uses on files that a
// killed run left behind or a user edited, so it trusts nothing: only a last
// line cut short (what a killed run leaves) may be dropped, and anything else
// malformed is an error naming the line.
//
// Format 2 ends every row with a check value over its fields, so that an
// edited or damaged row is found; format 1 (no check column) is still read
// and continued in its own format.
#pragma once

#include <zelkor/zelkor.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace tournament {

// The format new files are written in.
constexpr int RESULTS_FORMAT = 2;

// Seeds are 32-bit values: 0 .. 4294967295 wherever one is read.
constexpr int64_t LARGEST_SEED = 4294967295;

// What the header records about the run.
struct ResultsHeader {
    zelkor::Settings settings;         // as checked for two warriors
    std::optional<zelkor::Seed> seed;  // none with fixed placement
    int format = RESULTS_FORMAT;       // 1 or 2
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

// The header text and a row's text (each line ends in a line feed), in the
// given format.
std::string format_header(const ResultsHeader& header);
std::string format_row(const ResultsRow& row, int format = RESULTS_FORMAT);

// The check value of format 2: a 32-bit hash of the row's fields (not of
// their CSV spelling), written as 8 hex digits in the last column.
uint32_t row_check(const ResultsRow& row);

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

    // After the end: whether the last line was a row cut short (the start
    // of a row and no line feed after it; it is not returned), whether the
    // last row is whole but lacks its final line feed, and the bytes up to
    // the end of the last whole row, where appending may go on.
    bool truncated() const noexcept { return truncated_; }
    bool unterminated() const noexcept { return unterminated_; }
    uint64_t complete_length() const noexcept { return complete_length_; }

  private:
    enum class Record { Whole, Partial, End };
    // Reads one record (a line, or more for a quoted field holding line
    // feeds) into fields_. Partial: the input ended inside it.
    Record read_record();
    // What is wrong with fields_ as a whole row, or nothing (row filled).
    std::optional<std::string> row_problem(ResultsRow& row) const;
    // Whether fields_ may be the start of a row the writer was cut off in.
    bool row_prefix() const;
    // Whether a last record spanning lines holds rows a stray quote took in.
    bool swallowed_rows() const;

    std::streambuf& input_;
    std::optional<ResultsHeader> header_;
    std::vector<std::string> fields_;
    std::string raw_;          // the record as read
    bool open_quote_ = false;  // a Partial record ended inside quotes
    int64_t line_ = 0;         // line the next record starts on, from 1
    int64_t record_line_ = 0;  // line the current record started on
    uint64_t offset_ = 0;
    uint64_t complete_length_ = 0;
    bool truncated_ = false;
    bool unterminated_ = false;
};

// The most a results file may hold: far past any hill, and a bound on what
// --resume reads.
constexpr uint64_t LARGEST_RESULTS_FILE = uint64_t{1} << 32;

// A regular file read through its descriptor, at most `limit` bytes (the
// descriptor stays the caller's). error() is the errno of a failed read.
class FileInput : public std::streambuf {
  public:
    FileInput(int fd, uint64_t limit) : fd_(fd), left_(limit) {}
    int error() const noexcept { return error_; }

  protected:
    int_type underflow() override;

  private:
    int fd_;
    uint64_t left_;
    int error_ = 0;
    char buffer_[1 << 16];
};

// The step before appending to a file that a ResultsReader read to its end:
// cuts the file to `length` bytes (dropping a row cut short) and writes a
// line feed after a last row that lacks one. Returns false, errno set.
bool cut_and_continue(int fd, uint64_t length, bool add_line_feed);

// The results file being written: rows appended one by one, each in one
// write of its whole line to a descriptor open in append mode.
class ResultsWriter {
  public:
    ResultsWriter() = default;
    ResultsWriter(const ResultsWriter&) = delete;
    ResultsWriter& operator=(const ResultsWriter&) = delete;
    // Writes to `fd` (not taken over) in `format`; `path` names it in
    // messages.
    void attach(int fd, const std::string& path, int format);
    bool attached() const noexcept { return fd_ >= 0; }

    // Writes text (the header); false, errno set, on failure.
    bool put(const std::string& text);
    // Appends one row; throws std::runtime_error when the system refuses
    // the write.
    void write(const ResultsRow& row);

  private:
    int fd_ = -1;
    int format_ = RESULTS_FORMAT;
    std::string path_;
};

}  // namespace tournament
