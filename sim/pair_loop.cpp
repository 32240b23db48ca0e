// The pair loop (pair_loop.h): a chunk of cycles of a circle of two warriors
// on CompactCells in one function, so that both queues' positions, the
// cycles left and the core's address stay in registers from turn to turn.
//
// Every turn ends by jumping to the label the next cell's tag selects (one
// table entry per tag), each label with a jump of its own for the branch
// predictor to learn; the label is found before the instruction runs. The
// instruction keys executed most on real hills (PAIR_KEYS below) have a
// label of their own that evaluates both operands and performs the
// instruction without a test of a mode or a modifier; every other key goes
// to the generic label, which switches on the modes and then on the family.
// Both run the same operand and operation templates as the other loops
// (engine_impl.h).
#include "sim/pair_loop.h"

#include <algorithm>
#include <array>

namespace sim_engine {

// One warrior's queue in the pair loop: its positions in the shared ring.
struct PairQueue {
    int32_t* read;
    int32_t* write;
    int32_t warrior;  // table index
};

// The engine as the pair loop's operations see it: a value in locals, so
// that the compiler keeps in registers what the instructions need. With
// kWraps, positions wrap at the end of the ring.
template <bool kWraps>
struct PairView {
    CompactCell* base;
    Number size;
    int32_t max_processes;
    uint32_t carried;
    Program* program;
    int32_t* ring_begin;
    int32_t* ring_end;
    SIM_INLINE CompactCell* cells() const { return base; }
};

template <bool kWraps>
SIM_INLINE void advance(const PairView<kWraps>& e, int32_t*& position) {
    ++position;
    if constexpr (kWraps)
        if (position == e.ring_end) position = e.ring_begin;
}

// The pair queues' operations for perform(): a count is what lies between
// the positions (no queue is ever full: the ring has room for every
// warrior's processes and one more), so a process lost or added needs no
// bookkeeping of its own.
template <bool kWraps>
SIM_INLINE void append(const PairView<kWraps>& e, PairQueue& q, Number address) {
    *q.write = static_cast<int32_t>(address);
    advance(e, q.write);
}
template <bool kWraps>
SIM_INLINE int64_t count_of(const PairView<kWraps>& e, const PairQueue& q) {
    const int64_t count = q.write - q.read;
    return count < 0 ? count + (e.ring_end - e.ring_begin) : count;
}
template <bool kWraps>
SIM_INLINE bool has_room(const PairView<kWraps>& e, const PairQueue& q) {
    return count_of(e, q) < e.max_processes;
}
SIM_INLINE void add_process(PairQueue&) {}
SIM_INLINE void lose_process(PairQueue&) {}

namespace {

// The numbered lists the generic label's switches are made from.
// clang-format off
#define PAIR_MODES(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(40) X(41) X(42) X(43) X(44) X(45) X(46) X(47) X(48) X(49) X(50) X(51) X(52) X(53) X(54) X(55) X(56) X(57) X(58) X(59) X(60) X(61) X(62) X(63)
#define PAIR_FAMILIES(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(40) X(41) X(42) X(43) X(44) X(45) X(46) X(47) X(48) X(49) X(50) X(51) X(52) X(53) X(54) X(55) X(56) X(57) X(58) X(59) X(60) X(61) X(62) X(63) X(64) X(65) X(66) X(67) X(68) X(69) X(70) X(71) X(72) X(73) X(74) X(75) X(76) X(77)
// clang-format on

// The keys with a label of their own: the 160 executed most, the most
// executed first, ranked by their average share of the instructions of 80
// battles each of '94 (94nop), '88 and lp hill warriors (together 98.9 % of
// the instructions executed there). Keys are family * 64 + A-mode * 8 +
// B-mode (engine_impl.h). The instrumented builds (sanitizers, fuzzing)
// define ZELKOR_PAIR_GENERIC_ONLY, since instrumenting 320 labels takes the
// compiler half an hour: every key then takes the generic label, which runs
// the same templates.
// clang-format off
#ifdef ZELKOR_PAIR_GENERIC_ONLY
#define PAIR_KEYS(X)
#else
#define PAIR_KEYS(X) X(457) X(3849) X(3977) X(3913) X(3979) X(459) X(449) X(3969) X(475) X(460) \
    X(3841) X(2697) X(2888) X(3843) X(3851) X(453) X(499) X(455) X(2891) X(3931) X(3968) X(3840) \
    X(458) X(641) X(777) X(3848) X(193) X(3971) X(2956) X(3904) X(2889) X(492) X(463) X(3844) \
    X(478) X(468) X(3974) X(454) X(3972) X(467) X(3847) X(3980) X(2506) X(2955) X(3857) X(508) \
    X(2894) X(3985) X(3976) X(2570) X(2698) X(461) X(1161) X(2825) X(3859) X(1025) X(2513) X(2819) \
    X(487) X(3928) X(4023) X(3940) X(2505) X(3929) X(2958) X(491) X(473) X(2945) X(192) X(3983) \
    X(695) X(451) X(2892) X(136) X(3401) X(2827) X(513) X(640) X(3854) X(502) X(3988) X(462) X(65) \
    X(466) X(2959) X(479) X(3937) X(3982) X(3585) X(194) X(3956) X(769) X(3884) X(3419) X(481) \
    X(2637) X(838) X(3852) X(3845) X(778) X(3936) X(497) X(3855) X(3846) X(511) X(3860) X(1162) \
    X(469) X(470) X(3975) X(2509) X(2953) X(2573) X(3862) X(503) X(2947) X(823) X(3873) X(4388) \
    X(1217) X(3842) X(486) X(4425) X(584) X(484) X(3402) X(2536) X(3410) X(506) X(2571) X(2441) \
    X(3863) X(3915) X(195) X(2578) X(2957) X(3963) X(137) X(465) X(2512) X(2890) X(2507) X(3856) \
    X(642) X(832) X(2569) X(2638) X(495) X(4009) X(1033) X(482) X(3943) X(2696) X(786) X(2572) \
    X(1282) X(2574) X(3434) X(3978) X(841)
#endif
// clang-format on

// A CompactCell's tag: instruction, mode indices and a trace flag of 0 or 1.
constexpr int TAG_COUNT = 1 << 15;

// A tag's two modes as in a key: A-mode * 8 + B-mode.
SIM_INLINE int modes_of_tag(unsigned tag) {
    return static_cast<int>(((tag >> 8) & 7) * 8 + ((tag >> 11) & 7));
}

// Every tag's label for either warrior's turn: the key's own label when it
// has one, else the generic one. Indexed by the whole tag, trace flag
// included (it plays no part in the dispatch), so that the tag needs no
// masking on the way.
struct PairDispatch {
    void* first[TAG_COUNT];
    void* second[TAG_COUNT];
    PairDispatch(void* first_generic, void* second_generic, const uint16_t* keys,
                 void* const* first_keys, void* const* second_keys, int key_count) {
        // Each instantiation of the loop builds its own table, perhaps on
        // several threads at once: nothing here is shared.
        std::array<int16_t, HANDLER_COUNT> label_of_key{};  // 1 + index in keys; 0: generic
        for (int i = 0; i < key_count; ++i) label_of_key[keys[i]] = static_cast<int16_t>(i + 1);
        for (int tag = 0; tag < TAG_COUNT; ++tag) {
            const int label = label_of_key[kCodeKey[tag & 0xff] + modes_of_tag(tag)];
            first[tag] = label ? first_keys[label - 1] : first_generic;
            second[tag] = label ? second_keys[label - 1] : second_generic;
        }
    }
};

// The operands of the instruction at pc with A-mode and B-mode `modes / 8`
// and `modes % 8`, by a switch (the generic label).
template <class View>
SIM_INLINE void evaluate_any(const View& e, int modes, Number pc, Number ir_a, Number ir_b,
                             Operands& o) {
    switch (modes) {
#define PAIR_EVALUATE_CASE(M) \
    case M: evaluate_operands<(M) / 8, (M) % 8>(e, pc, ir_a, ir_b, o); break;
        PAIR_MODES(PAIR_EVALUATE_CASE)
#undef PAIR_EVALUATE_CASE
        default: __builtin_unreachable();
    }
}

// The instruction of family `family`, by a switch (the generic label).
template <class View>
SIM_INLINE bool perform_any(const View& e, int family, PairQueue& q, Number pc, const Operands& o) {
    switch (family) {
#define PAIR_PERFORM_CASE(F) \
    case F: return perform<F>(e, q, pc, o);
        PAIR_FAMILIES(PAIR_PERFORM_CASE)
#undef PAIR_PERFORM_CASE
        default: __builtin_unreachable();
    }
}

}  // namespace

// The two warriors' turns alternate, so every label comes twice: once for
// the turn of the queue the chunk started with (suffix 1) and once for the
// other's (suffix 2), each naming its own queue's variables and the other's
// for the next turn, so that no state moves between registers from turn to
// turn. What a label computes for its instruction (the operands) is local to
// it: at a computed jump the compiler takes every variable that any label
// reads as live.
template <bool kWraps>
Exit run_pair_chunk_on(Engine<CompactCell>& engine, QueueState* first, int32_t chunk) {
    const PairView<kWraps> e{engine.cells(),  engine.size,    engine.max_processes,
                             engine.carried,  engine.program, engine.queue_begin,
                             engine.queue_end};
    CompactCell* const core = e.base;
    QueueState* const second = first->next;
    PairQueue q1{first->read, first->write, first->warrior};
    PairQueue q2{second->read, second->write, second->warrior};
    int32_t left = chunk;
    Number pc;
    uint64_t ir;  // the cell at pc as fetched (instruction_of)
    Exit exit = Exit::ChunkDone;
    int last = 1;  // whose turn came last: 1 or 2

#define PAIR_KEY_LABEL_1(K) &&key_1_##K,
#define PAIR_KEY_LABEL_2(K) &&key_2_##K,
#define PAIR_KEY(K) K,
    static void* const kKeyLabels1[] = {PAIR_KEYS(PAIR_KEY_LABEL_1) nullptr};
    static void* const kKeyLabels2[] = {PAIR_KEYS(PAIR_KEY_LABEL_2) nullptr};
    static const uint16_t kKeys[] = {PAIR_KEYS(PAIR_KEY) 0};
    static const PairDispatch dispatch(&&generic_1, &&generic_2, kKeys, kKeyLabels1, kKeyLabels2,
                                       static_cast<int>(sizeof kKeys / sizeof kKeys[0]) - 1);

    // The turn of queue T: its next address, its cell, the cell's label.
#define PAIR_TURN(T, WHICH)                   \
    do {                                      \
        pc = static_cast<Number>(*q##T.read); \
        advance(e, q##T.read);                \
        ir = instruction_of(core[pc]);        \
        goto* dispatch.WHICH[tag_of(ir)];     \
    } while (0)
    // Queue S's instruction, then the turn of queue T, whose label is found
    // before the instruction runs, so that the jump there need not wait
    // for the loads that find it: the instruction appends only to its own
    // queue, and only MOV.I (CHANGES) can change a cell's label, which is
    // then found again when it wrote the next turn's cell. The next cell's
    // numbers are read after the instruction. At the end: S's last process
    // died, or the chunk is done.
#define PAIR_INSTRUCTION(EVALUATE, PERFORM, CHANGES, S, T, WHICH) \
    {                                                             \
        const Number next_pc = static_cast<Number>(*q##T.read);   \
        void* next_label = dispatch.WHICH[core[next_pc].tag];     \
        Operands o;                                               \
        EVALUATE;                                                 \
        if ((PERFORM) && q##S.read == q##S.write) {               \
            last = S;                                             \
            exit = Exit::LastProcessDied;                         \
            goto stopped;                                         \
        }                                                         \
        if (--left == 0) {                                        \
            last = S;                                             \
            goto stopped;                                         \
        }                                                         \
        advance(e, q##T.read);                                    \
        pc = next_pc;                                             \
        ir = instruction_of(core[pc]);                            \
        if ((CHANGES) && o.b_pointer == next_pc) [[unlikely]]     \
            next_label = dispatch.WHICH[tag_of(ir)];              \
        goto* next_label;                                         \
    }
#define PAIR_KEY_BLOCK(K, S, T, WHICH)                                               \
    key_##S##_##K : PAIR_INSTRUCTION((evaluate_operands<((K) >> 3) & 7, (K)&7>(      \
                                         e, pc, a_value_of(ir), b_value_of(ir), o)), \
                                     (perform<(K) / 64>(e, q##S, pc, o)),            \
                                     changes_handlers((K) / 64), S, T, WHICH)
#define PAIR_GENERIC_BLOCK(S, T, WHICH)                                                           \
    generic_##S                                                                                   \
        : PAIR_INSTRUCTION(                                                                       \
              (evaluate_any(e, modes_of_tag(tag_of(ir)), pc, a_value_of(ir), b_value_of(ir), o)), \
              (perform_any(e, kFamilyTables.family_of_code[tag_of(ir) & 0xff], q##S, pc, o)),     \
              true, S, T, WHICH)
#define PAIR_KEY_BLOCK_1(K) PAIR_KEY_BLOCK(K, 1, 2, second)
#define PAIR_KEY_BLOCK_2(K) PAIR_KEY_BLOCK(K, 2, 1, first)

    PAIR_TURN(1, first);

    PAIR_KEYS(PAIR_KEY_BLOCK_1)
    PAIR_KEYS(PAIR_KEY_BLOCK_2)
    PAIR_GENERIC_BLOCK(1, 2, second)
    PAIR_GENERIC_BLOCK(2, 1, first)

stopped:
    engine.chunk_left = left;
    engine.stop_queue = last == 1 ? first : second;
    engine.stop_pc = pc;
    // Without wrapping a position may have come to the end of the ring,
    // where the handlers would have wrapped it.
    if (q1.read == e.ring_end) q1.read = e.ring_begin;
    if (q1.write == e.ring_end) q1.write = e.ring_begin;
    if (q2.read == e.ring_end) q2.read = e.ring_begin;
    if (q2.write == e.ring_end) q2.write = e.ring_begin;
    first->read = q1.read;
    first->write = q1.write;
    first->count = static_cast<int32_t>(count_of(e, q1));
    second->read = q2.read;
    second->write = q2.write;
    second->count = static_cast<int32_t>(count_of(e, q2));
    return exit;
}

Exit run_pair_chunk(Engine<CompactCell>& e, QueueState* q, int32_t chunk, bool wraps) {
    return wraps ? run_pair_chunk_on<true>(e, q, chunk) : run_pair_chunk_on<false>(e, q, chunk);
}

int32_t pair_chunk_without_wrap(const Engine<CompactCell>& e, const QueueState* q, int32_t chunk) {
    int64_t cycles = chunk;
    for (const QueueState* w : {q, static_cast<const QueueState*>(q->next)}) {
        // Appends: at most cycles + 1 up to the end; takes: (cycles + 1) / 2.
        const int64_t write_room = e.queue_end - w->write;
        const int64_t read_room = e.queue_end - w->read;
        cycles = std::min({cycles, write_room - 1, 2 * read_room - 1});
    }
    return static_cast<int32_t>(cycles < 0 ? 0 : cycles);
}

}  // namespace sim_engine
