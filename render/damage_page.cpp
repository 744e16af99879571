// The damage list: the aircraft's fourteen systems with their state, the
// full-screen form of cockpit page 1.
#include "engine/draw/font.h"
#include "engine/files/strtab.h"
#include "render/cockpit.h"
#include "render/render.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"

namespace {

// Draws a title and below it a row per aircraft system, the label at the left and the state flush
// right. dmglist_Draw passes a y down the page: each helper draws at the y it gets and returns the
// y of the next row, also when its text is not found. Texts are looked up by number in
// Game.text_table, and DamageLines ties each damage flag to its label and fixes the row order.
constexpr int32_t kTitleText = 349;
constexpr int32_t kIntactText = 340;
constexpr int32_t kDamagedText = 341;
constexpr int32_t kLinkLostText = 353;
constexpr int32_t kTitleY = 130;
constexpr int32_t kLabelX = 170;
constexpr int32_t kStateRight = 476;
constexpr int32_t kViewCentre = 320;

const char* list_Text(int32_t number) {
    if (!Game.text_table) return nullptr;
    const StringTableEntry* e = StrTab_Entry(number, Game.text_table);
    return e && e->text ? e->text : nullptr;
}

}  // namespace

// The link must stay first: dmglist_Draw picks its own state text by row index 0, not by the flag.
const DamageLine DamageLines[DAMAGE_LINES] = {
    {DAMAGE_LINK, 342},        {DAMAGE_RADAR, 343},       {DAMAGE_WEAPONS, 344},     {DAMAGE_DISPLAYS, 345},
    {DAMAGE_FUEL_LEAK, 346},   {DAMAGE_FLAPS, 347},       {DAMAGE_AILERONS, 348},    {DAMAGE_RUDDER, 351},
    {DAMAGE_ELEVATOR, 350},    {DAMAGE_AIRBRAKE, 352},    {DAMAGE_LEFT_ENGINE, 354}, {DAMAGE_RIGHT_ENGINE, 355},
    {DAMAGE_BOMB_SIGHT, 356},  {DAMAGE_DISPENSER, 357},
};

int32_t dmglist_DrawTitle(int32_t text, uint8_t colour, int32_t y) {
    const BitmapFont* font = &FlightFonts[LFONT_ARIAL11];
    if (const char* t = list_Text(text))
        Font_DrawShadowed(t, font, kViewCentre - Font_TextWidth(t, font) / 2, y, colour, 1);
    return y + 24;
}

// A null flag counts as 0, which gives the intact text in green. The state is right-aligned: a
// text 40 pixels wide starts at 436 and ends at 476.
int32_t dmglist_DrawLine(int32_t label, const uint32_t* flag, int32_t y, int32_t damaged_text) {
    const BitmapFont* font = &FlightFonts[LFONT_ARIAL11];
    const uint8_t green = Render.named_colors[RENDER_LIGHT_GREEN];
    if (const char* t = list_Text(label)) Font_DrawString(t, font, kLabelX, y, green, 1);
    const uint32_t value = flag ? *flag : 0;
    const char* state = list_Text(value == 1 ? damaged_text : kIntactText);
    if (state)
        Font_DrawString(state, font, kStateRight - Font_TextWidth(state, font), y,
                        value ? Render.named_colors[RENDER_RED] : green, 1);
    return y + 12;
}

// The title at 130 returns 154, so row i lands at 154 + 12 * i and the fourteenth at 310.
void dmglist_Draw() {
    int32_t y = dmglist_DrawTitle(kTitleText, Render.named_colors[RENDER_LIGHT_GREEN], kTitleY);
    for (int32_t i = 0; i < DAMAGE_LINES; i++) {
        const DamageLine& line = DamageLines[i];
        y = dmglist_DrawLine(line.label, &OwnAircraft.damage[line.flag], y, i == 0 ? kLinkLostText : kDamagedText);
    }
}
