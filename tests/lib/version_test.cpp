// The header's version macros against the project's version and the
// library's version().
#include <gtest/gtest.h>
#include <zelkor/zelkor.h>

#include <string>

namespace {

TEST(LibraryVersion, MacrosAreTheProjectsVersion) {
    EXPECT_STREQ(ZELKOR_VERSION_STRING, ZELKOR_PROJECT_VERSION);
    EXPECT_STREQ(zelkor::version(), ZELKOR_VERSION_STRING);
    EXPECT_EQ(std::to_string(ZELKOR_VERSION_MAJOR) + "." + std::to_string(ZELKOR_VERSION_MINOR) +
                  "." + std::to_string(ZELKOR_VERSION_PATCH),
              ZELKOR_VERSION_STRING);
}

}  // namespace
