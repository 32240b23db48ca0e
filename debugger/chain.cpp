// The chain reader: every command and every reply the debugger reads comes
// through read_link. It reads input lines (with "\" continuation and the
// remembered line), splits them into "~"-separated links, runs the loop
// markers "!!" ... "![count]" itself, applies the skip of a false "if" and
// the drop of "reset", and splices a called macro's chain in place of the
// call. Its state outlives a debugger entry, so a chain goes on where it
// stopped when the battle hands control back.
#include <algorithm>
#include <cstdio>

#include "debugger/cdb_internal.h"

namespace {

enum class LinkKind { command, empty, loop_start, loop_end };

// End of the link that starts at `start`: its "~" or the end of the chain.
int link_end(const std::string& chain, int start) {
    size_t tilde = chain.find('~', static_cast<size_t>(start));
    return tilde == std::string::npos ? static_cast<int>(chain.size()) : static_cast<int>(tilde);
}

// Where the link after the one ending at `end` starts; -1 when the chain
// ends there. A "~" that ends the chain is followed by an empty link.
int after_link(const std::string& chain, int end) {
    return end < static_cast<int>(chain.size()) ? end + 1 : -1;
}

// Start of the link before the one at `start` (start > 0).
int previous_link_start(const std::string& chain, int start) {
    int previous_end = start - 1;  // the "~" in front of `start`
    if (previous_end <= 0) return 0;
    size_t tilde = chain.rfind('~', static_cast<size_t>(previous_end - 1));
    return tilde == std::string::npos ? 0 : static_cast<int>(tilde) + 1;
}

LinkKind classify(const std::string& chain, int start, int end) {
    if (start == end) return LinkKind::empty;
    int p = start;
    while (p < end && is_blank(chain[p])) ++p;
    if (p < end && chain[p] == '!') {
        if (p + 1 < end && chain[p + 1] == '!') return LinkKind::loop_start;
        // The first link of a chain is never a loop end: "!..." there is a command.
        if (start != 0) return LinkKind::loop_end;
    }
    return LinkKind::command;
}

// Reads one raw input line of at most `capacity` characters, its line end
// included in `raw`. A longer line is split; its rest is the next line.
// Returns false at end of input with nothing read.
bool read_raw_line(FILE* in, size_t capacity, std::string& raw) {
    raw.clear();
    size_t content = 0;
    bool ended = false;
    while (content < capacity) {
        int c = std::getc(in);
        if (c == EOF) break;
        raw += static_cast<char>(c);
        if (c == '\n') {
            ended = true;
            break;
        }
        ++content;
    }
    if (!ended && content == capacity) {
        // A line end right after a full line belongs to it, not to an empty next line.
        int c = std::getc(in);
        if (c == '\r') {
            raw += '\r';
            c = std::getc(in);
        }
        if (c == '\n')
            raw += '\n';
        else if (c != EOF)
            std::ungetc(c, in);
    }
    return !raw.empty();
}

// The text of a raw line: up to its first newline or carriage return.
std::string line_text(const std::string& raw) {
    size_t end = raw.find_first_of("\r\n");
    return end == std::string::npos ? raw : raw.substr(0, end);
}

// Reads the next input line into the chain buffer.
void read_input_line(Program& program, const std::string& prompt) {
    CdbState& cdb = program.cdb;
    ChainState& chain = cdb.chain;
    cdb_write_always(program, prompt);
    chain.loop_counter.fill(0);
    chain.loop_level = 0;
    std::fflush(program.io.out);

    std::string raw;
    std::string line;
    if (!read_raw_line(program.io.in, MAX_CHAIN_LENGTH, raw)) {
        cdb_write_always(program, "EOF reading command input\n");
        line = "con";
    } else {
        log_write(program, raw);
        line = line_text(raw);
        while (!line.empty() && line.back() == '\\') {
            line.pop_back();
            if (!read_raw_line(program.io.in, MAX_CHAIN_LENGTH - line.size(), raw)) break;
            log_write(program, raw);
            line += line_text(raw);
        }
    }
    if (line.empty())
        line = chain.remembered_line;
    else if (!is_blank(line[0]))
        chain.remembered_line = line;
    chain.buffer = line;
    chain.next = 0;
}

// Puts the pending macro's chain in place of the "macro" link.
void splice_macro(Program& program) {
    ChainState& chain = program.cdb.chain;
    std::string macro = std::move(chain.pending_macro);
    chain.pending_macro.clear();
    chain.macro_pending = false;
    if (chain.buffer.size() + macro.size() > MAX_CHAIN_LENGTH) {
        cdb_write_always(program, "Macro string expansion too long\n");
        chain.next = -1;
        return;
    }
    int call = std::min(chain.last_link_start, static_cast<int>(chain.buffer.size()));
    std::string spliced = chain.buffer.substr(0, static_cast<size_t>(call)) + macro;
    if (chain.next >= 0) {
        spliced += '~';
        spliced.append(chain.buffer, static_cast<size_t>(chain.next));
    }
    chain.buffer = std::move(spliced);
    chain.next = call;
}

// A loop start passed under a false "if": the position moves past its
// matching loop end, nested loops included.
void skip_loop(ChainState& chain) {
    int depth = 1;
    while (chain.next >= 0) {
        int start = chain.next;
        int end = link_end(chain.buffer, start);
        chain.next = after_link(chain.buffer, end);
        LinkKind kind = classify(chain.buffer, start, end);
        if (kind == LinkKind::loop_start) ++depth;
        if (kind == LinkKind::loop_end && --depth == 0) return;
    }
}

// Where a loop ending at the link `end_start` repeats from.
int loop_body_start(const ChainState& chain, int end_start) {
    const std::string& text = chain.buffer;
    int depth = 1;
    for (int start = end_start; start > 0;) {
        start = previous_link_start(text, start);
        int end = link_end(text, start);
        LinkKind kind = classify(text, start, end);
        if (chain.loop_level == 0) {
            // No loop open: repeat from after the nearest marker of either kind.
            if (kind == LinkKind::loop_start || kind == LinkKind::loop_end)
                return after_link(text, end);
            continue;
        }
        if (kind == LinkKind::loop_end) ++depth;
        if (kind == LinkKind::loop_start && --depth == 0) return after_link(text, end);
    }
    return 0;
}

void finish_loop(ChainState& chain) {
    chain.loop_counter[chain.loop_level] = 0;
    if (chain.loop_level > 0) --chain.loop_level;
}

// Acts on a loop end whose count text is `count`. Returns false when the
// chain had to be dropped.
bool loop_end(Program& program, int link_start, const std::string& count) {
    CdbState& cdb = program.cdb;
    ChainState& chain = cdb.chain;
    if (cdb.chain_control == skip_next) {
        cdb.chain_control = no_control;
        finish_loop(chain);
        return true;
    }
    int64_t& counter = chain.loop_counter[chain.loop_level];
    if (counter == 0) {
        if (skip_blanks(count, 0) == count.size()) {
            counter = -1;
        } else {
            int32_t value = 0;
            if (eval_debug_expression(program, upper_case(count), value) != DebugEval::ok) {
                cdb_write_always(program, "Bad repeat count expression\n");
                chain.next = -1;
                return false;
            }
            counter = value;
        }
    }
    if (--counter != 0) {
        chain.next = loop_body_start(chain, link_start);
        return true;
    }
    finish_loop(chain);
    return true;
}

void loop_start(Program& program) {
    CdbState& cdb = program.cdb;
    ChainState& chain = cdb.chain;
    if (cdb.chain_control == skip_next) {
        cdb.chain_control = no_control;
        skip_loop(chain);
        return;
    }
    if (chain.loop_level >= MAX_LOOP_NESTING) {
        cdb_write_always(program, "Maximum loop nesting exceeded\n");
        chain.next = -1;
        return;
    }
    ++chain.loop_level;
    chain.loop_counter[chain.loop_level] = 0;
}

// The link an empty link repeats: the nearest non-empty link before it, when
// that is a command. Returns its start, or -1 for an empty command.
int repeated_link(const std::string& chain, int start) {
    while (start > 0) {
        start = previous_link_start(chain, start);
        int end = link_end(chain, start);
        LinkKind kind = classify(chain, start, end);
        if (kind == LinkKind::command) return start;
        if (kind != LinkKind::empty) return -1;
    }
    return -1;
}

}  // namespace

