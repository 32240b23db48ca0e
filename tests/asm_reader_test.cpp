// Source input: the token scanner, logical lines (splitting, continuation,
// CR LF), comment cutting, the comment directives, the REDCODE framing and
// several warriors in a row on standard input, and open and read failures.
#include <gtest/gtest.h>

#include "asm/scanner.h"
#include "tests/asm_fixture.h"

namespace {

TEST(AsmScanner, SplitsLinesIntoTokenClasses) {
    struct Case {
        const char* text;
        std::vector<std::pair<TokenClass, std::string>> tokens;
    };
    using T = TokenClass;
    const Case cases[] = {
        {"a&&b", {{T::Identifier, "a"}, {T::Operator, "&&"}, {T::Identifier, "b"}}},
        {"a & b", {{T::Identifier, "a"}, {T::Ampersand, "&"}, {T::Identifier, "b"}}},
        {"a|b", {{T::Identifier, "a"}, {T::Other, "|"}, {T::Identifier, "b"}}},
        {"x||y", {{T::Identifier, "x"}, {T::Operator, "||"}, {T::Identifier, "y"}}},
        {" mov.AB\t#12,@_x9 ",
         {{T::Identifier, "mov"},
          {T::Dot, "."},
          {T::Identifier, "AB"},
          {T::Mode, "#"},
          {T::Number, "12"},
          {T::Comma, ","},
          {T::Mode, "@"},
          {T::Identifier, "_x9"}}},
        {"12ab", {{T::Number, "12"}, {T::Identifier, "ab"}}},
        {"<>*{}$",
         {{T::Mode, "<"},
          {T::Mode, ">"},
          {T::Mode, "*"},
          {T::Mode, "{"},
          {T::Mode, "}"},
          {T::Mode, "$"}}},
        {"()/+-%!=",
         {{T::Operator, "("},
          {T::Operator, ")"},
          {T::Operator, "/"},
          {T::Operator, "+"},
          {T::Operator, "-"},
          {T::Operator, "%"},
          {T::Operator, "!"},
          {T::Operator, "="}}},
        {";c ?\x80",
         {{T::Semicolon, ";"}, {T::Identifier, "c"}, {T::Other, "?"}, {T::Other, "\x80"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        size_t pos = 0;
        std::string token;
        for (const auto& [cls, text] : c.tokens) {
            EXPECT_EQ(scan_token(c.text, pos, token), cls);
            EXPECT_EQ(token, text);
        }
        EXPECT_EQ(scan_token(c.text, pos, token), TokenClass::End);
        EXPECT_EQ(token, "");
        EXPECT_EQ(pos, std::string_view(c.text).size());
    }
}

TEST(AsmScanner, WordTables) {
    EXPECT_EQ(lookup_opcode("MOV"), 0);
    EXPECT_EQ(lookup_opcode("STP"), 18);
    EXPECT_EQ(lookup_opcode("PIN"), 21);
    EXPECT_EQ(lookup_opcode("mov"), 22);  // look-ups take upper case
    EXPECT_EQ(lookup_opcode("MOVE"), 22);
    EXPECT_EQ(lookup_modifier("BA"), 3);
    EXPECT_EQ(lookup_modifier("I"), 6);
    EXPECT_EQ(lookup_modifier("Q"), 7);
    EXPECT_EQ(lookup_directive("ASSERT"), 3);
    EXPECT_EQ(lookup_directive("NAME"), 4);
    EXPECT_EQ(upper_copy("a_b9z"), "A_B9Z");
}

// The read list as the "-V" dump before substitution shows it.
std::string read_dump(const std::string& source, Warrior* warrior = nullptr) {
    auto program = make_program();
    program->settings.verbose = 1;
    const AsmRun run = assemble_text(*program, source);
    if (warrior) *warrior = program->warriors[0];
    const std::string start = "After pass 0\nInstruction (physical line, instr):\n\n";
    const size_t from = run.err.find(start);
    if (from == std::string::npos) return "(no dump)\n" + run.err;
    const size_t begin = from + start.size();
    return run.err.substr(begin, run.err.find("\n***END*OF*PASS***", begin) - begin);
}

TEST(AsmReader, LogicalLines) {
    // Comments are cut at the first ";", blanks before it stay.
    EXPECT_EQ(read_dump("dat 1 ; one ; two\n\n; comment\n  dat 2\n"),
              "(    1) dat 1 \n(    4)   dat 2\n");
    // A backslash joins the next physical line into one numbered line.
    EXPECT_EQ(read_dump("mov 1,\\\n 2\ndat 3\n"), "(    1) mov 1, 2\n(    2) dat 3\n");
    // A backslash on the last line: the joined text is the last line.
    EXPECT_EQ(read_dump("dat 1\ndat 2,\\"), "(    1) dat 1\n(    2) dat 2,\n");
    // CR LF endings lose both characters; a CR ends the text of its line.
    EXPECT_EQ(read_dump("dat 1\r\ndat 2,\\\r\n3\r\n"), "(    1) dat 1\n(    2) dat 2,3\n");

    // A physical line of 300 characters: 255, then the other 45 as the next line.
    const std::string label(295, 'x');
    EXPECT_EQ(read_dump(label + " dat\ndat 0\n"), "(    1) " + label.substr(0, 255) + "\n(    2) " +
                                                      label.substr(255) + " dat\n(    3) dat 0\n");
    // Exactly 255 characters followed by a line end is one line.
    const std::string exact = "dat 1" + std::string(250, ' ');
    EXPECT_EQ(read_dump(exact + "\ndat 2\n" + exact + "\r\ndat 3\n"),
              "(    1) " + exact + "\n(    2) dat 2\n(    3) " + exact + "\n(    4) dat 3\n");
    // Joined lines are cut at 255 characters too.
    const std::string half(200, 'y');
    EXPECT_EQ(read_dump(half + "\\\n" + half + "\n"),
              "(    1) " + half + half.substr(0, 55) + "\n(    2) " + half.substr(55) + "\n");
}

TEST(AsmReader, CommentDirectives) {
    Warrior w;
    EXPECT_EQ(read_dump(";name First\n;  NAME   The; name  \n;author A; B\n;Date today\n"
                        ";version 2\n;assert 1 ; why\n; Trace\n;strategy ignored\n;debug\n"
                        ";assertion x\n;break ;here\n",
                        &w),
              "(    6) ;assert 1 \n(    7) ; Trace\n(    9) ;debug\n(   11) ;break \n");
    EXPECT_EQ(w.name, "The; name  ");
    EXPECT_EQ(w.author, "A; B");
    EXPECT_EQ(w.date, "today");
    EXPECT_EQ(w.version, "2");

    read_dump(";name\n;author   \ndat 0\n", &w);
    EXPECT_EQ(w.name, "Unknown");
    EXPECT_EQ(w.author, "Anonymous");
}

TEST(AsmReader, RedcodeFraming) {
    Warrior w;
    // Before the first marker nothing counts except the descriptive
    // directives; a second marker ends the source.
    EXPECT_EQ(read_dump(";name Kept\ndat 1\n;assert 0\n;redcode-94 x\ndat 2\n; redcode\n"
                        ";redcodex\n;REDCODE\ndat 3\n",
                        &w),
              "(    5) dat 2\n");
    EXPECT_EQ(w.name, "Kept");
}

TEST(AsmReader, SeveralWarriorsOnStandardInput) {
    const std::string three =
        ";redcode\n;name one\n;assert 1\ndat 1\n;redcode\n;name two\n;assert 1\ndat 2\ndat 2\n"
        ";redcode\n;name three\n;assert 1\ndat 3\ndat 3\ndat 3\n";
    auto program = make_program();
    {
        CapturedStreams streams(*program, three);
        for (int i = 0; i < 3; ++i) {
            program->warriors[i].file_name = "";
            EXPECT_EQ(assemble_file(*program, "", i), 0);
            EXPECT_EQ(program->warriors[i].length, i + 1);
        }
        EXPECT_EQ(program->warriors[0].name, "one");
        EXPECT_EQ(program->warriors[2].name, "three");
        EXPECT_EQ(streams.err(), "");
    }
    // Without the leading marker the lines before the first one are dropped.
    program = make_program();
    {
        CapturedStreams streams(*program, three.substr(std::string(";redcode\n").size()));
        EXPECT_EQ(assemble_file(*program, "", 0), 0);
        EXPECT_EQ(program->warriors[0].name, "two");
        EXPECT_EQ(assemble_file(*program, "", 1), 0);
        EXPECT_EQ(program->warriors[1].name, "three");
        EXPECT_EQ(program->warriors[1].length, 3);
        // Standard input is used up: an empty source.
        EXPECT_EQ(assemble_file(*program, "", 2), 0);
        EXPECT_NE(streams.err().find("Source: standard input (Unknown by Anonymous)\n"),
                  std::string::npos);
    }
}

TEST(AsmReader, OpenAndReadFailures) {
    auto program = make_program();
    AsmRun run = assemble_named(*program, "/nonexistent/warrior.red");
    EXPECT_EQ(run.value, 3);
    EXPECT_EQ(program->run.status, 3);
    EXPECT_EQ(run.err, "Error:\n        Unable to open file '/nonexistent/warrior.red'\n");
    EXPECT_EQ(program->warriors[0].name, "Unknown");

    TempDir dir;
    run = assemble_named(*program, dir.path());
    EXPECT_EQ(run.value, 3);
    EXPECT_EQ(run.err, "Error:\n        Unable to read file '" + dir.path() + "'\n");

    // A binary file draws messages, never a crash.
    run = assemble_named(*program, ZELKOR_BIN);
    EXPECT_TRUE(run.ended || run.value == 3);
}

}  // namespace
