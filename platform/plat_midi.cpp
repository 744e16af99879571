// The MIDI stream device and the mixer's synthesizer volume.
//
// One device thread plays every open stream: it walks the head buffer's
// events as their times come (ticks turned into time by the stream's
// division and tempo), sends them to the synthesizer, and hands finished
// buffers back through the stream's callback. It calls callbacks with no
// lock of its own held, so a callback may call any stream routine.
#include "plat_midi.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform.h"
#include "plat_synth.h"

namespace {

// Plays queued buffers of timed MIDI events and keeps the volumes of a small mixer. A stream is
// opened, given prepared buffers and then restarted; until the restart nothing plays. All state
// sits in one DeviceState behind one lock: the public routines change it and signal the device
// thread, which moves each finished header from a stream's queue to its done list and then to the
// callback. Stopping sends headers back the same way, while closing drops them without a done
// callback. The test controls at the end change what the routines answer and can halt playing.
constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter note
constexpr uint32_t kDefaultDivision = 96;
// Longest system exclusive message gathered, counting its F0 and F7 bytes.
constexpr size_t kSysexMax = 4096;

// One open stream. The lock guards its changing fields, except open, which is atomic because the
// device thread reads it between callbacks without the lock. The handle, callback and instance are
// set before the stream enters the map and stay fixed, so they too are read unlocked.
struct Stream {
    PlatMidiStream handle = 0;
    uint32_t device = 0;
    PlatMidiCallback callback = nullptr;
    uintptr_t instance = 0;
    std::atomic<bool> open{true};
    uint32_t division = kDefaultDivision;
    uint32_t tempo = kDefaultTempo;
    bool running = false;
    // The headers belong to the caller and must stay alive while they are listed here.
    std::deque<PlatMidiHdr*> queue;  // in the device's hands; the head plays
    std::deque<PlatMidiHdr*> done;   // to be handed back
    uint64_t anchor_us = 0;          // device time of the last event played
    uint64_t paused_for_us = 0;      // while paused: time since that event
    bool have_due = false;
    uint64_t due_us = 0;             // device time of the next event
    uint64_t played_us = 0;          // play time up to the last event
    uint64_t tick = 0;
    // Kept between events, because one message may be spread over several long events.
    std::vector<uint8_t> sysex;
    bool in_sysex = false;
};
using StreamPtr = std::shared_ptr<Stream>;

// Everything the device thread, the public routines and the mixer share. Helpers that touch it
// expect the caller to hold the lock.
struct DeviceState {
    std::mutex lock;
    std::condition_variable work;  // the device thread waits on it
    std::condition_variable idle;  // plat_MidiWaitIdle waits on it
    std::map<PlatMidiStream, StreamPtr> streams;
    PlatMidiStream next_handle = 1;
    bool thread_started = false;
    // Set while callbacks run unlocked, so that a waiter does not take that gap for idleness.
    bool delivering = false;
    uint64_t idle_at_us = 0;
    // Counts the passes that had nothing to hand back.
    uint64_t passes = 0;

    PlatMidiTestSetup setup;
    // A countdown for each operation; 0 means no failure is planned.
    std::array<uint32_t, (size_t)PlatMidiOp::Count> fail_in{};
    bool stall = false;
    std::vector<PlatMidiPlayed> played;
    uint32_t opened = 0;

