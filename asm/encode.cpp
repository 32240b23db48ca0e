// The encoding pass. Each expanded statement is parsed by a small state
// machine over its tokens (opcode, optional modifier, A-operand, B-operand);
// names the substitution pass left open are resolved here against the symbol
// table. The operand texts go to the expression evaluator and the values are
// folded into the core's range.
#include "asm/encode.h"

#include <cstdio>

#include "asm/diagnostics.h"
#include "asm/reader.h"
#include "asm/scanner.h"
#include "asm/substitute.h"
#include "eval/eval.h"

namespace {

// What the parser expects next. "MOV.I 1, 2" goes from AStart over the dot to Modifier, then
// AStartAfterModifier, AExpression, BStart at the comma and BExpression. AStartAfterModifier
// differs from AStart in refusing a second dot and in its error message. ORG, PIN and END begin
// directly in BExpression.
enum class OperandState { AStart, Modifier, AStartAfterModifier, AExpression, BStart, BExpression };

// Shared by the nested calls for one statement, so text from a symbol's replacement lands in the
// same operands. depth counts the replacements currently open.
struct Parser {
    Program& program;
    EncodedStatement& statement;
    const SourceLine* line;
    int depth = 0;
};

void report_line(Parser& parser, Message message, std::string_view argument = {}) {
    report_diagnostic(parser.program, message, parser.line, argument);
}

// Any other character, "$" among them, means direct addressing.
AddressMode mode_of(char c) {
    switch (c) {
        case '#': return MODE_IMMEDIATE;
        case '@': return MODE_B_INDIRECT;
        case '<': return MODE_B_PREDEC;
        case '>': return MODE_B_POSTINC;
        case '*': return MODE_A_INDIRECT;
        case '{': return MODE_A_PREDEC;
        case '}': return MODE_A_POSTINC;
        default: return MODE_DIRECT;
    }
}

// Under ICWS'88 the modes "*", "{" and "}" are reported here, while ">" is left to apply_88_rules.
// The mode is stored even after the report, so parsing can go on.
void set_mode(Parser& parser, bool b_operand, char c) {
    if (parser.program.settings.icws88 && (c == '*' || c == '{' || c == '}'))
        report_line(parser, Message::Bad88Format, "[*{}]");
    (b_operand ? parser.statement.b_mode : parser.statement.a_mode) = mode_of(c);
}

// Appends to the A- or B-text; false after the overflow error.
bool append_expression(Parser& parser, bool b_operand, std::string_view text) {
    std::string& target = b_operand ? parser.statement.b_text : parser.statement.a_text;
    // Tested before appending, so a text that does not fit leaves the operand as it was.
    if (target.size() + text.size() > LINE_LIMIT) {
        report_line(parser, Message::BufferOverflow);
        return false;
    }
    target.append(text);
    // Undoes the false that a modifier or a comma leaves behind, telling encode_statement that an
    // operand followed.
    parser.statement.expression_mark = true;
    return true;
}

// Declared ahead because the two functions call each other: parse_operands hands names to
// resolve_symbol, which runs the replacement text through parse_operands again.
bool parse_operands(Parser& parser, std::string_view text, OperandState& state);

// A name the substitution pass left in the statement.
bool resolve_symbol(Parser& parser, const std::string& name, OperandState& state) {
    // The replacement is parsed from the caller's current state, not pasted into an expression, so
    // it may bring its own mode, comma or both operands. With "pair EQU 1, 2", a "pair" left in
    // "MOV pair" fills the A-text with "1 " and the B-text with "2 " and leaves the state at
    // BExpression. The table is searched first, so a defined one-letter name hides the register.
    AssemblerState& assembler = parser.program.assembler;
    SymbolGroup* group = find_symbol(assembler, name);
    if (group == nullptr) {
        if (name.size() > 1) {
            report_line(parser, Message::UndefinedSymbol, name);
            // A register opens the operand just as a number would, so the state must move to the
            // expression before the letter is appended; otherwise an operator after it would be
            // taken as the operand's start.
            return false;
        }
        // A single letter is a register of the evaluator.
        if (state == OperandState::AStart || state == OperandState::AStartAfterModifier)
            state = OperandState::AExpression;
        else if (state == OperandState::BStart)
            state = OperandState::BExpression;
        return append_expression(parser, state == OperandState::BExpression, name);
    }
    // The group is already being expanded further up the call chain. If "first" stands for
    // "second" and "second" for "first", resolving "first" marks both and the return to "first"
    // stops here instead of recursing on.
    if (group->in_use) {
        report_line(parser, Message::RecursiveReference, name);
        return false;
    }
    // A negative bound selects the built-in one; 0 is a real bound and refuses the first
    // replacement.
    const int64_t work_bound =
        assembler.encode_work_bound >= 0 ? assembler.encode_work_bound : MAX_ENCODE_WORK;
    // Depth alone does not limit the work: in a chain of 20 texts that each name the next one
    // twice, the nesting stays near 20 while the replacements reach about a million. encode_work
    // therefore adds up over the whole pass and is not reset per statement.
    if (++assembler.encode_work > work_bound || parser.depth >= MAX_NESTING) {
        report_line(parser, Message::BufferOverflow);
        return false;
    }
    std::string replacement;
    if (group->kind == SymbolKind::Text) {
        // A Text group must hold at least one line. Inside operands just its first line is used.
        if (group->lines.empty()) report_internal_failure(parser.program, "encode", 1);
        replacement = group->lines.front().text;
    } else if (parser.statement.opcode >= OP_ORG) {
        // ORG, PIN and END take the label's offset as it is, while an instruction needs the
        // distance from itself. For a label at 5, "ORG label" gets 5 and the instruction at offset
        // 3 gets 2; seen from offset 7 it is -2, which is scanned again as an operator and a
        // number.
        replacement = std::to_string(group->value);
    } else {
        replacement = std::to_string(group->value - assembler.encode_counter);
    }
    const OperandState before = state;
    group->in_use = true;
    ++parser.depth;
    const bool ok = parse_operands(parser, replacement, state);
    --parser.depth;
    // Cleared before the result is looked at, so a failed expansion does not leave the group
    // marked and make its next use look recursive.
    group->in_use = false;
    if (!ok) return false;
    if (before == OperandState::BExpression) state = OperandState::BExpression;
    return true;
}

// The scanner classes these three as modes wherever they stand. Inside an expression they are
// passed on as operators: in "*2*3" the first star sets the mode and the second belongs to the
// expression. Other mode characters are out of place there.
bool is_operator_mode(const std::string& token) {
    return token == "<" || token == ">" || token == "*";
}

// Runs the state machine over `text`; false when parsing must stop.
bool parse_operands(Parser& parser, std::string_view text, OperandState& state) {
    EncodedStatement& st = parser.statement;
    std::string token;
    size_t pos = 0;
    for (;;) {
        const TokenClass cls = scan_token(text, pos, token);
        if (cls == TokenClass::End) return true;
        bool again = true;
        // Setting `again` runs the same token through the new state without scanning another. A
        // number or operator that opens an operand switches to the expression state this way and
        // is appended there.
        while (again) {
            again = false;
            switch (state) {
                case OperandState::AStart:
                case OperandState::AStartAfterModifier: {
                    const bool after_modifier = state == OperandState::AStartAfterModifier;
                    if (cls == TokenClass::Mode) {
                        set_mode(parser, false, token[0]);
                        state = OperandState::AExpression;
                    } else if (cls == TokenClass::Operator || cls == TokenClass::Number) {
                        state = OperandState::AExpression;
                        again = true;
                    } else if (cls == TokenClass::Identifier) {
                        // resolve_symbol moves `state` itself, according to what the name's
                        // replacement contained.
                        if (!resolve_symbol(parser, token, state)) return false;
                    } else if (cls == TokenClass::Dot && !after_modifier) {
                        state = OperandState::Modifier;
                        // A modifier is no operand, so the mark is dropped; "MOV.I" with nothing
                        // behind it then ends as a syntax error.
                        st.expression_mark = false;
                    } else {
                        if (after_modifier)
                            report_line(parser, Message::Missing, "A-term");
                        else
                            report_line(parser, Message::ImproperPlacement, token);
                        return false;
                    }
                    break;
                }
                case OperandState::Modifier: {
                    // lookup_modifier's results from MODIFIER_WORDS up are refused, and a token
                    // that is no identifier is given that same value, so one test covers both. The
                    // upper-case copy makes the lookup ignore case.
                    const int modifier = cls == TokenClass::Identifier
                                             ? lookup_modifier(upper_copy(token))
                                             : MODIFIER_WORDS;
                    if (modifier >= MODIFIER_WORDS) {
                        report_line(parser, Message::Missing, "modifier");
                        return false;
                    }
                    st.modifier = modifier;
                    state = OperandState::AStartAfterModifier;
                    st.expression_mark = false;
                    break;
                }
                case OperandState::BStart:
                    if (cls == TokenClass::Mode) {
                        set_mode(parser, true, token[0]);
                        state = OperandState::BExpression;
                    } else if (cls == TokenClass::Operator || cls == TokenClass::Number) {
                        state = OperandState::BExpression;
                        again = true;
                    } else if (cls == TokenClass::Identifier) {
                        if (!resolve_symbol(parser, token, state)) return false;
                    } else {
                        report_line(parser, Message::Missing, "B-term");
                        return false;
                    }
                    break;
                case OperandState::AExpression:
                case OperandState::BExpression: {
                    const bool b_operand = state == OperandState::BExpression;
                    bool ok = true;
                    // These must be tried before the final branch, which refuses the remaining
                    // mode tokens. A second "#" in "##1" ends there, since the first one already
                    // moved the state on.
                    if (cls == TokenClass::Mode && is_operator_mode(token)) {
                        ok = append_expression(parser, b_operand, token);
                    } else if (cls == TokenClass::Operator) {
                        ok = append_expression(parser, b_operand, token);
                    } else if (cls == TokenClass::Number) {
                        // The space keeps neighbouring numbers apart. A text ending in 1 followed
                        // by 2 becomes "1 2 ", where plain joining would hand the evaluator 12.
                        token.push_back(' ');
                        ok = append_expression(parser, b_operand, token);
                    } else if (cls == TokenClass::Identifier) {
                        ok = resolve_symbol(parser, token, state);
                    } else if (cls == TokenClass::Comma && !b_operand) {
                        state = OperandState::BStart;
                        // Clearing the mark demands something after the comma: "MOV 1," ends with
                        // it false and is reported, although its A-operand was complete. A comma
                        // in the B-expression is refused below, so there is no third operand.
                        st.expression_mark = false;
                    } else {
                        report_line(parser, Message::ImproperPlacement, token);
                        ok = false;
                    }
                    if (!ok) return false;
                    break;
                }
            }
        }
    }
}

// Runs on the completed operands but before the default modifier is chosen. Expects an opcode
// below OP_ORG. SLT is accepted with any modes this switch sees, and opcodes without a case are
// reported as foreign to ICWS'88.
void apply_88_rules(Parser& parser) {
    EncodedStatement& st = parser.statement;
    const std::string word = OPCODE_NAMES[st.opcode];
    // The two modes a DAT operand may have here. A direct one, as in "DAT 1, 2" under '$' or no
    // mode, is reported.
    auto plain = [](AddressMode mode) { return mode == MODE_IMMEDIATE || mode == MODE_B_PREDEC; };
    switch (st.opcode) {
        case OP_MOV:
        case OP_ADD:
        case OP_SUB:
        case OP_CMP:
            if (st.b_mode == MODE_IMMEDIATE)
                report_line(parser, Message::Invalid88Format, word + " [#$@<] [$@<]");
            break;
        case OP_JMP:
        case OP_JMZ:
        case OP_JMN:
        case OP_DJN:
        case OP_SPL:
            if (st.a_mode == MODE_IMMEDIATE)
                report_line(parser, Message::Invalid88Format, word + " [$@<] [#$@<]");
            break;
        case OP_DAT:
            if (!plain(st.a_mode) || !plain(st.b_mode))
                report_line(parser, Message::Invalid88Format, "DAT [#<] [#<]");
            break;
        case OP_SLT: break;
        default: report_line(parser, Message::Bad88Format, word); break;
    }
    // Here a modifier other than MOD_NONE was written in the source. Were the default filled in
    // first, plain statements would be reported as well.
    if (st.modifier != MOD_NONE) report_line(parser, Message::Bad88Format, ".");
    if (st.a_mode == MODE_B_POSTINC || st.b_mode == MODE_B_POSTINC)
        report_line(parser, Message::Bad88Format, ">");
}

// For negative statuses, which are failures. EvalOverflow is handled by the callers separately,
// since its value is still used.
void report_evaluation(Program& program, EvalStatus status, const SourceLine* line) {
    report_diagnostic(program,
                      status == EvalDivideByZero ? Message::DivisionByZero : Message::BadExpression,
                      line);
}

}  // namespace

