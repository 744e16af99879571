// The flight trace: plain text lines for tests and for tuning data, written
// only when GYRFIN_TRACE names a file.
#include "sim/trace.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "engine/math/fixed.h"
#include "render/terrain.h"
#include "sim/player.h"

namespace {
std::FILE* g_trace = nullptr;
bool g_close_registered = false;

// A 25-bit angle as whole degrees: 0..359.
int32_t trace_Degrees(int32_t angle) { return (int32_t)(((uint64_t)((uint32_t)angle & kAngleMask) * 360) >> 25); }

// A 25-bit angle as signed whole degrees, toward zero: -180..179.
int32_t trace_SignedDegrees(int32_t angle) {
    int64_t signed_angle = fx_AngleDiff(angle, 0);
    return (int32_t)(signed_angle * 360 / kAngleTurn);
}

void trace_Line(const char* line) {
    std::fputs(line, g_trace);
    std::fflush(g_trace);
}
}  // namespace

void Trace_Open() {
    if (g_trace) return;
    const char* name = std::getenv("GYRFIN_TRACE");
    if (!name || !*name) return;
    g_trace = std::fopen(name, "w");
    if (!g_trace) {
        std::fprintf(stderr, "GYRFIN_TRACE: cannot write %s\n", name);
        return;
    }
    if (!g_close_registered) {
        std::atexit(Trace_Close);
        g_close_registered = true;
    }
}

void Trace_Close() {
    if (!g_trace) return;
    std::fclose(g_trace);
    g_trace = nullptr;
}

bool Trace_IsOn() { return g_trace != nullptr; }

void Trace_Tick(uint32_t tick, const DCB* aircraft) {
    if (!g_trace || !aircraft) return;
    int32_t x = aircraft->position[0], y = aircraft->position[1], z = aircraft->position[2];
    // One unit is 16 feet: feet = units * 16 = raw >> 12.
    int64_t above = (int64_t)y - Terrain_GetHeight(aircraft->position);
    int64_t feet = (above * 16) >> 16;
    // Units per tick to knots.
    int64_t knots = (int64_t)((double)aircraft->speed * 378.95 / 65536.0);
    int32_t pitch = trace_SignedDegrees(aircraft->pitch);
    if (pitch > 90) pitch = 90;
    if (pitch < -90) pitch = -90;
    // The aircraft's own fields: throttle, gear 1 while not fully up,
    // flaps 0 up .. 64 down, and a bit per damaged system.
    uint32_t throttle = 0, gear = 0, flaps = 0, damage = 0;
    if (const DcbPlayer* a = Player_Aircraft(aircraft)) {
        throttle = a->throttle;
        gear = a->gear < 0x40;
        flaps = a->flaps;
        for (uint32_t i = 1; i < DAMAGE_SYSTEMS; i++)
            if (OwnAircraft.damage[i]) damage |= 1u << i;
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "tick %" PRIu32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId64 " %" PRId64 " %" PRId32 " %" PRId32
                  " %" PRId32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32 "\n",
                  tick, x, y, z, feet, knots, trace_Degrees(aircraft->yaw), pitch, trace_SignedDegrees(aircraft->roll),
                  throttle, gear, flaps, damage);
    trace_Line(line);
}

void Trace_Event(uint32_t tick, const char* kind, int32_t a, int32_t b, int32_t c) {
    if (!g_trace) return;
    // KIND is one word: anything else would break the line's fields.
    char word[32];
    uint32_t n = 0;
    for (const char* p = kind ? kind : ""; *p && n + 1 < sizeof word; p++)
        word[n++] = (*p > ' ' && *p < 127) ? *p : '_';
    if (n == 0) word[n++] = '?';
    word[n] = 0;
    char line[128];
    std::snprintf(line, sizeof line, "event %" PRIu32 " %s %" PRId32 " %" PRId32 " %" PRId32 "\n", tick, word, a, b, c);
    trace_Line(line);
}
