// Compact PNG writing through libpng's simplified interface: 8-bit frames
// with their palette.
#include <png.h>

#include <cstring>

#include "platform/plat_image.h"

// Encodes palette pixels, one byte each, with a 256-entry RGB palette, and returns an empty vector
// for bad arguments or a libpng failure.
std::vector<uint8_t> plat_EncodePngIndexed(const uint8_t* pixels, int width, int height, const uint8_t* palette_rgb) {
    if (!pixels || !palette_rgb || width <= 0 || height <= 0 || width > 8192 || height > 8192) return {};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    png_alloc_size_t size = 0;
    // This call only measures; the second one needs a buffer of that size.
    if (!png_image_write_get_memory_size(image, size, 0, pixels, width, palette_rgb)) {
        png_image_free(&image);
        return {};
    }
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, width, palette_rgb)) {
        png_image_free(&image);
        return {};
    }
    // The write sets size to the bytes really used, so any surplus is cut off.
    out.resize(size);
    return out;
}
