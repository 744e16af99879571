// The audio output device.
#include "engine/sound/audio.h"

#include <cstring>

#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"

// Opens one of two output roads and keeps it supplied by pointing mix_out and mix_frames at the
// next stretch of output and calling Mixer_Mix. On the looping road a timer drives this from the
// play cursor; on the wave-out road a done message does, one buffer at a time. Audio.enabled gates
// the public calls and both drivers, so it is set after a road is open and cleared before that
// road is taken down. audio_PrepareSample stands apart: it converts sample data in place and
// touches no device state.
AudioState Audio;

namespace {

const char* const kWaveNames[3] = {"Audio buffer 1", "Audio buffer 2", "Audio buffer 3"};

// Reads little-endian bytes one at a time, so p needs no alignment: 44 AC 00 00 in hex gives
// 44100.
uint32_t rd32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

void audio_StartRefillTimer() {
    uint32_t min_p = 0, max_p = 0;
    plat_TimerGetDevCaps(&min_p, &max_p);
    // A reported minimum of 0 is raised to 1, then the result is held to the reported maximum. The
    // value is kept because audio_Close must end the period with the same number.
    uint32_t res = min_p ? min_p : 1;
    if (res > max_p) res = max_p;
    Audio.timer_resolution = res;
    plat_TimeBeginPeriod(res);
    // The start time travels with the timer as a tag; audio_OnRefillTimer ignores a tick whose tag
    // is not the current start time. A result of 0 means failure and is tested by
    // audio_OpenDirectSound.
    Audio.refill_timer = plat_TimerStart(100, audio_OnRefillTimer, SysTimer.start_time);
}

// The looping buffer: silent, then refilled behind its cursor every 100 ms.
bool audio_OpenStreamBuffer() {
    Audio.buffer_bytes = AUDIO_DS_BUFFER_BYTES;
    if (!plat_AudioLoopCreate(Audio.buffer_bytes)) return false;
    Audio.stream_buffer = 1;
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    if (plat_AudioLoopLock(&data, &bytes)) {
        std::memset(data, 0, bytes);
        plat_AudioLoopUnlock();
    }
    Audio.paused.store(0);
    Mixer_Reset();
    // The first refill counts from the start of the buffer, where play begins, so this must be set
    // before the timer and the loop start.
    Audio.last_play_pos = 0;
    audio_StartRefillTimer();
    plat_AudioLoopPlay();
    return true;
}

bool audio_OpenDirectSound() {
    if (!plat_AudioOpen()) return false;
    Audio.dsound = 1;
    Audio.primary_buffer = 1;
    if (!audio_OpenStreamBuffer()) {
        // Without its buffer the road would play nothing and end no voice.
        plat_AudioClose();
        Audio.dsound = 0;
        Audio.primary_buffer = 0;
        return false;
    }
    if (!Audio.refill_timer) {
        plat_AudioClose();
        Audio.dsound = 0;
        Audio.stream_buffer = 0;
        return false;
    }
    return true;
}

// Pointers and headers are cleared with the memory, so no header is left naming a freed buffer and
// a second call does nothing.
void audio_FreeWaveBuffers() {
    for (int i = 0; i < 3; i++) {
        if (Audio.wave_buffers[i]) mem_SysFree(Audio.wave_buffers[i]);
        Audio.wave_buffers[i] = nullptr;
        Audio.wave_headers[i] = PlatWaveHeader{};
    }
}

void audio_OpenWaveOut() {
    PlatHandle w = SysMgr.main_window;
    if (!plat_AudioOpen() || !plat_AudioQueueOpen(w)) {
        plat_MessageBox(w, "Could not open audio device", "Audio Error");
        plat_AudioClose();
        Audio.enabled.store(0);
        return;
    }
    Audio.wave_out = 1;
    plat_AudioQueueReset();
    Audio.buffer_bytes = AUDIO_WAVE_BUFFER_BYTES;
    Audio.mix_frames = AUDIO_WAVE_FRAMES;
    for (int i = 0; i < 3; i++) {
        Audio.wave_buffers[i] = static_cast<uint8_t*>(mem_SysAllocNamed(AUDIO_WAVE_BUFFER_BYTES, kWaveNames[i]));
        if (Audio.wave_buffers[i]) std::memset(Audio.wave_buffers[i], 0, AUDIO_WAVE_BUFFER_BYTES);
        // The headers carry the numbers 1 to 3, the same counting that next_wave_buffer uses.
        Audio.wave_headers[i] = PlatWaveHeader{Audio.wave_buffers[i], AUDIO_WAVE_BUFFER_BYTES, (uint32_t)i + 1, 0};
    }
    bool prepared = plat_AudioQueuePrepare(&Audio.wave_headers[0]);
    plat_AudioQueuePrepare(&Audio.wave_headers[1]);
    plat_AudioQueuePrepare(&Audio.wave_headers[2]);
    if (!prepared) {
        plat_MessageBox(w, "Could not prep audio", "Audio Error");
        plat_AudioQueueClose();
        plat_AudioClose();
        Audio.enabled.store(0);
        sys_FatalExit();
    }
    Audio.paused.store(0);
    Mixer_Reset();
    // Buffers come back in the order they were queued, so the first done message belongs to buffer
    // 1.
    Audio.next_wave_buffer = 1;
    // All three buffers go out silent, which gives about 300 ms of queued output before the first
    // mixed sound is needed.
    bool written = plat_AudioQueueWrite(&Audio.wave_headers[0]);
    plat_AudioQueueWrite(&Audio.wave_headers[1]);
    plat_AudioQueueWrite(&Audio.wave_headers[2]);
    if (!written) {
        plat_MessageBox(w, "Could not play audio", "Audio Error");
        plat_AudioQueueClose();
        plat_AudioClose();
        Audio.enabled.store(0);
        sys_FatalExit();
    }
    Audio.enabled.store(1);
    Audio.direct_sound = 0;
}

void audio_CloseWaveOut() {
    // From here on done messages (the reset hands every buffer back, and the
    // close loop pumps them) find the device off and are ignored.
    Audio.enabled.store(0);
    // The reset takes the buffers back from the device; only then can their headers be unprepared
    // and the queue closed.
    plat_AudioQueueReset();
    for (PlatWaveHeader& h : Audio.wave_headers) plat_AudioQueueUnprepare(&h);
    bool closed = false;
    // The close is tried again after each round of messages, at most 10000 times, so a stuck
    // device cannot hold up the exit for ever.
    for (int i = 0; i < 10000 && !closed; i++) {
        sys_PumpMessages();
        closed = plat_AudioQueueClose();
    }
    plat_AudioClose();
    Audio.wave_out = 0;
    // A device that never let go may still hold the buffers: keep them.
    if (closed) audio_FreeWaveBuffers();
}

// Runs through plat_AudioWithDeviceHeld. Buffers that were not allocated are skipped, and
// buffer_bytes is the wave-out size here because audio_ClearWaveBuffers refuses the other road.
void zero_wave_buffers(void*) {
    for (uint8_t* b : Audio.wave_buffers)
        if (b) std::memset(b, 0, Audio.buffer_bytes);
}

}  // namespace

