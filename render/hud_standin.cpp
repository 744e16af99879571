// Stand-in head-up display: the last messages are kept, nothing is drawn
// until the HUD exists; the message log page closes on Enter, Escape or Y.
#include <cstring>

#include "render/flight.h"
#include "render/hud.h"
#include "render/hud_local.h"
#include "sim/game.h"

namespace {
char g_lines[HUD_RECENT_MESSAGES][HUD_MESSAGE_SIZE];
uint32_t g_count = 0;
}  // namespace

void Hud_AddMessage(const char* text) {
    char* line = g_lines[g_count % HUD_RECENT_MESSAGES];
    std::strncpy(line, text ? text : "", HUD_MESSAGE_SIZE - 1);
    line[HUD_MESSAGE_SIZE - 1] = 0;
    g_count++;
}

void hudrep_Init() {
    std::memset(g_lines, 0, sizeof g_lines);
    g_count = 0;
}

void hudrep_Clear() { hudrep_Init(); }

// The stand-in shows no message lines of its own: the log above is all it
// keeps.
void Hud_Init() { Hud_Reset(); }
void Hud_Reset() {}

uint32_t hud_MessageCount() { return g_count; }

const char* hud_RecentMessage(uint32_t back) {
    if (back >= HUD_RECENT_MESSAGES || back >= g_count) return nullptr;
    return g_lines[(g_count - 1 - back) % HUD_RECENT_MESSAGES];
}

void Hud_DrawSymbology() {}
void Hud_DrawOutcomeLine() {}
void Hud_DrawMessages() {}
void hudrep_Draw() {}

void hudrep_HandleKey() {
    uint32_t k = FlightKey.last_key;
    if (k == 13 || k == 27 || k == 'Y') FlightDisplay_ClosePage();
}