    std::set<PlatMixer> mixers;
    PlatMixer next_mixer = 1;
    uint32_t synth_volume = 0xC000;
    uint32_t wave_volume = 0xFFFF;
};

// Never deleted, because the detached device thread may still use it while the process is shutting
// down.
DeviceState& D() {
    static DeviceState* d = new DeviceState();  // lives to the end of the process
    return *d;
}

// The platform clock counts milliseconds, so this value moves in steps of 1000.
uint64_t now_us() { return (uint64_t)plat_TimeGetTime() * 1000u; }

// Reads a little-endian word byte by byte, so p needs no alignment: 60 01 00 00 in hex gives
// 0x160, or 352.
uint32_t rd32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// Under the lock: whether this call of op is one the tests made fail.
bool fails(PlatMidiOp op) {
    uint32_t& n = D().fail_in[(size_t)op];
    if (n == 0) return false;
    // With n at 3, two calls pass (3 to 2, 2 to 1) and the third fails (1 to 0). After that the
    // countdown rests at 0 and calls pass again.
    return --n == 0;
}

StreamPtr find(PlatMidiStream h) {
    auto it = D().streams.find(h);
    return it == D().streams.end() ? nullptr : it->second;
}

// Turns a tick count into microseconds, rounding down. With division 96 and tempo 500000, 48 ticks
// give 48 * 500000 / 96 = 250000. The plain branch relies on a division other than 0, which
// plat_MidiStreamSetTimeDiv ensures. A 32-bit delta times a 24-bit tempo fits easily in 64 bits.
uint64_t ticks_to_us(const Stream& s, uint64_t ticks) {
    if (s.division & 0x8000) {
        // SMPTE: frames per second (negative in the high byte), ticks per frame.
        uint32_t fps = (uint32_t)(-(int8_t)(s.division >> 8));
        // Division 0xE728 has high byte -25, so 25 frames, and low byte 40: 1000 ticks a second,
        // 1000 microseconds each. The tempo plays no part here.
        uint32_t tpf = s.division & 0xFF;
        // A low byte of 0, as in 0xE700, would divide by zero; such a stream plays its events with
        // no delay instead.
        if (fps == 0 || tpf == 0) return 0;
        return ticks * 1000000u / ((uint64_t)fps * tpf);
    }
    return ticks * s.tempo / s.division;
}

// Adds to the test log only when the setup asks for it; otherwise the list would grow for as long
// as music plays.
void record(uint64_t t, uint64_t tick, uint32_t type, uint32_t value, const std::vector<uint8_t>& bytes = {}) {
    DeviceState& d = D();
    if (d.setup.record_events) d.played.push_back(PlatMidiPlayed{t, tick, type, value, bytes});
}

// Gathers system exclusive bytes and sends a message to the synthesizer only when its F7 arrives.
// State stays in the stream, so a message may begin in one event and end in a later one.
void long_bytes(Stream& s, uint64_t t, const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        uint8_t b = p[i];
        // An F0 inside an unfinished message drops what was gathered and starts again.
        if (b == 0xF0) {
            s.sysex.clear();
            s.in_sysex = true;
        }
        // Bytes outside a message are skipped, including the rest of one that was too long.
        if (!s.in_sysex) continue;
        if (s.sysex.size() >= kSysexMax) {
            s.in_sysex = false;  // too long for any synthesizer: dropped
            continue;
        }
        s.sysex.push_back(b);
        if (b == 0xF7) {
            plat_SynthSysex(s.sysex.data(), s.sysex.size());
            record(t, s.tick, PLAT_MEVT_LONGMSG, (uint32_t)s.sysex.size(), s.sysex);
            s.in_sysex = false;
        }
    }
}

// Moves the head buffer to the done list; the queue must not be empty. The flags change here,
// before the callback runs, so the callback can already unprepare or queue the header again.
void finish_buffer(Stream& s) {
    PlatMidiHdr* h = s.queue.front();
    s.queue.pop_front();
    h->flags = (h->flags & ~PLAT_MHDR_INQUEUE) | PLAT_MHDR_DONE;
    s.done.push_back(h);
}

