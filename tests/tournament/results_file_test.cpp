// The results file: what the writer writes reads back as itself, a row cut
// short at the end is reported with where appending may go on, and every
// kind of malformed file is refused naming its line. The inputs kept for the
// reader's fuzz target replay here too.
#include "results_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tests/fuzz/fuzz_entries.h"
#include "tournament_support.h"

using namespace tournament;

namespace {

ResultsHeader sample_header(int format = RESULTS_FORMAT) {
    ResultsHeader header;
    header.settings = zelkor::Settings::from_options({"-r", "10"}).checked(2);
    // The settings share one line of the header and are separated by spaces, so a formula with a
    // line feed, a backslash and a space reads back correctly only if it is escaped on writing and
    // restored on reading.
    header.settings.formula = "(W*W-1)/S\n\\ odd";
    header.seed = 1234;
    header.format = format;
    return header;
}

// Every text field here is awkward for CSV: a comma, quotes, a leading # that would look like a
// comment, a line feed inside a name, and an empty name. The numbers must stay consistent: 5 + 3 +
// 2 = 10, the rounds given in sample_header.
ResultsRow sample_row() {
    ResultsRow row;
    row.a = "dir, with comma/a.red";
    row.b = "#b \"quoted\".red";
    row.rounds = 10;
    row.a_wins = 5;
    row.b_wins = 3;
    row.ties = 2;
    row.seed = 77;
    // The leading zero shows that hashes are written with all 16 digits; the other hash is too
    // large for a signed 64-bit number.
    row.a_hash = 0x0123456789abcdefull;
    row.b_hash = 0xfedcba9876543210ull;
    row.a_name = "Name\non two lines";
    row.b_name = "";
    return row;
}

// What one pass over a file yields. Without a header no rows are read, and truncated and
// unterminated tell apart a last row that was dropped from a last line that is whole but lacks its
// line feed.
struct Read {
    std::optional<ResultsHeader> header;
    std::vector<ResultsRow> rows;
    bool truncated = false;
    bool unterminated = false;
    uint64_t complete_length = 0;
};

// Reads to the end and only then asks for the flags, since how the file ends is known only after
// the last line. ResultsFormatError passes through to the caller; the tests of malformed files
// depend on that.
Read read_all(const std::string& text) {
    std::stringbuf input(text, std::ios::in);
    ResultsReader reader(input);
    Read read;
    read.header = reader.read_header();
    if (read.header) {
        ResultsRow row;
        while (reader.next_row(row)) read.rows.push_back(row);
    }
    read.truncated = reader.truncated();
    read.unterminated = reader.unterminated();
    read.complete_length = reader.complete_length();
    return read;
}

}  // namespace

TEST(ResultsFile, WrittenFileReadsBackAsItself) {
    const ResultsHeader header = sample_header();
    const ResultsRow row = sample_row();
    const std::string text = format_header(header) + format_row(row) + format_row(row);
    const Read read = read_all(text);
    ASSERT_TRUE(read.header);
    EXPECT_EQ(read.header->settings, header.settings);
    EXPECT_EQ(read.header->seed, header.seed);
    ASSERT_EQ(read.rows.size(), 2u);
    const ResultsRow& back = read.rows[0];
    EXPECT_EQ(back.a, row.a);
    EXPECT_EQ(back.b, row.b);
    EXPECT_EQ(back.a_name, row.a_name);
    EXPECT_EQ(back.b_name, row.b_name);
    EXPECT_EQ(back.a_hash, row.a_hash);
    EXPECT_EQ(back.b_hash, row.b_hash);
    EXPECT_EQ(back.seed, 77);
    EXPECT_EQ(back.line, 5);
    EXPECT_EQ(read.rows[1].line, 7);  // the name's line feed counts
    EXPECT_FALSE(read.truncated);
    EXPECT_EQ(read.complete_length, text.size());

    ResultsHeader fixed = header;
    // A run with fixed placement has no seed. The header must read back with none rather than with
    // 0, which is a valid seed.
    fixed.seed.reset();
    EXPECT_FALSE(read_all(format_header(fixed)).header->seed);
    EXPECT_TRUE(read_all("").header == std::nullopt);
}

