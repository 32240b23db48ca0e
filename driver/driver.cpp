// The main sequence: options, then every warrior assembled and listed in
// command-line order, battle set-up, the battle and its results. Every way
// out of the program passes through finish(), which turns the status into the
// exit value, or into the value asked for with "-Q".
#include "driver/driver.h"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "asm/assembler.h"
#include "cli/options.h"
#include "disasm/disasm.h"
#include "eval/eval.h"
#include "sim/battle.h"
#include "sim/results.h"

namespace {

#ifdef SERVER_BUILD
constexpr int QUERY_DEBUGGER_BUILT_IN = 0;
constexpr int QUERY_BUILD_CODE = 920;
#else
constexpr int QUERY_DEBUGGER_BUILT_IN = 1;
constexpr int QUERY_BUILD_CODE = 921;
#endif

// Ends with "Out of memory" and status -2, still through finish() so that a
// "-Q" value governs this path too. The query computation allocates nothing.
int out_of_memory(Program& program) {
    std::fputs("Out of memory\n", program.io.err);
    try {
        finish(program, -2);
    } catch (const ProgramExit& exit) {
        return exit.value;
    } catch (...) {
    }
    return -2;
}

}  // namespace

int run_program(Program& program, const std::vector<std::string>& args) {
    try {
        program.run.status = parse_command_line(program, args);
        if (program.run.status != 0) finish(program, program.run.status);
        program.run.fill_cell =
            CoreCell{0, 0, make_instruction(OP_DAT, MOD_F), MODE_DIRECT, MODE_DIRECT, 0};
        run_warriors(program);
        finish(program, program.run.status);
    } catch (const ProgramExit& exit) {
        std::fflush(program.io.out);
        if (exit.decided) return exit.value;
        // A run ended below the driver: its status, or the queried value.
        return program.settings.query >= 0 ? query_result(program) : exit.value;
    } catch (const std::bad_alloc&) {
        return out_of_memory(program);
    } catch (const std::length_error&) {
        // A size too large to ask for at all: the same condition to the user.
        return out_of_memory(program);
    } catch (...) {
        // Nothing else is expected; still, no exception may leave the program.
        return out_of_memory(program);
    }
}

void run_warriors(Program& program) {
    RunSettings& settings = program.settings;
    FILE* out = program.io.out;
    for (int i = 0; i < settings.warrior_count && program.run.status == 0; ++i) {
        Warrior& warrior = program.warriors[i];
        if (assemble_file(program, warrior.file_name, i) != 0) break;
        if (settings.brief == 0) {
            std::fprintf(out, "Program \"%s\" (length %d) by \"%s\"\n\n", warrior.name.c_str(),
                         warrior.length, warrior.author.c_str());
            print_warrior_listing(program, warrior.code, warrior.length, warrior.start);
            std::fputs("\n", out);
        }
    }

    // P-space is handed out even after a failed assembly, so that the
    // "-Q 2000" count is the same whatever stopped the run.
    set_up_battle(program);
    if (settings.rounds == 0 || program.run.status != 0) return;

    run_battle(program);
    set_register(program.registers, 'W', settings.warrior_count);
    if (settings.koth != 0)
        print_koth_results(program);
    else
        print_results(program, out);
}

void finish(Program& program, int status) {
    throw ProgramExit{program.settings.query >= 0 ? query_result(program) : status, true};
}

int query_result(Program& program) {
    const int32_t query = program.settings.query;
    if (query >= 1 && query <= 999) return query_placing(program, query);
    switch (query) {
        case 1000: return 92;
        case 1001: return QUERY_DEBUGGER_BUILT_IN;
        case 1002: return QUERY_BUILD_CODE;
        case 1003: return 4;
        case 2000: return program.settings.warrior_count - program.pspace.count + 1;
        default: return -1;
    }
}

int query_placing(Program& program, int q) {
    const int count = program.settings.warrior_count;
    set_register(program.registers, 'W', count);

    const ScoreListing listing = score_listing(program);
    if (q >= 1 && q <= count) return listing.score[listing.order[q - 1]];
    if (q >= 101 && q <= 100 + count) return listing.order[q - 101] + 1;
    return -1;
}
