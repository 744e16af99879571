// Sound-trigger banks: a ".pwf" file of sound effects as WAV images, a table
// of triggers mapping three keys to a sound, and optional sets of layered
// sounds. Sounds are loaded on first use and played through the audio
// device; a play may ask to be told on the main thread when it has finished.
#pragma once

#include <cstdint>

#include "engine/sound/mixer.h"

// The completion routine of a play with SNDTRIG_NOTIFY: called once, on the
// main thread, with the event's argument when the sound has stopped.
using SoundDoneRoutine = void (*)(uintptr_t arg);

enum : uint32_t {
    SNDTRIG_IGNORE_REPEATS = 1,  // ignore the bank's repeat limit
    SNDTRIG_NOTIFY = 2,          // load into the scratch arena and report completion
};

struct SoundEvent {
    uint32_t pitch;   // 16.16; 0 also means 1.0
    uint32_t pan;     // 0..255
    uint32_t volume;  // 0..255
    int32_t voice;    // 0..15, or -1 for any free voice
    uint32_t flags;
    SoundDoneRoutine routine;  // with SNDTRIG_NOTIFY; null for none
    uintptr_t arg;
    uint16_t key1, key2, key3;  // group, subgroup, item
    uint16_t unused;
};

// One sound record of the bank file (52 bytes there), with its run-time state.
struct BankSound {
    char name[25];  // up to 24 characters from the file, always terminated
    uint32_t data_offset;
    uint32_t data_size;  // 0: no data (unknown by name)
    uint8_t volume;      // 0 means 255
    uint8_t preload;
    uint8_t loaded;
    uint8_t scratch;          // the sample is a scratch-arena copy
    uint8_t release_on_done;  // the sample goes when its last voice ends
    SoundSample* sample;
    uint32_t scratch_generation;  // a scratch copy: the scratch arena's generation it was made in
};

struct SoundTrigger {
    uint16_t key1, key2, key3;
    uint16_t sound;  // index into the bank's sounds
};

struct LayerMember {
    BankSound* sound;
};
struct SoundLayer {
    uint32_t member_count;  // 0..8
    LayerMember* members;   // block "LAYER MEMBERS"
};
struct SoundSet {
    uint32_t layer_count;  // 0..8
    SoundLayer* layers;    // block "SET LAYERS"
};

struct SoundBank {
    // the file header's words
    uint32_t header_size;
    uint32_t header_unread1;
    uint32_t sound_count;
    uint32_t trigger_count;
    uint32_t set_offset;
    uint32_t header_unread2[2];
    BankSound* sounds;       // block "SNDTRIG DATA"
    SoundTrigger* triggers;  // block "SNDTRIG TRIGGERS"
    // the set section's header words
    uint32_t set_header_size;
    uint32_t set_count;
    uint32_t set_records_offset;
    uint32_t set_unread[2];
    SoundSet* sets;  // block "SNDTRIG SETS"; null without sets
    char file_name[128];
    uint32_t max_repeats;  // 0: no limit
    uint32_t min_volume;   // 0: no threshold
    uint32_t load_serial;  // which load this is; 0 while empty
    uint32_t from_disk;    // read from the loose file, not the archive: its sounds are read there too
};

extern SoundBank MainSoundBank;
extern SoundBank CampaignSoundBank;
extern SoundEvent SoundRequest;

int sndtrig_LoadBank(const char* file_name, SoundBank* bank);
void sndtrig_UnloadBank(SoundBank* bank);
int sndtrig_MarkPreload(const char* name, SoundBank* bank);
uint32_t sndtrig_LoadMarkedSounds(SoundBank* bank);
// Results: the voice serial; 0 when nothing could be played; -1 when no
// trigger matches or the repeat limit refused.
int32_t sndtrig_Play(const SoundEvent* event, SoundBank* bank);
int32_t sndtrig_PlayByName(const char* name, const SoundEvent* event, SoundBank* bank);
SoundSample* sndtrig_LoadSound(const char* name, SoundBank* bank);
void sndtrig_SetMaxRepeats(uint32_t count, SoundBank* bank);
void sndtrig_SetMinVolume(uint32_t volume, SoundBank* bank);

BankSound* sndtrig_FindSound(const char* name, SoundBank* bank);
// Mixing thread: hands a finished voice's id to the main thread.
void sndtrig_PostSoundDone(uint32_t id);
// Main thread: a finished voice's id arrives.
void sndtrig_OnSoundDone(uintptr_t id);
