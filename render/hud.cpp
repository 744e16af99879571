// Head-up display: the message entry with its four-line ring and the
// message log, the message band and the outcome line, and the checks the
// weapons and the flight model ask of the HUD (bomb attitude, bomb hit
// prediction, the landing base ahead).
#include "render/hud.h"

#include <cstring>

#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/system/app.h"
#include "engine/system/sysmgr.h"
#include "render/chat.h"
#include "render/flight.h"
#include "render/hud_local.h"
#include "render/render.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"
#include "sim/relations.h"
#include "sim/weapons.h"

// Takes in pilot messages, shows them for a while, and answers questions about bomb release and
// landing. A message is formatted once in a shared buffer, then copied to the long log and to the
// four-line ring. Hud_DrawMessages draws the ring until HUD_SHOW_TICKS have passed since the
// newest message, then empties the visible part while the stored lines stay readable through
// hud_RecentMessage. Hud_Reset clears the ring but leaves the log alone. Of the checks, only the
// landing search writes to Hud.
HudStateRecord Hud;
HudMessageRing HudMessages;
HudRepeaterRecord HudRepeater;

namespace {
constexpr uint32_t kLineBufferSize = 256;
char g_line_buffer[kLineBufferSize];  // where a message is formatted
uint32_t g_message_count = 0;         // every message since the program started
// Kept apart from the ring's visible count, which falls to 0 when the band times out although the
// lines can still be fetched.
uint32_t g_ring_filled = 0;           // messages since the last reset, up to HUD_LINES

constexpr int32_t kBandHeight = 29, kBandLineStep = 6;
constexpr uint32_t kBombFallLimit = 4096;  // steps of a fall: far more than any height needs
}  // namespace

// ---- Shared helpers ---------------------------------------------------------------------------------

const StringTableEntry* hud_Entry(int32_t n) {
    // A missing table, a missing entry and an entry without text all come back as null, so callers
    // need a single test.
    const StringTableEntry* e = Game.text_table ? StrTab_Entry(n, Game.text_table) : nullptr;
    return e && e->text ? e : nullptr;
}

int32_t hud_Scaled(int32_t units) { return (int32_t)(((int64_t)units * Viewport.scale_2d) >> 16); }

const BitmapFont* hud_Font(uint32_t which) { return which < LFONT_COUNT ? &FlightFonts[which] : nullptr; }

// Whole knots in the upper 16 bits, fraction dropped: a speed of 0x10000 gives 378 << 16. The
// argument is taken as unsigned, so a signed rate must be passed as its magnitude.
int32_t hud_Knots(int32_t speed) {
    return fx_Wrap((((int64_t)(uint32_t)((uint32_t)speed << 4)) * 0x17AF28) >> 32 << 16);
}

// ---- Messages ---------------------------------------------------------------------------------------

void Hud_AddMessage(const char* text) {
    // The formatter stops at the buffer's end, so a long text from the
    // network is cut here rather than written past it.
    Str_Format("~5%s", g_line_buffer, sizeof g_line_buffer, text ? text : "");
    // Ends the text at 129 characters, because the ring copies exactly HUD_LINE_SIZE bytes and
    // needs the terminator among them.
    g_line_buffer[HUD_LINE_SIZE - 1] = 0;
    hudrep_AddLine(g_line_buffer);
    chat_TraceMessage(g_line_buffer);
    HudMessageRing& r = HudMessages;
    uint32_t w = r.write % HUD_LINES;
    std::memcpy(r.lines[w], g_line_buffer, HUD_LINE_SIZE);
    r.write = (w + 1) % HUD_LINES;
    if (++r.visible > HUD_LINES) {
        r.visible = HUD_LINES;
        r.oldest = (r.oldest + 1) % HUD_LINES;
    }
    // One time serves the whole band, so a new message keeps the older lines on screen too.
    r.last_tick = SysTimer.tick_count.load();
    g_message_count++;
    if (g_ring_filled < HUD_LINES) g_ring_filled++;
}

void Hud_AddMessageC(const char* text) { Hud_AddMessage(text); }

