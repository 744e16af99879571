// The mission briefing: the mission's title, time of day and region, the
// briefing text of its campaign table in a scrolling frame, popups for a
// mission that does not exist, a broken briefing or a missing loadout; on
// entry the pilot's loadout and flight plan are prepared, and the fly button
// starts the loading screen with the local game after it.
#include <cstdio>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/files/strtab.h"
#include "engine/input/key.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "engine/system/sysmgr.h"
#include "frontend/catalog.h"
#include "frontend/catalog_local.h"
#include "frontend/loading.h"
#include "frontend/mainmenu.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "frontend/pilot.h"
#include "render/render.h"
#include "sim/game.h"
#include "sim/goal.h"
#include "sim/mission.h"
#include "sim/proto.h"
#include "sim/server.h"

// Builds and runs the briefing screen between choosing a mission and loading it. misbrief_Enter
// loads the art, wraps the text, prepares loadout and waypoints and sets up the buttons;
// misbrief_Update then handles input, and misbrief_Draw paints a locked frame. Button routines
// leave by setting ModuleRunner.next and menu_leave_now, which makes the update return 1.
// Scrolling keeps Briefing.first_line and the thumb's position in step, whichever of the two was
// moved. Memory taken since entering hangs on g_anchor, and a null anchor tells the other steps
// that the screen was not set up.
BriefingState Briefing;
const ModuleRecord* menu_return_screen = nullptr;

namespace {

constexpr uint32_t kBriefLines = 16;
constexpr int32_t kTextWidth = 266;
constexpr int32_t kPageRows = 224;
constexpr int32_t kTrackTop = 140;
// The track is the travel of the thumb's top edge, from 140 to 335; the thumb itself reaches
// further down by its height.
constexpr int32_t kTrackLength = 195;
constexpr int32_t kFrameX = 42, kFrameY = 150;
// Numbers of entries in the menu's string table; the first two also identify the arrow buttons in
// g_buttons.
constexpr uint32_t kTextUp = 235, kTextDown = 236, kTrackText = 239;

// Refers to the buffer in Briefing.lines, so it can be drawn only while that buffer exists;
// brief_DrawText checks for it.
TextBlock g_block;
// Null while the screen is not set up, which includes the detour to the medals screen.
void* g_anchor = nullptr;
uint8_t* g_thumb = nullptr;
int32_t g_thumb_w = 0, g_thumb_h = 0;
int32_t g_track_x = 0;
HotSpot* g_track_spot = nullptr;
char g_popup_text[4][72];

const BitmapFont* brief_Font() { return &MenuFonts[MFONT_SMALL640]; }

const char* brief_MenuText(uint32_t n) {
    const StringTableEntry* e = StrTab_Entry((int32_t)n, Game.text_table);
    // An absent entry becomes an empty text, so the result can go straight to a %s.
    return e && e->text ? e->text : "";
}

// The visible text of briefing line n, with its condition, or null.
const char* brief_Line(StringTable* table, const char* section, uint32_t n) {
    char key[16];
    std::snprintf(key, sizeof key, "LINE %u", (unsigned)n);
    const StringTableEntry* e = StrTab_FindEntry(table, section, key);
    if (!e || !e->text || !e->text[0]) return nullptr;
    // The filter sees the whole entry, including the part before the '+' that misbrief_BuildText
    // cuts off.
    if (!goal_FilterLine(e->text)) return nullptr;
    return e->text;
}

void brief_ClearWaypoints() {
    Pilot.waypoint_count = 0;
    std::memset(Pilot.waypoints, 0, sizeof Pilot.waypoints);
}

void brief_ForgetLoadout() {
    MissionCatalogEntry* e = qckmis_CurrentEntry();
    // With the mark cleared, the next misbrief_PrepareLoadout deals the loadout again.
    if (e) e->loadout_ready = 0;
}

}  // namespace

void misbrief_SetPages(uint32_t line_count, int32_t line_height) {
    // Guards the division below. A font 14 pixels high gives 224 / 14 = 16 lines a page; 40 lines
    // of text then have last_first 24 and show the scroll bar, while 16 lines give 0 and no bar.
    if (line_height < 1) line_height = 1;
    Briefing.line_count = line_count;
    Briefing.lines_per_page = (uint32_t)(kPageRows / line_height);
    if (Briefing.lines_per_page == 0) Briefing.lines_per_page = 1;
    // The last position shows a full page at the end of the text.
    Briefing.last_first = line_count > Briefing.lines_per_page ? line_count - Briefing.lines_per_page : 0;
    Briefing.scroll_shown = line_count > Briefing.lines_per_page ? 1 : 0;
}

