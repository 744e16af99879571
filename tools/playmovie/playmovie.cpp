// playmovie NAME [--wav FILE]
// Plays a ".kdv" movie (from the current folder or the resource archive)
// through the game's own player, display and sound output, in the game's
// window; any key skips it. The harness settings of the game apply
// (GYRFIN_BACKEND, GYRFIN_CLOCK, GYRFIN_INPUT with its snapshots). With
// --wav it plays on the headless device on the fast clock (still with the
// input script and snapshots) and writes what was heard to FILE.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/display/display.h"
#include "engine/display/movie.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/input/key.h"
#include "engine/memory/mem.h"
#include "engine/sound/audio.h"
#include "engine/system/app.h"
#include "engine/system/sysmgr.h"
#include "platform/plat_audio.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: playmovie NAME [--wav FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--wav") == 0)) return usage();
    const char* name = argv[1];
    const char* wav = argc == 4 ? argv[3] : nullptr;

    bool ok;
    if (wav) {
        PlatOptions o;
        o.headless = true;
        o.fast_clock = true;
        if (const char* s = std::getenv("GYRFIN_INPUT")) o.input_script = s;
        if (const char* s = std::getenv("GYRFIN_FRAMES")) o.frames_dir = s;
        ok = plat_InitWith(o);
    } else {
        ok = plat_Init();
    }
    if (!ok) {
        std::fprintf(stderr, "playmovie: %s\n", plat_LastError().c_str());
        return 1;
    }
    sys_RegisterClass(1);
    SysMgr = SystemRecord{};
    app_SetArenaSizes();
    app_SetIdentity();
    if (!sys_CreateWindow(1, SW_SHOWNORMAL)) {
        std::fprintf(stderr, "playmovie: no window: %s\n", plat_LastError().c_str());
        return 1;
    }
    sys_InitTiming();
    sys_StartTimer(SysMgr.main_window);
    app_InitMemory();
    key_Init();
    display_Init();
    file_Init();
    pal_ClearImagePalette();
    pal_Init();
    PffArchive* archive = pff_Open("gyrfin.pff");
    file_SetArchive(archive);
    if (archive) archive->show_errors = 0;
    file_SetErrorBoxes(1);
    file_SetDiskFirst(1);  // as the movie wrapper plays them: the folder first
    audio_InitEx(0);
    // The game's own screen: its window at 640x480.
    display_SetModeWindowedEx(640, 480, 1, 640, 544);

    int r = movie_Play(name, 1);
    int rc = 0;
    if (r == -1) {
        std::fprintf(stderr, "playmovie: no movie %s\n", name);
        rc = 1;
    } else if (r == -2) {
        std::fprintf(stderr, "playmovie: %s: %s\n", name, AnimPlayer.error ? AnimPlayer.error : "failed");
        rc = 1;
    } else {
        std::printf("playmovie: %s: %u frames of %ux%u\n", name, AnimPlayer.frame_count, AnimPlayer.width,
                    AnimPlayer.height);
    }
    audio_Close();
    if (wav && !plat_WriteWavFile(wav, plat_AudioCaptured())) {
        std::fprintf(stderr, "playmovie: cannot write %s\n", wav);
        rc = 1;
    }
    sys_StopTimer();
    if (SysMgr.main_window) plat_DestroyWindow(SysMgr.main_window);
    plat_Shutdown();
    return rc;
}
