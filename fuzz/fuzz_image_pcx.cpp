// The picture loader on arbitrary bytes given as a PCX file (the probe,
// the header checks, the run-length decoder and the palette read).
#include "fuzz/fuzz_image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A PCX file always starts with its identification: give every input one.
    fuzz_LoadAsPicture("in.pcx", std::string("\x0A\x05\x01\x08", 4), data, size);
    // The decoder alone, on the same bytes.
    uint8_t out[4096];
    pcx_UnpackRle(data, (uint32_t)size, out, sizeof out);
    return 0;
}