// Works in two passes over the table: one measures the visible lines, the other copies them with
// their tags expanded. The result gets a heading, is wrapped to the frame's width and sets the
// page sizes. Early returns leave the text null and the line count 0, which the drawing code
// accepts.
void misbrief_BuildText() {
    Briefing.text = nullptr;
    Briefing.text_size = 0;
    Briefing.lines = nullptr;
    Briefing.line_count = 0;
    Briefing.first_line = 0;
    g_block = TextBlock{};
    const MissionCatalogEntry* entry = qckmis_CurrentEntry();
    if (!entry) return;
    Game.campaign_text = StrTab_Load(entry->campaign_file);
    if (!Game.campaign_text) {
        Briefing.briefing_broken = 1;
        return;
    }
    // The campaign state is a copy, so work on it leaves the pilot's own state alone. Multiplayer
    // starts from an empty one.
    if (GameMode.multiplayer) Game.campaign_work = CampaignState{};
    else Game.campaign_work = Pilot.campaign;
    char section[32];
    const uint32_t mission_field = proto_U32(entry->header, MHDR_MISSION);
    // The header counts missions from 0 and the table from 1: field 0 reads "MISS 1 BRIEF".
    std::snprintf(section, sizeof section, "MISS %u BRIEF", (unsigned)(mission_field + 1));

    uint32_t sum = 0;
    // Adds up full entry lengths, including tags and the part before '+'. Expanding does not
    // lengthen a text, as <CR> turns 4 characters into 2 and <TAB> 5 into 5, so the sum is enough
    // room.
    for (uint32_t n = 1; n <= kBriefLines; n++)
        if (const char* line = brief_Line(Game.campaign_text, section, n)) sum += (uint32_t)std::strlen(line);
    Briefing.briefing_broken = sum == 0 ? 1 : 0;
    const uint32_t work_size = sum + 64;
    char* work = static_cast<char*>(mem_Alloc(work_size, 4, 0, "MISBRIEF_TEMP_PTR"));
    if (!work) {
        mem_Free(Game.campaign_text);
        Game.campaign_text = nullptr;
        return;
    }
    std::memset(work, 0, work_size);
    uint32_t used = 0;
    for (uint32_t n = 1; n <= kBriefLines; n++) {
        const char* line = brief_Line(Game.campaign_text, section, n);
        if (!line) continue;
        // What follows the first '+' is shown; what stands before it is not. A visible line
        // without a '+' adds no text but still counts as a briefing.
        const char* plus = std::strchr(line, '+');
        if (!plus) {
            Briefing.briefing_broken = 0;
            continue;
        }
        const char* p = plus + 1;
        Briefing.briefing_broken = *p ? 0 : 1;
        // Leaves room for the longest single step, the five spaces of a tab, and for the NUL
        // written after the loop.
        while (*p && used + 5 < work_size) {
            if (std::strncmp(p, "<CR>", 4) == 0) {
                work[used++] = '\r';
                work[used++] = '\n';
                p += 4;
            } else if (std::strncmp(p, "<TAB>", 5) == 0) {
                for (int i = 0; i < 5; i++) work[used++] = ' ';
                p += 5;
            } else {
                work[used++] = *p++;
            }
        }
    }
    work[used] = 0;
    // The lines found above point into this table, so it is released only after their text has
    // been copied.
    mem_Free(Game.campaign_text);
    Game.campaign_text = nullptr;

    // Twice the working size, at least 128 bytes, makes room for the heading and for what wrapping
    // adds.
    Briefing.text_size = 2 * work_size;
    Briefing.text = static_cast<char*>(mem_Alloc(Briefing.text_size, 4, 0, "MISBRIEF_MISSION_BRIEFING_PTR"));
    Briefing.lines = static_cast<char*>(mem_Alloc(Briefing.text_size, 4, 0, "MISBRIEF_FONTLINE_PTR"));
    if (!Briefing.text || !Briefing.lines) {
        mem_Free(work);
        // Both become null together, so later code can test either one.
        Briefing.text = Briefing.lines = nullptr;
        return;
    }
    int head;
    if (entry->standalone) head = std::snprintf(Briefing.text, Briefing.text_size, "%s\r\n\r\n", brief_MenuText(194));
    else
        head = std::snprintf(Briefing.text, Briefing.text_size, "%s %u %s %u\r\n\r\n", brief_MenuText(240),
                             (unsigned)entry->campaign, brief_MenuText(241), (unsigned)entry->mission);
    if (head < 0) head = 0;
    // snprintf returns the length it wanted, which may exceed the buffer; the briefing is added
    // only if the heading fitted.
    if ((uint32_t)head < Briefing.text_size)
        std::snprintf(Briefing.text + head, Briefing.text_size - (uint32_t)head, "%s", work);
    mem_Free(work);

    const int32_t line_height = menu_FontHeight(brief_Font());
    g_block.lines = Briefing.lines;
    g_block.lines_size = Briefing.text_size;
    g_block.max_width = kTextWidth;
    g_block.x = g_block.y = 0;
    g_block.line_spacing = (uint16_t)line_height;
    Font_WrapText(Briefing.text, brief_Font(), &g_block);
    // Uses the line count after wrapping, not the number of table lines.
    misbrief_SetPages(g_block.line_count, line_height);
}

