// imgconv: pictures between PNG and the game's formats, through the game's
// own reader and writer.
//   imgconv IN.pcx|IN.bmp OUT.png     what the game would load, as PNG
//   imgconv IN.png OUT.pcx [--palette PAL.pcx]
// PNG to PCX takes the palette of PAL.pcx (every pixel its nearest entry of
// 1 to 255, exact entry 0 kept as 0), or without it the picture's own
// colours in order of first appearance (at most 256). Pixels less than half
// opaque become colour 0, the transparent colour of sprites and fonts.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/system/app.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "platform/plat_image.h"
#include "platform/platform.h"

namespace {

// Returns 1 so that a caller can print its message and give up in one statement; main passes that
// value on as the exit status.
int fail(const std::string& text) {
    std::fprintf(stderr, "imgconv: %s\n", text.c_str());
    return 1;
}

// Only the characters of s are folded to lower case, so tail must be given in lower case: "A.PNG"
// matches ".png", but nothing matches ".PNG".
bool ends_with(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower((unsigned char)s[s.size() - n + i]) != tail[i]) return false;
    return true;
}

int picture_to_png(const std::string& in, const std::string& out) {
    uint8_t* pixels = pcx_LoadImage(in.c_str());
    if (!pixels) return fail("cannot read the picture " + in);
    // A reference to the loader's global record, not a copy: it is read until the PNG is encoded,
    // so no other picture may be loaded before then.
    const LoadedImageRecord& img = LoadedImage;
    // Below 8 bits a pixel the buffer is read as packed pixels of wanted_depth bits; otherwise as
    // one byte each.
    uint32_t depth = img.bits_per_pixel < 8 ? img.wanted_depth : 8;
    std::vector<uint8_t> rgb((size_t)img.width * img.height * 3);
    size_t row_bytes = (size_t)img.width * depth / 8;
    for (uint32_t y = 0; y < img.height; y++)
        for (uint32_t x = 0; x < img.width; x++) {
            uint32_t index;
            if (depth == 8) {
                index = pixels[y * row_bytes + x];
            } else {
                // Packed rows: the leftmost pixel in the high bits.
                uint32_t bit = x * depth;
                uint8_t byte = pixels[y * row_bytes + bit / 8];
                // At depth 4, x = 2 starts at bit 8: byte 1 shifted right by 4 gives its high
                // half. x = 3 starts at bit 12: a shift of 0 and the mask 15 give its low half.
                index = (byte >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
            }
            std::memcpy(&rgb[((size_t)y * img.width + x) * 3], &img.palette[index * 3], 3);
        }
    mem_Free(pixels);
    std::vector<uint8_t> png = plat_EncodePngRgb(rgb.data(), (int)img.width, (int)img.height);
    if (!plat_WriteFileAtomic(out.c_str(), png)) return fail("cannot write " + out);
    return 0;
}

int png_to_pcx(const std::string& in, const std::string& out, const std::string& palette_file) {
    std::ifstream f(in, std::ios::binary);
    if (!f) return fail("cannot read " + in);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    PlatRgbaImage png;
    std::string err;
    if (!plat_DecodePng(bytes, &png, &err)) return fail(in + ": " + err);
    if (png.width > 65535 || png.height > 65535) return fail(in + ": too large for a PCX file");

    uint8_t palette[768] = {};
    std::vector<uint8_t> pixels((size_t)png.width * png.height);
    if (!palette_file.empty()) {
        uint8_t* p = pcx_LoadImage(palette_file.c_str());
        if (!p) return fail("cannot read the palette picture " + palette_file);
        // Only the palette is wanted from this picture, and it is read from LoadedImage, not from
        // the pixel buffer.
        mem_Free(p);
        std::memcpy(palette, LoadedImage.palette, 768);
        for (size_t i = 0; i < pixels.size(); i++) {
            const uint8_t* c = &png.rgba[i * 4];
            // Alpha 127 gives 0, while 128 goes on to the colour tests.
            if (c[3] < 128 || std::memcmp(c, palette, 3) == 0) pixels[i] = 0;
            else pixels[i] = Pal_MatchExhaustive(c, palette);
        }
    } else {
        std::map<uint32_t, uint8_t> index_of;
        for (size_t i = 0; i < pixels.size(); i++) {
            const uint8_t* c = &png.rgba[i * 4];
            if (c[3] < 128) {
                pixels[i] = 0;
                continue;
            }
            // Red 255, green 128, blue 0 gives 0xFF8000. Alpha stays out of the key, so one colour
            // at different opacities shares an entry.
            uint32_t key = ((uint32_t)c[0] << 16) | ((uint32_t)c[1] << 8) | c[2];
            auto it = index_of.find(key);
            if (it == index_of.end()) {
                // Tested only for a new colour and before it is added, so n runs from 0 to 255 and
                // fits a byte. The 257th colour fails, while known ones still pass.
                if (index_of.size() == 256) return fail(in + ": more than 256 colours; give --palette");
                uint8_t n = (uint8_t)index_of.size();
                it = index_of.emplace(key, n).first;
                std::memcpy(&palette[n * 3], c, 3);
            }
            pixels[i] = it->second;
        }
    }
    // pcx_SaveImage is handed only the name and the pixels, so palette and size go through the
    // global record. With --palette it still describes the palette picture until these lines
    // replace it.
    std::memcpy(LoadedImage.palette, palette, 768);
    LoadedImage.width = (uint32_t)png.width;
    LoadedImage.height = (uint32_t)png.height;
    if (pcx_SaveImage(out.c_str(), pixels.data()) != 0) return fail("cannot write " + out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string palette;
    // The option may stand anywhere. It is removed with its value, so that just the two file names
    // remain; without a value it stays and counts as a name.
    for (size_t i = 0; i < args.size(); i++)
        if (args[i] == "--palette" && i + 1 < args.size()) {
            palette = args[i + 1];
            args.erase(args.begin() + (long)i, args.begin() + (long)i + 2);
            break;
        }
    if (args.size() != 2)
        return fail("usage: imgconv IN.pcx|IN.bmp OUT.png  or  imgconv IN.png OUT.pcx [--palette PAL.pcx]");
    app_InitToolServices(64u << 20);
    pal_ClearImagePalette();
    pal_Init();
    const std::string &in = args[0], &out = args[1];
    // The names alone choose the direction, and the palette matters only in this one.
    if (ends_with(in, ".png") && ends_with(out, ".pcx")) return png_to_pcx(in, out, palette);
    if (ends_with(out, ".png")) return picture_to_png(in, out);
    // Reached when neither pair of endings fits, as with BMP to PCX.
    return fail("converts PCX or BMP to PNG, or PNG to PCX");
}
