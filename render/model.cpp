// Object drawing: level of detail, view-volume test, the model-to-view
// matrix, vertex transform and projection, face classification and the
// painter's sort, lighting, light points and ground shadows.
#include "render/model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/math/sortlist.h"
#include "engine/system/app.h"
#include "render/camera.h"
#include "render/raster.h"
#include "render/render.h"
#include "render/stars.h"
#include "render/terrain.h"
#include "render/tri.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/object.h"

// View-space offsets by part number. Object_DrawParts turns the root's attachment vectors and
// stores vector k in slot k + 1, so part 1 hangs from vector 0. draw_Reset zeroes the table first,
// so a part without a vector starts out at the object's own origin.
Vec3 PartOffsets[MODEL_PART_OFFSETS];
// Direction to the sun in world axes at half length. Object_PrepareLighting turns a copy of it for
// each object.
Vec3 ModelLight;
ModelDrawState ModelDraw = [] {
    ModelDrawState s{};
    s.visibility_test = 1;
    return s;
}();

// Sort list entries point into ModelDraw.faces, so the array needs one slot for each entry the
// list can hold.
static_assert(sizeof(ModelDraw.faces) / sizeof(ModelDraw.faces[0]) == kSortListCapacity);
static_assert(PAK_MAX_PARTS <= MODEL_PART_OFFSETS);

