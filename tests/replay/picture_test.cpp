// The picture: the layout rule, the colours, and the PNG the program writes
// decoded back with libpng (its size, the colours at the warriors' start
// cells, at an untouched cell, between cells and in the legend).
#include "picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core_layout.h"
#include "palette.h"

#ifdef ZELKOR_REPLAY_PNG
#include <png.h>
#endif

namespace {

using replay::Rgb;

TEST(Picture, LayoutRule) {
    struct Case {
        int32_t core_size, per_row, rows, pixels, square;
    };
    for (const Case c : {Case{8000, 100, 80, 5, 4}, Case{800, 100, 8, 5, 4}, Case{80, 80, 1, 5, 4},
                         Case{1, 1, 1, 5, 4}, Case{10000, 100, 100, 5, 4},
                         Case{10001, 200, 51, 3, 3}, Case{55440, 300, 185, 2, 2},
                         Case{100000, 400, 250, 1, 1}, Case{1000000, 1000, 1000, 1, 1}}) {
        SCOPED_TRACE(c.core_size);
        const replay::CoreLayout layout = replay::core_layout(c.core_size);
        EXPECT_EQ(layout.cells_per_row, c.per_row);
        EXPECT_EQ(layout.rows, c.rows);
        EXPECT_EQ(layout.pixels_per_cell, c.pixels);
        EXPECT_EQ(layout.square(), c.square);
        EXPECT_GE(int64_t{layout.cells_per_row} * layout.rows, c.core_size);
    }
}

int luma(Rgb c) {
    return 299 * c.r + 587 * c.g + 114 * c.b;
}

TEST(Picture, WrapText) {
    // 12 pixels a character: 120 pixels hold 10.
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"", {""}},
        {"short", {"short"}},
        {"exactly 10", {"exactly 10"}},
        {"two words here", {"two words", "here"}},
        {"averyveryverylongword", {"averyveryv", "erylongwor", "d"}},
        {"a  b  c  d  e  f  g", {"a  b  c  d", "e  f  g"}},
    };
    for (const auto& c : cases) EXPECT_EQ(replay::wrap_text(c.text, 120), c.lines) << c.text;
}

TEST(Picture, ColoursStandApart) {
    for (int w = 0; w < 36; ++w) {
        SCOPED_TRACE(w);
        const Rgb written = replay::written_colour(w), executed = replay::executed_colour(w);
        EXPECT_GT(luma(executed), luma(written));
        // Readable on the dark map and on a white page.
        EXPECT_GT(luma(written), luma(replay::UNTOUCHED_COLOUR) + 40000);
        EXPECT_LT(luma(written), luma({255, 255, 255}) - 60000);
        for (int v = 0; v < w; ++v) EXPECT_NE(replay::written_colour(v), written);
    }
    EXPECT_EQ(replay::hex({0x12, 0xab, 0x05}), "#12ab05");
}

#ifdef ZELKOR_REPLAY_PNG

struct Decoded {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Rgb at(uint32_t x, uint32_t y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Decoded read_png(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Decoded decoded;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return decoded;
    }
    image.format = PNG_FORMAT_RGB;
    decoded.width = image.width;
    decoded.height = image.height;
    decoded.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr))
        ADD_FAILURE() << path << ": " << image.message;
    return decoded;
}

std::string work_file(const std::string& name) {
    std::filesystem::create_directories(ZELKOR_TEST_WORK_DIR);
    return std::string(ZELKOR_TEST_WORK_DIR) + "/" + name;
}

int replay_program(const std::string& args) {
    const std::string command = std::string(ZELKOR_REPLAY_BIN) + " " + args + " >/dev/null";
    return std::system(command.c_str());
}

