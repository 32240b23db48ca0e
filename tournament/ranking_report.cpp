// Formatting the ranking as aligned text.
#include "ranking_report.h"

#include <algorithm>
#include <string>

#include "display_text.h"

namespace tournament {

namespace {

// Columns are counted in characters of UTF-8 text (other bytes count one).
size_t display_width(const std::string& text) {
    // A UTF-8 continuation byte has the bits 10xxxxxx and is left out of the count, so a two-byte
    // letter such as "é" counts one. The cast keeps the mask working on an unsigned value where
    // char is signed.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    }));
}

// Text already at or past the width comes back whole; without that test, width - shown would wrap
// round to a huge size_t.
std::string padded(const std::string& text, size_t width) {
    const size_t shown = display_width(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

// Wide names would push every row; past this they simply stick out.
constexpr size_t WIDEST_COLUMN = 32;

// Zero takes the plural: 0 gives "0 pairs", 1 gives "1 pair".
std::string plural(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The best and worst opponents of each main-list warrior, by the points of
// the pair (3 x wins + ties); equal points go to the opponent listed first.
struct Extremes {
    // -1 marks a warrior for whom no pair has been found yet; the points beside it mean nothing
    // until then.
    int32_t worst = -1, best = -1;
    int64_t worst_points = 0, best_points = 0;
};

// One pass over the known pairs, crediting the a side alone. The result is indexed by o.a, so each
// a must be below main_count; print_ranking calls this in benchmark mode only.
std::vector<Extremes> extremes(const RunSummary& run) {
    std::vector<Extremes> found(static_cast<size_t>(run.set.main_count));
    for (uint64_t place = 0; place < run.pairs.outcomes.size(); ++place) {
        if (!run.pairs.known(place)) continue;
        const zelkor::PairOutcome& o = run.pairs.outcomes[place];
        // The cast comes before the multiplication, so that three times a large win count cannot
        // overflow 32 bits.
        const int64_t points = 3 * static_cast<int64_t>(o.a_wins) + o.ties;
        Extremes& e = found[o.a];
        // The index comparison makes ties independent of the visiting order. With 10 wins and 5
        // ties against opponent 5, and 11 wins and 2 ties against opponent 7, both pairs give 35
        // points and opponent 5 becomes the worst and the best.
        if (e.worst < 0 || points < e.worst_points || (points == e.worst_points && o.b < e.worst))
            e.worst = o.b, e.worst_points = points;
        if (e.best < 0 || points > e.best_points || (points == e.best_points && o.b < e.best))
            e.best = o.b, e.best_points = points;
    }
    return found;
}

}  // namespace

// Nothing is sorted here: the rows come out in the order of run.standings, which must already be
// best first.
void print_ranking(FILE* out, const RunSummary& run) {
    const WarriorSet& set = run.set;
    // An entry of 0 in lines stands for a pair without a result, so the pairs played are the
    // entries that are not 0.
    const uint64_t played =
        run.pairs.lines.size() -
        static_cast<uint64_t>(std::count(run.pairs.lines.begin(), run.pairs.lines.end(), 0));
    // A seed takes precedence; fixed_series is looked at only when the run has none.
    const std::string placement =
        run.seed ? "seed " + std::to_string(*run.seed)
                 : std::string(run.settings.fixed_series ? "fixed series" : "fixed position");
    if (run.benchmark())
        std::fprintf(out, "Benchmark of %s against %s: %s of %d rounds, %s\n",
                     plural(set.main_count, "warrior", "warriors").c_str(),
                     std::to_string(set.against_count).c_str(),
                     plural(played, "pair", "pairs").c_str(), run.settings.rounds,
                     placement.c_str());
    else
        std::fprintf(out, "Round robin of %s: %s of %d rounds, %s\n",
                     plural(set.main_count, "warrior", "warriors").c_str(),
                     plural(played, "pair", "pairs").c_str(), run.settings.rounds,
                     placement.c_str());

    // The starting widths are the lengths of the headings "name" and "author", so the columns stay
    // aligned when the names are shorter or the ranking is empty.
    size_t name_width = 4, author_width = 6;
    std::vector<zelkor::Standing> ranked;
    // In a benchmark the opponents' standings are dropped; main-list warriors are those with an
    // index below main_count.
    for (const zelkor::Standing& s : run.standings)
        if (!run.benchmark() || s.warrior < set.main_count) ranked.push_back(s);
    for (const zelkor::Standing& s : ranked) {
        // Widths are measured on the printable form, the same text that is padded below, or the
        // columns would drift apart.
        name_width = std::max(
            name_width,
            std::min(display_width(printable(set.warriors[s.warrior].name())), WIDEST_COLUMN));
        author_width = std::max(
            author_width,
            std::min(display_width(printable(set.warriors[s.warrior].author())), WIDEST_COLUMN));
    }
    std::fprintf(out, "rank   score  wins%%  losses%%  ties%%  %s  %s  file\n",
                 padded("name", name_width).c_str(), padded("author", author_width).c_str());

    const std::vector<Extremes> ends = run.benchmark() ? extremes(run) : std::vector<Extremes>();
    auto opponent_line = [&](const char* label, int32_t opponent, int64_t points) {
        const zelkor::Warrior& w = set.warriors[opponent];
        // Points per hundred rounds: 60 wins and 10 ties in 100 rounds are 190 points and a score
        // of 190.00, and winning all of them gives 300.00.
        const double score = run.settings.rounds > 0
                                 ? 100.0 * static_cast<double>(points) / run.settings.rounds
                                 : 0.0;
        std::fprintf(out, "     %7.2f  %s: %s by %s  %s\n", score, label,
                     printable(w.name()).c_str(), printable(w.author()).c_str(),
                     printable(set.files[opponent]).c_str());
    };
    int place = 0;
    for (const zelkor::Standing& s : ranked) {
        const zelkor::Warrior& w = set.warriors[s.warrior];
        // The rank is a plain counter, so warriors with equal scores still get different numbers.
        std::fprintf(out, "%4d %7.2f %6.2f %8.2f %6.2f  %s  %s  %s\n", ++place, s.score,
                     s.wins_percent, s.losses_percent, s.ties_percent,
                     padded(printable(w.name()), name_width).c_str(),
                     padded(printable(w.author()), author_width).c_str(),
                     printable(set.files[s.warrior]).c_str());
        // opponent_line indexes the warriors with the stored opponent, which is -1 for a warrior
        // without a known pair, so warriors with no opponents are passed over.
        if (run.benchmark() && s.opponents > 0) {
            opponent_line("worst", ends[s.warrior].worst, ends[s.warrior].worst_points);
            opponent_line("best", ends[s.warrior].best, ends[s.warrior].best_points);
        }
    }
}

}  // namespace tournament
