// The MIDI music player: one song at a time on the MIDI stream device, once
// or in a loop, with nested pause, the synthesizer volume and a watchdog.
// Its memory comes from the system heap, not from the named-block arenas,
// so a song plays on while screens come and go.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/sound/midifile.h"
#include "platform/plat_midi.h"

// Player states.
enum : uint32_t {
    MIDI_NO_SONG = 0,
    MIDI_OPEN = 1,
    MIDI_PRIMING = 2,
    MIDI_PRIMED = 3,
    MIDI_PLAYING = 4,
    MIDI_PAUSED = 5,
    MIDI_STOPPING = 6,
    MIDI_RESETTING = 7,
};

// MidiPlayer flags.
enum : uint32_t { MIDI_F_SONG_END = 1 };

constexpr uint32_t MIDI_BUFFER_COUNT = 4;
constexpr uint32_t MIDI_BUFFER_SIZE = 1024;
constexpr uint32_t MIDI_START_BLOCK = 4096;
constexpr uint32_t MIDI_START_LENGTH = 4032;
// The watchdog's limit: 20 s of the 1/120 s clock.
constexpr uint32_t MIDI_WATCHDOG_UNITS = 2400;
// The longest a stop or reset waits for the device to hand its buffers back.
constexpr uint32_t MIDI_WAIT_LIMIT_MS = 2000;

struct MidiPlayer {
    uint32_t buffer_count;
    uint32_t buffer_size;
    uint32_t device;
    std::atomic<uint32_t> state;
    MidiFile* file;
    PlatMidiStream stream;
    uint32_t division;
    uint8_t* buffer_block;
    PlatMidiHdr* free_list;
    uint8_t* start_buffer;
    uint32_t start_size;
    std::atomic<uint32_t> queued;
    std::atomic<uint32_t> flags;
};

struct MidiDevice {
    MidiDevice* prev;
    MidiDevice* next;
    uint32_t device;
    uint32_t kind;
    char* text;  // stored right after the node
};

using MidiEndHook = void (*)();

struct MidiState {
    std::atomic<uint32_t> initialised;
    MidiPlayer* player;
    std::atomic<uint32_t> started;
    std::atomic<int32_t> pause_count;
    std::atomic<uint32_t> last_refill;
    std::atomic<uint32_t> loop;
    MidiEndHook end_hook;
    std::atomic<uint32_t> music_switch{1};
    int32_t preferred_device = -1;
    MidiDevice* device_head;
    MidiDevice* device_tail;
    uint32_t device_count;
    // The mixer's synthesizer volume control while it is open.
    uint32_t mixer_found;
    PlatMixer mixer;
    uint32_t volume_control;
    // The switch paused the song that was playing when music went off.
    uint32_t switch_paused;
    // The stream's play time when the watchdog last looked, in ms.
    uint32_t watch_position;
};

extern MidiState Midi;

int midi_Init();
void midi_Shutdown();
int midi_OpenFile(const char* name);
int midi_CloseFile();
int midi_Play();
int midi_PlayFile(const char* name, uint32_t loop);
int midi_Stop();
int midi_Pause();
int midi_Resume();
int midi_ResumeAll();
int32_t midi_GetVolume();
int midi_SetVolume(int32_t volume);
void midi_SetDevice(int32_t device);
void midi_SetMusicOn(int on);
int midi_Idle();
void midi_StreamCallback(PlatMidiStream stream, uint32_t message, uintptr_t instance, uintptr_t param1,
                         uintptr_t param2);

// Internal steps, open to tests.
int midi_StartStream();
uint32_t midi_ChooseDevice();
MidiDevice* midi_AddDevice(uint32_t device, uint32_t kind, const char* text);
void midi_RemoveDevice(MidiDevice* node);
void midi_ClearDevices();
int midi_OpenMixer();
void midi_CloseMixer();
