// The MIDI file reader. Songs are read by name from the working folder
// (through the file layer's disk-only calls, never from the archive) into
// blocks of the system heap, so they outlive the screens' memory.
#include "engine/sound/midifile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/files/file.h"

namespace {

// MIDI chunk fields are stored high byte first, RIFF lengths low byte first, hence both orders.
// Each top byte is widened before its shift, as a value of 0x80 or more would overflow a signed
// int.
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint32_t be16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }
uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

void put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Channel messages with two data bytes: 0x8, 0x9, 0xA, 0xB and 0xE.
bool two_data_bytes(uint8_t status) {
    uint8_t hi = status >> 4;
    return hi != 0xC && hi != 0xD;
}

// Record and track states share one block, so one realloc sizes them and one free releases them.
size_t record_size(uint32_t tracks) { return sizeof(MidiFile) + (size_t)tracks * sizeof(MidiTrack); }

MidiFile* new_record(const char* name) {
    // The zeroed block ends the name with a null after at most 127 copied characters, and leaves
    // image null so that a failed load can free it.
    MidiFile* f = (MidiFile*)std::calloc(1, record_size(0));
    if (!f) return nullptr;
    if (name) std::strncpy(f->name, name, sizeof f->name - 1);
    return f;
}

// Appends a 12-byte event: delta, a zero word, then the event word. It checks no room itself; its
// callers make sure of at least 16 bytes first.
void write_event(PlatMidiHdr* b, uint32_t delta, uint32_t event) {
    uint8_t* p = b->data + b->bytes_recorded;
    put32(p, delta);
    put32(p + 4, 0);
    put32(p + 8, event);
    b->bytes_recorded += 12;
}

uint32_t clamp_delta(uint64_t d) { return d > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)d; }

// Where a song's bytes come from: a file in the working folder, or memory.
struct Source {
    const char* name;     // a file, when bytes is null
    const uint8_t* bytes;
    int64_t size;         // -1: cannot be opened
    bool read(uint64_t at, uint32_t n, uint8_t* out) const {
        // The length is compared with what remains after `at`, so no sum can wrap.
        if (at > (uint64_t)size || n > (uint64_t)size - at) return false;
        if (bytes) {
            if (n) std::memcpy(out, bytes + at, n);
            return true;
        }
        return n == 0 || file_RawLoadBlock(name, out, (int32_t)at, (int32_t)n) == (int32_t)n;
    }
};

// Reads the song's bytes: the whole source, or the "data" chunk of a RIFF
// "RMID" file. Returns a load result.
int read_image(const Source& src, MidiFile* f) {
    if (src.size < 0) return MIDIFILE_CANNOT_OPEN;
    uint64_t from = 0, count = (uint64_t)src.size;
    uint8_t head[12];
    if (src.read(0, 12, head) && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0) {
        // The RIFF chunk's own size bounds its subchunks, as does the file.
        uint64_t end = std::min<uint64_t>((uint64_t)src.size, 8ull + le32(head + 4));
        uint64_t pos = 12;
        bool found = false;
        // Positions are 64-bit, so a chunk length near 4 GB cannot wrap and send the walk
        // backwards.
        while (pos + 8 <= end) {
            uint8_t ch[8];
            if (!src.read(pos, 8, ch)) return MIDIFILE_INVALID;
            uint64_t len = le32(ch + 4);
            if (std::memcmp(ch, "data", 4) == 0) {
                if (pos + 8 + len > end) return MIDIFILE_INVALID;
                from = pos + 8;
                count = len;
                found = true;
                break;
            }
            // RIFF pads odd chunks to an even size: a 5-byte chunk at 12 puts the next one at 12 +
            // 8 + 5 + 1 = 26.
            pos += 8 + len + (len & 1);
        }
        if (!found) return MIDIFILE_INVALID;
    }
    // For an RMID file the limit applies to the data chunk alone. Passing it also makes the 32-bit
    // casts below exact.
    if (count > MIDIFILE_MAX_IMAGE) return MIDIFILE_NO_MEMORY;
    // malloc(0) may return null, which would look like lack of memory. An empty song gets one byte
    // and is turned down by midi_ParseFile as too short.
    f->image = (uint8_t*)std::malloc(count ? count : 1);
    if (!f->image) return MIDIFILE_NO_MEMORY;
    f->image_size = (uint32_t)count;
    if (!src.read(from, (uint32_t)count, f->image)) return MIDIFILE_INVALID;
    return MIDIFILE_OK;
}

