// playmidi SONG [--wav FILE]: plays a song once through the game's own MIDI
// file reader, music player and stream device. With --wav the synthesizer
// renders it into FILE instead of the sound card, faster than it plays.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/sound/midi.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "platform/plat_midi.h"
#include "platform/platform.h"

namespace {

bool song_over() { return Midi.started.load() == 0 && Midi.player && Midi.player->state.load() == MIDI_OPEN; }

}  // namespace

int main(int argc, char** argv) {
    const char* song = nullptr;
    const char* wav = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--wav") == 0 && i + 1 < argc) wav = argv[++i];
        else if (!song && argv[i][0] != '-') song = argv[i];
        else song = nullptr, i = argc;
    }
    if (!song) {
        std::fprintf(stderr, "usage: playmidi SONG [--wav FILE]\n");
        return 2;
    }
    PlatOptions o;
    o.headless = true;
    o.fast_clock = wav != nullptr;
    if (!plat_InitWith(o)) {
        std::fprintf(stderr, "playmidi: %s\n", plat_LastError().c_str());
        return 1;
    }
    // The configuration is read through the file layer into the system
    // arena: without them its soundfont setting would go unread.
    app_InitToolServices(0);
    settings_ReadConfig();
    if (midi_Init() != 0) {
        std::fprintf(stderr, "playmidi: the music player cannot start\n");
        return 1;
    }
    // The soundfont is known once the player is set up: a render without
    // one would be an empty file.
    if (wav && !plat_MidiRenderToWav(wav)) {
        if (plat_MidiChooseSoundFont(Config.soundfont, plat_MidiFallbackSoundFont()).empty())
            std::fprintf(stderr, "playmidi: no soundfont to render with (neither \"%s\" nor \"%s\"); %s not written\n",
                         Config.soundfont, plat_MidiFallbackSoundFont(), wav);
        else
            std::fprintf(stderr, "playmidi: cannot render into %s\n", wav);
        midi_Shutdown();
        plat_Shutdown();
        return 1;
    }
    if (!wav) plat_MidiSoundHeadless(true);
    if (midi_OpenFile(song) != 0) {
        std::fprintf(stderr, "playmidi: cannot open %s as a MIDI song\n", song);
        return 1;
    }
    Midi.loop.store(0);
    if (midi_Play() != 0) {
        std::fprintf(stderr, "playmidi: %s does not play\n", song);
        midi_Shutdown();
        return 1;
    }
    std::printf("playing %s%s%s\n", song, wav ? " into " : "", wav ? wav : "");
    const uint32_t limit_ms = 15 * 60 * 1000;
    uint32_t start = plat_TimeGetTime();
    while (!song_over() && plat_TimeGetTime() - start < limit_ms) {
        if (wav) {
            plat_AdvanceClock(20);
            plat_MidiWaitIdle(2000);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    uint32_t played = plat_TimeGetTime() - start;
    // Let the last notes ring out.
    if (wav) {
        plat_AdvanceClock(2000);
        plat_MidiWaitIdle(2000);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    }
    midi_Shutdown();
    plat_MidiCloseOutput();
    plat_Shutdown();
    std::printf("%s: %u.%03u s\n", song, played / 1000, played % 1000);
    return 0;
}
