// playsound BANK NAME [--wav FILE] | playsound BANK --list
// Plays one sound of a ".pwf" bank by name through the game's own banks,
// mixer and output device, and waits until it has finished. With --wav it
// plays on the headless device, as fast as it can, and writes what was
// heard to FILE. --list prints the names of the bank's sounds.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/sound/audio.h"
#include "engine/sound/sndtrig.h"
#include "engine/system/app.h"
#include "engine/system/sysmgr.h"

namespace {

bool g_finished = false;
void on_finished(uintptr_t) { g_finished = true; }

// Runs the message pump for `ms` of platform time, or until *stop is set.
void pump_for(uint32_t ms, const bool* stop) {
    uint32_t start = plat_TimeGetTime();
    while ((uint32_t)(plat_TimeGetTime() - start) < ms && !(stop && *stop)) {
        if (!sys_PumpMessages()) return;
        plat_WaitEvent(5);
    }
}

int usage() {
    std::fprintf(stderr, "usage: playsound BANK NAME [--wav FILE]\n       playsound BANK --list\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const char* bank_name = argv[1];
    bool list = std::strcmp(argv[2], "--list") == 0;
    const char* wav = nullptr;
    if (!list && argc == 5 && std::strcmp(argv[3], "--wav") == 0) wav = argv[4];
    else if (argc != 3) return usage();

    bool ok = false;
    if (wav) {
        PlatOptions o;
        o.headless = true;
        o.fast_clock = true;
        ok = plat_InitWith(o);
    } else {
        ok = plat_Init();
    }
    if (!ok) {
        std::fprintf(stderr, "playsound: %s\n", plat_LastError().c_str());
        return 1;
    }
    sys_RegisterClass(1);
    SysMgr = SystemRecord{};
    app_SetIdentity();
    if (!sys_CreateWindow(1, SW_HIDE)) {
        std::fprintf(stderr, "playsound: no window: %s\n", plat_LastError().c_str());
        return 1;
    }
    sys_InitTiming();
    app_InitToolServices(0);

    // The output first: loading a bank installs its done routine there.
    if (!list) audio_InitEx(0);
    SoundBank* bank = &MainSoundBank;
    if (!sndtrig_LoadBank(bank_name, bank)) {
        std::fprintf(stderr, "playsound: cannot load the bank %s\n", bank_name);
        audio_Close();
        plat_Shutdown();
        return 1;
    }
    int rc = 0;
    if (list) {
        for (uint32_t i = 0; i < bank->sound_count; i++) {
            const BankSound& s = bank->sounds[i];
            std::printf("%s\n", s.name);
        }
    } else {
        SoundEvent e{};
        e.volume = 255;
        e.voice = -1;
        e.flags = SNDTRIG_NOTIFY | SNDTRIG_IGNORE_REPEATS;
        e.routine = on_finished;
        int32_t r = sndtrig_PlayByName(argv[2], &e, bank);
        if (r <= 0) {
            std::fprintf(stderr, "playsound: %s did not play (%s)\n", argv[2],
                         sndtrig_FindSound(argv[2], bank) ? "no sound output" : "no sound of that name");
            rc = 1;
        } else {
            pump_for(120000, &g_finished);
            if (!g_finished) {
                std::fprintf(stderr, "playsound: %s never finished\n", argv[2]);
                rc = 1;
            }
            // What was mixed last is heard one output buffer later.
            pump_for(300, nullptr);
        }
        audio_Close();
        if (wav && !plat_WriteWavFile(wav, plat_AudioCaptured())) {
            std::fprintf(stderr, "playsound: cannot write %s\n", wav);
            rc = 1;
        }
    }
    sndtrig_UnloadBank(bank);
    plat_DestroyWindow(SysMgr.main_window);
    plat_Shutdown();
    return rc;
}