// Brings a value into 0 to core_size - 1; core_size must be positive. The remainder takes the sign
// of the value, so with a core of 8000, -1 gives -1 and is lifted to 7999, while 8000 gives 0.
int32_t fold_value(int64_t value, int32_t core_size) {
    int64_t folded = value % core_size;
    if (folded < 0) folded += core_size;
    return static_cast<int32_t>(folded);
}

// An immediate A-operand is tested first and wins over an immediate B-operand. "MOV #1, #2" gets
// AB, "MOV 1, #2" gets B and "MOV 1, 2" gets I, where ADD in the last case gets F. For SLT, LDP
// and STP the B-mode makes no difference.
int default_modifier(int opcode, AddressMode a_mode, AddressMode b_mode) {
    const bool a_immediate = a_mode == MODE_IMMEDIATE;
    const bool b_immediate = b_mode == MODE_IMMEDIATE;
    switch (opcode) {
        case OP_MOV:
        case OP_CMP:
        case OP_SEQ:
        case OP_SNE: return a_immediate ? MOD_AB : b_immediate ? MOD_B : MOD_I;
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_DIV:
        case OP_MOD: return a_immediate ? MOD_AB : b_immediate ? MOD_B : MOD_F;
        case OP_SLT:
        case OP_LDP:
        case OP_STP: return a_immediate ? MOD_AB : MOD_B;
        case OP_DAT:
        case OP_NOP: return MOD_F;
        default: return MOD_B;  // JMP JMZ JMN DJN SPL
    }
}