// Under the lock: plays every event of s due by now.
void advance(Stream& s, uint64_t now, uint64_t* next_due) {
    while (s.running && !s.queue.empty()) {
        PlatMidiHdr* h = s.queue.front();
        // An event has a 12-byte head. With fewer bytes left the buffer is finished, so an empty
        // buffer goes straight back, though only while the stream runs.
        if (h->offset + 12 > h->bytes_recorded) {
            finish_buffer(s);
            continue;
        }
        const uint8_t* e = h->data + h->offset;
        // The first word is the delay in ticks and the third the event itself; the second is not
        // read.
        uint32_t delta = rd32(e), word = rd32(e + 8);
        // Worked out once for each event and kept across passes, so a division set while the event
        // is pending does not move it.
        if (!s.have_due) {
            // Counted from the time the previous event was due, not from when the thread woke, so
            // late wake-ups do not add up to drift.
            s.due_us = s.anchor_us + ticks_to_us(s, delta);
            s.have_due = true;
        }
        if (s.due_us > now) {
            *next_due = std::min(*next_due, s.due_us);
            return;
        }
        // The synthesizer is brought up to the event's time before the event changes its state;
        // otherwise the change would reach back into earlier sound.
        plat_SynthRenderTo(s.due_us);
        s.played_us += s.due_us - s.anchor_us;
        s.anchor_us = s.due_us;
        s.have_due = false;
        s.tick += delta;
        // The high byte is the type and the low 24 bits the parameter: 0x0107A120 splits into type
        // 1 and parameter 500000.
        uint32_t type = word >> 24, param = word & 0xFFFFFF;
        uint32_t size = 12;
        if (type == PLAT_MEVT_SHORTMSG) {
            plat_SynthShortMsg(param);
            record(s.due_us, s.tick, type, param);
        } else if (type == PLAT_MEVT_TEMPO) {
            // A tempo of 0 is ignored, since it would make every later tick last no time.
            if (param) s.tempo = param;
            record(s.due_us, s.tick, type, param);
        } else if (type == PLAT_MEVT_LONGMSG) {
            // The length is cut to what the buffer holds. The subtraction cannot go below zero,
            // because the check at the top of the loop found at least 12 bytes.
            uint32_t n = std::min(param, h->bytes_recorded - h->offset - 12);
            long_bytes(s, s.due_us, e + 12, n);
            // Long data is padded to whole words: 5 bytes take 8, so the event takes 20.
            size += (n + 3) & ~3u;
        }
        // The padding may run past the recorded bytes: from offset 0, an event of 20 in a buffer
        // of 17 stops at 17, and the next turn finishes the buffer. Events of other types are
        // stepped over by their 12-byte head.
        h->offset = std::min(h->offset + size, h->bytes_recorded);
    }
}

void silence(bool cut) { plat_SynthNotesOff(cut); }

// Under the lock: every queued buffer of s goes back.
void return_all(Stream& s) {
    while (!s.queue.empty()) finish_buffer(s);
    // The due time belonged to an event that is gone; the next buffer must reckon its own.
    s.have_due = false;
}

// Repeats passes for as long as the process lives: play what is due, hand back finished buffers,
// then wait. The lock is held except during callbacks and waits. A wait ends after 1 ms while
// something plays, after 50 ms otherwise, or when work is signalled.
void device_thread() {
    DeviceState& d = D();
    std::unique_lock<std::mutex> g(d.lock);
    for (;;) {
        uint64_t now = now_us();
        uint64_t next_due = UINT64_MAX;
        bool any_running = false;
        // Holds shared pointers, so a stream closed during the callbacks stays valid until the
        // batch is through.
        std::vector<std::pair<StreamPtr, PlatMidiHdr*>> back;
        for (auto& [h, s] : d.streams) {
            // A stall stops events only; buffers returned by a stop or reset are still handed
            // back.
            if (!d.stall) advance(*s, now, &next_due);
            any_running = any_running || (s->running && !s->queue.empty());
            while (!s->done.empty()) {
                back.emplace_back(s, s->done.front());
                s->done.pop_front();
            }
        }
        if (!back.empty()) {
            d.delivering = true;
            g.unlock();
            // The open flag is looked at before each call, because an earlier callback or another
            // thread may have closed the stream since the batch was gathered.
            for (auto& [s, h] : back)
                if (s->open && s->callback) s->callback(s->handle, PLAT_MOM_DONE, s->instance, (uintptr_t)h, 0);
            g.lock();
            d.delivering = false;
            continue;  // a callback may have queued more
        }
        // Also done when no event was due, so that held notes go on sounding up to the present.
        plat_SynthRenderTo(now);
        // Reached only by a pass with nothing to hand back, which is what plat_MidiWaitIdle waits
        // for.
        d.idle_at_us = now;
        d.passes++;
        d.idle.notify_all();
        // Device time is the platform clock, which may be virtual: look
        // again each millisecond while anything plays.
        if (any_running) d.work.wait_for(g, std::chrono::milliseconds(1));
        else d.work.wait_for(g, std::chrono::milliseconds(50));
    }
}

