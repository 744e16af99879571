// The software mixer: sixteen voices of 8-bit mono samples and one 8-bit
// stereo stream mixed into 16-bit stereo frames at 22050 Hz.
//
// The main thread starts, changes and stops voices by writing request
// records and raising their flags last (release); the mixer takes flagged
// records over at the start of each block (acquire), on whatever thread
// runs the mix. Only Mixer_Reset waits for a block in progress to finish.
#pragma once

#include <cstdint>

// A playable sample, made in place over a WAV image (audio_PrepareSample):
// a 16-byte header followed by `length` bytes of 8-bit unsigned data.
struct SoundSample {
    char tag[4];         // "SAMP"
    uint32_t length;     // bytes of data
    uint32_t rate_step;  // ((rate * 16) / 22050) << 24
    uint8_t shift;       // extra right shift of the voice gains
    uint8_t prepared;    // 1
    uint8_t keep[2];     // left as they were in the WAV image
};
static_assert(sizeof(SoundSample) == 16);

inline const uint8_t* sample_Data(const SoundSample* s) { return reinterpret_cast<const uint8_t*>(s) + 16; }

constexpr uint32_t MIXER_VOICES = 16;
constexpr uint32_t MIXER_STREAM_SLOTS = 32;
// Mixer_UpdateSerial: keep the current pan, volume or pitch.
constexpr uint32_t MIXER_KEEP = 0xFFFFFFFFu;

// Called with (completion id, sample) on the mixing thread when a voice that
// carries a nonzero id stops sounding: its data ended, or a new start, a
// channel stop or a reset took the voice. It must not call Mixer_Reset.
using MixerDoneRoutine = void (*)(uint32_t id, const SoundSample* sample);

void Mixer_Reset();
void Mixer_StopAll();
// Mixes Audio.mix_frames frames at Audio.mix_out.
void Mixer_Mix();
// Mixes `frames` frames at `destination` (4 bytes a frame).
void Mixer_Mix(void* destination, uint32_t frames);

uint32_t Mixer_StartVoice(const SoundSample* sample, uint32_t pan, uint32_t volume, uint32_t pitch, uint32_t id = 0);
uint32_t Mixer_StartVoiceOn(uint32_t voice, const SoundSample* sample, uint32_t pan, uint32_t volume, uint32_t pitch,
                            uint32_t id = 0);
void Mixer_StopSerial(uint32_t serial);
uint32_t Mixer_UpdateSerial(uint32_t serial, uint32_t pan, uint32_t volume, uint32_t pitch);
uint32_t Mixer_StartChannel(uint32_t voice, const SoundSample* sample, uint32_t pan, uint32_t level, uint32_t pitch);
void Mixer_StopChannel(uint32_t voice);
uint32_t Mixer_UpdateChannel(uint32_t voice, uint32_t pan, uint32_t level, uint32_t pitch);
uint32_t Mixer_CountPlaying(const SoundSample* sample);

int Mixer_QueueStream(const uint8_t* buffer, uint32_t bytes, uint32_t left_shift, uint32_t right_shift);
uint32_t Mixer_StreamPending();
// Silences the stream at once and forgets every queued buffer: once it
// returns, the mixer reads none of them again.
void Mixer_StopStream();

void Mixer_SetDoneCallback(MixerDoneRoutine routine);
// The voice-done routine of the sound banks: hands the id to the main thread.
void Mixer_PostDone(uint32_t id, const SoundSample* sample);

