// The main menu: the hub of the front end. It builds the mission
// catalogue, plays the introduction movie when the program starts, starts
// the menu music and leads to every other part of the game.
#include "frontend/mainmenu.h"

#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/font.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "engine/sound/audio.h"
#include "engine/sound/midi.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/catalog.h"
#include "frontend/loading.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "frontend/pilot.h"
#include "render/render.h"
#include "sim/game.h"

// The screens the menu leads to, made by their own parts of the front end:
// a screen that is not part of this build shows a note instead.
extern const ModuleRecord QuickMissionModule __attribute__((weak));
extern const ModuleRecord NewCampModule __attribute__((weak));
extern const ModuleRecord ContCampModule __attribute__((weak));
extern const ModuleRecord OptionsModule __attribute__((weak));
extern const ModuleRecord MpLobbyModule __attribute__((weak));
// A weak function that no linked part defines has a null address, so its callers test the name
// before calling it. The weak screen records above rely on the same rule: their address reaches
// mainmenu_Go as null.
void qckmis_BuildCatalog() __attribute__((weak));
MissionCatalogEntry* qckmis_CurrentEntry() __attribute__((weak));

namespace {

constexpr uint32_t kMainMenuButtonKind = 3;
constexpr uint32_t kNoteTicks = 120;  // three seconds
constexpr int32_t kNoticeX = 65, kNoticeY = 460;
const char* const kNotice = "GYRFIN 1.0  -  CTRL+F12 SAVES A PICTURE OF THE SCREEN";
const char* const kScreenMissing = "THIS PART OF THE GAME IS NOT AVAILABLE YET";

uint32_t g_play_intro = 0;
uint32_t g_note_ticks = 0;

// Leaves for another screen by setting the next module and then the leave flag, which makes
// mainmenu_Update return 1. A request during a transition, or after leaving was already decided,
// is dropped, so a second click cannot replace the first choice. A null screen only raises the
// note and the menu stays.
void mainmenu_Go(const ModuleRecord* screen) {
    if (menu_leave_now || MenuTransition.active) return;
    if (!screen) {
        mainmenu_ShowNote(kScreenMissing);
        return;
    }
    ModuleRunner.next = screen;
    menu_leave_now = 1;
}

void on_QuickMission(HotSpot*, uint32_t) { mainmenu_Go(&QuickMissionModule); }
void on_Multiplayer(HotSpot*, uint32_t) { mainmenu_Go(&MpLobbyModule); }
void on_Options(HotSpot*, uint32_t) { mainmenu_Go(&OptionsModule); }
void on_Quit(HotSpot*, uint32_t) { mainmenu_Quit(); }
void on_Credits(HotSpot*, uint32_t) { mainmenu_Go(&CreditsModule); }
void on_Continue(HotSpot*, uint32_t) { mainmenu_Go(&ContCampModule); }
void on_NewCampaign(HotSpot*, uint32_t) { mainmenu_Go(&NewCampModule); }
void on_Overview(HotSpot*, uint32_t) {
    // The film plays inside the handler without changing module, so it needs the guard that
    // mainmenu_Go applies to the other buttons.
    if (!menu_leave_now && !MenuTransition.active) mainmenu_PlayMovie("overview.kdv", mainmenu_DrawScreen);
}

// Eight buttons are filled in; the ninth stays empty and ends the list, since the kit's functions
// get only the pointer and no count.
MenuButton g_buttons[9];

void mainmenu_MakeButtons() {
    struct Row {
        uint32_t text;
        HotSpotRoutine routine;
    };
    static constexpr Row kRows[8] = {
        {64, on_QuickMission}, {65, on_Multiplayer}, {68, on_Options},  {66, on_Quit},
        {67, on_Credits},      {69, on_Continue},    {70, on_NewCampaign}, {81, on_Overview},
    };
    for (MenuButton& b : g_buttons) b = MenuButton{};
    for (uint32_t i = 0; i < 8; i++) {
        g_buttons[i].text = kRows[i].text;
        g_buttons[i].routine = kRows[i].routine;
        g_buttons[i].kind = kMainMenuButtonKind;
    }
}

void mainmenu_LoadArt() {
    Game.text_table = StrTab_Load("Q47MENU.BIN");
    menu_background = pcx_LoadImage("mainmnu.pcx");
    // LoadedImage describes the picture loaded last, so its palette must be taken before another
    // picture is read. Without a background the current palette stays.
    if (menu_background) {
        pal_SetEntries(LoadedImage.palette, 0, 256);
        display_LoadPaletteEntries(Palette.rgb);
        display_RealizePalette();
    }
    menu_font = &MenuFonts[MFONT_ERIE21W];
}

void mainmenu_StartSong() {
    midi_Init();
    // A nonzero result means that the song could not be opened; the menu then goes on without
    // music.
    if (midi_OpenFile("gmenu1.mid") != 0) return;
    Midi.loop.store(1);
    midi_SetDevice(Config.midi_device);
    midi_Play();
}

void mainmenu_Enter() {
    // The test harness's road: straight to the named mission.
    if (!ModuleRunner.previous && menu_StartNamedMission()) {
        // The next module is already set, so nothing of the menu is built and the first
        // mainmenu_Update returns 1.
        menu_leave_now = 1;
        return;
    }
    // The introduction plays only when no transition has been allocated yet. On later visits menu
    // music is wanted from the beginning; on the first it waits for the film.
    g_play_intro = MenuTransition.allocated ? 0 : 1;
    menu_music_wanted = g_play_intro ? 0 : 1;
    g_note_ticks = 0;
    menu_EnterScreen();
    if (qckmis_BuildCatalog) qckmis_BuildCatalog();
    trans_SetDrawRoutine(mainmenu_DrawScreen);
    // Taken before the art is loaded: mainmenu_Leave releases memory from this anchor onwards,
    // which covers what the screen allocates after it.
    menu_screen_anchor = mem_Alloc(0, 4, 0, "MAINMENU_MODULE_ANCHOR");
    // Must come before mainmenu_LoadArt, which stores the text table in Game; clearing afterwards
    // would lose it.
    Game = GameRecord{};
    mainmenu_LoadArt();
    GameMode.multiplayer = 0;
    hotspot_InitSet(&MenuHotSpots);
    hotspot_Attach();
    hotspot_Create(&MenuHotSpots, 0, 0, 639, 479, nullptr);
    mainmenu_MakeButtons();
    menu_CreateButtonSpots(g_buttons);
    button_InstallList(g_buttons);
    cursor_SetMoveCallback(&MenuHotSpots, nullptr);
    if (g_play_intro) {
        // The art and buttons are ready by now because the film ends by redrawing through
        // mainmenu_DrawScreen.
        mainmenu_PlayMovie("intro.kdv", mainmenu_DrawScreen);
        audio_SetVolume((uint32_t)Settings.sound_volume);
        midi_SetVolume(Settings.music_volume);
        if (Settings.music_on) mainmenu_StartSong();
    }
    menu_music_wanted = 1;
    menu_redraw = 1;
}

uint32_t mainmenu_Update() {
    sys_PumpMessages();
    menu_HandleKeys();
    // Tested after the keys, since a key can itself ask to leave; the buttons and the transition
    // are then left alone.
    if (menu_leave_now) return 1;
    if (button_repeat_armed) hotspot_RepeatTick(&MenuHotSpots);
    button_UpdateList(g_buttons);
    trans_Tick();
    // The test for zero comes first so that the unsigned counter cannot wrap. A note set to 120
    // goes on the 120th update, and the redraw request puts the background back over it.
    if (g_note_ticks > 0 && --g_note_ticks == 0) {
        popup_SetText(nullptr);
        menu_redraw = 1;
    }
    return 0;
}

void mainmenu_Draw() {
    menu_DrawFrame(mainmenu_DrawScreen);
}

}  // namespace

