// The sound output device's two roads (looping buffer and buffer queue),
// shared by both backends: the backend only moves the device along.
#include "platform/plat_audio.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/plat_audio_local.h"

namespace {

// Plays from one process-wide device, fed by either a loop or a queue but never both. The device
// has to be open before plat_AudioLoopCreate or plat_AudioQueueOpen picks a road, and each refuses
// while one is in use. The backend pulls sound through plat_audio_Render, which shares a lock with
// the calls that change what is played. Queued buffers go from prepared to queued to done, and
// their messages are posted once the lock is free.
enum class Road { None, Loop, Queue };

struct AudioDevice {
    std::mutex lock;  // held by the device while it reads, and by Lock..Unlock
    bool open = false;
    Road road = Road::None;
    std::string error;
    // looping road
    std::vector<uint8_t> loop;
    // Stays below loop.size() and on a frame boundary, since both the loop and each request are
    // whole frames.
    uint32_t cursor = 0;
    bool playing = false;
    std::atomic<bool> locked{false};  // by the thread that holds the lock
    // queue road
    PlatHandle notify = 0;
    // Only pointers: the caller must keep each header and its data alive until it is marked done.
    std::deque<PlatWaveHeader*> queue;
    uint32_t queue_pos = 0;  // bytes of the front buffer already played
};

AudioDevice& D() {
    // Never deleted, so a device thread still running at exit does not find its mutex destroyed.
    static AudioDevice* d = new AudioDevice();  // lives to the end of the process
    return *d;
}

}  // namespace

bool plat_AudioOpen() {
    AudioDevice& d = D();
    if (d.open) return true;
    d.error.clear();
    bool ok = plat_Backend() == PlatBackendKind::Sdl ? plat_sdl_AudioOpen(&d.error) : plat_headless_AudioOpen(&d.error);
    d.open = ok;
    return ok;
}

void plat_AudioClose() {
    AudioDevice& d = D();
    if (!d.open) return;
    // The backend is closed before the lock is taken: plat_audio_Render needs that lock, and a
    // close that waited for it while holding the lock would never return.
    if (plat_Backend() == PlatBackendKind::Sdl) plat_sdl_AudioClose();
    else plat_headless_AudioClose();
    std::lock_guard<std::mutex> g(d.lock);
    d.open = false;
    d.road = Road::None;
    d.loop.clear();
    d.cursor = 0;
    d.playing = false;
    // Buffers still queued are marked done so that they can be unprepared, but unlike
    // plat_AudioQueueReset this posts no messages.
    for (PlatWaveHeader* h : d.queue) h->flags = (h->flags & ~PLAT_WHDR_QUEUED) | PLAT_WHDR_DONE;
    d.queue.clear();
    d.queue_pos = 0;
    d.notify = 0;
}

bool plat_AudioIsOpen() { return D().open; }
const std::string& plat_LastAudioError() { return D().error; }

// ---------------------------------------------------------------------------
// Looping road

bool plat_AudioLoopCreate(uint32_t bytes) {
    AudioDevice& d = D();
    // A size that is not whole frames would let the wrap in plat_audio_Render split a frame and
    // swap the channels.
    if (!d.open || d.road != Road::None || bytes == 0 || bytes % PLAT_AUDIO_FRAME_BYTES) return false;
    std::lock_guard<std::mutex> g(d.lock);
    d.loop.assign(bytes, 0);
    d.cursor = 0;
    d.playing = false;
    d.road = Road::Loop;
    return true;
}

bool plat_AudioLoopLock(uint8_t** data, uint32_t* bytes) {
    AudioDevice& d = D();
    if (d.road != Road::Loop) return false;
    // The mutex stays held after the return. Until plat_AudioLoopUnlock, rendering waits, and the
    // same thread must not call anything else that takes the lock, such as plat_AudioLoopPlay;
    // only plat_AudioLoopGetPosition allows for this.
    d.lock.lock();
    d.locked = true;
    *data = d.loop.data();
    *bytes = (uint32_t)d.loop.size();
    return true;
}

