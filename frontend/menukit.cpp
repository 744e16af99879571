// The common entry of every menu screen, the menu fonts, button lists placed
// from the menu string table, the Enter and Escape actions, the key loop
// with its screenshot key, the menu music and the release of the kit.
#include <filesystem>
#include <string>

#include <cstdio>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/strtab.h"
#include "engine/input/key.h"
#include "engine/input/mouse.h"
#include "engine/memory/mem.h"
#include "engine/sound/midi.h"
#include "engine/system/app.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "render/render.h"
#include "sim/game.h"

// Keeps the state the menu screens share and the steps they have in common. A screen starts with
// menu_EnterScreen, which clears what the last screen left and sets up display, pointer, buttons,
// fonts and music; the screen then adds its own spots and actions. While it runs, menu_HandleKeys
// turns key events into the two stored actions, and menu_DrawFrame shows either the screen or a
// running transition. menu_ReleaseKit ends the kit, with the fonts last.
int32_t menu_display_mode = -1;
uint32_t menu_redraw = 0;
uint32_t menu_music_wanted = 0;
// A screen sets this to 1 to ask for its end; menu_EnterScreen clears it, so the next screen does
// not close at once.
uint32_t menu_leave_now = 0;
MenuAction menu_enter_action = nullptr;
MenuAction menu_escape_action = nullptr;
const BitmapFont* menu_font = nullptr;
BitmapFont MenuFonts[MENU_FONTS];
uint32_t menu_fonts_loaded = 0;
void* menu_fonts_anchor = nullptr;
void* menu_screen_anchor = nullptr;
uint8_t* menu_background = nullptr;
uint32_t menu_fade_in_pending = 0;
uint32_t menu_screenshot_number = 0;
uint32_t menu_screenshot_failed = 0;
// Counts songs that were opened and played; a file that fails to open leaves it unchanged.
uint32_t menu_song_started = 0;
uint8_t MenuMissionData[36];
void* menu_mission_block = nullptr;

