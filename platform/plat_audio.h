// The sound output device: one 22050 Hz, 16-bit stereo output (4-byte
// frames, left first) that the game drives in one of two ways:
//  - a looping buffer whose play cursor the device moves as it plays; the
//    game rewrites the stretch behind the cursor (the looping road);
//  - a queue of buffers that the device plays in order, posting MM_WOM_DONE
//    to a window for every buffer it has finished (the queue road).
// The sdl backend plays through an SDL audio device. The headless backend
// plays into memory: the device moves on when a test calls
// plat_AudioAdvance, or by itself with the platform clock (fast or real),
// and everything it played is captured and can be written as a WAV file
// (GYRFIN_AUDIO_WAV names a file written when the device closes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

constexpr uint32_t PLAT_AUDIO_RATE = 22050;
constexpr uint32_t PLAT_AUDIO_FRAME_BYTES = 4;

// Opens the device; false (with plat_LastAudioError) when there is none.
bool plat_AudioOpen();
// Stops and closes the device and forgets both roads.
void plat_AudioClose();
bool plat_AudioIsOpen();
const std::string& plat_LastAudioError();

// The looping road. Create makes a silent, stopped buffer of `bytes`
// (a multiple of 4).
bool plat_AudioLoopCreate(uint32_t bytes);
// Lock hands out the whole buffer; the device does not read it until
// Unlock. Every Lock must be followed by one Unlock.
bool plat_AudioLoopLock(uint8_t** data, uint32_t* bytes);
void plat_AudioLoopUnlock();
// The play cursor in bytes from the buffer start (always below its size).
bool plat_AudioLoopGetPosition(uint32_t* play_pos);
bool plat_AudioLoopPlay();

// The queue road. A header stays owned by the caller; the device holds its
// data from Write until it posts the buffer's MM_WOM_DONE (lParam = user).
struct PlatWaveHeader {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t user = 0;
    uint32_t flags = 0;  // PLAT_WHDR_* below
};
enum : uint32_t { PLAT_WHDR_PREPARED = 1, PLAT_WHDR_QUEUED = 2, PLAT_WHDR_DONE = 4 };
// Done messages go to `notify`.
bool plat_AudioQueueOpen(PlatHandle notify);
bool plat_AudioQueuePrepare(PlatWaveHeader* header);
bool plat_AudioQueueUnprepare(PlatWaveHeader* header);
bool plat_AudioQueueWrite(PlatWaveHeader* header);
// Hands every queued buffer back at once, each with its done message.
void plat_AudioQueueReset();
// Fails while buffers are still queued.
bool plat_AudioQueueClose();
// Runs fn while the device reads no buffer (for writing a queued buffer).
void plat_AudioWithDeviceHeld(void (*fn)(void*), void* arg);

// Headless device: plays `frames` frames now (a test's manual clock).
void plat_AudioAdvance(uint32_t frames);
// Everything the headless device has played, interleaved left/right.
const std::vector<int16_t>& plat_AudioCaptured();
void plat_AudioClearCapture();
// Writes frames (interleaved stereo) as a canonical 44-byte-header WAV file.
bool plat_WriteWavFile(const std::string& path, const std::vector<int16_t>& frames);
