// palbuild: a palette picture from its text source.
//   palbuild SOURCE.txt OUT.pcx
// The source sets every entry 0 to 255 exactly once, one statement a line
// ("#" starts a comment):
//   ramp FIRST LAST RRGGBB RRGGBB [RRGGBB...]   colour stops spread evenly
//   colour INDEX RRGGBB
//   scale FIRST LAST RRGGBB      entries already set, times RR/255, GG/255, BB/255
//   include FILE                 the statements of FILE (beside this one)
// Entry 0 must be black and entry 255 white. The picture is 128x128, the
// 256 entries as 8x8 swatches, row by row.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/system/app.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"

namespace {

int fail(const std::string& text) {
    std::fprintf(stderr, "palbuild: %s\n", text.c_str());
    return 1;
}

bool parse_Colour(const std::string& s, uint8_t out[3]) {
    if (s.size() != 6) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 16);
    if (*end) return false;
    out[0] = (uint8_t)(v >> 16);
    out[1] = (uint8_t)(v >> 8);
    out[2] = (uint8_t)v;
    return true;
}

bool parse_Index(const std::string& s, int* out) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || v < 0 || v > 255) return false;
    *out = (int)v;
    return true;
}

}  // namespace

// Reads the statements of a source file into the palette; an error names
// the file and line.
bool read_Source(const std::string& path, uint8_t palette[768], bool set[256], int depth, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    if (depth > 8) {
        *error = path + ": includes nest too deep";
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        std::string where = path + " line " + std::to_string(number) + ": ";
        auto bad = [&](const std::string& what) {
            *error = where + what;
            return false;
        };
        if (w[0] == "include" && w.size() == 2) {
            std::string dir = path.substr(0, path.find_last_of('/') + 1);
            if (!read_Source(dir + w[1], palette, set, depth + 1, error)) return false;
            continue;
        }
        int first, last;
        std::vector<std::array<uint8_t, 3>> stops;
        if (w[0] == "colour" && w.size() == 3) {
            if (!parse_Index(w[1], &first)) return bad("bad index");
            last = first;
        } else if ((w[0] == "ramp" && w.size() >= 5) || (w[0] == "scale" && w.size() == 4)) {
            if (!parse_Index(w[1], &first) || !parse_Index(w[2], &last) || last < first) return bad("bad range");
        } else {
            return bad("expected ramp, colour, scale or include");
        }
        for (size_t i = w[0] == "colour" ? 2 : 3; i < w.size(); i++) {
            std::array<uint8_t, 3> c;
            if (!parse_Colour(w[i], c.data())) return bad("bad colour " + w[i]);
            stops.push_back(c);
        }
        if (w[0] == "scale") {
            for (int e = first; e <= last; e++) {
                if (!set[e]) return bad("entry " + std::to_string(e) + " is not set yet");
                for (int c = 0; c < 3; c++)
                    palette[e * 3 + c] = (uint8_t)std::lround(palette[e * 3 + c] * stops[0][c] / 255.0);
            }
            continue;
        }
        for (int e = first; e <= last; e++) {
            if (set[e]) return bad("entry " + std::to_string(e) + " is set twice");
            set[e] = true;
            // Position along the ramp across the stops.
            double t = last == first ? 0.0 : (double)(e - first) / (last - first) * (double)(stops.size() - 1);
            size_t s = (size_t)t;
            if (s >= stops.size() - 1) s = stops.size() > 1 ? stops.size() - 2 : 0;
            double f = stops.size() > 1 ? t - (double)s : 0.0;
            for (int c = 0; c < 3; c++) {
                double a = stops[s][c], b = stops.size() > 1 ? stops[s + 1][c] : a;
                palette[e * 3 + c] = (uint8_t)std::lround(a + (b - a) * f);
            }
        }
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: palbuild SOURCE.txt OUT.pcx");
    uint8_t palette[768] = {};
    bool set[256] = {};
    std::string error;
    if (!read_Source(argv[1], palette, set, 0, &error)) return fail(error);
    for (int e = 0; e < 256; e++)
        if (!set[e]) return fail(std::string(argv[1]) + ": entry " + std::to_string(e) + " is not set");
    if (palette[0] || palette[1] || palette[2]) return fail("entry 0 must be black");
    if (palette[765] != 255 || palette[766] != 255 || palette[767] != 255) return fail("entry 255 must be white");

    app_InitToolServices(16u << 20);
    pal_ClearImagePalette();
    std::vector<uint8_t> pixels(128 * 128);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) pixels[y * 128 + x] = (uint8_t)((y / 8) * 16 + x / 8);
    std::copy(palette, palette + 768, LoadedImage.palette);
    LoadedImage.width = 128;
    LoadedImage.height = 128;
    if (pcx_SaveImage(argv[2], pixels.data()) != 0) return fail(std::string("cannot write ") + argv[2]);
    return 0;
}
