// The star field, the sun with its glare and lens flare, and the vapour
// trails of the player's aircraft.
#include "render/stars.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "engine/display/pal.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/math/random.h"
#include "engine/system/app.h"
#include "render/camera.h"
#include "render/model.h"
#include "render/pak.h"
#include "render/render.h"
#include "render/tri.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/object.h"
#include "sim/player.h"

// Draws the sky's stars and sun, whitens the frame's palette for glare, and lays and draws the
// wingtip ribbons of an aircraft under load. Glare.factor is the state shared within a frame:
// Glare_PlaceSun zeroes it, Glare_AddFlash adds to it, and Glare_DrawSunFlare adds the sun's share
// and then whitens the palette, so they must run in that order. Glare_DrawSunFlare also relies on
// the view position that Glare_PlaceSun left in Sky.sun. Trails live in effect records:
// Trail_Update spawns each segment and hands it its think and draw routines, and the aircraft
// keeps a link to the newest segment on each side so that the next one can join it.
StarField Stars;
GlareState Glare;

// Trail_Update constructs a TrailSegment directly inside an effect record's extra bytes, so it
// must fit there and find itself properly aligned. Growing the struct past that space has to stop
// the build here.
static_assert(sizeof(TrailSegment) <= sizeof(DcbEffect::extra));
static_assert(sizeof(DCB) % alignof(TrailSegment) == 0 && alignof(DcbEffect) >= alignof(TrailSegment));

namespace {

constexpr int32_t kOne = 0x10000;
constexpr int32_t kStarLength = 32 * kOne;
constexpr uint32_t kStarPitchMask = 0x7FFFFF;   // below a quarter turn: the upper half of the sky
constexpr uint32_t kStarYawMask = 0x1FFFFFF;
constexpr int32_t kSunDistance = 1024 * kOne;   // on each axis, from the eye
constexpr int32_t kSunScale = 12 * kOne;
constexpr uint8_t kSunFlags = OBJECT_NO_VIEW_TEST | OBJECT_FACES_CAMERA | OBJECT_SCALED;
// The excess over this is multiplied by 8, which maps 0.875..1.0 onto 0..1.0 of whitening.
// Changing the threshold means changing that factor too: it is 1 / (1 - 0.875).
constexpr int32_t kGlareCosine = 0xE000;        // 0.875: nearer the view axis than this whitens
constexpr int32_t kFlareCosine = 0xB1E0;        // about 0.695: nearer than this shows the flare
constexpr int32_t kFlareCentre = 512 * kOne;    // the flare's line runs through (0, 0, 512.0)

struct FlareSprite {
    int32_t offset;  // along the flare's line from its centre, 16.16
    int32_t scale;   // 16.16
    uint8_t frame;
};
constexpr FlareSprite kFlare[] = {
    {-400 * kOne, 4 * kOne, 1}, {-300 * kOne, 2 * kOne, 2}, {-256 * kOne, 6 * kOne, 3},
    {100 * kOne, 2 * kOne, 3},  {400 * kOne, 10 * kOne, 2}, {700 * kOne, 6 * kOne, 3},
};

constexpr int32_t kTrailLoad = 6 * kOne;        // g from which trails form
constexpr int32_t kTrailLifeShortest = 16 * kOne;
constexpr int32_t kTrailLifeLongest = 25 * kOne;
constexpr int32_t kTrailLifeLoss = 0xC000;      // a tick
constexpr int32_t kTrailHalfWidth = 0x800;      // 1/32
constexpr uint32_t kWingtipVectors[2] = {30, 31};  // left, right: of the second level of detail's first mesh

// The nearest level of detail of the sun's model, drawn as one mesh.
void sun_Draw(DCB* sun) {
    const PakModel* model = static_cast<const PakModel*>(sun->shape);
    if (!model || model->object_count == 0 || !model->objects) return;
    ModelDraw.lod_object = &model->objects[0];
    ModelDraw.lod = 0;
    // The mesh is drawn with the near limit set to the view parameter. Afterwards the camera's
    // inverse rotation and a zero jitter level are set again, so the next thing drawn does not
    // depend on what the mesh left behind.
    Render.near_z = Render.view_param;
    Object_DrawMesh(sun);
    Camera_UseInverseRotation();
    Raster.jitter_level = 0;
}

// The sum is taken in 64 bits and clamped to 0..1.0, so any number of flashes and the sun can add
// up without overflowing or passing full white.
int32_t glare_Add(int32_t factor, int64_t amount) {
    return (int32_t)std::clamp<int64_t>((int64_t)factor + amount, 0, kOne);
}

// The wingtips' mesh of an aircraft's model, or null when the model has no
// second level of detail or its first mesh too few vectors.
const ModelMesh* trail_WingtipMesh(const DCB* aircraft) {
    const PakModel* model = static_cast<const PakModel*>(aircraft->shape);
    if (!model || model->object_count < 2 || !model->objects) return nullptr;
    const PakObject& lod = model->objects[1];
    if (lod.part_count == 0 || !lod.parts || !lod.parts[0].mesh) return nullptr;
    const ModelMesh* mesh = lod.parts[0].mesh;
    // The higher wingtip index is 31, so a mesh needs at least 32 vectors for both lookups in
    // Trail_Update to stay inside it.
    if (!mesh->vectors || mesh->vector_count <= kWingtipVectors[1]) return nullptr;
    return mesh;
}

// The aircraft's newest segment of a trail when it is still one of its
// living segments (a restart empties the effect pool under it).
DCB* trail_Newest(DCB* segment, const DCB* aircraft) {
    if (!segment || segment->is_free || segment->queue_state == DCB_QUEUE_DELETE) return nullptr;
    // A record may since have been reused for another effect, so the draw routine and owner must
    // match as well before it counts as part of this trail.
    if (segment->draw != Trail_DrawSegment || segment->owner != aircraft || !Trail_Segment(segment)) return nullptr;
    return segment;
}

void point_Set(int32_t out[3], const int32_t a[3], const Vec3& d, int sign) {
    out[0] = sign > 0 ? fx_Add(a[0], d.x) : fx_Sub(a[0], d.x);
    out[1] = sign > 0 ? fx_Add(a[1], d.y) : fx_Sub(a[1], d.y);
    out[2] = sign > 0 ? fx_Add(a[2], d.z) : fx_Sub(a[2], d.z);
}

}  // namespace

