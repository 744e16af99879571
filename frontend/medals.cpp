// The medals screen: one medal for every campaign the pilot has finished.
// Pointing at an earned medal shows its name and description, clicking it
// replays the film of the campaign that followed. A visit right after a new
// campaign began is the award: its film, a note and the medal song, and the
// pilot saved on leaving so that the award is shown once.
#include <cstdio>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/files/strtab.h"
#include "engine/input/key.h"
#include "engine/memory/mem.h"
#include "engine/sound/midi.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "frontend/options.h"
#include "frontend/pilot.h"
#include "render/render.h"
#include "sim/game.h"

namespace {

constexpr const char* kCampaignMovies[6] = {"camp1.kdv", "camp2.kdv", "camp3.kdv",
                                            "camp4.kdv", "camp5.kdv", "camp6.kdv"};
constexpr uint32_t kLineBuffer = 768;

void medals_OnStatsButton(HotSpot*, uint32_t) { medals_GoStats(); }

MenuButton MedalButtons[] = {
    mopt_Button(109, medals_OnStatsButton, 20, 8, 0, 0),
    mopt_Button(238, mainmenu_OnMainMenuButton, 20, 8, 0, 8),
    {},
};

OptionRecord MedalsHeadline[] = {
    {{407}, 1, 0, nullptr, nullptr, 186, 0, 459, 58, &MenuFonts[MFONT_ERIE21W_]},
    {},
};

TextBlock medals_text_block;

// Gives null both for a missing entry and for one without text, so callers need a single test. The
// position helpers below turn that null into 0.
const StringTableEntry* menu_Entry(uint32_t n) {
    const StringTableEntry* e = StrTab_GetEntry(Game.text_table, (int32_t)n);
    return e && e->text ? e : nullptr;
}
int32_t pos_X(uint32_t n) {
    const StringTableEntry* e = menu_Entry(n);
    return e ? e->x : 0;
}
int32_t pos_Y(uint32_t n) {
    const StringTableEntry* e = menu_Entry(n);
    return e ? e->y : 0;
}

// The name is also kept in medals_last_movie, cut to the buffer's size. The film ends by redrawing
// through medals_DrawScreen, so the art and buttons must exist before this is called.
void medals_PlayMovie(const char* name) {
    std::snprintf(medals_last_movie, sizeof medals_last_movie, "%s", name);
    mainmenu_PlayMovie(name, medals_DrawScreen);
}

void medals_LoadArt() {
    Game.text_table = StrTab_Load("Q47MENU.BIN");
    menu_background = mopt_LoadScreenPicture("medals.pcx");
    menu_font = &MenuFonts[MFONT_ERIE15W_];
    blit_CreateShadeTable();
}

// Lays out the description between the corners held by text entries 421 (upper left) and 422
// (lower right), so the text table must be loaded first. With corners at x 100 and 300 the text
// starts at 105 and may be 185 wide, ending 10 short of the right corner.
void medals_SetupTextBlock() {
    const BitmapFont* small = &MenuFonts[MFONT_SMALL640];
    medals_text_block = TextBlock{};
    medals_text_block.lines = static_cast<char*>(mem_Alloc(kLineBuffer, 4, 0, "MEDALS_FONTLINE_PTR"));
    // A failed allocation gives a size of 0, so the block never claims room it lacks.
    medals_text_block.lines_size = medals_text_block.lines ? kLineBuffer : 0;
    const int32_t width = pos_X(422) - pos_X(421) - 15;
    medals_text_block.max_width = (uint16_t)(width > 0 ? width : 0);
    medals_text_block.x = (uint16_t)(pos_X(421) + 5);
    medals_text_block.y = (uint16_t)(pos_Y(421) + 5);
    // Never 0, also when the font is missing.
    const int32_t spacing = menu_FontHeight(small);
    medals_text_block.line_spacing = (uint16_t)spacing;
    // Whole lines only: a height of 95 with a spacing of 12 gives 7 rows. Corners that are missing
    // or reversed give 0.
    const int32_t rows = (pos_Y(422) - pos_Y(421)) / spacing;
    medals_max_lines = rows > 0 ? (uint32_t)rows : 0;
}

// Draws the earned medals, finds the one under the pointer and writes its name and description.
// The pointed medal is worked out afresh on every call that has a frame, so it follows the cursor
// without any event.
void medals_DrawMedals() {
    if (!Viewport.frame) return;
    // The description area back to the background.
    const int32_t ax = pos_X(419), ay = pos_Y(419);
    // The text area is restored first; otherwise the words of the medal pointed at before would
    // show through the new ones. The source and destination positions are equal because both
    // pictures are 640 wide.
    const int32_t aw = pos_X(422) - ax + 5, ah = pos_Y(422) - ay + 5;
    if (menu_background && aw > 0 && ah > 0) {
        blit_SetSource(menu_background, 640);
        blit_SetDest(Viewport.frame, 640);
        blit_CopyTransparent(ax, ay, aw, ah, ax, ay);
    }
    medals_pointed = -1;
    // Stopping at the first unearned medal loses none: medals are earned in table order, so no
    // earned one can follow.
    for (int32_t i = 0; Medals[i].text != 0 && Medals[i].earned; i++) {
        const MedalEntry& m = Medals[i];
        if (m.image) {
            blit_SetSource(m.image, (int32_t)m.width);
            blit_SetDest(Viewport.frame, 640);
            blit_CopyTransparent(m.x0, m.y0, (int32_t)m.width, (int32_t)m.height, 0, 0);
        }
        // The right and lower edges are outside the box. The loop does not stop at a hit, so where
        // boxes overlap the later medal wins.
        if (m.has_box && MenuCursor.x >= m.x0 && MenuCursor.x < m.x1 && MenuCursor.y >= m.y0 && MenuCursor.y < m.y1)
            medals_pointed = i;
    }
    if (medals_pointed < 0) return;
    const MedalEntry& m = Medals[medals_pointed];
    const uint8_t white = Render.named_colors[RENDER_WHITE];
    if (const StringTableEntry* name = menu_Entry(m.text)) {
        const BitmapFont* f = &MenuFonts[MFONT_ERIE12R_];
        const int32_t w = Font_TextWidth(name->text, f), h = menu_FontHeight(f);
        // Centres the name between entries 419 and 420: with x at 100 and 300 and a name 80 wide,
        // it starts at 100 + (200 - 80) / 2 = 160.
        const int32_t x = pos_X(419) + (pos_X(420) - pos_X(419) - w) / 2;
        const int32_t y = pos_Y(419) + (pos_Y(420) - pos_Y(419) - h) / 2;
        Font_DrawString(name->text, f, x, y, white, 0);
    }
    if (const StringTableEntry* d = menu_Entry(m.description)) {
        const BitmapFont* small = &MenuFonts[MFONT_SMALL640];
        Font_WrapText(d->text, small, &medals_text_block);
        // The row limit keeps a long description from running on past the rows that
        // medals_SetupTextBlock counted.
        Font_DrawTextBlock(&medals_text_block, small, white, 1, 0, (int32_t)medals_max_lines);
    }
}

}  // namespace