// Splits the three kinds of store between stock and loadout. The entry's loadout_ready mark makes
// this happen once, so coming back from another screen does not deal again. A campaign's first
// mission sets the stocks from its header, while later ones carry on with what is left.
void misbrief_PrepareLoadout() {
    MissionCatalogEntry* e = qckmis_CurrentEntry();
    if (!e) return;
    uint32_t* stocks = Pilot.campaign.stocks;
    if (GameMode.multiplayer) {
        // Multiplayer takes the loadout straight from the mission's header and has 8 of each in
        // stock, whatever the campaign holds.
        if (e->loadout_ready) return;
        for (uint32_t k = 0; k < 3; k++) {
            Pilot.loadout[k] = e->header[MHDR_LOADOUT + k];
            stocks[k] = 8;
        }
        e->loadout_ready = 1;
        return;
    }
    if (e->mission == 1) {
        // Returns before the stocks are reset, or a second visit would undo changes made to the
        // loadout.
        if (e->loadout_ready) return;
        for (uint32_t k = 0; k < 3; k++) {
            stocks[k] = e->header[MHDR_STOCKS + k];
            Pilot.loadout[k] = 0;
        }
        std::memset(Pilot.campaign.destroyed, 0, sizeof Pilot.campaign.destroyed);
    }
    if (!e->loadout_ready) {
        // The old loadout goes back into stock before the new one is taken out, so the total stays
        // the same. With 5 in stock, 2 loaded and 4 specified, this gives 7 and 0, then 3 and 4.
        // If the stock runs out first, the loadout stays smaller: 3 in stock for 4 specified ends
        // as 0 and 3.
        for (uint32_t k = 0; k < 3; k++) {
            stocks[k] += Pilot.loadout[k];
            Pilot.loadout[k] = 0;
        }
        for (uint32_t k = 0; k < 3; k++)
            while (stocks[k] > 0 && Pilot.loadout[k] != e->header[MHDR_LOADOUT + k]) {
                stocks[k]--;
                Pilot.loadout[k]++;
            }
    }
    e->loadout_ready = 1;
}

void misbrief_BuildWaypoints() {
    // A plan left from the mission before is dropped after an advance; otherwise an existing plan
    // is kept as it is.
    if (Pilot.mission_advanced) Pilot.waypoint_count = 0;
    if (Pilot.waypoint_count != 0) return;
    // The selection is put back after loading, even when loading fails, so this look into the
    // mission does not change what will be flown.
    const LevelSelectRecord keep = LevelSelect;
    const int loaded = Level_LoadMission();
    LevelSelect = keep;
    if (!loaded) return;
    for (uint32_t i = 0; i < Mission.layout.placement_count; i++) {
        const uint8_t* p = Level_Placement(i);
        // The first placement of kind 2 supplies the flight plan, and the search ends there even
        // if its list is empty.
        if (!p || p[PLACE_KIND] != 2) continue;
        uint32_t count = 0;
        const uint8_t* list = Level_WaypointList(p[PLACE_WAYPOINTS], &count);
        if (!list) count = 0;
        if (count > PILOT_WAYPOINTS) count = PILOT_WAYPOINTS;  // the flight plan holds no more
        std::memcpy(Pilot.waypoints, list, (size_t)count * PILOT_WAYPOINT_SIZE);
        Pilot.waypoint_count = count;
        break;
    }
    // The mission was loaded just for its waypoints, so it is released again.
    mem_Free(Mission.mission);
    Level_ClearMission();
}