// Called under the lock, so one thread at most is started; it then blocks on that lock until the
// opening call lets go.
void start_thread() {
    DeviceState& d = D();
    if (d.thread_started) return;
    d.thread_started = true;
    std::thread(device_thread).detach();  // runs to the end of the process
}

// An empty test list stands for the one built-in synthesizer.
uint32_t device_count() {
    const PlatMidiTestSetup& t = D().setup;
    return t.devices.empty() ? 1u : (uint32_t)t.devices.size();
}

}  // namespace

// ---------------------------------------------------------------------------
// Devices

uint32_t plat_MidiOutGetNumDevs() {
    std::lock_guard<std::mutex> g(D().lock);
    return device_count();
}

int32_t plat_MidiOutGetDevCaps(uint32_t device, PlatMidiOutCaps* caps) {
    std::lock_guard<std::mutex> g(D().lock);
    const PlatMidiTestSetup& t = D().setup;
    // A null caps gets the same answer as a device out of range.
    if (!caps || device >= device_count()) return PLAT_MIDI_ERR_BAD_DEVICE;
    *caps = PlatMidiOutCaps{};
    caps->voices = 256;
    caps->channel_mask = 0xFFFF;
    if (t.devices.empty()) {
        std::snprintf(caps->name, sizeof caps->name, "%s", "Software Synthesizer");
        caps->technology = PLAT_MOD_SYNTH;
        return PLAT_MIDI_OK;
    }
    const PlatMidiTestSetup::Device& dev = t.devices[device];
    if (dev.caps_fail) return PLAT_MIDI_ERR_FAILED;
    std::snprintf(caps->name, sizeof caps->name, "%s", dev.name.c_str());
    caps->technology = dev.technology;
    return PLAT_MIDI_OK;
}

// ---------------------------------------------------------------------------
// Streams

int32_t plat_MidiStreamOpen(PlatMidiStream* out, uint32_t device, PlatMidiCallback callback, uintptr_t instance) {
    if (!out) return PLAT_MIDI_ERR_BAD_PARAM;
    *out = 0;
    // Declared outside the block, because the synthesizer calls and the callback below run after
    // the lock is released.
    StreamPtr s;
    {
        DeviceState& d = D();
        std::lock_guard<std::mutex> g(d.lock);
        if (device >= device_count()) return PLAT_MIDI_ERR_BAD_DEVICE;
        if (fails(PlatMidiOp::Open)) return PLAT_MIDI_ERR_FAILED;
        s = std::make_shared<Stream>();
        s->handle = d.next_handle++;
        s->device = device;
        s->callback = callback;
        s->instance = instance;
        d.streams[s->handle] = s;
        d.opened++;
        start_thread();
    }
    plat_SynthOpen();
    // A new song starts from the synthesizer's plain state.
    silence(true);
    // Sends controller 121, reset all controllers, with value 0 to each channel; for channel 3 the
    // word is 0x79B3.
    for (uint32_t ch = 0; ch < 16; ch++) plat_SynthShortMsg(0xB0 | ch | 121u << 8);
    *out = s->handle;
    // Runs on the caller's thread after the handle is stored, so the callback can already use the
    // stream.
    if (callback) callback(s->handle, PLAT_MOM_OPEN, instance, 0, 0);
    return PLAT_MIDI_OK;
}

int32_t plat_MidiStreamSetTimeDiv(PlatMidiStream h, uint32_t division) {
    std::lock_guard<std::mutex> g(D().lock);
    StreamPtr s = find(h);
    if (!s) return PLAT_MIDI_ERR_BAD_HANDLE;
    // Zero is refused because ticks_to_us divides by this value. The planned failure is tested
    // first, so a call with a bad division also counts towards it.
    if (fails(PlatMidiOp::TimeDiv) || division == 0 || division > 0xFFFF) return PLAT_MIDI_ERR_BAD_PARAM;
    s->division = division;
    return PLAT_MIDI_OK;
}

