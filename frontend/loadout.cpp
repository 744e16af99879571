// The loadout screen. Three weapon rows, each with the count on the rack
// and the count left in the campaign's stock; twenty hardpoints on the
// aircraft's front view. A weapon moves between stock and rack one at a
// time, so loaded + stock of a row never changes while the screen is up.
#include "frontend/loadout.h"

#include <cstdio>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/catalog.h"
#include "frontend/mainmenu.h"
#include "frontend/menukit.h"
#include "frontend/options.h"
#include "frontend/pilot.h"
#include "render/render.h"
#include "sim/game.h"
#include "sim/mission.h"

// The second value is the kind. It counts from 1 because stock_Of and loadout_Of index the pilot's
// arrays with kind - 1. The empty last row has kind 0 and must never reach them; the loops stop at
// LOADOUT_ROWS.
LoadoutRow LoadoutRows[LOADOUT_ROWS + 1] = {
    {150, 1, LOADOUT_CAT1, 0, 0, 166, 0, 0},
    {135, 2, LOADOUT_CAT2, 0, 0, 167, 0, 0},
    {138, 3, LOADOUT_CAT4, 0, 0, 168, 0, 0},
    {},
};
LoadoutHardpoint LoadoutHardpoints[LOADOUT_HARDPOINTS];
LoadoutState Loadout;

namespace {

// x and y are the centre of the weapon's mark, measured from the corner of the aircraft picture.
// The mask holds one bit per category the place accepts. The links are indexes of the two
// hardpoints a big weapon here blocks, or -1 for none.
struct HardpointPlace {
    int32_t x, y;
    uint32_t mask;
    int32_t link_a, link_b;
};
// The order is the loading order, since searches take the lowest free index. The places whose mask
// has LOADOUT_EXTRA must stay at the end, because loadout_FindHardpoint gives up at the first
// matching one while extra is off. A link is an index into this same table, so moving a row means
// changing the links too: place 8 blocks 4 and 5, place 9 blocks 6 and 7.
constexpr HardpointPlace kPlaces[LOADOUT_HARDPOINTS] = {
    {107, 117, 1, -1, -1},  {211, 117, 1, -1, -1},  {126, 137, 3, -1, -1},  {192, 137, 3, -1, -1},
    {111, 137, 3, -1, -1},  {207, 137, 3, -1, -1},  {96, 137, 3, -1, -1},   {222, 137, 3, -1, -1},
    {143, 137, 4, 4, 5},    {175, 137, 4, 6, 7},    {81, 137, 11, -1, -1},  {237, 137, 11, -1, -1},
    {66, 137, 11, -1, -1},  {252, 137, 11, -1, -1}, {51, 137, 11, -1, -1},  {267, 137, 11, -1, -1},
    {36, 137, 11, -1, -1},  {282, 137, 11, -1, -1}, {143, 154, 12, -1, -1}, {175, 154, 12, -1, -1},
};

uint32_t* stock_Of(uint32_t kind) { return &Pilot.campaign.stocks[kind - 1]; }
uint32_t* loadout_Of(uint32_t kind) { return &Pilot.loadout[kind - 1]; }

bool row_Valid(uint32_t row) { return row < LOADOUT_ROWS; }

// Frees the two hardpoints a big weapon blocks when they hold nothing.
void unblock_Links(const LoadoutHardpoint& h) {
    for (int32_t l : {h.link_a, h.link_b}) {
        if (l < 0) continue;
        LoadoutHardpoint& b = LoadoutHardpoints[l];
        if (b.occupied && b.category == 0) b.occupied = 0, b.kind = 0;
    }
}

}  // namespace

// Leaves the row counts as they are, so a caller must also reset loaded, as loadout_Setup and
// loadout_Default do, or the counts and the hardpoints disagree.
void loadout_ClearHardpoints() {
    for (uint32_t i = 0; i < LOADOUT_HARDPOINTS; i++) {
        const HardpointPlace& p = kPlaces[i];
        LoadoutHardpoints[i] = {p.x, p.y, p.mask, 0, 0, 0, 1, i, p.link_a, p.link_b};
    }
}

