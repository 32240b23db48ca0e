// Placeholder until the disassembler lands.
#include "disasm/disasm.h"

std::string format_cell(const Program&, const CoreCell&, bool) { return {}; }
std::string format_core_line(const Program&, int32_t) { return {}; }
void print_warrior_listing(const Program&, const std::vector<CoreCell>&, int32_t, int32_t) {}