// Fills in the cell's instruction and modes but leaves the operand values to the caller, who
// evaluates a_text and b_text. Failures show in state.errors, which callers must check before
// using either result. For ORG, PIN and END the cell stays untouched.
void encode_statement(Program& program, const StatementLine& line, EncodedStatement& statement,
                      CoreCell& cell) {
    AssemblerState& state = program.assembler;
    statement = EncodedStatement{};
    state.current_source = line.source;
    Parser parser{program, statement, line.source.get()};
    // Lets the syntax error below be held back when parsing has already reported something about
    // this statement.
    const int32_t diagnostics_before = diagnostic_total(state);

    std::string token;
    size_t pos = 0;
    if (scan_token(line.text, pos, token) != TokenClass::Identifier) {
        report_line(parser, Message::Missing, "opcode");
        return;
    }
    statement.opcode = lookup_opcode(upper_copy(token));
    // A statement that gets this far must begin with a known opcode word; another word breaks that
    // agreement with the earlier pass and ends the run.
    if (statement.opcode >= OPCODE_WORDS) report_internal_failure(program, "encode", 2);

    // ORG, PIN and END have a single expression, collected in b_text, so they skip the modifier
    // and A-operand states.
    OperandState operand_state =
        statement.opcode >= OP_ORG ? OperandState::BExpression : OperandState::AStart;
    parse_operands(parser, std::string_view(line.text).substr(pos), operand_state);
    if (statement.opcode >= OP_ORG) return;

    if (!statement.expression_mark && diagnostic_total(state) == diagnostics_before) {
        report_line(parser, Message::SyntaxError);
    } else if (statement.b_text.empty()) {
        // A lone operand belongs to A for jumps but to B for DAT. "JMP 5" becomes "JMP 5, $0",
        // while "DAT #5" has its operand moved over and becomes "DAT #0, #5". The move must copy A
        // to B before A is overwritten.
        switch (statement.opcode) {
            case OP_SPL:
            case OP_JMP:
            case OP_NOP:
                statement.b_mode = MODE_DIRECT;
                statement.b_text.assign(1, '0');
                break;
            case OP_DAT:
                statement.b_mode = statement.a_mode;
                statement.b_text = statement.a_text;
                statement.a_mode = MODE_IMMEDIATE;
                statement.a_text.assign(1, '0');
                break;
            default:
                report_line(parser, Message::IncompleteOperand, OPCODE_NAMES[statement.opcode]);
                break;
        }
    }
    if (program.settings.icws88) apply_88_rules(parser);
    // Chosen after the missing operand was filled in, because the default depends on both modes.
    if (statement.modifier == MOD_NONE)
        statement.modifier = default_modifier(statement.opcode, statement.a_mode, statement.b_mode);
    cell.instruction = make_instruction(statement.opcode, statement.modifier);
    cell.a_mode = statement.a_mode;
    cell.b_mode = statement.b_mode;
}

