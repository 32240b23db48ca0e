// State of the assembler that outlives one call: the framing state of
// standard input and the symbol table that typed lines share.
#pragma once

struct AssemblerState {
    bool stdin_inside_redcode = false;  // framing state of standard input
};
