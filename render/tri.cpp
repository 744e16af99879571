// The triangle front end: splitting near the eye, the far and near clips,
// the shading decision, face classification, and the two set-up routines
// of start-up and the viewport.
#include "render/tri.h"

#include <algorithm>
#include <cfenv>
#include <cstdint>

#include "engine/math/math3d.h"
#include "engine/system/app.h"
#include "render/raster.h"
#include "render/render.h"

TriInputState TriInput;
TriRoutines TriCalls = {Raster_FillTriangle};

namespace {

inline int32_t wrap32(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }

inline int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// Screen position of a vertex from its view position.
void tri_Project(RenderVertex* v) {
    Vec3 p = {v->view_x, v->view_y, v->view_z};
    ScreenPoint s;
    Math_Project(&p, &s);
    v->screen_x = s.x;
    v->screen_y = s.y;
}

// The point of the edge front-other at view depth plane, with its texture
// coordinates and shade, projected. The front vertex lies on the near side
// of the plane, the other on or beyond it.
void tri_Cut(const RenderVertex* front, const RenderVertex* other, int32_t plane, RenderVertex* out) {
    int64_t divisor = ((int64_t)other->view_z - front->view_z) | 1;
    int64_t t = (((int64_t)plane - front->view_z) * 65536) / divisor;
    auto at = [t](int32_t a, int32_t b) { return wrap32(a + ((((int64_t)b - a) * t) >> 16)); };
    *out = *front;
    out->view_x = at(front->view_x, other->view_x);
    out->view_y = at(front->view_y, other->view_y);
    out->view_z = plane;
    out->u = at(front->u, other->u);
    out->v = at(front->v, other->v);
    out->shade = at(front->shade, other->shade);
    tri_Project(out);
}

// One triangle to the rasteriser, with the shading the vertex shades ask
// for. Shades that differ only in their lowest four bits count as equal.
void tri_FinalDraw(const RenderVertex* p0, const RenderVertex* p1, const RenderVertex* p2) {
    int32_t near_z = Render.near_z;
    if (p0->view_z < near_z || p1->view_z < near_z || p2->view_z < near_z) return;
    if (!Viewport.frame) return;
    uint32_t mode = Raster.mode & ~7u;
    uint32_t s0 = (uint32_t)p0->shade >> 4, s1 = (uint32_t)p1->shade >> 4, s2 = (uint32_t)p2->shade >> 4;
    bool flat = s0 == s1 && s1 == s2;
    // The shade tables hold 32 levels: a level outside them reads the last.
    uint32_t level = std::min(s0 >> 12, 31u);
    uintptr_t texture;
    if (TriInput.solid) {
        mode |= RASTER_COLOUR | (flat ? RASTER_FLAT : RASTER_GOURAUD);
        texture = TriInput.colour;
    } else {
        if (!flat) mode |= RASTER_GOURAUD;
        else if (level != 16) mode |= RASTER_FLAT;
        texture = TriInput.texture;
    }
    if (flat) Raster.flat_level = level;
    Raster.mode = mode;
    TriCalls.fill(p0, p1, p2, Viewport.frame, texture);
}

// The clip of one triangle at a plane: beyond[k] says which vertices lie
// on the far side of it. Nothing is drawn when all do; otherwise one or
// two triangles meet the plane. The pieces keep their screen orientation:
// when the second vertex lies on the near side the pieces run the other
// way round, and the rasteriser's orientation flip is turned for them (on
// top of any flip the caller asked for, which comes back afterwards).
void tri_ClipAt(RenderVertex* const v[3], const bool beyond[3], int32_t plane) {
    int count = beyond[0] + beyond[1] + beyond[2];
    if (count == 3) return;
    if (count == 0) {
        tri_FinalDraw(v[0], v[1], v[2]);
        return;
    }
    uint8_t caller_flip = Raster.orientation_flip;
    Raster.orientation_flip = (uint8_t)(caller_flip ^ (beyond[1] ? 0 : 1));
    RenderVertex p1, p2;
    if (count == 2) {
        // A the vertex in front, the other two in their order.
        int a = !beyond[0] ? 0 : !beyond[1] ? 1 : 2;
        const RenderVertex* b1 = v[a == 0 ? 1 : 0];
        const RenderVertex* b2 = v[a == 2 ? 1 : 2];
        tri_Cut(v[a], b1, plane, &p1);
        tri_Cut(v[a], b2, plane, &p2);
        tri_FinalDraw(v[a], &p1, &p2);
    } else {
        // B the vertex beyond, A1 and A2 the others in their order.
        int b = beyond[0] ? 0 : beyond[1] ? 1 : 2;
        const RenderVertex* a1 = v[b == 0 ? 1 : 0];
        const RenderVertex* a2 = v[b == 2 ? 1 : 2];
        tri_Cut(a1, v[b], plane, &p1);
        tri_Cut(a2, v[b], plane, &p2);
        tri_FinalDraw(a1, &p2, a2);
        tri_FinalDraw(a1, &p1, &p2);
    }
    Raster.orientation_flip = caller_flip;
}

void tri_FarClip(RenderVertex* const v[3]) {
    bool beyond[3];
    for (int k = 0; k < 3; k++) beyond[k] = v[k]->view_z >= TRI_FAR_Z;
    tri_ClipAt(v, beyond, TRI_FAR_Z);
}

// In front of the near plane means strictly beyond it.
void tri_NearClip(RenderVertex* const v[3]) {
    int32_t near_z = Render.near_z;
    bool behind[3];
    for (int k = 0; k < 3; k++) behind[k] = v[k]->view_z <= near_z;
    tri_ClipAt(v, behind, near_z);
}

// The midpoint of an edge. The screen position projects the sum of the two
// ends, which lands where the midpoint does and keeps the last bit.
void tri_Midpoint(const RenderVertex* a, const RenderVertex* b, RenderVertex* m) {
    int64_t sx = (int64_t)a->view_x + b->view_x, sy = (int64_t)a->view_y + b->view_y,
            sz = (int64_t)a->view_z + b->view_z;
    *m = *a;
    m->view_x = (int32_t)(sx >> 1);
    m->view_y = (int32_t)(sy >> 1);
    m->view_z = (int32_t)(sz >> 1);
    bool fits = sx == (int32_t)sx && sy == (int32_t)sy && sz == (int32_t)sz;
    Vec3 p = fits ? Vec3{(int32_t)sx, (int32_t)sy, (int32_t)sz} : Vec3{m->view_x, m->view_y, m->view_z};
    ScreenPoint s;
    Math_Project(&p, &s);
    m->screen_x = s.x;
    m->screen_y = s.y;
    m->u = (int32_t)(((int64_t)a->u + b->u) >> 1);
    m->v = (int32_t)(((int64_t)a->v + b->v) >> 1);
    m->shade = (int32_t)(((int64_t)a->shade + b->shade) >> 1);
}

// Divides a triangle near the eye until no piece spans more depth than
// about a sixth of its own depth (at least 0.625), dropping pieces that lie
// wholly behind the near plane or off one side of the 3D window.
void tri_Split(RenderVertex* a, RenderVertex* b, RenderVertex* c, int depth) {
    int32_t near_z = Render.near_z;
    if (a->view_z < near_z && b->view_z < near_z && c->view_z < near_z) return;
    const ViewportRecord& w = Viewport;
    if (a->screen_x > w.window_x1 && b->screen_x > w.window_x1 && c->screen_x > w.window_x1) return;
    if (a->screen_x < w.window_x0 && b->screen_x < w.window_x0 && c->screen_x < w.window_x0) return;
    if (a->screen_y > w.window_y1 && b->screen_y > w.window_y1 && c->screen_y > w.window_y1) return;
    if (a->screen_y < w.window_y0 && b->screen_y < w.window_y0 && c->screen_y < w.window_y0) return;
    int64_t m = std::max({(int64_t)a->view_z, (int64_t)b->view_z, (int64_t)c->view_z, (int64_t)1});
    int64_t threshold = std::max((m * 0x2aaa) >> 16, (int64_t)TRI_MIN_SPLIT_SPREAD);
    bool even = abs64((int64_t)a->view_z - c->view_z) <= threshold &&
                abs64((int64_t)b->view_z - a->view_z) <= threshold &&
                abs64((int64_t)c->view_z - b->view_z) <= threshold;
    if (even || depth >= TRI_MAX_SPLIT_DEPTH) {
        RenderVertex* const v[3] = {a, b, c};
        tri_NearClip(v);
        return;
    }
    RenderVertex mab, mbc, mca;
    tri_Midpoint(a, b, &mab);
    tri_Midpoint(b, c, &mbc);
    tri_Midpoint(c, a, &mca);
    tri_Split(a, &mab, &mca, depth + 1);
    tri_Split(b, &mbc, &mab, depth + 1);
    tri_Split(c, &mca, &mbc, depth + 1);
    tri_Split(&mca, &mab, &mbc, depth + 1);
}

bool tri_AnyNear(RenderVertex* const v[3]) {
    return v[0]->view_z < TRI_SPLIT_DEPTH || v[1]->view_z < TRI_SPLIT_DEPTH || v[2]->view_z < TRI_SPLIT_DEPTH;
}

void tri_Draw(RenderVertex* const v[3]) {
    if (tri_AnyNear(v)) tri_Split(v[0], v[1], v[2], 0);
    else tri_FarClip(v);
}

}  // namespace