// Encodes the expanded list into the warrior, given the instruction count found by the
// substitution pass. A count above GENERATED_LIMIT or of zero stops it before any cell is
// allocated; one above max_length is reported and encoding goes on.
void run_encoding(Program& program, Warrior& warrior, int64_t count) {
    AssemblerState& state = program.assembler;
    const RunSettings& settings = program.settings;
    if (count > GENERATED_LIMIT) {
        report_diagnostic(program, Message::GeneratedLimit, nullptr,
                          std::to_string(GENERATED_LIMIT));
        return;
    }
    if (count > settings.max_length)
        report_diagnostic(program, Message::TooManyInstructions, nullptr,
                          std::to_string(count - settings.max_length));
    if (count == 0) {
        report_diagnostic(program, Message::NoInstructions, nullptr);
        return;
    }
    warrior.length = static_cast<int32_t>(count);
    warrior.code.assign(static_cast<size_t>(count), CoreCell{});
    CoreCell scratch;
    state.encode_counter = 0;
    state.encode_work = 0;
    EncodedStatement statement;
    for (const StatementLine& line : state.expanded_list) {
        // A statement behind the last counted instruction must not index the vector. With three
        // instructions followed by END, the counter is already 3 when END is parsed, so it gets
        // the scratch cell.
        CoreCell& cell = state.encode_counter < count
                             ? warrior.code[static_cast<size_t>(state.encode_counter)]
                             : scratch;
        encode_statement(program, line, statement, cell);
        // After the first error the remaining statements are still parsed for their diagnostics,
        // but nothing more is evaluated.
        if (state.errors > 0) continue;
        if (statement.a_text.empty()) statement.a_text.assign(1, '0');
        // An END without an expression is evaluated as 0, which leaves the start unchanged below.
        if (statement.b_text.empty()) statement.b_text.assign(1, '0');
        const SourceLine* source = line.source.get();

        if (statement.opcode < OP_ORG) {
            int32_t a_value = 0;
            int32_t b_value = 0;
            const EvalStatus a_status =
                evaluate_expression(program.registers, statement.a_text, a_value);
            const EvalStatus b_status =
                evaluate_expression(program.registers, statement.b_text, b_value);
            if (a_status < 0 || b_status < 0) {
                report_evaluation(program, a_status < 0 ? a_status : b_status, source);
                continue;
            }
            if (a_status == EvalOverflow || b_status == EvalOverflow)
                report_diagnostic(program, Message::Overflow, source);
            cell.a_value = fold_value(a_value, settings.core_size);
            cell.b_value = fold_value(b_value, settings.core_size);
            cell.trace = line.trace ? 1 : 0;
            if (line.trace) program.run.debug_state = DEBUG_GO;
            // Advances for instructions alone, so ORG, PIN and END take no offset and label
            // distances stay right.
            ++state.encode_counter;
            continue;
        }

        int32_t value = 0;
        const EvalStatus status = evaluate_expression(program.registers, statement.b_text, value);
        if (status < 0) {
            report_evaluation(program, status, source);
            continue;
        }
        if (status == EvalOverflow) report_diagnostic(program, Message::Overflow, source);
        // END is left out because ICWS'88 has it.
        if (settings.icws88 && (statement.opcode == OP_ORG || statement.opcode == OP_PIN))
            report_diagnostic(program, Message::Bad88Format, source,
                              OPCODE_NAMES[statement.opcode]);
        switch (statement.opcode) {
            // Folded like an operand: "ORG -1" in a core of 8000 gives 7999, which the range check
            // at the end reports unless the warrior is that long.
            case OP_ORG: warrior.start = fold_value(value, settings.core_size); break;
            case OP_PIN:
                // The pin is kept as evaluated, not folded to the core size. -2 replaces the -1 of
                // reset_warrior to record that a PIN was given.
                warrior.pin = value;
                warrior.pspace_index = -2;
                break;
            default:  // END
                // Zero stands for "not given" on both sides. "ORG 2" with "END 3" is reported and
                // keeps 2, while "ORG 0" with "END 3" starts at 3.
                if (value != 0) {
                    if (warrior.start != 0)
                        report_diagnostic(program, Message::OrgAndEnd, source);
                    else
                        warrior.start = fold_value(value, settings.core_size);
                }
                break;
        }
    }
    // A multi-line text used inside operands is counted as one instruction
    // more than it emits; the warrior holds only the cells actually encoded,
    // never an unwritten one.
    if (state.errors == 0 && state.encode_counter < warrior.length) {
        warrior.length = static_cast<int32_t>(state.encode_counter);
        warrior.code.resize(static_cast<size_t>(warrior.length));
    }
    // Has to follow the shrinking above, so that the start is measured against the final length:
    // with 4 cells, 0 to 3 are valid.
    if (warrior.start < 0 || warrior.start >= warrior.length)
        report_diagnostic(program, Message::StartOutside, nullptr);
}