void misbrief_Fly() {
    // Once a way out has been chosen, further presses are ignored, so they cannot replace the next
    // screen. The other leaving routines make the same test.
    if (menu_leave_now) return;
    MissionCatalogEntry* e = qckmis_CurrentEntry();
    if (!e) return;
    std::snprintf(LevelSelect.orf_name, sizeof LevelSelect.orf_name, "C%uM%u.ORF", (unsigned)e->campaign,
                  (unsigned)e->mission);
    // Makes the next visit return the loadout to stock and deal it afresh.
    e->loadout_ready = 0;
    // The pilot may arrive here without a flight plan, if none could be built on entry or it has
    // been emptied since.
    if (Pilot.waypoint_count == 0) {
        brief_ClearWaypoints();
        misbrief_BuildWaypoints();
    }
    GameMode.server = GameMode.local_client = GameMode.single_player = GameMode.world_display = 1;
    Server_InstallNetCallbacks();
    // The loading screen comes next, the local game is recorded as the one to follow it, and this
    // screen as the place to return to.
    ModuleRunner.game_module = &LocalGameModule;
    ModuleRunner.next = &LoadingModule;
    ModuleRunner.return_to = &MisBriefModule;
    menu_leave_now = 1;
}

void misbrief_OnBack() {
    if (menu_leave_now) return;
    brief_ClearWaypoints();
    brief_ForgetLoadout();
    // Without a recorded return screen, the way back leads to the main menu.
    ModuleRunner.next = menu_return_screen ? menu_return_screen : &MainMenuModule;
    menu_leave_now = 1;
}

void misbrief_OnRelease(HotSpot*, uint32_t) {
    Briefing.dragging = 0;
    qckmis_dragging = 0;
    // Goes back to the ordinary repeat interval after a drag, which uses 1.
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
}

// ------------------------------------------------------------ the screen

