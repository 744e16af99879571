// The loading screen between the menus and a game, and the palette fades
// the menus and the game share.
#include "frontend/loading.h"

#include <cstdio>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/files/strtab.h"
#include "engine/input/mouse.h"
#include "engine/memory/mem.h"
#include "engine/sound/audio.h"
#include "engine/sound/midi.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/mainmenu.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "frontend/pilot.h"
#include "render/render.h"
#include "sim/game.h"
#include "sim/trace.h"

namespace {

// Index into Game.text_table of the entry loading_DrawScreen prints.
constexpr uint32_t kLoadingText = 88;
constexpr uint32_t kLeaveWaitTicks = 40;

// Allocated first in loading_Enter. loading_Leave hands it to mem_FreeFromAnchor and drops
// g_picture with no free of its own.
void* g_anchor = nullptr;
uint8_t* g_picture = nullptr;

// One fade from level `from` while the level stays within 0..256, one
// palette upload per clock tick. Without a running clock (nothing would
// ever move the tick count) every level is shown at once.
void loading_Fade(int32_t from, int32_t step) {
    // A step of zero would keep the level in range for good and hang the loop, so it becomes one
    // full jump.
    if (step <= 0) step = 256;
    int32_t level = from;
    // A level is due once the clock has passed t. The signed difference survives a wrap of the
    // tick count, and t moves on by one per level, so a late loop catches up without waiting.
    uint32_t t = SysTimer.tick_count.load();
    uint32_t changed = 0;
    while (level >= 0 && level <= 256) {
        if (!SysTimer.running || (int32_t)(t - SysTimer.tick_count.load()) < 0) {
            display_LoadPaletteEntriesScaled(Palette.rgb, level);
            if (!Display.windowed) display_WaitVerticalBlank();
            display_RealizePalette();
            // The start level sets the direction. From 256 with step 100 the levels are 256, 156
            // and 56, and then -44 ends the loop, so level 0 itself is reached only when the step
            // divides 256.
            level += from == 0 ? step : -step;
            t++;
            changed = 1;
        } else {
            sys_IdleWait();
        }
        // Nothing is presented until the first level has been loaded; after that every pass
        // presents, waiting ones too.
        if (Display.windowed && changed) display_Present();
        sys_PumpMessages();
        if (ModuleRunner.abort) break;
    }
}

void loading_Enter() {
    g_anchor = mem_Alloc(0, 4, 0, "LOADING_MODULE_ANCHOR");
    menu_music_wanted = 0;
    menu_EnterScreen();
    if (Settings.full_screen && Display.windowed) {
        display_SetModeWindowedEx(640, 480, 0, 640, 544);
        mouse_ForceHideCursor();
    }
    // Read after the possible mode change above, so it records the mode the screen really runs in.
    Viewport.windowed_in_flight = Display.windowed ? 1 : 0;
    trans_SetDrawRoutine(loading_DrawScreen);
    Game.text_table = StrTab_Load("Q47MENU.BIN");
    g_picture = pcx_LoadImage("gyrldscr.pcx");
    // Without the picture the current palette stays, and loading_DrawScreen still prints the text.
    if (g_picture) {
        pal_SetEntries(LoadedImage.palette, 0, 256);
        display_LoadPaletteEntries(Palette.rgb);
        display_RealizePalette();
    }
    menu_font = &MenuFonts[MFONT_ERIE21W];
}

uint32_t loading_Update() {
    if (menu_leave_now) return 1;
    trans_Tick();
    return 0;
}

// Each call takes one branch: first the transition until it is no longer active, then the movie if
// it is due, and on a later call the leave flag that makes loading_Update return 1.
void loading_Draw() {
    if (MenuTransition.active) {
        Viewport.frame = display_Lock();
        trans_Frame();
        trans_CopyPixels(Viewport.frame, MenuTransition.page, kMenuFrameBytes);
        display_Unlock();
    } else if (!Pilot.intro_seen && GameMode.multiplayer != 1 && GameMode.single_player) {
        // Marked before playing, so the next call falls through to the leave branch.
        Pilot.intro_seen = 1;
        mainmenu_PlayMovie("camp1.kdv", loading_DrawScreen);
    } else {
        menu_leave_now = 1;
    }
    display_Present();
}

// Every game starts here: the flight trace (when one is asked for) opens
// with the mission about to be flown, "mission CAMPAIGN MISSION 0" for a
// campaign mission file, 0 0 for any other level.
void loading_TraceStart() {
    Trace_Open();
    unsigned campaign = 0, mission = 0;
    // The skipped letters do not count in the result, so "c2m5" gives 2 with campaign 2 and
    // mission 5. A name that fails halfway may have set campaign already, hence both are zeroed.
    if (std::sscanf(LevelSelect.orf_name, "%*1[Cc]%u%*1[Mm]%u", &campaign, &mission) != 2) campaign = mission = 0;
    Trace_Event(0, "mission", (int32_t)campaign, (int32_t)mission, 0);
}

void loading_Leave() {
    menu_ReleaseKit();
    mouse_ForceHideCursor();
    audio_StopAll();
    const uint32_t start = SysTimer.tick_count.load();
    // The unsigned difference stays right when the tick count wraps. A stopped clock or an abort
    // ends the wait early.
    while (SysTimer.running && SysTimer.tick_count.load() - start < kLeaveWaitTicks && !ModuleRunner.abort) {
        sys_PumpMessages();
        sys_IdleWait();
    }
    if (Settings.music_on && !Midi.initialised.load()) {
        midi_Init();
        midi_SetVolume(Settings.music_volume);
    }
    if (g_anchor) mem_FreeFromAnchor(g_anchor);
    g_anchor = nullptr;
    g_picture = nullptr;
    // Comes after the free, so no pointer such as Game.text_table outlives the memory behind it.
    // loading_TraceStart reads LevelSelect and is not affected.
    Game = GameRecord{};
    hotspot_Detach();
    ModuleRunner.next = ModuleRunner.game_module;
    loading_TraceStart();
    sys_SetRunWhileInactive(GameMode.single_player ? 0u : 1u);  // network games run on while inactive
}

// Bytes of the locked surface: the clear never runs past it, whatever the
// mode.
uint32_t loading_SurfaceBytes() {
    // Returns 0 when there is no surface, which makes the clear in loading_FadeOut a no-op.
    const DisplayState& d = Display;
    if (d.windowed) {
        if (!d.frame_buffer) return 0;
        const uint32_t w = d.surface_width > d.width ? d.surface_width : d.width;
        const uint32_t h = d.surface_height > d.height ? d.surface_height : d.height;
        return w * h * (d.bits_per_pixel / 8);
    }
    return d.render ? d.render->pitch * d.render->height : 0;
}

}  // namespace

