/*
 * Checks an indexed frame against a stored PNG by looking up each pixel's palette colour and
 * counting the channels that differ. In update mode the PNG is written first and then compared
 * like any other.
 */
#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/plat_image.h"

std::string test_GoldenPath(const std::string& folder, const std::string& name) {
    return std::string(GYRFIN_SOURCE_DIR) + "/tests/" + folder + "/golden/" + name + ".png";
}

void test_CompareGolden(const std::string& path, const uint8_t* frame, int width, int height,
                        const uint8_t* palette) {
    const char* update = std::getenv("GYRFIN_UPDATE_GOLDEN");
    // Only the exact value "1" turns updating on.
    if (update && std::string(update) == "1") {
        const std::vector<uint8_t> png = plat_EncodePngIndexed(frame, width, height, palette);
        ASSERT_FALSE(png.empty());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), (std::streamsize)png.size());
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " (make it with GYRFIN_UPDATE_GOLDEN=1)";
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    PlatRgbaImage img;
    std::string error;
    ASSERT_TRUE(plat_DecodePng(file, &img, &error)) << path << ": " << error;
    // The sizes must match before the loop, which indexes both pictures by the caller's width and
    // height.
    ASSERT_EQ(img.width, width);
    ASSERT_EQ(img.height, height);
    int differ = 0;
    // Palette entries are 3 bytes and decoded pixels 4, with alpha left out: for i = 2 and
    // frame[2] = 5, palette bytes 15 to 17 meet rgba bytes 8 to 10.
    for (size_t i = 0; i < (size_t)width * height; i++)
        for (int c = 0; c < 3; c++) differ += palette[frame[i] * 3 + c] != img.rgba[i * 4 + c];
    EXPECT_EQ(differ, 0) << differ << " channels differ from " << path;
}
