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
    // The measuring call below consumes the list it is given, so it works on a copy and leaves
    // `args` intact for the call that writes.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    // A negative length (a formatting error) and a zero length both leave the text empty.
    if (length > 0) {
        // vsnprintf also writes a terminating NUL, so the buffer gets one extra character, which
        // the second resize drops again.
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

// Returns text.size() when only blanks remain. That is still a valid start for substr, so callers
// get an empty rest instead of an exception.
size_t skip_blanks(const std::string& text, size_t position) {
    while (position < text.size() && is_blank(text[position])) ++position;
    return position;
}

// ---- command words

namespace {

// Each character counts as its upper-case code minus 64; only the first
// three count, and a word stops at its end.
constexpr int32_t hash_of(const char* word) {
    // Works as a base-27 number with letters as digits 1 to 26 and 0 for a missing letter, so
    // different words of up to three letters never collide. "CAL" gives 3*729 + 1*27 + 12 = 2226,
    // "C" gives 2187 and the empty word 0.
    int32_t hash = 0;
    const int32_t weights[3] = {729, 27, 1};
    for (int i = 0; i < 3 && word[i] != '\0'; ++i) {
        char c = word[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        hash += weights[i] * (c - 64);
    }
    return hash;
}

// A command and the keys that name it: a word means the command when its
// first (up to three) letters form one of the keys.
struct CommandEntry {
    // Unused places are null, which find_command has to test before hashing; the key "" is a real
    // one and matches the empty word.
    const char* keys[5];
    CommandHandler handler;
};

// clang-format off
constexpr CommandEntry COMMAND_TABLE[] = {
    {{"C", "CO", "CON"},               command_continue},
    {{"CA", "CAL"},                    command_calc},
    {{"CL", "CLE", "CLS"},             command_clear},
    {{"E", "ED", "EDI"},               command_edit},
    {{"EC", "ECH"},                    command_echo},
    {{"EX", "EXE", "X", "XE", "XEC"},  command_execute},
    {{"F", "FI", "FIL"},               command_fill},
    {{"G", "GO"},                      command_go},
    {{"H", "HE", "HEL"},               command_help},
    {{"HAS"},                          command_hash_word},  // not in the help
    {{"IF"},                           command_if},
    {{"L", "LI", "LIS"},               command_list},
    {{""},                             command_empty_word},  // a bare range lists
    {{"M", "MA", "MAC"},               command_macro},
    {{"MO", "MOV"},                    command_moveable},
    {{"P", "PR", "PRO"},               command_progress},
    {{"PQ", "PQU"},                    command_pqueue},
    {{"PS", "PSP"},                    command_pspace},
    {{"Q", "QU", "QUI"},               command_quit},
    {{"R", "RE", "REG"},               command_registers},
    {{"REM"},                          command_remark},
    {{"RES"},                          command_reset},
    {{"S", "ST", "STE"},               command_step},
    {{"SE", "SEA"},                    command_search},
    {{"SH", "SHE"},                    command_shell},
    {{"SK", "SKI"},                    command_skip},
    {{"T", "TR", "TRA"},               command_trace},
    {{"TH", "THR"},                    command_thread},
    {{"U", "UN", "UNT"},               command_untrace},
    {{"W", "WR", "WRI"},               command_write},
    {{"WQ", "WQU"},                    command_wqueue},
};
// clang-format on

CommandHandler find_command(const std::string& word) {
    // Letters after the third don't count: "continue" is found through "CON", and so is "contact".
    // A word matching no key gives null.
    int32_t hash = command_hash(word);
    for (const CommandEntry& entry : COMMAND_TABLE)
        for (const char* key : entry.keys)
            if (key != nullptr && hash_of(key) == hash) return entry.handler;
    return nullptr;
}

// Evaluates one part of a range; true when it is absent or evaluated.
bool range_part(Program& program, const std::string& text, bool& present, int32_t& value) {
    // An absent part succeeds with `present` false, so the caller must look at `present` before
    // using `value`.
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
    // The mode is set afresh for each link, so a "@" or "&" prefix lasts for one link only.
    cdb.output_mode = normal_output;
    if (p < text.size() && (text[p] == '@' || text[p] == '&')) {
        cdb.output_mode = text[p] == '@' ? log_only : silent;
        p = skip_blanks(text, p + 1);
    }
    size_t word_start = p;
    while (p < text.size() && is_letter(text[p]) && p - word_start < MAX_WORD_LENGTH) ++p;
    link.word = text.substr(word_start, p - word_start);

    // The range is split from the uncut rest, while the argument is a shortened copy without
    // trailing blanks. For "list 5, 10" the rest is "5, 10" and the parts are "5" and "10".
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
    // The call stands left of &&, so the second part is evaluated even when the first has failed.
    link.range_ok = range_part(program, part2, has2, e2) && link.range_ok;
    // After an error the range of an earlier link stays in place, so handlers have to check
    // range_ok before relying on it.
    if (!link.range_ok) return link;
    // "5" means 5 to 5, "5," runs from 5 to dot and ",9" from dot to 9. With both parts absent,
    // the earlier range is kept.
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
    // Parsing has already evaluated the condition into range_start. Zero skips the next link; any
    // other value leaves the chain alone.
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
    // The text has still gone through parse_link, so a remark that reads as an expression changes
    // the current range.
    return std::nullopt;
}

CommandResult command_hash_word(Program& program, CommandLink& link) {
    // The argument "cal" prints "#define CAL_H 2226": the name is printed in full, the number
    // comes from its first three letters.
    link.argument = upper_case(link.argument);
    cdb_write(program,
              text_printf("#define %s_H %d\n", link.argument.c_str(), command_hash(link.argument)));
    return std::nullopt;
}

// ---- entry and command loop

DebugState enter_debugger(Program& program, const char* message) {
    CdbState& cdb = program.cdb;
    BattleState& battle = program.battle;
    // A pending skip uses up one entry without showing anything or reading a command. DEBUG_STEP
    // makes the battle come back before the next instruction, so the count can run down.
    if (cdb.skip_count > 0) {
        --cdb.skip_count;
        return DEBUG_STEP;
    }
    cdb.other_warrior = program.warriors[battle.current].next;
    // Points the view at the current warrior before show_items displays dot. The P-space view
    // changes its warrior but keeps dot where it was.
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
        // Parsing comes before the lookup, so even an unknown command may already have changed the
        // range and output mode.
        CommandLink link = parse_link(program, read_link(program, "(cdb) "));
        CommandHandler handler = find_command(link.word);
        if (handler == nullptr) {
            // Uses the unconditional writer because the link's own prefix may have silenced
            // ordinary output.
            cdb_write_always(program, "Unknown command \"" + link.text + "\"\n");
            continue;
        }
        // Tests whether a state was returned, not its value, so DEBUG_OFF, although zero, also
        // ends the loop.
        if (CommandResult result = handler(program, link)) {
            std::fflush(program.io.out);
            return *result;
        }
    }
}
