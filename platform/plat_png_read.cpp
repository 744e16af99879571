// PNG reading through libpng's simplified interface.
#include <png.h>

#include "platform/plat_image.h"

// Decodes a PNG held in memory into 8-bit RGBA pixels, and on failure returns false with a message
// in error.
bool plat_DecodePng(std::span<const uint8_t> file, PlatRgbaImage* out, std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        *error = image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    // Checked from the header before any pixels are allocated: 8192 by 8192 at 4 bytes each caps
    // the buffer at 256 MiB.
    if (image.width == 0 || image.height == 0 || image.width > 8192 || image.height > 8192) {
        png_image_free(&image);
        *error = "picture size out of range";
        return false;
    }
    out->width = (int)image.width;
    out->height = (int)image.height;
    out->rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr)) {
        *error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}