void plat_AudioLoopUnlock() {
    AudioDevice& d = D();
    if (!d.locked) return;
    // Cleared while the mutex is still held, so it cannot wipe the mark of the next thread to
    // lock.
    d.locked = false;
    d.lock.unlock();
}

bool plat_AudioLoopGetPosition(uint32_t* play_pos) {
    AudioDevice& d = D();
    if (d.road != Road::Loop) return false;
    // Read while the buffer is locked by the same thread, or take the lock.
    if (d.locked) {
        *play_pos = d.cursor;
        return true;
    }
    std::lock_guard<std::mutex> g(d.lock);
    *play_pos = d.cursor;
    return true;
}

bool plat_AudioLoopPlay() {
    AudioDevice& d = D();
    if (d.road != Road::Loop) return false;
    std::lock_guard<std::mutex> g(d.lock);
    // Playback goes on from the cursor and runs until the device is closed; calling this again
    // changes nothing.
    d.playing = true;
    return true;
}

// ---------------------------------------------------------------------------
// Queue road

bool plat_AudioQueueOpen(PlatHandle notify) {
    AudioDevice& d = D();
    if (!d.open || d.road != Road::None) return false;
    std::lock_guard<std::mutex> g(d.lock);
    d.road = Road::Queue;
    d.notify = notify;
    d.queue.clear();
    d.queue_pos = 0;
    return true;
}

bool plat_AudioQueuePrepare(PlatWaveHeader* h) {
    // A length of 0 is allowed; such a buffer is done as soon as the device reaches it.
    if (D().road != Road::Queue || !h || !h->data || h->length % PLAT_AUDIO_FRAME_BYTES) return false;
    h->flags = PLAT_WHDR_PREPARED;
    return true;
}

bool plat_AudioQueueUnprepare(PlatWaveHeader* h) {
    // A queued buffer is refused, because the device may still read its data.
    if (!h || (h->flags & PLAT_WHDR_QUEUED)) return false;
    h->flags &= ~PLAT_WHDR_PREPARED;
    return true;
}

bool plat_AudioQueueWrite(PlatWaveHeader* h) {
    AudioDevice& d = D();
    if (d.road != Road::Queue || !h || !(h->flags & PLAT_WHDR_PREPARED) || (h->flags & PLAT_WHDR_QUEUED)) return false;
    std::lock_guard<std::mutex> g(d.lock);
    // The prepared mark stays on, so a finished buffer can be refilled and written again without a
    // new prepare.
    h->flags = (h->flags & ~PLAT_WHDR_DONE) | PLAT_WHDR_QUEUED;
    d.queue.push_back(h);
    return true;
}

// Empties the queue under the lock, then posts the messages without it. The flags are set before
// any message goes out, so a receiver can write the buffer again at once. The road stays open.
void plat_AudioQueueReset() {
    AudioDevice& d = D();
    if (d.road != Road::Queue) return;
    std::deque<PlatWaveHeader*> back;
    PlatHandle notify;
    {
        std::lock_guard<std::mutex> g(d.lock);
        back.swap(d.queue);
        d.queue_pos = 0;
        notify = d.notify;
        for (PlatWaveHeader* h : back) h->flags = (h->flags & ~PLAT_WHDR_QUEUED) | PLAT_WHDR_DONE;
    }
    for (PlatWaveHeader* h : back) plat_PostMessage(notify, MM_WOM_DONE, 0, (int32_t)h->user);
}

bool plat_AudioQueueClose() {
    AudioDevice& d = D();
    if (d.road != Road::Queue) return false;
    std::lock_guard<std::mutex> g(d.lock);
    // To close without waiting for the sound to end, call plat_AudioQueueReset first.
    if (!d.queue.empty()) return false;
    d.road = Road::None;
    d.notify = 0;
    return true;
}