// ---- Stars ------------------------------------------------------------------------------------

void Stars_Init() {
    // Each star starts as a vector straight up, is tipped by less than a quarter turn and is then
    // swung round the vertical, so it stays above the horizon. This overwrites the shared
    // rotation.
    for (StarPoint& s : Stars.stars) {
        const int32_t pitch = (int32_t)(Util_Random2() & kStarPitchMask);
        const int32_t yaw = (int32_t)(Util_Random2() & kStarYawMask);
        SinCosSet set;
        Math_SinCos3(yaw, pitch, 0, &set);
        Math_SetRotation(&set);
        Vec3 v = {0, kStarLength, 0};
        Math_RotateX(&v, &v);
        Math_RotateY(&v, &v);
        s.x = v.x;
        s.y = v.y;
        s.z = v.z;
        s.grey = Util_Random2() & (STARS_GREYS - 1);
    }
    for (uint32_t i = 0; i < STARS_GREYS; i++) {
        // The greys run from 159 for index 0 to 222 for index 7 in steps of 9.
        const uint8_t g = (uint8_t)(159 + 9 * i);
        Stars.greys[i] = pal_NearestColor(g, g, g);
    }
}

bool Stars_TimeIsStarry(uint32_t time_of_day) { return time_of_day == 2 || time_of_day == 3; }

bool Stars_Shown() { return !Sky.inside_clouds && (Stars_TimeIsStarry(LevelSelect.time_of_day) || Sky.above_clouds); }

void Stars_Draw() {
    if (!Viewport.frame) return;
    // The clip rectangle is cut down to the frame itself, so the test on x and y below is enough
    // to keep the pixel write inside the buffer. The right and bottom edges are exclusive.
    const int32_t x0 = std::max(Viewport.clip[0], 0), y0 = std::max(Viewport.clip[1], 0);
    const int32_t x1 = std::min(Viewport.clip[2], Viewport.pitch), y1 = std::min(Viewport.clip[3], Viewport.height);
    Camera_UseInverseRotation();
    for (const StarPoint& s : Stars.stars) {
        // The eye's position is not subtracted: stars are directions, so they turn with the camera
        // but do not shift as it moves.
        Vec3 v = {s.x, s.y, s.z};
        Math_TurnYxz(&v);
        // Behind the eye a star has no place on the screen.
        if (v.z <= 0) continue;
        ScreenPoint p;
        Math_Project(&v, &p);
        // Projected coordinates are in 1/128 of a pixel. The shift rounds down, so a point just
        // off the left edge becomes -1 and is rejected instead of landing in column 0.
        const int32_t x = p.x >> 7, y = p.y >> 7;
        if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
        Viewport.frame[(size_t)y * (size_t)Viewport.pitch + (size_t)x] = Stars.greys[s.grey & (STARS_GREYS - 1)];
    }
}

