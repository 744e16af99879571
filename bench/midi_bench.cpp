// Reading and converting a song of about 100 KB: loading (with the check of
// every event) and turning it all into stream events, in bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/sound/midifile.h"

namespace {

// Builds a standard MIDI file in memory and times two stages on it: loading with freeing, and
// conversion into stream buffers. The song is the same on each run, and both rates count the bytes
// of the file image, not the converted output.
void put_be32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 3; i >= 0; i--) b.push_back((uint8_t)(v >> (8 * i)));
}

// Eight tracks of notes with running status, about 100 KB in all.
std::vector<uint8_t> big_song() {
    // Header chunk of 6 bytes: format 1, 8 tracks, 0x01E0 = 480 ticks per quarter note.
    std::vector<uint8_t> song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 8, 0x01, 0xE0};
    for (int t = 0; t < 8; t++) {
        std::vector<uint8_t> ev = {0x00, (uint8_t)(0xC0 | t), (uint8_t)(t * 8), 0x00, (uint8_t)(0x90 | t), 60, 90};
        for (int i = 0; i < 3100; i++) {
            uint8_t key = (uint8_t)(36 + (i * 7 + t) % 48);
            // Two events without a status byte, relying on the note-on sent before the loop. 0x83
            // 0x60 is a delta of 3 * 128 + 96 = 480 ticks, 0x81 0x70 is 240, and velocity 0 ends
            // the note.
            ev.insert(ev.end(), {0x83, 0x60, key, 90, 0x81, 0x70, key, 0});
        }
        ev.insert(ev.end(), {0x00, 0xFF, 0x2F, 0x00});
        song.insert(song.end(), {'M', 'T', 'r', 'k'});
        // The length covers the events only: 7 + 3100 * 8 + 4 = 24811 bytes, stored as 00 00 60
        // EB. With chunk headers the song comes to 198566 bytes.
        put_be32(song, (uint32_t)ev.size());
        song.insert(song.end(), ev.begin(), ev.end());
    }
    return song;
}

void BM_MidiLoad(benchmark::State& state) {
    std::vector<uint8_t> song = big_song();
    for (auto _ : state) {
        MidiFile* f = nullptr;
        if (midi_LoadImage(song.data(), song.size(), "bench", &f) != MIDIFILE_OK) {
            state.SkipWithError("the song does not load");
            return;
        }
        midi_FreeFile(f);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)song.size());
}
BENCHMARK(BM_MidiLoad);

void BM_MidiConvert(benchmark::State& state) {
    std::vector<uint8_t> song = big_song();
    MidiFile* f = nullptr;
    if (midi_LoadImage(song.data(), song.size(), "bench", &f) != MIDIFILE_OK) {
        state.SkipWithError("the song does not load");
        return;
    }
    std::vector<uint8_t> data(1024);
    PlatMidiHdr h{};
    // The header only borrows the buffer, so the vector must outlive the loop.
    h.data = data.data();
    h.buffer_length = 1024;
    for (auto _ : state) {
        // The file is loaded once and converted anew on each pass, chase buffer first; the
        // 1024-byte buffer is reused until the result is no longer MIDIFILE_MORE.
        midi_FillChaseBuffer(f, &h);
        while (midi_FillBuffer(f, &h) == MIDIFILE_MORE) benchmark::DoNotOptimize(h.bytes_recorded);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)song.size());
    midi_FreeFile(f);
}
BENCHMARK(BM_MidiConvert);

}  // namespace
