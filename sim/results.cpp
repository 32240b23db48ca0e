// Scores from the user's score formula and the result listings: the plain
// form (optionally sorted by descending score) and the compact KotH form.
#include "sim/results.h"

#include <array>
#include <cstdint>
#include <utility>

#include "eval/eval.h"

namespace {

// The current value of a register, read the way the formula would read it.
int32_t register_value(Program& program, char letter) {
    // The evaluator takes a C string, so the letter is wrapped with a terminator and evaluated as
    // a one-letter expression.
    const char text[2] = {letter, '\0'};
    int32_t value = 0;
    evaluate_expression(program.registers, text, value);
    return value;
}

}  // namespace

// Adds results[s - 1] times the formula's value with S = s, for s from 1 to W. With two warriors,
// results of 10 and 5 and a formula worth 3 at S = 1 and 1 at S = 2, the score is 10 * 3 + 5 * 1 =
// 35. Register S is left changed, so a caller that cares must save it.
int32_t warrior_score(Program& program, int w) {
    const int count = program.settings.warrior_count;
    const Warrior& warrior = program.warriors[w];
    uint32_t sum = 0;  // wraps like the 32-bit score it becomes
    for (int s = 1; s <= count; ++s) {
        set_register(program.registers, 'S', s);
        int32_t value = 0;
        // A formula that fails gives the lowest possible score, which puts the warrior last in a
        // sorted listing.
        if (evaluate_expression(program.registers, program.settings.score_formula, value) < 0)
            return INT32_MIN;
        sum += static_cast<uint32_t>(warrior.results[s - 1]) * static_cast<uint32_t>(value);
    }
    return static_cast<int32_t>(sum);
}

// Losses are spread over entries W .. 2W-2: entry 2 alone for two warriors, entries 3 and 4 for
// three. A lone warrior has an empty range and gets 0.
int32_t warrior_losses(const Program& program, int w) {
    const int count = program.settings.warrior_count;
    int32_t losses = 0;
    for (int k = count; k <= 2 * count - 2; ++k) losses += program.warriors[w].results[k];
    return losses;
}

ScoreListing score_listing(Program& program) {
    const int count = program.settings.warrior_count;
    ScoreListing listing;
    auto& order = listing.order;
    auto& score = listing.score;
    for (int w = 0; w < count; ++w) {
        order[w] = w;
        score[w] = warrior_score(program, w);
    }
    if (program.settings.sort_results) {
        bool swapped = true;
        while (swapped) {
            swapped = false;
            for (int i = 0; i + 1 < count; ++i) {
                // The comparison must stay strict: if equal scores were swapped too, the passes
                // would not end.
                if (score[order[i]] < score[order[i + 1]]) {
                    std::swap(order[i], order[i + 1]);
                    swapped = true;
                }
            }
        }
    }
    return listing;
}

void print_results(Program& program, FILE* stream) {
    const int count = program.settings.warrior_count;
    const int32_t saved_w = register_value(program, 'W');
    const int32_t saved_s = register_value(program, 'S');
    // The formula may read W, so it has to be set before score_listing evaluates anything.
    set_register(program.registers, 'W', count);

    const ScoreListing listing = score_listing(program);
    const auto& order = listing.order;
    const auto& score = listing.score;

    for (int i = 0; i < count; ++i) {
        const Warrior& warrior = program.warriors[order[i]];
        std::fprintf(stream, "%s by %s scores %d\n", warrior.name.c_str(), warrior.author.c_str(),
                     score[order[i]]);
        if (count > 2) {
            std::fputs("  Results:", stream);
            for (int k = 0; k < count; ++k) std::fprintf(stream, " %d", warrior.results[k]);
            std::fprintf(stream, " %d\n", warrior_losses(program, order[i]));
        }
    }
    if (count == 2) {
        const Warrior& first = program.warriors[order[0]];
        // Entry 2 is the loss count for two warriors, so the line reads wins, losses, ties as seen
        // by the warrior listed first, which sorting may have changed.
        std::fprintf(stream, "Results: %d %d %d\n", first.results[0], first.results[2],
                     first.results[1]);
    }

    set_register(program.registers, 'W', saved_w);
    set_register(program.registers, 'S', saved_s);
}

// Prints in table order and ignores the sort option. With two warriors the formula is not
// evaluated at all. Unlike print_results, this leaves W, and S when scores are computed, changed.
void print_koth_results(Program& program) {
    const int count = program.settings.warrior_count;
    FILE* out = program.io.out;
    set_register(program.registers, 'W', count);
    if (count == 2) {
        const Warrior& first = program.warriors[0];
        const Warrior& second = program.warriors[1];
        std::fprintf(out, "%d %d\n%d %d\n", first.results[0], first.results[1], second.results[0],
                     second.results[1]);
        return;
    }
    for (int w = 0; w < count; ++w) {
        std::fprintf(out, "%d ", warrior_score(program, w));
        for (int k = 0; k < count; ++k) std::fprintf(out, "%d ", program.warriors[w].results[k]);
        std::fprintf(out, "%d\n", warrior_losses(program, w));
    }
}
