// The substitution pass. Each line of the read list is expanded token by
// token in a context (start of statement, after labels, operands, ...); the
// output buffer collects the statement, which the emission rule appends to the
// expanded list. FOR blocks re-walk the lines up to their ROF once per
// iteration, and EQU texts are expanded where their names are used, with an
// in-use mark that catches recursive definitions.
#include "asm/substitute.h"

#include <cstdio>

#include "asm/diagnostics.h"
#include "asm/encode.h"
#include "asm/reader.h"
#include "asm/scanner.h"
#include "eval/eval.h"

namespace {

// Turns source lines into expanded statements by recursion: run_substitution hands each line to
// expand_statement, which calls opcode_statement for instructions, expand_text for EQU names and
// for_block for loops, and these call it back. Text gathers in state.output, and the returned code
// tells the calling loop whether that buffer is a finished statement to emit. The list position in
// the state is shared too: a callee that consumes further lines moves current_index, and its
// caller resumes one line after it. Labels wait in pending_labels, at most seven at a time, until
// an opcode, EQU or FOR claims them.
constexpr size_t MAX_PENDING_LABELS = 7;

// Relies on the numeric order of the context codes: LineStart and AfterLabels must stay at or
// below AfterLabels, and each context that accepts operand tokens above it.
bool is_operand_context(int context) {
    return context > AfterLabels;
}

// Gives the low 16 bits with at least two digits, so 3 becomes "03" and 123 stays "123". The text
// is pasted into names as well as operands, so its width decides which label a name joined with
// "&" refers to.
std::string format_counter(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u", static_cast<unsigned>(value & 0xffff));
    return text;
}

void report_here(Program& program, Message message, std::string_view argument = {}) {
    report_diagnostic(program, message, program.assembler.current_source.get(), argument);
}

// Appends to the output buffer; false (after the error) when it would pass
// the line limit.
bool append_output(Program& program, std::string_view text) {
    // All or nothing: with 250 characters held, a piece of 5 still fits the limit of 255, while a
    // piece of 6 is refused whole and the buffer stays as it was.
    std::string& output = program.assembler.output;
    if (output.size() + text.size() > LINE_LIMIT) {
        report_here(program, Message::BufferOverflow);
        return false;
    }
    output.append(text);
    return true;
}

bool blank_follows(std::string_view text, size_t pos) {
    return pos < text.size() && is_blank(text[pos]);
}

// The blank rule: a name or its replacement keeps one blank behind it when
// one followed the name in the text.
bool append_name(Program& program, std::string_view name, std::string_view text, size_t pos) {
    // Further blanks are lost because the scanner skips them and other tokens are appended bare:
    // for plain names, "a  +  b" comes out as "a +b".
    if (!append_output(program, name)) return false;
    return !blank_follows(text, pos) || append_output(program, " ");
}

// Each name gets the new group pushed at the back of its index entry, so it hides older groups of
// that name until it is removed. The index and the returned pointer do not own the group;
// state.symbols does, and the pointer stays valid when that vector grows.
SymbolGroup* add_group(AssemblerState& state, SymbolKind kind, std::vector<std::string> names,
                       int32_t value) {
    auto group = std::make_unique<SymbolGroup>();
    group->kind = kind;
    group->names = std::move(names);
    group->value = value;
    SymbolGroup* added = group.get();
    for (const std::string& name : added->names) state.index[name].push_back(added);
    state.symbols.push_back(std::move(group));
    return added;
}

// Undoes add_group: one index entry per name goes first, then the owning entry, whose erasure
// destroys the group and leaves the caller's pointer dangling. Both searches run from the newest
// end, but the group need not be last, since labels and EQU texts defined in a loop body are added
// after the counter and stay.
void remove_group(AssemblerState& state, SymbolGroup* group) {
    for (const std::string& name : group->names) {
        auto found = state.index.find(name);
        if (found == state.index.end()) continue;
        auto& holders = found->second;
        for (auto it = holders.end(); it != holders.begin();) {
            --it;
            if (*it == group) {
                holders.erase(it);
                break;
            }
        }
        // Dropping the empty entry lets the name count as undefined again, while an older group
        // left in it becomes visible once more.
        if (holders.empty()) state.index.erase(found);
    }
    for (auto it = state.symbols.end(); it != state.symbols.begin();) {
        --it;
        if (it->get() == group) {
            state.symbols.erase(it);
            break;
        }
    }
}

// Pending labels, newest first, as a group's names.
std::vector<std::string> take_pending(AssemblerState& state) {
    // The names are copied out before the list is cleared, so each pending label is claimed by one
    // group.
    std::vector<std::string> names(state.pending_labels.rbegin(), state.pending_labels.rend());
    state.pending_labels.clear();
    return names;
}

int32_t counter_value(int64_t counter) {
    return static_cast<int32_t>(counter);
}

// Makes a line of `list` the current line position. Lines without a source
// (the predefined constants) leave the quoted line as it was.
void move_to(AssemblerState& state, const std::vector<StatementLine>& list, size_t index) {
    state.current_list = &list;
    state.current_index = index;
    if (list[index].source) state.current_source = list[index].source;
}

// Counts one line expanded; once the bound is passed the pass is ended with
// an error, so no source can keep the assembler busy without end.
bool charge_line(Program& program) {
    AssemblerState& state = program.assembler;
    const int64_t bound =
        state.expanded_lines_bound >= 0 ? state.expanded_lines_bound : MAX_EXPANDED_LINES;
    // The count rises before the test: with a bound of 1000 the 1000th line is accepted and the
    // 1001st ends the pass. The total covers read-list lines, EQU text lines and each repeat of a
    // loop body.
    if (++state.lines_expanded <= bound) return true;
    // Callers may still be unwinding from nested expansions after the bound is hit, so the flag
    // keeps the error to one report per pass.
    if (!state.work_exhausted) {
        state.work_exhausted = true;
        report_here(program, Message::BufferOverflow);
    }
    state.continue_mark = false;
    return false;
}

// The emission rule: the output buffer becomes a statement of the expanded
// list. A source that has generated more statements than can ever be encoded
// stops storing them (the encoding pass only needs their number then).
void emit_statement(Program& program) {
    // opcode_statement has already counted the instruction being emitted, so the difference
    // includes it: the instruction that brings it to GENERATED_LIMIT + 1 is still stored, the one
    // after is not.
    AssemblerState& state = program.assembler;
    const bool beyond_limit =
        !state.single_line && state.instruction_counter - state.counter_start > GENERATED_LIMIT + 1;
    if (!beyond_limit)
        state.expanded_list.push_back(
            {state.output, state.trace_state != TraceState::Off, state.current_source});
    // Cleared after the trace mark was stored, so the instruction that armed the break carries the
    // mark and the setting does not run on to the next one.
    if (state.trace_state == TraceState::BreakArmed) state.trace_state = TraceState::Off;
}

int opcode_statement(Program& program, std::string_view text, size_t pos, const std::string& word,
                     int opcode) {
    // The opcode is written in upper case and everything attached to it up to the next blank is
    // copied without expansion: "mov.i 0, 1" starts the output with "MOV.i ", and expansion
    // resumes at the operands.
    AssemblerState& state = program.assembler;
    size_t end = pos;
    while (end < text.size() && !is_blank(text[end])) ++end;
    std::string piece = word;
    piece.append(text.substr(pos, end - pos));
    if (end < text.size()) piece.push_back(' ');
    if (!append_output(program, piece)) return Dropped;

    const int context = opcode >= OP_ORG ? DirectiveOperands : Operands;
    // Operands are expanded before this line's labels are defined, so in a first "loop JMP loop"
    // the operand stays a name in the output. If the operands are dropped, the labels remain
    // pending and the counter does not move.
    if (expand_statement(program, text, end, context) == Dropped) return Dropped;

    // Labels must take the counter before it advances: at counter 4, "loop MOV 0, 1" gives loop
    // the value 4 and leaves the counter at 5. On ORG, END and PIN, which are not counted, a label
    // gets the number of the next instruction.
    if (!state.pending_labels.empty())
        add_group(state, SymbolKind::Label, take_pending(state),
                  counter_value(state.instruction_counter));
    if (opcode < OP_ORG) {
        ++state.instruction_counter;
        if (state.trace_state == TraceState::BreakPending)
            state.trace_state = TraceState::BreakArmed;
    }
    // END still returns Instruction, so the caller emits it before its loop sees the cleared mark
    // and stops.
    if (opcode == OP_END) state.continue_mark = false;
    return Instruction;
}

void equ_definition(Program& program, std::string_view text, size_t pos) {
    AssemblerState& state = program.assembler;
    // An EQU without a name is an error here because valid continuation lines were already
    // consumed by the look-ahead of the definition before them.
    if (state.pending_labels.empty()) {
        report_here(program, Message::AppendToUndefined);
        return;
    }
    // All pending labels become names of one group and share its text and in-use mark. The text is
    // stored as written, so names in it are looked up where the group is used, not where it is
    // defined.
    SymbolGroup* group = add_group(state, SymbolKind::Text, take_pending(state), 0);
    group->lines.push_back({std::string(text.substr(pos)), false, state.current_source});

    // Following lines of the current list that start with EQU continue the text.
    const std::vector<StatementLine>& list = *state.current_list;
    std::string token;
    for (size_t line = state.current_index + 1; line < list.size(); ++line) {
        const StatementLine& next = list[line];
        size_t q = 0;
        const TokenClass first = scan_token(next.text, q, token);
        if (first == TokenClass::Identifier && upper_copy(token) == "EQU") {
            group->lines.push_back({next.text.substr(q), false, next.source});
            // Moving the position makes the caller resume after this line. Otherwise it would meet
            // the same EQU again, now with no pending label, and report an error.
            move_to(state, list, line);
            continue;
        }
#ifndef SERVER_BUILD
        if (first == TokenClass::Semicolon) {
            move_to(state, list, line);
            debug_directive(program, next.text, q);
            continue;
        }
#endif
        break;
    }
}

int for_block(Program& program, std::string_view text, size_t pos) {
    AssemblerState& state = program.assembler;
    std::vector<std::string> counter_name;
    if (!state.pending_labels.empty()) {
        // The label nearest to FOR names the counter and the others are ordinary labels: in "start
        // i FOR 3", i counts the loop and start gets the number of the next instruction.
        counter_name.push_back(state.pending_labels.back());
        state.pending_labels.pop_back();
        if (!state.pending_labels.empty())
            add_group(state, SymbolKind::Label, take_pending(state),
                      counter_value(state.instruction_counter));
    }

    // The count expression is built in the shared output buffer, so anything collected there
    // before FOR must go first, or it would be evaluated as part of the count.
    state.output.clear();
    const int expanded = expand_statement(program, text, pos, Operands);
    if (program.settings.verbose) {
        std::fputs("Current parameter for FOR: ", program.io.err);
        std::fwrite(state.output.data(), 1, state.output.size(), program.io.err);
        std::fputc('\n', program.io.err);
    }
    if (expanded == Dropped) return ForDone;
    int32_t count = 0;
    const EvalStatus status = evaluate_expression(program.registers, state.output, count);
    if (status < 0) {
        report_here(program,
                    status == EvalDivideByZero ? Message::DivisionByZero : Message::BadExpression);
        return ForDone;
    }
    if (status == EvalOverflow) report_here(program, Message::Overflow);
    // The body is not walked here. Raising skip_depth makes the calling loop pass over the
    // following lines until the matching ROF lowers it again.
    if (count < 1) {
        ++state.skip_depth;
        return ForDone;
    }
    if (state.nesting >= MAX_NESTING) {
        report_here(program, Message::BufferOverflow);
        return ForDone;
    }

    // The counter is added after the count has been expanded, so an outer counter of the same name
    // can still be used in it. Inside the body the new one hides the outer one. A loop without a
    // label gets a group with no names, which look-ups cannot find.
    SymbolGroup* counter = add_group(state, SymbolKind::Stack, std::move(counter_name), 1);
    ++state.nesting;
    // The body is the lines after the FOR line in the list it stands in: the
    // read list, or the text lines of an EQU being expanded.
    const std::vector<StatementLine>& list = *state.current_list;
    // Kept because the body moves current_index; each iteration starts again at the line after
    // this one.
    const size_t for_line = state.current_index;
    if (state.continue_mark) {
        // The loop variable has 64 bits, so it can step past the largest 32-bit count without
        // overflowing.
        for (int64_t iteration = 1; iteration <= count;) {
            bool stop = false;
            size_t line = for_line + 1;
            for (;;) {
                // The search for ROF stays within one list, so a loop that runs inside an EQU text
                // must also be closed in that text. A missing ROF ends the whole pass.
                if (line >= list.size()) {
                    report_diagnostic(program, Message::UnclosedRof, nullptr);
                    state.continue_mark = false;
                    stop = true;
                    break;
                }
                state.output.clear();
                move_to(state, list, line);
                if (!charge_line(program)) {
                    stop = true;
                    break;
                }
                const int result = expand_statement(program, list[line].text, 0, LineStart);
                // This is the ROF of this loop: an inner loop consumes its own in its own
                // for_block, and a skipped one comes back as Dropped.
                if (result == RofMet) break;
                if (result == Instruction) emit_statement(program);
                if (!state.continue_mark) {
                    stop = true;
                    break;
                }
                // Read from the state rather than counted up, because an inner FOR or an EQU
                // look-ahead may have consumed several lines.
                line = state.current_index + 1;
            }
            ++iteration;
            // The value seen by the body wraps at 16 bits, so iteration 65536 reads 0, while the
            // number of iterations is unaffected.
            counter->value = static_cast<int32_t>(iteration & 0xffff);
            if (stop) break;
            // Past the generation limit the source can only fail; further
            // iterations would add nothing but time.
            if (!state.single_line &&
                state.instruction_counter - state.counter_start > GENERATED_LIMIT)
                break;
        }
    }
    --state.nesting;
    remove_group(state, counter);
    return ForDone;
}

// Expands the text of an EQU group where its name is used.
int expand_text(Program& program, SymbolGroup& group, int context) {
    AssemblerState& state = program.assembler;
    // FOR blocks and EQU texts share this depth limit, which bounds the recursion of the C++ calls
    // as well.
    if (state.nesting >= MAX_NESTING) {
        report_here(program, Message::BufferOverflow);
        return Dropped;
    }
    ++state.nesting;
    group.in_use = true;
    // The text lines become the current list while they are expanded. List, index and quoted
    // source must all be put back, or the caller would resume inside the text and errors would
    // quote the wrong line.
    const std::vector<StatementLine>* saved_list = state.current_list;
    const size_t saved_index = state.current_index;
    const SourceRef saved_source = state.current_source;
    const std::vector<StatementLine>& lines = group.lines;
    int result = context;
    // A FOR block or EQU look-ahead inside the text moves the position on
    // over the text lines it consumes.
    for (size_t i = 0; i < lines.size(); i = state.current_index + 1) {
        move_to(state, lines, i);
        if (!charge_line(program)) {
            result = Dropped;
            break;
        }
        // The first line continues the statement the name stands in, so it takes the caller's
        // context; later lines start statements of their own.
        result = expand_statement(program, lines[i].text, 0, i == 0 ? context : LineStart);
        // Lines before the last are emitted here, while the last stays in the buffer for the
        // caller, so the rest of the using line can complete it. A name for "DAT 0" and "DAT 1"
        // emits the first here and leaves the second to the outer loop.
        if (state.current_index + 1 < lines.size()) {
            // After an END in the middle of a text the buffer is left filled and Instruction is
            // returned, so the caller still emits the END statement.
            if (!state.continue_mark) break;
            if (state.skip_depth == 0 && result == Instruction) emit_statement(program);
            state.output.clear();
        }
    }
    state.current_list = saved_list;
    state.current_index = saved_index;
    state.current_source = saved_source;
    group.in_use = false;
    --state.nesting;
    return result;
}

// A ";" at the start of a statement: a kept directive line.
void kept_directive(Program& program, std::string_view text, size_t pos) {
    // The word is read with a copy of the position, since assert_directive expects the place after
    // ASSERT and debug_directive the place just after the ";".
    size_t after = pos;
    std::string word;
    if (scan_token(text, after, word) == TokenClass::Identifier && upper_copy(word) == "ASSERT")
        assert_directive(program, text, after);
    else
        debug_directive(program, text, pos);
}

}  // namespace

