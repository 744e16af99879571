// Stand-in for the renderer's records.
#include "engine/system/app.h"
#include "render/render.h"

RenderState Render;
SkyRecord Sky;
SceneShadesRecord SceneShades;
DebugSwitches Debug;

