// The quick-mission screen: every listed mission of the catalogue, five rows
// at a time in a scrolling frame with a thumb on a track, the highlighted
// mission's description beside it, and the way on to its briefing.
#include <cstdio>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/catalog.h"
#include "frontend/catalog_local.h"
#include "frontend/menukit.h"
#include "frontend/pilot.h"
#include "render/render.h"
#include "sim/game.h"
#include "sim/mission.h"

// Runs the quick-mission list, from loading its pictures to handing over to the briefing. Clicks
// on the arrows, the track and the rows change first_row, the thumb or qckmis_current_row and draw
// the rows as text into the buffer of MenuScroll. The update handles input, corrects the arrows
// and moves a running slide; the draw routine copies the buffer's view into the locked frame with
// the details beside it. Rows are drawn without erasing, so scroll_CopyPages has to restore the
// pages first.
uint32_t qckmis_dragging;

// ------------------------------------------------------- shared drawing

void catalog_TargetPage(uint8_t* page, int32_t width, int32_t height, CatalogTarget* saved) {
    saved->frame = Viewport.frame;
    saved->pitch = Viewport.pitch;
    saved->height = Viewport.height;
    std::memcpy(saved->clip, Viewport.clip, sizeof saved->clip);
    Viewport.frame = page;
    Viewport.pitch = width;
    Viewport.height = height;
    blit_SetClipRect(0, 0, width, height);
}

void catalog_TargetRestore(const CatalogTarget* saved) {
    Viewport.frame = saved->frame;
    Viewport.pitch = saved->pitch;
    Viewport.height = saved->height;
    std::memcpy(Viewport.clip, saved->clip, sizeof saved->clip);
}

namespace {
// A missing text becomes an empty string, so the result can go straight into a format or a draw
// call.
const char* qm_MenuText(uint32_t n) {
    const StringTableEntry* e = StrTab_Entry((int32_t)n, Game.text_table);
    return e && e->text ? e->text : "";
}
}  // namespace

// Time 1 to 5 takes texts 290 to 294 and region 0 to 5 takes 295 to 300; anything else leaves that
// part empty. Time 2 with region 0 gives texts 291 and 295.
void catalog_FormatConditions(const MissionCatalogEntry* entry, char* out, uint32_t capacity) {
    const uint32_t time = entry->header[MHDR_TIME_OF_DAY];
    const uint32_t region = entry->header[MHDR_REGION];
    const char* time_name = time >= 1 && time <= 5 ? qm_MenuText(289 + time) : "";
    const char* region_name = region <= 5 ? qm_MenuText(295 + region) : "";
    std::snprintf(out, capacity, "%s %s %s %s", qm_MenuText(192), time_name, qm_MenuText(191), region_name);
}

void catalog_FormatLabel(const MissionCatalogEntry* entry, char* out, uint32_t capacity) {
    if (entry->standalone) std::snprintf(out, capacity, "%s %s", qm_MenuText(184), qm_MenuText(185));
    else
        std::snprintf(out, capacity, "%s C%uM%u", qm_MenuText(190), (unsigned)entry->campaign,
                      (unsigned)entry->mission);
}

void catalog_DrawScrollFrame(int32_t x, int32_t y) {
    const ScrollFrame& s = MenuScroll;
    if (!s.buffer || !Viewport.frame) return;
    // While a slide runs, the moving pointer of its direction is shown; at rest it is view. Steps
    // are whole rows, so the columns stay aligned and the window may straddle both pages.
    const uint8_t* source = s.animating ? (s.direction == 2 ? s.view_backward : s.view_forward) : s.view;
    if (!source) return;
    const uint32_t width = s.visible_width && s.visible_width < s.width ? s.visible_width : s.width;
    blit_SetSource(source, (int32_t)s.width);
    blit_SetDest(Viewport.frame, 640);
    blit_CopyTransparent(x, y, (int32_t)width, (int32_t)s.page_height, 0, 0);
}

