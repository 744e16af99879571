// Stand-in for the music player: silent.
#include "engine/sound/midi.h"

int32_t midi_GetVolume() { return -1; }
void midi_SetVolume(int32_t) {}
int midi_Pause() { return -1; }
int midi_Resume() { return -1; }
int midi_Idle() { return 0; }
void midi_Shutdown() {}
