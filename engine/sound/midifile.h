// The MIDI file reader: loads a Standard MIDI File (or the MIDI data of a
// RIFF "RMID" file) whole, checks every event once, and turns the song from
// its beginning into stream events for the MIDI stream device, all tracks
// merged by time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/plat_midi.h"

// Load results.
enum : int {
    MIDIFILE_OK = 0,
    MIDIFILE_INVALID = 1,
    MIDIFILE_NO_MEMORY = 2,
    MIDIFILE_CANNOT_OPEN = 3,
};
// Reading results.
enum : int { MIDIFILE_MORE = 0, MIDIFILE_END = 11 };

// MidiFile flags.
enum : uint32_t { MIDIFILE_F_END = 1, MIDIFILE_F_OWE_F0 = 2 };

// One track's read state. Offsets are into the song's image.
struct MidiTrack {
    uint32_t start;    // first byte of its data
    uint32_t length;   // from its chunk header
    uint32_t read;     // next byte to read
    uint32_t left;     // bytes left in the track
    uint64_t time;     // absolute ticks of its last event read
    uint8_t running;   // running status, 0 = none
    uint8_t ended;     // its end-of-track event has been read
};

// One loaded song. The track states lie right after the record, in the same
// block.
struct MidiFile {
    char name[128];
    uint8_t* image;
    uint32_t image_size;
    uint64_t position;     // ticks of the last event delivered
    uint32_t track_count;
    uint32_t division;
    uint32_t flags;
    uint32_t long_event;   // pending long event: 0 none, else PLAT_MEVT_LONGMSG << 24
    uint32_t long_left;    // its bytes still to write (the owed 0xF0 counted)
    uint32_t long_next;    // image offset of its next data byte
    uint64_t carried;      // ticks of events read but not written, owed to the next one
    MidiTrack* tracks;
};

struct MidiEvent {
    uint32_t delta;   // ticks since the previous event delivered
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    uint32_t length;  // meta and system-exclusive events: data bytes
    uint32_t data;    // their image offset
};

// The longest file name a song may have (the name field holds one less).
constexpr size_t MIDIFILE_NAME_MAX = 127;
// Larger files are not read (reported as out of memory).
constexpr uint32_t MIDIFILE_MAX_IMAGE = 16u << 20;

int midi_LoadFile(const char* name, MidiFile** out);
// Loads from bytes already in memory (copied), a plain song or an RMID file.
int midi_LoadImage(const uint8_t* bytes, size_t size, const char* name, MidiFile** out);
void midi_FreeFile(MidiFile* song);
// Rewinds the song and leaves the start buffer empty; MIDIFILE_END for a
// song without tracks.
int midi_FillChaseBuffer(MidiFile* song, PlatMidiHdr* start);
// Writes the next stream events: MIDIFILE_MORE or MIDIFILE_END.
int midi_FillBuffer(MidiFile* song, PlatMidiHdr* buffer);

// Internal steps, open to tests.
int midi_ParseFile(MidiFile** song);
void midi_Rewind(MidiFile* song);
// 0 delivered, MIDIFILE_END, or MIDIFILE_INVALID.
int midi_NextEvent(MidiFile* song, MidiEvent* out);
// Bytes used, 0 when there is no complete number of at most 4 bytes.
uint32_t midi_ReadVarLen(const uint8_t* bytes, uint32_t available, uint32_t* value);
void midi_FillLongEvent(MidiFile* song, uint32_t delta, PlatMidiHdr* buffer);
