// The token scanner and the keyword tables shared by every assembler phase.
// The scanner never changes case; keywords are matched on upper-case copies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class TokenClass {
    End,         // end of the text (after blanks); empty token
    Mode,        // one of "#$@<>*{}"
    Comma,       // ","
    Semicolon,   // ";"
    Dot,         // "."
    Operator,    // one of "()/+-%!=", or "&&", "||"
    Identifier,  // letter or "_", then letters, digits and "_"
    Number,      // a run of decimal digits
    Ampersand,   // "&" not followed by a second "&"
    Other,       // any other single character
};

inline bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool is_name_char(char c) {
    return is_letter(c) || is_digit(c) || c == '_';
}

// Reads the token of `text` that starts at or after `pos` into `token`, and
// moves `pos` past it. At the end of the text: End, empty token, pos at end.
TokenClass scan_token(std::string_view text, size_t& pos, std::string& token);

// Skips blanks from `pos` on.
size_t skip_blanks(std::string_view text, size_t pos);

std::string upper_copy(std::string_view text);
void upper_in_place(std::string& text);

// Word tables: the position of a word is its code; a miss gives the table's
// length. Look-ups take an upper-case word.
constexpr int OPCODE_WORDS = 22;    // MOV .. STP, then ORG END PIN
constexpr int MODIFIER_WORDS = 7;   // A B AB BA F X I
constexpr int DIRECTIVE_WORDS = 4;  // DEBUG TRACE BREAK ASSERT
constexpr int DIRECTIVE_ASSERT = 3;
int lookup_opcode(std::string_view upper_word);
int lookup_modifier(std::string_view upper_word);
int lookup_directive(std::string_view upper_word);