// expand_statement leaves the expression with its names replaced in state.output, which is why
// that buffer is emptied first. A nonzero value means the assertion holds.
void assert_directive(Program& program, std::string_view text, size_t pos) {
    AssemblerState& state = program.assembler;
    state.output.clear();
    const int expanded = expand_statement(program, text, pos, Operands);
    if (program.settings.verbose) {
        std::fputs("Current parameter for ';assert': ", program.io.err);
        std::fwrite(state.output.data(), 1, state.output.size(), program.io.err);
        std::fputc('\n', program.io.err);
    }
    if (expanded == Dropped) return;  // already reported
    const SourceLine* line = state.current_source.get();
    int32_t value = 0;
    const EvalStatus status = evaluate_expression(program.registers, state.output, value);
    if (status < 0) {
        report_diagnostic(program, Message::InvalidAssert, line);
        return;
    }
    if (status == EvalOverflow) report_diagnostic(program, Message::Overflow, line);
    // Cleared before the value is tested, so an assertion that fails is not also reported as
    // missing.
    state.assert_missing = false;
    if (value == 0) report_diagnostic(program, Message::AssertionFails, line);
}

void debug_directive(Program& program, std::string_view text, size_t pos) {
#ifdef SERVER_BUILD
    // The server build keeps no DEBUG, TRACE or BREAK lines.
    (void)program;
    (void)text;
    (void)pos;
#else
    // Matches the words without regard to case and ignores unknown ones. After DEBUG OFF, TRACE
    // and BREAK do nothing until another DEBUG line. Each OFF form returns before the check for
    // extra tokens, so text behind it draws no message.
    AssemblerState& state = program.assembler;
    std::string word;
    scan_token(text, pos, word);
    upper_in_place(word);
    std::string next;
    const bool none = scan_token(text, pos, next) == TokenClass::End;
    upper_in_place(next);
    const SourceLine* line = state.current_source.get();
    auto extra_tokens = [&] { report_diagnostic(program, Message::ExtraTokens, line, text); };

    if (word == "DEBUG") {
        if (next == "OFF" && !none) {
            state.debug_enabled = false;
            return;
        }
        state.debug_enabled = true;
        program.run.debug_state = DEBUG_GO;
        // Only STATIC clears the flag. Another word after DEBUG still switches debugging on and is
        // then reported as an extra token.
        program.run.moveable = next != "STATIC";
        if (!none && next != "STATIC") extra_tokens();
    } else if (word == "TRACE" && state.debug_enabled) {
        if (next == "OFF" && !none) {
            state.trace_state = TraceState::Off;
            return;
        }
        state.trace_state = TraceState::Trace;
        if (!none) extra_tokens();
    } else if (word == "BREAK" && state.debug_enabled) {
        state.trace_state = TraceState::BreakPending;
        if (!none) extra_tokens();
    }
#endif
}
