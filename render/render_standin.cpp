// Stand-in for the renderer's records and the two set-up routines start-up
// and the viewport call.
#include <cfenv>

#include "engine/system/app.h"
#include "render/render.h"

RasterState Raster;
RenderState Render;
SkyRecord Sky;
SceneShadesRecord SceneShades;
DebugSwitches Debug;
const SpanTable SpanTableMmx = {"mmx"};
const SpanTable SpanTablePlain = {"plain"};

namespace {
double g_inv_65536 = 0;
double g_inv_128 = 0;
}  // namespace

void Raster_InitFpuConstants() {
    std::fesetround(FE_TONEAREST);
    g_inv_65536 = 1.0 / 65536.0;
    g_inv_128 = 1.0 / 128.0;
    (void)g_inv_65536;
    (void)g_inv_128;
}

void Raster_SetViewport() {
    for (int i = 0; i < 4; i++) Raster.clip[i] = Viewport.clip[i];
    Raster.pitch = Viewport.pitch;
    Raster.shade_table = SceneShades.smoke;
    Render.near_z = 0x1000;
}
