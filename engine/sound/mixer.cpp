// The software mixer.
#include "engine/sound/mixer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/sound/audio.h"
#include "engine/sound/sndtrig.h"

namespace {

// Right factors of the first quadrant of the pan table, pans 0..64; the left
// factor is 127 minus the right one.
constexpr int8_t kQuadrant[65] = {64, 63, 62, 61, 60, 60, 59, 58, 57, 56, 56, 55, 54, 53, 52, 52, 51,
                                  50, 49, 48, 48, 47, 46, 45, 44, 43, 43, 42, 41, 40, 39, 38, 37, 36,
                                  35, 34, 33, 33, 32, 31, 30, 29, 28, 26, 25, 24, 23, 22, 21, 20, 19,
                                  18, 16, 15, 14, 13, 11, 10, 9,  7,  6,  5,  3,  2,  0};

struct PanEntry {
    int8_t left, right;
};

struct PanTable {
    PanEntry e[256];
    constexpr PanTable() : e{} {
        for (int q = 0; q <= 64; q++) e[q] = {(int8_t)(127 - kQuadrant[q]), kQuadrant[q]};
        for (int q = 1; q <= 64; q++) {
            int8_t r = kQuadrant[q], l = (int8_t)(127 - kQuadrant[q]);
            e[128 - q] = {l, (int8_t)-r};
            e[128 + q] = {(int8_t)-r, l};
            if (q <= 63) e[256 - q] = {r, l};
        }
        e[128] = {64, -63};
    }
};
constexpr PanTable kPan;
static_assert(kPan.e[64].left == 127 && kPan.e[64].right == 0);
static_assert(kPan.e[192].left == 0 && kPan.e[192].right == 127);

// 1024 bytes of silence: what every voice plays when it has nothing else.
struct SilentBlock {
    uint8_t bytes[1024];
    constexpr SilentBlock() : bytes{} {
        for (uint8_t& b : bytes) b = 128;
    }
};
constexpr SilentBlock kSilence;
const uint8_t* const kSilentEnd = kSilence.bytes + sizeof kSilence.bytes;

// One voice record: what a voice plays, or a request to play it.
struct MixerVoice {
    const uint8_t* end = kSilentEnd;  // the byte after the last data byte
    uint32_t length = 1024;
    uint32_t step = 1024;                 // 22.10: 1024 = one byte a frame
    int64_t position = -1023 * 1024;      // 22.10, negative while data remains
    uint32_t serial = 0;
    uint32_t rate = 0;
    uint32_t pan = 0;
    int32_t volume = 0;
    uint32_t shift = 0;
    int32_t left_gain = 0;
    int32_t right_gain = 0;
    uint32_t id = 0;
    const SoundSample* sample = nullptr;
    uint32_t pitch = 0x10000;
    bool cut_silence = false;  // a channel start: end a silent voice at once
};

const MixerVoice kSilentRecord{};

// A change of a playing voice's step and gains (Mixer_UpdateSerial).
struct VoiceChange {
    uint32_t serial = 0;
    uint32_t step = 0;
    uint32_t pan = 0;
    int32_t volume = 0;
    int32_t left_gain = 0;
    int32_t right_gain = 0;
};

// A record handed from the main thread to the mixer. state: 0 free (the main
// thread owns it), 1 waiting for the mixer, 2 being rewritten by the main
// thread, 3 being taken by the mixer.
template <class T>
struct Handover {
    T data{};
    std::atomic<uint8_t> state{0};

