// The debugger commands that hand control back to the battle (continue, go,
// step, thread, skip, execute, quit) and those that show the battle's state:
// the registers display, the results so far and the switches into the
// process queue, warrior queue and P-space views.
#include <cstdio>

#include "debugger/cdb_internal.h"
#include "sim/results.h"

namespace {

// The "* [address]" of "continue", "go", "step" and "thread": a range of one
// value moves the pc there.
void apply_address_argument(Program& program, const CommandLink& link) {
    CdbState& cdb = program.cdb;
    if (link.argument.empty()) return;
    cdb.range_start = reduce_into_view(program, cdb.range_start);
    if (cdb.range_start == reduce_into_view(program, cdb.range_end))
        // In a view other than the core's the index may exceed the core.
        program.battle.pc = reduce_into(cdb.range_start, program.settings.core_size);
}

// Cycles left in the round for each living warrior, rounded up.
int64_t cycles_left(const Program& program) {
    int64_t alive = program.battle.alive > 0 ? program.battle.alive : 1;
    int64_t budget = program.battle.budget;
    return budget >= 0 ? (budget + alive - 1) / alive : budget / alive;
}

int32_t queue_at(const Program& program, int64_t position) {
    int64_t size = program.battle.queue_size;
    if (!program.battle.queue_buffer || size <= 0) return 0;
    return program.battle.queue_buffer[((position % size) + size) % size];
}

// A warrior's queue as a circle centred on the process about to execute:
// the entries queued last on the left, those queued next on the right.
std::string queue_line(const Program& program, int32_t warrior, int32_t bracketed) {
    const ProcessQueue& queue = program.warriors[warrior].queue;
    const bool is_current = warrior == program.battle.current;
    const int64_t n = queue.count;
    const int64_t limit = program.settings.core_size <= 10000 ? 14 : 10;
    const int64_t half = limit / 2;
    std::string line;
    int64_t before = n / 2;
    int64_t after = n - before - 1;
    if (n > limit) {
        line += ".. ";
        before = half;
        after = half - 1;
    }
    for (int64_t k = before; k >= 1; --k)
        line += text_printf("%d ", queue_at(program, int64_t{queue.write} - k));
    if (n > 0) {
        line += text_printf("[%d]-> ", bracketed);
        for (int64_t k = 1; k <= after; ++k) {
            // The current warrior's executing process has left the queue
            // already; another warrior's bracketed one is still at its read end.
            int64_t offset = is_current ? k - 1 : k;
            line += text_printf("%d ", queue_at(program, int64_t{queue.read} + offset));
        }
        if (n > limit) line += "..";
    }
    return line + "\n";
}

std::string pspace_summary(const Program& program, int32_t warrior) {
    const Warrior& w = program.warriors[warrior];
    std::string line = text_printf("P-space[%d]: <%d> ", w.pspace_index, w.last_result);
    const std::vector<int32_t>* cells = nullptr;
    if (w.pspace_index >= 0 && w.pspace_index < MAX_WARRIORS)
        cells = &program.pspace.arrays[w.pspace_index];
    for (int32_t i = 1; i <= 9 && i < program.settings.pspace_size; ++i) {
        int32_t value =
            cells != nullptr && static_cast<size_t>(i) < cells->size() ? (*cells)[i] : 0;
        line += text_printf("%d ", value);
    }
    return line + "..\n";
}

bool argument_is_off(const CommandLink& link) {
    return upper_case(link.argument.substr(0, 2)) == "OF";
}

// The warrior a "pqueue n" or "pspace n" names (numbered from 1), else the
// current one.
int32_t chosen_warrior(const Program& program, const CommandLink& link) {
    const CdbState& cdb = program.cdb;
    int32_t n = cdb.range_start;
    if (!link.argument.empty() && link.range_ok && cdb.range_start == cdb.range_end && n >= 1 &&
        n <= program.settings.warrior_count)
        return n - 1;
    return program.battle.current;
}

}  // namespace

CommandResult command_continue(Program& program, CommandLink& link) {
    cdb_write(program, "Exiting cdb to finish simulation\n");
    close_log_file(program);
    apply_address_argument(program, link);
    return DEBUG_OFF;
}

CommandResult command_go(Program& program, CommandLink& link) {
    apply_address_argument(program, link);
    return DEBUG_GO;
}

CommandResult command_step(Program& program, CommandLink& link) {
    apply_address_argument(program, link);
    return DEBUG_STEP;
}

CommandResult command_thread(Program& program, CommandLink& link) {
    apply_address_argument(program, link);
    const Warrior& current = program.warriors[program.battle.current];
    program.cdb.skip_count = int64_t{current.queue.count} * program.settings.warrior_count - 1;
    return DEBUG_STEP;
}

