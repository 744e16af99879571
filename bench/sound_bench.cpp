// The mixer's block: 16 voices and the stream, 100 ms (2205 frames) a run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/sound/audio.h"
#include "engine/sound/mixer.h"

namespace {

// Times Mixer_Mix under a steady load. A sample is built in memory, a 16-byte header and then
// pseudo-random bytes, and played on the voices beside a queued stream. Before each timed block,
// with the clock stopped, voices are started again if fewer than MIXER_VOICES play the sample, and
// the stream queue is topped up to four.
std::vector<uint8_t> sample_of(size_t n, uint32_t seed) {
    std::vector<uint8_t> b(16 + n);
    std::memcpy(b.data(), "SAMP", 4);
    uint32_t len = (uint32_t)n, step = 0x10000000;
    std::memcpy(&b[4], &len, 4);
    std::memcpy(&b[8], &step, 4);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        b[16 + i] = (uint8_t)(seed >> 24);
    }
    return b;
}

void BM_MixerMix16VoicesAndStream(benchmark::State& state) {
    Audio.master_volume = 255;
    Audio.paused.store(0);
    Mixer_SetDoneCallback(nullptr);
    Mixer_Reset();
    std::vector<uint8_t> s = sample_of(400000, 7);
    std::vector<uint8_t> stream(2 * 22050, 128);
    // Four bytes a frame: 8820 for the 2205 frames of one block.
    std::vector<uint8_t> out(4 * 2205);
    const SoundSample* smp = reinterpret_cast<const SoundSample*>(s.data());
    for (auto _ : state) {
        state.PauseTiming();
        for (uint32_t v = 0; v < MIXER_VOICES; v++)
            if (Mixer_CountPlaying(smp) < MIXER_VOICES) Mixer_StartVoiceOn(v, smp, v * 16, 200, 0x10000 + v * 512);
        while (Mixer_StreamPending() < 4) Mixer_QueueStream(stream.data(), (uint32_t)stream.size(), 0, 1);
        state.ResumeTiming();
        Mixer_Mix(out.data(), 2205);
        benchmark::DoNotOptimize(out.data());
    }
    // One run is 100 ms of sound: the rate is a multiple of real time.
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations() * 0.1, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * 2205);
    // The sample and stream bytes live in local vectors, so the reset has to come before they are
    // freed on return.
    Mixer_Reset();
}
BENCHMARK(BM_MixerMix16VoicesAndStream);

}  // namespace