// The imp at 0 and the bomber at 400 of 800 cells for 30 cycles (the battle
// of the recording test): the imp ran cells 0 .. 29 and wrote 30; the
// bomber's loop 401 .. 403 ran, its pointer 400 and its bombs 404, 408, ...
// were written.
TEST(Picture, PngOfAKnownBattle) {
    const std::string path = work_file("known_battle.png");
    const std::string warriors = std::string(ZELKOR_WARRIORS_DIR);
    ASSERT_EQ(replay_program("-s 800 -c 30 -F 400 --png " + path + " " + warriors + "/imp.red " +
                             warriors + "/dwarf.red"),
              0);
    const Decoded png = read_png(path);
    // 100 cells a row of 5 pixels, 8 rows; margins; two legend lines and
    // the summary: the round, and the outcome in two lines (it is 46
    // characters long, and 41 fit).
    const uint32_t map_bottom = replay::MARGIN + 8 * 5;
    EXPECT_EQ(png.width, 520u);
    EXPECT_EQ(png.height, map_bottom + replay::MARGIN + 5 * replay::LINE_HEIGHT + replay::MARGIN);
    auto cell = [&](int32_t address) {
        return png.at(replay::MARGIN + address % 100 * 5, replay::MARGIN + address / 100 * 5);
    };
    EXPECT_EQ(cell(0), replay::executed_colour(0));  // the imp's start
    EXPECT_EQ(cell(29), replay::executed_colour(0));
    EXPECT_EQ(cell(30), replay::written_colour(0));
    EXPECT_EQ(cell(401), replay::executed_colour(1));  // the bomber's start
    EXPECT_EQ(cell(400), replay::written_colour(1));
    EXPECT_EQ(cell(404), replay::written_colour(1));
    EXPECT_EQ(cell(405), replay::UNTOUCHED_COLOUR);
    EXPECT_EQ(cell(799), replay::UNTOUCHED_COLOUR);
    // Each square's last row and column, and the margin, are background.
    EXPECT_EQ(png.at(replay::MARGIN + 4, replay::MARGIN), replay::MAP_BACKGROUND);
    EXPECT_EQ(png.at(replay::MARGIN, replay::MARGIN + 4), replay::MAP_BACKGROUND);
    EXPECT_EQ(png.at(0, 0), replay::MAP_BACKGROUND);
    // The legend's swatches: written, then executed.
    const uint32_t legend = map_bottom + replay::MARGIN;
    EXPECT_EQ(png.at(replay::MARGIN, legend), replay::written_colour(0));
    EXPECT_EQ(png.at(replay::MARGIN + 8, legend), replay::executed_colour(0));
    EXPECT_EQ(png.at(replay::MARGIN, legend + replay::LINE_HEIGHT), replay::written_colour(1));
    // Some text is drawn after each swatch.
    int text_pixels = 0;
    for (uint32_t y = legend; y < legend + 14; ++y)
        for (uint32_t x = replay::MARGIN + 22; x < png.width; ++x)
            text_pixels += png.at(x, y) == replay::TEXT_COLOUR;
    EXPECT_GT(text_pixels, 100);
}

// Long legend and outcome lines are wrapped, not cut: four warriors of
// long names, every line of text drawn.
TEST(Picture, LongLinesWrap) {
    const std::string warriors = std::string(ZELKOR_WARRIORS_DIR);
    const std::string long_name = work_file("long_name.red");
    FILE* file = std::fopen(long_name.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(";name A warrior whose name is far too long for one line of the legend\n"
               "mov.i 0, 1\n",
               file);
    std::fclose(file);
    const std::string path = work_file("long_lines.png");
    ASSERT_EQ(replay_program("-c 20 -F 4000 --png " + path + " " + long_name + " " + long_name +
                             " " + warriors + "/imp.red " + warriors + "/paper.red"),
              0);
    const Decoded png = read_png(path);
    const std::string outcome =
        "Tie after 20 cycles: A warrior whose name is far too long for one line of the legend, "
        "A warrior whose name is far too long for one line of the legend, Little Imp and "
        "Origami alive";
    const int32_t text_width = static_cast<int32_t>(png.width) - 2 * replay::MARGIN;
    const size_t outcome_lines = replay::wrap_text(outcome, text_width).size();
    EXPECT_GE(outcome_lines, 4u);
    const size_t name_lines =
        replay::wrap_text("1 A warrior whose name is far too long for one line of the legend: "
                          "alive at the end",
                          text_width - 22)
            .size();
    EXPECT_GE(name_lines, 2u);
    const size_t lines = 2 * name_lines + 2 + 1 + outcome_lines;
    const uint32_t legend = replay::MARGIN + 80 * 5 + replay::MARGIN;
    EXPECT_EQ(png.height, legend + lines * replay::LINE_HEIGHT + replay::MARGIN);
    // Text in every line, the last one included.
    for (size_t line = 0; line < lines; ++line) {
        int text_pixels = 0;
        for (uint32_t y = legend + line * replay::LINE_HEIGHT;
             y < legend + line * replay::LINE_HEIGHT + 14; ++y)
            for (uint32_t x = replay::MARGIN; x < png.width; ++x)
                text_pixels += png.at(x, y) == replay::TEXT_COLOUR;
        EXPECT_GT(text_pixels, 20) << "line " << line;
    }
}

// A larger core is laid out by the same rule: 300 cells a row of 2 pixels.
TEST(Picture, PngOfALargerCore) {
    const std::string path = work_file("larger_core.png");
    const std::string warriors = std::string(ZELKOR_WARRIORS_DIR);
    ASSERT_EQ(replay_program("-s 55440 -c 10 -F 30000 --png " + path + " " + warriors +
                             "/imp.red " + warriors + "/dwarf.red"),
              0);
    const Decoded png = read_png(path);
    EXPECT_EQ(png.width, 300u * 2 + 2 * replay::MARGIN);
    EXPECT_EQ(png.height, 185u * 2 + 3 * replay::MARGIN + 4 * replay::LINE_HEIGHT);
    auto cell = [&](int32_t address) {
        return png.at(replay::MARGIN + address % 300 * 2, replay::MARGIN + address / 300 * 2);
    };
    EXPECT_EQ(cell(0), replay::executed_colour(0));
    EXPECT_EQ(cell(30001), replay::executed_colour(1));
    EXPECT_EQ(cell(55439), replay::UNTOUCHED_COLOUR);
}

#endif  // ZELKOR_REPLAY_PNG

}  // namespace
