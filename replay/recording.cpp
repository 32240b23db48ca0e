// The recording of one round (see recording.h for the stream and the map).
#include "recording.h"

#include <algorithm>
#include <string_view>
#include <stdexcept>

#include "varint.h"

namespace replay {
namespace {

// d folded into -size/2 .. size/2, so that nearby addresses make small numbers.
int64_t fold_delta(int64_t d, int32_t size) {
    // With a size of 8000, 7990 becomes -10 and -7995 becomes 5, while 4000 stays as it is. The
    // first two steps are needed because % keeps the sign of d.
    d %= size;
    if (d < 0) d += size;
    if (d > size / 2) d -= size;
    return d;
}

// Wraps any sum back into 0 .. size - 1: -1 in a core of 8000 is 7999. The 64-bit parameter lets
// callers add before folding.
int32_t fold_address(int64_t a, int32_t size) {
    a %= size;
    return static_cast<int32_t>(a < 0 ? a + size : a);
}

// A read updates only the last-touch fields; owner and mark, which give the map its colours, keep
// the last write or execution. Warriors are stored as index + 1 so that 0 can mean none.
void touch(CoreState& state, int32_t address, int warrior, uint8_t kind, int64_t cycle) {
    state.toucher[address] = static_cast<uint8_t>(warrior + 1);
    state.touch[address] = kind;
    state.touch_cycle[address] = cycle;
    if (kind == TOUCH_READ) return;
    state.owner[address] = static_cast<uint8_t>(warrior + 1);
    state.mark[address] =
        static_cast<uint8_t>(kind == TOUCH_EXECUTE ? Mark::Executed : Mark::Written);
}

uint8_t touch_kind(zelkor::Access access) {
    switch (access) {
        case zelkor::Access::Read: return TOUCH_READ;
        case zelkor::Access::Write: return TOUCH_WRITE;
        case zelkor::Access::Increment: return TOUCH_INCREMENT;
        case zelkor::Access::Decrement: return TOUCH_DECREMENT;
        case zelkor::Access::Execute: return TOUCH_EXECUTE;
    }
    return TOUCH_NONE;
}

// These are the kinds that carry contents in the stream. The encoder and StepReader::next() both
// ask here, so a change affects the stream format on both sides.
bool changes_contents(uint8_t kind) {
    return kind == TOUCH_WRITE || kind == TOUCH_INCREMENT || kind == TOUCH_DECREMENT;
}

// What access i of a step finds in its cell: the contents an earlier access
// of the step left there, or the state's.
const Contents& contents_before(const Step& step, int i, const CoreState& state) {
    const int32_t address = step.accesses[i].address;
    // The search runs backwards so that the latest change wins when a step changes one cell more
    // than once.
    for (int j = i - 1; j >= 0; --j)
        if (step.accesses[j].address == address && changes_contents(step.accesses[j].kind))
            return step.accesses[j].contents;
    return state.contents[address];
}

// The four CHANGED bits can be combined in one byte; NOW_HIDDEN stands alone and no fields follow
// it.
constexpr uint8_t CHANGED_CODE = 1, CHANGED_MODES = 2, CHANGED_A = 4, CHANGED_B = 8,
                  NOW_HIDDEN = 16;

void encode_contents(std::string& out, const Contents& now, const Contents& before,
                     int32_t size) {
    if (now.hidden()) {
        // A cell that stays hidden is written as 0, "nothing changed": the reader starts from the
        // earlier contents, which are hidden already.
        out.push_back(static_cast<char>(before.hidden() ? 0 : NOW_HIDDEN));
        return;
    }
    const uint8_t flags = (now.code != before.code ? CHANGED_CODE : 0) |
                          (now.modes != before.modes ? CHANGED_MODES : 0) |
                          (now.a != before.a ? CHANGED_A : 0) | (now.b != before.b ? CHANGED_B : 0);
    out.push_back(static_cast<char>(flags));
    if (flags & CHANGED_CODE) out.push_back(static_cast<char>(now.code));
    if (flags & CHANGED_MODES) out.push_back(static_cast<char>(now.modes));
    if (flags & CHANGED_A) put_varint(out, zigzag(fold_delta(int64_t{now.a} - before.a, size)));
    if (flags & CHANGED_B) put_varint(out, zigzag(fold_delta(int64_t{now.b} - before.b, size)));
}

// The state passed as before must not have this step applied yet, since every difference is taken
// against it.
void encode(std::string& out, const Step& step, const CoreState& before, int32_t size) {
    const bool processes_changed = step.processes != before.processes[step.warrior];
    // The warrior takes the low six bits: warrior 2 with both flags set gives 0xc2.
    out.push_back(static_cast<char>(step.warrior | (processes_changed ? 0x40 : 0) |
                                    (step.new_cycle ? 0x80 : 0)));
    put_varint(out, zigzag(fold_delta(int64_t{step.pc} - before.last_pc[step.warrior], size)));
    if (processes_changed)
        put_varint(out, zigzag(int64_t{step.processes} - before.processes[step.warrior]));
    for (int i = 0; i < step.access_count; ++i) {
        const auto& access = step.accesses[i];
        // The low three bits hold the kind and the rest the distance from the pc. The kind of a
        // recorded access is not 0, so the word is never 0 and the closing 0 byte can end the
        // list.
        put_varint(out,
                   zigzag(fold_delta(int64_t{access.address} - step.pc, size)) << 3 | access.kind);
        if (changes_contents(access.kind))
            encode_contents(out, access.contents, contents_before(step, i, before), size);
    }
    out.push_back(0);
}

}  // namespace

Contents Contents::of(const zelkor::Instruction& instruction) {
    static constexpr std::string_view MODES = "#$@<>*{}";
    const size_t a = MODES.find(instruction.a_mode), b = MODES.find(instruction.b_mode);
    Contents contents;
    // Opcode 1 with modifier 4 packs to 12, which contents_text() unpacks as ADD.F. Modes are
    // packed the same way by their position in MODES, and an unknown mode character counts as 1,
    // the direct mode $.
    contents.code = static_cast<uint8_t>(instruction.opcode * 8 + (instruction.modifier & 7));
    contents.modes = static_cast<uint8_t>((a == std::string_view::npos ? 1 : a) * 8 +
                                          (b == std::string_view::npos ? 1 : b));
    contents.a = instruction.a_value;
    contents.b = instruction.b_value;
    return contents;
}

std::string contents_text(const Contents& contents, int32_t core_size, bool icws88) {
    static const char* const OPCODES[] = {"MOV", "ADD", "SUB", "MUL", "DIV", "MOD", "JMZ",
                                          "JMN", "DJN", "CMP", "SLT", "SPL", "DAT", "JMP",
                                          "SEQ", "SNE", "NOP", "LDP", "STP"};
    static const char* const MODIFIERS[] = {"A", "B", "AB", "BA", "F", "X", "I", ""};
    static constexpr char MODES[] = "#$@<>*{}";
    if (contents.hidden()) return "(hidden)";
    const int opcode = contents.code >> 3;
    // Values above half the core are shown as negative: in a core of 8000, 7999 prints as -1 and
    // 4000 as 4000.
    auto shown = [core_size](int32_t value) {
        return std::to_string(value > core_size / 2 ? int64_t{value} - core_size : value);
    };
    std::string text = opcode < 19 ? OPCODES[opcode] : "???";
    if (!icws88 && (contents.code & 7) < 7) text += std::string(".") + MODIFIERS[contents.code & 7];
    text += ' ';
    text += MODES[(contents.modes >> 3) & 7];
    text += shown(contents.a) + ", ";
    text += MODES[contents.modes & 7];
    text += shown(contents.b);
    return text;
}

// The execution is marked first and the accesses follow in order, so a step that writes to its own
// cell leaves it marked as written, while one that only reads it leaves it executed.
void apply(CoreState& state, const Step& step, int64_t cycle) {
    touch(state, step.pc, step.warrior, TOUCH_EXECUTE, cycle);
    for (int i = 0; i < step.access_count; ++i) {
        const auto& access = step.accesses[i];
        touch(state, access.address, step.warrior, access.kind, cycle);
        if (changes_contents(access.kind)) state.contents[access.address] = access.contents;
    }
    state.last_pc[step.warrior] = step.pc;
    state.processes[step.warrior] = step.processes;
    state.cycle = cycle;
}

StepReader::StepReader(std::string_view stream, int32_t core_size, CoreState& state)
    : stream_(stream), core_size_(core_size), state_(state) {}

// Decodes one step and advances only last_pc and processes in the shared state. The caller must
// apply() the step before calling again, because later contents are read as differences from the
// cells in that state. Returns false at the end of the stream and throws on a malformed or
// truncated one.
bool StepReader::next(Step& step) {
    if (at_ >= stream_.size()) return false;
    const auto head = static_cast<uint8_t>(stream_[at_++]);
    step.warrior = head & 0x3f;
    step.new_cycle = (head & 0x80) != 0;
    // The warrior number comes from the stream and indexes the state's vectors below, so it is
    // checked first.
    if (step.warrior >= static_cast<int>(state_.last_pc.size()))
        throw std::runtime_error("malformed recording");
    step.pc = fold_address(
        int64_t{state_.last_pc[step.warrior]} + unzigzag(get_varint(stream_, at_)), core_size_);
    step.processes = state_.processes[step.warrior];
    if (head & 0x40)
        step.processes = static_cast<int32_t>(step.processes + unzigzag(get_varint(stream_, at_)));
    step.access_count = 0;
    for (;;) {
        const uint64_t word = get_varint(stream_, at_);
        if (word == 0) break;
        const auto kind = static_cast<uint8_t>(word & 7);
        // The count is tested before the entry is taken, so a long list cannot run past the
        // accesses array.
        if (kind < TOUCH_READ || kind > TOUCH_DECREMENT || step.access_count == Step::MAX_ACCESSES)
            throw std::runtime_error("malformed recording");
        auto& access = step.accesses[step.access_count];
        access.kind = kind;
        access.address = fold_address(int64_t{step.pc} + unzigzag(word >> 3), core_size_);
        if (changes_contents(kind)) {
            // The entry's address is already set, which contents_before() needs, while
            // access_count is raised only at the end, so that the search sees just the earlier
            // accesses.
            const Contents& before = contents_before(step, step.access_count, state_);
            Contents now = before;
            if (at_ >= stream_.size()) throw std::runtime_error("truncated recording");
            const auto flags = static_cast<uint8_t>(stream_[at_++]);
            if (flags == NOW_HIDDEN) {
                now = Contents::hidden_contents();
            } else {
                if (flags & ~(CHANGED_CODE | CHANGED_MODES | CHANGED_A | CHANGED_B))
                    throw std::runtime_error("malformed recording");
                if (flags & CHANGED_CODE) {
                    if (at_ >= stream_.size()) throw std::runtime_error("truncated recording");
                    now.code = static_cast<uint8_t>(stream_[at_++]);
                }
                if (flags & CHANGED_MODES) {
                    if (at_ >= stream_.size()) throw std::runtime_error("truncated recording");
                    now.modes = static_cast<uint8_t>(stream_[at_++]);
                }
                if (flags & CHANGED_A)
                    now.a = fold_address(int64_t{now.a} + unzigzag(get_varint(stream_, at_)),
                                         core_size_);
                if (flags & CHANGED_B)
                    now.b = fold_address(int64_t{now.b} + unzigzag(get_varint(stream_, at_)),
                                         core_size_);
            }
            access.contents = now;
        }
        ++step.access_count;
    }
    state_.last_pc[step.warrior] = step.pc;
    state_.processes[step.warrior] = step.processes;
    return true;
}

// A hidden list shorter than the warriors leaves the rest visible. kept_limit_ is three quarters
// of the limit, so 1000 gives 750; dividing first keeps the product from overflowing.
Recording::Recording(std::span<const zelkor::Warrior> warriors, int32_t core_size, size_t limit,
                     std::vector<bool> hidden)
    : core_size_(core_size), limit_(limit), kept_limit_(limit / 4 * 3) {
    for (size_t w = 0; w < warriors.size(); ++w) {
        lengths_.push_back(warriors[w].length());
        starts_.push_back(warriors[w].start());
        hidden_.push_back(w < hidden.size() && hidden[w] ? 1 : 0);
    }
    const size_t count = lengths_.size();
    code_.assign(count, {});
    const size_t cells = static_cast<size_t>(core_size);
    live_.owner.assign(cells, 0);
    live_.mark.assign(cells, 0);
    live_.toucher.assign(cells, 0);
    live_.touch.assign(cells, TOUCH_NONE);
    live_.touch_cycle.assign(cells, 0);
    live_.contents.assign(cells, Contents{});
    live_.last_pc.assign(count, 0);
    live_.processes.assign(count, 0);
    moved_.assign(count, 0);
    // -1 means that no death has been recorded.
    died_in_cycle_.assign(count, -1);
    positions_.assign(count, 0);
    base_ = live_;
}

// Must run before core_loaded(), which uses the positions stored here to find each warrior's
// cells.
void Recording::round_started(std::span<const int32_t> positions) {
    for (size_t w = 0; w < lengths_.size() && w < positions.size(); ++w) {
        positions_[w] = positions[w];
        // Loading writes the code: the warrior owns its cells from the start.
        const int32_t length = std::min(lengths_[w], core_size_);
        for (int32_t i = 0; i < length; ++i) {
            const int32_t address = fold_address(int64_t{positions[w]} + i, core_size_);
            live_.owner[address] = static_cast<uint8_t>(w + 1);
            live_.mark[address] = static_cast<uint8_t>(Mark::Written);
        }
        live_.last_pc[w] = fold_address(int64_t{positions[w]} + starts_[w], core_size_);
        live_.processes[w] = 1;
    }
    base_ = live_;
}

// Takes the contents of the whole core, then goes over each warrior's cells: a hidden warrior's
// are replaced by the hidden value, another's are also copied to code_. base_ is taken last so
// that it holds the same masked contents.
void Recording::core_loaded(std::span<const zelkor::Instruction> core) {
    const size_t cells = std::min(core.size(), live_.contents.size());
    for (size_t a = 0; a < cells; ++a) live_.contents[a] = Contents::of(core[a]);
    for (size_t w = 0; w < lengths_.size(); ++w) {
        const int32_t length = std::min(lengths_[w], core_size_);
        code_[w].clear();
        for (int32_t i = 0; i < length; ++i) {
            const int32_t address = fold_address(int64_t{positions_[w]} + i, core_size_);
            if (hidden_[w])
                live_.contents[address] = Contents::hidden_contents();
            else
                code_[w].push_back(live_.contents[address]);
        }
    }
    base_ = live_;
}

void Recording::begin_cycle() {
    std::fill(moved_.begin(), moved_.end(), 0);
    ++live_.cycle;
    // A chunk ends at a cycle, so that dropping it leaves whole cycles.
    if (chunks_.empty() || chunks_.back().size() >= CHUNK_BYTES) chunks_.emplace_back();
    // The oldest chunks are replayed into base_ before they are dropped, so base_ followed by the
    // remaining chunks still leads to live_. The last chunk always stays, since finish_step()
    // appends to it.
    while (kept_bytes_ > kept_limit_ && chunks_.size() > 1) {
        StepReader reader(chunks_.front(), core_size_, base_);
        Step step;
        int64_t cycle = base_.cycle;
        while (reader.next(step)) {
            if (step.new_cycle) ++cycle;
            apply(base_, step, cycle);
        }
        kept_bytes_ -= chunks_.front().size();
        chunks_.pop_front();
    }
}

void Recording::executing(int warrior, int32_t pc, int64_t) {
    // A step still open here had no executed() call; it is stored before step_ is reused.
    if (in_step_) finish_step();
    if (warrior < 0 || warrior >= warrior_count()) throw std::logic_error("bad warrior index");
    step_.warrior = warrior;
    step_.pc = pc;
    step_.access_count = 0;
    step_.processes = live_.processes[warrior];
    // A cycle begins when a warrior moves for the second time since the last one began: in the
    // order 0, 1, 0 the third step opens cycle 2. If warrior 1 is dead, each step of warrior 0
    // opens a new one.
    step_.new_cycle = moved_[warrior] != 0 || steps_ == 0;
    if (step_.new_cycle) begin_cycle();
    moved_[warrior] = 1;
    in_step_ = true;
    next_change_ = 0;
    // A step is tainted when its warrior is hidden or it executes a hidden cell; accessed() adds
    // the touching of one. changed() then hides what the step writes, so hidden code does not show
    // through a copy.
    tainted_ = hidden_[warrior] != 0 || live_.contents[pc].hidden();
}

void Recording::accessed(int, zelkor::Access access, int32_t address) {
    // The execution itself is the step's pc.
    if (!in_step_ || access == zelkor::Access::Execute) return;
    if (address < 0 || address >= core_size_) throw std::logic_error("bad address");
    // This comes before the limit on accesses, so an access too many to be stored still taints the
    // step.
    if (live_.contents[address].hidden()) tainted_ = true;
    if (step_.access_count < Step::MAX_ACCESSES) {
        auto& entry = step_.accesses[step_.access_count];
        entry.kind = touch_kind(access);
        entry.address = address;
        // Until changed() tells, the cell holds what it held.
        if (changes_contents(entry.kind))
            entry.contents = contents_before(step_, step_.access_count, live_);
        ++step_.access_count;
    }
}

void Recording::changed(int, int32_t address, const zelkor::Instruction& contents) {
    if (!in_step_) return;
    // Reports of changes are paired in order with the accesses that can change a cell, skipping
    // reads. If the address does not match, the report is dropped and the entry keeps the contents
    // it was given in accessed().
    while (next_change_ < step_.access_count &&
           !changes_contents(step_.accesses[next_change_].kind))
        ++next_change_;
    if (next_change_ >= step_.access_count ||
        step_.accesses[next_change_].address != address)
        return;
    step_.accesses[next_change_++].contents =
        tainted_ ? Contents::hidden_contents() : Contents::of(contents);
}

void Recording::executed(int, int32_t processes) {
    if (!in_step_) return;
    step_.processes = processes;
    finish_step();
}

void Recording::died(int warrior, int64_t) {
    // The open step is finished first, so that the fatal step is part of the recording. The death
    // is dated by the recording's own cycle count, not by the argument.
    if (in_step_) finish_step();
    if (warrior >= 0 && warrior < warrior_count()) died_in_cycle_[warrior] = live_.cycle;
}

// Encoding comes before apply(), because the differences are taken against the state before the
// step. With a limit of 0 nothing is stored, but live_ still follows the round.
void Recording::finish_step() {
    if (limit_ > 0) {
        std::string& chunk = chunks_.back();
        const size_t before = chunk.size();
        encode(chunk, step_, live_, core_size_);
        kept_bytes_ += chunk.size() - before;
    }
    apply(live_, step_, live_.cycle);
    ++steps_;
    in_step_ = false;
}

// Joins the kept chunks only. Once chunks have been dropped, the stream continues from base_ and
// not from the freshly loaded core, so a reader has to start with that state.
std::string Recording::stream() const {
    std::string out;
    out.reserve(kept_bytes_);
    for (const auto& chunk : chunks_) out += chunk;
    return out;
}

}  // namespace replay
