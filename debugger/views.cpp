// The debugger's four views and their items: the core, a warrior's process
// queue, the queue of warriors and a warrior's P-space. Each view renders its
// items as text lines and names the core cell an item stands for.
#include "debugger/cdb_internal.h"
#include "disasm/disasm.h"

// The remainder in C++ takes the sign of the dividend, so size is added before a second remainder:
// -1 with size 8000 gives -1, then 7999. Results lie in 0 to size - 1. An empty or negative size
// gives 0 instead of a division by zero.
int32_t reduce_into(int64_t value, int64_t size) {
    if (size <= 0) return 0;
    return static_cast<int32_t>(((value % size) + size) % size);
}

int32_t reduce_into_view(const Program& program, int64_t value) {
    return reduce_into(value, program.cdb.view_size);
}

namespace {

// A queue buffer position moved on by `offset` entries, round the buffer's end.
int64_t queue_position(const Program& program, int64_t position, int64_t offset) {
    int64_t size = program.battle.queue_size;
    if (size <= 0) return 0;
    // Offsets may be negative: in a buffer of 10, position 0 moved by -1 is 9.
    return ((position + offset) % size + size) % size;
}

// Without a buffer the answer is address 0, so a view can still be drawn.
int32_t queue_at(const Program& program, int64_t position) {
    if (!program.battle.queue_buffer || program.battle.queue_size <= 0) return 0;
    return program.battle.queue_buffer[queue_position(program, position, 0)];
}

// Any address shown or used as a core index stays inside the core.
int32_t core_address(const Program& program, int64_t address) {
    return reduce_into(address, program.settings.core_size);
}

const CoreCell& core_cell(const Program& program, int32_t address) {
    return program.battle.core[core_address(program, address)];
}

// The reading side of store_pspace: cell 0 is last_result, and a cell outside the array reads as
// 0.
int32_t pspace_cell(const Program& program, int32_t warrior, int32_t index) {
    const Warrior& w = program.warriors[warrior];
    if (index == 0) return w.last_result;
    if (w.pspace_index < 0 || w.pspace_index >= MAX_WARRIORS) return 0;
    const std::vector<int32_t>& cells = program.pspace.arrays[w.pspace_index];
    return index > 0 && static_cast<size_t>(index) < cells.size() ? cells[index] : 0;
}

}  // namespace

// A number outside the warrior table, such as -1, selects the battle's current warrior.
int32_t viewed_warrior(const Program& program) {
    int32_t w = program.cdb.viewed_warrior;
    return w >= 0 && w < MAX_WARRIORS ? w : program.battle.current;
}

// k counts from 1, the entry at the read position. With a buffer of 8 and read at 7, k = 2 is at
// position 0.
int32_t queue_entry(const Program& program, int32_t warrior, int64_t k) {
    return queue_at(program, queue_position(program, program.warriors[warrior].queue.read, k - 1));
}

// The current warrior's next address is held in battle.pc; for the others it is the front of their
// queue.
int32_t next_address(const Program& program, int32_t warrior) {
    if (warrior == program.battle.current) return program.battle.pc;
    return queue_at(program, program.warriors[warrior].queue.read);
}

// Item 0 is battle.pc, so item 1 is the entry at the read position. A count of 3 thus covers pc
// and two queue entries.
int32_t process_address(const Program& program, int32_t item) {
    if (item == 0) return program.battle.pc;
    return queue_entry(program, viewed_warrior(program), item);
}

// At least 1, so item 0 exists even for an empty queue.
int32_t process_view_size(const Program& program, int32_t warrior) {
    int32_t count = program.warriors[warrior].queue.count;
    return count > 0 ? count : 1;
}

std::string process_line(const Program& program, int32_t index) {
    int32_t address = core_address(program, process_address(program, index));
    return text_printf("%-4d->%05d   %s\n", index, address,
                       format_cell(program, core_cell(program, address), true).c_str());
}

std::string warrior_line(const Program& program, int32_t index) {
    int32_t address = core_address(program, next_address(program, index));
    return text_printf("#%-2d:  %05d   %s\n", index, address,
                       format_cell(program, core_cell(program, address), true).c_str());
}

std::string pspace_line(const Program& program, int32_t index) {
    return text_printf("[%4d]=%-5d\n", index, pspace_cell(program, viewed_warrior(program), index));
}

// A null formatter stands for the core view, which is how leave_view selects it.
std::string item_line(const Program& program, int32_t index) {
    ItemFormatter formatter = program.cdb.item_formatter;
    if (formatter == nullptr) return format_core_line(program, core_address(program, index));
    return formatter(program, index);
}

// A P-space item has no core cell of its own; its number is used as a core address.
int32_t item_target(const Program& program, int32_t item) {
    switch (program.cdb.view) {
        case pqueue_view: return core_address(program, process_address(program, item));
        case wqueue_view: return core_address(program, next_address(program, item));
        case core_view:
        case pspace_view: break;
    }
    return core_address(program, item);
}

void leave_view(Program& program) {
    CdbState& cdb = program.cdb;
    // Must come first: item_target reads the view being left to turn a queue item into its core
    // address. The view, size and formatter must then all be set before show_items, which reduces
    // by the size and renders through the formatter.
    cdb.dot = item_target(program, cdb.dot);
    cdb.view = core_view;
    cdb.view_size = program.settings.core_size;
    cdb.item_formatter = nullptr;
    show_items(program, cdb.dot, cdb.dot);
}
