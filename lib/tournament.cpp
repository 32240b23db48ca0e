// Tournaments: the pairs of a round robin or a benchmark, the threaded runner
// and the standings. Placeholders until the runner's implementation lands;
// they keep every user of the header linking.
#include "lib/internal.h"

namespace zelkor {

std::vector<std::pair<int32_t, int32_t>> tournament_pairs(int32_t, int32_t) {
    throw Error(Error::Kind::Battle, "tournament_pairs is not built");
}

std::vector<PairOutcome> play_pairs(std::span<const Warrior>,
                                    std::span<const std::pair<int32_t, int32_t>>, const Settings&,
                                    const TournamentOptions&) {
    throw Error(Error::Kind::Battle, "play_pairs is not built");
}

std::vector<Standing> rank(std::span<const PairOutcome>, int32_t, int32_t) {
    throw Error(Error::Kind::Battle, "rank is not built");
}

}  // namespace zelkor