// Table order is campaign order, and medals_LoadMedals depends on it. Only the text numbers and
// picture names are fixed here; boxes, sizes, images and spots are filled in at each visit. The
// empty record, with text 0, ends the loops.
MedalEntry Medals[kMedals + 1] = {
    {0, 0, 0, 0, nullptr, 423, 424, "medal1.pcx", nullptr, 0, 0, 0, 0},
    {0, 0, 0, 0, nullptr, 425, 426, "medal2.pcx", nullptr, 0, 0, 0, 0},
    {0, 0, 0, 0, nullptr, 427, 428, "medal3.pcx", nullptr, 0, 0, 0, 0},
    {0, 0, 0, 0, nullptr, 429, 430, "medal4.pcx", nullptr, 0, 0, 0, 0},
    {0, 0, 0, 0, nullptr, 431, 432, "medal5.pcx", nullptr, 0, 0, 0, 0},
    {},
};
uint32_t medals_new = 0;
char medal_movie[16];
uint32_t medals_max_lines = 0;
int32_t medals_pointed = -1;
char medals_last_movie[16];

void medals_GoStats() {
    ModuleRunner.next = &StatsModule;
    menu_leave_now = 1;
}

// Needs the text table for the boxes, the hotspot set for the clicks, and medals_new already
// decided, because that flag controls whether an award film is chosen.
void medals_LoadMedals() {
    medal_movie[0] = 0;
    for (uint32_t i = 0; Medals[i].text != 0; i++) {
        MedalEntry& m = Medals[i];
        char key[16];
        std::snprintf(key, sizeof key, "MD_BOX%u_UL", (unsigned)(i + 1));
        const StringTableEntry* ul = StrTab_FindEntry(Game.text_table, "MEDALS", key);
        std::snprintf(key, sizeof key, "MD_BOX%u_LR", (unsigned)(i + 1));
        const StringTableEntry* lr = StrTab_FindEntry(Game.text_table, "MEDALS", key);
        // A medal without its box in the table is drawn nowhere and takes no clicks.
        m.has_box = ul && lr;
        m.x0 = ul ? ul->x : 0;
        m.y0 = ul ? ul->y : 0;
        m.x1 = lr ? lr->x : 0;
        m.y1 = lr ? lr->y : 0;
        m.image = pcx_LoadImage(m.picture);
        // The sizes are copied at once, since the next picture loaded overwrites LoadedImage.
        m.width = m.image ? LoadedImage.width : 0;
        m.height = m.image ? LoadedImage.height : 0;
        if (m.image) pal_RemapImage(m.image, m.width * m.height);
        if (!m.has_box) m.image = nullptr;
        m.spot = nullptr;
        // Medal i belongs to campaign i + 1 and is earned once the pilot's stage is past it. At
        // stage 3 the first two are earned (1 < 3 and 2 < 3) and the third is not; a finished last
        // campaign earns them all.
        m.earned = (i + 1 < Pilot.stage || Pilot.campaign_done != 0) ? 1 : 0;
        if (!m.earned) continue;
        if (m.has_box) {
            m.spot = hotspot_Create(&MenuHotSpots, m.x0, m.y0, m.x1, m.y1, nullptr);
            if (m.spot) hotspot_AddHandler(m.spot, HS_LEFT_DOWN, medals_OnMedal, m.text);
        }
        // Each earned medal overwrites the name, so the latest one decides. At stage 3 the last
        // pass that gets here has i = 1 and leaves "camp3.kdv", the film of the campaign just
        // begun.
        if (medals_new) std::snprintf(medal_movie, sizeof medal_movie, "%s", kCampaignMovies[i + 1]);
    }
}

