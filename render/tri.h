// The triangle front end: one triangle of transformed vertices from a
// model, the ground or a trail made ready for the rasteriser. Triangles
// that come close to the eye are split into smaller ones (which also keeps
// the rasteriser's affine texture mapping from warping), clipped against a
// near plane and the far plane at 3200 units, and each result is handed to
// Raster_FillTriangle with its shading chosen from the vertex shades.
//
// There is no depth buffer: callers submit triangles back to front.
#pragma once

#include <cstdint>

#include "render/pak.h"

// A ground face as the terrain builds it. Like a model face it keeps its
// three vertices; behind them come the texture coordinates that the face
// gives them (u, v of the first, second and third vertex).
struct TerrainFace {
    uint8_t kind;             // 0: ground (objects in the same sort list have a nonzero first byte)
    uint8_t facing;           // 1 when queued
    uint8_t slot;             // the open-block slot holding it
    uint8_t fallback_colour;  // the flat colour used beyond the detail distance
    const uint8_t* texture;   // the depth tile's pixels
    RenderVertex* vertices[3];
    int32_t uv[6];
};

// What the callers hand the front end besides the face, and the front
// end's own flag for the face in hand.
struct TriInputState {
    uintptr_t texture;  // texel pointer of the next triangles, or the solid colour in its low byte
    const void* face;   // the face record being drawn
    uint8_t solid;      // the face is drawn in a solid colour (cleared when a drawing entry returns)
    uint8_t colour;     // that colour
};
extern TriInputState TriInput;

// The value of a drawing entry that means "textured": the texture is
// TriInput.texture. Any other value is the palette index of a solid colour.
constexpr uint32_t TRI_TEXTURED = 0x100;
// A triangle with a vertex nearer than this goes through the splitter.
constexpr int32_t TRI_SPLIT_DEPTH = 0x138000;      // 19.5
constexpr int32_t TRI_FAR_Z = 0xC800000;           // 3200.0
constexpr int32_t TRI_TERRAIN_NEAR_Z = 0x4000;     // 0.25 while a ground triangle is split
constexpr int32_t TRI_MIN_SPLIT_SPREAD = 0xA000;   // 0.625: the splitter's smallest depth spread
// The splitter stops dividing after this many levels (a depth spread of
// 2^31 is down to 0.5 units by then).
constexpr int TRI_MAX_SPLIT_DEPTH = 16;

// Face classification.
enum : int { TRI_FRONT = 1, TRI_BACK = 2, TRI_CULLED = 4 };

// Draws one face (value TRI_TEXTURED, or a palette index). A textured
// face's raster mode material bits are set by the caller.
void Raster_DrawTriangle(RenderVertex* const vertices[3], uint32_t value);
void Raster_DrawTriangle(const ModelFace* face, uint32_t value);
// The ground's variant: the haze shade table, the face's texture
// coordinates, and its fallback colour beyond Render.detail_distance.
void Raster_DrawTerrainTriangle(const TerrainFace* face, uint32_t value);

// TRI_FRONT, TRI_BACK or TRI_CULLED (all behind the near plane, or wholly
// off one side of the 3D window).
int Terrain_ClassifyTriangle(RenderVertex* const vertices[3]);
int Terrain_ClassifyTriangle(const ModelFace* face);

// Where finished triangles go: Raster_FillTriangle, unless a test puts its
// own routine here to see what the front end hands on.
using TriFillRoutine = void (*)(const RenderVertex* p0, const RenderVertex* p1, const RenderVertex* p2,
                                uint8_t* frame, uintptr_t texture);
struct TriRoutines {
    TriFillRoutine fill;
};
extern TriRoutines TriCalls;