void catalog_DrawCentred(const char* text, const BitmapFont* font, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!text || !*text) return;
    const int32_t w = Font_TextWidth(text, font);
    const int32_t h = menu_FontHeight(font);
    // Half the spare room goes on each side: text 131 wide between 52 and 283 starts at 102. Text
    // larger than the box spills over on both sides.
    Font_DrawShadowed(text, font, x0 + (x1 - x0 - w) / 2, y0 + (y1 - y0 - h) / 2, Render.named_colors[RENDER_WHITE],
                      1);
}

// ------------------------------------------------------------ the screen

namespace {

constexpr int32_t kListX = 44, kListY = 93;
constexpr int32_t kStripX = 300, kStripY = 94, kStripW = 30, kStripH = 276;
constexpr int32_t kThumbX = 307;
constexpr uint32_t kRowUp = 176, kRowDown = 177, kTrackText = 183;

void* g_anchor = nullptr;
uint8_t* g_thumb = nullptr;
int32_t g_thumb_w = 0, g_thumb_h = 0;
int32_t g_thumb_y = QCKMIS_TRACK_TOP;
char* g_lines = nullptr;
TextBlock g_block;
constexpr uint32_t kLinesSize = 768;

const BitmapFont* qm_Font() { return &MenuFonts[MFONT_SMALL640]; }

// A page of 280 gives rows of 56. Without a loaded frame the height falls back to 56, so the row
// hot spots still get a size.
int32_t qm_RowHeight() {
    const int32_t h = (int32_t)MenuScroll.page_height / (int32_t)CATALOG_ROWS;
    return h > 0 ? h : 56;
}

}  // namespace

// The five rows from entry first into page, the highlighted one in white.
void qckmis_DrawRows(uint8_t* page, uint32_t first) {
    if (!page || !MissionCatalog.entries) return;
    CatalogTarget saved;
    catalog_TargetPage(page, (int32_t)MenuScroll.width, (int32_t)MenuScroll.page_height, &saved);
    const BitmapFont* font = qm_Font();
    const int32_t L = menu_FontHeight(font);
    for (uint32_t k = 0; k < CATALOG_ROWS && first + k < MissionCatalog.visible_count; k++) {
        const uint32_t index = first + k;
        const MissionCatalogEntry* e = &MissionCatalog.entries[index];
        const uint8_t colour = Render.named_colors[index == qckmis_current_row ? RENDER_WHITE : RENDER_CYAN];
        const int32_t y = qm_RowHeight() * (int32_t)k;
        char line[160];
        catalog_FormatLabel(e, line, sizeof line);
        Font_DrawString(line, font, 10, y + 4, colour, 1);
        Font_DrawString(e->title, font, 10, y + L + 4, colour, 1);
        catalog_FormatConditions(e, line, sizeof line);
        Font_DrawString(line, font, 10, y + 2 * L + 4, colour, 1);
    }
    catalog_TargetRestore(&saved);
}

// Texts 186 and 187 give the corners of the description box, text 193 the place of the red label,
// title and conditions. Either part is left out when its texts are missing.
void qckmis_DrawDetails() {
    if (qckmis_current_row >= MissionCatalog.visible_count || !MissionCatalog.entries) return;
    const MissionCatalogEntry* e = &MissionCatalog.entries[qckmis_current_row];
    const BitmapFont* font = qm_Font();
    const int32_t L = menu_FontHeight(font);
    const StringTableEntry* a = StrTab_Entry(186, Game.text_table);
    const StringTableEntry* b = StrTab_Entry(187, Game.text_table);
    const StringTableEntry* c = StrTab_Entry(193, Game.text_table);
    if (a && b && g_lines && b->x > a->x) {
        g_block = TextBlock{};
        g_block.lines = g_lines;
        g_block.lines_size = kLinesSize;
        g_block.max_width = (uint16_t)(b->x - a->x);
        g_block.x = a->x;
        g_block.y = a->y;
        g_block.line_spacing = (uint16_t)L;
        Font_WrapText(e->description, font, &g_block);
        // Whole lines that fit: a box 100 high with lines of 12 shows 8.
        const int32_t lines = b->y > a->y ? (b->y - a->y) / L : 0;
        if (lines > 0) Font_DrawTextBlock(&g_block, font, Render.named_colors[RENDER_WHITE], 4, 0, lines);
    }
    if (c) {
        char line[160];
        const uint8_t red = Render.named_colors[RENDER_RED];
        catalog_FormatLabel(e, line, sizeof line);
        Font_DrawString(line, font, c->x, c->y, red, 4);
        Font_DrawString(e->title, font, c->x, c->y + L, red, 4);
        catalog_FormatConditions(e, line, sizeof line);
        Font_DrawString(line, font, c->x, c->y + 2 * L, red, 4);
    }
}