int32_t plat_MidiOutPrepareHeader(PlatMidiStream h, PlatMidiHdr* hdr) {
    std::lock_guard<std::mutex> g(D().lock);
    if (!find(h)) return PLAT_MIDI_ERR_BAD_HANDLE;
    if (!hdr || !hdr->data) return PLAT_MIDI_ERR_BAD_PARAM;
    if (fails(PlatMidiOp::Prepare)) return PLAT_MIDI_ERR_FAILED;
    // plat_MidiStreamOut refuses a header without this flag.
    hdr->flags |= PLAT_MHDR_PREPARED;
    return PLAT_MIDI_OK;
}

int32_t plat_MidiOutUnprepareHeader(PlatMidiStream h, PlatMidiHdr* hdr) {
    std::lock_guard<std::mutex> g(D().lock);
    if (!find(h)) return PLAT_MIDI_ERR_BAD_HANDLE;
    if (!hdr) return PLAT_MIDI_ERR_BAD_PARAM;
    // The device still reads a queued header, so it must come back or its stream must be closed
    // first.
    if (hdr->flags & PLAT_MHDR_INQUEUE) return PLAT_MIDI_ERR_STILL_PLAYING;
    hdr->flags &= ~PLAT_MHDR_PREPARED;
    return PLAT_MIDI_OK;
}

// Puts a header at the end of the stream's queue. On a stream that is not running it waits there
// for plat_MidiStreamRestart.
int32_t plat_MidiStreamOut(PlatMidiStream h, PlatMidiHdr* hdr) {
    DeviceState& d = D();
    std::lock_guard<std::mutex> g(d.lock);
    StreamPtr s = find(h);
    if (!s) return PLAT_MIDI_ERR_BAD_HANDLE;
    if (!hdr || !hdr->data || hdr->bytes_recorded > hdr->buffer_length) return PLAT_MIDI_ERR_BAD_PARAM;
    if (!(hdr->flags & PLAT_MHDR_PREPARED)) return PLAT_MIDI_ERR_UNPREPARED;
    if (hdr->flags & PLAT_MHDR_INQUEUE) return PLAT_MIDI_ERR_STILL_PLAYING;
    if (fails(PlatMidiOp::Out)) return PLAT_MIDI_ERR_FAILED;
    hdr->flags = (hdr->flags & ~PLAT_MHDR_DONE) | PLAT_MHDR_INQUEUE;
    // Starts from the first event again, so a header that came back can be queued anew.
    hdr->offset = 0;
    s->queue.push_back(hdr);
    d.work.notify_all();
    return PLAT_MIDI_OK;
}

int32_t plat_MidiStreamRestart(PlatMidiStream h) {
    DeviceState& d = D();
    std::lock_guard<std::mutex> g(d.lock);
    StreamPtr s = find(h);
    if (!s) return PLAT_MIDI_ERR_BAD_HANDLE;
    if (fails(PlatMidiOp::Restart)) return PLAT_MIDI_ERR_FAILED;
    // Restarting a running stream must not move its anchor, or the pending event would be delayed.
    if (!s->running) {
        uint64_t now = now_us();
        // Sets the anchor back by the time that had passed before the pause. If 300 ms had passed
        // and the next event comes 500 ms after the last, it plays 200 ms from now. The min keeps
        // the result from wrapping below zero.
        s->anchor_us = now - std::min(now, s->paused_for_us);
        s->paused_for_us = 0;
        s->have_due = false;
        s->running = true;
    }
    d.work.notify_all();
    return PLAT_MIDI_OK;
}

int32_t plat_MidiStreamPause(PlatMidiStream h) {
    {
        std::lock_guard<std::mutex> g(D().lock);
        StreamPtr s = find(h);
        if (!s) return PLAT_MIDI_ERR_BAD_HANDLE;
        // A second pause must leave paused_for_us alone, as the anchor is out of date by then.
        if (!s->running) return PLAT_MIDI_OK;
        s->paused_for_us = now_us() - s->anchor_us;
        // The due time was based on the old anchor; the restart sets a new one.
        s->have_due = false;
        s->running = false;
    }
    silence(false);
    return PLAT_MIDI_OK;
}

