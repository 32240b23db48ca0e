// Printable text (see printable.h).
#include "printable.h"

#include <cstdint>

namespace replay {
namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0.
size_t utf8_sequence(std::string_view text, size_t i) {
    // The lead bytes 0xc0 and 0xc1 could only start overlong forms, and those above 0xf4 only
    // codes past U+10FFFF, so they fall through to 0.
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t code = 0;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2, code = lead & 0x1f;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3, code = lead & 0x0f;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4, code = lead & 0x07;
    else
        return 0;
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xc0) != 0x80) return 0;
        // Each continuation byte adds six bits: e2 82 ac goes from 2 to 0x82 to 0x20ac.
        code = code << 6 | (c & 0x3f);
    }
    // Rejects codes written in more bytes than they need, codes out of range and the UTF-16
    // surrogates.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10ffff)) ||
        (code >= 0xd800 && code <= 0xdfff))
        return 0;
    if (code >= 0x80 && code <= 0x9f) return 0;  // C1 controls: escaped byte by byte
    return length;
}

}  // namespace

std::string printable(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Doubling the backslash keeps a literal \x1b in the text apart from an escaped byte 0x1b.
        if (c == '\\') {
            out += "\\\\";
            ++i;
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
            ++i;
        } else if (const size_t length = c >= 0x80 ? utf8_sequence(text, i) : 0; length > 0) {
            out.append(text, i, length);
            i += length;
        } else {
            // Only one byte is consumed, so after a broken sequence the next byte is examined
            // afresh.
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 15];
            ++i;
        }
    }
    return out;
}

// A line feed at the end is kept and none is added when it is missing. A carriage return before a
// line feed comes out as \x0d.
std::string printable_lines(std::string_view text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            out += printable(text.substr(at));
            break;
        }
        out += printable(text.substr(at, end - at));
        out += '\n';
        at = end + 1;
    }
    return out;
}

}  // namespace replay
