// Escaping text for the terminal.
#include "display_text.h"

namespace tournament {

namespace {

// The length of the UTF-8 sequence at text[i] (2 to 4), or 0.
size_t utf8_length(std::string_view text, size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                          : lead >= 0xe0 && lead <= 0xef ? 3
                          : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                         : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return 0;
    return length;
}

void escape(std::string& out, unsigned char c) {
    static const char HEX[] = "0123456789abcdef";
    out += "\\x";
    out += HEX[c >> 4];
    out += HEX[c & 15];
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            escape(out, c);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const size_t length = utf8_length(text, i); length > 0) {
            if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
                // U+0080 .. U+009F: the C1 controls, which some terminals obey.
                escape(out, c);
                escape(out, static_cast<unsigned char>(text[i + 1]));
            } else {
                out.append(text.substr(i, length));
            }
            i += length;
        } else if (c < 0xa0) {
            escape(out, c);  // a C1 control byte outside UTF-8
            ++i;
        } else {
            out += static_cast<char>(c);  // a Latin-1 letter of an old file
            ++i;
        }
    }
    return out;
}

}  // namespace tournament