// Returns the lowest free index from start on that accepts the category, or -1. It changes
// nothing, so loadout_CanLoad can use it as a test.
int32_t loadout_FindHardpoint(uint32_t category, int32_t start) {
    if (start < 0) start = 0;
    for (int32_t i = start; i < (int32_t)LOADOUT_HARDPOINTS; i++) {
        const LoadoutHardpoint& h = LoadoutHardpoints[i];
        if (h.occupied || !h.available || !(h.mask & category)) continue;
        // Every later place that accepts this category is an extra one too, so the search can end
        // here.
        if ((h.mask & LOADOUT_EXTRA) && !Loadout.extra) return -1;
        // With extra off, a big weapon needs both linked hardpoints free. If place 4 is taken,
        // place 8 is passed over and place 9 is tried.
        if (category == LOADOUT_CAT4 && !Loadout.extra) {
            const bool a_free = h.link_a < 0 || !LoadoutHardpoints[h.link_a].occupied;
            const bool b_free = h.link_b < 0 || !LoadoutHardpoints[h.link_b].occupied;
            if (!a_free || !b_free) continue;
        }
        return i;
    }
    return -1;
}

// Moves one weapon from stock to the rack. Both the place and the stock are checked before
// anything changes, so a return of 0 leaves the state untouched.
int loadout_LoadOne(uint32_t row) {
    if (!row_Valid(row)) return 0;
    LoadoutRow& r = LoadoutRows[row];
    const int32_t i = loadout_FindHardpoint(r.category, 0);
    if (i < 0 || r.stock == 0) return 0;
    r.stock--;
    r.loaded++;
    LoadoutHardpoint& h = LoadoutHardpoints[i];
    // Occupied with category 0 keeps other weapons off the linked places, while drawing, counting
    // and compacting skip them. With extra on nothing is blocked.
    if (r.category == LOADOUT_CAT4 && !Loadout.extra)
        for (int32_t l : {h.link_a, h.link_b})
            if (l >= 0) LoadoutHardpoints[l].occupied = 1, LoadoutHardpoints[l].category = 0;
    h.occupied = 1;
    h.category = r.category;
    h.kind = r.kind;
    Loadout.full_redraw = 1;
    return 1;
}

// Moves at most one weapon, from the highest place that can give one up to the lowest free place
// that accepts it. If places 0, 2 and 3 hold category 1 and place 1 is free, the weapon at 3 goes
// to 1. Row counts do not change. Returns 1 if something moved.
int loadout_Compact() {
    for (int32_t i = (int32_t)LOADOUT_HARDPOINTS - 1; i >= 0; i--) {
        LoadoutHardpoint& h = LoadoutHardpoints[i];
        // Big weapons stay put, since moving one would mean moving its blocked links as well; the
        // category 0 marks are not weapons.
        if (!h.available || !h.occupied || h.category == 0 || h.category == LOADOUT_CAT4) continue;
        for (int32_t j = 0; j < i; j++) {
            LoadoutHardpoint& d = LoadoutHardpoints[j];
            if (d.occupied || !d.available || !(d.mask & h.category)) continue;
            if ((d.mask & LOADOUT_EXTRA) && !Loadout.extra) continue;
            d.occupied = 1, d.category = h.category, d.kind = h.kind;
            h.occupied = 0, h.category = 0, h.kind = 0;
            return 1;
        }
    }
    return 0;
}

// Takes the weapon at the highest index, the reverse of the loading order, then lets
// loadout_Compact fill the gap. The match is by category, which works because each row has a
// category of its own.
int loadout_UnloadOne(uint32_t row) {
    if (!row_Valid(row)) return 0;
    LoadoutRow& r = LoadoutRows[row];
    for (int32_t i = (int32_t)LOADOUT_HARDPOINTS - 1; i >= 0; i--) {
        LoadoutHardpoint& h = LoadoutHardpoints[i];
        if (!h.available || !h.occupied || h.category != r.category) continue;
        h.occupied = 0, h.category = 0, h.kind = 0;
        // The links are still valid here: clearing the hardpoint resets only its occupied,
        // category and kind fields.
        if (r.category == LOADOUT_CAT4 && !Loadout.extra) unblock_Links(h);
        // Stock grows only when loaded shrinks, which keeps their sum constant.
        if (r.loaded > 0) r.loaded--, r.stock++;
        loadout_Compact();
        Loadout.full_redraw = 1;
        return 1;
    }
    return 0;
}

// Blocked places have category 0, so they are not counted for a real category.
uint32_t loadout_CountHung(uint32_t category) {
    uint32_t n = 0;
    for (const LoadoutHardpoint& h : LoadoutHardpoints) n += h.occupied && h.category == category;
    return n;
}

