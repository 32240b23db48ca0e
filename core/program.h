// The program-wide records. A run holds exactly one Program; tests (and a
// runner that plays many battles on several threads) build fresh ones, so no
// subsystem keeps mutable state anywhere else.
#pragma once

#include <cstdio>
#include <memory>

#include "asm/asm_state.h"
#include "core/model.h"
#include "sim/battle_state.h"

#ifndef SERVER_BUILD
#include "debugger/cdb_state.h"
#endif

struct Program;

// The seam through which the battle loop enters the debugger: a message text
// in, the new debug_state out. Filled by the full build's entry point.
using DebuggerEntry = DebugState (*)(Program&, const char* message);

// Limits for a harness that feeds the debugger untrusted input (the fuzz
// targets); the programs themselves never set them.
struct DebuggerSandbox {
    bool refuse_shell = false;  // "shell" hands nothing to the command processor
    // Chain links the reader may still take before command input counts as
    // ended, so that an endless command loop ends too; -1: no limit.
    int64_t link_budget = -1;
};

// The console streams. The program uses the process's own; tests substitute
// files of their own.
struct Streams {
    FILE* in = stdin;
    FILE* out = stdout;
    FILE* err = stderr;
};

struct Program {
    RunSettings settings;
    std::array<Warrior, MAX_WARRIORS> warriors;
    PSpaceTable pspace;
    RunState run;
    Registers registers;
    BattleState battle;
    AssemblerState assembler;
    Streams io;
#ifndef SERVER_BUILD
    CdbState cdb;
    DebuggerEntry enter_debugger = nullptr;
    DebuggerSandbox debugger_sandbox;
#endif
};

// How a run ends early. Below the driver (the assembler's abort after too many
// messages or out of memory, the battle out of memory, the debugger's quit)
// it is thrown with the run's status, and the driver decides what the process
// returns ("-Q" may replace the status); the driver's own finish() throws it
// with the value decided. Library callers turn it into their own errors.
struct ProgramExit {
    int value;
    bool decided = false;  // value is the exit value, not a status still to query
};

// Ends the run below the driver with `status`.
[[noreturn]] inline void end_run(int status) {
    throw ProgramExit{status};
}