TEST(ResultsFile, ARowCutShortIsReportedWithTheLengthToKeep) {
    for (int format : {1, 2}) {
        const std::string whole =
            format_header(sample_header(format)) + format_row(sample_row(), format);
        const std::string row = format_row(sample_row(), format);
        // Format 2 may be cut inside the check value; in format 1 the row
        // without its line feed is whole (the next test).
        std::vector<size_t> cuts = {1, row.size() / 2, row.find(",0123") + 1};
        // Drops the line feed and the last digit, so 7 of the 8 digits of the check value remain.
        if (format == 2) cuts.push_back(row.size() - 2);
        for (size_t cut : cuts) {
            const Read read = read_all(whole + row.substr(0, cut));
            EXPECT_TRUE(read.truncated) << format << " " << cut;
            EXPECT_FALSE(read.unterminated) << format << " " << cut;
            EXPECT_EQ(read.rows.size(), 1u) << format << " " << cut;
            // The length ends after the last whole row. A writer that cuts the file there loses
            // nothing but the torn one.
            EXPECT_EQ(read.complete_length, whole.size()) << format << " " << cut;
        }
    }
}

TEST(ResultsFile, EditorsLineEndsCommentsAndBlankLinesAreRead) {
    std::string text = format_header(sample_header(1));
    std::string crlf;
    // Only real line ends are doubled to CR LF. The line feed in the sample formula is escaped in
    // the header and stays as it is.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    crlf += "\r\n# a note\r\nx.red,y.red,10,1,2,7,0,0000000000000001,0000000000000002,X,Y\r\n";
    const Read read = read_all(crlf);
    ASSERT_EQ(read.rows.size(), 1u);
    // Also shows that the carriage return is taken off with the line end and does not stay in the
    // last field.
    EXPECT_EQ(read.rows[0].b_name, "Y");
    EXPECT_EQ(read.rows[0].ties, 7);
}

TEST(ResultsFile, MalformedFilesAreRefusedNamingTheLine) {
    // Rows of format 1, which has no check value to catch them first.
    const std::string header = format_header(sample_header(1));
    const std::string good = "a,b,10,5,3,2,7,0123456789abcdef,0123456789abcdef,A,B\n";
    struct Case {
        std::string text;
        int64_t line;
        std::string message;
    };
    // Numbers are checked against each other and against the header: 5 + 3 + 3 is 11 and not 10,
    // while 5 + 3 + 1 does add up to its own 9 rounds but the settings say 10. The last case is a
    // single line of 2 MiB, which has to be refused for its length.
    const std::vector<Case> cases = {
        {"hello\n", 1, "not a results file"},
        {"# zelkor-tournament results 1\n", 2, "ends before its settings"},
        {"# zelkor-tournament results 3\n", 1, "format \"3\", which this version does not read"},
        {"# zelkor-tournament results 1\n# settings core_size=8000 formula=x\n", 2, "lacks cycles"},
        {header.substr(0, header.find("formula=")) + "formula=a\\q\n", 2, "formula"},
        {header.substr(0, header.find("# seed")) + "# seed x\n", 3, "bad seed"},
        {header.substr(0, header.find("# seed")) + "# seed -7\n", 3, "bad seed \"-7\""},
        {header.substr(0, header.find("# seed")) + "# seed 4294967296\n", 3, "0 to 4294967295"},
        {header.substr(0, header.find("a,b,")) + "a,b\n", 4, "column names"},
        {header + good + "a,b,10,5,3\n", 6, "5 fields"},
        {header + "a,b,10,5,3,x,7,0123456789abcdef,0123456789abcdef,A,B\n", 5,
         "ties is not a count"},
        {header + "a,b,10,5,3,-2,7,0123456789abcdef,0123456789abcdef,A,B\n", 5,
         "ties is not a count"},
        {header + "a,b,10,5,3,2,7,0123456789abcdeg,0123456789abcdef,A,B\n", 5, "a_hash"},
        {header + "a,b,10,5,3,2,7,0123456789abcdef,123,A,B\n", 5, "b_hash"},
        {header + "a,b,10,5,3,3,7,0123456789abcdef,0123456789abcdef,A,B\n", 5, "do not add up"},
        {header + "a,b,9,5,3,1,7,0123456789abcdef,0123456789abcdef,A,B\n", 5, "9 rounds"},
        {header + ",b,10,5,3,2,7,0123456789abcdef,0123456789abcdef,A,B\n", 5, "missing"},
        {header + "a\"x,b,10,5,3,2,7,0123456789abcdef,0123456789abcdef,A,B\n", 5, "quote"},
        {header + "\"a\"x,b,10,5,3,2,7,0123456789abcdef,0123456789abcdef,A,B\n", 5, "quote"},
        {header + "a,b,10,5,3,2,99999999999999999999,0123456789abcdef,0123456789abcdef,A,B\n", 5,
         "seed"},
        {header + std::string(2 << 20, 'x') + "\n", 5, "too long"},
    };
    for (const Case& c : cases) {
        try {
            read_all(c.text);
            // Reached only when nothing was thrown, that is, when the reader accepted a file it
            // has to refuse.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const ResultsFormatError& error) {
            EXPECT_EQ(error.line(), c.line) << c.message << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()).rfind("line " + std::to_string(c.line) + ":", 0),
                      0u)
                << error.what();
        }
    }
}