// Every road flag is cleared first, so the opening steps start from a known state. A failure of
// the looping road falls through to wave-out; if that fails too, enabled stays 0 and the sound
// calls do nothing.
void audio_InitEx(int mode) {
    Audio.enabled.store(0);
    Audio.direct_sound = 0;
    Audio.master_volume = 255;
    Audio.dsound = Audio.primary_buffer = Audio.stream_buffer = 0;
    Audio.refill_timer = 0;
    Audio.wave_out = 0;
    if (mode == 2) {
        audio_OpenWaveOut();
        return;
    }
    if (!audio_OpenDirectSound()) {
        audio_OpenWaveOut();
        return;
    }
    // Timer ticks that arrived during opening were ignored, since audio_OnRefillTimer returns
    // while this is 0.
    Audio.enabled.store(1);
    Audio.direct_sound = 1;
}

void audio_Close() {
    if (!Audio.enabled.load()) return;
    if (Audio.direct_sound) {
        // Cleared before the timer is killed, so a tick that begins after this point returns
        // without touching the buffer.
        Audio.enabled.store(0);
        plat_TimeEndPeriod(Audio.timer_resolution);
        plat_TimerKill(Audio.refill_timer);
        Audio.refill_timer = 0;
        plat_AudioClose();
        Audio.dsound = Audio.stream_buffer = 0;
    } else {
        audio_CloseWaveOut();
    }
}

