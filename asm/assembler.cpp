// The assembler's two entry points. assemble_file strings the phases
// together for one warrior source: reading, substitution, encoding, then the
// summary; assemble_line puts one typed line through the same phases straight
// into the core for the debugger. An allocation failure anywhere ends the run
// with the assembler's fatal message.
#include "asm/assembler.h"

#include <cstdio>
#include <memory>
#include <new>

#include "asm/diagnostics.h"
#include "asm/encode.h"
#include "asm/reader.h"
#include "asm/scanner.h"
#include "asm/substitute.h"
#include "core/input_file.h"
#include "eval/eval.h"

namespace {

// unique_ptr skips its deleter for a null pointer, so fclose gets an open stream even though
// assemble_source may leave the handle empty.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Wipes what an earlier source or typed line left, symbols included, so define_constants has to
// run after it. stdin_inside_redcode, last_warrior and the outside constants are left alone.
// single_line is reset here as well because a typed line ended by an exception skips its own
// reset.
void reset_source_state(AssemblerState& state) {
    reset_diagnostics(state);
    state.pass_number = 0;
    state.read_list.clear();
    state.expanded_list.clear();
    clear_symbols(state);
    state.trace_state = TraceState::Off;
    state.debug_enabled = true;
    state.assert_missing = true;
    state.single_line = false;
    state.current_source.reset();
    state.output.clear();
    state.instruction_counter = 0;
}

// Two of these defaults are read as marks later: run_encoding turns pspace_index from -1 to -2
// when it meets a PIN, and takes a start of 0 to mean that no start has been given yet.
void reset_warrior(Warrior& warrior) {
    warrior.name = "Unknown";
    warrior.author = "Anonymous";
    warrior.date.clear();
    warrior.version.clear();
    warrior.pspace_index = -1;
    warrior.pin = 0;
    warrior.code.clear();
    warrior.length = 0;
    warrior.start = 0;
}

// Pending labels, newest first, as many as fit into one line.
std::string discarded_labels(const AssemblerState& state) {
    std::string names;
    for (auto name = state.pending_labels.rbegin(); name != state.pending_labels.rend(); ++name) {
        // Counts the joining space before anything is added: with "ab" collected and "cde" next,
        // the length tested is 2 + 1 + 3 = 6. The first label that would not fit ends the list, so
        // no name is cut in half.
        const size_t length = names.empty() ? name->size() : names.size() + 1 + name->size();
        if (length > LINE_LIMIT) break;
        if (!names.empty()) names.push_back(' ');
        names += *name;
    }
    return names;
}

// `opened`: a stream already open that reads as the file `file_name`.
int assemble_source(Program& program, const std::string& file_name, int index, FILE* opened) {
    AssemblerState& state = program.assembler;
    Warrior& warrior = program.warriors[static_cast<size_t>(index)];
    state.last_warrior = index;
    reset_source_state(state);
    state.constants_used = 0;
    program.run.status = 0;
    reset_warrior(warrior);
    define_constants(program);

    // Owns just the file opened below. A stream handed in by the caller is not stored here, which
    // leaves closing it to the caller.
    FileHandle file;
    FILE* input = program.io.in;
    bool file_framing = false;  // a file always starts outside any REDCODE section
    // Standard input keeps its framing flag in the state, so the next source read from it resumes
    // where this one stopped. A named file or a stream handed in uses the local flag, which starts
    // false on each call.
    bool* framing = &state.stdin_inside_redcode;
    if (opened != nullptr) {
        input = opened;
        framing = &file_framing;
    } else if (!file_name.empty()) {
        file.reset(open_input_file(file_name));
        if (!file) {
            report_diagnostic(program, Message::UnableToOpen, nullptr, file_name);
            clear_registers(program.registers);
            return 3;
        }
        input = file.get();
        framing = &file_framing;
    }
    if (!read_source(program, input, warrior, *framing, file_name)) return 3;
    file.reset();

    FILE* err = program.io.err;
    if (program.settings.verbose) {
        dump_statements(program, state.read_list);
        std::fputs("Parameter checking:\n", err);
    }
    state.instruction_counter = 0;
    run_substitution(program);
    // Labels still pending after the pass found no statement to attach to. They are dropped here
    // because the list outlives the call and would otherwise reach the next typed line.
    if (!state.pending_labels.empty()) {
        report_diagnostic(program, Message::DiscardingLabels, nullptr, discarded_labels(state));
        state.pending_labels.clear();
    }
    state.pass_number = 1;
    // assert_directive clears the flag once an expression has been evaluated, so an assert that
    // could not be evaluated still leads here.
    if (state.assert_missing) report_diagnostic(program, Message::MissingAssert, nullptr);
    if (program.settings.verbose) {
        std::fputc('\n', err);
        dump_statements(program, state.expanded_list);
        print_symbol_chart(program);
    }
    run_encoding(program, warrior, state.instruction_counter);

    state.trace_state = TraceState::Off;
    state.debug_enabled = true;
    clear_symbols(state);
    // Swapping with an empty vector gives the memory back, which clear() need not do. The table is
    // rebuilt with the constants alone, so later typed lines do not see this source's labels.
    std::vector<StatementLine>().swap(state.read_list);
    std::vector<StatementLine>().swap(state.expanded_list);
    state.current_source.reset();
    define_constants(program);

    // With errors the cells may be half filled, so the code is released and the length set to 0
    // before the summary is printed.
    if (state.errors > 0) {
        std::vector<CoreCell>().swap(warrior.code);
        warrior.length = 0;
    }
    print_summary(program, warrior);
    program.run.status = state.errors > 0 ? 3 : 0;
    clear_registers(program.registers);
    return program.run.status;
}

// Runs one line through reading, substitution and encoding without clearing the symbol table, so
// names defined by earlier typed lines still resolve. A line that starts with a semicolon goes to
// read_directive, an identifier starts a statement, and a blank line yields no cells and returns
// 0.
int assemble_typed_line(Program& program, const std::string& text, int32_t address) {
    AssemblerState& state = program.assembler;
    const RunSettings& settings = program.settings;
    // A typed line does not change the program's exit status.
    const int32_t saved_status = program.run.status;
    reset_diagnostics(state);
    state.single_line = true;
    state.current_source.reset();
    state.read_list.clear();
    state.expanded_list.clear();
    if (!state.constants_defined) define_constants(program);

    std::string token;
    size_t pos = 0;
    const TokenClass first = scan_token(text, pos, token);
    if (first == TokenClass::Semicolon) {
        read_directive(program, program.warriors[static_cast<size_t>(state.last_warrior)], text,
                       pos, address);
    } else if (first == TokenClass::Identifier) {
        record_statement(program, std::string_view(text).substr(0, text.find(';')), address);
    } else if (first != TokenClass::End) {
        report_diagnostic(program, Message::UnrecognizedToken, nullptr, token);
    }

    // Both passes count from the typed address, so label values and encode_counter share one scale
    // and their difference is the operand's distance.
    state.instruction_counter = address;
    run_substitution(program);
    state.read_list.clear();
    state.encode_counter = address;
    state.encode_work = 0;

    const int32_t core_size = settings.core_size;
    // Only target wraps; encode_counter keeps running. With a core of 8000 and address 7999, two
    // instructions land in cells 7999 and 0 while the counter reads 7999 and 8000, so a label on
    // the second is still 1 away from the first.
    int32_t target = fold_value(address, core_size);
    int written = 0;
    EncodedStatement statement;
    for (const StatementLine& line : state.expanded_list) {
        CoreCell cell;
        encode_statement(program, line, statement, cell);
        // Statements after an error are still parsed, to report their errors too, but no longer
        // stored. ORG, PIN and END are skipped since they yield no cell. Cells stored before the
        // error stay in the core, though the call returns -1.
        if (state.errors > 0 || statement.opcode < 0 || statement.opcode >= OP_ORG) continue;
        const SourceLine* source = line.source.get();
        int32_t a_value = 0;
        int32_t b_value = 0;
        const EvalStatus a_status =
            evaluate_expression(program.registers, statement.a_text, a_value);
        const EvalStatus b_status =
            evaluate_expression(program.registers, statement.b_text, b_value);
        if (a_status < 0 || b_status < 0) {
            const EvalStatus failed = a_status < 0 ? a_status : b_status;
            report_diagnostic(
                program,
                failed == EvalDivideByZero ? Message::DivisionByZero : Message::BadExpression,
                source);
            continue;
        }
        if (a_status == EvalOverflow || b_status == EvalOverflow)
            report_diagnostic(program, Message::Overflow, source);
        cell.a_value = fold_value(a_value, core_size);
        cell.b_value = fold_value(b_value, core_size);
        // Uses the live trace state, which persists between typed lines, where run_encoding takes
        // the flag recorded with each expanded line.
        cell.trace = state.trace_state != TraceState::Off ? 1 : 0;
        if (cell.trace) program.run.debug_state = DEBUG_GO;
        if (program.battle.core) program.battle.core[static_cast<size_t>(target)] = cell;
        ++written;
        ++state.encode_counter;
        target = target + 1 == core_size ? 0 : target + 1;
    }
    state.expanded_list.clear();
    state.current_source.reset();
    state.single_line = false;
    program.run.status = saved_status;
    return state.errors > 0 ? -1 : written;
}

}  // namespace

// Needs no return after the handler because report_out_of_memory does not return. Other
// exceptions, such as the ProgramExit of report_diagnostic, pass through to the caller.
int assemble_file(Program& program, const std::string& file_name, int index) {
    try {
        return assemble_source(program, file_name, index, nullptr);
    } catch (const std::bad_alloc&) {
        report_out_of_memory(program);
    }
}

int assemble_stream(Program& program, FILE* input, const std::string& file_name, int index) {
    try {
        return assemble_source(program, file_name, index, input);
    } catch (const std::bad_alloc&) {
        report_out_of_memory(program);
    }
}

int assemble_line(Program& program, const std::string& text, int32_t address) {
    try {
        return assemble_typed_line(program, text, address);
    } catch (const std::bad_alloc&) {
        report_out_of_memory(program);
    }
}
