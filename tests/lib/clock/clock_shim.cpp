// Preloaded into a program by the library tests: time() answers the second
// in ZELKOR_TEST_CLOCK, so that the program plays the battle a seeded library
// battle claims to be.
#include <cstdlib>
#include <ctime>

extern "C" time_t time(time_t* out) {
    const char* text = std::getenv("ZELKOR_TEST_CLOCK");
    const time_t now = text ? static_cast<time_t>(std::strtoll(text, nullptr, 10)) : 0;
    if (out) *out = now;
    return now;
}
