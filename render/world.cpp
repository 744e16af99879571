// The ground and the objects on it, drawn in one painter's order.
//
// Each frame the blocks the view may see are gathered by scan lines from
// the eye, tested against two boxes (one reaching 3072 units around the
// eye for the objects, one up to the highest ground) and sorted far first.
// They are then opened in rounds, ten at a time: an open block puts its
// objects and its front-facing ground faces into the shared sort list,
// which is sorted and drawn 200 items at a time, far first; a block whose
// items are all drawn frees its slot for the next one. The memory for the
// painter's order so stays bounded while far ground is drawn before near.
//
// Ground vertices are shaded from the shadow map and hazed with depth.
// Every view position is a linear function of the vertex's exact offset
// from the eye, so the corners two blocks share land on the same pixel.
#include <algorithm>
#include <cstring>

#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/math/sortlist.h"
#include "engine/system/app.h"
#include "render/camera.h"
#include "render/model.h"
#include "render/raster.h"
#include "render/render.h"
#include "render/terrain.h"
#include "render/tri.h"
#include "sim/level.h"
#include "sim/object.h"

TerrainDrawStats TerrainStats;
TerrainBlockEntry TerrainBlocks[TERRAIN_BLOCK_LIST];

namespace {

constexpr int32_t kScanSteps = 14;        // lines forward and lines back
constexpr uint32_t kLineNewBlocks = 20;   // a line stops after this many new blocks
constexpr uint32_t kLineInvisible = 2;    // or at its second invisible block
constexpr int32_t kLineMaxPoints = 256;   // a whole turn of the world along a line
constexpr int32_t kScanStep = 256;        // units between scan points and between lines
constexpr int32_t kNearOutcode = 0x1000;  // 1/16
constexpr int32_t kClassifyNear = 0x10000;  // ground faces are classified against 1.0
constexpr int32_t kGroundNear = 0x1000;     // the near plane ground faces are drawn against
constexpr int32_t kDefaultShadow = 128;   // shade level 16 without a shadow map

static_assert(TERRAIN_SLOTS * (TERRAIN_SLOT_FACES + TERRAIN_SLOT_OBJECTS) <= (uint32_t)kSortListCapacity,
              "the open blocks' items always fit the sort list");
static_assert(TERRAIN_BLOCK_LIST <= (uint32_t)kSortListCapacity);

// An object's entry in the sort list. Like a ground face it starts with a
// nonzero kind byte.
struct WorldObjectItem {
    uint8_t kind;  // 1
    uint8_t slot;
    DCB* object;
};

struct OpenBlock {
    TerrainBlockEntry* block;  // null: the slot is free
    RenderVertex vertices[TERRAIN_SLOT_VERTICES];
    TerrainFace faces[TERRAIN_SLOT_FACES];
    WorldObjectItem objects[TERRAIN_SLOT_OBJECTS];
};

OpenBlock g_slots[TERRAIN_SLOTS];

// Blocks stamped with the draw they joined the list in, when the level has
// no stamp grid of its own.
uint32_t g_own_stamps[TERRAIN_BLOCKS * TERRAIN_BLOCKS];
uint32_t g_draw_stamp = 0;

// The frame's view: the images in view space of 256.0 along x, y and z.
struct ViewBasis {
    int64_t x[3], y[3], z[3];
};
ViewBasis g_basis;

int32_t clamp32(int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// View position of a world offset from the eye (16.16).
void view_Of(int64_t ox, int64_t oy, int64_t oz, int32_t out[3]) {
    for (int k = 0; k < 3; k++) out[k] = clamp32((ox * g_basis.x[k] + oy * g_basis.y[k] + oz * g_basis.z[k]) >> 24);
}

void basis_Build() {
    Camera_UseInverseRotation();
    const Vec3 axes[3] = {{0x1000000, 0, 0}, {0, 0x1000000, 0}, {0, 0, 0x1000000}};
    int64_t* out[3] = {g_basis.x, g_basis.y, g_basis.z};
    for (int a = 0; a < 3; a++) {
        Vec3 v = axes[a];
        Math_TurnYxz(&v);
        out[a][0] = v.x;
        out[a][1] = v.y;
        out[a][2] = v.z;
    }
}

uint32_t* stamps() { return Terrain.block_stamps ? Terrain.block_stamps : g_own_stamps; }

// ---- Visibility ----------------------------------------------------------------------------

uint32_t outcode(const int32_t v[3]) {
    int64_t x = v[0], y = v[1], z = v[2];
    uint32_t code = 0;
    if (z < kNearOutcode) code |= 0x200;
    if (x <= -z) code |= 8;
    if (x >= z) code |= 4;
    if (3 * y <= -2 * z) code |= 2;
    if (3 * y >= 2 * z) code |= 1;
    return code;
}

// True when some of the box over the block between heights y0 and y1
// (offsets from the eye, 16.16) may be in view.
bool box_Visible(int64_t dx, int64_t dz, int64_t y0, int64_t y1) {
    constexpr int64_t kBlock = (int64_t)1 << 25;
    uint32_t all = ~0u;
    for (int i = 0; i < 8 && all; i++) {
        int32_t v[3];
        view_Of(dx + ((i & 1) ? kBlock : 0), (i & 2) ? y1 : y0, dz + ((i & 4) ? kBlock : 0), v);
        all &= outcode(v);
    }
    return all == 0;
}

struct Gather {
    uint32_t eye_x, eye_z;  // 16.16 world
    int64_t object_y0, object_y1, ground_y1;  // box heights from the eye
    bool ground;            // some ground can be under the boxes
    uint32_t count;
};

// Tests the block at the world point and lists it when it may be seen. 1
// when listed, 0 when it is invisible, -1 when it was listed before.
int block_Try(Gather* g, uint32_t wx, uint32_t wz) {
    uint32_t bx = wx >> 25, bz = wz >> 25;
    uint32_t cell = bz * TERRAIN_BLOCKS + bx;
    if (stamps()[cell] == g_draw_stamp) return -1;
    int64_t dx = (int32_t)((bx << 25) - g->eye_x);
    int64_t dz = (int32_t)((bz << 25) - g->eye_z);
    if (!box_Visible(dx, dz, g->object_y0, g->object_y1)) return 0;
    TerrainBlockEntry* e = &TerrainBlocks[g->count++];
    e->dx = (int32_t)dx;
    e->dz = (int32_t)dz;
    e->block_x = bx;
    e->block_z = bz;
    e->cell = cell;
    e->ground_visible = g->ground && box_Visible(dx, dz, g->object_y0, g->ground_y1);
    e->marked = 0;
    Vec3 centre = {clamp32(dx + 0x1000000), 0, clamp32(dz + 0x1000000)};
    e->distance = (uint16_t)std::min<uint32_t>((uint32_t)Math_FastLength(&centre) >> 13, 0xFFFF);
    e->refs = 0;
    stamps()[cell] = g_draw_stamp;
    return 1;
}

void line_Scan(Gather* g, uint32_t x, uint32_t z, int32_t step_x, int32_t step_z) {
    uint32_t fresh = 0, invisible = 0;
    for (int32_t i = 0; i < kLineMaxPoints && g->count < TERRAIN_BLOCK_LIST; i++) {
        int r = block_Try(g, x, z);
        if (r > 0 && ++fresh >= kLineNewBlocks) return;
        if (r == 0 && ++invisible >= kLineInvisible) return;
        x += (uint32_t)step_x;
        z += (uint32_t)step_z;
    }
}

void blocks_Gather(Gather* g) {
    const int32_t yaw = Viewport.view_angles[0];
    const int32_t s = Math_Sin(yaw), c = Math_Sin(fx_Wrap((int64_t)yaw + kAngleQuarter));
    // 256 units along each direction, 16.16.
    const int32_t right_x = c * kScanStep, right_z = -s * kScanStep;
    const int32_t ahead_x = s * kScanStep, ahead_z = c * kScanStep;
    for (int pass = 0; pass < 2; pass++) {
        const int32_t sign = pass ? -1 : 1;
        uint32_t x = g->eye_x, z = g->eye_z;
        for (int32_t i = 0; i < kScanSteps && g->count < TERRAIN_BLOCK_LIST; i++) {
            line_Scan(g, x, z, right_x, right_z);
            line_Scan(g, x, z, -right_x, -right_z);
            x += (uint32_t)(sign * ahead_x);
            z += (uint32_t)(sign * ahead_z);
        }
    }
}

// ---- Opening a block -----------------------------------------------------------------------

uint8_t height_At(uint32_t tx, uint32_t tz) {
    return Terrain.height_map ? Terrain.height_map[(tz & TERRAIN_MASK) * TERRAIN_SIZE + (tx & TERRAIN_MASK)] : 0;
}

uint8_t shadow_At(uint32_t tx, uint32_t tz) {
    return Terrain.shadow_map ? Terrain.shadow_map[(tz & TERRAIN_MASK) * TERRAIN_SIZE + (tx & TERRAIN_MASK)]
                              : (uint8_t)kDefaultShadow;
}

void object_Queue(OpenBlock* slot, uint32_t index, uint32_t* used, DCB* o, bool is_static) {
    if (!o->draw) return;
    if (*used >= TERRAIN_SLOT_OBJECTS) {
        TerrainStats.objects_capped++;
        return;
    }
    Object_ToViewSpace(o);
    int64_t key = o->view_pos[2];
    if (is_static && (o->flags & OBJECT_NO_VIEW_TEST)) {
        key += TERRAIN_MARKED_OBJECT_RAISE;
        slot->block->marked = 1;
    }
    WorldObjectItem* item = &slot->objects[*used];
    *item = WorldObjectItem{1, (uint8_t)index, o};
    if (!Sort_Append(&SortLists.one, item, clamp32(key))) {
        TerrainStats.objects_capped++;
        return;
    }
    (*used)++;
    slot->block->refs++;
    TerrainStats.objects_queued++;
}

void ground_Build(OpenBlock* slot, uint32_t index) {
    TerrainBlockEntry* b = slot->block;
    const uint32_t tx0 = b->block_x * 4, tz0 = b->block_z * 4;
    const int64_t eye_y = Render.eye[1];
    const int32_t saved_near = Render.near_z;
    Render.near_z = kClassifyNear;
    for (uint32_t r = 0; r < 5; r++) {
        for (uint32_t c = 0; c < 5; c++) {
            RenderVertex* v = &slot->vertices[r * 5 + c];
            uint32_t h = height_At(tx0 + c, tz0 + r);
            int32_t view[3];
            view_Of((int64_t)b->dx + ((int64_t)c << 23), ((int64_t)h << 18) - eye_y, (int64_t)b->dz + ((int64_t)r << 23),
                    view);
            v->view_x = view[0];
            v->view_y = view[1];
            v->view_z = view[2];
            Vec3 p = {view[0], view[1], view[2]};
            ScreenPoint sp;
            Math_Project(&p, &sp);
            v->screen_x = sp.x;
            v->screen_y = sp.y;
            v->shade = Terrain_VertexShade(view[2], h, shadow_At(tx0 + c, tz0 + r));
            v->u = v->v = 0;
        }
    }
    const uint32_t tile = Terrain_BlockTile(b->block_x, b->block_z);
    const uint32_t o = Terrain_BlockOrientation(b->block_x, b->block_z) & (TERRAIN_ORIENTATIONS - 1);
    const TerrainOrientation& orient = Terrain_Orientations[o];
    const uint8_t* pixels = Terrain_TilePixels(tile);
    const uint8_t* colours =
        Terrain.tile_colours && tile < Terrain.tile_count ? Terrain.tile_colours + tile * TERRAIN_TILE_COLOURS : nullptr;
    const int32_t raise = b->marked ? TERRAIN_MARKED_GROUND_RAISE : 0;
    uint32_t n = 0;
    for (uint32_t r = 0; r < 4; r++) {
        for (uint32_t c = 0; c < 4; c++) {
            const uint32_t s = r * 4 + c;
            RenderVertex* corner[4] = {&slot->vertices[r * 5 + c], &slot->vertices[r * 5 + c + 1],
                                       &slot->vertices[(r + 1) * 5 + c], &slot->vertices[(r + 1) * 5 + c + 1]};
            // Face A: corners 0, 3, 2; face B: corners 0, 1, 3.
            static constexpr int kCorners[2][3] = {{0, 3, 2}, {0, 1, 3}};
            for (int f = 0; f < 2; f++) {
                TerrainFace* face = &slot->faces[n];
                for (int k = 0; k < 3; k++) {
                    int q = kCorners[f][k];
                    face->vertices[k] = corner[q];
                    face->uv[2 * k] = orient.u[s][q];
                    face->uv[2 * k + 1] = orient.v[s][q];
                }
                if (Terrain_ClassifyTriangle(face->vertices) != TRI_FRONT) continue;
                face->kind = 0;
                face->facing = 1;
                face->slot = (uint8_t)index;
                face->fallback_colour = colours ? colours[orient.colour[s][f] & (TERRAIN_TILE_COLOURS - 1)]
                                                : Render.named_colors[RENDER_DARK_GREEN];
                face->texture = pixels;
                int32_t key = std::max({face->vertices[0]->view_z, face->vertices[1]->view_z, face->vertices[2]->view_z});
                if (!Sort_Append(&SortLists.one, face, clamp32((int64_t)key + raise))) continue;
                n++;
                b->refs++;
                TerrainStats.faces_queued++;
            }
        }
    }
    Render.near_z = saved_near;
}

void block_Open(uint32_t index, TerrainBlockEntry* b) {
    OpenBlock* slot = &g_slots[index];
    slot->block = b;
    b->refs = 0;
    uint32_t used = 0;
    for (DCB* o = Object_SectorHead(b->cell); o; o = o->sector_next) object_Queue(slot, index, &used, o, false);
    const bool ground = b->ground_visible && !Sky.above_clouds;
    if (ground)
        for (DCB* o = Object_StaticHead(b->cell); o; o = o->sector_next) object_Queue(slot, index, &used, o, true);
    Camera_UseInverseRotation();
    if (ground && Terrain.height_map) ground_Build(slot, index);
    if (b->refs == 0) slot->block = nullptr;
}

// ---- The plain -----------------------------------------------------------------------------
//
// Without a height map the ground is flat at 0 out to the horizon: every
// pixel whose view ray points below the horizon shows it, in the first flat
// colour of the tile under the eye (dark green without tiles).

void plain_Draw() {
    const int32_t x0 = std::max(Viewport.clip[0], 0), y0 = std::max(Viewport.clip[1], 0);
    const int32_t x1 = std::min(Viewport.clip[2], Viewport.pitch), y1 = std::min(Viewport.clip[3], Viewport.height);
    if (!Viewport.frame || x0 >= x1 || y0 >= y1 || Render.eye[1] < 0 || Sky.above_clouds) return;
    uint8_t colour = Render.named_colors[RENDER_DARK_GREEN];
    const uint32_t tile = Terrain_BlockTile((uint32_t)Render.eye[0] >> 25, (uint32_t)Render.eye[2] >> 25);
    if (Terrain.tile_colours && tile < Terrain.tile_count) colour = Terrain.tile_colours[tile * TERRAIN_TILE_COLOURS];
    // The world's up in view space: a pixel (x, y) looks along
    // (x - cx, cy - y, focal), which points down when its dot with up < 0.
    const double ux = (double)g_basis.y[0], uy = (double)g_basis.y[1], uz = (double)g_basis.y[2];
    const double focal = Viewport.focal > 0 ? Viewport.focal : 1;
    const double cx = Viewport.centre_x / 128.0, cy = Viewport.centre_y / 128.0;
    for (int32_t y = y0; y < y1; y++) {
        uint8_t* row = Viewport.frame + (size_t)y * (size_t)Viewport.pitch;
        const double dy = cy - (y + 0.5);
        for (int32_t x = x0; x < x1; x++)
            if (ux * (x + 0.5 - cx) + uy * dy + uz * focal < 0) row[x] = colour;
    }
}

// ---- Drawing -------------------------------------------------------------------------------

void item_Draw(void* item) {
    if (*static_cast<const uint8_t*>(item) == 0) {
        const TerrainFace* face = static_cast<const TerrainFace*>(item);
        Raster.orientation_flip = 0;
        // The ground's own state, whatever an object drawn before it left:
        // its jitter, and the near plane of a view's models.
        Raster.jitter_level = 0;
        Render.near_z = kGroundNear;
        Raster.tex_width_log2 = Raster.tex_height_log2 = Terrain.tile_log2;
        TriInput.face = face;
        if (face->texture) {
            Raster.mode = TERRAIN_RASTER_MODE;
            TriInput.texture = (uintptr_t)face->texture;
            Raster_DrawTerrainTriangle(face, TRI_TEXTURED);
        } else {
            Raster.mode = 0;
            TriInput.texture = face->fallback_colour;
            Raster_DrawTerrainTriangle(face, face->fallback_colour);
        }
    } else {
        DCB* o = static_cast<WorldObjectItem*>(item)->object;
        Camera_UseInverseRotation();
        o->draw(o);
    }
}

uint8_t item_Slot(const void* item) {
    if (*static_cast<const uint8_t*>(item) == 0) return static_cast<const TerrainFace*>(item)->slot;
    return static_cast<const WorldObjectItem*>(item)->slot;
}

void blocks_Draw(uint32_t count) {
    SortList* list = &SortLists.one;
    list->count = 0;
    for (OpenBlock& s : g_slots) s.block = nullptr;
    uint32_t next = 0;
    for (;;) {
        bool filled = false, open = false;
        for (uint32_t i = 0; i < TERRAIN_SLOTS; i++) {
            while (!g_slots[i].block && next < count) {
                block_Open(i, &TerrainBlocks[next++]);
                filled = true;
            }
            open |= g_slots[i].block != nullptr;
        }
        if (!open) break;
        TerrainStats.rounds++;
        if (filled) Sort_ListOneDescending();
        TerrainStats.sort_peak = std::max(TerrainStats.sort_peak, list->count);
        const int32_t drawn = std::min(list->count, TERRAIN_ROUND_ITEMS);
        if (drawn == 0) {
            // Open blocks with nothing left to draw: never wait on them.
            for (OpenBlock& s : g_slots) s.block = nullptr;
            continue;
        }
        for (int32_t i = 0; i < drawn; i++) {
            void* item = list->entries[i].item;
            uint8_t slot = item_Slot(item);
            item_Draw(item);
            if (slot < TERRAIN_SLOTS && g_slots[slot].block && --g_slots[slot].block->refs == 0)
                g_slots[slot].block = nullptr;
        }
        std::memmove(list->entries, list->entries + drawn, (size_t)(list->count - drawn) * sizeof(SortEntry));
        list->count -= drawn;
    }
    list->count = 0;
}

}  // namespace

int32_t Terrain_VertexShade(int32_t view_z, uint32_t height_byte, uint32_t shadow_byte) {
    const int64_t s = (int64_t)(shadow_byte & 0xFF) * 8192;
    int64_t shade;
    if (view_z < 0 || view_z < Terrain.haze_start) {
        shade = s + Render.shade_offset;
    } else {
        int64_t d = (int64_t)view_z - Terrain.haze_start;
        if (Level.cool_haze) d = (d * (255 - std::min<int64_t>(4 * (int64_t)height_byte, 255))) >> 8;
        d >>= std::min<uint32_t>(Terrain.haze_shift, 31);
        int64_t g = d >> 4;
        shade = g * 16 + d + (((0xFFFF - (g & 0xFFFF)) * s) >> 16) + Render.shade_offset;
        shade = std::max<int64_t>(shade, TERRAIN_MIN_HAZED_SHADE);
    }
    return (int32_t)std::min<int64_t>(shade, TERRAIN_MAX_SHADE);
}

void Terrain_Draw() {
    TerrainStats = TerrainDrawStats{};
    // Before a level has made its haze shades the ground is drawn unshaded.
    static uint8_t unshaded[32 * 256];
    const uint8_t* haze = SceneShades.other;
    if (!haze) {
        if (unshaded[255] != 255)
            for (uint32_t i = 0; i < sizeof unshaded; i++) unshaded[i] = (uint8_t)i;
        SceneShades.other = unshaded;
    }
    if (++g_draw_stamp == 0) {
        // A stamp may be left from a draw a whole wrap ago.
        std::memset(stamps(), 0, sizeof g_own_stamps);
        g_draw_stamp = 1;
    }
    basis_Build();
    if (!Terrain.height_map) plain_Draw();
    Gather g{};
    g.eye_x = (uint32_t)Render.eye[0];
    g.eye_z = (uint32_t)Render.eye[2];
    const int64_t eye_y = Render.eye[1];
    const int64_t bottom = std::max<int64_t>(eye_y - TERRAIN_BOX_REACH, 0);
    g.object_y0 = bottom - eye_y;
    g.object_y1 = TERRAIN_BOX_REACH;
    g.ground_y1 = (int64_t)TERRAIN_GROUND_TOP - eye_y;
    g.ground = bottom < TERRAIN_GROUND_TOP;
    blocks_Gather(&g);
    TerrainStats.blocks = g.count;
    SortList* three = &SortLists.three;
    three->count = 0;
    for (uint32_t i = 0; i < g.count; i++) {
        TerrainStats.ground_blocks += TerrainBlocks[i].ground_visible;
        Sort_Append(three, &TerrainBlocks[i], TerrainBlocks[i].distance);
    }
    Sort_ListThreeDescending();
    // The list in its new order (the entries are copied: they move).
    static TerrainBlockEntry sorted[TERRAIN_BLOCK_LIST];
    for (int32_t i = 0; i < three->count; i++) sorted[i] = *static_cast<TerrainBlockEntry*>(three->entries[i].item);
    std::memcpy(TerrainBlocks, sorted, sizeof(TerrainBlockEntry) * (size_t)three->count);
    three->count = 0;
    blocks_Draw(g.count);
    SceneShades.other = haze;
    Camera_UseInverseRotation();
    Raster.jitter_level = 0;
}
