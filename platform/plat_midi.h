// MIDI output: the stream device and the mixer's synthesizer volume.
//
// A stream plays buffers of timed events on the device's own thread. Each
// buffer is a run of stream events {delta ticks, stream id 0, event word};
// the event word's top byte is the type (short message, tempo, long
// message) and its low 24 bits the parameter; a long message's bytes follow
// its three words, padded to a multiple of 4. When the last event of a
// buffer has played (or the stream is stopped or reset), the buffer comes
// back through the stream's callback with PLAT_MOM_DONE, on the device
// thread. The callback may call any stream routine, for its own stream too
// (hand the buffer out again, close the stream, open a new one).
//
// The device's time is the platform clock (plat_TimeGetTime), so it runs
// fast along with GYRFIN_CLOCK=fast. With the sdl backend the events sound
// through the software synthesizer and a General MIDI soundfont; headless,
// they are timed and returned alike but not heard (unless rendered to a WAV
// file with plat_MidiRenderToWav).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Results: 0 done, anything else an error.
enum : int32_t {
    PLAT_MIDI_OK = 0,
    PLAT_MIDI_ERR_FAILED = 1,
    PLAT_MIDI_ERR_BAD_DEVICE = 2,
    PLAT_MIDI_ERR_BAD_HANDLE = 5,
    PLAT_MIDI_ERR_BAD_PARAM = 11,
    PLAT_MIDI_ERR_UNPREPARED = 64,
    PLAT_MIDI_ERR_STILL_PLAYING = 65,
};

// Stream event types (top byte of the event word).
enum : uint32_t {
    PLAT_MEVT_SHORTMSG = 0x00,
    PLAT_MEVT_TEMPO = 0x01,
    PLAT_MEVT_NOP = 0x02,
    PLAT_MEVT_LONGMSG = 0x80,
};

// Callback messages.
enum : uint32_t { PLAT_MOM_OPEN = 0x3C7, PLAT_MOM_CLOSE = 0x3C8, PLAT_MOM_DONE = 0x3C9 };

// Buffer header flags.
enum : uint32_t { PLAT_MHDR_DONE = 1, PLAT_MHDR_PREPARED = 2, PLAT_MHDR_INQUEUE = 4 };

// Device technologies.
enum : uint32_t {
    PLAT_MOD_MIDIPORT = 1,
    PLAT_MOD_SYNTH = 2,
    PLAT_MOD_SQSYNTH = 3,
    PLAT_MOD_FMSYNTH = 4,
    PLAT_MOD_MAPPER = 5,
};

// One stream buffer's header: the data it points at is owned by the caller.
struct PlatMidiHdr {
    uint8_t* data;
    uint32_t buffer_length;
    uint32_t bytes_recorded;
    uintptr_t user;
    uint32_t flags;
    uint32_t offset;  // device's use
    PlatMidiHdr* next;
    uintptr_t reserved[3];
};
static_assert(sizeof(PlatMidiHdr) == 64, "the buffer header is 64 bytes");

struct PlatMidiEvent {
    uint32_t delta;
    uint32_t stream_id;
    uint32_t event;
};
static_assert(sizeof(PlatMidiEvent) == 12);

struct PlatMidiOutCaps {
    char name[32];
    uint32_t technology;
    uint32_t voices;
    uint32_t channel_mask;
};

using PlatMidiStream = uint32_t;  // 0: none
using PlatMidiCallback = void (*)(PlatMidiStream stream, uint32_t message, uintptr_t instance,
                                  uintptr_t param1, uintptr_t param2);

// Devices
uint32_t plat_MidiOutGetNumDevs();
int32_t plat_MidiOutGetDevCaps(uint32_t device, PlatMidiOutCaps* caps);

// Streams. A stream opens paused; plat_MidiStreamRestart starts it.
int32_t plat_MidiStreamOpen(PlatMidiStream* out, uint32_t device, PlatMidiCallback callback,
                            uintptr_t instance);
// Ticks per quarter note (or SMPTE frames and ticks per frame when bit 15
// is set), as a song's header holds it. 0 is refused.
int32_t plat_MidiStreamSetTimeDiv(PlatMidiStream stream, uint32_t division);
int32_t plat_MidiOutPrepareHeader(PlatMidiStream stream, PlatMidiHdr* hdr);
int32_t plat_MidiOutUnprepareHeader(PlatMidiStream stream, PlatMidiHdr* hdr);
int32_t plat_MidiStreamOut(PlatMidiStream stream, PlatMidiHdr* hdr);
int32_t plat_MidiStreamRestart(PlatMidiStream stream);
int32_t plat_MidiStreamPause(PlatMidiStream stream);
// Stop and reset hand every queued buffer back (through the callback) and
// silence the notes; stop also rewinds the stream's position.
int32_t plat_MidiStreamStop(PlatMidiStream stream);
int32_t plat_MidiOutReset(PlatMidiStream stream);
// Milliseconds the stream has played since it was opened or stopped.
int32_t plat_MidiStreamPosition(PlatMidiStream stream, uint32_t* ms);
// Buffers still queued are dropped without a callback.
int32_t plat_MidiStreamClose(PlatMidiStream stream);