// The common part of stop and reset. Both return all buffers and halt the stream, but only a stop
// rewinds the position and can be made to fail by the tests.
static int32_t stop_stream(PlatMidiStream h, bool rewind) {
    DeviceState& d = D();
    {
        std::lock_guard<std::mutex> g(d.lock);
        StreamPtr s = find(h);
        if (!s) return PLAT_MIDI_ERR_BAD_HANDLE;
        if (rewind && fails(PlatMidiOp::Stop)) return PLAT_MIDI_ERR_FAILED;
        // The buffers only move to the done list here; the device thread calls back for them
        // later, perhaps after this routine has returned.
        return_all(*s);
        s->running = false;
        // Without this, a later restart would count time from before the stop against the first
        // event.
        s->paused_for_us = 0;
        if (rewind) {
            s->played_us = 0;
            s->tick = 0;
        }
        // Forgets a half-gathered message, so that new buffers cannot complete it by accident.
        s->in_sysex = false;
        d.work.notify_all();
    }
    silence(true);
    return PLAT_MIDI_OK;
}

int32_t plat_MidiStreamStop(PlatMidiStream h) { return stop_stream(h, true); }
int32_t plat_MidiOutReset(PlatMidiStream h) { return stop_stream(h, false); }

int32_t plat_MidiStreamPosition(PlatMidiStream h, uint32_t* ms) {
    DeviceState& d = D();
    std::lock_guard<std::mutex> g(d.lock);
    StreamPtr s = find(h);
    if (!s) return PLAT_MIDI_ERR_BAD_HANDLE;
    if (!ms) return PLAT_MIDI_ERR_BAD_PARAM;
    // Play time up to the last event, to which the time since then is added: 1500000 played and
    // 200000 since give 1700 ms. During a stall a running stream stays at its last event.
    uint64_t us = s->played_us;
    if (s->running && !d.stall) us += now_us() - std::min(now_us(), s->anchor_us);
    else if (!s->running) us += s->paused_for_us;
    *ms = (uint32_t)(us / 1000);
    return PLAT_MIDI_OK;
}

int32_t plat_MidiStreamClose(PlatMidiStream h) {
    StreamPtr s;
    {
        DeviceState& d = D();
        std::lock_guard<std::mutex> g(d.lock);
        s = find(h);
        if (!s) return PLAT_MIDI_ERR_BAD_HANDLE;
        // Closing gives no done callback, so the in-queue flag is cleared here; otherwise the
        // caller could not unprepare or reuse these headers.
        for (PlatMidiHdr* b : s->queue) b->flags &= ~PLAT_MHDR_INQUEUE;
        for (PlatMidiHdr* b : s->done) b->flags &= ~PLAT_MHDR_INQUEUE;
        s->queue.clear();
        s->done.clear();
        // Makes the device thread skip headers of this stream that it has already gathered but not
        // yet delivered.
        s->open = false;
        d.streams.erase(h);
        d.idle.notify_all();
    }
    silence(true);
    // The handle is already out of the map, so stream calls made with it from this callback answer
    // with a bad handle. The local pointer keeps the stream alive until the call returns.
    if (s->callback) s->callback(h, PLAT_MOM_CLOSE, s->instance, 0, 0);
    return PLAT_MIDI_OK;
}

bool plat_MidiWaitIdle(uint32_t timeout_ms) {
    DeviceState& d = D();
    std::unique_lock<std::mutex> g(d.lock);
    // With no thread started, no stream has been opened and nothing can be pending.
    if (!d.thread_started) return true;
    uint64_t target = now_us();
    // A pass must end after this moment; one counted earlier may have missed work queued since. A
    // done callback must not wait here: it runs on the device thread itself, so the wait could
    // only time out and give false.
    uint64_t pass = d.passes;
    d.work.notify_all();
    return d.idle.wait_for(g, std::chrono::milliseconds(timeout_ms),
                           [&] { return !d.delivering && d.passes > pass && d.idle_at_us >= target; });
}

// ---------------------------------------------------------------------------
// The mixer