int load(const Source& src, const char* name, MidiFile** out) {
    MidiFile* f = new_record(name);
    if (!f) return MIDIFILE_NO_MEMORY;
    int r = read_image(src, f);
    // Parsing may move the record, so it gets the address of f; even on failure f then names the
    // live block to free.
    if (r == MIDIFILE_OK) r = midi_ParseFile(&f);
    if (r != MIDIFILE_OK) {
        std::free(f->image);
        std::free(f);
        return r;
    }
    *out = f;
    return MIDIFILE_OK;
}

void free_record(MidiFile* f) {
    if (!f) return;
    std::free(f->image);
    std::free(f);
}

}  // namespace

// Each byte gives seven bits, high ones first, and a set top bit means more follow. 0x81 0x48
// gives 1 << 7 | 0x48 = 200 and returns 2. On failure *value is left alone.
uint32_t midi_ReadVarLen(const uint8_t* bytes, uint32_t available, uint32_t* value) {
    uint32_t v = 0;
    // At most four bytes: a longer number would not fit in 28 bits.
    for (uint32_t i = 0; i < available && i < 4; i++) {
        v = v << 7 | (bytes[i] & 0x7Fu);
        if (bytes[i] < 0x80) {
            *value = v;
            return i + 1;
        }
    }
    return 0;
}

// Only the reading state is reset; the image, the division and each track's start and length stay,
// so a song can be replayed without reloading.
void midi_Rewind(MidiFile* f) {
    f->flags &= ~(MIDIFILE_F_END | MIDIFILE_F_OWE_F0);
    f->position = 0;
    f->long_event = 0;
    f->long_left = 0;
    f->long_next = 0;
    f->carried = 0;
    for (uint32_t i = 0; i < f->track_count; i++) {
        MidiTrack& t = f->tracks[i];
        t.read = t.start;
        t.left = t.length;
        t.time = 0;
        t.running = 0;
        t.ended = 0;
    }
}

// Merges the tracks by peeking at each one's next delta and consuming only the earliest. With
// track 0 at tick 96 and delta 96, track 1 at tick 100 and delta 50, and position 100, track 1
// wins at tick 150 and ev->delta is 50.
int midi_NextEvent(MidiFile* f, MidiEvent* ev) {
    if (f->flags & MIDIFILE_F_END) return MIDIFILE_END;
    MidiTrack* best = nullptr;
    uint64_t best_time = 0;
    uint32_t best_delta = 0, best_used = 0;
    for (uint32_t i = 0; i < f->track_count; i++) {
        MidiTrack& t = f->tracks[i];
        if (t.ended) continue;
        uint32_t delta = 0;
        uint32_t used = midi_ReadVarLen(f->image + t.read, t.left, &delta);
        // A track that runs out of bytes before its end-of-track event also lands here, so that
        // event is required in every track.
        if (!used) return MIDIFILE_INVALID;
        uint64_t when = t.time + delta;
        // The strict comparison gives events at the same tick to the lower-numbered track.
        if (!best || when < best_time) {
            best = &t;
            best_time = when;
            best_delta = delta;
            best_used = used;
        }
    }
    if (!best) {
        f->flags |= MIDIFILE_F_END;
        return MIDIFILE_END;
    }
    MidiTrack& t = *best;
    t.read += best_used;
    t.left -= best_used;
    // The code below may read three bytes unchecked. A valid track has them, since even its last
    // event, FF 2F 00, takes three.
    if (t.left < 3) return MIDIFILE_INVALID;
    t.time += best_delta;
    // The earliest event was chosen, so its time is never before position and the difference
    // cannot be negative.
    ev->delta = (uint32_t)(t.time - f->position);
    f->position = t.time;
    ev->length = 0;
    ev->data = 0;
    ev->data2 = 0;

    const uint8_t* p = f->image + t.read;
    uint8_t b = p[0];
    uint32_t used = 1;
    if (b <= 0xEF) {
        if (b < 0x80) {
            // A data byte in first place reuses the track's last channel status: after 90 3C 40,
            // the bytes 3E 40 are another 0x90 message.
            if (!t.running) return MIDIFILE_INVALID;
            ev->status = t.running;
            ev->data1 = b;
            if (two_data_bytes(ev->status)) ev->data2 = p[used++];
        } else {
            t.running = b;
            ev->status = b;
            ev->data1 = p[used++];
            if (two_data_bytes(b)) ev->data2 = p[used++];
        }
        // A status byte where a data byte belongs would reach the synthesizer.
        if (ev->data1 >= 0x80 || ev->data2 >= 0x80) return MIDIFILE_INVALID;
        t.read += used;
        t.left -= used;
        return 0;
    }
    if (b != 0xFF && b != 0xF0 && b != 0xF7) return MIDIFILE_INVALID;
    ev->status = b;
    // Meta and system-exclusive events cancel running status, so the track's next channel event
    // must bring its own status byte.
    t.running = 0;
    if (b == 0xFF) {
        ev->data1 = p[used++];
        // The event itself is still delivered; the track is only passed over from the next call
        // on.
        if (ev->data1 == 0x2F) t.ended = 1;
    }
    uint32_t length = 0;
    uint32_t len_used = midi_ReadVarLen(p + used, t.left - used, &length);
    if (!len_used) return MIDIFILE_INVALID;
    used += len_used;
    if (length > t.left - used) return MIDIFILE_INVALID;
    ev->length = length;
    // An image offset is stored, not a pointer, and the data is not copied.
    ev->data = t.read + used;
    used += length;
    t.read += used;
    t.left -= used;
    return 0;
}

