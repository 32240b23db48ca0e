// The debugger commands that look at and change the items of the current
// view: list, search, edit, fill, trace and untrace, and the small ones
// moveable, calc and echo. Typed instructions go into the core through the
// assembler's single-line entry; in the P-space view edit and fill change the
// P-space cells themselves.
#include "asm/assembler.h"
#include "debugger/cdb_internal.h"
#include "eval/eval.h"

namespace {

// Both ends are included, and start may be greater than end: such a range runs past the last item
// and on from item 0. With 8000 items, 7998 to 1 means 7998, 7999, 0 and 1. Loops over a range
// therefore step with next_item and test for the end after handling an item, never with "less
// than".
struct ItemRange {
    int32_t start;
    int32_t end;
};

// The last range given, reduced into the view.
ItemRange current_range(const Program& program) {
    // The stored bounds may lie outside the view and are left as they are, because command_calc
    // prints them unreduced. In a view of 8000 items a stored -1 becomes item 7999 here.
    return {reduce_into_view(program, program.cdb.range_start),
            reduce_into_view(program, program.cdb.range_end)};
}

int32_t next_item(const Program& program, int32_t item) {
    return item + 1 == program.cdb.view_size ? 0 : item + 1;
}

// A typed P-space value: the evaluator's own expressions, without the
// debugger's symbols. Returns false after reporting a bad expression.
bool pspace_value(Program& program, const std::string& text, int32_t& value) {
    // An overflow is only reported and its result still used, while a bad expression or a division
    // by zero leaves nothing to store. Those two messages ignore the output mode; the overflow
    // message obeys it.
    EvalStatus status = evaluate_expression(program.registers, text, value);
    if (status == EvalBad || status == EvalDivideByZero) {
        cdb_write_always(program, status == EvalBad ? "Bad expression" : "Division by zero");
        cdb_write_always(program, "\n");
        return false;
    }
    if (status == EvalOverflow) {
        cdb_write(program, "Arithmetic overflow detected");
        cdb_write(program, "\n");
    }
    // Brings the value into 0 to core_size - 1: with a core of 8000, a typed -1 is stored as 7999.
    value = reduce_into(value, program.settings.core_size);
    return true;
}

// Cell 0 is not kept in the P-space array but is the warrior's own last_result. The other cells
// are found through pspace_index, so warriors with equal indices share them. An index outside the
// array changes nothing. pspace_cell reads by the same rules, and the two must stay in step.
void store_pspace(Program& program, int32_t index, int32_t value) {
    Warrior& w = program.warriors[viewed_warrior(program)];
    if (index == 0) {
        w.last_result = value;
        return;
    }
    if (w.pspace_index < 0 || w.pspace_index >= MAX_WARRIORS) return;
    std::vector<int32_t>& cells = program.pspace.arrays[w.pspace_index];
    if (index > 0 && static_cast<size_t>(index) < cells.size()) cells[index] = value;
}

// A reply typed for edit or fill, leading white space removed.
std::string read_reply(Program& program) {
    // A reply of nothing but blanks comes back empty, which edit takes as "leave this item alone".
    std::string reply = read_link(program, "");
    return reply.substr(skip_blanks(reply, 0));
}

// Each format repeats the leading columns of the matching line renderer, so that the typed text
// lines up under the contents shown just above. A change to the columns in process_line,
// warrior_line, pspace_line or format_core_line has to be made here too.
std::string edit_prompt(const Program& program, int32_t item) {
    switch (program.cdb.view) {
        case pqueue_view: return text_printf("%-4d->%05d   ", item, item_target(program, item));
        case wqueue_view: return text_printf("#%-2d:  %05d   ", item, item_target(program, item));
        case pspace_view: return text_printf("[%4d]=", item);
        case core_view: break;
    }
    return text_printf("%05d   ", item);
}

void set_trace(Program& program, const CommandLink& link, bool traced) {
    if (!link.range_ok) {
        bad_argument(program, link.argument);
        return;
    }
    ItemRange range = current_range(program);
    for (int32_t item = range.start;; item = next_item(program, item)) {
        CoreCell& cell = program.battle.core[item_target(program, item)];
        // Only bit 0 is the trace mark; the other bits of the field are kept.
        cell.trace = traced ? (cell.trace | 1) : (cell.trace & ~1);
        if (item == range.end) break;
    }
}

}  // namespace

// Blanks count on neither side, "?" takes any one non-blank character and "*" any run of them. The
// pattern need not start at the line's beginning, since a mismatch returns to the segment start
// and moves on in the line. "MOV*5" matches "MOV 12, 5": after "MOV" the segment is "5", which
// fails on "1", "2" and "," and then fits.
bool pattern_matches(const std::string& pattern, const std::string& line) {
    size_t p = 0;
    size_t segment = 0;
    size_t l = 0;
    for (;;) {
        p = skip_blanks(pattern, p);
        // Tested before the end of the line, so a match that uses up the last character still
        // counts. An empty pattern matches every line.
        if (p == pattern.size()) return true;
        if (pattern[p] == '*') {
            segment = ++p;
            continue;
        }
        l = skip_blanks(line, l);
        if (l == line.size()) return false;
        if (pattern[p] == '?' || pattern[p] == line[l]) {
            ++p;
        } else {
            // No backing up: the segment starts again after the mismatch.
            p = segment;
        }
        ++l;
    }
}