namespace {
// Line ids: the speakers are the one destination, fed by the wave line and the synthesizer line.
// The wave line's id is 0, so 0 does not mean "no line".
constexpr uint32_t kSpeakersLine = 0xFFFF0000u;
constexpr uint32_t kWaveLine = 0x00000000u;
constexpr uint32_t kSynthLine = 0x00010000u;
constexpr uint32_t kWaveControl = 1, kSynthControl = 2;

bool mixer_open(PlatMixer m) { return D().mixers.count(m) != 0; }
}  // namespace

uint32_t plat_MixerGetNumDevs() {
    std::lock_guard<std::mutex> g(D().lock);
    return D().setup.mixer_absent ? 0u : 1u;
}

int32_t plat_MixerGetDevCaps(uint32_t device, char name[32], uint32_t* destinations) {
    std::lock_guard<std::mutex> g(D().lock);
    if (D().setup.mixer_absent || device != 0) return PLAT_MIDI_ERR_BAD_DEVICE;
    if (name) std::snprintf(name, 32, "%s", "Game Mixer");
    if (destinations) *destinations = 1;
    return PLAT_MIDI_OK;
}

int32_t plat_MixerOpen(PlatMixer* out, uint32_t device) {
    std::lock_guard<std::mutex> g(D().lock);
    if (!out) return PLAT_MIDI_ERR_BAD_PARAM;
    *out = 0;
    if (D().setup.mixer_absent || device != 0) return PLAT_MIDI_ERR_BAD_DEVICE;
    *out = D().next_mixer++;
    // Handles count up from 1, so the 0 stored above marks a failed open.
    D().mixers.insert(*out);
    return PLAT_MIDI_OK;
}

int32_t plat_MixerClose(PlatMixer m) {
    std::lock_guard<std::mutex> g(D().lock);
    return D().mixers.erase(m) ? PLAT_MIDI_OK : PLAT_MIDI_ERR_BAD_HANDLE;
}

int32_t plat_MixerGetDestination(PlatMixer m, uint32_t index, PlatMixerLine* line) {
    std::lock_guard<std::mutex> g(D().lock);
    if (!mixer_open(m)) return PLAT_MIDI_ERR_BAD_HANDLE;
    if (index != 0 || !line) return PLAT_MIDI_ERR_BAD_PARAM;
    *line = PlatMixerLine{kSpeakersLine, PLAT_MIXER_DST_SPEAKERS, D().setup.no_synth_line ? 1u : 2u};
    return PLAT_MIDI_OK;
}

int32_t plat_MixerGetSource(PlatMixer m, uint32_t destination, uint32_t index, PlatMixerLine* line) {
    std::lock_guard<std::mutex> g(D().lock);
    if (!mixer_open(m)) return PLAT_MIDI_ERR_BAD_HANDLE;
    // The synthesizer is the second source, so leaving it out of the setup keeps the wave line at
    // index 0.
    uint32_t sources = D().setup.no_synth_line ? 1u : 2u;
    if (destination != 0 || index >= sources || !line) return PLAT_MIDI_ERR_BAD_PARAM;
    *line = index == 0 ? PlatMixerLine{kWaveLine, PLAT_MIXER_SRC_WAVEOUT, 0}
                       : PlatMixerLine{kSynthLine, PLAT_MIXER_SRC_SYNTHESIZER, 0};
    return PLAT_MIDI_OK;
}

int32_t plat_MixerGetLineControl(PlatMixer m, uint32_t line_id, uint32_t type, PlatMixerControl* c) {
    std::lock_guard<std::mutex> g(D().lock);
    const PlatMidiTestSetup& t = D().setup;
    if (!mixer_open(m)) return PLAT_MIDI_ERR_BAD_HANDLE;
    if (!c || type != PLAT_MIXER_CONTROL_VOLUME) return PLAT_MIDI_ERR_BAD_PARAM;
    // Each source line has one control, its volume, with a range of 0 to 65535. The speakers line
    // has none and is refused below.
    if (line_id == kWaveLine) {
        *c = PlatMixerControl{kWaveControl, PLAT_MIXER_CONTROL_VOLUME, 0, 0, 65535};
        return PLAT_MIDI_OK;
    }
    if (line_id != kSynthLine || t.no_synth_line) return PLAT_MIDI_ERR_BAD_PARAM;
    *c = PlatMixerControl{kSynthControl, t.control_not_fader ? 0x10010000u : (uint32_t)PLAT_MIXER_CONTROL_VOLUME,
                          t.control_disabled ? (uint32_t)PLAT_MIXER_CONTROLF_DISABLED : 0u, 0, 65535};
    return PLAT_MIDI_OK;
}

