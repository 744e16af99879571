// The statistics screen: the current pilot's name, campaign status, career
// counters, total score and flight time.
#include <cstdio>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "engine/system/module.h"
#include "engine/system/sysmgr.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "frontend/options.h"
#include "frontend/pilot.h"
#include "render/render.h"
#include "sim/game.h"

namespace {

// Shows the current pilot's figures as a table of rows with buttons for back, main menu and
// medals. On entry the text table is loaded and stats_FillRows copies the figures from Pilot into
// StatsRows; each draw then has stats_FormatRow turn the rows into strings that stats_DrawRows
// places beside their labels. The rows are a snapshot, so a change to Pilot shows only after
// stats_FillRows runs again. Leaving works by setting ModuleRunner.next and then menu_leave_now.
void stats_OnBackButton(HotSpot*, uint32_t) { stats_OnBack(); }
void stats_OnMedalsButton(HotSpot*, uint32_t) { stats_GoMedals(); }

MenuButton StatsButtons[] = {
    mopt_Button(109, stats_OnBackButton, 20, 8, 0, 0),
    mopt_Button(238, mainmenu_OnMainMenuButton, 20, 8, 0, 8),
    mopt_Button(433, stats_OnMedalsButton, 20, 8, 0, 1),
    {},
};

// A single fixed text in option form, so that mopt_DrawOptionLabels can draw it.
OptionRecord StatsHeadline[] = {
    {{452}, 1, 0, nullptr, nullptr, 234, 0, 421, 58, &MenuFonts[MFONT_ERIE21W_]},
    {},
};

// A career counter by its byte offset in the pilot file.
uint32_t career(uint32_t offset) { return Pilot.career.counters[(offset - 4) / 4]; }

// Null stands for a missing entry as well as an entry without text, so callers need only one test.
const char* menu_Text(uint32_t n) {
    const StringTableEntry* e = StrTab_GetEntry(Game.text_table, (int32_t)n);
    return e && e->text ? e->text : nullptr;
}

// The pilot's name, always terminated, whatever the file held.
char stats_name[PILOT_NAME_SIZE + 1];

void stats_LoadArt() {
    Game.text_table = StrTab_Load("Q47MENU.BIN");
    menu_background = mopt_LoadScreenPicture("stats.pcx");
    menu_font = &MenuFonts[MFONT_ERIE15W_];
}

void stats_DrawRows() {
    const BitmapFont* label_font = &MenuFonts[MFONT_ERIE12W_];
    const BitmapFont* value_font = &MenuFonts[MFONT_ERIE12R_];
    const uint8_t white = Render.named_colors[RENDER_WHITE];
    for (const StatsRow* r = StatsRows; r->label != 0; r++) {
        const StringTableEntry* e = StrTab_GetEntry(Game.text_table, (int32_t)r->label);
        if (!e || !e->text) continue;
        const int32_t width = Font_TextWidth(e->text, label_font);
        Font_DrawString(e->text, label_font, e->x, e->y, white, 0);
        char a[48], b[48], ratio[48];
        // One capacity serves all three buffers, so they must stay the same size.
        stats_FormatRow(r, a, b, ratio, sizeof a);
        // Single values follow their label at a gap of 6 pixels. Pairs use fixed columns at 225,
        // 350 and 455 instead, so their figures line up from row to row whatever the label's
        // width.
        if (r->kind != STATS_PAIR) {
            Font_DrawString(a, value_font, e->x + width + 6, e->y, white, 0);
            continue;
        }
        const char* of = menu_Text(438);
        const char* against = menu_Text(439);
        const char* percent = menu_Text(448);
        if (of) Font_DrawString(of, label_font, 225, e->y, white, 0);
        // A missing word takes no width, and its figure moves left to the column's start plus 6.
        Font_DrawString(a, value_font, 231 + (of ? Font_TextWidth(of, label_font) : 0), e->y, white, 0);
        if (against) Font_DrawString(against, label_font, 350, e->y, white, 0);
        Font_DrawString(b, value_font, 356 + (against ? Font_TextWidth(against, label_font) : 0), e->y, white, 0);
        // Empty for row 441, which therefore shows no percentage.
        if (ratio[0]) {
            if (percent) Font_DrawString(percent, label_font, 455, e->y, white, 0);
            Font_DrawString(ratio, value_font, 461 + (percent ? Font_TextWidth(percent, label_font) : 0), e->y, white,
                            0);
        }
    }
}

}  // namespace

// Label, kind and the final numeric flag are fixed here; the two figures and the text between them
// are filled in by stats_FillRows. Rows 434 and 449 carry flag 0 because they show text. The empty
// row at the end, with label 0, stops the loops.
StatsRow StatsRows[kStatsRows + 1] = {
    {434, STATS_VALUE, 0, 0, nullptr, 0}, {447, STATS_TIME, 0, 0, nullptr, 1}, {449, STATS_VALUE, 0, 0, nullptr, 0},
    {435, STATS_VALUE, 0, 0, nullptr, 1}, {436, STATS_VALUE, 0, 0, nullptr, 1}, {443, STATS_VALUE, 0, 0, nullptr, 1},
    {444, STATS_VALUE, 0, 0, nullptr, 1}, {445, STATS_VALUE, 0, 0, nullptr, 1}, {437, STATS_PAIR, 0, 0, nullptr, 1},
    {440, STATS_PAIR, 0, 0, nullptr, 1},  {442, STATS_PAIR, 0, 0, nullptr, 1},  {441, STATS_PAIR, 0, 0, nullptr, 1},
    {446, STATS_VALUE, 0, 0, nullptr, 1}, {},
};

