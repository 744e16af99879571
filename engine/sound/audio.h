// The audio output device.
#pragma once

int audio_InitEx(int mode);
void audio_Close();
void audio_OnWaveDone();
