// The message log's page and overlay: the last 32 head-up messages of the
// mission, oldest first, over a panel the width of the screen. The log
// itself is kept by the head-up display (hudrep_AddLine).
#include <cstring>

#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/system/app.h"
#include "render/flight.h"
#include "render/hud.h"
#include "render/pages.h"
#include "render/render.h"
#include "sim/level.h"

namespace {
enum : int32_t { TEXT_LOG_TITLE = 232 };
enum : uint32_t { KEY_ENTER = 13, KEY_ESCAPE = 27, KEY_LOG = 'Y' };
constexpr int32_t kPanelX = 2, kPanelY = 20, kPanelW = 636, kPanelH = 400;
constexpr int32_t kTitleY = 24, kLineX = 6, kLineStep = 10;
}  // namespace

void hudrep_Draw() {
    if (!Viewport.frame) return;
    blit_SetDest(Viewport.frame, Viewport.pitch);
    blit_DrawPanel(kPanelX, kPanelY, kPanelW, kPanelH, 5);
    const BitmapFont* font = &FlightFonts[LFONT_KEY11];
    int32_t y = flightpage_DrawCentredText(kTitleY, Render.named_colors[RENDER_WHITE], TEXT_LOG_TITLE, font);
    const uint32_t count = HudRepeater.count < HUDREP_LINES ? HudRepeater.count : HUDREP_LINES;
    char line[HUDREP_LINE_SIZE];
    for (uint32_t i = 0; i < count; i++, y += kLineStep) {
        std::memcpy(line, HudRepeater.lines[i], sizeof line);
        line[sizeof line - 1] = 0;
        if (line[0]) Font_DrawShadowed(line, font, kLineX, y, Render.named_colors[RENDER_BLACK], 4);
    }
}

void hudrep_HandleKey() {
    const uint32_t k = FlightKey.last_key;
    if (k == KEY_ENTER || k == KEY_ESCAPE || k == KEY_LOG) FlightDisplay_ClosePage();
}
