// cdb's entry from the battle and its command loop: splitting a link into
// output prefix, command word, argument and range, the three-letter command
// hash with the table of every command's keys, and the small commands "if",
// "reset", "remark" and "hash".
#include "debugger/cdb.h"

#include <array>
#include <cstdarg>
#include <cstdio>

#include "debugger/cdb_internal.h"

// ---- text helpers

std::string text_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(length));
    }
    va_end(args);
    return text;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string upper_case(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

size_t skip_blanks(const std::string& text, size_t position) {
    while (position < text.size() && is_blank(text[position])) ++position;
    return position;
}

// ---- command words

namespace {

// Each character counts as its upper-case code minus 64; only the first
// three count, and a word stops at its end.
constexpr int32_t hash_of(const char* word) {
    int32_t hash = 0;
    const int32_t weights[3] = {729, 27, 1};
    for (int i = 0; i < 3 && word[i] != '\0'; ++i) {
        char c = word[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        hash += weights[i] * (c - 64);
    }
    return hash;
}

struct CommandKey {
    int32_t hash;
    CommandHandler handler;
};

#define KEY(text, handler)     \
    CommandKey {               \
        hash_of(text), handler \
    }

// Every key of every command; a word means a command when its first (up to
// three) letters form one of these keys.
constexpr std::array COMMAND_TABLE = {
    KEY("C", command_continue),   KEY("CO", command_continue),   KEY("CON", command_continue),
    KEY("CA", command_calc),      KEY("CAL", command_calc),      KEY("CL", command_clear),
    KEY("CLE", command_clear),    KEY("CLS", command_clear),     KEY("E", command_edit),
    KEY("ED", command_edit),      KEY("EDI", command_edit),      KEY("EC", command_echo),
    KEY("ECH", command_echo),     KEY("EX", command_execute),    KEY("EXE", command_execute),
    KEY("X", command_execute),    KEY("XE", command_execute),    KEY("XEC", command_execute),
    KEY("F", command_fill),       KEY("FI", command_fill),       KEY("FIL", command_fill),
    KEY("G", command_go),         KEY("GO", command_go),         KEY("H", command_help),
    KEY("HE", command_help),      KEY("HEL", command_help),      KEY("HAS", command_hash_word),
    KEY("IF", command_if),        KEY("L", command_list),        KEY("LI", command_list),
    KEY("LIS", command_list),     KEY("", command_empty_word),   KEY("M", command_macro),
    KEY("MA", command_macro),     KEY("MAC", command_macro),     KEY("MO", command_moveable),
    KEY("MOV", command_moveable), KEY("P", command_progress),    KEY("PR", command_progress),
    KEY("PRO", command_progress), KEY("PQ", command_pqueue),     KEY("PQU", command_pqueue),
    KEY("PS", command_pspace),    KEY("PSP", command_pspace),    KEY("Q", command_quit),
    KEY("QU", command_quit),      KEY("QUI", command_quit),      KEY("R", command_registers),
    KEY("RE", command_registers), KEY("REG", command_registers), KEY("REM", command_remark),
    KEY("RES", command_reset),    KEY("S", command_step),        KEY("ST", command_step),
    KEY("STE", command_step),     KEY("SE", command_search),     KEY("SEA", command_search),
    KEY("SH", command_shell),     KEY("SHE", command_shell),     KEY("SK", command_skip),
    KEY("SKI", command_skip),     KEY("T", command_trace),       KEY("TR", command_trace),
    KEY("TRA", command_trace),    KEY("TH", command_thread),     KEY("THR", command_thread),
    KEY("U", command_untrace),    KEY("UN", command_untrace),    KEY("UNT", command_untrace),
    KEY("W", command_write),      KEY("WR", command_write),      KEY("WRI", command_write),
    KEY("WQ", command_wqueue),    KEY("WQU", command_wqueue),
};

#undef KEY

CommandHandler find_command(const std::string& word) {
    int32_t hash = command_hash(word);
    for (const CommandKey& key : COMMAND_TABLE)
        if (key.hash == hash) return key.handler;
    return nullptr;
}

// Evaluates one part of a range; true when it is absent or evaluated.
bool range_part(Program& program, const std::string& text, bool& present, int32_t& value) {
    DebugEval result = eval_debug_expression(program, text, value);
    present = result == DebugEval::ok;
    return result != DebugEval::error;
}

}  // namespace

int32_t command_hash(const std::string& word) {
    return hash_of(word.c_str());
}

// ---- splitting a link

CommandLink parse_link(Program& program, const std::string& text) {
    CdbState& cdb = program.cdb;
    CommandLink link;
    link.text = text;

    size_t p = skip_blanks(text, 0);
    cdb.output_mode = normal_output;
    if (p < text.size() && (text[p] == '@' || text[p] == '&')) {
        cdb.output_mode = text[p] == '@' ? log_only : silent;
        p = skip_blanks(text, p + 1);
    }
    size_t word_start = p;
    while (p < text.size() && is_letter(text[p]) && p - word_start < MAX_WORD_LENGTH) ++p;
    link.word = text.substr(word_start, p - word_start);

    std::string rest = text.substr(skip_blanks(text, p));
    link.argument = rest.substr(0, MAX_ARGUMENT_LENGTH);
    while (!link.argument.empty() && is_blank(link.argument.back())) link.argument.pop_back();

    size_t comma = rest.find(',');
    std::string part1 = upper_case(rest.substr(0, comma));
    std::string part2;
    cdb.range_comma = comma != std::string::npos;
    if (cdb.range_comma) part2 = upper_case(rest.substr(skip_blanks(rest, comma + 1)));

    bool has1 = false;
    bool has2 = false;
    int32_t e1 = 0;
    int32_t e2 = 0;
    link.range_ok = range_part(program, part1, has1, e1);
    link.range_ok = range_part(program, part2, has2, e2) && link.range_ok;
    if (!link.range_ok) return link;
    if (has1 && !cdb.range_comma) {
        cdb.range_start = e1;
        cdb.range_end = e1;
    } else if (has1 || has2) {
        cdb.range_start = has1 ? e1 : cdb.dot;
        cdb.range_end = has2 ? e2 : cdb.dot;
    }
    return link;
}

// ---- small commands

CommandResult command_if(Program& program, CommandLink& link) {
    if (!link.range_ok)
        bad_argument(program, link.argument);
    else if (program.cdb.range_start == 0)
        program.cdb.chain_control = skip_next;
    return std::nullopt;
}

CommandResult command_reset(Program& program, CommandLink&) {
    program.cdb.chain_control = reset_chain;
    return std::nullopt;
}

CommandResult command_remark(Program&, CommandLink&) {
    return std::nullopt;
}

CommandResult command_hash_word(Program& program, CommandLink& link) {
    link.argument = upper_case(link.argument);
    cdb_write(program,
              text_printf("#define %s_H %d\n", link.argument.c_str(), command_hash(link.argument)));
    return std::nullopt;
}

// ---- entry and command loop

DebugState enter_debugger(Program& program, const char* message) {
    CdbState& cdb = program.cdb;
    BattleState& battle = program.battle;
    if (cdb.skip_count > 0) {
        --cdb.skip_count;
        return DEBUG_STEP;
    }
    cdb.other_warrior = program.warriors[battle.current].next;
    switch (cdb.view) {
        case core_view:
            cdb.dot = battle.pc;
            cdb.view_size = program.settings.core_size;
            break;
        case pqueue_view:
            cdb.viewed_warrior = battle.current;
            cdb.dot = 0;
            cdb.view_size = process_view_size(program, battle.current);
            break;
        case wqueue_view: cdb.dot = battle.current; break;
        case pspace_view: cdb.viewed_warrior = battle.current; break;
    }
    cdb_write(program, message == nullptr ? "" : message);
    show_items(program, cdb.dot, cdb.dot);

    for (;;) {
        CommandLink link = parse_link(program, read_link(program, "(cdb) "));
        CommandHandler handler = find_command(link.word);
        if (handler == nullptr) {
            cdb_write_always(program, "Unknown command \"" + link.text + "\"\n");
            continue;
        }
        if (CommandResult result = handler(program, link)) {
            std::fflush(program.io.out);
            return *result;
        }
    }
}