// The mixer: one device whose speakers line has the synthesizer among its
// sources. The synthesizer's volume control is this process's music gain;
// no system mixer is touched.
enum : uint32_t {
    PLAT_MIXER_DST_SPEAKERS = 0x4,
    PLAT_MIXER_SRC_WAVEOUT = 0x1008,
    PLAT_MIXER_SRC_SYNTHESIZER = 0x1004,
    PLAT_MIXER_CONTROL_VOLUME = 0x50030001,
    PLAT_MIXER_CLASS_FADER = 0x50000000,
    PLAT_MIXER_CLASS_MASK = 0xF0000000,
    PLAT_MIXER_CONTROLF_DISABLED = 0x80000000,
};
struct PlatMixerLine {
    uint32_t line_id;
    uint32_t component_type;
    uint32_t sources;  // destinations only
};
struct PlatMixerControl {
    uint32_t control_id;
    uint32_t type;
    uint32_t flags;
    uint32_t minimum, maximum;
};
using PlatMixer = uint32_t;  // 0: none
uint32_t plat_MixerGetNumDevs();
int32_t plat_MixerGetDevCaps(uint32_t device, char name[32], uint32_t* destinations);
int32_t plat_MixerOpen(PlatMixer* out, uint32_t device);
int32_t plat_MixerClose(PlatMixer mixer);
int32_t plat_MixerGetDestination(PlatMixer mixer, uint32_t index, PlatMixerLine* line);
int32_t plat_MixerGetSource(PlatMixer mixer, uint32_t destination, uint32_t index, PlatMixerLine* line);
// The control of the given type on a line.
int32_t plat_MixerGetLineControl(PlatMixer mixer, uint32_t line_id, uint32_t type, PlatMixerControl* control);
int32_t plat_MixerGetControlValue(PlatMixer mixer, uint32_t control_id, uint32_t* value);
int32_t plat_MixerSetControlValue(PlatMixer mixer, uint32_t control_id, uint32_t value);

// The General MIDI soundfont the synthesizer loads when it first sounds.
// When it is missing the system's default one is loaded; without either,
// music is silent and one line on standard error says so.
void plat_MidiSetSoundFont(const char* path);
// The soundfont the synthesizer loads: the configured file when it is a
// soundfont, else the fallback when that is one, else empty (silence).
std::string plat_MidiChooseSoundFont(const char* configured, const char* fallback);
// The system's default General MIDI soundfont: Debian's
// "/usr/share/sounds/sf2/default-GM.sf2", or what the environment variable
// GYRFIN_SOUNDFONT_FALLBACK names (empty: none).
const char* plat_MidiFallbackSoundFont();
// From now on the synthesizer renders into this WAV file (16-bit stereo,
// 44100 Hz) instead of the sound card, in step with the device's time; the
// soundfont must be set first. Empty: back to the sound card. False, and no
// file written, when there is no soundfont to render with
// (plat_MidiSynthReady() is then false) or the file cannot be created.
bool plat_MidiRenderToWav(const char* path);
// Headless, music sounds only when a program asks for it with this.
void plat_MidiSoundHeadless(bool on);
// Ends the WAV file (its header is completed) and the synthesizer.
void plat_MidiCloseOutput();
// Whether the synthesizer has a soundfont loaded and is sounding.
bool plat_MidiSynthReady();

// Waits (at most timeout_ms of real time) until the device thread has
// played everything due at the current device time and handed back every
// buffer that is done. False on time-out.
bool plat_MidiWaitIdle(uint32_t timeout_ms);

// ---------------------------------------------------------------------------
// Test controls (any backend; reset by plat_MidiTestReset).
struct PlatMidiTestSetup {
    struct Device {
        std::string name;
        uint32_t technology;
        bool caps_fail;
    };
    std::vector<Device> devices;  // empty: the one synthesizer device
    bool mixer_absent = false;
    bool no_synth_line = false;
    bool control_disabled = false;
    bool control_not_fader = false;
    bool value_fail = false;
    bool record_events = false;  // keep every event played (plat_MidiTestPlayed)
};
void plat_MidiTestSetup(const PlatMidiTestSetup& setup);
// Makes the n-th next call (1 = the next) of an operation fail once.
enum class PlatMidiOp { Open, TimeDiv, Prepare, Out, Restart, Stop, Count };
void plat_MidiTestFailNth(PlatMidiOp op, uint32_t n);
// While stalled, streams do not advance (a device that hangs).
void plat_MidiTestStall(bool on);
// Every event played since the last reset: device time in microseconds,
// the stream's tick position, and the event (short: status | d1 << 8 | d2 << 16;
// tempo: the tempo; long: the whole message once it has ended).
struct PlatMidiPlayed {
    uint64_t time_us;
    uint64_t tick;
    uint32_t type;
    uint32_t value;
    std::vector<uint8_t> bytes;
};
std::vector<PlatMidiPlayed> plat_MidiTestPlayed();
// Streams open now, and opened since the last reset.
uint32_t plat_MidiTestOpenStreams();
uint32_t plat_MidiTestStreamsOpened();
void plat_MidiTestReset();