// The newest holder wins, so an inner counter hides an outer one of the same name, and names are
// compared with their case. The look-up has a side effect: finding a numbered constant sets its
// bit in constants_used, so MAXCYCLES, number 2, sets the bit of value 4.
SymbolGroup* find_symbol(AssemblerState& state, std::string_view name) {
    auto found = state.index.find(std::string(name));
    if (found == state.index.end() || found->second.empty()) return nullptr;
    SymbolGroup* group = found->second.back();
    if (group->constant >= 0) state.constants_used |= static_cast<uint16_t>(1u << group->constant);
    return group;
}

void clear_symbols(AssemblerState& state) {
    // The index holds plain pointers into symbols, so it is emptied before the groups are
    // destroyed.
    state.index.clear();
    state.symbols.clear();
    state.pending_labels.clear();
    state.constants_defined = false;
}

// Constants are ordinary one-line EQU texts, so they expand through expand_text and count as
// expanded lines. Their null source keeps error reports quoting the line that used them.
void define_constants(Program& program) {
    const RunSettings& s = program.settings;
    const std::pair<const char*, int32_t> constants[CONSTANT_COUNT] = {
        {"CORESIZE", s.core_size},       {"MAXPROCESSES", s.max_processes},
        {"MAXCYCLES", s.max_cycles},     {"MAXLENGTH", s.max_length},
        {"MINDISTANCE", s.min_distance}, {"VERSION", 92},
        {"WARRIORS", s.warrior_count},   {"ROUNDS", s.rounds},
        {"PSPACESIZE", s.pspace_size},
    };
    // The number is the position in the table and selects the bit in constants_used, so reordering
    // the table changes the meaning of those bits.
    int8_t constant = 0;
    for (const auto& [name, value] : constants) {
        SymbolGroup* group = add_group(program.assembler, SymbolKind::Text, {name}, 0);
        group->constant = constant++;
        group->lines.push_back({std::to_string(static_cast<uint32_t>(value)), false, nullptr});
    }
    // Added after the built-in ones, so an outside constant with the same name is the one found;
    // these get no number here.
    for (const auto& [name, text] : program.assembler.outside_constants) {
        SymbolGroup* group = add_group(program.assembler, SymbolKind::Text, {name}, 0);
        group->lines.push_back({text, false, nullptr});
    }
    program.assembler.constants_defined = true;
}