// fn runs with the lock held, so it must be short and must not call functions here that take the
// lock themselves.
void plat_AudioWithDeviceHeld(void (*fn)(void*), void* arg) {
    std::lock_guard<std::mutex> g(D().lock);
    fn(arg);
}

// ---------------------------------------------------------------------------
// The device's side

void plat_audio_Render(uint8_t* out, uint32_t frames) {
    AudioDevice& d = D();
    uint32_t bytes = frames * PLAT_AUDIO_FRAME_BYTES;
    // Keeps the user values and not the headers: once a buffer is marked done and the lock is
    // free, its owner may reuse or free the header.
    std::vector<uint32_t> finished;
    PlatHandle notify = 0;
    {
        std::lock_guard<std::mutex> g(d.lock);
        uint32_t done = 0;
        if (d.road == Road::Loop && d.playing && !d.loop.empty()) {
            uint32_t size = (uint32_t)d.loop.size();
            while (done < bytes) {
                // Copies up to the loop's end, then goes round. With a loop of 1000, the cursor at
                // 900 and 200 bytes wanted, it copies 100, wraps to 0, copies 100 more and ends at
                // 100.
                uint32_t n = std::min(bytes - done, size - d.cursor);
                std::memcpy(out + done, d.loop.data() + d.cursor, n);
                done += n;
                d.cursor = (d.cursor + n) % size;
            }
        } else if (d.road == Road::Queue) {
            notify = d.notify;
            while (done < bytes && !d.queue.empty()) {
                PlatWaveHeader* h = d.queue.front();
                // One request can span buffers: for 600 bytes and a front buffer of 400, that one
                // is finished and 200 come from the next, leaving queue_pos at 200.
                uint32_t n = std::min(bytes - done, h->length - d.queue_pos);
                std::memcpy(out + done, h->data + d.queue_pos, n);
                done += n;
                d.queue_pos += n;
                if (d.queue_pos >= h->length) {
                    h->flags = (h->flags & ~PLAT_WHDR_QUEUED) | PLAT_WHDR_DONE;
                    finished.push_back(h->user);
                    d.queue.pop_front();
                    d.queue_pos = 0;
                }
            }
        }
        // Also covers a stopped loop and a device with no road, so out is always filled
        // completely.
        if (done < bytes) std::memset(out + done, 0, bytes - done);  // nothing to play: silence
    }
    for (uint32_t user : finished) plat_PostMessage(notify, MM_WOM_DONE, 0, (int32_t)user);
    if (plat_Backend() == PlatBackendKind::Headless) plat_headless_Capture(out, frames);
}

// Builds the whole file in memory, a 44-byte header and then the samples, and writes it in one go.
// Without samples only the header is written.
bool plat_WriteWavFile(const std::string& path, const std::vector<int16_t>& samples) {
    uint32_t data = (uint32_t)(samples.size() * 2);
    std::vector<uint8_t> f(44 + (size_t)data);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) f[at + i] = (uint8_t)(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint32_t v) {
        f[at] = (uint8_t)v;
        f[at + 1] = (uint8_t)(v >> 8);
    };
    std::memcpy(&f[0], "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data; two samples
    // give 40 in a file of 48 bytes.
    put32(4, 36 + data);
    std::memcpy(&f[8], "WAVEfmt ", 8);
    // The format block: 16 bytes long, type 1 for plain PCM, 2 channels, then the rates.
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, PLAT_AUDIO_RATE);
    // Bytes per second: 22050 frames of 4 bytes make 88200.
    put32(28, PLAT_AUDIO_RATE * PLAT_AUDIO_FRAME_BYTES);
    put16(32, PLAT_AUDIO_FRAME_BYTES);
    put16(34, 16);
    std::memcpy(&f[36], "data", 4);
    put32(40, data);
    for (size_t i = 0; i < samples.size(); i++) put16(44 + 2 * i, (uint16_t)samples[i]);
    return plat_WriteFileAtomic(path.c_str(), f);
}