void Raster_DrawTriangle(RenderVertex* const vertices[3], uint32_t value) {
    if (value != TRI_TEXTURED) {
        TriInput.solid = 1;
        TriInput.colour = (uint8_t)value;
    }
    tri_Draw(vertices);
    TriInput.solid = 0;
}

void Raster_DrawTriangle(const ModelFace* face, uint32_t value) { Raster_DrawTriangle(face->vertices, value); }

void Raster_DrawTerrainTriangle(const TerrainFace* face, uint32_t value) {
    RenderVertex* const* v = face->vertices;
    Raster.tri_shade_table = SceneShades.other;
    if (value == TRI_TEXTURED) {
        for (int k = 0; k < 3; k++) {
            v[k]->u = face->uv[2 * k];
            v[k]->v = face->uv[2 * k + 1];
        }
    } else {
        TriInput.solid = 1;
        TriInput.colour = (uint8_t)value;
    }
    // Far ground loses its texture for the tile's flat colour.
    if ((Raster.mode & RASTER_TEXTURED) && std::max(v[0]->view_z, 0) >= Render.detail_distance) {
        TriInput.colour = face->fallback_colour;
        Raster.mode &= ~(uint32_t)RASTER_TEXTURED;
        TriInput.solid = 1;
    }
    if (tri_AnyNear(v)) {
        Render.near_z = TRI_TERRAIN_NEAR_Z;
        tri_Split(v[0], v[1], v[2], 0);
    } else {
        tri_FarClip(v);
    }
    TriInput.solid = 0;
}