// Checks the header, grows the record to hold the track states, locates each track chunk, then
// reads the whole song once as a trial. The format word at offset 8 is not looked at: all tracks
// are merged whatever it says.
int midi_ParseFile(MidiFile** pf) {
    MidiFile* f = *pf;
    const uint8_t* img = f->image;
    uint32_t size = f->image_size;
    if (size < 8 || std::memcmp(img, "MThd", 4) != 0) return MIDIFILE_INVALID;
    uint32_t hlen = be32(img + 4);
    if (hlen < 6 || hlen > size - 8) return MIDIFILE_INVALID;
    uint32_t tracks = be16(img + 10);
    f->division = be16(img + 12);
    // Each track needs at least its 8-byte chunk header in the image; this
    // also bounds the record's size.
    uint32_t after_header = size - 8 - hlen;
    if (tracks > after_header / 8) return MIDIFILE_INVALID;
    // If this fails, the old record is still valid and *pf still points to it, so the caller can
    // free it.
    MidiFile* g = (MidiFile*)std::realloc(f, record_size(tracks));
    if (!g) return MIDIFILE_NO_MEMORY;
    *pf = f = g;
    f->tracks = (MidiTrack*)(f + 1);
    // The record was zeroed when it had no tracks; realloc leaves the added part undefined.
    std::memset(f->tracks, 0, (size_t)tracks * sizeof(MidiTrack));
    f->track_count = tracks;
    uint32_t pos = 8 + hlen;
    for (uint32_t i = 0; i < tracks; i++) {
        uint32_t left = size - pos;
        if (left < 8 || std::memcmp(img + pos, "MTrk", 4) != 0) return MIDIFILE_INVALID;
        uint32_t len = be32(img + pos + 4);
        if (len > left - 8) return MIDIFILE_INVALID;
        f->tracks[i].start = pos + 8;
        f->tracks[i].length = len;
        pos += 8 + len;
    }
    midi_Rewind(f);
    MidiEvent ev;
    // The trial run lets midi_FillBuffer take any nonzero result as the end of the song. It leaves
    // the end flag set and the tracks consumed, hence the second rewind.
    for (;;) {
        int r = midi_NextEvent(f, &ev);
        if (r == MIDIFILE_END) break;
        if (r != 0) return MIDIFILE_INVALID;
        // midi_FillBuffer packs exactly three tempo bytes into one event word.
        if (ev.status == 0xFF && ev.data1 == 0x51 && ev.length != 3) return MIDIFILE_INVALID;
    }
    midi_Rewind(f);
    return MIDIFILE_OK;
}

int midi_LoadImage(const uint8_t* bytes, size_t size, const char* name, MidiFile** out) {
    *out = nullptr;
    // Source takes null bytes to mean a file, so a null image is replaced by an empty one, which
    // fails as invalid.
    static const uint8_t none = 0;
    Source src{name, bytes ? bytes : &none, bytes ? (int64_t)size : 0};
    return load(src, name, out);
}

int midi_LoadFile(const char* name, MidiFile** out) {
    *out = nullptr;
    // A name that does not fit the record is not cut short (that could name
    // another file): it cannot be opened.
    if (!name || std::strlen(name) > MIDIFILE_NAME_MAX) return MIDIFILE_CANNOT_OPEN;
    Source src{name, nullptr, file_FileSize(name)};
    return load(src, name, out);
}

