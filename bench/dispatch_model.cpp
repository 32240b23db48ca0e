// How predictable the pair loop's jumps are, by a model of an indirect-jump
// predictor run on the sequence of labels a battle executes. The pair loop
// ends every turn with a jump from the label of this warrior's instruction
// key to the label of the other warrior's next key; this program plays the
// rounds through the library's watching hook, keeps a copy of the core from
// its reports to know each executed instruction's key, and feeds the jumps
// (site: this turn's warrior and key; target: the next turn's) to two
// predictors:
//
//   last   a jump goes where it went last time from the same site (a
//          branch-target buffer alone);
//   tage   a predictor of tagged tables indexed by the site and the last
//          2, 4, 8, 16, 32 or 64 targets, the longest match predicting (the
//          kind of predictor current cores use for indirect jumps; the
//          model's sizes, 4096 entries per table, are its own).
//
// Every key counts as having a label of its own (in the pair loop 98.9 % of
// hill instructions do). The figures are the share of jumps each model
// mispredicts; compare them with the cycles per instruction bench/run
// measures for the same battles.
//
// Usage: zelkor_dispatch_model [-@ OPTIONS_FILE] [-f] [-8] [-r ROUNDS] [--seed N] A.red B.red [C.red D.red ...]
//        (pairs of warriors; each pair is one battle)
#include <zelkor/zelkor.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int mode_index(char mode) {
    switch (mode) {
        case '#': return 0;
        case '$': return 1;
        case '@': return 2;
        case '<': return 3;
        case '>': return 4;
        case '*': return 5;
        case '{': return 6;
        case '}': return 7;
        default: return 1;
    }
}

// An instruction's key: opcode, modifier and both modes (the model needs
// only that two cells with the same key share a label).
uint32_t key_of(const zelkor::Instruction& i) {
    return (uint32_t{i.opcode} * 8 + i.modifier) * 64 + mode_index(i.a_mode) * 8 +
           mode_index(i.b_mode);
}

uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

struct LastTarget {
    std::vector<uint32_t> table = std::vector<uint32_t>(1 << 16, ~0u);
    bool predict_and_learn(uint32_t site, uint32_t target) {
        uint32_t& slot = table[mix(site) & 0xffff];
        const bool hit = slot == target;
        slot = target;
        return hit;
    }
};

struct Tage {
    static constexpr int kTables = 6;
    static constexpr int kLengths[kTables] = {2, 4, 8, 16, 32, 64};
    static constexpr int kBits = 12;
    struct Entry {
        uint16_t tag = 0;
        uint32_t target = ~0u;
        uint8_t confidence = 0;
    };
    std::array<std::vector<Entry>, kTables> tables;
    LastTarget base;
    std::array<uint32_t, 64> history{};  // the last targets, newest at [head]
    int head = 0;

    Tage() {
        for (auto& t : tables) t.resize(1 << kBits);
    }
    uint64_t folded(int length) const {
        uint64_t h = 0;
        for (int i = 0; i < length; ++i) h = mix(h ^ history[(head - i + 64) % 64]);
        return h;
    }
    bool predict_and_learn(uint32_t site, uint32_t target) {
        int provider = -1;
        size_t index[kTables];
        uint16_t tag[kTables];
        for (int t = 0; t < kTables; ++t) {
            const uint64_t h = mix(folded(kLengths[t]) ^ (uint64_t{site} << 20 | t));
            index[t] = h & ((1u << kBits) - 1);
            tag[t] = static_cast<uint16_t>((h >> 32) | 1);
            if (tables[t][index[t]].tag == tag[t]) provider = t;
        }
        bool hit;
        if (provider >= 0) {
            Entry& e = tables[provider][index[provider]];
            hit = e.target == target;
            if (hit) {
                if (e.confidence < 3) ++e.confidence;
            } else if (e.confidence > 0) {
                --e.confidence;
            } else {
                e.target = target;
            }
            base.predict_and_learn(site, target);
        } else {
            hit = base.predict_and_learn(site, target);
        }
        if (!hit) {
            // Allocate in a longer table than the one that predicted.
            for (int t = provider + 1; t < kTables; ++t) {
                Entry& e = tables[t][index[t]];
                if (e.confidence == 0) {
                    e = {tag[t], target, 0};
                    break;
                }
                --e.confidence;
            }
        }
        head = (head + 1) % 64;
        history[head] = target;
        return hit;
    }
};