// Rebuilds the rack from the pilot's record. Rack and stock are first pooled as stock, and each
// weapon is then loaded again through loadout_LoadOne. A stock of 10 with 4 on the rack starts as
// 14 and ends as 10 and 4.
void loadout_Setup() {
    loadout_ClearHardpoints();
    const BitmapFont* font = &MenuFonts[MFONT_ERIE12W_];
    for (uint32_t r = 0; r < LOADOUT_ROWS; r++) {
        LoadoutRow& row = LoadoutRows[r];
        // Counts from a pilot file are outside input: the sum is held below
        // the top so no weapon is made from an overflow.
        const uint64_t total = (uint64_t)*stock_Of(row.kind) + *loadout_Of(row.kind);
        row.stock = total > 0xFFFFu ? 0xFFFFu : (uint32_t)total;
        row.loaded = 0;
        // Stops at the first weapon that finds no place or no stock. What did not fit stays in
        // stock, and a huge count from the record cannot keep the loop running.
        for (uint32_t n = *loadout_Of(row.kind); n > 0; n--)
            if (!loadout_LoadOne(r)) break;
        const StringTableEntry* e = Game.text_table ? StrTab_GetEntry(Game.text_table, (int32_t)row.text) : nullptr;
        row.name_width = e && e->text ? Font_TextWidth(e->text, font) : 0;
        row.line_height = menu_FontHeight(&MenuFonts[MFONT_SMALL640]);
    }
}

// Puts the whole rack back into stock, then loads what the current mission asks for, as far as
// stock and places allow.
void loadout_Default() {
    loadout_ClearHardpoints();
    for (uint32_t r = 0; r < LOADOUT_ROWS; r++) {
        LoadoutRow& row = LoadoutRows[r];
        row.stock += row.loaded;
        row.loaded = 0;
    }
    const MissionCatalogEntry* e = qckmis_CurrentEntry();
    for (uint32_t r = 0; r < LOADOUT_ROWS; r++) {
        LoadoutRow& row = LoadoutRows[r];
        // Without a catalog entry nothing is wanted, so the rack ends up empty and all weapons are
        // in stock.
        const uint32_t wanted = e ? e->header[MHDR_LOADOUT + row.kind - 1] : 0;
        // The break is needed: with no free place left, loaded would stay below wanted and the
        // loop would never end.
        while (row.loaded < wanted && row.stock > 0)
            if (!loadout_LoadOne(r)) break;
    }
    Loadout.full_redraw = 1;
}

void loadout_SetExtra(uint32_t on) {
    // Set before the rest, because loadout_Compact, loadout_FindHardpoint and loadout_LoadOne all
    // read it.
    Loadout.extra = on ? 1 : 0;
    Settings.extra_hardpoints = (int32_t)Loadout.extra;
    if (on) {
        // The links of big weapons no longer block anything, so their marks are removed and one
        // weapon may move down into the freed room.
        for (const LoadoutHardpoint& h : LoadoutHardpoints)
            if (h.occupied && h.category == LOADOUT_CAT4 && !(h.mask & LOADOUT_EXTRA)) unblock_Links(h);
        loadout_Compact();
    } else {
        // Weapons may sit on places that are no longer allowed, so the rack is rebuilt from the
        // mission's default; the player's own choice is lost.
        loadout_Default();
        Loadout.hovered = -1;
    }
    Loadout.full_redraw = 1;
}

// Until this runs, changes live only in LoadoutRows. loadout_OnFly and loadout_OnBack call it
// before they leave.
void loadout_Store() {
    for (uint32_t r = 0; r < LOADOUT_ROWS; r++) {
        const LoadoutRow& row = LoadoutRows[r];
        *loadout_Of(row.kind) = row.loaded;
        *stock_Of(row.kind) = row.stock;
    }
}

// Makes the same tests as loadout_LoadOne without moving anything. The row check comes first so
// that a bad row never indexes the array.
int loadout_CanLoad(uint32_t row) {
    return row_Valid(row) && LoadoutRows[row].stock > 0 && loadout_FindHardpoint(LoadoutRows[row].category, 0) >= 0;
}
int loadout_CanUnload(uint32_t row) { return row_Valid(row) && LoadoutRows[row].loaded > 0; }

// ------------------------------------------------------------ the screen