CommandResult command_list(Program& program, CommandLink& link) {
    if (!link.range_ok) {
        bad_argument(program, link.argument);
        return std::nullopt;
    }
    ItemRange range = current_range(program);
    // Set before the listing, so the current item is the range's end even when the user quits the
    // pager early.
    program.cdb.dot = range.end;
    show_items(program, range.start, range.end);
    return std::nullopt;
}

CommandResult command_empty_word(Program& program, CommandLink& link) {
    // A bad range starting with "!" is a loop marker left over in a chain.
    const std::string& argument = link.argument;
    // The marker is looked for in the first two characters, so one other character may stand
    // before it. Other bad ranges go on to command_list, which reports them.
    if (!link.range_ok && ((argument.size() > 0 && argument[0] == '!') ||
                           (argument.size() > 1 && argument[1] == '!')))
        return std::nullopt;
    return command_list(program, link);
}

CommandResult command_search(Program& program, CommandLink& link) {
    CdbState& cdb = program.cdb;
    const std::string pattern = upper_case(link.argument);
    // Starts after the current item, wraps round and stops on coming back to it, so the current
    // item itself is never tested. This needs dot to be a valid item of the view, or the loop
    // would not meet it again.
    for (int32_t item = next_item(program, cdb.dot); item != cdb.dot;
         item = next_item(program, item)) {
        if (pattern_matches(pattern, item_line(program, item))) {
            cdb.dot = item;
            break;
        }
    }
    // Without a match dot has not moved, and the line printed is the old current item.
    cdb_write(program, item_line(program, cdb.dot));
    return std::nullopt;
}

CommandResult command_edit(Program& program, CommandLink&) {
    CdbState& cdb = program.cdb;
    ItemRange range = current_range(program);
    cdb.dot = range.end;
    for (int32_t item = range.start;; item = next_item(program, item)) {
        cdb_write(program, item_line(program, item));
        cdb_write(program, edit_prompt(program, item));
        std::string reply = read_reply(program);
        if (!reply.empty()) {
            if (cdb.view == pspace_view) {
                int32_t value = 0;
                // A refused reply ends the whole edit, not just this item; changes to earlier
                // items stay.
                if (!pspace_value(program, reply, value)) break;
                store_pspace(program, item, value);
            } else if (assemble_line(program, reply, item_target(program, item)) < 0) {
                break;
            }
        }
        // Shown again from the stored data, so the user sees how the reply was understood.
        cdb_write(program, item_line(program, item));
        if (item == range.end) break;
    }
    return std::nullopt;
}

CommandResult command_fill(Program& program, CommandLink&) {
    CdbState& cdb = program.cdb;
    ItemRange range = current_range(program);
    cdb_write(program, "Fill with: ");
    std::string reply = read_reply(program);
    int32_t value = 0;
    if (cdb.view == pspace_view && !pspace_value(program, reply, value)) return std::nullopt;
    if (reply.empty()) return std::nullopt;
    // A wrapping range runs on past the last item into the first ones.
    int64_t last = range.end < range.start ? int64_t{range.end} + cdb.view_size : range.end;
    // count runs on without wrapping while item wraps. With 8000 items and the range 7998 to 1,
    // last is 8001, and single steps take count from 7998 to 8001, filling items 7998, 7999, 0 and
    // 1.
    int64_t count = range.start;
    int32_t item = range.start;
    do {
        int64_t written = 1;
        if (cdb.view == pspace_view) {
            store_pspace(program, item, value);
        } else {
            written = assemble_line(program, reply, item_target(program, item));
            // Zero must stop the loop as well as a negative result, because count and item would
            // no longer advance.
            if (written < 1) break;
        }
        // Steps by what assemble_line returned, so last limits where a copy may start, not where
        // it ends.
        count += written;
        item = reduce_into_view(program, int64_t{item} + written);
    } while (count <= last);
    return std::nullopt;
}

CommandResult command_trace(Program& program, CommandLink& link) {
    set_trace(program, link, true);
    return std::nullopt;
}

CommandResult command_untrace(Program& program, CommandLink& link) {
    set_trace(program, link, false);
    return std::nullopt;
}

CommandResult command_moveable(Program& program, CommandLink& link) {
    // Two letters decide, in either case, so "of" and "off" are the same; an empty argument gets
    // the usage line.
    std::string setting = upper_case(link.argument.substr(0, 2));
    if (setting == "ON")
        program.run.moveable = true;
    else if (setting == "OF")
        program.run.moveable = false;
    else
        cdb_write_always(program, "Usage: moveable on|off\n");
    return std::nullopt;
}

CommandResult command_calc(Program& program, CommandLink& link) {
    const CdbState& cdb = program.cdb;
    if (!link.range_ok)
        bad_argument(program, link.argument);
    else if (cdb.range_comma)
        cdb_write(program, text_printf("%ld,%ld\n", static_cast<long>(cdb.range_start),
                                       static_cast<long>(cdb.range_end)));
    else
        cdb_write(program, text_printf("%ld\n", static_cast<long>(cdb.range_start)));
    return std::nullopt;
}

CommandResult command_echo(Program& program, CommandLink& link) {
    cdb_write(program, link.argument + "\n");
    return std::nullopt;
}
