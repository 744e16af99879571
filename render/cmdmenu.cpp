// The command menu (single player, key W or Scroll Lock): the ten wingman
// orders, each bright when its test on the player's aircraft, its wingman
// and its target holds now, dark otherwise. A digit of a bright order
// sends it and closes the menu.
#include <cstring>

#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/system/app.h"
#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "render/flight.h"
#include "render/pages.h"
#include "render/render.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"
#include "sim/server.h"

namespace {

// Draws the ten wingman orders and turns a digit key into one of them. Drawing and key handling
// both fetch the aircraft through menu_Aircraft and ask cmdmenu_OrderAvailable, which gathers the
// facts about wingman and target and lets order_Holds decide. Nothing is kept between calls, so an
// order may turn bright or dark from one frame to the next, and the key press tests it afresh.
enum : int32_t { TEXT_ORDER_FIRST = 309, TEXT_TITLE = 319, TEXT_NO_WINGMAN = 320 };
enum : uint32_t { KEY_ESCAPE = 27, KEY_MENU = 0x57, KEY_SCROLL_LOCK = 0x91 };
enum : uint8_t { STATE_AIRBORNE = 1, STATE_ON_GROUND = 2, SIDE_ENEMY = 4, SIDE_PLAYER = 2 };
enum : uint8_t { AI_FOLLOWING_ROUTE = 2, AI_FOLLOWING_LEADER = 4, AI_NONE = 0xFF };
constexpr int32_t kPanelX = 20, kPanelY = 30, kPanelH = 180, kTitleY = 42, kFirstY = 66, kRowStep = 12, kRowX = 32;

const char* game_Text(int32_t n) {
    const StringTableEntry* e = Game.text_table ? StrTab_Entry(n, Game.text_table) : nullptr;
    return e && e->text ? e->text : "";
}

// The player's aircraft as the server holds it: the menu reads it only in
// a single-player game whose server runs in this process.
DCB* menu_Aircraft() {
    if (!GameMode.single_player || !GameMode.local_client || !GameMode.server) return nullptr;
    return Server.player_object;
}

DCB* wingman_Of(const DCB* aircraft) {
    const DcbPlayer* a = Player_Aircraft(aircraft);
    return a ? a->wingman : nullptr;
}

// The wingman's AI state, or none when it is no AI aircraft.
uint8_t ai_State(const DCB* wingman) {
    // The record size is checked before the cast below, because ai_state may be read only from a
    // record at least as large as DcbAi.
    if (!wingman->pool || wingman->pool->record_size < sizeof(DcbAi) || (wingman->side_flags & SIDE_PLAYER))
        return AI_NONE;
    return static_cast<const DcbAi*>(wingman)->ai_state;
}

// Without a target both target flags are false; with one, exactly one of them is true.
struct OrderFacts {
    DCB* aircraft;
    DCB* wingman;
    bool airborne, grounded, enemy_target, other_target;
    uint8_t state;
};

// A wingman in some other AI state, AI_NONE included, fails here even with an enemy in reach.
bool hunts(const OrderFacts& f) {
    return (f.state == AI_FOLLOWING_LEADER || f.state == AI_FOLLOWING_ROUTE) && f.airborne &&
           Player_FindEnemyC(f.wingman) != nullptr;
}

// Orders 0 and 9 are dark while the wingman already does what they lead to. Orders 3 and 7 ask for
// not grounded instead of airborne, so a wingman with neither flag passes them. Orders 1 and 8
// make the same search, once from the wingman and once from the player's aircraft.
bool order_Holds(uint32_t order, const OrderFacts& f) {
    switch (order) {
    case 0: return f.airborne && f.state != AI_FOLLOWING_LEADER;
    case 1: return f.airborne && Player_FindWingmanC(f.wingman) != nullptr;
    case 2:
    case 4:
    case 5: return hunts(f);
    case 3: return f.enemy_target && !f.grounded;
    case 6: return f.other_target && f.airborne && Player_FindTargetsWingmanC(f.aircraft) != nullptr;
    case 7: return f.other_target && !f.grounded;
    case 8: return f.airborne && Player_FindWingmanC(f.aircraft) != nullptr;
    case 9: return f.airborne && f.state != AI_FOLLOWING_ROUTE;
    default: return false;
    }
}

// The bright form carries its own colour codes; the dark one has none and takes the colour passed
// when it is drawn.
void order_Label(uint32_t n, bool bright, char* out, size_t capacity) {
    Str_Format(bright ? "~0%d) ~5%s" : "%d) %s", out, capacity, (int32_t)n, game_Text(TEXT_ORDER_FIRST + (int32_t)n));
}

}  // namespace

