// The byte encoding of the recording: unsigned LEB128 numbers (seven bits a
// byte, low bits first, the high bit set on every byte but the last) and
// zigzag for signed ones (0, -1, 1, -2, ... as 0, 1, 2, 3, ...).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace replay {

inline uint64_t zigzag(int64_t value) {
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}
inline int64_t unzigzag(uint64_t value) {
    return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
}

inline void put_varint(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// Reads one number at `at`, moving it on; throws on a truncated stream.
inline uint64_t get_varint(std::string_view in, size_t& at) {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= in.size()) throw std::runtime_error("truncated recording");
        const auto byte = static_cast<uint8_t>(in[at++]);
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return value;
    }
    throw std::runtime_error("malformed recording");
}

}  // namespace replay
