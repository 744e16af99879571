// The MIDI file reader on arbitrary bytes: loading (plain songs and RMID
// files), then streaming every song that loads into small and large buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/sound/midifile.h"

namespace {

void stream(MidiFile* f, uint32_t length) {
    std::vector<uint8_t> data(length);
    PlatMidiHdr h{};
    h.data = data.data();
    h.buffer_length = length;
    if (midi_FillChaseBuffer(f, &h) != MIDIFILE_MORE) return;
    for (int i = 0; i < 20000; i++) {
        int r = midi_FillBuffer(f, &h);
        if (h.bytes_recorded > h.buffer_length) __builtin_trap();
        if (r == MIDIFILE_END) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MidiFile* f = nullptr;
    if (midi_LoadImage(data, size, "fuzz", &f) != MIDIFILE_OK) return 0;
    stream(f, 1024);
    stream(f, 16);
    stream(f, 28);
    midi_FreeFile(f);
    return 0;
}
