// The disassembler: a cell back to one fixed-column line of Redcode, the
// core line the debugger shows, and the warrior listing printed after
// assembly. It only reads cells and settings.
#include "disasm/disasm.h"

#include <cstdio>

namespace {

// Numbers above half the core read better as negative offsets.
int32_t shown_value(int32_t core_size, int32_t value) {
    int32_t half = core_size / 2;
    return value > half ? value - core_size : value;
}

// Cells only hold real opcodes and modes; anything else (a cell patched by
// hand) still gets a printable name rather than a read past the tables.
const char* opcode_name(InstructionCode code) {
    int opcode = opcode_of(code);
    return opcode < OP_COUNT ? OPCODE_NAMES[opcode] : "???";
}
char mode_character(AddressMode mode) {
    int index = mode_index(mode);
    return index >= 0 && index < 8 ? MODE_CHARACTERS[index] : '?';
}

void print_start_line(const Program& program, const char* keyword) {
    std::fprintf(program.io.out, "%-6s %3s%3s  %6s\n", "", keyword, "", "START");
}

}  // namespace

std::string format_cell(const Program& program, const CoreCell& cell, bool blank_fill) {
    if (blank_fill && cell == program.run.fill_cell) return {};
    const bool icws88 = program.settings.icws88 != 0;
#ifdef SERVER_BUILD
    // No cell is traced in this build, so the mark column stays blank.
    const char* trace_mark = "";
#else
    const char* trace_mark = (cell.trace & 1) ? "T" : "";
#endif
    const int32_t core_size = program.settings.core_size;
    // Two ten-digit values with signs fit easily; the fields widen as needed.
    char text[96];
    std::snprintf(text, sizeof text, "%3s%c%-2s %c%6d, %c%6d %4s", opcode_name(cell.instruction),
                  icws88 ? ' ' : '.', icws88 ? "  " : MODIFIER_NAMES[modifier_of(cell.instruction)],
                  mode_character(cell.a_mode), shown_value(core_size, cell.a_value),
                  mode_character(cell.b_mode), shown_value(core_size, cell.b_value), trace_mark);
    return text;
}

std::string format_core_line(const Program& program, int32_t address) {
    std::string cell_text;
    const int32_t core_size = program.settings.core_size;
    if (program.battle.core && core_size > 0) {
        int32_t folded = address % core_size;
        if (folded < 0) folded += core_size;
        cell_text = format_cell(program, program.battle.core[folded], true);
    }
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%05d   ", address);
    return prefix + cell_text + "\n";
}

void print_warrior_listing(const Program& program, const std::vector<CoreCell>& code,
                           int32_t length, int32_t start) {
    const bool icws88 = program.settings.icws88 != 0;
    const bool start_inside = start >= 0 && start < length;
    if (!icws88 && start_inside) print_start_line(program, "ORG");
    const int32_t shown =
        length < static_cast<int32_t>(code.size()) ? length : static_cast<int32_t>(code.size());
    for (int32_t i = 0; i < shown; ++i) {
        std::fprintf(program.io.out, "%-6s %s\n", i == start ? "START" : "",
                     format_cell(program, code[i], false).c_str());
    }
    if (icws88 && start_inside) print_start_line(program, "END");
}