// The hotspot passes the medal's name text as its argument, and that number finds the medal again.
// Text 427 is at index 2, so "camp4.kdv" plays. A number not in the table does nothing.
void medals_OnMedal(HotSpot*, uint32_t text) {
    for (uint32_t i = 0; i < kMedals; i++)
        if (Medals[i].text == text) {
            medals_PlayMovie(kCampaignMovies[i + 1]);
            menu_redraw = 1;
            return;
        }
}

void medals_Enter() {
    medals_new = 0;
    // The mark is cleared here but reaches the saved pilot only through medals_Leave; medals_new
    // carries the award through the rest of the visit.
    if (Pilot.campaign_advanced != 0) {
        Pilot.campaign_advanced = 0;
        medals_new = 1;
    }
    if (!MenuTransition.allocated) key_SetQueueLock(1);
    // On an award the menu music is held back so that the film and the medal song can have the
    // sound; it is wanted again at the end of this routine.
    menu_music_wanted = medals_new ? 0 : 1;
    menu_EnterScreen();
    cursor_Show();
    trans_SetDrawRoutine(medals_DrawScreen);
    menu_screen_anchor = mem_Alloc(0, 4, 0, "MEDALS_MODULE_ANCHOR");
    popup_SetFont(&MenuFonts[MFONT_ERIE12W_]);
    popup_SetColour(-1);
    medals_LoadArt();
    ModuleRunner.redraw_request = 1;
    mopt_BeginSpots();
    menu_CreateButtonSpots(MedalButtons);
    button_InstallList(MedalButtons);
    // Follows medals_LoadArt because the layout comes from the text table loaded there.
    medals_SetupTextBlock();
    menu_SetEnterAction(medals_GoStats);
    menu_SetEscapeAction(medals_GoStats);
    medals_LoadMedals();
    if (medals_new) {
        key_SetQueueLock(0);
        // The name is empty when no medal is earned, and then no film plays.
        if (medal_movie[0]) medals_PlayMovie(medal_movie);
    }
    if (Settings.music_on && medals_new) {
        midi_Init();
        midi_SetVolume(Settings.music_volume);
        if (midi_OpenFile("gmedal1.mid") == 0) {
            Midi.loop.store(0);  // the medal song plays once
            midi_SetDevice(Config.midi_device);
            midi_Play();
        }
    }
    menu_music_wanted = 1;
}

uint32_t medals_Update() { return mopt_UpdatePage(MedalButtons, 0); }

// Also serves as the redraw routine for transitions and films. The background goes down first and
// only on request; buttons, note, medals and headline are drawn over it on every call.
void medals_DrawScreen() {
    if (menu_redraw) {
        menu_DrawBackground();
        menu_redraw = 0;
    }
    menu_DrawButtons(MedalButtons);
    if (medals_new) {
        if (const StringTableEntry* note = menu_Entry(408)) {
            popup_SetText(note->text);
            popup_Center(note->x, note->y);
            popup_DrawOver(menu_background, 640);
        }
    }
    medals_DrawMedals();
    mopt_DrawOptionLabels(MedalsHeadline);
}

void medals_Draw() { mopt_DrawPage(medals_DrawScreen); }

void medals_Leave() {
    mopt_LeavePage();
    // The images and hotspots belong to this visit, so their pointers are cleared; the next
    // medals_LoadMedals sets them again.
    for (MedalEntry* m = Medals; m->text != 0; m++) {
        m->image = nullptr;
        m->spot = nullptr;
    }
    medals_text_block = TextBlock{};
    newcamp_SavePilot();
    // Only an award visit changed the song, so only then is the menu music started anew. Looping
    // is switched back on because the medal song had turned it off.
    if (medals_new && Midi.initialised.load() && Settings.music_on) {
        midi_Stop();
        midi_CloseFile();
        Midi.loop.store(1);
        if (midi_OpenFile("gmenu2.mid") == 0) {
            midi_SetDevice(Config.midi_device);
            midi_Play();
        }
    }
}

const ModuleRecord MedalsModule = {medals_Enter, medals_Update, medals_Draw, medals_Leave, 0};
