// The picture loader on arbitrary bytes given as a BMP file.
#include "fuzz/fuzz_image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_LoadAsPicture("in.bmp", std::string("BM", 2), data, size);
    return 0;
}