    bool pending() const { return state.load(std::memory_order_acquire) != 0; }
    // Main thread. Without overwrite a waiting record refuses the new one;
    // with it the waiting record is replaced and copied to *displaced.
    bool post(const T& v, bool overwrite, T* displaced = nullptr) {
        for (;;) {
            uint8_t s = state.load(std::memory_order_acquire);
            if (s == 0) {
                data = v;
                state.store(1, std::memory_order_release);
                return true;
            }
            if (!overwrite) return false;
            if (s == 1) {
                uint8_t expect = 1;
                if (!state.compare_exchange_strong(expect, 2, std::memory_order_acq_rel)) continue;
                if (displaced) *displaced = data;
                data = v;
                state.store(1, std::memory_order_release);
                return true;
            }
            std::this_thread::yield();  // the mixer is copying it: a few words
        }
    }
    // Mixer: copies a waiting record and keeps it marked until finish_take.
    bool begin_take(T* out) {
        uint8_t expect = 1;
        if (!state.compare_exchange_strong(expect, 3, std::memory_order_acq_rel)) return false;
        *out = data;
        return true;
    }
    void finish_take() { state.store(0, std::memory_order_release); }
    void clear() {
        data = T{};
        state.store(0, std::memory_order_release);
    }
};

struct VoiceSlot {
    // the mixer's own
    MixerVoice play;
    MixerVoice follow;
    // handed over
    Handover<MixerVoice> request;
    Handover<MixerVoice> follow_request;
    Handover<VoiceChange> change;
    // published by the mixer for the main thread's choices and counts
    std::atomic<uint8_t> active{0};
    std::atomic<int32_t> volume{0};
    std::atomic<const uint8_t*> end{kSilentEnd};
    std::atomic<uint32_t> serial{0};
    // the main thread's own copy of the follow-up it asked for last
    MixerVoice follow_shadow;
};

struct StreamSlot {
    MixerVoice data;
    std::atomic<uint8_t> filled{0};
};

struct MixerState {
    std::mutex block_lock;  // held through every block, and by Mixer_Reset
    VoiceSlot voices[MIXER_VOICES];
    MixerVoice stream;  // the mixer's own
    StreamSlot ring[MIXER_STREAM_SLOTS];
    uint32_t head = 0;              // main thread: next slot to fill
    std::atomic<uint32_t> tail{0};  // mixer: next slot to play
    uint32_t serial = 1;            // main thread
    std::atomic<MixerDoneRoutine> done{nullptr};
    int32_t last_left = 0, last_right = 0;  // previous frame's clamped output
};

MixerState& M() {
    static MixerState* m = new MixerState();  // lives to the end of the process
    return *m;
}

int32_t quantise(int32_t g) {
    int32_t a = g < 0 ? -g : g;
    if (a >= 64) return g & ~3;
    if (a >= 32) return g & ~1;
    return g;
}

uint32_t volume_clamp(uint32_t v) { return v > 255 ? 255 : v; }

void compute_gains(MixerVoice& v) {
    const PanEntry& p = kPan.e[v.pan & 0xFF];
    int32_t vm = (int32_t)volume_clamp((uint32_t)v.volume) * (int32_t)volume_clamp(Audio.master_volume);
    uint32_t sh = 16 + std::min<uint32_t>(v.shift, 15);
    v.left_gain = (p.left * vm) >> sh;
    v.right_gain = (p.right * vm) >> sh;
}

uint32_t compute_step(uint32_t pitch, uint32_t rate) {
    uint64_t p = pitch ? pitch : 0x10000;
    uint64_t s = (p * rate) >> 34;
    // A step of 0 would never reach the end of the data.
    return s ? (uint32_t)std::min<uint64_t>(s, 0x7FFFFFFF) : 1;
}

MixerVoice make_start(const SoundSample* s, uint32_t pan, uint32_t volume, uint32_t pitch, uint32_t id) {
    MixerVoice v;
    v.sample = s;
    v.end = sample_Data(s) + s->length;
    v.length = s->length;
    v.position = -((int64_t)s->length - 1) * 1024;
    v.rate = s->rate_step;
    v.pitch = pitch;
    v.step = compute_step(pitch, v.rate);
    v.pan = pan & 0xFF;
    v.volume = (int32_t)volume_clamp(volume);
    v.shift = s->shift;
    v.id = id;
    compute_gains(v);
    return v;
}

void call_done(uint32_t id, const SoundSample* sample) {
    MixerDoneRoutine r = M().done.load(std::memory_order_acquire);
    if (id && r) r(id, sample);
}

void publish(VoiceSlot& v, bool active) {
    v.active.store(active ? 1 : 0, std::memory_order_release);
    v.volume.store(v.play.volume, std::memory_order_release);
    v.end.store(v.play.end, std::memory_order_release);
    v.serial.store(v.play.serial, std::memory_order_release);
}

// Start of a block: the changes, the starts, then the follow-ups.
void take_requests() {
    MixerState& m = M();
    for (VoiceSlot& v : m.voices) {
        VoiceChange c;
        if (v.change.begin_take(&c)) {
            if (c.serial == v.play.serial) {
                v.play.step = c.step;
                v.play.pan = c.pan;
                v.play.volume = c.volume;
                v.play.left_gain = c.left_gain;
                v.play.right_gain = c.right_gain;
                v.volume.store(c.volume, std::memory_order_release);
            }
            v.change.finish_take();
        }
    }
    for (VoiceSlot& v : m.voices) {
        MixerVoice r;
        if (v.request.begin_take(&r)) {
            // The voice's old sound stops here: a waiting sound hears of it,
            // after the voice shows its new sound.
            uint32_t old_id = v.play.id;
            const SoundSample* old_sample = v.play.sample;
            v.play = r;
            publish(v, true);
            v.request.finish_take();
            call_done(old_id, old_sample);
        }
    }
    for (VoiceSlot& v : m.voices) {
        MixerVoice f;
        if (v.follow_request.begin_take(&f)) {
            v.follow = f;
            // A new channel sound on a silent voice starts with the next frame.
            if (f.cut_silence && v.play.end == kSilentEnd) v.play.position = -1;
            v.follow_request.finish_take();
        }
    }
}

constexpr uint32_t kChunk = 1024;

// Adds one voice's `frames` frames into the accumulators.
void mix_voice(VoiceSlot& v, int32_t* accl, int32_t* accr, uint32_t frames) {
    MixerVoice& p = v.play;
    uint32_t f = 0;
    while (f < frames) {
        int32_t ql = quantise(p.left_gain) * 4, qr = quantise(p.right_gain) * 4;
        int64_t pos = p.position;
        uint32_t step = p.step;
        int64_t room = pos < 0 ? (-pos - 1) / step : 0;  // steps that stay inside the data
        uint32_t n = (uint32_t)std::min<int64_t>(room, frames - f);
        if (ql | qr) {
            const uint8_t* end = p.end;
            for (uint32_t k = 0; k < n; k++) {
                pos += step;
                int32_t s = (int32_t)end[pos >> 10] - 128;
                accl[f + k] += s * ql;
                accr[f + k] += s * qr;
            }
        } else {
            pos += (int64_t)n * step;
        }
        f += n;
        p.position = pos;
        if (f == frames) break;
        // This frame runs past the end: the follow-up takes the voice.
        uint32_t id = p.id;
        const SoundSample* ended = p.sample;
        p = v.follow;
        publish(v, false);
        call_done(id, ended);
        int32_t s = (int32_t)p.end[p.position >> 10] - 128;
        accl[f] += s * quantise(p.left_gain) * 4;
        accr[f] += s * quantise(p.right_gain) * 4;
        f++;
    }
}

void mix_stream(int32_t* accl, int32_t* accr, uint32_t frames) {
    MixerState& m = M();
    MixerVoice& p = m.stream;
    for (uint32_t f = 0; f < frames; f++) {
        p.position += p.step;
        if (p.position >= 0) {
            uint32_t t = m.tail.load(std::memory_order_relaxed);
            StreamSlot& slot = m.ring[t];
            if (slot.filled.load(std::memory_order_acquire)) {
                p = slot.data;
                slot.filled.store(0, std::memory_order_release);
                m.tail.store((t + 1) % MIXER_STREAM_SLOTS, std::memory_order_release);
            } else {
                p = kSilentRecord;
            }
        }
        int64_t i = (p.position >> 10) & ~(int64_t)1;
        accl[f] += ((int32_t)p.end[i] - 128) * p.left_gain;
        accr[f] += ((int32_t)p.end[i + 1] - 128) * p.right_gain;
    }
}

void write_frame(uint8_t* out, int32_t l, int32_t r) {
    out[0] = (uint8_t)(l & 0xFF);
    out[1] = (uint8_t)((l >> 8) & 0xFF);
    out[2] = (uint8_t)(r & 0xFF);
    out[3] = (uint8_t)((r >> 8) & 0xFF);
}

int32_t clamp16(int32_t v) { return v > 32767 ? 32767 : v < -32767 ? -32767 : v; }

// Main thread: a start for one voice. Refuses when one waits and !overwrite.
bool post_start(VoiceSlot& v, const MixerVoice& r, bool overwrite) {
    MixerVoice displaced;
    displaced.id = 0;
    if (!v.request.post(r, overwrite, &displaced)) return false;
    // A start that never played still owes its notice.
    if (displaced.id) call_done(displaced.id, displaced.sample);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {
// Empties the stream ring (the caller holds the block lock).
void clear_stream(MixerState& m) {
    m.stream = kSilentRecord;
    for (StreamSlot& s : m.ring) {
        s.data = kSilentRecord;
        s.filled.store(0, std::memory_order_release);
    }
    m.head = 0;
    m.tail.store(0, std::memory_order_release);
}
}  // namespace

void Mixer_Reset() {
    MixerState& m = M();
    std::lock_guard<std::mutex> g(m.block_lock);
    for (VoiceSlot& v : m.voices) {
        // Every sound that waits for its notice gets it now.
        if (v.play.id) call_done(v.play.id, v.play.sample);
        if (v.request.pending() && v.request.data.id) call_done(v.request.data.id, v.request.data.sample);
        v.play = kSilentRecord;
        v.follow = kSilentRecord;
        v.follow_shadow = kSilentRecord;
        v.request.clear();
        v.follow_request.clear();
        v.change.clear();
        publish(v, false);
    }
    clear_stream(m);
}

void Mixer_StopAll() {
    Audio.paused.store(1);
    Mixer_Reset();
    Audio.paused.store(0);
}

void Mixer_Mix() { Mixer_Mix(Audio.mix_out, Audio.mix_frames); }

void Mixer_Mix(void* destination, uint32_t frames) {
    MixerState& m = M();
    std::lock_guard<std::mutex> g(m.block_lock);
    take_requests();
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (!out) return;
    if (Audio.paused.load()) {
        std::memset(out, 0, (size_t)frames * 4);
        return;
    }
    int32_t accl[kChunk], accr[kChunk];
    while (frames) {
        uint32_t n = std::min(frames, kChunk);
        std::memset(accl, 0, n * sizeof(int32_t));
        std::memset(accr, 0, n * sizeof(int32_t));
        mix_stream(accl, accr, n);
        for (VoiceSlot& v : m.voices) mix_voice(v, accl, accr, n);
        int32_t l = m.last_left, r = m.last_right;
        for (uint32_t f = 0; f < n; f++) {
            l = clamp16((l >> 1) + accl[f]);
            r = clamp16((r >> 1) + accr[f]);
            write_frame(out + 4 * f, l, r);
        }
        m.last_left = l;
        m.last_right = r;
        out += 4 * n;
        frames -= n;
    }
}

uint32_t Mixer_StartVoice(const SoundSample* sample, uint32_t pan, uint32_t volume, uint32_t pitch, uint32_t id) {
    MixerState& m = M();
    if (!sample) return 0;
    int32_t vol = (int32_t)volume_clamp(volume);
    VoiceSlot* pick = nullptr;
    for (VoiceSlot& v : m.voices)
        if (!v.request.pending() && !v.active.load(std::memory_order_acquire)) {
            pick = &v;
            break;
        }
    if (!pick)
        for (VoiceSlot& v : m.voices)
            if (!v.request.pending() && v.volume.load(std::memory_order_acquire) < vol) {
                pick = &v;
                break;
            }
    if (!pick) return 0;
    MixerVoice r = make_start(sample, pan, volume, pitch, id);
    r.serial = m.serial++;
    if (!post_start(*pick, r, false)) return 0;
    return r.serial;
}

uint32_t Mixer_StartVoiceOn(uint32_t voice, const SoundSample* sample, uint32_t pan, uint32_t volume, uint32_t pitch,
                            uint32_t id) {
    MixerState& m = M();
    if (!sample || voice >= MIXER_VOICES) return 0;
    VoiceSlot& v = m.voices[voice];
    if (v.request.pending()) return 0;
    MixerVoice r = make_start(sample, pan, volume, pitch, id);
    r.serial = m.serial++;
    if (!post_start(v, r, false)) return 0;
    return r.serial;
}

void Mixer_StopSerial(uint32_t serial) {
    MixerState& m = M();
    if (!serial) return;
    for (VoiceSlot& v : m.voices) {
        bool playing = v.serial.load(std::memory_order_acquire) == serial;
        bool following = v.follow_shadow.serial == serial;
        if (!playing && !following) continue;
        // A short silence that counts as playing, then (for a channel)
        // silence for good.
        post_start(v, kSilentRecord, true);
        if (following) {
            v.follow_shadow = kSilentRecord;
            v.follow_request.post(kSilentRecord, true);
        }
    }
}

uint32_t Mixer_UpdateSerial(uint32_t serial, uint32_t pan, uint32_t volume, uint32_t pitch) {
    MixerState& m = M();
    if (!serial) return 0;
    uint32_t found = 0;
    for (VoiceSlot& v : m.voices) {
        bool following = v.follow_shadow.serial == serial;
        bool playing = v.serial.load(std::memory_order_acquire) == serial;
        MixerVoice base;
        if (following) base = v.follow_shadow;
        else if (playing && !v.request.pending() && v.request.data.serial == serial) base = v.request.data;
        else continue;
        if (pan != MIXER_KEEP) base.pan = pan & 0xFF;
        if (volume != MIXER_KEEP) base.volume = (int32_t)volume_clamp(volume);
        if (pitch != MIXER_KEEP) {
            base.pitch = pitch;
            base.step = compute_step(pitch, base.rate);
        }
        compute_gains(base);
        if (playing) {
            VoiceChange c{serial, base.step, base.pan, base.volume, base.left_gain, base.right_gain};
            v.change.post(c, true);
        }
        if (following) {
            v.follow_shadow = base;
            MixerVoice f = base;
            f.cut_silence = false;
            v.follow_request.post(f, true);
        }
        found = serial;
    }
    return found;
}

uint32_t Mixer_StartChannel(uint32_t voice, const SoundSample* sample, uint32_t pan, uint32_t level, uint32_t pitch) {
    MixerState& m = M();
    if (voice >= MIXER_VOICES) return 0;
    VoiceSlot& v = m.voices[voice];
    MixerVoice f = kSilentRecord;
    // A sample too short to loop plays as silence.
    if (sample && sample->length >= 2) f = make_start(sample, pan, level, pitch, 0);
    f.serial = m.serial++;
    f.cut_silence = true;
    v.follow_shadow = f;
    v.follow_request.post(f, true);
    return f.serial;
}

void Mixer_StopChannel(uint32_t voice) {
    if (voice >= MIXER_VOICES) return;
    Mixer_StopSerial(M().voices[voice].follow_shadow.serial);
}

uint32_t Mixer_UpdateChannel(uint32_t voice, uint32_t pan, uint32_t level, uint32_t pitch) {
    if (voice >= MIXER_VOICES) return 0;
    return Mixer_UpdateSerial(M().voices[voice].follow_shadow.serial, pan, level, pitch);
}

uint32_t Mixer_CountPlaying(const SoundSample* sample) {
    if (!sample) return 0;
    const uint8_t* end = sample_Data(sample) + sample->length;
    uint32_t n = 0;
    for (VoiceSlot& v : M().voices) {
        // The request first: a start taken meanwhile is already published.
        if (v.request.pending() && v.request.data.end == end) n++;
        if (v.active.load(std::memory_order_acquire) && v.end.load(std::memory_order_acquire) == end) n++;
    }
    return n;
}

int Mixer_QueueStream(const uint8_t* buffer, uint32_t bytes, uint32_t left_shift, uint32_t right_shift) {
    MixerState& m = M();
    // Fewer than one stereo pair cannot be played.
    if (!buffer || bytes < 2) return 0;
    for (uint32_t k = 0; k < 3; k++)
        if (m.ring[(m.head + k) % MIXER_STREAM_SLOTS].filled.load(std::memory_order_acquire)) return 0;
    StreamSlot& s = m.ring[m.head];
    MixerVoice v;
    v.end = buffer + bytes;
    v.length = bytes;
    v.position = -((int64_t)bytes - 1) * 1024;
    v.step = 2048;
    int32_t half = (int32_t)(volume_clamp(Audio.master_volume) >> 1);
    v.left_gain = half >> std::min<uint32_t>(left_shift, 31);
    v.right_gain = half >> std::min<uint32_t>(right_shift, 31);
    s.data = v;
    s.filled.store(1, std::memory_order_release);
    m.head = (m.head + 1) % MIXER_STREAM_SLOTS;
    return 1;
}

uint32_t Mixer_StreamPending() {
    MixerState& m = M();
    return (m.head - m.tail.load(std::memory_order_acquire)) % MIXER_STREAM_SLOTS;
}

void Mixer_StopStream() {
    MixerState& m = M();
    std::lock_guard<std::mutex> g(m.block_lock);
    clear_stream(m);
}

void Mixer_SetDoneCallback(MixerDoneRoutine routine) { M().done.store(routine, std::memory_order_release); }

void Mixer_PostDone(uint32_t id, const SoundSample*) { sndtrig_PostSoundDone(id); }