// ---- Sun and glare ----------------------------------------------------------------------------

void Glare_Init() {
    for (int32_t& o : Glare.sun_offset) o = kSunDistance;
    Glare.factor = 0;
    Glare.sun_cosine = 0;
    Sky.sun = DCB{};
    // The level's named shapes must be filled in before this runs, since the model and slot are
    // copied from them once.
    Sky.sun.shape = Level.named_shapes[LSHAPE_SUN].model;
    Sky.sun.type = (uint16_t)Level.named_shapes[LSHAPE_SUN].slot;
}

void Glare_PlaceSun() {
    // Reset before the cloud test, so whitening from the last frame does not linger when the eye
    // enters the clouds.
    Glare.factor = 0;
    if (Sky.inside_clouds) return;
    DCB* sun = &Sky.sun;
    sun->frame = 0;
    sun->flags = kSunFlags;
    sun->scale = kSunScale;
    // Measured from the eye afresh each frame, so the sun keeps its distance however far the
    // camera travels.
    for (int i = 0; i < 3; i++) sun->position[i] = fx_Add(Render.eye[i], Glare.sun_offset[i]);
    Camera_UseInverseRotation();
    Object_ToViewSpace(sun);
    sun_Draw(sun);
}

void Glare_DrawSunFlare() {
    if (LevelSelect.night || Sky.inside_clouds) return;
    DCB* sun = &Sky.sun;
    const Vec3 axis = {0, 0, kOne};
    Vec3 dir = {sun->view_pos[0], sun->view_pos[1], sun->view_pos[2]};
    Math_FastNormalize(&dir);
    const int32_t c = Math_Dot(&dir, &axis);
    Glare.sun_cosine = c;
    // With c at 0xF000 the excess is 0x1000, and times 8 that adds 0x8000, half white; the sun
    // dead ahead adds the full 1.0.
    if (c > kGlareCosine) Glare.factor = glare_Add(Glare.factor, ((int64_t)c - kGlareCosine) * 8);
    if (Glare.factor > 0) Glare_WhitenPalette();
    if (Sky.fading || (Render.view_flags & VIEW_INTERNAL) || c <= kFlareCosine) return;
    // The sprites lie on the line from (0, 0, 512.0) in view space through
    // the sun.
    Vec3 line = {sun->view_pos[0], sun->view_pos[1], fx_Sub(sun->view_pos[2], kFlareCentre)};
    Math_FastNormalize(&line);
    const int32_t saved[3] = {sun->view_pos[0], sun->view_pos[1], sun->view_pos[2]};
    // The sun's own record is borrowed for each sprite. Negative offsets fall on the far side of
    // the centre from the sun, positive ones towards it. Only view_pos is put back afterwards,
    // because Glare_PlaceSun sets scale and frame again.
    for (const FlareSprite& f : kFlare) {
        sun->view_pos[0] = fx_Mul(f.offset, line.x);
        sun->view_pos[1] = fx_Mul(f.offset, line.y);
        sun->view_pos[2] = fx_Add(kFlareCentre, fx_Mul(f.offset, line.z));
        sun->scale = f.scale;
        sun->frame = f.frame;
        sun_Draw(sun);
    }
    for (int i = 0; i < 3; i++) sun->view_pos[i] = saved[i];
}

void Glare_AddFlash(const DCB* object, int32_t radius) {
    if (!object || radius <= 0) return;
    Vec3 p = {object->view_pos[0], object->view_pos[1], object->view_pos[2]};
    const int32_t d = Math_FastLength(&p);
    if (d > radius) return;
    // Nearness falls evenly from 1.0 at the eye to 0 at the radius; the check above keeps the
    // divisor positive.
    const int32_t k = fx_Div(radius - d, radius);
    Math_FastNormalize(&p);
    const Vec3 axis = {0, 0, kOne};
    const int64_t c = (int64_t)Math_Dot(&p, &axis) - kGlareCosine;
    // For a flash dead ahead at a quarter of its radius, c is 0x2000 and k is 0xC000, giving
    // 0x1800, and times 8 an added 0xC000, or 0.75.
    if (c > 0) Glare.factor = glare_Add(Glare.factor, ((c * k) >> 16) * 8);
}

