// The MIDI music player.
#pragma once

#include <cstdint>

int midi_CloseFile();
int32_t midi_GetVolume();
void midi_SetVolume(int32_t volume);
int midi_Pause();
int midi_Resume();
int midi_Idle();
void midi_Shutdown();
