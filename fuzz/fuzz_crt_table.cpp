// The colour candidate table check on arbitrary bytes, and the bucket
// search over every table it lets through.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/display/pal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that any read past the table is a read past a block.
    std::vector<uint8_t> table(data, data + size);
    if (!pal_CheckCandidateTable(table.data(), (uint32_t)table.size())) return 0;
    uint8_t palette[768];
    for (int i = 0; i < 768; i++) palette[i] = (uint8_t)(i * 37);
    pal_SetCandidateTable(table.data());
    for (int r = 0; r < 256; r += 64)
        for (int g = 0; g < 256; g += 64)
            for (int b = 0; b < 256; b += 64) {
                uint8_t q[3] = {(uint8_t)(r + 5), (uint8_t)(g + 9), (uint8_t)(b + 17)};
                Pal_MatchBuckets(q, palette);
            }
    pal_SetCandidateTable(nullptr);
    return 0;
}