void Glare_WhitenPalette() {
    const int64_t f = std::clamp(Glare.factor, 0, kOne);
    // Starts at byte 3 to leave entry 0 alone. Each component is blended towards 255: at a factor
    // of 0.5, 100 becomes 50 + 127 = 177. The palette is changed in place, so a second call on the
    // same one whitens it further.
    for (uint32_t i = 3; i < sizeof Render.work_palette; i++) {
        const int64_t old = Render.work_palette[i];
        const int64_t v = ((old * (kOne - f)) >> 16) + ((255 * f) >> 16);
        Render.work_palette[i] = (uint8_t)std::min<int64_t>(v, 255);
    }
    Render.palette_dirty = 1;
}

// ---- Vapour trails ----------------------------------------------------------------------------

TrailSegment* Trail_Segment(DCB* segment) {
    // The size check makes the cast to DcbEffect valid, but says nothing of whether the record
    // holds a trail; trail_Newest tests that separately.
    if (!segment || !segment->pool || segment->pool->record_size < sizeof(DcbEffect)) return nullptr;
    return std::launder(reinterpret_cast<TrailSegment*>(static_cast<DcbEffect*>(segment)->extra));
}

void Trail_Update(DCB* aircraft) {
    DcbPlayer* a = Player_Aircraft(aircraft);
    if (!a) return;
    // Negative load counts as well, and widening first keeps the most negative value from
    // overflowing. Below the threshold the trail links are left as they are, so a pull resumed
    // while the newest segment lives is joined to it.
    const int64_t g = std::llabs((int64_t)a->gload);
    if (g < kTrailLoad) return;
    const ModelMesh* mesh = trail_WingtipMesh(aircraft);
    if (!mesh) return;
    // Each g above 6 adds 4.0: 7 g gives 20.0, and the cap of 25.0 is reached at 8.25 g.
    const int32_t life = (int32_t)std::min<int64_t>(kTrailLifeShortest + (g - kTrailLoad) * 4, kTrailLifeLongest);
    SinCosSet set;
    Math_SinCos3(aircraft->yaw, aircraft->pitch, aircraft->roll, &set);
    Math_SetRotation(&set);
    // Half the ribbon's width along the aircraft's own x axis, turned with its attitude so that
    // the ribbon banks with the wings.
    Vec3 half = {kTrailHalfWidth, 0, 0};
    Math_TurnZxy(&half);
    for (uint32_t side = 0; side < 2; side++) {
        DCB* previous = trail_Newest(a->trails[side], aircraft);
        DCB* e = Object_SpawnEffect(Level.named_shapes[LSHAPE_TRAIL].slot, aircraft->position);
        TrailSegment* t = Trail_Segment(e);
        if (!t) {
            // A record without room for the fields is given back, and the cleared link makes the
            // next segment begin a new ribbon.
            if (e) Object_Delete(e);
            a->trails[side] = nullptr;
            continue;
        }
        // Starts the segment's lifetime in the record and zeroes its fields, whatever bytes the
        // record held before.
        t = new (static_cast<DcbEffect*>(e)->extra) TrailSegment{};
        e->owner = aircraft;
        e->draw = Trail_DrawSegment;
        e->think = Trail_SegmentLife;
        e->think2 = nullptr;  // a segment stays where it was left
        e->speed = 0;
        t->life = life;
        const ModelVector& tip = mesh->vectors[kWingtipVectors[side]];
        Vec3 w = {tip.x >> 1, tip.y >> 1, tip.z >> 1};
        Math_TurnZxy(&w);
        const int32_t wingtip[3] = {fx_Add(aircraft->position[0], w.x), fx_Add(aircraft->position[1], w.y),
                                    fx_Add(aircraft->position[2], w.z)};
        point_Set(t->end[0], wingtip, half, -1);
        point_Set(t->end[1], wingtip, half, +1);
        if (const TrailSegment* p = Trail_Segment(previous)) {
            // The ribbon runs on from the last segment's end.
            for (int k = 0; k < 2; k++)
                for (int i = 0; i < 3; i++) t->start[k][i] = p->end[k][i];
        } else {
            // With nothing to join, the starting edge is set one velocity vector behind the
            // wingtip.
            const Vec3 back = {a->velocity[0], a->velocity[1], a->velocity[2]};
            point_Set(t->start[0], t->end[0], back, -1);
            point_Set(t->start[1], t->end[1], back, -1);
        }
        // The midpoint of the diagonal from end point 1 to start point 2 serves as the segment's
        // centre. Halving the difference avoids the large sum of two world coordinates.
        for (int i = 0; i < 3; i++) e->position[i] = fx_Add(t->end[0][i], fx_Sub(t->start[1][i], t->end[0][i]) / 2);
        Vec3 edge = {fx_Sub(t->end[0][0], t->start[0][0]), fx_Sub(t->end[0][1], t->start[0][1]),
                     fx_Sub(t->end[0][2], t->start[0][2])};
        t->radius = Math_FastLength(&edge) / 2;
        a->trails[side] = e;
    }
}