CommandResult command_skip(Program& program, CommandLink&) {
    CdbState& cdb = program.cdb;
    if (cdb.range_start != cdb.range_end) {
        cdb_write_always(program, "Usage: skip [count]\n");
        return std::nullopt;
    }
    cdb.skip_count = cdb.range_start;
    return DEBUG_STEP;
}

CommandResult command_execute(Program& program, CommandLink&) {
    CdbState& cdb = program.cdb;
    cdb.range_start = reduce_into_view(program, cdb.range_start);
    if (cdb.range_start != reduce_into_view(program, cdb.range_end)) {
        cdb_write_always(program, "Usage: execute [address]\n");
        return std::nullopt;
    }
    ProcessQueue& queue = program.warriors[program.battle.current].queue;
    queue.read = queue.write;
    queue.count = 1;
    program.battle.pc = reduce_into(cdb.range_start, program.settings.core_size);
    return DEBUG_STEP;
}

CommandResult command_quit(Program& program, CommandLink&) {
    close_log_file(program);
    std::fflush(program.io.out);
    end_run(4);
}

CommandResult command_progress(Program& program, CommandLink&) {
    print_results(program, program.io.out);
    if (FILE* log = program.cdb.log_file.get()) {
        print_results(program, log);
        if (std::fflush(log) != 0 || std::ferror(log)) {
            std::clearerr(log);
            std::fputs("Write error - disk full?\n", program.io.err);
        }
    }
    return std::nullopt;
}

CommandResult command_registers(Program& program, CommandLink&) {
    const BattleState& battle = program.battle;
    const RunSettings& settings = program.settings;
    const int32_t current = battle.current;
    const Warrior& w = program.warriors[current];
    std::string text;
    text += text_printf("Round %-3d of %-10d Cycle %ld\n", battle.round, settings.rounds,
                        static_cast<long>(cycles_left(program)));
    text += text_printf("Currently executing warrior %d: %-30s\n", current, w.name.c_str());
    text += text_printf("Processes active %-6d Process queue:\n", w.queue.count);
    text += queue_line(program, current, battle.pc);
    text += pspace_summary(program, current);
    if (settings.warrior_count == 2) {
        int32_t other = program.cdb.other_warrior >= 0 ? program.cdb.other_warrior : w.next;
        const Warrior& o = program.warriors[other];
        text += text_printf("Other warrior: %-30s\n", o.name.c_str());
        text += text_printf("Processes active %-6d Process queue:\n", o.queue.count);
        text += queue_line(program, other, next_address(program, other));
        text += pspace_summary(program, other);
    } else if (settings.warrior_count >= 3) {
        for (int32_t i = 0; i < settings.warrior_count; ++i) {
            if (i == current) continue;
            const Warrior& o = program.warriors[i];
            text += text_printf("Warrior %d: %s at address [%d] has %d active process%s\n", i,
                                o.name.c_str(), next_address(program, i), o.queue.count,
                                o.queue.count == 1 ? "" : "es");
        }
        text += text_printf("%d of %d warriors are alive\n", battle.alive, settings.warrior_count);
    }
    cdb_write(program, text);
    return std::nullopt;
}

namespace {

// "<view> off" leaves the view; otherwise the view becomes current with the
// given item and size, and that item is shown.
CommandResult switch_view(Program& program, const CommandLink& link, ViewMode view, int32_t dot,
                          int32_t view_size, ItemFormatter formatter) {
    CdbState& cdb = program.cdb;
    if (argument_is_off(link)) {
        leave_view(program);
        return std::nullopt;
    }
    cdb.view = view;
    cdb.dot = dot;
    cdb.view_size = view_size;
    cdb.item_formatter = formatter;
    show_items(program, dot, dot);
    return std::nullopt;
}

}  // namespace

CommandResult command_pqueue(Program& program, CommandLink& link) {
    if (!argument_is_off(link)) program.cdb.viewed_warrior = chosen_warrior(program, link);
    return switch_view(program, link, pqueue_view, 0,
                       process_view_size(program, viewed_warrior(program)), process_line);
}

CommandResult command_wqueue(Program& program, CommandLink& link) {
    return switch_view(program, link, wqueue_view, program.battle.current,
                       program.settings.warrior_count, warrior_line);
}

CommandResult command_pspace(Program& program, CommandLink& link) {
    if (!argument_is_off(link)) program.cdb.viewed_warrior = chosen_warrior(program, link);
    return switch_view(program, link, pspace_view, 0, program.settings.pspace_size, pspace_line);
}
