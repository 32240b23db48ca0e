// Helpers for the assembler tests: assemble a source text (written to a
// temporary file, or fed as standard input) into a fresh Program with captured
// streams, and build expected cells.
#pragma once

#include <memory>
#include <string>

#include "asm/assembler.h"
#include "core/model.h"
#include "core/program.h"
#include "tests/support.h"

struct AsmRun {
    int value = -1;       // assemble_file's result
    bool ended = false;   // the run was ended through finish()
    int exit_status = 0;  // the status finish() got
    std::string out;
    std::string err;
};

// A Program with the settings option checking would derive for a default
// two-warrior command line.
inline std::unique_ptr<Program> make_program() {
    auto program = std::make_unique<Program>();
    program->settings.min_distance = program->settings.max_length;
    program->settings.pspace_size = 500;
    program->settings.warrior_count = 2;
    return program;
}

// Assembles `file_name` (empty: standard input holding `input`) into warrior
// `index`.
inline AsmRun assemble_named(Program& program, const std::string& file_name,
                             const std::string& input = "", int index = 0) {
    CapturedStreams streams(program, input);
    AsmRun run;
    program.warriors[static_cast<size_t>(index)].file_name = file_name;
    try {
        run.value = assemble_file(program, file_name, index);
    } catch (const ProgramExit& exit) {
        run.ended = true;
        run.exit_status = exit.value;
    }
    run.out = streams.out();
    run.err = streams.err();
    return run;
}

// Assembles `source` from a file; `path` receives the file's name.
inline AsmRun assemble_text(Program& program, const std::string& source,
                            std::string* path = nullptr) {
    TempDir dir;
    const std::string file = dir.write("warrior.red", source);
    if (path) *path = file;
    return assemble_named(program, file);
}

// "Error in line N: 'TEXT'\n        MESSAGE\n"
inline std::string line_message(const char* kind, int line, const std::string& text,
                                const std::string& message) {
    return std::string(kind) + " in line " + std::to_string(line) + ": '" + text + "'\n        " +
           message + "\n";
}

inline CoreCell make_cell(int opcode, int modifier, AddressMode a_mode, int32_t a_value,
                          AddressMode b_mode, int32_t b_value, uint8_t trace = 0) {
    return CoreCell{a_value, b_value, make_instruction(opcode, modifier), a_mode, b_mode, trace};
}

// A readable form of a cell for test failures: "MOV.AB #4, @2 [2 0 2 t0]".
inline std::string cell_text(const CoreCell& cell) {
    const int opcode = opcode_of(cell.instruction);
    std::string text = opcode < OP_COUNT ? OPCODE_NAMES[opcode] : "???";
    text += std::string(".") + MODIFIER_NAMES[modifier_of(cell.instruction)] + " ";
    text += MODE_CHARACTERS[mode_index(cell.a_mode)];
    text += std::to_string(cell.a_value) + ", ";
    text += MODE_CHARACTERS[mode_index(cell.b_mode)];
    text += std::to_string(cell.b_value) + " [" + std::to_string(cell.instruction) + " " +
            std::to_string(cell.a_mode) + " " + std::to_string(cell.b_mode) + " t" +
            std::to_string(cell.trace) + "]";
    return text;
}
