// The dedicated server's status screen: who holds each of the sixteen
// slots, the frame, packet sizes and peak of players, and a graph of the
// network traffic of the last 32 frames.
#include <cstring>

#include "engine/display/display.h"
#include "engine/draw/font.h"
#include "engine/draw/line.h"
#include "engine/draw/textfmt.h"
#include "engine/system/app.h"
#include "frontend/loading.h"
#include "render/flight.h"
#include "render/render.h"
#include "sim/game.h"
#include "sim/server_local.h"

uint32_t ServerStatusFrames;

namespace {

// Layout in 320 x 240 units.
constexpr int32_t kFrameWidth = 640;
constexpr int32_t kFrameHeight = 480;
constexpr int32_t kSlotColumn0 = 60;
constexpr int32_t kSlotColumnStep = 60;
constexpr int32_t kSlotRow0 = 40;
constexpr int32_t kSlotRowStep = 5;
constexpr int32_t kInfoX = 10;
constexpr int32_t kGraphX = 240;
constexpr int32_t kGraphStep = 2;
constexpr int32_t kGraphBase = 200;
constexpr int32_t kGraphScale = 4;

// The small flight font the status lines are drawn in.
BitmapFont g_font;

int32_t status_Scale(int32_t units) { return (int32_t)(((int64_t)units * Viewport.scale_2d) >> 16); }

uint8_t status_Colour(uint8_t named) { return Render.named_colors[named]; }

// A text at (x, y) units: a black shadow one unit right and down, then the
// text itself, in a plain colour or (named) starting in that named colour
// with the text's colour codes taking over.
void status_Text(const char* text, int32_t x, int32_t y, uint8_t colour, bool coded) {
    const int32_t px = status_Scale(x), py = status_Scale(y), one = status_Scale(1);
    Font_DrawString(text, &g_font, px + one, py + one, status_Colour(RENDER_BLACK), 1);
    if (coded) {
        FontColorCode = colour;
        Font_DrawString(text, &g_font, px, py, 0, 4);
    } else {
        Font_DrawString(text, &g_font, px, py, status_Colour(colour), 1);
    }
}

void status_Value(int32_t y, const char* format, int32_t number, uint32_t value) {
    char line[TEXT_SCRATCH_SIZE];
    Str_Format(format, line, sizeof line, Server_Text(number), value);
    status_Text(line, kInfoX, y, RENDER_CYAN, true);
}

void status_Graph() {
    if (!Server.traffic) return;
    const uint8_t colour = status_Colour(RENDER_LIGHT_GREEN);
    const int32_t base = status_Scale(kGraphBase);
    for (uint32_t i = 0; i < SERVER_TRAFFIC; i++) {
        int32_t x = status_Scale(kGraphX + kGraphStep * (int32_t)i);
        int64_t top = (int64_t)kGraphBase - (int64_t)kGraphScale * Server.traffic[i];
        if (top < 0) top = 0;
        Line_Draw(x, base, x, status_Scale((int32_t)top), colour);
    }
    status_Text(Server_Text(295), kGraphX + 2, kGraphBase + 5, RENDER_CYAN, false);
}

}  // namespace

void ServerStatus_Init() {
    g_font = BitmapFont{};
    Font_Load("small320.pcx", &g_font, 2);
    ServerStatusFrames = 0;
}

void ServerStatus_Forget() {
    // The font's sheet goes with the server's memory.
    g_font = BitmapFont{};
    ServerStatusFrames = 0;
}

void ServerStatus_Draw() {
    uint8_t* frame = display_Lock();
    if (!frame) {
        display_Unlock();
        return;
    }
    Viewport.frame = frame;
    const int32_t rows = Viewport.height > 0 && Viewport.height < kFrameHeight ? Viewport.height : kFrameHeight;
    const int32_t pitch = Viewport.pitch > 0 ? Viewport.pitch : kFrameWidth;
    for (int32_t y = 0; y < rows; y++) std::memset(frame + (size_t)y * pitch, 0, pitch < kFrameWidth ? pitch : kFrameWidth);

    if (Server.going_down) status_Text(Server_Text(297), 10, 30, RENDER_CYAN, true);
    for (uint32_t i = 0; i < SERVER_SLOTS; i++) {
        const int32_t x = kSlotColumn0 + kSlotColumnStep * (int32_t)(i / 4);
        const int32_t y = kSlotRow0 + kSlotRowStep * (int32_t)(i % 4);
        const PlayerSlot* slot = Server.slots ? &Server.slots[i] : nullptr;
        if (slot && slot->in_use) {
            char name[ROSTER_NAME_SIZE];
            const char* from = slot->name ? slot->name->name : "";
            size_t n = strnlen(from, ROSTER_NAME_SIZE - 1);
            std::memcpy(name, from, n);
            name[n] = 0;
            status_Text(name, x, y, RENDER_WHITE, false);
        } else {
            status_Text(Server_Text(304), x, y, RENDER_CYAN, false);
        }
    }
    uint64_t sum = 0;
    for (uint32_t s : Server.sizes) sum += s;
    status_Value(205, "~5%s: ~0%d", 296, Server.player_count);
    status_Value(210, "%s: %d", 298, Server.frame);
    status_Value(215, "%s: %d", 299, Server.largest_packet);
    status_Value(220, "%s: %d", 300, (uint32_t)(sum / SERVER_SIZE_RING));
    status_Value(225, "~1%s: ~0%d", 301, Server.peak_players);
    if (Server.session_lost) status_Text(Server_Text(302), kInfoX, 230, RENDER_CYAN, true);
    flightpage_DrawServerHeader();
    status_Graph();
    display_Unlock();
    display_Present();
    ServerStatusFrames++;
}

void Server_Render() {
    if (!GameMode.server || GameMode.local_client) return;  // a client in the process draws the world
    if ((Server.frame & 31) == 0) ServerStatus_Draw();
    if (Server.fade_in_pending && ServerStatusFrames > 0) {
        Server.fade_in_pending = 0;
        loading_FadeIn(32);
    }
}
