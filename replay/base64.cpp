// Base64 encoding (see base64.h).
#include "base64.h"

#include <cstdint>

namespace replay {

std::string base64(std::string_view bytes) {
    static constexpr char DIGITS[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes gives four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                           static_cast<uint8_t>(bytes[i + 1]) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
        out += DIGITS[v >> 18];
        out += DIGITS[(v >> 12) & 63];
        out += DIGITS[(v >> 6) & 63];
        out += DIGITS[v & 63];
    }
    // One or two bytes are left. "M" (0x4D) gives v = 0x4D0000, digits 19 and 16, so "TQ==".
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                           (two ? static_cast<uint8_t>(bytes[i + 1]) << 8 : 0);
        out += DIGITS[v >> 18];
        out += DIGITS[(v >> 12) & 63];
        out += two ? DIGITS[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace replay
