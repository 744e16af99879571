// Stand-in for the renderer's records.
#include "engine/system/app.h"
#include "render/cockpit.h"
#include "render/render.h"

RenderState Render;
SkyRecord Sky;
SceneShadesRecord SceneShades;
DebugSwitches Debug;

// The cockpit is not drawn yet: its mission start has nothing to set up,
// and its pages, panels and map zoom draw and keep nothing.
void Cockpit_Init() {}
void Cockpit_UpdatePageTextures() {}
void Cockpit_DrawPage(DCB*) {}
void Cockpit_DrawPanelInstruments() {}
void Cockpit_DrawPanelRadar() {}
void Cockpit_SetZoom(int32_t) {}