TEST(ResultsFile, KeptFuzzInputsRunCleanly) {
    int count = 0;
    for (const char* kind : {"seeds", "regressions"}) {
        const std::filesystem::path dir =
            std::filesystem::path(ZELKOR_SOURCE_DIR) / "tests" / "fuzz" / kind / "results_file";
        // Either folder may be absent; the count after the loops fails the test if no input was
        // found at all.
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string input = tournament_test::read_file(entry.path().string());
            SCOPED_TRACE(entry.path().string());
            // Calls the fuzz target's entry as an ordinary function with the bytes of each file.
            // There is no result to compare: an input passes if the call comes back without
            // crashing or throwing.
            fuzz_results_file(reinterpret_cast<const uint8_t*>(input.data()), input.size());
            ++count;
        }
    }
    EXPECT_GT(count, 0) << "no seed corpus for results_file";
}

TEST(ResultsFile, OnlyALastLineCutShortIsDropped) {
    const std::string header = format_header(sample_header());
    std::vector<std::string> rows;
    for (int i = 0; i < 3; ++i) {
        // Fields that need no quotes, so that a stray quote has no partner.
        ResultsRow row = sample_row();
        row.a = "w" + std::to_string(i) + ".red";
        row.b = "x.red";
        row.a_name = "W" + std::to_string(i);
        row.b_name = "X";
        rows.push_back(format_row(row));
    }
    const std::string all = header + rows[0] + rows[1] + rows[2];
    struct Case {
        std::string text;
        size_t rows;       // read before the end
        bool truncated;    // the last line dropped
        int64_t error_line;  // 0: no error
        std::string message;
    };
    // A cut at 12 leaves "w2.red,x.red", a plausible beginning of a row, which is dropped. A stray
    // quote swallows all the following rows, and dropping those as one torn line would lose good
    // results, so it is an error at the line where the quote opens. In the last two cases the
    // check value keeps five digits and gets "zz", which no cut could have produced, so it is
    // refused with or without a line feed.
    const std::vector<Case> cases = {
        {all, 3, false, 0, ""},
        {all.substr(0, all.size() - 1), 3, false, 0, "a whole last row without its line feed"},
        {header + rows[0] + rows[1] + rows[2].substr(0, 12), 2, true, 0, "cut short"},
        {header + rows[0] + "\"" + rows[1] + rows[2], 0, false, 6, "never closed"},
        {header + rows[0] + rows[1] + "\"" + rows[2], 0, false, 7, "never closed"},
        {header + rows[0] + "\"" + rows[1] + rows[2].substr(0, rows[2].size() - 1), 0, false, 6,
         "never closed"},
        {header + rows[0] + rows[1] + "w.red,x.red,1x", 0, false, 7, "3 fields where a row has 12"},
        {header + rows[0] + rows[1] + rows[2].substr(0, rows[2].size() - 4) + "zz\n", 0, false, 7,
         "check is not an 8-digit check value"},
        {header + rows[0] + rows[1] + rows[2].substr(0, rows[2].size() - 4) + "zz", 0, false, 7,
         "check is not an 8-digit check value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::stringbuf input(c.text, std::ios::in);
        ResultsReader reader(input);
        ASSERT_TRUE(reader.read_header());
        size_t count = 0;
        try {
            ResultsRow row;
            while (reader.next_row(row)) ++count;
            // A case that expects an error fails here if the whole text was read. The opposite, an
            // error where none is expected, fails in the handler because error_line is 0.
            EXPECT_EQ(c.error_line, 0) << "accepted";
            EXPECT_EQ(count, c.rows);
            EXPECT_EQ(reader.truncated(), c.truncated);
            // The two flags exclude each other: a dropped last line counts as truncated, and only
            // a whole one without its line feed as unterminated.
            EXPECT_EQ(reader.unterminated(), c.text.back() != '\n' && !c.truncated);
            EXPECT_EQ(reader.complete_length(),
                      c.truncated ? header.size() + rows[0].size() + rows[1].size()
                                  : c.text.size());
        } catch (const ResultsFormatError& error) {
            EXPECT_EQ(error.line(), c.error_line) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << error.what();
        }
    }
}

TEST(ResultsFile, TheCheckValueFindsAnEditedRow) {
    const std::string header = format_header(sample_header());
    const ResultsRow row = sample_row();
    // Every field changed, each alone, keeping the numbers plausible.
    std::vector<ResultsRow> edited(6, row);
    // Swapping the wins keeps the sum at 10, so no other rule would notice the edit. The remaining
    // changes are just as plausible, down to one bit of a hash and a seed of 78 instead of 77.
    std::swap(edited[0].a_wins, edited[0].b_wins);
    edited[1].a = "other.red";
    edited[2].b_name = "x";
    edited[3].a_hash ^= 1;
    std::swap(edited[4].a, edited[4].b);
    edited[5].seed = 78;
    const std::string good = format_row(row);
    // A row ends with 8 check digits and a line feed, hence 9 characters.
    const std::string check = good.substr(good.size() - 9);
    for (size_t i = 0; i < edited.size(); ++i) {
        std::string text = format_row(edited[i]);
        text = text.substr(0, text.size() - 9) + check;  // the old check value kept
        try {
            read_all(header + text);
            ADD_FAILURE() << "accepted edit " << i;
        } catch (const ResultsFormatError& error) {
            EXPECT_EQ(error.line(), 5) << i;
            EXPECT_NE(std::string(error.what()).find("the check value does not match"),
                      std::string::npos)
                << error.what();
        }
        // Asks the check function directly as well: each edit has to change the value itself, or a
        // mismatch could not be found.
        EXPECT_NE(row_check(edited[i]), row_check(row)) << i;
    }
}

// A file may end right after the column names, with only the line feed missing. It is still
// usable, but unterminated must be set so that a line feed is written before the first row;
// otherwise that row would join the column names.
TEST(ResultsFile, AHeaderWithoutItsLastLineFeedIsWhole) {
    const std::string header = format_header(sample_header());
    const Read read = read_all(header.substr(0, header.size() - 1));
    ASSERT_TRUE(read.header);
    EXPECT_TRUE(read.rows.empty());
    EXPECT_TRUE(read.unterminated);
    EXPECT_EQ(read.complete_length, header.size() - 1);
}

TEST(ResultsFile, AnEditorsByteOrderMarkAndLineEndsAreNamed) {
    const std::string good = format_header(sample_header()) + format_row(sample_row());
    std::string cr = good;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"\xef\xbb\xbf" + good, "byte-order mark"},
             {cr, "carriage return alone"},
         }) {
        try {
            read_all(text);
            ADD_FAILURE() << message;
        } catch (const ResultsFormatError& error) {
            EXPECT_EQ(error.line(), 1);
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

TEST(ResultsFile, CutAndContinueDropsTheCutRowOrEndsTheLastLine) {
    tournament_test::TempDir dir;
    const std::string path = dir.file("rows.csv");
    struct Case {
        std::string text;
        uint64_t length;
        bool line_feed;
        std::string after;
    };
    // In the first case 12 bytes are the two whole rows of 6, and the torn "row" goes. In the
    // second all 11 bytes stay and only the line feed is added. In the third the file is already
    // in order and must not change.
    for (const Case& c : std::vector<Case>{{"row 1\nrow 2\nrow", 12, false, "row 1\nrow 2\nnext\n"},
                                           {"row 1\nrow 2", 11, true, "row 1\nrow 2\nnext\n"},
                                           {"row 1\n", 6, false, "row 1\nnext\n"}}) {
        dir.write("rows.csv", c.text);
        // O_APPEND sends each write to the current end of the file, so after the cut the next row
        // lands at the new end without any seeking.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        // Has to happen before the writer's first put; otherwise the new row would run into the
        // torn one, as in "rownext".
        ASSERT_TRUE(cut_and_continue(fd, c.length, c.line_feed));
        ResultsWriter writer;
        writer.attach(fd, path, 2);
        ASSERT_TRUE(writer.put("next\n"));
        ::close(fd);
        EXPECT_EQ(tournament_test::read_file(path), c.after) << c.text;
    }
}
