// The reading phase of the assembler: physical lines are joined and split into
// logical lines of at most 255 characters, comments are cut off, directive
// comments are applied or kept, and the REDCODE marker frames the part of the
// input that is assembled (several warriors may follow each other on standard
// input, one framed section per source). A source of more than
// INPUT_FILE_LIMIT bytes is refused.
#include "asm/reader.h"

#include "asm/diagnostics.h"
#include "asm/scanner.h"
#include "core/input_file.h"

namespace {

enum class LineRead { Line, LastLine, End, Error, TooLarge };

// Counts the bytes taken from a source's stream against INPUT_FILE_LIMIT.
struct Input {
    FILE* file;
    int64_t consumed = 0;

    // The next byte, or EOF at the end of the stream and past the limit.
    int get() {
        if (consumed > INPUT_FILE_LIMIT) return EOF;
        const int c = std::getc(file);
        if (c != EOF) ++consumed;
        return c;
    }
    void unget(int c) {
        std::ungetc(c, file);
        --consumed;
    }
    bool too_large() const { return consumed > INPUT_FILE_LIMIT; }
};

// Reads one physical line into `buffer` from `fill` on, keeping the total at
// most LINE_LIMIT characters. A line ends at a line feed; its text is cut at
// the first carriage return or NUL, and whatever follows on that physical line
// is dropped. When the text does not fit, the rest of the physical line is
// left in the stream for the next logical line. Returns false when nothing at
// all could be read.
bool read_physical(Input& input, std::string& buffer) {
    bool any = false;
    for (;;) {
        int c = input.get();
        if (c == EOF) break;
        any = true;
        if (c == '\n') break;
        if (c == '\r' || c == '\0') {
            while (c != '\n' && c != EOF) c = input.get();
            break;
        }
        if (buffer.size() >= LINE_LIMIT) {
            input.unget(c);
            break;
        }
        buffer.push_back(static_cast<char>(c));
    }
    return any;
}

// One logical line: physical lines ending in a backslash are joined.
LineRead read_logical(Input& input, std::string& line) {
    line.clear();
    bool continued = false;
    for (;;) {
        const bool any = read_physical(input, line);
        if (input.too_large()) return LineRead::TooLarge;
        if (!any) {
            if (std::ferror(input.file)) return LineRead::Error;
            return continued ? LineRead::LastLine : LineRead::End;
        }
        if (line.empty() || line.back() != '\\') return LineRead::Line;
        line.pop_back();
        continued = true;
    }
}

}  // namespace

void record_statement(Program& program, std::string_view text, int32_t number) {
    auto source = std::make_shared<SourceLine>(SourceLine{std::string(text), number});
    program.assembler.read_list.push_back({source->text, false, source});
}

bool read_directive(Program& program, Warrior& warrior, std::string_view line, size_t pos,
                    int32_t line_number) {
    std::string word;
    size_t after = pos;
    const TokenClass cls = scan_token(line, after, word);
    upper_in_place(word);
    if (cls != TokenClass::Identifier) return false;
    if (word == "REDCODE" && after - word.size() == pos) return true;

    const size_t argument_start = skip_blanks(line, after);
    const std::string argument(line.substr(argument_start));
    if (word == "NAME") {
        warrior.name = argument.empty() ? "Unknown" : argument;
    } else if (word == "AUTHOR") {
        warrior.author = argument.empty() ? "Anonymous" : argument;
    } else if (word == "DATE") {
        warrior.date = argument;
    } else if (word == "VERSION") {
        warrior.version = argument;
    } else {
        const int directive = lookup_directive(word);
#ifdef SERVER_BUILD
        const bool kept = directive == DIRECTIVE_ASSERT;
#else
        const bool kept = directive < DIRECTIVE_WORDS;
#endif
        if (kept) {
            size_t cut = line.find(';', argument_start);
            if (cut == std::string_view::npos) cut = line.size();
            record_statement(program, line.substr(0, cut), line_number);
        }
    }
    return false;
}

bool read_source(Program& program, FILE* input, Warrior& warrior, bool& inside_redcode,
                 const std::string& file_name) {
    AssemblerState& state = program.assembler;
    std::string line;
    line.reserve(LINE_LIMIT + 1);
    uint16_t line_number = 0;  // logical lines are numbered in 16 bits
    std::string token;
    Input counted{input};
    for (;;) {
        const LineRead read = read_logical(counted, line);
        if (read == LineRead::Error) {
            report_diagnostic(program, Message::UnableToRead, nullptr, file_name);
            return false;
        }
        if (read == LineRead::TooLarge) {
            if (file_name.empty())
                report_diagnostic(program, Message::StandardInputTooLarge, nullptr);
            else
                report_diagnostic(program, Message::FileTooLarge, nullptr, file_name);
            return false;
        }
        if (read == LineRead::End) break;
        ++line_number;

        size_t pos = 0;
        const TokenClass first = scan_token(line, pos, token);
        bool marker = false;
        if (first == TokenClass::Semicolon) {
            marker = read_directive(program, warrior, line, pos, line_number);
        } else if (first != TokenClass::End) {
            const size_t cut = line.find(';');
            record_statement(program, std::string_view(line).substr(0, cut), line_number);
        }
        if (marker) {
            if (inside_redcode) return true;  // the next marker ends this source
            state.read_list.clear();
            inside_redcode = true;
        }
        if (read == LineRead::LastLine) break;
    }
    inside_redcode = false;
    return true;
}
