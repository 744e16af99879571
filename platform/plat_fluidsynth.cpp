// The software synthesizer behind the MIDI stream device: FluidSynth with a
// General MIDI soundfont, sounding through its own audio driver, or
// rendering into a WAV file in step with the device's time. When the
// configured soundfont is missing the system's default one is used; without
// either, or without a sound device, the music is silent, and one line on
// standard error says so.
#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "plat_midi.h"
#include "plat_synth.h"
#include "platform.h"

namespace {

constexpr int kRate = 44100;
// The synthesizer's gain at full volume; the mixer's volume scales it.
constexpr float kFullGain = 0.5f;

struct SynthState {
    std::mutex lock;
    std::string soundfont;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* driver = nullptr;
    bool tried = false;
    bool said_no_font = false;
    bool said_no_device = false;
    std::atomic<bool> ready{false};
    uint32_t volume = 0xC000;
    // WAV output
    std::FILE* wav = nullptr;
    bool wav_wanted = false;
    bool headless_sound = false;
    std::string wav_path;
    uint64_t wav_base_us = 0;
    uint64_t wav_frames = 0;
};

SynthState& Y() {
    static SynthState* s = new SynthState();  // lives to the end of the process
    return *s;
}

void quiet_log(int, const char*, void*) {}

void put_le(std::FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) std::fputc((int)((v >> (8 * i)) & 0xFF), f);
}

void write_wav_header(std::FILE* f, uint64_t frames) {
    uint32_t data = (uint32_t)std::min<uint64_t>(frames * 4, 0xFFFFFFF0u - 36);
    std::fseek(f, 0, SEEK_SET);
    std::fwrite("RIFF", 1, 4, f);
    put_le(f, 36 + data, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put_le(f, 16, 4);
    put_le(f, 1, 2);  // PCM
    put_le(f, 2, 2);  // stereo
    put_le(f, kRate, 4);
    put_le(f, kRate * 4, 4);
    put_le(f, 4, 2);
    put_le(f, 16, 2);
    std::fwrite("data", 1, 4, f);
    put_le(f, data, 4);
    std::fseek(f, 0, SEEK_END);
}

float gain_of(uint32_t volume) { return kFullGain * (float)volume / 65535.0f; }

// Under the lock.
void destroy() {
    SynthState& y = Y();
    y.ready.store(false);
    if (y.driver) delete_fluid_audio_driver(y.driver);
    if (y.synth) delete_fluid_synth(y.synth);
    if (y.settings) delete_fluid_settings(y.settings);
    y.driver = nullptr;
    y.synth = nullptr;
    y.settings = nullptr;
    y.tried = false;
}

// A file the synthesizer can take as a soundfont: its resolved path, or
// empty.
std::string usable_soundfont(const char* name) {
    if (!name || !*name) return {};
    // The synthesizer's own complaints about a file that is no soundfont
    // are not for the player.
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, quiet_log, nullptr);
    std::string path = plat_ResolvePath(name);
    if (!plat_FileExists(path.c_str()) || !fluid_is_soundfont(path.c_str())) return {};
    return path;
}

// Under the lock.
void create() {
    SynthState& y = Y();
    y.tried = true;
    std::string path = plat_MidiChooseSoundFont(y.soundfont.c_str(), plat_MidiFallbackSoundFont());
    if (path.empty()) {
        if (!y.said_no_font)
            std::fprintf(stderr, "music: no soundfont at \"%s\"; music is silent\n", y.soundfont.c_str());
        y.said_no_font = true;
        return;
    }
    y.settings = new_fluid_settings();
    if (!y.settings) return;
    fluid_settings_setnum(y.settings, "synth.sample-rate", kRate);
    fluid_settings_setnum(y.settings, "synth.gain", gain_of(y.volume));
    fluid_settings_setint(y.settings, "synth.reverb.active", 1);
    fluid_settings_setint(y.settings, "synth.chorus.active", 1);
    fluid_settings_setint(y.settings, "audio.period-size", 256);
    fluid_settings_setint(y.settings, "audio.periods", 4);
    y.synth = new_fluid_synth(y.settings);
    if (!y.synth || fluid_synth_sfload(y.synth, path.c_str(), 1) == FLUID_FAILED) {
        if (!y.said_no_font) std::fprintf(stderr, "music: cannot load the soundfont \"%s\"; music is silent\n", path.c_str());
        y.said_no_font = true;
        destroy();
        y.tried = true;
        return;
    }
    if (!y.wav_wanted) {
        for (const char* drv : {"pulseaudio", "pipewire", "alsa", "sdl2"}) {
            if (fluid_settings_setstr(y.settings, "audio.driver", drv) != FLUID_OK) continue;
            y.driver = new_fluid_audio_driver(y.settings, y.synth);
            if (y.driver) break;
        }
        if (!y.driver) {
            if (!y.said_no_device) std::fprintf(stderr, "music: no sound device; music is silent\n");
            y.said_no_device = true;
        }
    }
    y.ready.store(true);
}

}  // namespace

std::string plat_MidiChooseSoundFont(const char* configured, const char* fallback) {
    std::string path = usable_soundfont(configured);
    if (path.empty()) path = usable_soundfont(fallback);
    return path;
}