namespace {

constexpr int32_t kShadeMin = 0x10000;         // 1.0
constexpr int32_t kShadeMax = 0x1F0000;        // 31.0
constexpr int32_t kFarShadeMin = 0x108000;     // 16.5
constexpr int32_t kShadeUnshaded = 0x100000;   // 16.0
// Shade bytes count eighths of a level: 40 is level 5.0 and the cap of 120 is 15.0. The floor is
// also what keeps a computed diffuse byte from being 0, the cache's mark for "not computed".
constexpr int32_t kDiffuseFloor = 40;
constexpr int32_t kDiffuseCap = 120;
constexpr int32_t kLevelStep = 8192;           // one shade byte: 1/8 level
// The highlight gain is a left shift of a byte; more than this would only
// saturate the shade anyway.
constexpr uint32_t kMaxGain = 16;

// Keeps the low 32 bits, so sums that leave the 32-bit range wrap round without signed overflow.
inline int32_t wrap32(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
inline int32_t neg(int32_t v) { return (int32_t)(0u - (uint32_t)v); }
inline int32_t clamp_Shade(int64_t s, int32_t lo, int32_t hi) { return (int32_t)std::clamp<int64_t>(s, lo, hi); }

// The difference is taken modulo 2^32, so positions on either side of the wrap still come out
// close: 0x7FFFFFFF seen from an eye at 0x80000000 gives -1.
Vec3 relative_ToEye(const int32_t p[3]) {
    return Vec3{wrap32((int64_t)(uint32_t)p[0] - (uint32_t)Render.eye[0]),
                wrap32((int64_t)(uint32_t)p[1] - (uint32_t)Render.eye[1]),
                wrap32((int64_t)(uint32_t)p[2] - (uint32_t)Render.eye[2])};
}

// 1/65536 exactly: the fixed-point columns become doubles. The render
// state carries the same constant, but only from the raster set-up on; a
// model drawn before it (or after the state is cleared) would otherwise
// shrink to its origin.
constexpr double kInv65536 = 1.0 / 65536.0;

// col[c] is where model axis c ends up, and it becomes matrix[c]. That is why apply_Matrix sums
// over the first index. A column value of 0x8000 turns into 0.5.
void store_Matrix(const Vec3 col[3]) {
    const double k = kInv65536;
    for (int c = 0; c < 3; c++) {
        ModelDraw.matrix[c][0] = col[c].x * k;
        ModelDraw.matrix[c][1] = col[c].y * k;
        ModelDraw.matrix[c][2] = col[c].z * k;
    }
}

// matrix × (x, y, z), each coordinate rounded to the nearest integer.
Vec3 apply_Matrix(int32_t x, int32_t y, int32_t z) {
    const double(&m)[3][3] = ModelDraw.matrix;
    double dx = x, dy = y, dz = z;
    Vec3 r;
    r.x = wrap32(std::llrint(dx * m[0][0] + dy * m[1][0] + dz * m[2][0]));
    r.y = wrap32(std::llrint(dx * m[0][1] + dy * m[1][1] + dz * m[2][1]));
    r.z = wrap32(std::llrint(dx * m[0][2] + dy * m[1][2] + dz * m[2][2]));
    return r;
}

// Render.near_z must be set before this runs; Object_Draw and Object_DrawShadow both do so. Code
// that reads screen_x or screen_y directly has to repeat the near test, as Object_DrawLightPoints
// does.
void project_Vertex(RenderVertex* v) {
    if (v->view_z < Render.near_z) return;  // the front end clips it; its screen position is stale
    Vec3 p = {v->view_x, v->view_y, v->view_z};
    ScreenPoint s;
    Math_Project(&p, &s);
    v->screen_x = s.x;
    v->screen_y = s.y;
}

// The products of a lighting dot product each lose 14 bits.
int64_t dot_14(const Vec3& a, const ModelNormal& n) {
    return (((int64_t)a.x * n.x) >> 14) + (((int64_t)a.y * n.y) >> 14) + (((int64_t)a.z * n.z) >> 14);
}

// Clamping matters for more than range: a plain cast would turn 256 into 0, which the normal cache
// reads as "not computed".
uint8_t cache_Byte(int64_t v) { return (uint8_t)std::clamp<int64_t>(v, 0, 255); }

// Whether a part's faces are queued this time.
bool part_FacesShown(uint8_t flags) {
    // Both flags suppress the faces, but Object_DrawParts still transforms a NOT_DRAWN part after
    // the root, so its light points can show, while it skips a HIDDEN one altogether.
    if (flags & (MODEL_PART_HIDDEN | MODEL_PART_NOT_DRAWN)) return false;
    return !((flags & MODEL_PART_NOT_AT_DAY) && LevelSelect.time_of_day == 0);
}

bool part_LightsShown(uint8_t flags) {
    return (flags & MODEL_PART_LIGHTS) && (!(flags & MODEL_PART_LIGHTS_NIGHT) || LevelSelect.night);
}

uint32_t part_Frame(const ModelPart* part, const DCB* object) {
    return (part->flags & MODEL_PART_OWN_FRAME) ? part->frame : object->frame;
}

// Everything the drawing of one object starts from.
void draw_Reset(DCB* object) {
    // Zero angles and part_offsets = 0 make the first mesh follow the object alone. The sort list
    // and the queued count are emptied together because they describe the same faces.
    Camera_UseInverseRotation();
    ModelDraw.object = object;
    SortLists.two.count = 0;
    ModelDraw.queued = 0;
    std::memset(PartOffsets, 0, sizeof PartOffsets);
    ModelDraw.part_angles[0] = ModelDraw.part_angles[1] = ModelDraw.part_angles[2] = 0;
    ModelDraw.part = 0;
    ModelDraw.part_offsets = 0;
}

// Classifies the mesh's faces and queues the ones that are drawn, with
// their depth keys.
void queue_MeshFaces(ModelMesh* mesh, bool plain_key) {
    // The vertices must already be in view space, since the depth keys come from view_z. With
    // plain_key set, the materials' sorting flags are ignored.
    for (uint32_t i = 0; i < mesh->face_count; i++) {
        ModelFace* face = &mesh->faces[i];
        bool double_sided = (face->material->flags & MODEL_MAT_DOUBLE_SIDED) != 0;
        int c = Terrain_ClassifyTriangle(face);
        if (c == TRI_CULLED || (c == TRI_BACK && !double_sided)) continue;
        // Kept on the face because Object_DrawFaces needs it later to choose the material, the
        // lighting sign and the orientation.
        face->facing = (uint8_t)c;
        const ModelMaterial* material = face->material;
        // The back side's material directly follows the front's, and from here its sorting flags
        // count. Whether the face is double-sided was decided by the front's material.
        if (material->back_face == PAK_BACK_NEXT && c == TRI_BACK) material++;
        int32_t z1 = face->vertices[0]->view_z, z2 = face->vertices[1]->view_z, z3 = face->vertices[2]->view_z;
        int32_t key;
        // Tripling one depth keeps it comparable with the usual sum of three. For depths 0x1000,
        // 0x2000 and 0x3000 the plain key is 16 + 32 + 48 = 96, the near key 48 and the far key
        // 144. Larger keys are drawn first, so a near-sorted face tends to land on top.
        if (!plain_key && (material->flags & MODEL_MAT_SORT_NEAR)) key = 3 * (std::min({z1, z2, z3}) >> 8);
        else if (!plain_key && (material->flags & MODEL_MAT_SORT_FAR)) key = 3 * (std::max({z1, z2, z3}) >> 8);
        else key = (z1 >> 8) + (z2 >> 8) + (z3 >> 8);
        // Once the queue is full, the remaining faces of the mesh are left out.
        if (ModelDraw.queued >= kSortListCapacity) return;
        ModelQueuedFace* q = &ModelDraw.faces[ModelDraw.queued];
        *q = ModelQueuedFace{face, (uint8_t)Raster.jitter_level, (uint8_t)ModelDraw.frame};
        // The list keeps the pointer, so the slot must stay untouched until Object_DrawFaces has
        // run. Jitter and frame are copied into it because both can change from part to part
        // before then. The slot counts as used only if the append succeeds.
        if (!Sort_Append(&SortLists.two, q, key)) return;
        ModelDraw.queued++;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void Object_ToViewSpace(DCB* object) {
    // Turns with whatever rotation is current, so the camera's inverse rotation must be in effect.
    // The visibility test and the vertex transform both read the view_pos written here.
    Vec3 v = relative_ToEye(object->position);
    Math_TurnYxz(&v);
    object->view_pos[0] = v.x;
    object->view_pos[1] = v.y;
    object->view_pos[2] = v.z;
}

// Tests a sphere against a view pyramid whose sides lie at |x| = z and |y| = 0.8 z, with the
// radius enlarged by 9/8. For z = 1000 and r = 80, r1 is 90 and r2 is 112, so x = 1091 is out to
// the right and y = 891 is out at the top. It returns a single code, with the horizontal sides
// tested first.
uint32_t Object_FrustumOutcode(int32_t x, int32_t y, int32_t z, int32_t r) {
    int64_t yy = ((int64_t)y * 5) >> 2, r1 = ((int64_t)r * 9) >> 3, zz = z;
    if (x >= 0) {
        if (x - r1 > zz) return MODEL_OUT_RIGHT;
    } else if (-((int64_t)x + r1) > zz) {
        return MODEL_OUT_LEFT;
    }
    int64_t r2 = (r1 * 5) >> 2;
    if (yy >= 0 && yy - r2 > zz) return MODEL_OUT_TOP;
    if (yy < 0 && -(yy + r2) > zz) return MODEL_OUT_BOTTOM;
    return 0;
}

// Takes the first level whose switch distance is not exceeded, so levels must be stored nearest
// first. With distances 100 and 400, 100 picks level 0, 101 picks level 1 and 401 gives -1,
// meaning the object is too far to draw. On -1 the previous lod_object stays in place, so callers
// must stop there.
int32_t Object_ChooseDetail(DCB* object) {
    const PakModel* model = static_cast<const PakModel*>(object->shape);
    if (!model) return -1;
    uint32_t d = (uint32_t)Camera_DistanceToObject(object);
    for (uint32_t i = 0; i < model->object_count; i++) {
        if (d <= model->objects[i].switch_distance) {
            ModelDraw.lod_object = &model->objects[i];
            ModelDraw.lod = i;
            return (int32_t)i;
        }
    }
    return -1;
}

bool Object_IsVisible(const DCB* object, const ModelMesh* mesh) {
    int64_t r = mesh->radius;
    // Depth of the sphere's far edge. An object partly behind the eye still passes the near limit,
    // and one is dropped as soon as this edge reaches the far limit. OBJECT_NO_VIEW_TEST skips
    // only the side planes, not these depth limits.
    int64_t reach = (int64_t)object->view_pos[2] + r;
    if (reach < MODEL_NEAR_LIMIT || reach >= MODEL_FAR_LIMIT) return false;
    if (object->flags & OBJECT_NO_VIEW_TEST) return true;
    return Object_FrustumOutcode(object->view_pos[0], object->view_pos[1], object->view_pos[2], mesh->radius) == 0;
}

void Object_Draw(DCB* object) {
    if (Object_ChooseDetail(object) < 0) return;
    Render.near_z = Render.view_param;
    if (ModelDraw.lod_object->part_count <= 1) Object_DrawMesh(object);
    else Object_DrawParts(object);
    // Matrix building and lighting change the current rotation, so the camera's is put back for
    // whatever is drawn next.
    Camera_UseInverseRotation();
    Raster.jitter_level = 0;
}

void Object_DrawC(DCB* object) { Object_Draw(object); }

void Object_BuildMatrix(const DCB* object) {
    // Half is the normal size: a scale of 0x10000 gives 0x8000, the same as an unscaled object.
    int32_t s = (object->flags & OBJECT_SCALED) ? object->scale >> 1 : 0x8000;
    Vec3 col[3] = {{s, 0, 0}, {0, s, 0}, {0, 0, s}};
    // Only the camera's turn about Z is applied here; the object's and the part's own angles are
    // ignored, so the shape keeps facing the viewer.
    if (object->flags & OBJECT_FACES_CAMERA) {
        Camera_UseInverseRotation();
        for (Vec3& c : col) Math_RotateZ(&c, &c);
    } else {
        // The turns go from the inside out: part, then object, then camera. Another order would
        // swing the part about the wrong axes.
        const int32_t* a = ModelDraw.part_angles;
        if (a[0] | a[1] | a[2]) {
            Math_SetRotationAngles(a[0], a[1], a[2]);
            for (Vec3& c : col) Math_TurnZxy(&c);
        }
        Math_SetRotationAngles(object->yaw, object->pitch, object->roll);
        for (Vec3& c : col) Math_TurnZxy(&c);
        Camera_UseInverseRotation();
        for (Vec3& c : col) Math_TurnYxz(&c);
    }
    store_Matrix(col);
}

void Object_TransformVertices(ModelMesh* mesh) {
    const DCB* o = ModelDraw.object;
    // Decided by the object's depth, not the part's, so all parts are shaded the same way.
    // Object_QueueFaces and Object_DrawFaces rely on it, so the transform must come before them.
    ModelDraw.far_object = o->view_pos[2] > MODEL_FAR_DEPTH;
    int64_t ox = o->view_pos[0], oy = o->view_pos[1], oz = o->view_pos[2];
    // The offsets have already been turned into view space, so they are added after the matrix and
    // not passed through it.
    if (ModelDraw.part_offsets && ModelDraw.part < MODEL_PART_OFFSETS) {
        const Vec3& p = PartOffsets[ModelDraw.part];
        ox += p.x;
        oy += p.y;
        oz += p.z;
    }
    for (uint32_t i = 0; i < mesh->vertex_count; i++) {
        RenderVertex* v = &mesh->vertices[i];
        Vec3 r = apply_Matrix(v->model_x, v->model_y, v->model_z);
        v->view_x = wrap32(r.x + ox);
        v->view_y = wrap32(r.y + oy);
        v->view_z = wrap32(r.z + oz);
        project_Vertex(v);
    }
}

void Object_ShadeByDistance(ModelMesh* mesh) {
    Raster.tri_shade_table = SceneShades.other;
    for (uint32_t i = 0; i < mesh->vertex_count; i++) {
        RenderVertex* v = &mesh->vertices[i];
        int32_t z = v->view_z;
        // Nearer vertices are caught first because the unsigned subtraction below would turn a
        // negative distance into a huge one.
        if (z < MODEL_FAR_DEPTH) {
            v->shade = kFarShadeMin;
            continue;
        }
        // Each 0x400000 of depth adds one level. With no offset, a vertex that far past
        // MODEL_FAR_DEPTH gets 16.0 + 1.0 = 17.0, while the first 0x200000 stays at the 16.5
        // minimum.
        int64_t s = (int64_t)((uint32_t)(z - MODEL_FAR_DEPTH) >> 6) + Render.shade_offset + kShadeUnshaded;
        v->shade = clamp_Shade(s, kFarShadeMin, kShadeMax);
    }
}

void Object_PrepareLighting(ModelMesh* mesh) {
    Raster.tri_shade_table = SceneShades.smoke;
    if (!mesh->normal_count) return;
    // A zero byte means "not computed". The bytes depend on the object's attitude and the eye, so
    // they are cleared for each drawing and then filled on demand by Object_ShadeVertex.
    for (uint32_t i = 0; i < mesh->normal_count; i++) std::memset(mesh->normals[i].cache, 0, 4);
    const DCB* o = ModelDraw.object;
    Vec3 to_object = relative_ToEye(o->position);
    Vec3 eye = {neg(to_object.x), neg(to_object.y), neg(to_object.z)};
    Math_FastNormalize(&eye);
    eye.x >>= 1;
    eye.y >>= 1;
    eye.z >>= 1;
    Vec3 light = ModelLight;
    // Negated angles applied in the reverse order undo the object's turn. Bringing light and eye
    // into the object's axes saves turning every normal.
    Math_SetRotationAngles(neg(o->yaw), neg(o->pitch), neg(o->roll));
    Math_TurnYxz(&eye);
    Math_TurnYxz(&light);
    // Object_DrawFaces reads these only after all parts are queued. That works because they depend
    // on the object alone, so each part's mesh stores the same values.
    ModelDraw.eye = eye;
    ModelDraw.light = light;
}

void Object_ShadeVertex(RenderVertex* vertex, ModelNormal* normal, const ModelMaterial* material, bool back) {
    int64_t shade;
    if (material->fixed_shade) {
        // A fixed shade of 64 gives 64 / 8 = level 8.0 before the offset is added.
        shade = (int64_t)material->fixed_shade * kLevelStep;
        if (!(material->flags & MODEL_MAT_FIXED_NO_OFFSET)) shade += Render.model_shade_offset;
    } else if (!normal) {
        // A mesh without normals is lit at the diffuse floor.
        shade = (int64_t)kDiffuseFloor * kLevelStep + Render.model_shade_offset;
    } else {
        uint8_t* cache = normal->cache;
        if (cache[0] == 0) {
            // A dot product of 0x8000 gives 64, plus the floor 104, which is level 13.0. From
            // 0xA000 upwards the cap of 120 holds.
            int64_t d = dot_14(ModelDraw.light, *normal) >> 9;
            if (back) d = -d;
            d = std::min<int64_t>(std::max<int64_t>(d, 0) + kDiffuseFloor, kDiffuseCap);
            cache[0] = (uint8_t)d;
        }
        if ((material->highlight_gain | material->highlight_power) && cache[1] == 0) {
            int64_t e = dot_14(ModelDraw.eye, *normal);
            if (back) e = -e;
            if (e < 0) e = 0;
            // Bytes 1 to 3 hold the highlight to the first, second and fourth power, each falling
            // off more sharply. For e = 0x8000 they are 65, 32 and 8. The | 1 marks the set as
            // computed even when the highlight is zero.
            cache[1] = cache_Byte((e >> 9) | 1);
            int64_t p = (e >> 8) * (e >> 8);
            cache[2] = cache_Byte(p >> 9);
            int64_t q = (p >> 8) * (p >> 8);
            cache[3] = cache_Byte(q >> 9);
        }
        int64_t s = cache[0];
        uint32_t k = material->highlight_power;
        // The power selects the cache byte, and 0 or anything above 3 adds no highlight. A gain of
        // 8 adds the byte unchanged and 7 adds half: power 2 with gain 8 and a byte of 32
        // brightens by 4 levels.
        if (k >= 1 && k <= 3) s += ((int64_t)cache[k] << std::min<uint32_t>(material->highlight_gain, kMaxGain)) >> 8;
        shade = s * kLevelStep + Render.model_shade_offset;
    }
    vertex->shade = clamp_Shade(shade, kShadeMin, kShadeMax);
}

void Object_QueueFaces(ModelMesh* mesh) {
    // Far objects get their vertex shades now. Near ones only have light and eye prepared, and are
    // shaded face by face in Object_DrawFaces.
    if (ModelDraw.far_object) Object_ShadeByDistance(mesh);
    else Object_PrepareLighting(mesh);
    queue_MeshFaces(mesh, false);
}

void Object_DrawFaces() {
    int32_t saved_offset = Render.model_shade_offset;
    // The first part's flag decides for the whole object; the saved offset is restored at the end.
    if (ModelDraw.first_part_flags & MODEL_PART_NO_SHADE_OFFSET) Render.model_shade_offset = 0;
    // Farthest faces come first, so nearer ones paint over them.
    Sort_ListTwoDescending();
    int32_t count = std::clamp(SortLists.two.count, 0, kSortListCapacity);
    for (int32_t i = 0; i < count; i++) {
        const ModelQueuedFace* q = static_cast<const ModelQueuedFace*>(SortLists.two.entries[i].item);
        ModelFace* face = q->face;
        TriInput.face = face;
        bool back = face->facing == TRI_BACK;
        const ModelMaterial* m = face->material;
        if (m->back_face == PAK_BACK_NEXT) {
            if (back) m++;
        } else {
            uint32_t frames = m->frames ? m->frames : 1;
            // The animation's materials lie one after another, and the mask needs a power-of-two
            // count: with 4 frames, frame 6 uses material 6 & 3 = 2.
            m += q->frame & (frames - 1);
        }
        // Faces can share a vertex yet differ in normal and material, so its shade is rewritten
        // right before each face is drawn.
        if (!ModelDraw.far_object)
            for (int k = 0; k < 3; k++) Object_ShadeVertex(face->vertices[k], face->normals[k], m, back);
        if (back) Raster.orientation_flip = 1;
        Raster.mode = m->flags;
        Raster.jitter_level = q->jitter;
        if (m->flags & RASTER_TEXTURED) {
            // A textured material without pixels (no world display) has
            // nothing to draw.
            if (m->texture) {
                Raster.tex_width_log2 = m->width_log2;
                Raster.tex_height_log2 = m->height_log2;
                TriInput.texture = (uintptr_t)m->texture;
                Raster_DrawTriangle(face, TRI_TEXTURED);
            }
        } else {
            Raster_DrawTriangle(face, m->colour);
        }
        Raster.orientation_flip = 0;
    }
    Raster.tri_shade_table = SceneShades.other;
    Render.model_shade_offset = saved_offset;
}

void Object_DrawLightPoints(const ModelMesh* mesh, uint8_t colour) {
    uint8_t* frame = Viewport.frame;
    if (!frame) return;
    const int32_t* clip = Viewport.clip;
    for (uint32_t i = 0; i < mesh->vertex_count; i++) {
        const RenderVertex& v = mesh->vertices[i];
        if (v.view_z < Render.near_z) continue;
        // Screen positions carry 7 fraction bits, so 1300 falls in pixel 10. The right and bottom
        // clip edges are exclusive.
        int32_t x = v.screen_x >> 7, y = v.screen_y >> 7;
        if (x < clip[0] || x >= clip[2] || y < clip[1] || y >= clip[3]) continue;
        frame[(int64_t)y * Viewport.pitch + x] = colour;
    }
}

void Object_DrawMesh(DCB* object) {
    if (object->flags & OBJECT_NOT_DRAWN) return;
    const PakObject* lod = ModelDraw.lod_object;
    if (!lod || lod->part_count == 0) return;
    ModelPart* part = &lod->parts[0];
    ModelMesh* mesh = part->mesh;
    // Tested before draw_Reset, so a rejected object leaves the drawing state as it was.
    if (ModelDraw.visibility_test && !Object_IsVisible(object, mesh)) return;
    draw_Reset(object);
    ModelDraw.current_part = part;
    ModelDraw.first_part_flags = part->flags;
    Raster.jitter_level = part->jitter;
    ModelDraw.frame = object->frame;
    Object_BuildMatrix(object);
    Object_TransformVertices(mesh);
    Object_QueueFaces(mesh);
    Object_DrawFaces();
    if (part_LightsShown(part->flags)) Object_DrawLightPoints(mesh, part->colour);
}

void Object_DrawParts(DCB* object) {
    if (object->flags & OBJECT_NOT_DRAWN) return;
    const PakObject* lod = ModelDraw.lod_object;
    if (!lod || lod->part_count == 0) return;
    ModelPart* parts = lod->parts;
    uint32_t count = std::min(lod->part_count, MODEL_PART_OFFSETS);
    // The root mesh's radius stands for the whole object; parts reaching beyond it disappear
    // together with the root.
    if (ModelDraw.visibility_test && !Object_IsVisible(object, parts[0].mesh)) return;
    draw_Reset(object);
    // The callback finds its parts through ModelDraw. It runs before flags and angles are read, so
    // changes it makes to the parts count in this same drawing.
    if (object->part_anim) {
        ModelDraw.anim_parts = parts;
        ModelDraw.anim_lod = ModelDraw.lod;
        ModelDraw.anim_last = lod->part_count - 1;
        object->part_anim(object);
        Camera_UseInverseRotation();
    }

    ModelPart* root = &parts[0];
    ModelMesh* root_mesh = root->mesh;
    ModelDraw.current_part = root;
    ModelDraw.first_part_flags = root->flags;
    Raster.jitter_level = root->jitter;
    ModelDraw.root_vectors = root_mesh->vectors;
    ModelDraw.root_vector_count = root_mesh->vector_count;
    ModelDraw.frame = part_Frame(root, object);
    Object_BuildMatrix(object);
    Object_TransformVertices(root_mesh);
    if (part_FacesShown(root->flags)) Object_QueueFaces(root_mesh);

    // The root's attachment points, turned with it.
    uint32_t points = std::min(ModelDraw.root_vector_count, MODEL_PART_OFFSETS - 1);
    // This must happen while ModelDraw.matrix is still the root's, because the part loop below
    // overwrites it.
    for (uint32_t k = 0; k < points; k++) {
        const ModelVector& p = ModelDraw.root_vectors[k];
        PartOffsets[k + 1] = apply_Matrix(p.x, p.y, p.z);
    }
    ModelDraw.part_offsets = 1;

    for (uint32_t i = 1; i < count; i++) {
        ModelPart* part = &parts[i];
        if (part->flags & MODEL_PART_HIDDEN) continue;
        ModelDraw.current_part = part;
        ModelDraw.part = i;
        ModelDraw.frame = part_Frame(part, object);
        ModelDraw.part_angles[0] = part->yaw;
        ModelDraw.part_angles[1] = part->pitch;
        ModelDraw.part_angles[2] = part->roll;
        Object_BuildMatrix(object);
        Raster.jitter_level = part->jitter;
        Object_TransformVertices(part->mesh);
        if (part_FacesShown(part->flags)) Object_QueueFaces(part->mesh);
    }
    // All parts share one sorted list, so their faces are ordered by depth against each other and
    // not part by part.
    Object_DrawFaces();

    // A hidden part after the root was not placed this time: it has no
    // light points to show.
    for (uint32_t i = 0; i < count; i++) {
        const ModelPart* part = &parts[i];
        if (i > 0 && (part->flags & MODEL_PART_HIDDEN)) continue;
        if (part_LightsShown(part->flags)) Object_DrawLightPoints(part->mesh, part->colour);
    }
}

void Object_DrawShadow(DCB* object) {
    const PakModel* model = static_cast<const PakModel*>(object->shape);
    if (!model || model->object_count == 0) return;
    if (object->flags & OBJECT_NOT_DRAWN) return;
    // The last level, which is the one for the greatest distance, serves as the shadow's shape.
    const PakObject* lod = &model->objects[model->object_count - 1];
    if (lod->part_count == 0) return;
    ModelPart* part = &lod->parts[0];
    ModelMesh* mesh = part->mesh;
    draw_Reset(object);
    Render.near_z = Render.view_param;
    ModelDraw.current_part = part;
    ModelDraw.first_part_flags = part->flags;
    Raster.jitter_level = part->jitter;
    // The shadow's own frame and shading, not the last object's.
    ModelDraw.frame = 0;
    ModelDraw.far_object = 0;

    Vec3 col[3] = {{0x8000, 0, 0}, {0, 0x8000, 0}, {0, 0, 0x8000}};
    // Only the object's own turn goes into this matrix, leaving vertices in world axes so that
    // they can be dropped straight down before the camera's turn is applied.
    Math_SetRotationAngles(object->yaw, object->pitch, object->roll);
    for (Vec3& c : col) Math_TurnZxy(&c);
    store_Matrix(col);
    Camera_UseInverseRotation();
    for (uint32_t i = 0; i < mesh->vertex_count; i++) {
        RenderVertex* v = &mesh->vertices[i];
        Vec3 r = apply_Matrix(v->model_x, v->model_y, v->model_z);
        int32_t world[3] = {wrap32((int64_t)r.x + object->position[0]), 0,
                            wrap32((int64_t)r.z + object->position[2])};
        // Each vertex takes the terrain height at its own x and z, so the shadow follows the slope
        // of the ground.
        world[1] = Terrain_GetHeight(world);
        Vec3 view = relative_ToEye(world);
        Math_TurnYxz(&view);
        v->view_x = view.x;
        v->view_y = view.y;
        v->view_z = view.z;
        project_Vertex(v);
    }
    Object_PrepareLighting(mesh);
    queue_MeshFaces(mesh, true);
    Object_DrawFaces();
    Camera_UseInverseRotation();
}

void Player_DrawAircraft(DCB* object) {
    Object_ToViewSpace(object);
    int64_t above = (int64_t)object->position[1] - Terrain_GetMaxCornerHeight(object->position);
    if (above < MODEL_SHADOW_HEIGHT) {
        int32_t y = object->position[1];
        // The object is put on the ground while its shadow is drawn, since the shadow's lighting
        // works from this position. The true height must be back before Object_Draw. The shadow
        // goes first so that the aircraft paints over it.
        object->position[1] = Terrain_GetHeight(object->position);
        Object_DrawShadow(object);
        object->position[1] = y;
    }
    Object_Draw(object);
}

// The sun stands at a fixed offset from the eye (Glare_Init places it).
void Object_InitLight() {
    Vec3 sun = {Glare.sun_offset[0], Glare.sun_offset[1], Glare.sun_offset[2]};
    Math_FastNormalize(&sun);
    // Halved like the eye vector in Object_PrepareLighting, so both dot products have the same
    // scale.
    ModelLight = Vec3{sun.x >> 1, sun.y >> 1, sun.z >> 1};
}