uint32_t hud_MessageCount() { return g_message_count; }

const char* hud_RecentMessage(uint32_t back) {
    if (back >= g_ring_filled) return nullptr;
    const char* line = HudMessages.lines[(HudMessages.write + HUD_LINES - 1 - back) % HUD_LINES];
    return line[0] == '~' && line[1] == '5' ? line + 2 : line;
}

void Hud_Init() { Hud_Reset(); }

void Hud_Reset() {
    HudMessageRing& r = HudMessages;
    r.write = r.visible = r.oldest = 0;
    // Sets the last message 800 ticks back, beyond the 400 of HUD_SHOW_TICKS, so no band appears
    // right after a reset.
    r.last_tick = SysTimer.tick_count.load() - 800;
    std::memset(r.lines, 0, sizeof r.lines);
    r.box_top = HUD_BOX_TOP;
    g_ring_filled = 0;
    Hud.pipper_x = 320 << 7;
    Hud.pipper_y = 240 << 7;
    Hud.target_offscreen = 0;
    Hud.landing_base = nullptr;
    Hud.warning_index = 0;
}

namespace {
void band_Draw() {
    const HudMessageRing& r = HudMessages;
    blit_SetDest(Viewport.frame, Viewport.pitch);
    blit_DrawPanel(0, hud_Scaled(r.box_top), hud_Scaled(320), hud_Scaled(kBandHeight), 6);
    const BitmapFont* font = hud_Font(LFONT_KEY11);
    int32_t y = hud_Scaled(r.box_top);
    uint32_t n = r.visible < HUD_LINES ? r.visible : HUD_LINES;
    for (uint32_t i = 0; i < n; i++) {
        const char* line = r.lines[(r.oldest + i) % HUD_LINES];
        // An empty line takes up no height, as y moves on only after a drawn one.
        if (!line[0]) continue;
        char* text = TextScratch[0];
        std::memcpy(text, line, HUD_LINE_SIZE);
        text[HUD_LINE_SIZE - 1] = 0;
        int32_t x = Font_CenterX(text, font);
        Font_DrawString(text, font, x + 1, y + 1, Render.named_colors[RENDER_BLACK], 1);
        Font_DrawString(text, font, x, y, Render.named_colors[RENDER_CYAN], 4);
        y += hud_Scaled(kBandLineStep);
    }
}
}  // namespace

bool Hud_DrawMessages() {
    // Leaves the ring as it is, so a message hidden by a page shows again if the page closes in
    // time.
    if (FlightDisplay.page && (FlightDisplay.page->flags & PAGE_HIDES_LABEL)) return false;
    HudMessageRing& r = HudMessages;
    if (SysTimer.tick_count.load() - r.last_tick <= HUD_SHOW_TICKS) {
        if (Viewport.frame) band_Draw();
        return true;
    }
    // The next message is written at this index, so the new band starts with that line alone.
    r.oldest = r.write;
    r.visible = 0;
    return false;
}

void Hud_DrawOutcomeLine() {
    if (Game.outcome == 0 || Game.outcome > 3) return;
    const StringTableEntry* e = hud_Entry(HUDTEXT_OUTCOME + (int32_t)Game.outcome - 1);
    if (!e || !Viewport.frame) return;
    const uint8_t colour = Render.named_colors[Game.outcome == OUTCOME_SUCCESS ? RENDER_CYAN : RENDER_RED];
    Font_DrawShadowed(e->text, hud_Font(LFONT_KEY11), hud_Scaled(10), hud_Scaled(6), colour, 1);
}

// ---- The message log --------------------------------------------------------------------------------

void hudrep_Init() { hudrep_Clear(); }

void hudrep_Clear() {
    std::memset(HudRepeater.lines, 0, sizeof HudRepeater.lines);
    HudRepeater.count = 0;
}

