// The browser's picture decoder on arbitrary bytes given as a PCX file,
// and its run-length expansion alone.
#include <string>
#include <vector>

#include "lobby/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 131072) size = 131072;
    // A PCX file always starts with its identification: give every input one.
    std::vector<uint8_t> file = {0x0A, 0x05, 0x01, 0x08};
    file.insert(file.end(), data, data + size);
    PlatBitmap picture, mask;
    if (Pcx_Decode(file.data(), (uint32_t)file.size(), &picture, &mask)) {
        if (picture.width <= 0 || picture.height <= 0 || picture.width > IMAGE_SIDE_MAX ||
            picture.height > IMAGE_SIDE_MAX || picture.rgb.size() != (size_t)picture.width * picture.height ||
            mask.rgb.size() != picture.rgb.size())
            __builtin_trap();
    }
    uint8_t out[4096];
    Pcx_Unpack(data, (uint32_t)size, out, sizeof out);
    return 0;
}