void Trail_SegmentLife(DCB* segment) {
    TrailSegment* t = Trail_Segment(segment);
    if (!t) return;
    // Tested before it is stored, so a living segment's life, and the shade level taken from it,
    // does not drop below 16.
    const int32_t life = fx_Sub(t->life, kTrailLifeLoss);
    if (life >= kTrailLifeShortest) {
        t->life = life;
        return;
    }
    Object_Delete(segment);
    // The next segment of its trail starts a new ribbon.
    if (DcbPlayer* a = Player_Aircraft(segment->owner))
        for (DCB*& newest : a->trails)
            if (newest == segment) newest = nullptr;
}

void Trail_DrawSegment(DCB* segment) {
    TrailSegment* t = Trail_Segment(segment);
    if (!t) return;
    Camera_UseInverseRotation();
    Object_ToViewSpace(segment);
    // The segment's farthest depth decides both limits: it is dropped when even that is too near,
    // and also as soon as it reaches the far limit.
    const int64_t reach = (int64_t)segment->view_pos[2] + t->radius;
    if (reach < MODEL_NEAR_LIMIT || reach >= MODEL_FAR_LIMIT) return;
    if (Object_FrustumOutcode(segment->view_pos[0], segment->view_pos[1], segment->view_pos[2], t->radius) != 0) return;
    // Corners: end point 1, end point 2, start point 1, start point 2.
    static RenderVertex corners[4];
    const int32_t* points[4] = {t->end[0], t->end[1], t->start[0], t->start[1]};
    Render.near_z = Render.view_param;
    for (int i = 0; i < 4; i++) {
        Vec3 v = {fx_Sub(points[i][0], Render.eye[0]), fx_Sub(points[i][1], Render.eye[1]),
                  fx_Sub(points[i][2], Render.eye[2])};
        Math_TurnYxz(&v);
        RenderVertex& r = corners[i];
        // The corners are static and keep the last segment's values, so each is cleared before it
        // is filled.
        r = RenderVertex{};
        r.view_x = v.x;
        r.view_y = v.y;
        r.view_z = v.z;
        ScreenPoint s;
        Math_Project(&v, &s);
        r.screen_x = s.x;
        r.screen_y = s.y;
    }
    // Both triangles share the diagonal from end point 1 to start point 2 and wind the same way,
    // so a flat segment shows one side to the viewer.
    RenderVertex* const faces[2][3] = {{&corners[1], &corners[0], &corners[3]}, {&corners[0], &corners[2], &corners[3]}};
    // The whole part of the life picks the shade level, so the ribbon changes in steps as it ages:
    // 24.25 draws at level 24.
    const uint32_t level = (uint32_t)(t->life >> 16);
    for (RenderVertex* const* face : faces) {
        const int side = Terrain_ClassifyTriangle(face);
        if (side == TRI_CULLED) continue;
        // Back faces are drawn flipped instead of skipped, which keeps the ribbon visible from
        // both sides. The flag is cleared after each triangle so that it does not carry over to
        // later drawing.
        Raster.orientation_flip = side == TRI_BACK;
        Raster.mode = RASTER_SHADE_IMAGE;
        Raster_DrawTriangle(face, level);
        Raster.orientation_flip = 0;
    }
}
