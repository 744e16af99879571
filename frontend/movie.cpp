// The movie wrapper: a full-screen movie from the current folder or from
// the CD folder, with the fades, the pointer and the music handled around
// it.
#include <cstdio>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/movie.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/input/mouse.h"
#include "engine/sound/midi.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "frontend/loading.h"
#include "frontend/mainmenu.h"
#include "frontend/menukit.h"

namespace {

// The CD drive of "setup.cd": a drive letter and a colon, in a terminated
// buffer; 0 when the file is missing, short or holds something else.
int movie_ReadCdDrive(char drive[3]) {
    if (!file_Exists("setup.cd")) return 0;
    uint8_t bytes[2] = {0, 0};
    if (file_RawLoadBlock("setup.cd", bytes, 0, 2) != 2) return 0;
    const bool letter = (bytes[0] >= 'A' && bytes[0] <= 'Z') || (bytes[0] >= 'a' && bytes[0] <= 'z');
    if (!letter || bytes[1] != ':') return 0;
    drive[0] = (char)bytes[0];
    drive[1] = ':';
    drive[2] = 0;
    return 1;
}

}  // namespace

// The CD folder is "<drive>\hexm". The file layer reads '\' as '/' and
// has no drives: "D:\hexm\intro.kdv" is the file intro.kdv in the folder
// "D:/hexm" of the current folder, where a CD copy can be mounted or linked.
int mainmenu_FindMovie(const char* name, char* out, uint32_t capacity) {
    if (!name || !*name || !out || capacity == 0) return 0;
    out[0] = 0;
    if (file_Exists(name)) {
        if (std::snprintf(out, capacity, "%s", name) >= (int)capacity) return 0;
        return 1;
    }
    char drive[3];
    if (!movie_ReadCdDrive(drive)) return 0;
    if (std::snprintf(out, capacity, "%s\\%s\\%s", drive, "hexm", name) >= (int)capacity) {
        out[0] = 0;
        return 0;
    }
    if (file_Exists(out)) return 1;
    out[0] = 0;
    return 0;
}

void mainmenu_PlayMovie(const char* name, MovieRedrawRoutine redraw) {
    const int32_t volume = midi_GetVolume();
    const int disk_first = file_SetDiskFirst(1);
    char path[160];
    if (!mainmenu_FindMovie(name, path, sizeof path)) {
        file_SetDiskFirst(disk_first);
        return;
    }
    if (Midi.initialised.load() && Midi.started.load()) midi_Stop();
    cursor_Hide();
    if (!Settings.full_screen) mouse_ForceHideCursor();
    mouse_SetHandlerSuppressed(1);

    loading_FadeOut(32);
    uint8_t kept[768];
    std::memcpy(kept, Palette.rgb, sizeof kept);
    midi_SetVolume(65535);
    const uint32_t width = Display.width, height = Display.height, windowed = Display.windowed;
    const uint32_t surface_width = Display.surface_width, surface_height = Display.surface_height;
    const DisplayPresentRoutine present = Display.present;
    movie_Play(path, 1);
    midi_SetVolume(volume);
    // The movie picks its own display mode: the menus get theirs back.
    if (Display.width != width || Display.height != height || Display.windowed != windowed ||
        Display.surface_width != surface_width || Display.surface_height != surface_height || Display.present != present)
        display_SetModeWindowedEx((int32_t)width, (int32_t)height, (int32_t)windowed, (int32_t)surface_width,
                                  (int32_t)surface_height);
    loading_FadeOut(64);
    pal_SetEntries(kept, 0, 256);

    mouse_SetHandlerSuppressed(0);
    if (!Settings.full_screen) mouse_ForceShowCursor();
    cursor_Show();

    if (redraw) {
        menu_redraw = 1;
        Viewport.frame = display_Lock();
        redraw();
        display_Unlock();
        display_LoadPaletteEntriesScaled(Palette.rgb, 0);
        display_Present();
        loading_FadeIn(32);
    }
    file_SetDiskFirst(disk_first);
    if (Midi.initialised.load() && !Midi.started.load() && Settings.music_on) {
        midi_SetDevice(Config.midi_device);
        midi_Play();
    }
    menu_redraw = 1;
}
