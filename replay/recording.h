// The recording of one round: the library's observer that turns every
// executed instruction and every cell it touched into a compact stream of
// steps, grouped in cycles, together with the map of the core that the
// picture and the page draw.
//
// Cycles. A cycle is one turn of every living warrior: a new cycle begins
// when a warrior moves that has already moved in the current one. Cycle 1
// begins with the round's first instruction; "after cycle c" is the state
// once every step of cycles 1 .. c has been applied, and "after cycle 0" the
// core as loaded.
//
// The map. Each cell has an owner, the warrior that last wrote or executed
// it (loading a warrior's code counts as writing it), and a mark: untouched,
// written (also for increments and decrements) or executed. Reads change
// neither; every access, reads included, sets the cell's last touch (the
// warrior, the kind of access and the cycle), which the page shows on hover.
//
// The step stream. One record per executed instruction:
//   a byte: the warrior (bits 0-5), 0x40 when its process count changed,
//           0x80 when the step begins a new cycle;
//   zigzag varint: pc minus the warrior's previous pc, folded into
//           -core_size/2 .. core_size/2 (the first one is from its start);
//   with 0x40, zigzag varint: the change of its process count;
//   for each cell access after the execution itself, in the order they
//           happened: varint (zigzag(address - pc, folded) << 3 | kind),
//           kind 1 read, 2 write, 3 increment, 4 decrement;
//   a 0 byte.
// The page decodes the same stream (page/replay.js).
//
// The limit. The stream is kept in chunks of about CHUNK_BYTES that begin at
// a cycle; when the kept chunks pass the limit, the oldest are dropped and
// folded into the base state, so that memory stays bounded and the recording
// keeps the last cycles of the round (trimmed() tells, and the page and the
// program say so).
#pragma once

#include <zelkor/zelkor.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

enum class Mark : uint8_t { Untouched = 0, Written = 1, Executed = 2 };

// The kinds of the step stream, and of a cell's last touch.
enum TouchKind : uint8_t {
    TOUCH_NONE = 0,
    TOUCH_READ = 1,
    TOUCH_WRITE = 2,
    TOUCH_INCREMENT = 3,
    TOUCH_DECREMENT = 4,
    TOUCH_EXECUTE = 5,
};

// The map of the core and where each warrior stands, after some cycle.
struct CoreState {
    int64_t cycle = 0;                 // cycles applied
    std::vector<uint8_t> owner;        // warrior + 1; 0: none
    std::vector<uint8_t> mark;         // Mark
    std::vector<uint8_t> toucher;      // warrior + 1 of the last touch; 0: none
    std::vector<uint8_t> touch;        // TouchKind of the last touch
    std::vector<int64_t> touch_cycle;  // cycle of the last touch (0: loaded)
    std::vector<int32_t> last_pc;      // per warrior: address of its last instruction (or start)
    std::vector<int32_t> processes;    // per warrior
};

// One executed instruction.
struct Step {
    static constexpr int MAX_ACCESSES = 12;  // an instruction touches at most 7 cells
    int warrior = 0;
    int32_t pc = 0;
    bool new_cycle = false;
    int32_t processes = 0;  // the warrior's process count after it
    int access_count = 0;
    struct Access {
        uint8_t kind;  // TOUCH_READ .. TOUCH_DECREMENT
        int32_t address;
    } accesses[MAX_ACCESSES];
};

// Applies a step of cycle `cycle` to a state.
void apply(CoreState& state, const Step& step, int64_t cycle);

// Reads a step stream against the state it starts from; the state's last_pc
// and processes are used and updated, the cells are not touched.
class StepReader {
  public:
    StepReader(std::string_view stream, int32_t core_size, CoreState& state);
    bool next(Step& step);  // false at the end; throws on a malformed stream
  private:
    std::string_view stream_;
    size_t at_ = 0;
    int32_t core_size_;
    CoreState& state_;
};

class Recording : public zelkor::RoundObserver {
  public:
    static constexpr size_t CHUNK_BYTES = 64 * 1024;
    static constexpr size_t DEFAULT_LIMIT = 16 * 1024 * 1024;

    // `warriors` in battle order, on a core of `core_size` cells; the step
    // stream kept is at most about `limit` bytes.
    Recording(std::span<const zelkor::Warrior> warriors, int32_t core_size,
              size_t limit = DEFAULT_LIMIT);

    void round_started(std::span<const int32_t> positions) override;
    void executing(int warrior, int32_t pc, int64_t step) override;
    void accessed(int warrior, zelkor::Access access, int32_t address) override;
    void executed(int warrior, int32_t processes) override;
    void died(int warrior, int64_t step) override;

    int32_t core_size() const { return core_size_; }
    int warrior_count() const { return static_cast<int>(lengths_.size()); }
    const std::vector<int32_t>& positions() const { return positions_; }
    const std::vector<int32_t>& lengths() const { return lengths_; }

    int64_t cycles() const { return live_.cycle; }  // cycles begun
    int64_t steps() const { return steps_; }
    // Per warrior: the cycle it died in, or -1 if it lived to the end.
    const std::vector<int64_t>& died_in_cycle() const { return died_in_cycle_; }

    // The map after the last step (for the picture).
    const CoreState& final_state() const { return live_; }

    // The kept part: the state it starts from (after cycle base().cycle) and
    // its step stream.
    const CoreState& base() const { return base_; }
    std::string stream() const;
    size_t stream_size() const { return kept_bytes_; }
    bool trimmed() const { return base_.cycle > 0; }
    size_t limit() const { return limit_; }

  private:
    void begin_cycle();
    void finish_step();

    int32_t core_size_;
    size_t limit_;
    std::vector<int32_t> lengths_, starts_, positions_;
    CoreState live_, base_;
    std::vector<uint8_t> moved_;  // per warrior: has moved in the current cycle
    std::vector<int64_t> died_in_cycle_;
    int64_t steps_ = 0;

    Step step_;
    bool in_step_ = false;
    std::deque<std::string> chunks_;
    size_t kept_bytes_ = 0;
};

}  // namespace replay