// Returns a result code when something settles the line, or else the context reached at its end. A
// line holding nothing but labels returns AfterLabels, which emits nothing and leaves them pending
// for a later line.
int expand_statement(Program& program, std::string_view text, size_t pos, int context) {
    AssemblerState& state = program.assembler;
    std::string token;
    for (;;) {
        const TokenClass cls = scan_token(text, pos, token);
        // Read again for each token, because expanding a name can itself change skip_depth.
        const bool skipping = state.skip_depth > 0;
        const bool operand = is_operand_context(context);
        if (cls == TokenClass::End) return context;
        if (cls == TokenClass::Semicolon) {
            // Elsewhere in a statement a ";" ends the text, and what was collected so far stands.
            if (context != LineStart) return context;
            if (skipping) return Nothing;
            kept_directive(program, text, pos);
            return Nothing;
        }
        if (cls != TokenClass::Identifier) {
            // While skipping, just the leading words matter, since FOR and ROF are what change the
            // depth; the first other token ends the line.
            if (skipping) return Nothing;
            if (!operand) {
                report_here(program, Message::UnrecognizedToken, token);
                return Dropped;
            }
            if (!append_output(program, token)) return Dropped;
            continue;
        }

        const std::string word = upper_copy(token);
        if (word == "ROF") {
            // Returns Dropped and not RofMet, so that an enclosing loop which is running does not
            // take this ROF for its own.
            if (skipping) {
                --state.skip_depth;
                return Dropped;
            }
            if (!operand) return RofMet;
            report_here(program, Message::ImproperPlacement, token);
            return Dropped;
        }
        if (word == "FOR") {
            // A nested FOR in a skipped block is counted without evaluating its parameter, so its
            // ROF is paired with it and not with the outer block.
            if (skipping) {
                ++state.skip_depth;
                return Dropped;
            }
            if (operand) {
                report_here(program, Message::ImproperPlacement, token);
                return Dropped;
            }
            return for_block(program, text, pos);
        }
        // Label offsets and CURLINE count from the instruction the operand
        // belongs to; after a text that produced an instruction, that one has
        // been counted already.
        const int64_t base = state.instruction_counter - (context == AfterExpansion ? 1 : 0);
        // Compared with the token as written, unlike the keywords, so "curline" in lower case is
        // an ordinary symbol.
        if (token == "CURLINE") {
            if (skipping) return Nothing;
            if (!operand) {
                report_here(program, Message::CurlineReserved);
                return Dropped;
            }
            if (!append_name(program, std::to_string(base), text, pos)) return Dropped;
            continue;
        }
        if (word == "EQU") {
            if (skipping) return Nothing;
            if (operand) {
                report_here(program, Message::ImproperPlacement, token);
                return Dropped;
            }
            equ_definition(program, text, pos);
            return Defined;
        }
        const int opcode = lookup_opcode(word);
        if (opcode < OPCODE_WORDS) {
            if (skipping) return Nothing;
            if (operand) {
                report_here(program, Message::ImproperPlacement, token);
                return Dropped;
            }
            return opcode_statement(program, text, pos, word, opcode);
        }

        // A symbol.
        if (skipping) {
            // A word in a skipped line may be a label in front of FOR or ROF, as in "i FOR 5", so
            // scanning goes on without looking it up or declaring it.
            context = LineStart;
            continue;
        }
        std::string name = token;
        std::string part;
        // Joins loop counters to the name: with i at 3, "lab&i" becomes "lab03", which gives each
        // iteration its own label. Requiring a letter right after "&" leaves the operator "&&"
        // alone, and the loop allows several counters, as in "a&i&j".
        while (pos + 1 < text.size() && text[pos] == '&' && is_letter(text[pos + 1])) {
            ++pos;
            scan_token(text, pos, part);
            const SymbolGroup* loop = find_symbol(state, part);
            if (loop == nullptr || loop->kind != SymbolKind::Stack) {
                report_here(program, Message::UnableToConcatenate, part);
                break;
            }
            name += format_counter(loop->value);
        }
        SymbolGroup* group = find_symbol(state, name);
        // Labels and counters have fixed values and cannot be declared again at the start of a
        // statement, whereas an EQU name is allowed there because its text may supply the opcode.
        if (group != nullptr && group->kind != SymbolKind::Text) {
            if (!operand) {
                report_here(program, Message::LabelRedefinition, name);
                return Dropped;
            }
            // A label becomes an offset from the current instruction: label 7 used in instruction
            // 10 gives "-3". For ORG, END and PIN the same label gives its absolute number, "7".
            std::string replacement;
            if (group->kind == SymbolKind::Stack)
                replacement = format_counter(group->value);
            else if (context == DirectiveOperands)
                replacement = std::to_string(group->value);
            else
                replacement = std::to_string(group->value - base);
            if (!append_name(program, replacement, text, pos)) return Dropped;
            continue;
        }
        if (group != nullptr) {
            // With "a EQU b" and "b EQU a", using a marks it, expands b, and meets a again while
            // it is still marked, which is reported instead of recursing.
            if (group->in_use) {
                report_here(program, Message::RecursiveReference, name);
                return Dropped;
            }
            const int result = expand_text(program, *group, context);
            // These results settle the whole line, so whatever follows the name is not read.
            if (result == Dropped || result == ForDone || result == RofMet) return result;
            if (blank_follows(text, pos) && !append_output(program, " ")) return Dropped;
            // The rest of the line is read from where the text left off. If m stands for "mov.i",
            // then "m 0, 1" has "MOV.i " in the buffer at this point and its operands still come
            // from this line.
            context = result;
            continue;
        }
        // An unknown name in an operand is kept as text without an error, since a label further
        // down may still define it.
        if (operand) {
            if (!append_name(program, name, text, pos)) return Dropped;
            continue;
        }
        // A label declaration.
        if (state.pending_labels.size() >= MAX_PENDING_LABELS)
            report_here(program, Message::TooManyLabels, name);
        else
            state.pending_labels.push_back(name);
        // A colon is accepted when it touches the label; after a blank it is scanned as a token of
        // its own and reported as unrecognized.
        if (pos < text.size() && text[pos] == ':') ++pos;
        context = AfterLabels;
    }
}

void run_substitution(Program& program) {
    AssemblerState& state = program.assembler;
    state.expanded_list.clear();
    state.continue_mark = true;
    state.skip_depth = 0;
    state.nesting = 0;
    state.lines_expanded = 0;
    state.work_exhausted = false;
    // The counter is not reset here, so the limits on generated instructions are measured from its
    // value at the start of the pass. Symbols and pending labels are not cleared here either.
    state.counter_start = state.instruction_counter;
    const std::vector<StatementLine>& list = state.read_list;
    for (size_t line = 0; state.continue_mark && line < list.size();
         line = state.current_index + 1) {
        state.output.clear();
        move_to(state, list, line);
        if (!charge_line(program)) break;
        // Each result other than these two leaves nothing to emit at this level. A RofMet that
        // gets this far belongs to no running FOR, because for_block consumes its own.
        const int result = expand_statement(program, list[line].text, 0, LineStart);
        if (result == Instruction)
            emit_statement(program);
        else if (result == RofMet)
            report_here(program, Message::UnopenedFor);
    }
    // The position points into a list owned elsewhere, so the pointer is dropped once the walk is
    // over.
    state.current_list = nullptr;
    state.output.clear();
}
