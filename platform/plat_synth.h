// Private to the platform layer: the software synthesizer the MIDI stream
// device sounds through.
#pragma once

#include <cstddef>
#include <cstdint>

// Makes the synthesizer when it should sound (the sdl backend, or a WAV
// file being rendered) and can: a soundfont is needed. Safe to call often.
void plat_SynthOpen();
bool plat_SynthReady();
// A channel message: status | data1 << 8 | data2 << 16.
void plat_SynthShortMsg(uint32_t message);
// A whole system-exclusive message, from 0xF0 to 0xF7.
void plat_SynthSysex(const uint8_t* bytes, size_t size);
// Releases (or, with sound_off, cuts) every note on every channel.
void plat_SynthNotesOff(bool sound_off);
void plat_SynthSetVolume(uint32_t volume);  // 0..65535
// When rendering to a WAV file: renders up to this device time.
void plat_SynthRenderTo(uint64_t device_us);