uint32_t hudrep_AddLine(const char* text) {
    HudRepeaterRecord& log = HudRepeater;
    if (log.count > HUDREP_LINES) log.count = HUDREP_LINES;
    if (log.count == HUDREP_LINES) {
        std::memmove(log.lines[0], log.lines[1], (HUDREP_LINES - 1) * HUDREP_LINE_SIZE);
        log.count = HUDREP_LINES - 1;
    }
    char* line = log.lines[log.count];
    std::memset(line, 0, HUDREP_LINE_SIZE);
    // Copies at most 127 characters; the clearing above supplies the terminator and blanks what
    // the slot held before.
    if (text) std::memcpy(line, text, strnlen(text, HUDREP_LINE_SIZE - 1));
    return ++log.count;
}

// The log's page and overlay are drawn in render/msglog.cpp.

// ---- Checks for the weapons and the flight model ----------------------------------------------------

namespace {
bool near_Level(int32_t angle) {
    uint32_t v = (uint32_t)angle & kAngleMask;
    // Accepts 0 to 45 and 315 to 360 degrees, ends included. The mask turns a slightly negative
    // angle such as -1 into one just below a full turn, which passes.
    return v <= 0x400000 || v >= 0x1C00000;
}
}  // namespace

bool Hud_CheckBombAttitude(const DCB* aircraft) {
    const DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a || a->stores[2] == 0) return false;
    return near_Level(a->pitch) && near_Level(a->roll);
}

bool Hud_PredictBombHit(DCB* aircraft) {
    const DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a || !a->target) return false;
    // A guided bomb of the player's kind, released now toward the target.
    DcbEffect bomb{};
    std::memcpy(bomb.position, a->position, sizeof bomb.position);
    bomb.yaw = a->yaw;
    bomb.pitch = a->pitch;
    bomb.roll = a->roll;
    bomb.speed = a->speed;
    std::memcpy(bomb.velocity, a->velocity, sizeof bomb.velocity);
    std::memcpy(bomb.aim_point, a->target->position, sizeof bomb.aim_point);
    bomb.weapon_type = WEAPON_BOMB;
    bomb.guidance = 1;
    bomb.state_flags = 0x10;
    // Runs the fall on the local record to the ground. The step limit guarantees an end; if it is
    // reached, the position at that point is compared.
    for (uint32_t i = 0; i < kBombFallLimit && !Weapon_AtGround(&bomb); i++) Weapon_GuidedBombStep(&bomb);
    Vec3 d = {fx_Sub(bomb.position[0], a->target->position[0]), fx_Sub(bomb.position[1], a->target->position[1]),
              fx_Sub(bomb.position[2], a->target->position[2])};
    return Math_FastLength(&d) < 0x100000;
}

bool Hud_FindLandingBase(DCB* aircraft) {
    // Cleared first, so it stays 0 on all returns but the one for the opposite heading.
    Hud.wrong_way = 0;
    const DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a || a->on_ground) return false;
    uint32_t n = Level.landing_base_count < LEVEL_LIST_OBJECTS ? Level.landing_base_count : LEVEL_LIST_OBJECTS;
    for (uint32_t i = 0; i < n; i++) {
        DCB* base = Level.landing_bases[i];
        if (!base) continue;
        Vec3 d = {fx_Sub(base->position[0], a->position[0]), fx_Sub(base->position[1], a->position[1]),
                  fx_Sub(base->position[2], a->position[2])};
        if (Math_FastLength(&d) > 2280 * 65536) continue;
        if (fx_Abs(d.y) > 312u * 65536u) continue;
        if (!(base->side_flags & 8)) continue;
        int32_t diff = fx_AngleDiff(base->yaw, a->yaw);
        // Within 45 degrees of the base's heading. The first fitting base in list order wins, even
        // if a later one is nearer.
        if (fx_Abs(diff) <= 0x400000) {
            Hud.landing_base = base;
            return true;
        }
        // In steps of 1/512 turn the opposite heading is 256, so 193 to 319 means within about 44
        // degrees of it. A match ends the search without looking at later bases.
        uint32_t step = ((uint32_t)diff >> 16) & 511;
        if (a->gear == 0 && step > 192 && step < 320) {
            Hud.wrong_way = 1;
            return false;
        }
    }
    return false;
}
