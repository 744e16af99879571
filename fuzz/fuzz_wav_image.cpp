// WAV images turned into samples in place: any bytes, any claimed sizes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/sound/audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    SoundSample* s = audio_PrepareSample(image.data(), (uint32_t)image.size());
    if (s) {
        // A sample made must lie inside its image.
        if (s->length > image.size() - 16) __builtin_trap();
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < s->length; i++) sum = sum + sample_Data(s)[i];
    }
    return 0;
}