// Values above 255 are held to 255, so 300 gives 255. While the output is closed the request is
// dropped, not remembered.
void audio_SetVolume(uint32_t volume) {
    if (Audio.enabled.load()) Audio.master_volume = volume > 255 ? 255 : volume;
}

void audio_SetPause(uint32_t flag) {
    if (Audio.enabled.load()) Audio.paused.store(flag);
}

void audio_StopAll() {
    if (Audio.enabled.load()) Mixer_StopAll();
}

// The result overlays the image: the mark SAMP at 0, the sample count at 4, the step at 8, two
// single bytes at 12 and 13, and unsigned 8-bit data from 16. The sample therefore lives as long
// as the caller's memory does.
SoundSample* audio_PrepareSample(void* image, uint32_t image_bytes) {
    uint8_t* p = static_cast<uint8_t*>(image);
    if (!p) return nullptr;
    if (image_bytes >= 16 && std::memcmp(p, "SAMP", 4) == 0) {
        // Already prepared: harmless to prepare twice.
        return rd32(p + 4) <= image_bytes - 16 ? reinterpret_cast<SoundSample*>(p) : nullptr;
    }
    if (image_bytes < 44) return nullptr;
    // The WAV fields must be read before anything is written, because the converted data starts at
    // byte 16 and soon covers them.
    uint32_t rate = rd32(p + 24);
    uint16_t bits = rd16(p + 34);
    uint32_t size = rd32(p + 40);
    // The 44 was checked above, so the subtraction cannot wrap; adding 44 to a huge size could.
    if (size > image_bytes - 44) return nullptr;
    // The step is the rate in whole sixteenths of 22050, placed in the top byte: 22050 gives 16,
    // 44100 gives 32 and 8000 is cut from 5.8 to 5. A rate of 1378 or less gives 0 and is refused
    // below.
    uint32_t step = (uint32_t)((((uint64_t)rate * 16) / 22050) << 24);
    if (step == 0) return nullptr;
    std::memcpy(p, "SAMP", 4);
    wr32(p + 8, step);
    p[12] = 0;
    p[13] = 1;
    uint32_t n;
    if (bits == 16) {
        n = size / 2;
        uint32_t peak = 0;
        for (uint32_t i = 0; i < n; i++) {
            int32_t s = (int16_t)rd16(p + 44 + 2 * i);
            // Negating in 32 bits lets -32768 become 32768, which a 16-bit value could not hold.
            uint32_t a = (uint32_t)(s < 0 ? -s : s);
            if (a > peak) peak = a;
        }
        if (peak == 0) {
            std::memset(p + 16, 128, n);  // all zero: a silent sample of that length
        } else {
            // Scales the loudest sample to just under 127 in units of 2 to the 24th, so quiet
            // samples use the full 8-bit range. The silent case above keeps the divisor from being
            // 0.
            int64_t factor = 0x7EFF0000u / peak;
            for (uint32_t i = 0; i < n; i++) {
                int64_t s = (int16_t)rd16(p + 44 + 2 * i);
                // Half a unit is added for rounding, and flipping the top bit turns signed into
                // unsigned with 128 as silence. With a peak of 32768 the factor is 65022: -32768
                // gives -127 and is stored as 1, while 0 is stored as 128. Writing at 16 + i never
                // overtakes reading at 44 + 2i, so the conversion can run forward in place.
                p[16 + i] = (uint8_t)(((s * factor + 0x800000) >> 24) & 0xFF) ^ 0x80;
            }
        }
    } else {
        n = size;
        // Source and target lie 28 bytes apart and overlap for longer data, so memcpy would not
        // do.
        std::memmove(p + 16, p + 44, n);
    }
    wr32(p + 4, n);
    return reinterpret_cast<SoundSample*>(p);
}

// Returns 0 when the output is closed. The plain calls pass 0 as the notify id; the Notify forms
// pass the caller's own.
uint32_t audio_PlaySample(const SoundSample* s, uint32_t pan, uint32_t volume, uint32_t pitch) {
    return Audio.enabled.load() ? Mixer_StartVoice(s, pan, volume, pitch, 0) : 0;
}

