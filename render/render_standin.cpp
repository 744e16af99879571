// Stand-in for the renderer's records and the two set-up routines start-up
// and the viewport call.
#include <cfenv>

#include "engine/system/app.h"
#include "engine/display/pal.h"
#include "render/cockpit.h"
#include "render/model.h"
#include "render/render.h"
#include "render/sky.h"
#include "render/stars.h"

RasterState Raster;
RenderState Render;
SkyRecord Sky;
SceneShadesRecord SceneShades;
DebugSwitches Debug;
const SpanTable SpanTableMmx = {"mmx", nullptr};
const SpanTable SpanTablePlain = {"plain", nullptr};

void Raster_InitFpuConstants() {
    std::fesetround(FE_TONEAREST);
    Render.inv_65536 = 1.0 / 65536.0;
    Render.inv_128 = 1.0 / 128.0;
}

void Raster_SetViewport() {
    for (int i = 0; i < 4; i++) Raster.clip[i] = Viewport.clip[i];
    Raster.pitch = Viewport.pitch;
    Raster.shade_table = SceneShades.smoke;
    Render.near_z = 0x1000;
}

// The models are drawn once the renderer exists.
void Object_InitLight() {}

// The sky is drawn once the world view exists; until then a level load
// keeps only its fade colour.
void Sky_Init() {}

void Sky_SetFadeColour(uint8_t entry) {
    for (int i = 0; i < 3; i++) Sky.fade_colour[i] = Palette.rgb[entry * 3 + i];
}

// Neither the cockpit nor the sky's stars and sun are drawn yet: their
// mission start has nothing to set up.
void Cockpit_Init() {}
void Stars_Init() {}
void Glare_Init() {}