namespace {

void qm_OnAccept() {
    // The first request wins: once leaving, a second accept cannot change the next module. No
    // mission is passed along here; a click on a row reports the choice through qckmis_SelectRow.
    if (menu_leave_now) return;
    if (MissionCatalog.visible_count == 0) return;  // nothing to brief
    menu_return_screen = &QuickMissionModule;
    ModuleRunner.next = &MisBriefModule;
    menu_leave_now = 1;
}
void qm_Accept(HotSpot*, uint32_t) { qm_OnAccept(); }
void qm_Back(HotSpot*, uint32_t) {
    if (!menu_leave_now) contcamp_GoMainMenu();
}

// Restores the frame's pages and draws the rows into the page on view.
void qm_RedrawList() {
    // Both pages are restored first, or the old rows would show through the new.
    scroll_CopyPages();
    qckmis_DrawRows(MenuScroll.view, MissionCatalog.first_row);
    menu_redraw = 1;
}

void qm_RowUp(HotSpot*, uint32_t);
void qm_RowDown(HotSpot*, uint32_t);

// The entry with text 0 ends the list; qckmis_Leave walks the table up to it.
MenuButton g_buttons[] = {
    {109, qm_Back, 0, nullptr, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {175, qm_Accept, 0, nullptr, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {kRowUp, qm_RowUp, 0, nullptr, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {kRowDown, qm_RowDown, 0, nullptr, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, nullptr, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

void qm_RowUp(HotSpot*, uint32_t) {
    if (MissionCatalog.first_row > 0) {
        MissionCatalog.first_row--;
        g_thumb_y = qckmis_ThumbFromRow(MissionCatalog.first_row, MissionCatalog.visible_count, g_thumb_h);
    } else {
        g_thumb_y = QCKMIS_TRACK_TOP;
    }
    qckmis_dragging = 0;
    qm_RedrawList();
    hotspot_SetRepeatInterval(&MenuHotSpots, 5);
}

void qm_RowDown(HotSpot*, uint32_t) {
    // The limit is the last mission as top row, not the last full page. The test for an empty list
    // comes first because 0 - 1 wraps to a huge unsigned count.
    if (MissionCatalog.visible_count > 0 && MissionCatalog.first_row < MissionCatalog.visible_count - 1) {
        MissionCatalog.first_row++;
        g_thumb_y = qckmis_ThumbFromRow(MissionCatalog.first_row, MissionCatalog.visible_count, g_thumb_h);
    } else {
        g_thumb_y = QCKMIS_TRACK_BOTTOM - g_thumb_h;
    }
    qckmis_dragging = 0;
    qm_RedrawList();
    hotspot_SetRepeatInterval(&MenuHotSpots, 5);
}

// Draws the old rows into one page and the new ones into the other, then lets scroll_AnimatePage
// slide between them. With 12 missions, paging forward from 0 goes to 5, 10 and 11; back from 11
// it goes to 6, 1 and 0. The caller checks that no slide is running, since both pages are redrawn
// here.
void qm_Page(int32_t direction) {
    const uint32_t vc = MissionCatalog.visible_count;
    if (vc == 0 || !MenuScroll.buffer) return;
    // A forward slide runs from the first page to the last, back the other way.
    uint8_t* leaving = direction > 0 ? MenuScroll.first_page : MenuScroll.last_page;
    uint8_t* entering = direction > 0 ? MenuScroll.last_page : MenuScroll.first_page;
    scroll_CopyPages();
    qckmis_DrawRows(leaving, MissionCatalog.first_row);
    if (direction < 0) {
        if (MissionCatalog.first_row <= CATALOG_ROWS) {
            MissionCatalog.first_row = 0;
            g_thumb_y = QCKMIS_TRACK_TOP;
        } else {
            MissionCatalog.first_row -= CATALOG_ROWS;
            g_thumb_y = qckmis_ThumbFromRow(MissionCatalog.first_row, vc, g_thumb_h);
        }
    } else if (MissionCatalog.first_row + CATALOG_ROWS >= vc - 1) {
        MissionCatalog.first_row = vc - 1;
        g_thumb_y = QCKMIS_TRACK_BOTTOM - g_thumb_h;
    } else {
        MissionCatalog.first_row += CATALOG_ROWS;
        g_thumb_y = qckmis_ThumbFromRow(MissionCatalog.first_row, vc, g_thumb_h);
    }
    qckmis_DrawRows(entering, MissionCatalog.first_row);
    // The slide starts on the page with the old rows. Both moving pointers are put back at their
    // starting ends, whatever an earlier slide left.
    MenuScroll.view = leaving;
    MenuScroll.view_forward = MenuScroll.first_page;
    MenuScroll.view_backward = MenuScroll.last_page;
    scroll_SetDirection(direction > 0 ? 1 : 2);
    ui_PlaySound(UI_SOUND_SCROLL);
    qckmis_dragging = 0;
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
}

// With the thumb at 150 and 20 high, a press at y over 180 pages forward, one under 140 pages
// back, and one between starts a drag. During a drag the paging tests are skipped, so a quick pull
// past the thumb still moves it.
void qm_OnTrackClick(HotSpot*, uint32_t) {
    if (MenuScroll.animating) return;
    const int32_t y = MenuHotSpots.last_y;
    if (!qckmis_dragging && y > g_thumb_y + g_thumb_h + 10) return qm_Page(1);
    if (!qckmis_dragging && y < g_thumb_y - 10) return qm_Page(-1);
    qckmis_dragging = 1;
    hotspot_SetRepeatInterval(&MenuHotSpots, 1);
    g_thumb_y = y;
    MissionCatalog.first_row = qckmis_RowFromThumb(&g_thumb_y, MissionCatalog.visible_count, g_thumb_h);
    qm_RedrawList();
}

void qm_OnRow(HotSpot*, uint32_t k) {
    const uint32_t index = MissionCatalog.first_row + k;
    // Ignores the empty places under a short list: with 12 missions and first_row 11, the second
    // place gives index 12. Clicks during a slide are ignored too, since the rows are not yet at
    // their places.
    if (index >= MissionCatalog.visible_count || MenuScroll.animating) return;
    qckmis_current_row = index;
    qckmis_SelectRow(index);
    ui_PlaySound(UI_SOUND_CLICK);
    scroll_CopyPages();
    // The view may be on the last page after a forward slide, so the rows are drawn into the first
    // page and the view is switched to it.
    qckmis_DrawRows(MenuScroll.first_page, MissionCatalog.first_row);
    MenuScroll.view = MenuScroll.first_page;
    menu_redraw = 1;
}

}  // namespace

void qckmis_UpdateArrows() {
    // A pressed button is left alone, or this call on each update would cut the press short.
    const auto enable = [](uint32_t text) {
        MenuButton* b = button_Find(text, g_buttons);
        if (b && b->state != BUTTON_PRESSED) b->state = BUTTON_NORMAL;
    };
    const uint32_t vc = MissionCatalog.visible_count;
    if (vc == 0) {
        MissionCatalog.first_row = 0;
        button_SetState(g_buttons, kRowUp, BUTTON_DISABLED, 0);
        button_SetState(g_buttons, kRowDown, BUTTON_DISABLED, 0);
        return;
    }
    if (MissionCatalog.first_row == 0) {
        button_SetState(g_buttons, kRowUp, BUTTON_DISABLED, 0);
        if (vc > 1) enable(kRowDown);
    }
    if (MissionCatalog.first_row >= vc - 1) {
        MissionCatalog.first_row = vc - 1;
        button_SetState(g_buttons, kRowDown, BUTTON_DISABLED, 0);
        if (MissionCatalog.first_row > 0) enable(kRowUp);
    }
    if (MissionCatalog.first_row > 0) enable(kRowUp);
    // The test for two missions guards the subtraction: with one, vc - 2 would wrap and enable the
    // arrow.
    if (vc >= 2 && MissionCatalog.first_row <= vc - 2) enable(kRowDown);
}

// State of a row arrow button (test and draw helper).
uint32_t qckmis_ArrowState(uint32_t text) {
    const MenuButton* b = button_Find(text, g_buttons);
    return b ? b->state : BUTTON_HIDDEN;
}

void qckmis_DrawScreen() {
    if (!Viewport.frame) return;
    // The whole background is redrawn on request; the strip below is restored on each draw, since
    // the thumb moves over it and would leave a trail.
    if (menu_redraw) {
        menu_DrawBackground();
        menu_redraw = 0;
    }
    if (menu_background) {
        blit_SetSource(menu_background, 640);
        blit_SetDest(Viewport.frame, 640);
        blit_CopyTransparent(kStripX, kStripY, kStripW, kStripH, kStripX, kStripY);
    }
    if (g_thumb) {
        blit_SetSource(g_thumb, g_thumb_w);
        blit_SetDest(Viewport.frame, 640);
        blit_CopyTransparent(kThumbX, g_thumb_y, g_thumb_w, g_thumb_h, 0, 0);
    }
    menu_DrawButtons(g_buttons);
    catalog_DrawCentred(qm_MenuText(184), &MenuFonts[MFONT_ERIE21W_], 52, 0, 283, 58);
    catalog_DrawCentred(qm_MenuText(185), &MenuFonts[MFONT_ERIE21W_], 52, 25, 283, 78);
    qckmis_DrawDetails();
    catalog_DrawScrollFrame(kListX, kListY);
}

namespace {

void qckmis_Enter() {
    menu_music_wanted = 1;
    menu_EnterScreen();
    trans_SetDrawRoutine(qckmis_DrawScreen);
    // Allocated before the pictures and the line buffer, because qckmis_Leave releases the
    // screen's memory through this one anchor.
    g_anchor = mem_Alloc(0, 4, 0, "QCKMIS_MODULE_ANCHOR");
    menu_screen_anchor = g_anchor;
    Game.text_table = StrTab_Load("Q47MENU.BIN");
    scroll_Reset();
    menu_background = pcx_LoadImage("quikmis.pcx");
    // The palette comes first: the scroll picture and the thumb loaded after it are both remapped.
    if (menu_background) {
        pal_SetEntries(LoadedImage.palette, 0, 256);
        display_LoadPaletteEntries(Palette.rgb);
        display_RealizePalette();
    }
    scroll_Load("qkmisplt.pcx", 2);
    g_thumb = pcx_LoadImage("hslider.pcx");
    g_thumb_w = g_thumb_h = 0;
    if (g_thumb) {
        g_thumb_w = (int32_t)LoadedImage.width;
        g_thumb_h = (int32_t)LoadedImage.height;
        pal_RemapImage(g_thumb, (uint32_t)(g_thumb_w * g_thumb_h));
    }
    qckmis_RestoreSelection(g_thumb_h, &g_thumb_y);
    // Either of these two settings makes newcamp_SavePilot return before it counts or writes, so
    // no career file is written while they stand.
    GameMode.multiplayer = 1;
    Pilot.slot = 0;
    hotspot_InitSet(&MenuHotSpots);
    hotspot_Attach();
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
    HotSpot* all = hotspot_Create(&MenuHotSpots, 0, 0, 639, 479, nullptr);
    hotspot_AddHandler(all, HS_LEFT_UP | HS_ENTER, misbrief_OnRelease, 0);
    button_SetListState(g_buttons, BUTTON_NORMAL, 0);
    menu_CreateButtonSpots(g_buttons);
    button_InstallList(g_buttons);
    const int32_t visible = MenuScroll.visible_width ? (int32_t)MenuScroll.visible_width : 246;
    // With rows of 56 the first place covers 93 to 148 and the next starts at 149, so neighbours
    // do not overlap. k reaches qm_OnRow as the place in the list on view.
    for (uint32_t k = 0; k < CATALOG_ROWS; k++) {
        const int32_t h = qm_RowHeight();
        HotSpot* row = hotspot_Create(&MenuHotSpots, kListX, kListY + (int32_t)k * h, kListX + visible,
                                      kListY + (int32_t)(k + 1) * h - 1, nullptr);
        hotspot_AddHandler(row, HS_LEFT_UP, qm_OnRow, k);
    }
    const StringTableEntry* track = StrTab_Entry((int32_t)kTrackText, Game.text_table);
    const int32_t tx = track ? track->x : kThumbX;
    HotSpot* t = hotspot_Create(&MenuHotSpots, tx - 4, QCKMIS_TRACK_TOP, tx + 2 * g_thumb_w + 4, QCKMIS_TRACK_BOTTOM,
                                nullptr);
    hotspot_AddHandler(t, HS_LEFT_DOWN, qm_OnTrackClick, 0);
    hotspot_AddHandler(t, HS_LEFT_UP, misbrief_OnRelease, 0);
    g_thumb_y = qckmis_ThumbFromRow(MissionCatalog.first_row, MissionCatalog.visible_count, g_thumb_h);
    // Comes after scroll_Load, which sets the width this needs. A slide then moves 12 rows per
    // update.
    scroll_SetSpeed(12);
    scroll_CopyPages();
    g_lines = static_cast<char*>(mem_Alloc(kLinesSize, 4, 0, "QCKMIS_FONTLINE_PTR"));
    if (g_lines) std::memset(g_lines, 0, kLinesSize);
    qckmis_DrawRows(MenuScroll.first_page, MissionCatalog.first_row);
    button_SetState(g_buttons, kRowUp, MissionCatalog.first_row == 0 ? BUTTON_DISABLED : BUTTON_NORMAL, 0);
    // A starting state: qckmis_UpdateArrows decides again on each update by another limit, the
    // last mission as top row. With 4 missions and first_row 0 the arrow starts disabled and the
    // first update enables it.
    button_SetState(g_buttons, kRowDown,
                    MissionCatalog.first_row + CATALOG_ROWS >= MissionCatalog.visible_count ? BUTTON_DISABLED
                                                                                            : BUTTON_NORMAL,
                    0);
    qckmis_dragging = 0;
    menu_SetEnterAction(qm_OnAccept);
    menu_SetEscapeAction(contcamp_GoMainMenu);
}

uint32_t qckmis_Update() {
    sys_PumpMessages();
    menu_HandleKeys();
    qckmis_UpdateArrows();
    if (menu_leave_now) return 1;
    button_UpdateList(g_buttons);
    if (qckmis_dragging) hotspot_RepeatTick(&MenuHotSpots);
    trans_Tick();
    scroll_AnimatePage();
    return 0;
}

void qckmis_Draw() {
    // Without a frame the drawing is skipped, but unlock and present still run. During a
    // transition trans_Frame draws instead; qckmis_Enter registered this screen's routine for it.
    if (uint8_t* frame = display_Lock()) {
        Viewport.frame = frame;
        if (MenuTransition.active) trans_Frame();
        else qckmis_DrawScreen();
    }
    display_Unlock();
    display_Present();
}

void qckmis_Leave() {
    qckmis_RememberSelection();
    if (MenuTransition.allocated) trans_Begin();
    // Forgets the frame's pointers; the memory itself goes with the anchor below, after which the
    // pointers kept here are nulled so that a later entry cannot use freed blocks.
    scroll_Reset();
    if (g_anchor) mem_FreeFromAnchor(g_anchor);
    g_anchor = nullptr;
    menu_screen_anchor = nullptr;
    menu_background = nullptr;
    g_thumb = nullptr;
    g_lines = nullptr;
    // The table outlives the screen, so its links to this screen's hot spots are cut.
    for (MenuButton* b = g_buttons; b->text; b++) b->spot = nullptr;
    hotspot_Detach();
}

}  // namespace

const ModuleRecord QuickMissionModule = {qckmis_Enter, qckmis_Update, qckmis_Draw, qckmis_Leave, 0};
