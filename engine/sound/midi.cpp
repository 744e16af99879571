// The MIDI music player.
//
// The device thread hands each played buffer back through
// midi_StreamCallback, which refills and re-queues it there; at the end of a
// song it closes the stream and, for a looping song, plays it again, still
// on the device thread. The player's record is shared by that thread and
// the main thread: one lock guards it (re-entered by the callback's own
// replay), and the words callers read without it are atomic. Waits for the
// device let go of the lock, so the device thread can hand its buffers
// back, and give up after MIDI_WAIT_LIMIT_MS.
#include "engine/sound/midi.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"

// Plays one song at a time by moving a single MidiPlayer record through its states. Opening loads
// a song and sets OPEN; midi_StartStream queues the start buffer and the filled stream buffers and
// sets PRIMED; midi_Play restarts the stream. midi_StreamCallback then keeps the buffers cycling
// until a fill reports the end, and the last buffer back closes the stream and returns the state
// to OPEN. The queued count decides that moment, so it must match what the device holds. The
// device list and volume calls take no lock of their own.
MidiState Midi;

namespace {

// A lock that its holder may take again, and that a wait lets go of whole.
struct PlayerLock {
    std::mutex m;
    // Atomic because threads that do not hold the mutex read it to see whether they are the
    // holder.
    std::atomic<std::thread::id> owner{};
    // Changed only by the holder, so it needs no atomic of its own.
    int depth = 0;
};
PlayerLock g_lock;

void lock_player() {
    std::thread::id me = std::this_thread::get_id();
    // Only this thread ever stores its own id here, so a match proves that it holds the mutex, and
    // a stale value from another thread cannot match.
    if (g_lock.owner.load() == me) {
        g_lock.depth++;
        return;
    }
    g_lock.m.lock();
    g_lock.owner.store(me);
    g_lock.depth = 1;
}

void unlock_player() {
    if (--g_lock.depth == 0) {
        // The owner is cleared while the mutex is still held; done afterwards, it could wipe out
        // the id of the next holder.
        g_lock.owner.store(std::thread::id());
        g_lock.m.unlock();
    }
}

// Ties the lock to a scope, so each early return lets go of it. Copying is barred because a copy
// would unlock a second time.
struct Guard {
    Guard() { lock_player(); }
    ~Guard() { unlock_player(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// Waits until done() holds, the lock let go meanwhile; false on time-out.
template <typename Done>
bool wait_unlocked(Done done, bool sleep) {
    // The caller must hold the lock. Its depth is saved and the mutex released once, however deep
    // the nesting: at depth 3, one unlock lets the device thread in, and 3 is put back afterwards
    // so that the outer guards still balance.
    int depth = g_lock.depth;
    g_lock.depth = 0;
    g_lock.owner.store(std::thread::id());
    g_lock.m.unlock();
    auto start = std::chrono::steady_clock::now();
    auto limit = std::chrono::milliseconds(MIDI_WAIT_LIMIT_MS);
    bool ok;
    // The test runs without the lock, so it may read only the atomic words.
    while (!(ok = done())) {
        auto spent = std::chrono::steady_clock::now() - start;
        if (spent > limit) break;
        // Without sleep, the first millisecond only yields, so a quick answer is noticed quickly;
        // after that each round sleeps.
        if (sleep || spent > std::chrono::milliseconds(1)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else std::this_thread::yield();
    }
    // The lock is taken again on time-out as well. Other threads may have changed the player
    // meanwhile, so callers must look at its state afresh.
    g_lock.m.lock();
    g_lock.owner.store(std::this_thread::get_id());
    g_lock.depth = depth;
    return ok;
}

uint32_t clock_now() { return SysTimer.clock_120hz.load(); }

constexpr uint32_t kHeader = sizeof(PlatMidiHdr);

// The block is a row of equal records, each a header followed by buffer_size bytes of data.
PlatMidiHdr* buffer_at(MidiPlayer* p, uint32_t i) {
    return (PlatMidiHdr*)(p->buffer_block + (size_t)i * (kHeader + p->buffer_size));
}
PlatMidiHdr* start_header(MidiPlayer* p) { return (PlatMidiHdr*)p->start_buffer; }

// The free list runs through the next field of the headers themselves, so a buffer may be pushed
// only when the device has finished with it.
void push_free(MidiPlayer* p, PlatMidiHdr* h) {
    h->next = p->free_list;
    p->free_list = h;
}
PlatMidiHdr* pop_free(MidiPlayer* p) {
    PlatMidiHdr* h = p->free_list;
    if (h) p->free_list = h->next;
    return h;
}

// Clearing the header also drops flags left by an earlier stream. The user word is the player's
// address, which midi_StreamCallback checks on each return.
void setup_header(MidiPlayer* p, PlatMidiHdr* h, uint32_t length) {
    std::memset(h, 0, sizeof *h);
    h->data = (uint8_t*)h + kHeader;
    h->buffer_length = length;
    h->user = (uintptr_t)p;
}

// Puts all four stream buffers back on the free list, set up afresh.
void reset_buffers(MidiPlayer* p) {
    p->free_list = nullptr;
    for (uint32_t i = 0; i < p->buffer_count; i++) {
        setup_header(p, buffer_at(p, i), p->buffer_size);
        push_free(p, buffer_at(p, i));
    }
}

// Closes the stream. The device holds no buffer after it, so every buffer
// is the player's again.
void close_stream(MidiPlayer* p) {
    if (p->stream) plat_MidiStreamClose(p->stream);
    // With the handle gone, a late message for the old stream fails the comparison in
    // midi_StreamCallback and cannot disturb the reset buffers.
    p->stream = 0;
    p->queued.store(0);
    reset_buffers(p);
    if (p->start_buffer) setup_header(p, start_header(p), MIDI_START_LENGTH);
}

// Compares addresses only, so h may be any pointer and is not read until it is known to be one of
// the player's.
bool is_our_buffer(MidiPlayer* p, PlatMidiHdr* h) {
    if (p->start_buffer && h == start_header(p)) return true;
    for (uint32_t i = 0; i < p->buffer_count; i++)
        if (h == buffer_at(p, i)) return true;
    return false;
}

// A buffer back for good: on the free list (the start buffer keeps its own
// place) and unprepared. After the last one the stream closes; a song that
// ended by itself then runs the end hook and, when looping, plays again.
void retire(MidiPlayer* p, PlatMidiHdr* h) {
    if (h != start_header(p)) push_free(p, h);
    plat_MidiOutUnprepareHeader(p->stream, h);
    // Buffers are still out, so the stream must stay open until the last of them comes back.
    if (p->queued.load() != 0) return;
    // Read before the state is overwritten, as it tells a song that ran out from one that was
    // stopped.
    uint32_t was = p->state.load();
    close_stream(p);
    p->state.store(MIDI_OPEN);
    Midi.started.store(0);
    if (was != MIDI_STOPPING) {
        // The hook runs on the device thread with the lock held. It may call the player, since the
        // lock can be taken again, but waiting there for another thread that needs the lock would
        // never end.
        if (Midi.end_hook) Midi.end_hook();
        if (Midi.loop.load() == 1) midi_Play();
    }
}

const char* kind_word(uint32_t kind) {
    switch (kind) {
    case 1: return "(FM)";
    case 2: return "(MAPPER)";
    case 3: return "(PORT)";
    case 4: return "(SQSYNTH)";
    case 5: return "(SYNTH)";
    default: return "(UNKNOWN)";
    }
}

// Maps the platform's technology codes to the small numbers that kind_word prints and
// midi_ChooseDevice ranks.
uint32_t kind_of(uint32_t technology) {
    switch (technology) {
    case PLAT_MOD_FMSYNTH: return 1;
    case PLAT_MOD_MAPPER: return 2;
    case PLAT_MOD_MIDIPORT: return 3;
    case PLAT_MOD_SQSYNTH: return 4;
    case PLAT_MOD_SYNTH: return 5;
    default: return 0;
    }
}

// Stops the stream with the lock let go until the device has handed back
// every buffer and the stream is closed. A device that never does is given
// up: its stream is closed and the buffers taken back.
int stop_and_wait(MidiPlayer* p) {
    // A refused stop leaves the state at STOPPING and the stream open, so buffers that still come
    // back are retired.
    if (plat_MidiStreamStop(p->stream) != 0) return -1;
    // The count reaches 0 in midi_StreamCallback before retire has closed the stream, so the
    // change of state is waited for as well.
    bool ok = wait_unlocked([p] { return p->queued.load() == 0; }, false) &&
              wait_unlocked([p] { return p->state.load() != MIDI_STOPPING; }, true);
    // The state is read again under the lock, because the last buffer may have come back just
    // after the time-out.
    if (!ok && p->state.load() == MIDI_STOPPING) {
        close_stream(p);
        p->state.store(MIDI_OPEN);
        return -1;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Devices

MidiDevice* midi_AddDevice(uint32_t device, uint32_t kind, const char* text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    // Node and text share one block, freed as one; calloc leaves next null for the new tail.
    MidiDevice* d = (MidiDevice*)std::calloc(1, sizeof(MidiDevice) + n);
    if (!d) return nullptr;
    d->device = device;
    d->kind = kind;
    d->text = (char*)(d + 1);
    std::memcpy(d->text, text, n);
    d->prev = Midi.device_tail;
    if (Midi.device_tail) Midi.device_tail->next = d;
    else Midi.device_head = d;
    Midi.device_tail = d;
    Midi.device_count++;
    return d;
}

void midi_RemoveDevice(MidiDevice* d) {
    if (!d) return;
    if (d->prev) d->prev->next = d->next;
    else Midi.device_head = d->next;
    if (d->next) d->next->prev = d->prev;
    else Midi.device_tail = d->prev;
    Midi.device_count--;
    // The text lies inside the block, so its length has to be taken before the fill overwrites it.
    size_t size = sizeof(MidiDevice) + std::strlen(d->text) + 1;
    std::memset((void*)d, 0xDD, size);
    std::free(d);
}

void midi_ClearDevices() {
    while (Midi.device_head) midi_RemoveDevice(Midi.device_head);
}

// A preferred device wins if it is in the list; a negative preference means none. After that kinds
// 2, 5 and 1 are tried in that order, the first listed device of a kind winning. With kind 1 as
// device 0 and kind 5 as device 1, the answer is 1. If nothing matches, or the list is empty, the
// answer is 0.
uint32_t midi_ChooseDevice() {
    for (MidiDevice* d = Midi.device_head; d; d = d->next)
        if (Midi.preferred_device >= 0 && d->device == (uint32_t)Midi.preferred_device) return d->device;
    for (uint32_t kind : {2u, 5u, 1u})
        for (MidiDevice* d = Midi.device_head; d; d = d->next)
            if (d->kind == kind) return d->device;
    return 0;
}

// Takes effect at the next midi_StartStream; a stream already open keeps its device.
void midi_SetDevice(int32_t device) { Midi.preferred_device = device; }

// ---------------------------------------------------------------------------
// Life of the player

int midi_Init() {
    Guard g;
    // A second call succeeds and leaves the running player alone.
    if (Midi.initialised.load()) return 0;
    MidiPlayer* p = new (std::nothrow) MidiPlayer{};
    if (!p) return -1;
    p->buffer_count = MIDI_BUFFER_COUNT;
    p->buffer_size = MIDI_BUFFER_SIZE;
    p->state.store(MIDI_NO_SONG);
    p->buffer_block = (uint8_t*)std::calloc(p->buffer_count, kHeader + p->buffer_size);
    if (!p->buffer_block) {
        delete p;
        return -1;
    }
    // The free list is built before the player is published in Midi.
    reset_buffers(p);
    Midi.player = p;
    Midi.initialised.store(1);
    Midi.started.store(0);
    Midi.pause_count.store(0);
    plat_MidiSetSoundFont(Config.soundfont);
    uint32_t count = plat_MidiOutGetNumDevs();
    for (uint32_t i = 0; i < count; i++) {
        PlatMidiOutCaps caps;
        // A device that cannot be asked is skipped, but the others keep their platform numbers: if
        // 1 of 0, 1, 2 fails, the list holds 0 and 2.
        if (plat_MidiOutGetDevCaps(i, &caps) != 0) continue;
        uint32_t kind = kind_of(caps.technology);
        char text[96];
        // The name is cut at 31 characters, so the line fits in text whatever the driver reports.
        std::snprintf(text, sizeof text, "%ld %.31s %s", (long)i, caps.name, kind_word(kind));
        midi_AddDevice(i, kind, text);
    }
    return 0;
}

void midi_Shutdown() {
    Guard g;
    if (!Midi.initialised.load()) return;
    MidiPlayer* p = Midi.player;
    // The three steps feed one another: resuming turns PAUSED into PLAYING, stopping turns that
    // into OPEN, and closing then frees the song. Their order matters, and midi_OpenFile uses the
    // same one.
    if (p->state.load() == MIDI_PAUSED) midi_ResumeAll();
    if (p->state.load() == MIDI_PLAYING) midi_Stop();
    if (p->state.load() == MIDI_OPEN) midi_CloseFile();
    // Whatever a failure left behind.
    if (p->stream) close_stream(p);
    if (p->file) midi_FreeFile(p->file);
    Midi.player = nullptr;
    std::free(p->buffer_block);
    std::free(p->start_buffer);
    delete p;
    Midi.initialised.store(0);
    Midi.started.store(0);
    Midi.pause_count.store(0);
    Midi.switch_paused = 0;
    midi_ClearDevices();
}

int midi_OpenFile(const char* name) {
    if (!name) return -1;
    Guard g;
    if (!Midi.initialised.load()) return -1;
    MidiPlayer* p = Midi.player;
    if (p->state.load() == MIDI_PAUSED) midi_ResumeAll();
    if (p->state.load() == MIDI_PLAYING) midi_Stop();
    if (p->state.load() == MIDI_OPEN) midi_CloseFile();
    MidiFile* f = nullptr;
    // The earlier song is closed before the new one is loaded, so a failed load does not bring it
    // back.
    if (midi_LoadFile(name, &f) != MIDIFILE_OK) {
        midi_CloseFile();
        return -1;
    }
    p->file = f;
    p->division = f->division;
    p->state.store(MIDI_OPEN);
    Midi.started.store(0);
    Midi.pause_count.store(0);
    Midi.switch_paused = 0;
    return 0;
}

int midi_CloseFile() {
    Guard g;
    if (!Midi.initialised.load()) return -1;
    MidiPlayer* p = Midi.player;
    if (p->state.load() == MIDI_NO_SONG) return 0;
    if (p->state.load() == MIDI_PAUSED) midi_ResumeAll();
    if (p->state.load() == MIDI_PLAYING) midi_Stop();
    // Any other state here, such as STOPPING after a refused stop, returns -1 with the file still
    // loaded.
    if (p->state.load() != MIDI_OPEN) return -1;
    midi_FreeFile(p->file);
    p->file = nullptr;
    // Unprepare takes the stream handle, so it must come before close_stream, which also rebuilds
    // this list.
    for (PlatMidiHdr* h = p->free_list; h; h = h->next) plat_MidiOutUnprepareHeader(p->stream, h);
    if (p->start_buffer) plat_MidiOutUnprepareHeader(p->stream, start_header(p));
    if (p->stream) close_stream(p);
    p->state.store(MIDI_NO_SONG);
    Midi.started.store(0);
    Midi.pause_count.store(0);
    Midi.switch_paused = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Playing

int midi_StartStream() {
    Guard g;
    MidiPlayer* p = Midi.player;
    if (!p) return -1;
    p->device = midi_ChooseDevice();
    uint32_t st = p->state.load();
    if (st != MIDI_OPEN && st != MIDI_PRIMED) return -1;
    if (p->stream) {
        // Left open by a start that failed: every buffer comes back first.
        p->state.store(MIDI_RESETTING);
        plat_MidiOutReset(p->stream);
        // If the buffers do not return in time the stream is closed, and the test below opens a
        // new one.
        if (!wait_unlocked([p] { return p->queued.load() == 0; }, false)) close_stream(p);
    }
    p->queued.store(0);
    p->state.store(MIDI_PRIMING);
    if (!p->stream) {
        if (plat_MidiStreamOpen(&p->stream, p->device, midi_StreamCallback, (uintptr_t)p) != 0) {
            p->stream = 0;
            p->state.store(MIDI_OPEN);
            return -1;
        }
        if (plat_MidiStreamSetTimeDiv(p->stream, p->division) != 0) {
            close_stream(p);
            p->state.store(MIDI_OPEN);
            return -1;
        }
    }
    // The start buffer is separate from the block and is kept for later starts once allocated.
    if (!p->start_buffer) {
        p->start_buffer = (uint8_t*)std::calloc(1, MIDI_START_BLOCK);
        if (!p->start_buffer) {
            p->state.store(MIDI_OPEN);
            return -1;
        }
        p->start_size = MIDI_START_BLOCK;
        setup_header(p, start_header(p), MIDI_START_LENGTH);
    }
    PlatMidiHdr* start = start_header(p);
    if (midi_FillChaseBuffer(p->file, start) == MIDIFILE_END) {
        std::free(p->start_buffer);
        p->start_buffer = nullptr;
        p->start_size = 0;
        p->state.store(MIDI_OPEN);
        return -1;
    }
    if (plat_MidiOutPrepareHeader(p->stream, start) != 0) {
        p->state.store(MIDI_OPEN);
        return -1;
    }
    // Counted before the hand-over, because midi_StreamCallback ignores a returned buffer while
    // the count is 0. A refused buffer is taken off the count again.
    p->queued.fetch_add(1);
    if (plat_MidiStreamOut(p->stream, start) != 0) {
        p->queued.fetch_sub(1);
        p->state.store(MIDI_OPEN);
        return -1;
    }
    // Cleared before the first fill; a flag left from the last play would make the callback retire
    // buffers instead of refilling them.
    p->flags.fetch_and(~MIDI_F_SONG_END);
    // Ends when the free list is empty or the song is. A song that fits in two buffers leaves the
    // others on the list and queued at 3, the start buffer included.
    while (PlatMidiHdr* h = pop_free(p)) {
        int r = midi_FillBuffer(p->file, h);
        if (plat_MidiOutPrepareHeader(p->stream, h) != 0) {
            push_free(p, h);
            p->state.store(MIDI_OPEN);
            return -1;
        }
        p->queued.fetch_add(1);
        if (plat_MidiStreamOut(p->stream, h) != 0) {
            p->queued.fetch_sub(1);
            push_free(p, h);
            p->state.store(MIDI_OPEN);
            return -1;
        }
        // Tested after the hand-over, so the buffer holding the end of the song is still played.
        if (r == MIDIFILE_END) {
            p->flags.fetch_or(MIDI_F_SONG_END);
            break;
        }
    }
    p->state.store(MIDI_PRIMED);
    return 0;
}

int midi_Play() {
    // With the music switched off this reports success without playing, so 0 does not prove that a
    // song is sounding.
    if (Midi.music_switch.load() == 0) return 0;
    Guard g;
    if (!Midi.initialised.load()) return -1;
    MidiPlayer* p = Midi.player;
    if (p->state.load() == MIDI_PAUSED) midi_ResumeAll();
    if (p->state.load() == MIDI_PLAYING) midi_Stop();
    // A song already PRIMED has its buffers queued and only needs the restart below.
    if (p->state.load() != MIDI_PRIMED && midi_StartStream() != 0) return -1;
    p->state.store(MIDI_PLAYING);
    if (plat_MidiStreamRestart(p->stream) != 0) return -1;
    Midi.pause_count.store(0);
    Midi.started.store(1);
    // The watchdog in midi_Idle measures from here, so a fresh start is not taken for a hang.
    Midi.last_refill.store(clock_now());
    Midi.watch_position = 0;
    return 0;
}

int midi_PlayFile(const char* name, uint32_t loop) {
    // Held across opening and playing, so another thread cannot slip in between, except while a
    // stop inside waits with the lock released.
    Guard g;
    if (midi_OpenFile(name) != 0) return -1;
    Midi.loop.store(loop);
    return midi_Play();
}

void midi_StreamCallback(PlatMidiStream stream, uint32_t message, uintptr_t, uintptr_t param1, uintptr_t) {
    if (message != PLAT_MOM_DONE) return;
    Guard g;
    MidiPlayer* p = Midi.player;
    // A buffer of a stream the player has already given up is not ours now.
    if (!p || !stream || stream != p->stream) return;
    PlatMidiHdr* h = (PlatMidiHdr*)param1;
    // The address is checked before h->user is read, and a count of 0 is refused because lowering
    // it would wrap.
    if (!h || !is_our_buffer(p, h) || h->user != (uintptr_t)p || p->queued.load() == 0) return;
    p->queued.fetch_sub(1);
    uint32_t st = p->state.load();
    if (st == MIDI_RESETTING) {
        if (h != start_header(p)) push_free(p, h);
        return;
    }
    // Once the end has been filled, returning buffers are not refilled; they drain one by one and
    // the last closes the stream.
    if (st == MIDI_STOPPING || (p->flags.load() & MIDI_F_SONG_END)) {
        retire(p, h);
        return;
    }
    // The start buffer is refilled like the others once it has played, so it joins the cycle.
    if (midi_FillBuffer(p->file, h) == MIDIFILE_END) p->flags.fetch_or(MIDI_F_SONG_END);
    p->queued.fetch_add(1);
    if (plat_MidiStreamOut(p->stream, h) != 0) {
        p->queued.fetch_sub(1);
        // A refused buffer ends the song as a stop does: the rest drain, and retire runs neither
        // the end hook nor the replay.
        p->state.store(MIDI_STOPPING);
        retire(p, h);
        return;
    }
    Midi.last_refill.store(clock_now());
}

int midi_Stop() {
    Guard g;
    if (!Midi.initialised.load()) return -1;
    MidiPlayer* p = Midi.player;
    uint32_t st = p->state.load();
    if (st != MIDI_PLAYING && st != MIDI_PAUSED) return 0;
    // Set before the device is told to stop, so buffers that come back are retired, not refilled,
    // and a looping song does not start again.
    p->state.store(MIDI_STOPPING);
    int r = stop_and_wait(p);
    if (r != 0 && p->stream) return -1;  // refused: the song drains by itself
    Midi.started.store(0);
    Midi.pause_count.store(0);
    Midi.switch_paused = 0;
    return r;
}

int midi_Pause() {
    Guard g;
    if (!Midi.initialised.load() || Midi.started.load() == 0) return -1;
    // Pauses nest, and only the first reaches the device. After two pauses the count is 2 and the
    // song needs two resumes.
    if (Midi.pause_count.fetch_add(1) + 1 == 1) {
        Midi.player->state.store(MIDI_PAUSED);
        plat_MidiStreamPause(Midi.player->stream);
    }
    return 0;
}

int midi_Resume() {
    Guard g;
    if (!Midi.initialised.load() || Midi.started.load() == 0) return -1;
    // Nothing is paused: the count does not go below zero.
    if (Midi.pause_count.load() <= 0) return -1;
    if (Midi.pause_count.fetch_sub(1) - 1 == 0) {
        Midi.player->state.store(MIDI_PLAYING);
        plat_MidiStreamRestart(Midi.player->stream);
        // Paused time must not count towards the watchdog.
        Midi.last_refill.store(clock_now());
    }
    return 0;
}

// Undoes nested pauses one by one until the count is 0 or a resume fails; with nothing paused the
// first call gives -1.
int midi_ResumeAll() {
    Guard g;
    int r = midi_Resume();
    while (r == 0 && Midi.pause_count.load() > 0) r = midi_Resume();
    return r;
}

void midi_SetMusicOn(int on) {
    Guard g;
    if (!on) {
        // Only a song that is sounding is paused and marked. One the caller had already paused is
        // not marked, so switching the music on again leaves it paused.
        if (Midi.initialised.load() && Midi.player->state.load() == MIDI_PLAYING && midi_Pause() == 0)
            Midi.switch_paused = 1;
        Midi.music_switch.store(0);
        return;
    }
    if (Midi.music_switch.load()) return;
    Midi.music_switch.store(1);
    // Takes off just the switch's own pause; if another was added meanwhile, the song stays
    // paused.
    if (Midi.switch_paused && Midi.initialised.load() && Midi.player->state.load() == MIDI_PAUSED) midi_Resume();
    Midi.switch_paused = 0;
}

int midi_Idle() {
    Guard g;
    MidiPlayer* p = Midi.player;
    // Only looping songs are watched; any other song may simply have come to its end.
    if (!p || p->state.load() != MIDI_PLAYING || Midi.loop.load() != 1) return 0;
    uint32_t now = clock_now();
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFFB to 5 is 10 units.
    if (now - Midi.last_refill.load() <= MIDI_WATCHDOG_UNITS) return 0;
    // A slow song refills seldom but its stream still moves on: that is no
    // hang.
    uint32_t pos = 0;
    if (Midi.started.load() && p->stream && plat_MidiStreamPosition(p->stream, &pos) == 0 &&
        pos != Midi.watch_position) {
        Midi.watch_position = pos;
        Midi.last_refill.store(now);
        return 0;
    }
    midi_Stop();
    midi_Play();
    return 1;
}

// ---------------------------------------------------------------------------
// Volume

int midi_OpenMixer() {
    // Looks for the synthesizer's volume fader among the sources of the speaker outputs on mixer
    // device 0. The Midi fields are filled in only when everything has succeeded; failures after
    // the open close the handle here.
    if (Midi.mixer_found) return 0;
    char name[32];
    uint32_t destinations = 0;
    if (plat_MixerGetNumDevs() == 0 || plat_MixerGetDevCaps(0, name, &destinations) != 0) return -1;
    PlatMixer mixer = 0;
    if (plat_MixerOpen(&mixer, 0) != 0) return -1;
    bool found = false;
    uint32_t line_id = 0;
    for (uint32_t d = 0; d < destinations && !found; d++) {
        PlatMixerLine dest;
        if (plat_MixerGetDestination(mixer, d, &dest) != 0) break;
        if (dest.component_type != PLAT_MIXER_DST_SPEAKERS) continue;
        for (uint32_t s = 0; s < dest.sources; s++) {
            PlatMixerLine src;
            if (plat_MixerGetSource(mixer, d, s, &src) != 0) break;
            if (src.component_type == PLAT_MIXER_SRC_SYNTHESIZER) {
                found = true;
                line_id = src.line_id;
                break;
            }
        }
    }
    PlatMixerControl c;
    // The tests run left to right, so c is read only after the call has filled it.
    if (!found || plat_MixerGetLineControl(mixer, line_id, PLAT_MIXER_CONTROL_VOLUME, &c) != 0 ||
        (c.flags & PLAT_MIXER_CONTROLF_DISABLED) || (c.type & PLAT_MIXER_CLASS_MASK) != PLAT_MIXER_CLASS_FADER) {
        plat_MixerClose(mixer);
        return -1;
    }
    Midi.mixer = mixer;
    Midi.volume_control = c.control_id;
    Midi.mixer_found = 1;
    return 0;
}

void midi_CloseMixer() {
    if (Midi.mixer) plat_MixerClose(Midi.mixer);
    Midi.mixer = 0;
    // Makes the next midi_OpenMixer search again, so no handle or control number outlives a single
    // volume call.
    Midi.mixer_found = 0;
    Midi.volume_control = 0;
}

int32_t midi_GetVolume() {
    if (midi_OpenMixer() != 0) return -1;
    uint32_t v = 0;
    int32_t r = plat_MixerGetControlValue(Midi.mixer, Midi.volume_control, &v);
    midi_CloseMixer();
    // The low 16 bits give 0 to 65535, which cannot be confused with the -1 for failure.
    return r == 0 ? (int32_t)(v & 0xFFFF) : -1;
}

int midi_SetVolume(int32_t volume) {
    if (midi_OpenMixer() != 0) return -1;
    // Held to the 16-bit range: -5 becomes 0 and 70000 becomes 65535.
    uint32_t v = volume < 0 ? 0u : volume > 65535 ? 65535u : (uint32_t)volume;
    int32_t r = plat_MixerSetControlValue(Midi.mixer, Midi.volume_control, v);
    midi_CloseMixer();
    return r == 0 ? 0 : -1;
}