void stats_FillRows() {
    std::memcpy(stats_name, Pilot.name, PILOT_NAME_SIZE);
    // The buffer is one byte longer than the pilot's field, so even a name that fills the field
    // gets a terminator.
    stats_name[PILOT_NAME_SIZE] = 0;
    for (StatsRow* r = StatsRows; r->label != 0; r++) {
        // Cleared first so that nothing from an earlier pilot survives in a row.
        r->a = r->b = 0;
        r->text = nullptr;
        switch (r->label) {
            case 434: r->text = stats_name; break;
            case 447: r->a = Pilot.flight_time; break;
            // Points into the text table, so Game.text_table has to be loaded before this runs and
            // stay loaded while the rows are drawn.
            case 449: r->text = menu_Text(Pilot.campaign_done ? 450 : 451); break;
            // Offsets start at 4 and go in steps of 4: career(4) reads counter 0 and career(84)
            // reads counter 20.
            case 435: r->a = career(4); break;
            case 436: r->a = career(8); break;
            case 443: r->a = career(72); break;
            case 444: r->a = career(76); break;
            case 445: r->a = career(80); break;
            // For pairs the first figure is the base of the percentage and the second the part of
            // it.
            case 437: r->a = career(12), r->b = career(16); break;
            case 440: r->a = career(24), r->b = career(28); break;
            case 442: r->a = career(60), r->b = career(64); break;
            case 441: r->a = career(48), r->b = career(52); break;
            case 446: r->a = career(84); break;
            default: break;
        }
    }
}

void stats_FormatRow(const StatsRow* row, char* a, char* b, char* ratio, uint32_t capacity) {
    a[0] = b[0] = ratio[0] = 0;
    if (!row || capacity == 0) return;
    switch (row->kind) {
        case STATS_VALUE:
            if (row->numeric) std::snprintf(a, capacity, "%lu", (unsigned long)row->a);
            else std::snprintf(a, capacity, "%s", row->text ? row->text : "");
            break;
        case STATS_PAIR:
            std::snprintf(a, capacity, "%lu", (unsigned long)row->a);
            std::snprintf(b, capacity, "%lu", (unsigned long)row->b);
            // In 64 bits: a hundred times a large count still fits.
            if (row->label != 441)
                std::snprintf(ratio, capacity, "%lu",
                              (unsigned long)(row->a ? (uint64_t)row->b * 100 / row->a : 0));
            break;
        case STATS_TIME:
            // Splits by 60 with at least two digits on each side: 125 becomes "02:05". The first
            // part simply grows, so 6000 becomes "100:00".
            std::snprintf(a, capacity, "%02lu:%02lu", (unsigned long)(row->a / 60), (unsigned long)(row->a % 60));
            break;
        default: break;
    }
}

void stats_OnBack() {
    // Keeps a repeated key or click from changing the destination once leaving has begun.
    if (menu_leave_now) return;
    // A finished campaign has no mission to go back to, so the way back leads to ContCampModule
    // instead of the briefing.
    ModuleRunner.next = Pilot.campaign_done ? &ContCampModule : &MisBriefModule;
    menu_leave_now = 1;
}

void stats_GoMedals() {
    ModuleRunner.next = &MedalsModule;
    menu_leave_now = 1;
}

void stats_Enter() {
    menu_EnterScreen();
    trans_SetDrawRoutine(stats_DrawScreen);
    menu_screen_anchor = mem_Alloc(0, 4, 0, "STATS_MODULE_ANCHOR");
    // Must precede stats_FillRows, which takes the campaign status wording from the table loaded
    // here.
    stats_LoadArt();
    stats_FillRows();
    mopt_BeginSpots();
    menu_CreateButtonSpots(StatsButtons);
    button_InstallList(StatsButtons);
    menu_SetEnterAction(stats_OnBack);
    menu_SetEscapeAction(stats_OnBack);
}

uint32_t stats_Update() { return mopt_UpdatePage(StatsButtons, 0); }

void stats_DrawScreen() {
    // Only the background waits for a redraw request; buttons, rows and headline are drawn on
    // every call.
    if (menu_redraw) {
        menu_DrawBackground();
        menu_redraw = 0;
    }
    menu_DrawButtons(StatsButtons);
    stats_DrawRows();
    mopt_DrawOptionLabels(StatsHeadline);
}

void stats_Draw() { mopt_DrawPage(stats_DrawScreen); }

const ModuleRecord StatsModule = {stats_Enter, stats_Update, stats_Draw, mainmenu_Leave, 0};
