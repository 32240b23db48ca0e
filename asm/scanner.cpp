// The token scanner: splits a line into the token classes the assembler
// works with, and looks words up in the opcode, modifier and directive tables.
#include "asm/scanner.h"

#include <cstring>

#include "core/model.h"

namespace {

// A word's position in these tables is its code, so the order matters: ASSERT has to stay at index
// 3 to agree with DIRECTIVE_ASSERT.
constexpr const char* MODIFIER_TABLE[MODIFIER_WORDS] = {"A", "B", "AB", "BA", "F", "X", "I"};
constexpr const char* DIRECTIVE_TABLE[DIRECTIVE_WORDS] = {"DEBUG", "TRACE", "BREAK", "ASSERT"};

bool is_operator_char(char c) {
    // strchr also finds the terminating NUL of its list, so a NUL byte in the text has to be ruled
    // out first.
    return c != '\0' && std::strchr("()/+-%!=", c) != nullptr;
}
bool is_mode_char(char c) {
    return c != '\0' && std::strchr("#$@<>*{}", c) != nullptr;
}

// A miss returns `size`, so callers test for a code below the table length; an unknown modifier
// gives 7.
int lookup(const char* const* table, int size, std::string_view word) {
    for (int i = 0; i < size; ++i)
        if (word == table[i]) return i;
    return size;
}

}  // namespace

size_t skip_blanks(std::string_view text, size_t pos) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    return pos;
}

// Except at the end of the text `pos` moves on by at least one character, so scanning loops
// terminate. `text` must not view `token`, which is cleared before the text is read.
TokenClass scan_token(std::string_view text, size_t& pos, std::string& token) {
    pos = skip_blanks(text, pos);
    token.clear();
    if (pos >= text.size()) {
        pos = text.size();
        return TokenClass::End;
    }
    const size_t start = pos;
    const char c = text[pos];
    if (is_digit(c) || is_letter(c) || c == '_') {
        // The first character fixes the class: "12ab" yields the Number "12" and then the
        // Identifier "ab".
        const bool number = is_digit(c);
        while (pos < text.size() && (number ? is_digit(text[pos]) : is_name_char(text[pos]))) ++pos;
        token.assign(text.substr(start, pos - start));
        return number ? TokenClass::Number : TokenClass::Identifier;
    }
    ++pos;
    token.assign(1, c);
    if (is_operator_char(c)) return TokenClass::Operator;
    if (is_mode_char(c)) return TokenClass::Mode;
    if (c == '&' || c == '|') {
        // Only a doubled character is an operator; a lone "&" stays separate because it joins loop
        // counters to names.
        if (pos < text.size() && text[pos] == c) {
            token.push_back(c);
            ++pos;
            return TokenClass::Operator;
        }
        return c == '&' ? TokenClass::Ampersand : TokenClass::Other;
    }
    switch (c) {
        case ',': return TokenClass::Comma;
        case ';': return TokenClass::Semicolon;
        case '.': return TokenClass::Dot;
        default: return TokenClass::Other;
    }
}

std::string upper_copy(std::string_view text) {
    std::string copy(text);
    upper_in_place(copy);
    return copy;
}

void upper_in_place(std::string& text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

int lookup_opcode(std::string_view upper_word) {
    return lookup(OPCODE_NAMES, OPCODE_WORDS, upper_word);
}
int lookup_modifier(std::string_view upper_word) {
    return lookup(MODIFIER_TABLE, MODIFIER_WORDS, upper_word);
}
int lookup_directive(std::string_view upper_word) {
    return lookup(DIRECTIVE_TABLE, DIRECTIVE_WORDS, upper_word);
}