bool cmdmenu_OrderAvailable(uint32_t order, const DCB* aircraft) {
    DCB* wingman = wingman_Of(aircraft);
    // This test must come before aircraft is read below: a wingman can be found only through an
    // existing aircraft.
    if (!wingman || order >= CMDMENU_ORDERS) return false;
    const DCB* target = aircraft->target;
    OrderFacts f{const_cast<DCB*>(aircraft),
                 wingman,
                 (wingman->state_flags & STATE_AIRBORNE) != 0,
                 (wingman->state_flags & STATE_ON_GROUND) != 0,
                 target && (target->side_flags & SIDE_ENEMY),
                 target && !(target->side_flags & SIDE_ENEMY),
                 ai_State(wingman)};
    return order_Holds(order, f);
}

int32_t cmdmenu_Width() {
    const BitmapFont* font = &FlightFonts[LFONT_ARIAL11];
    int32_t widest = Font_TextWidth(game_Text(TEXT_NO_WINGMAN), font);
    char line[TEXT_SCRATCH_SIZE];
    for (uint32_t n = 0; n < CMDMENU_ORDERS; n++) {
        // Measured in the bright form for all orders, so the panel keeps its width when orders
        // change.
        order_Label(n, true, line, sizeof line);
        const int32_t w = Font_TextWidth(line, font);
        if (w > widest) widest = w;
    }
    // The rows start 12 pixels inside the panel (32 - 20), and 24 leaves the same on the right.
    return widest + 24;
}

void cmdmenu_Draw() {
    if (!Viewport.frame) return;
    const int32_t w = cmdmenu_Width();
    blit_SetDest(Viewport.frame, Viewport.pitch);
    blit_DrawPanel(kPanelX, kPanelY, w, kPanelH, 5);
    const BitmapFont* key11 = &FlightFonts[LFONT_KEY11];
    const BitmapFont* arial = &FlightFonts[LFONT_ARIAL11];
    const char* title = game_Text(TEXT_TITLE);
    // Centres the title: with a panel 300 wide and a title of 100, it starts at 150 - 50 + 20 =
    // 120.
    Font_DrawShadowed(title, key11, (w >> 1) - (Font_TextWidth(title, key11) >> 1) + kPanelX, kTitleY,
                      Render.named_colors[RENDER_WHITE], 1);
    const DCB* aircraft = menu_Aircraft();
    if (!wingman_Of(aircraft)) {
        const char* none = game_Text(TEXT_NO_WINGMAN);
        Font_DrawShadowed(none, arial, (w >> 1) - (Font_TextWidth(none, arial) >> 1) + kPanelX, kFirstY,
                          Render.named_colors[RENDER_RED], 1);
        return;
    }
    const uint8_t black = Render.named_colors[RENDER_BLACK];
    char line[TEXT_SCRATCH_SIZE];
    for (uint32_t n = 0; n < CMDMENU_ORDERS; n++) {
        const bool bright = cmdmenu_OrderAvailable(n, aircraft);
        order_Label(n, bright, line, sizeof line);
        // The last row lies at 66 + 12 * 9 = 174, inside the panel's bottom edge at 210.
        const int32_t y = kFirstY + kRowStep * (int32_t)n;
        if (bright) Font_DrawShadowed(line, arial, kRowX, y, black, 4);
        else Font_DrawString(line, arial, kRowX, y, black, 1);
    }
}

void cmdmenu_HandleKey() {
    if (FlightKey.last_key == KEY_ESCAPE || FlightKey.last_key == KEY_MENU || FlightKey.last_char == KEY_SCROLL_LOCK) {
        FlightDisplay_ClosePage();
        return;
    }
    const DCB* aircraft = menu_Aircraft();
    const uint8_t c = FlightKey.last_char;
    if (!wingman_Of(aircraft) || c < '0' || c > '9') return;
    const uint32_t order = (uint32_t)(c - '0');
    // The digit of a dark order is ignored and the menu stays open.
    if (!cmdmenu_OrderAvailable(order, aircraft)) return;
    Player_WingmanOrderC(order);
    FlightDisplay_ClosePage();
}