// A new note replaces the one showing and restarts the full count.
void mainmenu_ShowNote(const char* text) {
    popup_SetFont(&MenuFonts[MFONT_ERIE15W_]);
    popup_SetColour(-1);
    popup_SetText(text);
    popup_Center(320, 440);
    g_note_ticks = kNoteTicks;
    menu_redraw = 1;
}

void mainmenu_DrawScreen() {
    // Returning before the flag is cleared keeps the redraw request for the next call that has a
    // frame.
    if (!Viewport.frame) return;
    if (menu_redraw) {
        menu_DrawBackground();
        menu_redraw = 0;
    }
    const BitmapFont* notice = &MenuFonts[MFONT_ERIE12W_];
    if (notice->glyphs) Font_DrawString(kNotice, notice, kNoticeX, kNoticeY, Render.named_colors[RENDER_WHITE], 0);
    menu_DrawButtons(g_buttons);
    if (g_note_ticks) popup_Draw();
}

void mainmenu_Leave() {
    if (MenuTransition.allocated) trans_Begin();
    if (menu_screen_anchor) mem_FreeFromAnchor(menu_screen_anchor);
    menu_screen_anchor = nullptr;
    // The picture was allocated after the anchor, so its memory has just been released and the
    // pointer must not survive.
    menu_background = nullptr;
    hotspot_Detach();
}

// Abandons the mission being prepared: the waypoints are wiped and the current catalogue entry
// loses its loadout_ready mark, so neither carries over to the next choice.
void mainmenu_OnMainMenuButton(HotSpot*, uint32_t) {
    if (menu_leave_now) return;
    Pilot.waypoint_count = 0;
    std::memset(Pilot.waypoints, 0, sizeof Pilot.waypoints);
    if (qckmis_CurrentEntry) {
        if (MissionCatalogEntry* e = qckmis_CurrentEntry()) e->loadout_ready = 0;
    }
    ModuleRunner.next = &MainMenuModule;
    menu_leave_now = 1;
}

void mainmenu_Quit() {
    menu_leave_now = 1;
    ModuleRunner.quit = 1;
    // With quit set there is no screen to follow, so a next module chosen earlier is cleared too.
    ModuleRunner.next = nullptr;
    if (Midi.initialised.load()) {
        midi_SetVolume(0);
        midi_Stop();
        midi_CloseFile();
        midi_Shutdown();
    }
    // The kit goes in its own order of release (buttons first).
    menu_ReleaseKit();
    loading_FadeOut(32);
}

const ModuleRecord MainMenuModule = {mainmenu_Enter, mainmenu_Update, mainmenu_Draw, mainmenu_Leave, 0};
