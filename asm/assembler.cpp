// Placeholder until the assembler lands.
#include "asm/assembler.h"

int assemble_file(Program& program, const std::string&, int) { return program.run.status = 3; }
int assemble_line(Program&, const std::string&, int32_t) { return -1; }