namespace {

struct FontRow {
    const char* sheet;
    uint32_t flags;
};
// The rows stand in the order of the MFONT_ names, because the same index picks the sheet here and
// the font in MenuFonts. Reordering one list without the other gives screens the wrong font.
constexpr FontRow kMenuFontSheets[MENU_FONTS] = {
    {"erie12w.pcx", 3},  {"erie12w_.pcx", 3}, {"erie12r.pcx", 3},  {"erie12r_.pcx", 3},
    {"erie15w.pcx", 3},  {"erie15r.pcx", 3},  {"erie15w_.pcx", 3}, {"erie15r_.pcx", 3},
    {"erie18r_.pcx", 3}, {"erie18w_.pcx", 3}, {"erie18r.pcx", 3},  {"erie18w.pcx", 3},
    {"erie21w.pcx", 3},  {"erie21r.pcx", 3},  {"erie21w_.pcx", 3}, {"small640.pcx", 2},
};

constexpr uint32_t kVkBack = 8, kVkReturn = 13, kVkEscape = 27, kVkSpace = 32, kVkF12 = 123;

// With menu_display_mode at -1 the mode is chosen afresh from the settings. On later entries the
// mode changes in one case: menus belong in a window and the display is not windowed.
void menu_SetDisplayMode() {
    const int32_t windowed = (int32_t)Display.windowed;
    if (menu_display_mode == -1) {
        if (Settings.menus_in_window) {
            if (!windowed) display_SetModeWindowedEx(640, 480, 1, 640, 544);
        } else if (Settings.full_screen) {
            display_SetModeWindowedEx(640, 480, 0, 640, 544);
        } else {
            display_SetModeWindowedEx(640, 480, 1, 640, 544);
        }
    } else if (Settings.menus_in_window && !windowed) {
        display_SetModeWindowedEx(640, 480, 1, 640, 544);
    }
    // The mode is read back from Display, not assumed from the request, and it replaces the -1
    // that asks for a fresh choice.
    menu_display_mode = (int32_t)Display.windowed;
}

void menu_StartSong(const char* name) {
    if (midi_OpenFile(name) != 0) return;
    Midi.loop.store(1);
    midi_SetDevice(Config.midi_device);
    midi_Play();
    menu_song_started++;
}

// The number after "menu" of a screenshot's name, or -1.
int32_t menu_ShotNumber(const std::string& name) {
    std::string lower;
    for (char c : name) lower += (char)((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    // Nine characters is the shortest match: "menu", one digit and ".pcx". Case is folded above,
    // so "MENU12.PCX" gives 12.
    if (lower.size() < 9 || lower.compare(lower.size() - 4, 4, ".pcx") != 0 || lower.compare(0, 4, "menu") != 0)
        return -1;
    int32_t n = 0;
    for (size_t i = 4; i < lower.size() - 4; i++) {
        // The bound is tested before the next digit goes in. At 100000000 one more digit still
        // gives at most 1000000009, which fits an int32_t.
        if (lower[i] < '0' || lower[i] > '9' || n > 100000000) return -1;
        n = n * 10 + (lower[i] - '0');
    }
    return n;
}

// Screenshots continue after the highest one in the folder, so none that
// an earlier run left is written over.
void menu_FindFirstScreenshot() {
    std::error_code ec;
    uint32_t next = menu_screenshot_number;
    // With the error code, a folder that cannot be opened gives an empty loop, and the number
    // stays where it was. With menu3.pcx and menu12.pcx present the next number is 13.
    for (const auto& e : std::filesystem::directory_iterator(".", ec)) {
        const int32_t n = menu_ShotNumber(e.path().filename().string());
        if (n >= 0 && (uint32_t)n + 1 > next) next = (uint32_t)n + 1;
    }
    menu_screenshot_number = next;
}

}  // namespace

int32_t menu_FontHeight(const BitmapFont* font) {
    if (!font || !font->glyphs) return 1;
    const int32_t h = font->glyphs[(uint8_t)'A'].height;
    return h > 0 ? h : 1;
}

// Changes no mode itself; the next menu_EnterScreen makes the full choice again.
void menu_ForceModeReset() {
    menu_display_mode = -1;
    menu_redraw = 1;
}

void menu_LoadFonts() {
    if (menu_fonts_loaded) return;
    // This picture is loaded for its palette alone, so its pixels are freed at once. If it is
    // missing, the palette stays as it is and the fonts still load.
    uint8_t* eagle = pcx_LoadImage("eagle.pcx");
    if (eagle) {
        pal_SetEntries(LoadedImage.palette, 0, 256);
        display_LoadPaletteEntries(LoadedImage.palette);
        display_RealizePalette();
        mem_Free(eagle);
    }
    // Taken before the first font, so that menu_ReleaseFonts can give back the memory from this
    // point on in one call.
    menu_fonts_anchor = mem_Alloc(0, 4, 0, "MENU_MODULE_ANCHOR");
    for (uint32_t i = 0; i < MENU_FONTS; i++) {
        MenuFonts[i] = BitmapFont{};
        Font_Load(kMenuFontSheets[i].sheet, &MenuFonts[i], kMenuFontSheets[i].flags);
    }
    menu_fonts_loaded = 1;
}

void menu_ReleaseFonts() {
    if (!menu_fonts_loaded) return;
    // The popup can hold a pointer to one of MenuFonts, so it is cleared before the font memory
    // goes.
    popup_Clear();
    if (menu_fonts_anchor) mem_FreeFromAnchor(menu_fonts_anchor);
    menu_fonts_anchor = nullptr;
    for (BitmapFont& f : MenuFonts) f = BitmapFont{};
    menu_fonts_loaded = 0;
    midi_CloseFile();
}

void menu_ReleaseKit() {
    // Button kinds carry font pointers, so they are released ahead of the fonts.
    button_ReleaseKit();
    trans_Free();
    cursor_Shutdown();
    menu_ReleaseFonts();
}

void menu_EnterScreen() {
    sys_PumpMessages();
    // Messages are pumped first and the key queue emptied after, so keys pressed on the last
    // screen do not act on this one.
    key_FlushEvents();
    menu_leave_now = 0;
    // Byte 0 holding 1 marks the block as set up. The memset clears that byte too, so the mark has
    // to be written last.
    if (MenuMissionData[0] != 1) {
        std::memset(MenuMissionData, 0, sizeof MenuMissionData);
        menu_mission_block = mem_Alloc(0, 4, 0, "MENU_MISSION_DATA_PTR");
        MenuMissionData[0] = 1;
    }
    menu_SetDisplayMode();
    // Tested after menu_SetDisplayMode, which may have changed it. Full screen uses the software
    // pointer and hides the system one; a window does the reverse.
    if (!Display.windowed) {
        Viewport.windowed_in_flight = 0;
        mouse_ForceHideCursor();
        cursor_Show();
    } else {
        Viewport.windowed_in_flight = 1;
        mouse_ForceShowCursor();
        cursor_Hide();
    }
    Viewport.resolution_index = 1;
    viewport_Set(0, 0, 640, 480, 640, 480);
    // A screen that sets no actions of its own must not inherit those of the screen before it.
    menu_enter_action = menu_escape_action = nullptr;
    trans_Init();
    trans_ResetField();
    cursor_Start(nullptr, &MenuHotSpots, nullptr);
    button_LoadKit();
    menu_LoadFonts();
    menu_SetupPalette(-1);
    menu_StartMusic();
    SysTimer.tick_step = 1;
    menu_redraw = 1;
}

HotSpot* menu_AddSpot(int32_t x, int32_t y, int32_t width, int32_t height, int32_t margin_x, int32_t margin_y,
                      HotSpotRoutine routine, uint32_t argument, void* user) {
    HotSpot* spot =
        hotspot_Create(&MenuHotSpots, x - margin_x, y - margin_y, x + width + margin_x, y + height + margin_y, user);
    if (spot) hotspot_AddHandler(spot, HS_LEFT_UP, routine, argument);
    return spot;
}

int menu_CreateButtonSpots(MenuButton* list) {
    int ok = 1;
    // A null routine ends the list. A failed spot does not stop the loop, so the remaining buttons
    // still get theirs while the result becomes 0.
    for (MenuButton* b = list; b && b->routine; b++) {
        const StringTableEntry* e = StrTab_Entry((int32_t)b->text, Game.text_table);
        const char* text = e && e->text ? e->text : "";
        const int32_t x = e ? e->x : 0, y = e ? e->y : 0;
        const int32_t w = menu_font ? Font_TextWidth(text, menu_font) : 0;
        // Without button art a plain spot calls the button's routine directly on release of the
        // left button; otherwise the button kit makes the spot.
        if (!button_art_ready) b->spot = menu_AddSpot(x, y, w, 16, 6, 4, b->routine, b->argument, b);
        else b->spot = button_CreateSpot(x, y, w, 16, 6, 4, b);
        if (!b->spot) ok = 0;
    }
    return ok;
}

void menu_DrawButtons(MenuButton* list) {
    for (MenuButton* b = list; b && b->routine; b++) {
        if (b->state == BUTTON_HIDDEN) continue;
        const StringTableEntry* e = StrTab_Entry((int32_t)b->text, Game.text_table);
        const char* text = e && e->text ? e->text : nullptr;
        const int32_t x = e ? e->x : 0, y = e ? e->y : 0;
        if (!button_art_ready) {
            const uint8_t colour = Render.named_colors[b->highlighted ? RENDER_WHITE : RENDER_GREY];
            if (text) button_DrawLabelPlain(text, menu_font, x, y, colour, b);
            continue;
        }
        const ButtonKind* k = b->kind < button_kind_count ? &ButtonKinds[b->kind] : nullptr;
        if (!k) continue;
        if (k->draw_image) k->draw_image(b);
        if (k->draw_label && text) {
            const BitmapFont* font =
                (b->highlighted && b->state != BUTTON_DISABLED) ? k->highlight_font : k->normal_font;
            k->draw_label(text, font, x, y, 0, b);
        }
    }
}

void menu_DrawFrame(void (*draw_screen)()) {
    // The pointer stays in Viewport.frame after the unlock, and menu_SaveScreenshot reads its
    // pixels from there.
    Viewport.frame = display_Lock();
    if (Viewport.frame) {
        if (MenuTransition.active) {
            trans_Frame();
            trans_CopyPixels(Viewport.frame, MenuTransition.page, kMenuFrameBytes);
        } else if (draw_screen) {
            draw_screen();
        }
    }
    display_Unlock();
    display_Present();
}

void menu_SetEnterAction(MenuAction action) { menu_enter_action = action; }
void menu_SetEscapeAction(MenuAction action) { menu_escape_action = action; }

void menu_HandleKeys() {
    // Events stay queued during a transition and are handled once it is over.
    if (MenuTransition.active) return;
    for (KeyEvent e = key_GetEvent(); e != 0; e = key_GetEvent()) {
        switch (key_EventVirtualKey(e)) {
            case kVkBack:
            case kVkEscape:
                if (menu_escape_action) menu_escape_action();
                break;
            case kVkReturn:
            case kVkSpace:
                if (menu_enter_action) menu_enter_action();
                break;
            case kVkF12:
                // The flags must equal Ctrl exactly, so Ctrl together with another flagged key
                // takes no picture.
                if (key_EventFlags(e) == KEY_FLAG_CTRL) menu_SaveScreenshot();
                break;
            default: break;
        }
        if (MenuTransition.active) return;  // an action started a transition: the rest waits for it
    }
}

int menu_SaveScreenshot() {
    menu_screenshot_failed = 0;
    if (!Viewport.frame) {
        menu_screenshot_failed = 1;
        return 0;
    }
    menu_FindFirstScreenshot();
    // pcx_SaveImage is given just a name and pixels; palette and size go through LoadedImage,
    // whose earlier values are lost here.
    std::memcpy(LoadedImage.palette, Palette.rgb, sizeof LoadedImage.palette);
    char name[32];
    // The number moves on even when the write fails, so the next attempt uses another name.
    std::snprintf(name, sizeof name, "menu%u.pcx", (unsigned)menu_screenshot_number++);
    LoadedImage.width = 640;
    LoadedImage.height = 480;
    LoadedImage.size = kMenuFrameBytes;
    if (pcx_SaveImage(name, Viewport.frame) != 0) {
        menu_screenshot_failed = 1;
        std::fprintf(stderr, "gyrfin: the screenshot \"%s\" could not be written\n", name);
        return 0;
    }
    return 1;
}

void menu_StartMusic() {
    if (!menu_music_wanted || !Settings.music_on) {
        if (Midi.initialised.load()) {
            Midi.loop.store(0);
            midi_SetVolume(0);
            midi_Stop();
            midi_CloseFile();
            midi_Shutdown();
        }
        return;
    }
    if (!Midi.initialised.load() && ModuleRunner.next != &MainMenuModule) midi_Init();
    midi_SetVolume(Settings.music_volume);
    // A song that already plays is left alone, so it runs on from screen to screen and just its
    // volume is set again.
    if (Midi.initialised.load() && !Midi.started.load()) {
        midi_CloseFile();
        menu_StartSong("gmenu2.mid");
    }
}