const char* plat_MidiFallbackSoundFont() {
    // Tests point it elsewhere (or, empty, nowhere) to run without one.
    if (const char* e = std::getenv("GYRFIN_SOUNDFONT_FALLBACK")) return e;
    return "/usr/share/sounds/sf2/default-GM.sf2";
}

void plat_MidiSetSoundFont(const char* path) {
    std::lock_guard<std::mutex> g(Y().lock);
    std::string p = path ? path : "";
    if (p != Y().soundfont) {
        Y().soundfont = p;
        Y().said_no_font = false;
        if (Y().tried && !Y().ready.load()) Y().tried = false;  // try the new one
    }
}

void plat_SynthOpen() {
    SynthState& y = Y();
    std::lock_guard<std::mutex> g(y.lock);
    if (y.tried) return;
    // Headless, music is heard only when it is rendered to a file.
    if (plat_Backend() != PlatBackendKind::Sdl && !y.wav_wanted && !y.headless_sound) return;
    create();
}

void plat_MidiSoundHeadless(bool on) {
    std::lock_guard<std::mutex> g(Y().lock);
    Y().headless_sound = on;
}

bool plat_SynthReady() { return Y().ready.load(); }
bool plat_MidiSynthReady() { return Y().ready.load(); }

void plat_SynthShortMsg(uint32_t m) {
    SynthState& y = Y();
    if (!y.ready.load()) return;
    std::lock_guard<std::mutex> g(y.lock);
    if (!y.synth) return;
    int status = (int)(m & 0xFF), ch = status & 0x0F, d1 = (int)((m >> 8) & 0x7F), d2 = (int)((m >> 16) & 0x7F);
    switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(y.synth, ch, d1); break;
    case 0x90:
        if (d2) fluid_synth_noteon(y.synth, ch, d1, d2);
        else fluid_synth_noteoff(y.synth, ch, d1);
        break;
    case 0xA0: fluid_synth_key_pressure(y.synth, ch, d1, d2); break;
    case 0xB0: fluid_synth_cc(y.synth, ch, d1, d2); break;
    case 0xC0: fluid_synth_program_change(y.synth, ch, d1); break;
    case 0xD0: fluid_synth_channel_pressure(y.synth, ch, d1); break;
    case 0xE0: fluid_synth_pitch_bend(y.synth, ch, d1 | d2 << 7); break;
    default: break;
    }
}

void plat_SynthSysex(const uint8_t* bytes, size_t size) {
    SynthState& y = Y();
    if (!y.ready.load() || size < 3) return;
    std::lock_guard<std::mutex> g(y.lock);
    if (!y.synth) return;
    // Without its leading 0xF0 and closing 0xF7.
    fluid_synth_sysex(y.synth, (const char*)bytes + 1, (int)size - 2, nullptr, nullptr, nullptr, 0);
}

void plat_SynthNotesOff(bool sound_off) {
    SynthState& y = Y();
    if (!y.ready.load()) return;
    std::lock_guard<std::mutex> g(y.lock);
    if (!y.synth) return;
    for (int ch = 0; ch < 16; ch++) {
        if (sound_off) fluid_synth_all_sounds_off(y.synth, ch);
        else fluid_synth_all_notes_off(y.synth, ch);
    }
}

void plat_SynthSetVolume(uint32_t volume) {
    SynthState& y = Y();
    std::lock_guard<std::mutex> g(y.lock);
    y.volume = volume;
    if (y.synth) fluid_synth_set_gain(y.synth, gain_of(volume));
}

void plat_SynthRenderTo(uint64_t device_us) {
    SynthState& y = Y();
    std::lock_guard<std::mutex> g(y.lock);
    if (!y.wav || !y.synth || device_us < y.wav_base_us) return;
    uint64_t target = (device_us - y.wav_base_us) * kRate / 1000000u;
    int16_t buf[2 * 512];
    while (y.wav_frames < target) {
        int n = (int)std::min<uint64_t>(512, target - y.wav_frames);
        fluid_synth_write_s16(y.synth, n, buf, 0, 2, buf, 1, 2);
        for (int i = 0; i < 2 * n; i++) put_le(y.wav, (uint16_t)buf[i], 2);
        y.wav_frames += (uint64_t)n;
    }
}

bool plat_MidiRenderToWav(const char* path) {
    SynthState& y = Y();
    std::lock_guard<std::mutex> g(y.lock);
    if (y.wav) {
        write_wav_header(y.wav, y.wav_frames);
        std::fclose(y.wav);
        y.wav = nullptr;
    }
    destroy();  // made again for the new output
    y.wav_wanted = path && *path;
    if (!y.wav_wanted) return true;
    // Made now, so that no file is written when there is nothing to
    // render it with.
    create();
    if (!y.ready.load()) {
        y.wav_wanted = false;
        destroy();
        return false;
    }
    y.wav = std::fopen(path, "wb");
    if (!y.wav) {
        y.wav_wanted = false;
        destroy();
        return false;
    }
    write_wav_header(y.wav, 0);
    y.wav_base_us = (uint64_t)plat_TimeGetTime() * 1000u;
    y.wav_frames = 0;
    return true;
}

void plat_MidiCloseOutput() {
    SynthState& y = Y();
    std::lock_guard<std::mutex> g(y.lock);
    if (y.wav) {
        write_wav_header(y.wav, y.wav_frames);
        std::fclose(y.wav);
        y.wav = nullptr;
    }
    y.wav_wanted = false;
    destroy();
}
