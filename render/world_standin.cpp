// Stand-in of the terrain's drawer until the terrain is drawn for real:
// the ground is one flat colour below the horizon, and the objects of the
// world are drawn over it far first.
#include <algorithm>
#include <cstring>

#include "engine/math/math3d.h"
#include "engine/system/app.h"
#include "render/camera.h"
#include "render/model.h"
#include "render/render.h"
#include "render/terrain.h"
#include "sim/client.h"
#include "sim/level.h"
#include "sim/object.h"

namespace {

constexpr uint32_t kDrawnObjects = 1024;

// How far above the horizon the view direction through a pixel points:
// the world-space y of the view vector (x - cx, cy - y, focal) is
// ax * (x - cx) + ay * (y - cy) + az.
struct HorizonPlane {
    double ax, ay, az;
    double cx, cy, focal;
};

HorizonPlane horizon_Plane() {
    SinCosSet set;
    std::memcpy(&set, Viewport.view_rotation, sizeof set);
    Math_SetRotation(&set);
    auto up_of = [](Vec3 v) {
        Math_RotateZ(&v, &v);
        Math_RotateX(&v, &v);
        Math_RotateY(&v, &v);
        return (double)v.y / 65536.0;
    };
    HorizonPlane p;
    p.ax = up_of(Vec3{0x10000, 0, 0});
    p.ay = up_of(Vec3{0, -0x10000, 0});
    p.focal = Viewport.focal > 0 ? Viewport.focal : 1;
    p.az = up_of(Vec3{0, 0, 0x10000}) * p.focal;
    p.cx = Viewport.centre_x / 128.0;
    p.cy = Viewport.centre_y / 128.0;
    Camera_UseInverseRotation();
    return p;
}

bool window_Rows(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
    *x0 = std::max(Viewport.clip[0], 0);
    *y0 = std::max(Viewport.clip[1], 0);
    *x1 = std::min(Viewport.clip[2], Viewport.pitch);
    *y1 = std::min(Viewport.clip[3], Viewport.height);
    return Viewport.frame && *x0 < *x1 && *y0 < *y1;
}

// The colour of the ground: the first flat colour of the depth tile under
// the eye, or dark green without depth tiles.
uint8_t ground_Colour() {
    if (Terrain.tile_colours && Terrain.tile_count) {
        uint32_t bx = ((uint32_t)Render.eye[0] >> 25) & (TERRAIN_BLOCKS - 1);
        uint32_t bz = ((uint32_t)Render.eye[2] >> 25) & (TERRAIN_BLOCKS - 1);
        uint32_t tile = Terrain_BlockTile(bx, bz);
        if (tile < Terrain.tile_count) return Terrain.tile_colours[tile * TERRAIN_TILE_COLOURS];
    }
    return Render.named_colors[RENDER_DARK_GREEN];
}

struct DrawnObject {
    DCB* object;
    int32_t depth;
};
DrawnObject g_objects[kDrawnObjects];

void objects_Gather(DCB* head, uint32_t* n) {
    for (DCB* o = head; o && *n < kDrawnObjects; o = o->active_next) {
        if (!o->shape) continue;
        Object_ToViewSpace(o);
        g_objects[(*n)++] = DrawnObject{o, o->view_pos[2]};
    }
}

}  // namespace

void Terrain_Draw() {
    int32_t x0, y0, x1, y1;
    if (window_Rows(&x0, &y0, &x1, &y1)) {
        uint8_t ground = ground_Colour();
        HorizonPlane p = horizon_Plane();
        for (int32_t y = y0; y < y1; y++) {
            uint8_t* row = Viewport.frame + (size_t)y * Viewport.pitch;
            double dy = y + 0.5 - p.cy;
            for (int32_t x = x0; x < x1; x++) {
                double up = p.ax * (x + 0.5 - p.cx) + p.ay * dy + p.az;
                if (up < 0) row[x] = ground;
            }
        }
    }
    // The objects, far first.
    Camera_UseInverseRotation();
    uint32_t n = 0;
    objects_Gather(Client.pools.active, &n);
    objects_Gather(Client.remote_list, &n);
    uint32_t statics = std::min(Level.static_count, LEVEL_MAX_STATICS);
    for (uint32_t i = 0; i < statics && n < kDrawnObjects; i++) {
        DCB* o = Level.statics[i];
        if (!o || !o->shape) continue;
        Object_ToViewSpace(o);
        g_objects[n++] = DrawnObject{o, o->view_pos[2]};
    }
    std::sort(g_objects, g_objects + n, [](const DrawnObject& a, const DrawnObject& b) { return a.depth > b.depth; });
    for (uint32_t i = 0; i < n; i++) {
        Camera_UseInverseRotation();
        Object_ToViewSpace(g_objects[i].object);
        Object_Draw(g_objects[i].object);
    }
    Camera_UseInverseRotation();
}
