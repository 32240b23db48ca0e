// Many threads on shared warriors: each thread plays its own battles on one
// context, and every result equals the one a single thread gets.
#include <gtest/gtest.h>
#include <zelkor/zelkor.h>

#include <thread>

#include "lib_support.h"

namespace {

using zelkor::Settings;
using zelkor::Warrior;

TEST(LibraryThreads, SixteenThreadsOnSharedWarriorsEqualOneThread) {
    const Settings seeded = Settings::from_options({"-r", "4", "-c", "4000"});
    const Settings fixed = Settings::from_options({"-r", "4", "-c", "4000", "-f"});
    std::vector<Warrior> warriors;
    for (const char* name : {"dwarf.red", "imp.red", "paper.red", "scanner.red"})
        warriors.push_back(zelkor::load(libtest::example(name), seeded));
    // A task: a pair, or all four, under a seed or fixed series.
    struct Task {
        std::vector<Warrior> warriors;
        const Settings* settings;
        zelkor::Seed seed;
    };
    std::vector<Task> tasks;
    for (size_t i = 0; i < warriors.size(); ++i)
        for (size_t j = 0; j < warriors.size(); ++j)
            for (zelkor::Seed seed : {3, 1000}) {
                const Settings* s = (i + j) % 2 ? &seeded : &fixed;
                tasks.push_back({{warriors[i], warriors[j]}, s, seed + zelkor::Seed(i * 7 + j)});
            }
    tasks.push_back({warriors, &fixed, 0});
    tasks.push_back({warriors, &seeded, 11});

    std::vector<std::string> expected;
    zelkor::Battle alone;
    for (const Task& task : tasks)
        expected.push_back(alone.play(task.warriors, *task.settings, task.seed).koth());

    constexpr int kThreads = 16;
    std::vector<std::vector<std::string>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            zelkor::Battle context;
            for (size_t k = 0; k < tasks.size(); ++k) {
                // Each thread starts at another task, so different battles
                // run at the same time.
                const Task& task = tasks[(k + static_cast<size_t>(t)) % tasks.size()];
                got[t].push_back(context.play(task.warriors, *task.settings, task.seed).koth());
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (size_t k = 0; k < tasks.size(); ++k)
            EXPECT_EQ(got[t][k], expected[(k + static_cast<size_t>(t)) % tasks.size()])
                << "thread " << t << " battle " << k;
}

}  // namespace
