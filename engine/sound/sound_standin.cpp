// Stand-in for the audio device: silent.
#include "engine/sound/audio.h"

int audio_InitEx(int) { return 0; }
void audio_Close() {}
void audio_OnWaveDone() {}
