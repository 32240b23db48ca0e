// Entry functions of the fuzz targets on the full build (see fuzz_entries.h).
// Every entry builds a fresh Program, points its standard input at the bytes
// and its output at /dev/null, and runs in the sandbox directory
// (tests/fuzz/sandbox.h).
#include "tests/fuzz/fuzz_entries.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asm/assembler.h"
#include "cli/options.h"
#include "driver/driver.h"
#include "core/program.h"
#include "debugger/cdb.h"
#include "eval/eval.h"
#include "sim/battle.h"
#include "tests/fuzz/sandbox.h"

namespace {

// Standard input holding the bytes, output streams that discard everything.
class FuzzStreams {
  public:
    FuzzStreams(Program& program, std::string_view input) : buffer_(input) {
        // fmemopen refuses an empty buffer on some systems; /dev/null is the
        // same empty input.
        in_ = buffer_.empty() ? std::fopen("/dev/null", "r")
                              : fmemopen(buffer_.data(), buffer_.size(), "r");
        out_ = std::fopen("/dev/null", "w");
        if (in_ == nullptr || out_ == nullptr) std::abort();
        program.io.in = in_;
        program.io.out = out_;
        program.io.err = out_;
    }
    ~FuzzStreams() {
        std::fclose(in_);
        std::fclose(out_);
    }
    FuzzStreams(const FuzzStreams&) = delete;
    FuzzStreams& operator=(const FuzzStreams&) = delete;

  private:
    std::string buffer_;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

using fuzz_support::as_text;
using fuzz_support::contains;
using fuzz_support::SandboxDirectory;

// Whether two adjacent characters spell `pair` in any case.
bool contains_pair_any_case(std::string_view text, const char (&pair)[3]) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if ((text[i] | 0x20) == pair[0] && (text[i + 1] | 0x20) == pair[1]) return true;
    }
    return false;
}

CoreCell cell(Opcode op, Modifier mod, AddressMode a_mode, int32_t a, AddressMode b_mode, int32_t b,
              uint8_t trace = 0) {
    return CoreCell{a, b, make_instruction(op, mod), a_mode, b_mode, trace};
}

// The warriors of the debugger target, written straight into their records:
// a spawning imp and a small bomber whose loop head is traced. Numbers are
// folded into the core, so -2 is core_size - 2.
void load_debugger_warrior(Program& program, int index, bool bomber) {
    const int32_t size = program.settings.core_size;
    auto folded = [size](int32_t value) { return ((value % size) + size) % size; };
    Warrior& warrior = program.warriors[index];
    warrior.author = "fuzz";
    warrior.start = 0;
    if (!bomber) {
        warrior.name = "Spawning imp";
        warrior.code = {cell(OP_SPL, MOD_B, MODE_DIRECT, 0, MODE_DIRECT, 0),
                        cell(OP_MOV, MOD_I, MODE_DIRECT, 0, MODE_DIRECT, folded(1))};
    } else {
        warrior.name = "Bomber";
        warrior.code = {cell(OP_ADD, MOD_AB, MODE_IMMEDIATE, folded(4), MODE_DIRECT, folded(3), 1),
                        cell(OP_MOV, MOD_I, MODE_DIRECT, folded(2), MODE_B_INDIRECT, folded(2)),
                        cell(OP_JMP, MOD_B, MODE_DIRECT, folded(-2), MODE_DIRECT, 0),
                        cell(OP_DAT, MOD_F, MODE_IMMEDIATE, 0, MODE_IMMEDIATE, 0)};
        warrior.pin = 7;
        warrior.pspace_index = -2;
    }
    warrior.length = static_cast<int32_t>(warrior.code.size());
}

// The assembler's work per pass bounded far below its own bounds of a
// million lines and symbol replacements: inputs that reached those took
// seconds each under the sanitizers, filled the corpus and slowed the targets
// down to a few hundred inputs a second, and ended in the same message as
// they do now. The largest of the corpus's warriors expands 3,185 lines and
// makes 192 replacements.
void bound_assembler_work(Program& program) {
    program.assembler.expanded_lines_bound = 4000;
    program.assembler.encode_work_bound = 4000;
}

// The battles the debugger target stops in, picked by the input's first
// byte (which is also the first character of the first command line).
struct DebuggerBattle {
    std::vector<std::string> args;  // options before the warrior names
    std::vector<bool> bombers;      // per warrior: bomber or spawning imp
};