namespace {

void on_Back(HotSpot*, uint32_t) { loadout_OnBack(); }
void on_Fly(HotSpot*, uint32_t) { loadout_OnFly(); }
void on_Default(HotSpot*, uint32_t) { loadout_Default(); }
// The button kit hands its own argument to a routine: one routine per row.
template <uint32_t Row>
void on_Load(HotSpot*, uint32_t) {
    loadout_LoadOne(Row);
}
template <uint32_t Row>
void on_Unload(HotSpot*, uint32_t) {
    loadout_UnloadOne(Row);
}
// Both arrow buttons call this, and either one simply flips the state.
void on_Extra(HotSpot*, uint32_t) { loadout_SetExtra(!Loadout.extra); }

MenuButton MainButtons[] = {
    {109, on_Back, 0, nullptr, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {175, on_Fly, 0, nullptr, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {238, mainmenu_OnMainMenuButton, 0, nullptr, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {141, on_Default, 0, nullptr, 8, 0, 0, 2, 0, 0, 0, 0, 0, 0},
    {160, on_Extra, 0, nullptr, 2, 0, 0, 5, 0, 0, 0, 0, 1, 0},
    {161, on_Extra, 0, nullptr, 1, 0, 0, 5, 0, 0, 0, 0, 1, 0},
    {},
};

// Per row: unload (left arrow) and load (right arrow), both repeating.
MenuButton RowButtons[] = {
    {152, on_Unload<0>, 0, nullptr, 2, 0, 0, 5, 0, 0, 0, 0, 1, 0},
    {153, on_Load<0>, 0, nullptr, 1, 0, 0, 5, 0, 0, 0, 0, 1, 0},
    {136, on_Unload<1>, 1, nullptr, 2, 0, 0, 5, 0, 0, 0, 0, 1, 0},
    {137, on_Load<1>, 1, nullptr, 1, 0, 0, 5, 0, 0, 0, 0, 1, 0},
    {139, on_Unload<2>, 2, nullptr, 2, 0, 0, 5, 0, 0, 0, 0, 1, 0},
    {140, on_Load<2>, 2, nullptr, 1, 0, 0, 5, 0, 0, 0, 0, 1, 0},
    {},
};

// The option's current value is a copy of Loadout.extra, refreshed in loadout_Enter and
// loadout_Update.
OptionRecord ExtraOption[] = {
    {{148, 149}, 2, 0, nullptr, nullptr, 404, 400, 556, 420, &MenuFonts[MFONT_ERIE12W_]},
    {},
};
OptionRecord Headlines[] = {
    {{154}, 1, 0, nullptr, nullptr, 67, 0, 312, 58, &MenuFonts[MFONT_ERIE21W_]},
    {{155}, 1, 0, nullptr, nullptr, 67, 25, 312, 78, &MenuFonts[MFONT_ERIE21W_]},
    {},
};

// The page ends at x = 27 + 320 = 347, ten pixels left of the description panel. The panel's plain
// fallback reuses kPageH as its height.
constexpr int32_t kPageX = 27, kPageY = 238, kPageW = 320, kPageH = 162;
constexpr int32_t kPanelX = 357, kPanelY = 238;

// A picture that failed to load is null with size 0, and the drawing code tests each pointer
// before use. The description array is the work buffer Font_WrapText fills on each draw.
struct LoadoutArt {
    uint8_t* aircraft;
    int32_t aircraft_w, aircraft_h;
    uint8_t* pips[3];  // categories 1, 2 and 4
    int32_t pip_w[3], pip_h[3];
    uint8_t* page;     // the list page's frame
    int32_t page_w, page_h;
    uint8_t* panel;
    int32_t panel_w, panel_h;
    char description[768];
} g_art;

// Returns null without a text table, and callers must also expect null for an entry.
const StringTableEntry* text_Entry(uint32_t n) {
    return Game.text_table ? StrTab_GetEntry(Game.text_table, (int32_t)n) : nullptr;
}

// LoadedImage describes the latest picture only, so the size is copied out before another load
// replaces it.
uint8_t* load_Picture(const char* name, int32_t* w, int32_t* h) {
    uint8_t* p = pcx_LoadImage(name);
    *w = p ? (int32_t)LoadedImage.width : 0;
    *h = p ? (int32_t)LoadedImage.height : 0;
    return p;
}

// A full redraw is asked for only when the row changes. It repaints the background, which removes
// the previous description.
void on_RowEnter(HotSpot*, uint32_t row) {
    if (Loadout.hovered != (int32_t)row) Loadout.full_redraw = 1;
    Loadout.hovered = (int32_t)row;
}
void on_AwayEnter(HotSpot*, uint32_t) {
    if (Loadout.hovered != -1) Loadout.full_redraw = 1;
    Loadout.hovered = -1;
}

void loadout_UpdateButtons() {
    for (MenuButton* b = RowButtons; b->text; b++) {
        // Only the disabled state is lifted, so a button that is in another state, such as being
        // held down, keeps it while its move is still possible.
        if (b->state == BUTTON_DISABLED) b->state = BUTTON_NORMAL;
        // Relies on the order of RowButtons: two per row, unload first. Index 4 is the unload
        // button of row 2 and index 5 its load button.
        const uint32_t row = (uint32_t)(b - RowButtons) / 2;
        const bool can = (b - RowButtons) % 2 ? loadout_CanLoad(row) : loadout_CanUnload(row);
        if (!can) b->state = BUTTON_DISABLED;
    }
}

// Centres in both directions: a text 16 wide in a box from 100 to 140 starts at 100 + (40 - 16) /
// 2 = 112.
void draw_Centred(const char* s, const BitmapFont* font, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t w = Font_TextWidth(s, font), h = menu_FontHeight(font);
    Font_DrawString(s, font, x0 + (x1 - x0 - w) / 2, y0 + (y1 - y0 - h) / 2, Render.named_colors[RENDER_WHITE], 1);
}

void loadout_DrawAircraft() {
    if (!g_art.aircraft) return;
    blit_SetSource(g_art.aircraft, g_art.aircraft_w);
    blit_SetDest(Viewport.frame, 640);
    blit_CopyTransparent(28, 65, g_art.aircraft_w, g_art.aircraft_h, 0, 0);
    for (const LoadoutHardpoint& h : LoadoutHardpoints) {
        // Blocked places are occupied but hold no weapon, so they get no mark.
        if (!h.available || !h.occupied || h.category == 0) continue;
        const int k = h.category == LOADOUT_CAT1 ? 0 : h.category == LOADOUT_CAT2 ? 1 : 2;
        if (!g_art.pips[k]) continue;
        blit_SetSource(g_art.pips[k], g_art.pip_w[k]);
        // 28, 65 is the corner of the aircraft picture on the screen. A mark 10 wide for a place
        // at x = 107 starts at 28 + 107 - 5 = 130.
        blit_CopyTransparent(28 + h.x - g_art.pip_w[k] / 2, 65 + h.y - g_art.pip_h[k] / 2, g_art.pip_w[k],
                             g_art.pip_h[k], 0, 0);
    }
}

// Runs on every draw, not only on a full redraw. Painting the page first wipes the old numbers, so
// changed counts never print over each other.
void loadout_DrawRows() {
    blit_SetDest(Viewport.frame, 640);
    if (g_art.page) {
        blit_SetSource(g_art.page, g_art.page_w);
        blit_CopyTransparent(kPageX, kPageY, g_art.page_w < kPageW ? g_art.page_w : kPageW,
                             g_art.page_h < kPageH ? g_art.page_h : kPageH, 0, 0);
    } else {
        blit_DrawPanel(kPageX, kPageY, kPageW, kPageH, 12);
    }
    const uint8_t white = Render.named_colors[RENDER_WHITE];
    const StringTableEntry* name_at = text_Entry(143);
    const StringTableEntry* name_y = text_Entry(144);
    const StringTableEntry* top = text_Entry(145);
    const StringTableEntry* bottom = text_Entry(142);
    const StringTableEntry* loaded_l = text_Entry(146);
    const StringTableEntry* loaded_r = text_Entry(147);
    const StringTableEntry* stock_l = text_Entry(164);
    const StringTableEntry* stock_r = text_Entry(165);
    const StringTableEntry* label = text_Entry(163);
    // These entries serve only as positions, some for x and some for y. If one is missing, the
    // page stays empty; a missing label costs only the label.
    if (!name_at || !name_y || !top || !bottom || !loaded_l || !loaded_r || !stock_l || !stock_r) return;
    for (uint32_t r = 0; r < LOADOUT_ROWS; r++) {
        const LoadoutRow& row = LoadoutRows[r];
        const int32_t dy = kPageY + LOADOUT_ROW_SPACING * (int32_t)r;
        const StringTableEntry* name = text_Entry(row.text);
        if (name && name->text)
            Font_DrawString(name->text, &MenuFonts[MFONT_ERIE12W], kPageX + name_at->x, dy + name_y->y, white, 1);
        if (label && label->text) {
            // Right-aligned: the text ends at the entry's x, whatever its width.
            const int32_t w = Font_TextWidth(label->text, &MenuFonts[MFONT_ERIE12W_]);
            Font_DrawString(label->text, &MenuFonts[MFONT_ERIE12W_], kPageX + label->x - w, dy + label->y, 0, 0);
        }
        char n[16];
        std::snprintf(n, sizeof n, "%u", (unsigned)row.loaded);
        draw_Centred(n, &MenuFonts[MFONT_ERIE15W_], kPageX + loaded_l->x, dy + top->y, kPageX + loaded_r->x,
                     dy + bottom->y);
        std::snprintf(n, sizeof n, "%u", (unsigned)row.stock);
        draw_Centred(n, &MenuFonts[MFONT_ERIE15W_], kPageX + stock_l->x, dy + top->y, kPageX + stock_r->x,
                     dy + bottom->y);
    }
}

void loadout_DrawDescription() {
    if (Loadout.hovered < 0 || Loadout.hovered >= (int32_t)LOADOUT_ROWS) return;
    blit_SetDest(Viewport.frame, 640);
    if (g_art.panel) {
        blit_SetSource(g_art.panel, g_art.panel_w);
        blit_CopyTransparent(kPanelX, kPanelY, g_art.panel_w, g_art.panel_h, 0, 0);
    } else {
        blit_DrawPanel(kPanelX, kPanelY, 256, kPageH, 12);
    }
    const StringTableEntry* a = text_Entry(156);
    const StringTableEntry* b = text_Entry(157);
    const StringTableEntry* d = text_Entry(LoadoutRows[Loadout.hovered].description);
    // Entries 156 and 157 are the upper left and lower right corners of the text, in screen
    // coordinates. The box must have a positive size before it is narrowed to 16 bits below.
    if (!a || !b || !d || !d->text || b->x <= a->x || b->y <= a->y) return;
    const BitmapFont* font = &MenuFonts[MFONT_SMALL640];
    const int32_t line_height = menu_FontHeight(font);
    TextBlock block{};
    block.lines = g_art.description;
    block.lines_size = sizeof g_art.description;
    block.max_width = (uint16_t)(b->x - a->x);
    block.x = (uint16_t)a->x;
    block.y = (uint16_t)a->y;
    block.line_spacing = (uint16_t)line_height;
    Font_WrapText(d->text, font, &block);
    // The last argument is the number of whole lines that fit: a box 100 high with lines of 12
    // gives 8.
    Font_DrawTextBlock(&block, font, Render.named_colors[RENDER_WHITE], 4, 0, (b->y - a->y) / line_height);
}

}  // namespace

void loadout_OnFly() {
    // Once the screen is being left, a second click or key press must not store or pick a next
    // module again.
    if (menu_leave_now) return;
    loadout_Store();
    misbrief_Fly();
}

void loadout_OnBack() {
    if (menu_leave_now) return;
    loadout_Store();
    ModuleRunner.next = &MisBriefModule;
    menu_leave_now = 1;
}

void loadout_DrawScreen() {
    // Background and aircraft are repainted only on request. Code that changes the hardpoints or
    // the hovered row must therefore set full_redraw, or the old picture stays.
    if (menu_redraw || Loadout.full_redraw) {
        menu_DrawBackground();
        loadout_DrawAircraft();
        menu_redraw = 0;
        Loadout.full_redraw = 0;
    }
    // Comes before the buttons, since the page would otherwise cover those lying on it.
    loadout_DrawRows();
    menu_DrawButtons(MainButtons);
    if (!MenuScroll.animating) menu_DrawButtons(RowButtons);
    loadout_DrawDescription();
    mopt_DrawOptionLabels(ExtraOption);
    mopt_DrawOptionLabels(Headlines);
}

namespace {

void loadout_Enter() {
    menu_EnterScreen();
    trans_SetDrawRoutine(loadout_DrawScreen);
    menu_screen_anchor = mem_Alloc(0, 4, 0, "LOADOUT_MODULE_ANCHOR");
    Game.text_table = StrTab_Load("Q47MENU.BIN");
    menu_background = mopt_LoadScreenPicture("loadout.pcx");
    // The picture file is absent but a background exists, so a headline panel is painted into that
    // background once.
    if (menu_background && !pcx_ProbeImage("loadout.pcx")) {
        // The backdrop in its place: a panel behind the headline too.
        uint8_t* frame = Viewport.frame;
        // Points at the background only while the panel is drawn, and must be restored or later
        // drawing would end up in the background picture.
        Viewport.frame = menu_background;
        blit_SetDest(menu_background, 640);
        BlitParams.dst_x = 20, BlitParams.dst_y = 4, BlitParams.width = 340, BlitParams.height = 62;
        Blit_FillRect(pal_NearestColor(14, 24, 46));
        blit_SetDest(menu_background, 640);
        blit_DrawPanel(20, 4, 340, 62, 8);
        Viewport.frame = frame;
    }
    menu_font = &MenuFonts[MFONT_ERIE15W_];
    g_art = LoadoutArt{};
    g_art.pips[0] = load_Picture("smpip.pcx", &g_art.pip_w[0], &g_art.pip_h[0]);
    g_art.pips[1] = load_Picture("medpip.pcx", &g_art.pip_w[1], &g_art.pip_h[1]);
    g_art.pips[2] = load_Picture("bigpip.pcx", &g_art.pip_w[2], &g_art.pip_h[2]);
    g_art.panel = load_Picture("loadout2.pcx", &g_art.panel_w, &g_art.panel_h);
    g_art.aircraft = load_Picture("q47front.pcx", &g_art.aircraft_w, &g_art.aircraft_h);
    g_art.page = load_Picture("loscroll.pcx", &g_art.page_w, &g_art.page_h);
    // The rack is first filled with extra off. loadout_SetExtra then applies the saved setting,
    // lifting the marks big weapons left on their links.
    Loadout.extra = 0;
    Loadout.hovered = -1;
    loadout_Setup();
    if (Settings.extra_hardpoints) loadout_SetExtra(1);
    ExtraOption[0].current = Loadout.extra;
    hotspot_InitSet(&MenuHotSpots);
    hotspot_Attach();
    hotspot_SetRepeatInterval(&MenuHotSpots, 8);
    cursor_SetMoveCallback(&MenuHotSpots, nullptr);
    // Covers the whole screen, so entering it away from the rows clears the hovered row.
    HotSpot* away = hotspot_Create(&MenuHotSpots, 0, 0, 640, 480, nullptr);
    hotspot_AddHandler(away, HS_ENTER, on_AwayEnter, 0);
    const StringTableEntry* hover = text_Entry(159);
    // Without entry 159 no row spots are made, so no description appears. Each spot ends one pixel
    // before the next begins, which keeps the rows from overlapping.
    for (uint32_t r = 0; hover && r < LOADOUT_ROWS; r++) {
        const int32_t y = hover->y + LOADOUT_ROW_SPACING * (int32_t)r;
        HotSpot* s = hotspot_Create(&MenuHotSpots, hover->x, y, hover->x + 319, y + LOADOUT_ROW_SPACING - 1, nullptr);
        hotspot_AddHandler(s, HS_ENTER, on_RowEnter, r);
    }
    menu_CreateButtonSpots(MainButtons);
    menu_CreateButtonSpots(RowButtons);
    button_InstallList(MainButtons);
    button_InstallList(RowButtons);
    loadout_UpdateButtons();
    Loadout.full_redraw = 1;
    menu_SetEnterAction(loadout_OnFly);
    menu_SetEscapeAction(loadout_OnBack);
}

uint32_t loadout_Update() {
    sys_PumpMessages();
    menu_HandleKeys();
    if (menu_leave_now) return 1;
    if (button_repeat_armed) hotspot_RepeatTick(&MenuHotSpots);
    // A button handler can flip extra during the updates below; the label's copy is then brought
    // up to date.
    const uint32_t before = Loadout.extra;
    button_UpdateList(MainButtons);
    button_UpdateList(RowButtons);
    if (before != Loadout.extra) ExtraOption[0].current = Loadout.extra;
    trans_Tick();
    // Runs after the handlers, so the arrows reflect the weapons just moved.
    loadout_UpdateButtons();
    return 0;
}

void loadout_Draw() {
    menu_DrawFrame(loadout_DrawScreen);
}

}  // namespace

// Leaving goes through the shared mainmenu_Leave, which is why the anchor is kept in
// menu_screen_anchor and not in a variable of this screen.
const ModuleRecord LoadoutModule = {loadout_Enter, loadout_Update, loadout_Draw, mainmenu_Leave, 0};
