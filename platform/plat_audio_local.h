// Private to the sound output device: what the two backends share.
#pragma once

#include <cstdint>
#include <string>

// Fills `frames` frames from the road in use (silence when none plays) and
// moves the cursor or finishes queued buffers. Called by the backend's
// device thread or clock, never with the device held.
void plat_audio_Render(uint8_t* out, uint32_t frames);

// Backend halves: open and close the device itself.
bool plat_sdl_AudioOpen(std::string* error);
void plat_sdl_AudioClose();
bool plat_headless_AudioOpen(std::string* error);
void plat_headless_AudioClose();
// The headless capture of what was played.
void plat_headless_Capture(const uint8_t* frames, uint32_t count);