void midi_FreeFile(MidiFile* f) { free_record(f); }

int midi_FillChaseBuffer(MidiFile* f, PlatMidiHdr* start) {
    midi_Rewind(f);
    start->bytes_recorded = 0;
    return f->track_count == 0 ? MIDIFILE_END : MIDIFILE_MORE;
}

// Writes one piece of the pending long event. The buffer needs 16 free bytes: 12 for the event's
// head and at least one word of data, or no progress would be made.
void midi_FillLongEvent(MidiFile* f, uint32_t delta, PlatMidiHdr* b) {
    uint32_t room = b->buffer_length - b->bytes_recorded;
    // Whole words only, so that the padded piece always fits.
    uint32_t piece = std::min((room - 12) & ~3u, f->long_left);
    write_event(b, delta, f->long_event | piece);
    uint8_t* p = b->data + b->bytes_recorded;
    // The file keeps 0xF0 as the event's status, outside its data, but the device must receive it.
    // For 5 data bytes long_left starts at 6: a piece of 6 is the 0xF0 plus 5 bytes from the
    // image.
    uint32_t from_data = piece;
    if (piece && (f->flags & MIDIFILE_F_OWE_F0)) {
        *p++ = 0xF0;
        from_data--;
        f->flags &= ~MIDIFILE_F_OWE_F0;
    }
    std::memcpy(p, f->image + f->long_next, from_data);
    f->long_next += from_data;
    f->long_left -= piece;
    if (f->long_left == 0) f->long_event = 0;
    // Rounding up keeps the next event on a word boundary: a 6-byte piece takes 8.
    b->bytes_recorded += (piece + 3) & ~3u;
}

int midi_FillBuffer(MidiFile* f, PlatMidiHdr* b) {
    b->bytes_recorded = 0;
    // The rest of a split event goes first, with delta 0 because its first piece already carried
    // the wait.
    if (f->long_event && b->buffer_length >= 16) midi_FillLongEvent(f, 0, b);
    if (f->flags & MIDIFILE_F_END) return MIDIFILE_END;
    while (!f->long_event && b->buffer_length - b->bytes_recorded >= 16) {
        MidiEvent ev;
        if (midi_NextEvent(f, &ev) != 0) break;  // end of song (a loaded song has no errors)
        uint64_t delta = f->carried + ev.delta;
        // The status goes in the low byte with the data above it: 90 3C 40 becomes 0x403C90 under
        // the type byte.
        if (ev.status < 0xF0) {
            write_event(b, clamp_delta(delta), (uint32_t)PLAT_MEVT_SHORTMSG << 24 | ev.status |
                                                   (uint32_t)ev.data1 << 8 | (uint32_t)ev.data2 << 16);
            f->carried = 0;
        } else if (ev.status == 0xFF) {
            if (ev.data1 == 0x51 && ev.length == 3) {
                const uint8_t* d = f->image + ev.data;
                // Tempo bytes come high byte first: 07 A1 20 is 500000 microseconds per quarter
                // note.
                write_event(b, clamp_delta(delta),
                            (uint32_t)PLAT_MEVT_TEMPO << 24 | (uint32_t)d[0] << 16 | (uint32_t)d[1] << 8 | d[2]);
                f->carried = 0;
            } else {
                // A text event after 96 ticks followed by a note after 24 gives the note a delta
                // of 120, so it still sounds on time.
                f->carried = delta;  // not written: its time goes to the next event
            }
        } else {
            f->long_event = (uint32_t)PLAT_MEVT_LONGMSG << 24;
            f->long_next = ev.data;
            f->long_left = ev.length;
            if (ev.status == 0xF0) {
                f->flags |= MIDIFILE_F_OWE_F0;
                f->long_left += 1;
            }
            f->carried = 0;
            // If the event does not fit, long_event stays set, which ends the loop; the next call
            // goes on from there.
            midi_FillLongEvent(f, clamp_delta(delta), b);
        }
    }
    // MIDIFILE_END can come with events in the buffer, which still have to be played. If the last
    // event just filled the buffer, this call returns MIDIFILE_MORE and the next one MIDIFILE_END.
    return (f->flags & MIDIFILE_F_END) ? MIDIFILE_END : MIDIFILE_MORE;
}
