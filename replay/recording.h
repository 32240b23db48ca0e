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
// Contents. Each cell also has its contents, the instruction it holds, as
// the page may show them: a warrior's code can be hidden, and then so is
// every cell it loaded or wrote, and every cell written by an instruction
// that read or executed a hidden cell (a visible warrior copying hidden code
// must not show it). Hidden contents are kept as HIDDEN_CODE only.
//
// The step stream. One record per executed instruction:
//   a byte: the warrior (bits 0-5), 0x40 when its process count changed,
//           0x80 when the step begins a new cycle;
//   zigzag varint: pc minus the warrior's previous pc, folded into
//           -core_size/2 .. core_size/2 (the first one is from its start);
//   with 0x40, zigzag varint: the change of its process count;
//   for each cell access after the execution itself, in the order they
//           happened: varint (zigzag(address - pc, folded) << 3 | kind),
//           kind 1 read, 2 write, 3 increment, 4 decrement; after a write,
//           an increment or a decrement, the cell's contents once the
//           instruction is done, against what it held before (the contents
//           left by an earlier access of the same step, else the state's):
//             a byte of flags: 1 the code follows (a byte), 2 the modes (a
//             byte), 4 the A-number, 8 the B-number (zigzag varints of the
//             change, folded as above); 16 alone: the contents are hidden
//             (nothing follows); 0: unchanged;
//   a 0 byte.
// The page decodes the same stream (page/replay.js).
//
// The limit. The stream is kept in chunks of about CHUNK_BYTES that begin at
// a cycle; when the kept chunks, as the page writes them (base64, four bytes
// for three), pass the limit, the oldest are dropped and folded into the
// base state, so that memory stays bounded and the recording keeps the last
// cycles of the round (trimmed() tells, and the page and the program say
// so). The program thus holds the limit's three quarters of steps, the two
// maps and a chunk; the page is the limit plus the starting map and its
// own code.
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

// A cell's contents: code = opcode * 8 + modifier (the library's indices),
// modes = A-mode * 8 + B-mode (indices in "#$@<>*{}"), the numbers folded
// into the core; code HIDDEN_CODE (and nothing else) when hidden.
struct Contents {
    static constexpr uint8_t HIDDEN_CODE = 255;
    uint8_t code = 12 * 8 + 4;  // DAT.F
    uint8_t modes = 1 * 8 + 1;  // $ $
    int32_t a = 0, b = 0;
    bool hidden() const { return code == HIDDEN_CODE; }
    static Contents hidden_contents() { return Contents{HIDDEN_CODE, 1 * 8 + 1, 0, 0}; }
    static Contents of(const zelkor::Instruction& instruction);
    friend bool operator==(const Contents&, const Contents&) = default;
};

// The text of a cell as the page shows it ("MOV.I $0, $1"; numbers above
// half the core as negative offsets; no modifier for ICWS'88).
std::string contents_text(const Contents& contents, int32_t core_size, bool icws88 = false);

// The map of the core and where each warrior stands, after some cycle.
struct CoreState {
    int64_t cycle = 0;                 // cycles applied
    std::vector<uint8_t> owner;        // warrior + 1; 0: none
    std::vector<uint8_t> mark;         // Mark
    std::vector<uint8_t> toucher;      // warrior + 1 of the last touch; 0: none
    std::vector<uint8_t> touch;        // TouchKind of the last touch
    std::vector<int64_t> touch_cycle;  // cycle of the last touch (0: loaded)
    std::vector<Contents> contents;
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
        Contents contents;  // after the step, for writes, increments and decrements
    } accesses[MAX_ACCESSES];
};

// Applies a step of cycle `cycle` to a state.
void apply(CoreState& state, const Step& step, int64_t cycle);

// Reads a step stream against the state it starts from; the state's last_pc
// and processes are used and updated, the cells are read (for the contents'
// changes) but not changed: apply() does that.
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
    // stream kept is at most about `limit` bytes as the page writes it (0:
    // no steps are kept, only the map). `hidden[w]`: warrior w's code is
    // hidden (missing entries: shown).
    Recording(std::span<const zelkor::Warrior> warriors, int32_t core_size,
              size_t limit = DEFAULT_LIMIT, std::vector<bool> hidden = {});

    void round_started(std::span<const int32_t> positions) override;
    void core_loaded(std::span<const zelkor::Instruction> core) override;
    void executing(int warrior, int32_t pc, int64_t step) override;
    void accessed(int warrior, zelkor::Access access, int32_t address) override;
    void changed(int warrior, int32_t address, const zelkor::Instruction& contents) override;
    void executed(int warrior, int32_t processes) override;
    void died(int warrior, int64_t step) override;

    int32_t core_size() const { return core_size_; }
    int warrior_count() const { return static_cast<int>(lengths_.size()); }
    const std::vector<int32_t>& positions() const { return positions_; }
    const std::vector<int32_t>& lengths() const { return lengths_; }
    const std::vector<int32_t>& starts() const { return starts_; }
    bool hidden(int warrior) const { return hidden_[warrior] != 0; }
    // Warrior w's code as loaded (empty when hidden).
    const std::vector<Contents>& code(int warrior) const { return code_[warrior]; }

    int64_t cycles() const { return live_.cycle; }  // cycles begun
    int64_t steps() const { return steps_; }
    // Per warrior: the cycle it died in, or -1 if it lived to the end.
    const std::vector<int64_t>& died_in_cycle() const { return died_in_cycle_; }

    // The map after the last step (for the picture).
    const CoreState& final_state() const { return live_; }

    // The kept part: the state it starts from (after cycle base().cycle) and
    // its step stream, whole or chunk by chunk.
    const CoreState& base() const { return base_; }
    std::string stream() const;
    const std::deque<std::string>& chunks() const { return chunks_; }
    size_t stream_size() const { return kept_bytes_; }
    bool trimmed() const { return base_.cycle > 0; }
    size_t limit() const { return limit_; }

  private:
    void begin_cycle();
    void finish_step();

    int32_t core_size_;
    size_t limit_;
    size_t kept_limit_;  // of raw stream bytes
    std::vector<int32_t> lengths_, starts_, positions_;
    std::vector<uint8_t> hidden_;
    std::vector<std::vector<Contents>> code_;
    bool tainted_ = false;  // the current step read or executed hidden contents
    int next_change_ = 0;   // the access the next changed() is for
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
