// The headless sound device: it plays into memory. A 10 ms platform timer
// moves it along the platform clock (so with the fast clock it plays exactly
// as far as virtual time has gone, on the waiting thread); a test may also
// move it by hand. Everything played is kept, up to ten minutes.
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/plat_audio.h"
#include "platform/plat_audio_local.h"

namespace {

constexpr size_t kMaxCaptureSamples = (size_t)PLAT_AUDIO_RATE * 2 * 600;

struct HeadlessAudio {
    std::mutex capture_lock;
    std::vector<int16_t> capture;
    uint32_t timer = 0;
    uint32_t start_ms = 0;
    uint64_t frames_played = 0;  // by the clock
    std::string wav_path;        // GYRFIN_AUDIO_WAV
};

HeadlessAudio& H() {
    static HeadlessAudio* h = new HeadlessAudio();
    return *h;
}

void hl_tick(uint32_t, uintptr_t) {
    HeadlessAudio& h = H();
    uint64_t due = (uint64_t)(uint32_t)(plat_TimeGetTime() - h.start_ms) * PLAT_AUDIO_RATE / 1000;
    while (h.frames_played < due) {
        uint8_t block[1024 * PLAT_AUDIO_FRAME_BYTES];
        uint32_t n = (uint32_t)std::min<uint64_t>(due - h.frames_played, 1024);
        plat_audio_Render(block, n);
        h.frames_played += n;
    }
}

}  // namespace

bool plat_headless_AudioOpen(std::string* error) {
    HeadlessAudio& h = H();
    plat_AudioClearCapture();
    const char* wav = std::getenv("GYRFIN_AUDIO_WAV");
    h.wav_path = wav ? wav : "";
    h.start_ms = plat_TimeGetTime();
    h.frames_played = 0;
    h.timer = plat_TimerStart(10, hl_tick, 0);
    if (!h.timer) {
        *error = "no timer for the headless sound device";
        return false;
    }
    return true;
}

void plat_headless_AudioClose() {
    HeadlessAudio& h = H();
    if (h.timer) plat_TimerKill(h.timer);
    h.timer = 0;
    if (!h.wav_path.empty()) {
        std::lock_guard<std::mutex> g(h.capture_lock);
        plat_WriteWavFile(h.wav_path, h.capture);
    }
}

void plat_headless_Capture(const uint8_t* frames, uint32_t count) {
    HeadlessAudio& h = H();
    std::lock_guard<std::mutex> g(h.capture_lock);
    for (uint32_t i = 0; i < count * 2 && h.capture.size() < kMaxCaptureSamples; i++)
        h.capture.push_back((int16_t)(uint16_t)(frames[2 * i] | (frames[2 * i + 1] << 8)));
}

void plat_AudioAdvance(uint32_t frames) {
    if (!plat_AudioIsOpen() || plat_Backend() != PlatBackendKind::Headless) return;
    uint8_t block[1024 * PLAT_AUDIO_FRAME_BYTES];
    while (frames) {
        uint32_t n = frames < 1024 ? frames : 1024;
        plat_audio_Render(block, n);
        frames -= n;
    }
}

const std::vector<int16_t>& plat_AudioCaptured() { return H().capture; }

void plat_AudioClearCapture() {
    std::lock_guard<std::mutex> g(H().capture_lock);
    H().capture.clear();
}
