// Watching one round through the one-step loop with an observer.
// A placeholder until the recording hook lands; it keeps every user of the
// header linking.
#include "lib/internal.h"

namespace zelkor {

RoundOutcome watch_round(std::span<const Warrior>, const Settings&, int32_t, RoundObserver&,
                         std::optional<Seed>) {
    throw Error(Error::Kind::Battle, "watch_round is not built");
}

}  // namespace zelkor