// Watches a round: a copy of the core, and the jumps between turns.
class Jumps : public zelkor::RoundObserver {
public:
    Jumps(LastTarget& last, Tage& tage) : last_(last), tage_(tage) {}
    uint64_t jumps = 0, last_misses = 0, tage_misses = 0;

    void core_loaded(std::span<const zelkor::Instruction> core) override {
        core_.assign(core.begin(), core.end());
        previous_ = ~0u;
    }
    void executing(int warrior, int32_t pc, int64_t) override {
        const uint32_t label = static_cast<uint32_t>(warrior) << 16 | key_of(core_[pc]);
        if (previous_ != ~0u) {
            ++jumps;
            last_misses += !last_.predict_and_learn(previous_, label);
            tage_misses += !tage_.predict_and_learn(previous_, label);
        }
        previous_ = label;
    }
    void accessed(int, zelkor::Access, int32_t) override {}
    void changed(int, int32_t address, const zelkor::Instruction& contents) override {
        core_[address] = contents;
    }

private:
    LastTarget& last_;
    Tage& tage_;
    std::vector<zelkor::Instruction> core_;
    uint32_t previous_ = ~0u;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> options;
    std::vector<std::string> files;
    int rounds = 10;
    long long seed = 12345;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-@") == 0 && i + 1 < argc) {
            options.insert(options.end(), {"-@", argv[++i]});
        } else if (std::strcmp(argv[i], "-f") == 0 || std::strcmp(argv[i], "-8") == 0) {
            options.push_back(argv[i]);
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::atoll(argv[++i]);
        } else if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty() || files.size() % 2 != 0 || rounds < 1) {
        std::fprintf(stderr,
                     "usage: %s [-@ OPTIONS_FILE] [-f] [-8] [-r ROUNDS] [--seed N] A.red B.red [C.red D.red ...]\n",
                     argv[0]);
        return 2;
    }
    try {
        std::vector<std::string> words = options;
        words.insert(words.end(), {"-r", std::to_string(rounds)});
        const zelkor::Settings settings = zelkor::Settings::from_options(words);
        std::printf("%-40s %12s %8s %8s\n", "battle", "jumps", "last", "tage");
        uint64_t all = 0, all_last = 0, all_tage = 0;
        for (size_t p = 0; p < files.size(); p += 2) {
            const std::vector<zelkor::Warrior> warriors = {zelkor::load(files[p], settings),
                                                           zelkor::load(files[p + 1], settings)};
            LastTarget last;
            Tage tage;  // learned across the battle's rounds, as a core would
            Jumps jumps(last, tage);
            for (int r = 1; r <= rounds; ++r) {
                const zelkor::RoundOutcome outcome =
                    zelkor::watch_round(warriors, settings, r, jumps, zelkor::Seed{seed});
                if (std::getenv("ZELKOR_MODEL_VERBOSE"))
                    std::fprintf(stderr, "round %d: %lld steps\n", r, static_cast<long long>(outcome.steps));
            }
            const std::string name = warriors[0].name() + " - " + warriors[1].name();
            std::printf("%-40.40s %12llu %7.1f%% %7.1f%%\n", name.c_str(),
                        static_cast<unsigned long long>(jumps.jumps),
                        100.0 * jumps.last_misses / std::max<uint64_t>(jumps.jumps, 1),
                        100.0 * jumps.tage_misses / std::max<uint64_t>(jumps.jumps, 1));
            all += jumps.jumps, all_last += jumps.last_misses, all_tage += jumps.tage_misses;
        }
        std::printf("%-40s %12llu %7.1f%% %7.1f%%\n", "all", static_cast<unsigned long long>(all),
                    100.0 * all_last / std::max<uint64_t>(all, 1),
                    100.0 * all_tage / std::max<uint64_t>(all, 1));
    } catch (const zelkor::Error& error) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return 1;
    }
    return 0;
}