void loading_FadeOut(int32_t step) {
    loading_Fade(256, step);
    // The fade may stop above level 0, so the pixels are cleared as well. The clear is capped at
    // one menu frame even if the surface is larger.
    uint8_t* frame = display_Lock();
    const uint32_t bytes = loading_SurfaceBytes();
    if (frame) std::memset(frame, 0, bytes < kMenuFrameBytes ? bytes : kMenuFrameBytes);
    display_Unlock();
    display_Present();
}

void loading_FadeIn(int32_t step) { loading_Fade(0, step); }

// Paints from back to front: the saved backdrop, the picture with its transparent parts left open,
// then the text. It serves as both the transition's draw routine and the movie's callback.
void loading_DrawScreen() {
    cursor_Hide();
    if (!Viewport.frame) return;
    if (MenuTransition.allocated && MenuTransition.backdrop)
        trans_CopyPixels(Viewport.frame, MenuTransition.backdrop, kMenuFrameBytes);
    if (g_picture) {
        blit_SetSource(g_picture, 640);
        blit_SetDest(Viewport.frame, 640);
        blit_CopyTransparent(0, 0, 640, 480, 0, 0);
    }
    // Only the entry's y is used; x is worked out from the text width, so a text 200 wide starts
    // at (640 - 200) / 2 = 220.
    const StringTableEntry* e = StrTab_Entry((int32_t)kLoadingText, Game.text_table);
    const BitmapFont* font = &MenuFonts[MFONT_ERIE21W];
    if (e && e->text && font->glyphs)
        Font_DrawString(e->text, font, (640 - Font_TextWidth(e->text, font)) / 2, e->y,
                        Render.named_colors[RENDER_WHITE], 0);
}

const ModuleRecord LoadingModule = {loading_Enter, loading_Update, loading_Draw, loading_Leave, 0};
