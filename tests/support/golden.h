// Golden pictures: an 8-bit frame, seen through its palette, against a PNG
// kept under the source tree. GYRFIN_UPDATE_GOLDEN=1 writes the picture
// first (look at it before keeping it).
#pragma once

#include <cstdint>
#include <string>

// The picture of a test folder: tests/FOLDER/golden/NAME.png.
std::string test_GoldenPath(const std::string& folder, const std::string& name);
// Compares the frame with the picture at path, channel by channel; the
// failure names how many channels differ.
void test_CompareGolden(const std::string& path, const uint8_t* frame, int width, int height,
                        const uint8_t* palette);