std::string read_link(Program& program, const std::string& prompt) {
    CdbState& cdb = program.cdb;
    ChainState& chain = cdb.chain;
    if (cdb.chain_control == reset_chain) {
        cdb.chain_control = no_control;
        chain.next = -1;
    }
    if (chain.macro_pending) splice_macro(program);
    for (;;) {
        // A sandboxed run that has used up its links reads "con" from now
        // on, as at the end of input.
        int64_t& budget = program.debugger_sandbox.link_budget;
        if (budget == 0) {
            chain.next = -1;
            return "con";
        }
        if (budget > 0) --budget;
        if (chain.next < 0) read_input_line(program, prompt);
        int start = chain.next;
        int end = link_end(chain.buffer, start);
        chain.next = after_link(chain.buffer, end);
        switch (classify(chain.buffer, start, end)) {
            case LinkKind::loop_start: loop_start(program); continue;
            case LinkKind::loop_end: {
                int mark = start;
                while (chain.buffer[mark] != '!') ++mark;
                loop_end(program, start,
                         chain.buffer.substr(mark + 1, static_cast<size_t>(end - mark - 1)));
                continue;
            }
            case LinkKind::empty:
                // Repeats the command before it; with nothing to repeat it is
                // an empty command.
                if (int repeated = repeated_link(chain.buffer, start); repeated >= 0) {
                    start = repeated;
                    end = link_end(chain.buffer, start);
                }
                break;
            case LinkKind::command: break;
        }
        if (cdb.chain_control == skip_next) {
            cdb.chain_control = no_control;
            continue;
        }
        chain.last_link_start = start;
        return chain.buffer.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    }
}