const DebuggerBattle& debugger_battle(uint8_t first_byte) {
    // Small cores and short rounds; "-e" stops before the first
    // instruction, and "-f" fixes the placement.
    static const DebuggerBattle BATTLES[4] = {
        {{"-s", "80", "-c", "60", "-r", "2", "-p", "8", "-l", "10"}, {false, true}},
        {{"-s", "8", "-c", "40", "-r", "3", "-p", "3", "-l", "4"}, {true, false}},
        {{"-s", "4", "-c", "30", "-r", "2", "-p", "2", "-l", "4"}, {true}},
        {{"-s", "90", "-c", "50", "-r", "2", "-p", "1", "-l", "10", "-S", "1"},
         {false, true, false}},
    };
    return BATTLES[first_byte & 3];
}

}  // namespace

int fuzz_assembler(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t config = data[0];
    std::string_view source = as_text(data + 1, size - 1);

    // Small rounds, cycles and process limits keep a run short; "-f" makes
    // placement depend on the code only, so that a run can be repeated.
    std::vector<std::string> args = {"-r", "2", "-c", "400", "-p", "16", "-f"};
    static constexpr const char* CORES[4][6] = {
        {"-s", "8000", "-l", "100", "-d", "100"},
        {"-s", "1", "-l", "1", "-d", "1"},
        {"-s", "2", "-l", "1", "-d", "1"},
        {"-s", "80", "-l", "20", "-d", "20"},
    };
    args.insert(args.end(), CORES[config & 3], CORES[config & 3] + 6);
    if (config & 4) args.push_back("-8");
    if (config & 8) args.push_back("-V");
    if (config & 16) args.push_back("-k");
    // Two warriors need room for two: in the one-cell core only one fits.
    args.push_back((config & 32) && (config & 3) != 1 ? "2-" : "-");

    SandboxDirectory sandbox;
    auto program = std::make_unique<Program>();
    FuzzStreams streams(*program, source);
    bound_assembler_work(*program);
    run_program(*program, args);  // catches the program's way out itself
    return 0;
}

int fuzz_options(const uint8_t* data, size_t size) {
    std::string_view words = as_text(data, size);
    // Options files are opened by name; without a "/" only names inside the
    // empty sandbox can be reached, never a device that reads without end.
    if (contains(words, '/')) return FUZZ_INPUT_REFUSED;

    SandboxDirectory sandbox;
    auto program = std::make_unique<Program>();
    FuzzStreams streams(*program, words);
    try {
        parse_command_line(*program, {"-@", "-"});
    } catch (const ProgramExit&) {
    }
    return 0;
}

int fuzz_evaluator(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Registers registers;
    // The first byte seeds a few registers with values at the edges of the
    // 32-bit range, the rest is the expression.
    const uint8_t seed = data[0];
    set_register(registers, 'W', seed & 15);
    set_register(registers, 'S', seed >> 4);
    set_register(registers, 'X', (seed & 1) ? INT32_MIN : INT32_MAX);
    set_register(registers, 'Y', (seed & 2) ? -1 : 0);
    int32_t value = 0;
    EvalStatus status = evaluate_expression(registers, as_text(data + 1, size - 1), value);
    if (status != EvalOk && status != EvalOverflow && status != EvalBad &&
        status != EvalDivideByZero)
        std::abort();
    return 0;
}

int fuzz_debugger(const uint8_t* data, size_t size) {
    std::string_view commands = as_text(data, size);
    // Never hand anything to the command processor: besides the sandbox's
    // refusal, inputs that spell "sh" anywhere are not run. Without a "/" the
    // log and macro files stay inside the sandbox directory.
    if (contains_pair_any_case(commands, "sh") || contains(commands, '/'))
        return FUZZ_INPUT_REFUSED;

    SandboxDirectory sandbox;
    auto program = std::make_unique<Program>();
    FuzzStreams streams(*program, commands);
    bound_assembler_work(*program);
    program->enter_debugger = enter_debugger;
    // An endless command loop is what the user asked for; here it has to end.
    program->debugger_sandbox.refuse_shell = true;
    program->debugger_sandbox.link_budget = 1000;
    const DebuggerBattle& battle = debugger_battle(size > 0 ? data[0] : 0);
    std::vector<std::string> args = battle.args;
    args.insert(args.end(), {"-e", "-f"});
    for (size_t w = 0; w < battle.bombers.size(); ++w) args.push_back("w" + std::to_string(w));
    try {
        if (parse_command_line(*program, args) != 0) std::abort();
        for (size_t w = 0; w < battle.bombers.size(); ++w)
            load_debugger_warrior(*program, static_cast<int>(w), battle.bombers[w]);
        set_up_battle(*program);
        run_battle(*program);
    } catch (const ProgramExit&) {
        // "quit", or the end of the program through finish.
    }
    return 0;
}
