// Helpers for the simulator's tests: cells written as short Redcode-like
// texts, and a bare battle (core, queue buffer, warriors with hand-made code)
// built without the assembler or the option checks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/program.h"

namespace sim_test {

// Parses "OPC.MOD <mode>number, <mode>number [T]" into a cell of a core of
// `core_size` cells: the modifier defaults to F, a missing mode to "$", a
// missing B-operand to $0, negative numbers are folded into the core, and a
// trailing "T" sets the trace flag. "?N" instead of a mnemonic gives the raw
// instruction code N (for codes without meaning).
inline CoreCell cell(std::string_view text, int32_t core_size = 8000) {
    CoreCell result{};
    result.a_mode = MODE_DIRECT;
    result.b_mode = MODE_DIRECT;
    size_t at = 0;
    auto skip_blanks = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == ',')) ++at;
    };
    auto word = [&] {
        skip_blanks();
        const size_t begin = at;
        while (at < text.size() && text[at] != ' ' && text[at] != ',') ++at;
        return std::string(text.substr(begin, at - begin));
    };
    const std::string head = word();
    if (!head.empty() && head[0] == '?') {
        result.instruction = static_cast<uint8_t>(std::stoi(head.substr(1)));
    } else {
        const size_t dot = head.find('.');
        const std::string name = head.substr(0, dot);
        const std::string modifier = dot == std::string::npos ? "F" : head.substr(dot + 1);
        int opcode = -1, mod = -1;
        for (int i = 0; i < OP_COUNT; ++i)
            if (name == OPCODE_NAMES[i]) opcode = i;
        for (int i = 0; i < 7; ++i)
            if (modifier == MODIFIER_NAMES[i]) mod = i;
        if (opcode < 0 || mod < 0)
            throw std::invalid_argument("bad cell text: " + std::string(text));
        result.instruction = make_instruction(opcode, mod);
    }
    auto operand = [&](uint8_t& mode, int32_t& value) {
        std::string token = word();
        if (token.empty() || token == "T") {
            if (token == "T") result.trace = 1;
            return;
        }
        static constexpr AddressMode codes[8] = {0, 1, 2, 3, 4, 130, 131, 132};
        for (int i = 0; i < 8; ++i) {
            if (token[0] == MODE_CHARACTERS[i]) {
                mode = codes[i];
                token.erase(0, 1);
                break;
            }
        }
        const long long n = std::stoll(token);
        value = static_cast<int32_t>(((n % core_size) + core_size) % core_size);
    };
    operand(result.a_mode, result.a_value);
    operand(result.b_mode, result.b_value);
    if (word() == "T") result.trace = 1;
    return result;
}

inline std::vector<CoreCell> code(const std::vector<std::string>& lines, int32_t core_size = 8000) {
    std::vector<CoreCell> cells;
    for (const auto& line : lines) cells.push_back(cell(line, core_size));
    return cells;
}

// Settings as option checking would leave them, for a battle of `count`
// warriors with hill defaults unless changed afterwards.
inline void hill_settings(Program& program, int count) {
    RunSettings& s = program.settings;
    s.warrior_count = count;
    s.min_distance = s.max_length;
    int divisor = 16;
    while (s.core_size % divisor != 0) --divisor;
    s.pspace_size = s.core_size / divisor;
}

// Gives warrior w hand-made code starting at `start`.
inline void set_warrior(Program& program, int w, const std::string& name,
                        const std::vector<std::string>& lines, int32_t start = 0) {
    Warrior& warrior = program.warriors[w];
    warrior.name = name;
    warrior.code = code(lines, program.settings.core_size);
    warrior.length = static_cast<int32_t>(warrior.code.size());
    warrior.start = start;
}

}  // namespace sim_test