namespace {

void brief_OnMainMenu(HotSpot* spot, uint32_t argument) {
    if (menu_leave_now) return;
    mainmenu_OnMainMenuButton(spot, argument);
}
void brief_OnBack(HotSpot*, uint32_t) { misbrief_OnBack(); }
void brief_OnFly(HotSpot*, uint32_t) { misbrief_Fly(); }
void brief_Go(HotSpot*, uint32_t argument) {
    if (menu_leave_now) return;
    const ModuleRecord* screens[] = {&LoadoutModule, &StatsModule, &MisMapModule};
    // The argument indexes the list above: 0 loadout, 1 record, 2 map. Other values do nothing.
    if (argument >= 3) return;
    ModuleRunner.next = screens[argument];
    menu_leave_now = 1;
}

void brief_DrawText() {
    if (!MenuScroll.view || !Briefing.lines) return;
    CatalogTarget saved;
    // Drawing is turned to the scroll's page for the text and has to be turned back, or what
    // follows would land there too.
    catalog_TargetPage(MenuScroll.view, (int32_t)MenuScroll.width, (int32_t)MenuScroll.page_height, &saved);
    Font_DrawTextBlock(&g_block, brief_Font(), Render.named_colors[RENDER_WHITE], 1, (int32_t)Briefing.first_line,
                       (int32_t)Briefing.lines_per_page);
    catalog_TargetRestore(&saved);
}

void brief_Redraw() {
    // The pages are copied before the text is drawn, so the new lines go on top of the copied
    // background.
    scroll_CopyPages();
    brief_DrawText();
    menu_redraw = 1;
}

void brief_PlaceThumb() {
    if (Briefing.last_first == 0) Briefing.thumb_y = kTrackTop;
    else
        Briefing.thumb_y =
            kTrackTop + (int32_t)((double)Briefing.first_line / (double)Briefing.last_first * kTrackLength);
}

// The entry with text 0 ends the list. misbrief_Enter fills in the arrows' routines by position, 6
// and 7, so rows added or moved before them must be matched there.
MenuButton g_buttons[] = {
    {109, brief_OnBack, 0, nullptr, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {175, brief_OnFly, 0, nullptr, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {238, brief_OnMainMenu, 0, nullptr, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    // The lamps carry their words to the right (placement 2).
    {234, brief_Go, 0, nullptr, 8, 0, 0, 2, 0, 0, 0, 0, 0, 0},
    {232, brief_Go, 1, nullptr, 8, 0, 0, 2, 0, 0, 0, 0, 0, 0},
    {233, brief_Go, 2, nullptr, 8, 0, 0, 2, 0, 0, 0, 0, 0, 0},
    {kTextUp, nullptr, 0, nullptr, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {kTextDown, nullptr, 0, nullptr, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, nullptr, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

}  // namespace

void misbrief_LineUp(HotSpot*, uint32_t) {
    if (Briefing.first_line > 0) Briefing.first_line--;
    brief_Redraw();
    brief_PlaceThumb();
    // A held arrow repeats at interval 5, against the usual 10.
    hotspot_SetRepeatInterval(&MenuHotSpots, 5);
}

void misbrief_LineDown(HotSpot*, uint32_t) {
    if (Briefing.first_line < Briefing.last_first) Briefing.first_line++;
    brief_Redraw();
    brief_PlaceThumb();
    hotspot_SetRepeatInterval(&MenuHotSpots, 5);
}

void misbrief_Page(int32_t direction) {
    const int64_t next = (int64_t)Briefing.first_line + direction * (int64_t)Briefing.lines_per_page;
    if (next <= 0) {
        Briefing.first_line = 0;
        // The arrow is switched off at once; misbrief_UpdateArrows switches it on again when there
        // is text in that direction.
        button_SetState(g_buttons, kTextUp, BUTTON_DISABLED, 0);
        Briefing.thumb_y = kTrackTop;
    } else if (next >= (int64_t)Briefing.last_first) {
        Briefing.first_line = Briefing.last_first;
        button_SetState(g_buttons, kTextDown, BUTTON_DISABLED, 0);
        Briefing.thumb_y = kTrackTop + kTrackLength;
    } else {
        Briefing.first_line = (uint32_t)next;
        brief_PlaceThumb();
    }
    brief_Redraw();
    Briefing.dragging = 0;
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
    ui_PlaySound(UI_SOUND_CLICK);
}

void misbrief_OnTrackClick(HotSpot*, uint32_t) {
    if (MenuScroll.animating) return;
    const int32_t y = MenuHotSpots.last_y;
    // A press more than 10 pixels below the thumb's lower edge turns a page down, and one more
    // than 10 above its top turns a page up. Nearer presses take hold of the thumb. During a drag
    // both tests are skipped, so a quick movement does not turn pages.
    if (!Briefing.dragging && y - g_thumb_h - Briefing.thumb_y > 10) return misbrief_Page(1);
    if (!Briefing.dragging && Briefing.thumb_y - y > 10) return misbrief_Page(-1);
    Briefing.dragging = 1;
    // The shortest interval lets the thumb follow the pointer; misbrief_Update ticks the repeat
    // while dragging is set.
    hotspot_SetRepeatInterval(&MenuHotSpots, 1);
    int32_t t = y;
    if (t < kTrackTop) t = kTrackTop;
    if (t > kTrackTop + kTrackLength) t = kTrackTop + kTrackLength;
    Briefing.thumb_y = t;
    Briefing.first_line = (uint32_t)((double)Briefing.last_first * (double)(t - kTrackTop) / kTrackLength);
    brief_Redraw();
}

void misbrief_UpdateArrows() {
    const auto enable = [](uint32_t text) {
        MenuButton* b = button_Find(text, g_buttons);
        // A pressed arrow keeps its state, so that this update, which runs repeatedly, does not
        // cut the press short.
        if (b && b->state != BUTTON_PRESSED) b->state = BUTTON_NORMAL;
    };
    // The three cases cover top, bottom and between. When the text fits one page, both the first
    // and second apply and neither arrow is enabled.
    if (Briefing.first_line == 0) {
        button_SetState(g_buttons, kTextUp, BUTTON_DISABLED, 0);
        if (Briefing.line_count > Briefing.lines_per_page) enable(kTextDown);
    }
    if (Briefing.first_line >= Briefing.last_first) {
        Briefing.first_line = Briefing.last_first;
        button_SetState(g_buttons, kTextDown, BUTTON_DISABLED, 0);
        if (Briefing.first_line > 0) enable(kTextUp);
    }
    if (Briefing.first_line > 0) enable(kTextUp);
    if (Briefing.first_line >= 1 && Briefing.first_line + 1 <= Briefing.last_first) enable(kTextDown);
}

namespace {

void brief_SetPopups() {
    uint32_t c, m;
    // The numbers come from the selection itself, not from a catalog entry, so the message for a
    // mission that does not exist can still name it.
    if (GameMode.multiplayer) {
        c = MissionCatalog.selected_campaign;
        m = MissionCatalog.selected_mission;
    } else {
        c = Pilot.stage;
        m = Pilot.mission;
    }
    std::snprintf(g_popup_text[0], sizeof g_popup_text[0], "Mission (C%uM%u) does not exist!", c, m);
    std::snprintf(g_popup_text[1], sizeof g_popup_text[1],
                  GameMode.multiplayer ? "Mission (C%uM%u) has a broken or missing briefing!"
                                       : "Mission (C%uM%u) has a broken or missing briefing",
                  c, m);
    std::snprintf(g_popup_text[2], sizeof g_popup_text[2], "Mission (C%uM%u) has no specified loadout!", c, m);
}

void brief_Popup(const char* text, int32_t x, int32_t y) {
    popup_SetText(text);
    popup_Center(x, y);
    popup_Draw();
}

}  // namespace

void misbrief_DrawHeader() {
    const MissionCatalogEntry* e = qckmis_CurrentEntry();
    const BitmapFont* font = brief_Font();
    const int32_t L = menu_FontHeight(font);
    if (e) {
        char line[160];
        catalog_FormatConditions(e, line, sizeof line);
        Font_DrawString(e->title, font, 42, 109, Render.named_colors[RENDER_WHITE], 1);
        Font_DrawString(line, font, 42, 109 + L, Render.named_colors[RENDER_WHITE], 1);
    }
    if (Briefing.mission_missing) brief_Popup(g_popup_text[0], 320, 240);
    // A mission that does not exist shows the first message instead of this one; the loadout
    // message may appear beside either.
    if (Briefing.briefing_broken && !Briefing.mission_missing) brief_Popup(g_popup_text[1], 380, 190);
    if (Briefing.loadout_missing) brief_Popup(g_popup_text[2], 448, 400);
}

void misbrief_DrawScreen() {
    // The background is painted on request only, while the parts below are drawn again on each
    // call. Viewport.frame must already point to the locked frame.
    if (menu_redraw) {
        menu_DrawBackground();
        menu_redraw = 0;
    }
    menu_DrawButtons(g_buttons);
    misbrief_DrawHeader();
    if (Briefing.scroll_shown && g_thumb) {
        blit_SetSource(g_thumb, g_thumb_w);
        blit_SetDest(Viewport.frame, 640);
        blit_CopyTransparent(g_track_x, Briefing.thumb_y, g_thumb_w, g_thumb_h, 0, 0);
    }
    catalog_DrawScrollFrame(kFrameX, kFrameY);
    catalog_DrawCentred(brief_MenuText(229), &MenuFonts[MFONT_ERIE21W], 56, 0, 301, 58);
    catalog_DrawCentred(brief_MenuText(237), &MenuFonts[MFONT_ERIE21W], 56, 25, 301, 78);
}

namespace {

void brief_LoadArt() {
    Game.text_table = StrTab_Load("Q47MENU.BIN");
    g_thumb = pcx_LoadImage("hslider.pcx");
    if (g_thumb) {
        // The size is copied now because the next image loaded replaces LoadedImage.
        g_thumb_w = (int32_t)LoadedImage.width;
        g_thumb_h = (int32_t)LoadedImage.height;
    }
    menu_background = pcx_LoadImage("misbrief.pcx");
    if (menu_background) {
        pal_SetEntries(LoadedImage.palette, 0, 256);
        display_LoadPaletteEntries(Palette.rgb);
        display_RealizePalette();
    }
    // Comes after the background's palette is in place, so that the thumb's colours are matched to
    // the palette in use.
    if (g_thumb) pal_RemapImage(g_thumb, (uint32_t)(g_thumb_w * g_thumb_h));
    blit_CreateShadeTable();
}

void misbrief_Enter() {
    // After an advance or the end of a campaign the medals screen comes first. Nothing has been
    // allocated yet, and the null anchor makes the draw and leave steps return at once.
    if (!GameMode.multiplayer && (Pilot.campaign_advanced || Pilot.campaign_done)) {
        if (!Pilot.campaign_advanced) Pilot.campaign_advanced = 1;
        menu_return_screen = &MisBriefModule;
        ModuleRunner.next = &MedalsModule;
        g_anchor = nullptr;
        menu_leave_now = 1;
        return;
    }
    // Comes before the current entry is looked up, so that the list has already grown.
    if (Pilot.mission_advanced) qckmis_ListOneMore();
    const uint32_t fade = MenuTransition.active ? 0 : 1;
    // With no transition running, the screen fades in by itself. Queued keys stay locked until
    // misbrief_Draw has finished the fade.
    if (fade) {
        brief_ClearWaypoints();
        key_SetQueueLock(1);
    }
    menu_music_wanted = 1;
    menu_EnterScreen();
    Briefing = BriefingState{};
    Briefing.fade_in_pending = (uint8_t)fade;
    trans_SetDrawRoutine(misbrief_DrawScreen);
    // Taken before the art and text are loaded, so that releasing from it in misbrief_Leave covers
    // them as well.
    g_anchor = mem_Alloc(0, 4, 0, "MISBRIEF_MODULE_ANCHOR");
    menu_screen_anchor = g_anchor;
    popup_SetFont(brief_Font());
    popup_SetColour(Render.named_colors[RENDER_CYAN]);

    const MissionCatalogEntry* e = qckmis_CurrentEntry();
    if (!e) {
        // A fallback name is set, and the two flags bring up the messages for the mission and its
        // loadout.
        Briefing.mission_missing = Briefing.loadout_missing = 1;
        std::snprintf(LevelSelect.orf_name, sizeof LevelSelect.orf_name, "C1M1.ORF");
    } else {
        std::snprintf(LevelSelect.orf_name, sizeof LevelSelect.orf_name, "C%uM%u.ORF", (unsigned)e->campaign,
                      (unsigned)e->mission);
        // The loadout counts as missing when all three header bytes are 0; one nonzero byte is
        // enough to have one.
        Briefing.loadout_missing =
            (e->header[MHDR_LOADOUT] | e->header[MHDR_LOADOUT + 1] | e->header[MHDR_LOADOUT + 2]) ? 0 : 1;
    }
    // The art step also loads the menu's string table, which the briefing's heading is made from,
    // so it precedes the text.
    brief_LoadArt();
    misbrief_BuildText();
    if (e) {
        misbrief_PrepareLoadout();
        misbrief_BuildWaypoints();
    }
    brief_SetPopups();

    if (scroll_Load("mb_scrol.pcx", 2)) {
        scroll_SetVisibleWidth(kTextWidth);
        scroll_SetSpeed(16);
        scroll_CopyPages();
        brief_DrawText();
    }
    hotspot_InitSet(&MenuHotSpots);
    hotspot_Attach();
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
    HotSpot* all = hotspot_Create(&MenuHotSpots, 0, 0, 639, 479, nullptr);
    // Covers the whole screen, so letting go of the mouse button away from the track still ends a
    // drag.
    hotspot_AddHandler(all, HS_LEFT_UP | HS_ENTER, misbrief_OnRelease, 0);
    g_buttons[6].routine = misbrief_LineUp;
    g_buttons[7].routine = misbrief_LineDown;
    button_SetListState(g_buttons, BUTTON_NORMAL, 0);
    menu_CreateButtonSpots(g_buttons);
    button_InstallList(g_buttons);
    // Installing a list clears the buttons' arguments: the record and map
    // buttons name the screen they lead to (the loadout's is 0).
    if (MenuButton* b = button_Find(232, g_buttons)) b->argument = 1;
    if (MenuButton* b = button_Find(233, g_buttons)) b->argument = 2;
    const StringTableEntry* track = StrTab_Entry((int32_t)kTrackText, Game.text_table);
    // The string table also places the track; 600 is used when the entry is absent.
    g_track_x = track ? track->x : 600;
    Briefing.thumb_y = kTrackTop;
    g_track_spot = nullptr;
    if (Briefing.scroll_shown) {
        // Reaches below the track by the thumb's height, because the thumb's top can stand at the
        // very end of the track.
        g_track_spot = hotspot_Create(&MenuHotSpots, g_track_x - 4, kTrackTop, g_track_x + 2 * g_thumb_w + 4,
                                      kTrackTop + kTrackLength + g_thumb_h, nullptr);
        hotspot_AddHandler(g_track_spot, HS_LEFT_DOWN, misbrief_OnTrackClick, 0);
        hotspot_AddHandler(g_track_spot, HS_LEFT_UP, misbrief_OnRelease, 0);
    }
    button_SetState(g_buttons, kTextUp, BUTTON_DISABLED, 0);
    button_SetState(g_buttons, kTextDown, Briefing.scroll_shown ? BUTTON_NORMAL : BUTTON_DISABLED, 0);
    button_SetState(g_buttons, 232, GameMode.multiplayer ? BUTTON_DISABLED : BUTTON_NORMAL, 0);
    Briefing.dragging = 0;
    // Cleared last: the list extension and the waypoint step above both need to see the advance.
    Pilot.mission_advanced = 0;
    Pilot.campaign_advanced = 0;
    menu_SetEnterAction(misbrief_Fly);
    menu_SetEscapeAction(misbrief_OnBack);
}

// The developer's chord: Ctrl, F5 and the grey Up arrow skip a mission.
void brief_SkipChord() {
    if (GameMode.multiplayer || MenuTransition.active || menu_leave_now) return;
    if (!Keyboard.key_down[17] || !Keyboard.key_down[116] || !Keyboard.ext_key_down[38]) return;
    const uint32_t stage = Pilot.stage, mission = Pilot.mission;
    uint32_t next_stage = stage, next_mission = mission + 1;
    // The bound is tested before indexing; a stage beyond the table counts as having no missions.
    const uint32_t count = stage < CATALOG_CAMPAIGNS ? CampaignIndex.missions[stage] : 0;
    if (next_mission > count) {
        next_stage = stage + 1;
        next_mission = 1;
        // Past a campaign's last mission the next campaign starts at mission 1: mission 10 of 10
        // in stage 2 leads to stage 3, mission 1. If there is no such campaign, the pilot stays at
        // the last mission and the screen is not left.
        if (next_stage >= CATALOG_CAMPAIGNS || CampaignIndex.missions[next_stage] == 0) {
            Pilot.mission = (uint16_t)count;
            return;
        }
    }
    // Done before the pilot's numbers change, so that the mark is cleared on the mission being
    // left.
    brief_ClearWaypoints();
    brief_ForgetLoadout();
    Pilot.stage = (uint16_t)next_stage;
    Pilot.mission = (uint16_t)next_mission;
    // Names this same screen as the next, so it is left and entered again with the new mission.
    ModuleRunner.next = &MisBriefModule;
    menu_leave_now = 1;
}

uint32_t misbrief_Update() {
    sys_PumpMessages();
    menu_HandleKeys();
    // The detour to the medals screen ends here, before code that expects the buttons and text to
    // be set up.
    if (!g_anchor && menu_leave_now) return 1;
    misbrief_UpdateArrows();
    brief_SkipChord();
    // Tested again because the key actions or the chord may have asked to leave during this
    // update.
    if (menu_leave_now) return 1;
    if (Briefing.dragging) hotspot_RepeatTick(&MenuHotSpots);
    button_UpdateList(g_buttons);
    trans_Tick();
    scroll_AnimatePage();
    return 0;
}

void misbrief_Draw() {
    if (!g_anchor) return;
    // The first picture is presented with the palette scaled to 0, so it is on the screen but
    // black, and the fade then brings up its colours. Without this order the full picture would
    // flash before the fade.
    if (Briefing.fade_in_pending) {
        if (uint8_t* frame = display_Lock()) {
            Viewport.frame = frame;
            menu_redraw = 1;
            misbrief_DrawScreen();
        }
        // Called even when no frame was obtained; just the drawing is skipped in that case.
        display_Unlock();
        display_LoadPaletteEntriesScaled(Palette.rgb, 0);
        display_Present();
        loading_FadeIn(32);
        Briefing.fade_in_pending = 0;
        key_SetQueueLock(0);
        return;
    }
    if (uint8_t* frame = display_Lock()) {
        Viewport.frame = frame;
        if (MenuTransition.active) trans_Frame();
        else misbrief_DrawScreen();
    }
    display_Unlock();
    display_Present();
}

void misbrief_Leave() {
    if (!g_anchor) return;
    // The transition begins while the screen's images are still in memory.
    if (MenuTransition.allocated) trans_Begin();
    scroll_Reset();
    mem_FreeFromAnchor(g_anchor);
    g_anchor = nullptr;
    menu_screen_anchor = nullptr;
    // These pointed into the memory just released, so they are cleared before other code can test
    // or use them.
    menu_background = nullptr;
    g_thumb = nullptr;
    Briefing.text = Briefing.lines = nullptr;
    hotspot_Detach();
    for (MenuButton* b = g_buttons; b->text; b++) b->spot = nullptr;
    button_SetState(g_buttons, kTextUp, BUTTON_DISABLED, 0);
    button_SetState(g_buttons, kTextDown, BUTTON_DISABLED, 0);
    // Lifts the lock also when the screen is left before its first draw, where the fade would have
    // lifted it.
    key_SetQueueLock(0);
    newcamp_SavePilot();
}

}  // namespace

const ModuleRecord MisBriefModule = {misbrief_Enter, misbrief_Update, misbrief_Draw, misbrief_Leave, 0};
