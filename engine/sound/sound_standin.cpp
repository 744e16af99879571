// Stand-in for the audio device and the music player: silent.
#include "engine/sound/audio.h"
#include "engine/sound/midi.h"

int audio_InitEx(int) { return 0; }
void audio_Close() {}
void audio_OnWaveDone() {}

int midi_CloseFile() { return 0; }
int32_t midi_GetVolume() { return -1; }
void midi_SetVolume(int32_t) {}
int midi_Pause() { return -1; }
int midi_Resume() { return -1; }
int midi_Idle() { return 0; }
void midi_Shutdown() {}
