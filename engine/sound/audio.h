// The audio output device: opens the game's one digital sound output (the
// looping-buffer road refilled by a 100 ms timer, or the wave-out road of
// three buffers cycled on their done messages), keeps it fed from the
// software mixer, and offers the calls that start samples.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/sound/mixer.h"
#include "platform/plat_audio.h"

struct AudioState {
    std::atomic<uint32_t> enabled;  // 1 while sound output is open
    uint32_t direct_sound;          // 1: the looping-buffer road; 0: wave-out
    uint32_t master_volume;         // 0..255
    std::atomic<uint32_t> paused;   // nonzero: the mixer writes silence
    uint8_t* mix_out;               // where the next mix writes
    uint32_t mix_frames;            // how many frames it writes
    uint32_t buffer_bytes;          // one output buffer
    uint32_t dsound;                // the device is open
    uint32_t primary_buffer;        // (the device's own format is fixed)
    uint32_t stream_buffer;         // the looping buffer exists
    uint32_t timer_resolution;
    uint32_t refill_timer;
    uint32_t last_play_pos;  // play cursor at the previous refill, bytes
    uint32_t wave_out;       // the queue road is open
    uint8_t* wave_buffers[3];
    PlatWaveHeader wave_headers[3];
    uint32_t next_wave_buffer;  // 1, 2 or 3
};

extern AudioState Audio;

constexpr uint32_t AUDIO_DS_BUFFER_BYTES = 17640;  // 200 ms
constexpr uint32_t AUDIO_WAVE_BUFFER_BYTES = 8820;  // 100 ms
constexpr uint32_t AUDIO_WAVE_FRAMES = 2205;

// mode 0: the looping-buffer road when the device has it, else wave-out;
// mode 2: wave-out only.
void audio_InitEx(int mode);
void audio_Close();
void audio_SetVolume(uint32_t volume);
void audio_SetPause(uint32_t flag);
void audio_StopAll();
// Turns a WAV image of `image_bytes` bytes in writable memory into a
// SoundSample in place. Null when the image cannot be a sample (shorter than
// its header, data running past the image, a rate too low to play).
SoundSample* audio_PrepareSample(void* image, uint32_t image_bytes);
uint32_t audio_PlaySample(const SoundSample* sample, uint32_t pan, uint32_t volume, uint32_t pitch);
uint32_t audio_PlaySampleNotify(const SoundSample* sample, uint32_t pan, uint32_t volume, uint32_t pitch, uint32_t id);
uint32_t audio_PlaySampleOn(uint32_t voice, const SoundSample* sample, uint32_t pan, uint32_t volume, uint32_t pitch);
uint32_t audio_PlaySampleOnNotify(uint32_t voice, const SoundSample* sample, uint32_t pan, uint32_t volume,
                                  uint32_t pitch, uint32_t id);
uint32_t audio_CountPlaying(const SoundSample* sample);
int audio_SetDoneCallback(MixerDoneRoutine routine);
void audio_ClearWaveBuffers();
// The window procedure's MM_WOM_DONE.
void audio_OnWaveDone(uint32_t message = MM_WOM_DONE);

// Internal steps, open for the tests of the refill.
void audio_OnRefillTimer(uint32_t timer_id, uintptr_t user);
void audio_RefillBuffer();