uint32_t audio_PlaySampleNotify(const SoundSample* s, uint32_t pan, uint32_t volume, uint32_t pitch, uint32_t id) {
    return Audio.enabled.load() ? Mixer_StartVoice(s, pan, volume, pitch, id) : 0;
}

uint32_t audio_PlaySampleOn(uint32_t voice, const SoundSample* s, uint32_t pan, uint32_t volume, uint32_t pitch) {
    return Audio.enabled.load() ? Mixer_StartVoiceOn(voice, s, pan, volume, pitch, 0) : 0;
}

uint32_t audio_PlaySampleOnNotify(uint32_t voice, const SoundSample* s, uint32_t pan, uint32_t volume, uint32_t pitch,
                                  uint32_t id) {
    return Audio.enabled.load() ? Mixer_StartVoiceOn(voice, s, pan, volume, pitch, id) : 0;
}

uint32_t audio_CountPlaying(const SoundSample* s) { return Audio.enabled.load() ? Mixer_CountPlaying(s) : 0; }

// The routine reaches the mixer only while output is open, so it has to be set after audio_InitEx;
// the result is 0 either way.
int audio_SetDoneCallback(MixerDoneRoutine routine) {
    if (Audio.enabled.load()) Mixer_SetDoneCallback(routine);
    return 0;
}

void audio_ClearWaveBuffers() {
    if (!Audio.enabled.load() || Audio.direct_sound) return;
    plat_AudioWithDeviceHeld(zero_wave_buffers, nullptr);
}

void audio_OnWaveDone(uint32_t message) {
    if (message != MM_WOM_DONE || !Audio.enabled.load() || Audio.direct_sound) return;
    // A counter of 0 wraps to a huge number here and is caught by the range test below.
    uint32_t i = Audio.next_wave_buffer - 1;
    if (i > 2) return;
    PlatWaveHeader& h = Audio.wave_headers[i];
    // The counter names the buffer; never mix into one the device still holds.
    if (h.flags & PLAT_WHDR_QUEUED) return;
    Audio.mix_out = Audio.wave_buffers[i];
    Audio.mix_frames = AUDIO_WAVE_FRAMES;
    Mixer_Mix();
    // The filled buffer goes to the back of the queue, and the counter then steps 1, 2, 3, 1,
    // matching the order in which the device returns them.
    plat_AudioQueueWrite(&h);
    Audio.next_wave_buffer = Audio.next_wave_buffer % 3 + 1;
}

void audio_OnRefillTimer(uint32_t, uintptr_t user) {
    if (!Audio.enabled.load() || user != SysTimer.start_time) return;
    audio_RefillBuffer();
}

// Fills exactly the stretch the cursor has played since the last refill, so new sound is heard
// when the loop comes round again. An unmoved cursor means nothing to mix. Each exit after the
// lock has to unlock.
void audio_RefillBuffer() {
    if (!Audio.stream_buffer) return;
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    if (!plat_AudioLoopLock(&data, &bytes)) return;
    uint32_t cur = 0;
    if (!plat_AudioLoopGetPosition(&cur)) {
        plat_AudioLoopUnlock();
        return;
    }
    uint32_t last = Audio.last_play_pos;
    if (cur > last) {
        Audio.mix_out = data + last;
        // A frame is 4 bytes: a cursor going from 4000 to 12820 asks for 2205 frames at offset
        // 4000.
        Audio.mix_frames = (cur - last) / 4;
        Mixer_Mix();
    } else if (cur < last) {
        // The cursor wrapped, so the stretch is mixed in two parts. From 13000 to 4180 in a buffer
        // of 17640 bytes, that is 1160 frames at the end and then 1045 at the start.
        Audio.mix_out = data + last;
        Audio.mix_frames = (Audio.buffer_bytes - last) / 4;
        Mixer_Mix();
        Audio.mix_out = data;
        Audio.mix_frames = cur / 4;
        Mixer_Mix();
    }
    Audio.last_play_pos = cur;
    plat_AudioLoopUnlock();
}