int32_t plat_MixerGetControlValue(PlatMixer m, uint32_t control_id, uint32_t* value) {
    std::lock_guard<std::mutex> g(D().lock);
    DeviceState& d = D();
    if (!mixer_open(m)) return PLAT_MIDI_ERR_BAD_HANDLE;
    // A null pointer and a planned failure give the same answer, before the control id is looked
    // at.
    if (!value || d.setup.value_fail) return PLAT_MIDI_ERR_FAILED;
    if (control_id == kSynthControl) *value = d.synth_volume;
    else if (control_id == kWaveControl) *value = d.wave_volume;
    else return PLAT_MIDI_ERR_BAD_PARAM;
    return PLAT_MIDI_OK;
}

int32_t plat_MixerSetControlValue(PlatMixer m, uint32_t control_id, uint32_t value) {
    // Larger values are cut to the top of the range: 70000 becomes 65535.
    uint32_t v = std::min<uint32_t>(value, 65535);
    {
        std::lock_guard<std::mutex> g(D().lock);
        DeviceState& d = D();
        if (!mixer_open(m)) return PLAT_MIDI_ERR_BAD_HANDLE;
        if (d.setup.value_fail) return PLAT_MIDI_ERR_FAILED;
        if (control_id == kWaveControl) {
            // The wave volume is only stored, to be read back; it does not go to the synthesizer.
            d.wave_volume = v;
            return PLAT_MIDI_OK;
        }
        if (control_id != kSynthControl) return PLAT_MIDI_ERR_BAD_PARAM;
        d.synth_volume = v;
    }
    // Done after the lock is released, so the device thread is not held up by this call.
    plat_SynthSetVolume(v);
    return PLAT_MIDI_OK;
}

// ---------------------------------------------------------------------------
// Test controls

void plat_MidiTestSetup(const PlatMidiTestSetup& setup) {
    std::lock_guard<std::mutex> g(D().lock);
    D().setup = setup;
}

void plat_MidiTestFailNth(PlatMidiOp op, uint32_t n) {
    std::lock_guard<std::mutex> g(D().lock);
    // 1 fails the next call that gets as far as the test, and 0 cancels a planned failure.
    if (op < PlatMidiOp::Count) D().fail_in[(size_t)op] = n;
}

void plat_MidiTestStall(bool on) {
    std::lock_guard<std::mutex> g(D().lock);
    // Anchors stay put during a stall, so when it ends, events that fell due meanwhile play
    // together in the next pass.
    D().stall = on;
    D().work.notify_all();
}

std::vector<PlatMidiPlayed> plat_MidiTestPlayed() {
    std::lock_guard<std::mutex> g(D().lock);
    // Returns a copy made under the lock, since the device thread may be adding to the list.
    return D().played;
}

uint32_t plat_MidiTestOpenStreams() {
    std::lock_guard<std::mutex> g(D().lock);
    return (uint32_t)D().streams.size();
}

uint32_t plat_MidiTestStreamsOpened() {
    std::lock_guard<std::mutex> g(D().lock);
    return D().opened;
}

// Restores the setup, failures, log and volumes. Open streams, open mixers, the handle counters
// and the device thread stay as they are.
void plat_MidiTestReset() {
    std::lock_guard<std::mutex> g(D().lock);
    DeviceState& d = D();
    d.setup = PlatMidiTestSetup{};
    d.fail_in.fill(0);
    d.stall = false;
    d.played.clear();
    d.opened = 0;
    d.synth_volume = 0xC000;
    d.wave_volume = 0xFFFF;
}
