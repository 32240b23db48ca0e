// A battle stopped by hand for the debugger's in-process tests: a default
// core of fill cells, two (or more) warriors with one process each, and a
// helper that enters the debugger with a command script on its standard input.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "debugger/cdb.h"
#include "tests/support.h"

struct StoppedBattle {
    Program program;

    explicit StoppedBattle(int warrior_count = 2) {
        RunSettings& s = program.settings;
        s.core_size = 8000;
        s.pspace_size = 500;
        s.min_distance = 100;
        s.max_processes = 64;
        s.rounds = 3;
        s.warrior_count = warrior_count;
        BattleState& b = program.battle;
        b.core = std::make_unique<CoreCell[]>(s.core_size);
        for (int32_t i = 0; i < s.core_size; ++i) b.core[i] = program.run.fill_cell;
        b.queue_size = int64_t{s.max_processes} * warrior_count + 1;
        b.queue_buffer = std::make_unique<int32_t[]>(b.queue_size);
        b.round = 1;
        b.alive = warrior_count;
        b.budget = int64_t{s.max_cycles} * warrior_count;
        b.current = 0;
        b.first = 0;
        b.previous = warrior_count - 1;
        for (int w = 0; w < warrior_count; ++w) {
            Warrior& warrior = program.warriors[w];
            warrior.name = "W" + std::to_string(w);
            warrior.next = (w + 1) % warrior_count;
            warrior.last_result = s.core_size - 1;
            warrior.pspace_index = w;
            program.pspace.arrays[w].assign(s.pspace_size, 0);
            // Warrior w's window; its single process waits at its read end.
            int32_t window = static_cast<int32_t>(b.queue_size - 1 - (w + 1) * s.max_processes);
            warrior.queue.read = window;
            warrior.queue.write = window + 1;
            warrior.queue.count = 1;
            b.queue_buffer[window] = 1000 * w;
        }
        program.pspace.count = warrior_count;
        // Warrior 0 is the one executing: its process has left the queue.
        program.warriors[0].queue.read += 1;
        b.pc = 0;
    }

    // Queues another process for warrior w.
    void add_process(int w, int32_t address) {
        Warrior& warrior = program.warriors[w];
        BattleState& b = program.battle;
        b.queue_buffer[warrior.queue.write % b.queue_size] = address;
        warrior.queue.write = static_cast<int32_t>((warrior.queue.write + 1) % b.queue_size);
        warrior.queue.count += 1;
    }

    void put(int32_t address, Opcode op, Modifier mod, AddressMode am, int32_t a, AddressMode bm,
             int32_t b) {
        program.battle.core[address] = CoreCell{a, b, make_instruction(op, mod), am, bm, 0};
    }

    struct Entry {
        DebugState state = DEBUG_OFF;
        int exit_value = -1;  // the ProgramExit value, -1 when none was thrown
        std::string out;
        std::string err;
    };

    // Enters the debugger once with `script` on standard input.
    Entry enter(const std::string& script, const char* message = "") {
        CapturedStreams streams(program, script);
        Entry entry = enter_with(streams, message);
        return entry;
    }

    // Enters the debugger once on streams set up already (for several entries).
    Entry enter_with(CapturedStreams& streams, const char* message = "") {
        Entry entry;
        try {
            entry.state = enter_debugger(program, message);
        } catch (const ProgramExit& exit) {
            entry.exit_value = exit.value;
        }
        entry.out = streams.out();
        entry.err = streams.err();
        return entry;
    }
};