int Terrain_ClassifyTriangle(RenderVertex* const vertices[3]) {
    const RenderVertex* p0 = vertices[0];
    const RenderVertex* p1 = vertices[1];
    const RenderVertex* p2 = vertices[2];
    int32_t near_z = Render.near_z;
    int nearer = (p0->view_z < near_z) + (p1->view_z < near_z) + (p2->view_z < near_z);
    if (nearer == 3) return TRI_CULLED;
    if (nearer > 0) {
        // Some corners have no screen position: the side the eye sees from
        // the view positions.
        Vec3 a = {p0->view_x, p0->view_y, p0->view_z};
        Vec3 b = {p1->view_x, p1->view_y, p1->view_z};
        Vec3 c = {p2->view_x, p2->view_y, p2->view_z};
        Vec3 n;
        Math_TriangleNormal(&a, &b, &c, &n);
        Vec3 s = {wrap32((int64_t)a.x + b.x + c.x), wrap32((int64_t)a.y + b.y + c.y),
                  wrap32((int64_t)a.z + b.z + c.z)};
        int64_t d = -(int64_t)Math_Dot(&s, &n);
        return d > 0 ? TRI_BACK : TRI_FRONT;
    }
    const ViewportRecord& w = Viewport;
    if (p0->screen_x < w.window_x0 && p1->screen_x < w.window_x0 && p2->screen_x < w.window_x0) return TRI_CULLED;
    if (p0->screen_x > w.window_x1 && p1->screen_x > w.window_x1 && p2->screen_x > w.window_x1) return TRI_CULLED;
    if (p0->screen_y < w.window_y0 && p1->screen_y < w.window_y0 && p2->screen_y < w.window_y0) return TRI_CULLED;
    if (p0->screen_y > w.window_y1 && p1->screen_y > w.window_y1 && p2->screen_y > w.window_y1) return TRI_CULLED;
    int64_t a = ((int64_t)p0->screen_x - p1->screen_x) >> 4, b = ((int64_t)p0->screen_x - p2->screen_x) >> 4;
    int64_t c = ((int64_t)p0->screen_y - p1->screen_y) >> 4, e = ((int64_t)p0->screen_y - p2->screen_y) >> 4;
    return a * e - c * b > 0 ? TRI_BACK : TRI_FRONT;
}

int Terrain_ClassifyTriangle(const ModelFace* face) { return Terrain_ClassifyTriangle(face->vertices); }

void Raster_InitFpuConstants() {
    // The default environment: round to nearest, every exception masked.
    std::fesetenv(FE_DFL_ENV);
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
