// Object drawing: every object with a model is drawn through its draw
// routine, almost always Object_Draw (sim/object.h). The drawer picks a
// level of detail by camera distance, tests the object against the view
// volume, builds one model-to-view matrix from the object's scale and
// attitude and the camera's rotation, transforms and projects the model's
// vertices, classifies the faces and sorts them far first, shades each
// vertex by the sun with a view-dependent highlight (far away: by haze
// depth) and hands every face to the triangle front end. Multi-part models
// place their parts at attachment points of the root part, after the
// object's part animation has turned or hidden them. Aircraft close to the
// ground get a shadow: their last level of detail flattened onto it.
//
// Model coordinates are drawn at half their stored size (the loader halves
// the radius and switch distances to match).
#pragma once

#include <cstdint>

#include "engine/math/math3d.h"
#include "render/pak.h"

struct DCB;

// Parts of a level of detail after the root sit at the root mesh's vectors:
// entry 0 is the root (no offset), entry i the root's vector i - 1 in view
// space. Vectors past the 63rd place no part.
constexpr uint32_t MODEL_PART_OFFSETS = 64;
extern Vec3 PartOffsets[MODEL_PART_OFFSETS];

// The sun direction as a half-unit vector, set at a client mission start.
extern Vec3 ModelLight;

// Part flags the drawer reads.
enum : uint8_t {
    MODEL_PART_NO_SHADE_OFFSET = 0x01,  // first part: no model shade offset while the faces are drawn
    MODEL_PART_LIGHTS = 0x02,           // its vertices are light points
    MODEL_PART_NOT_DRAWN = 0x04,        // its faces are not drawn
    MODEL_PART_LIGHTS_NIGHT = 0x08,     // with MODEL_PART_LIGHTS: only at night
    MODEL_PART_OWN_FRAME = 0x10,        // the part's own animation frame
    MODEL_PART_NOT_AT_DAY = 0x20,       // faces drawn only when the time of day is not 0
    MODEL_PART_HIDDEN = 0x80,
};

// Material flags the drawer reads besides the raster mode bits.
enum : uint16_t {
    MODEL_MAT_DOUBLE_SIDED = 0x0040,
    MODEL_MAT_SORT_NEAR = 0x0800,  // key from the nearest vertex
    MODEL_MAT_SORT_FAR = 0x1000,   // key from the farthest vertex
    MODEL_MAT_FIXED_NO_OFFSET = 0x8000,  // a fixed shade gets no model shade offset
};

// Object draw flags (DCB.flags).
enum : uint8_t {
    OBJECT_NO_VIEW_TEST = 0x01,
    OBJECT_NOT_DRAWN = 0x02,
    OBJECT_FACES_CAMERA = 0x04,
    OBJECT_SCALED = 0x10,
};

// Frustum outcode bits.
enum : uint32_t { MODEL_OUT_RIGHT = 1, MODEL_OUT_LEFT = 2, MODEL_OUT_TOP = 4, MODEL_OUT_BOTTOM = 8 };

constexpr int32_t MODEL_FAR_DEPTH = 0x8000000;      // 2048.0: beyond it objects are shaded by depth
constexpr int32_t MODEL_NEAR_LIMIT = 0x1000;        // 1/16: the sphere must reach beyond it
constexpr int32_t MODEL_FAR_LIMIT = 0xE000000;      // 3584.0: and not reach this far
constexpr int32_t MODEL_SHADOW_HEIGHT = 0xC80000;   // 200.0: aircraft lower than this get a shadow

// One queued face: the face and what its part gave it.
struct ModelQueuedFace {
    ModelFace* face;
    uint8_t jitter;  // Raster.jitter_level of its part
    uint8_t frame;   // animation frame of its part
};

// The drawing state, valid only while one object is drawn.
struct ModelDrawState {
    DCB* object;
    uint32_t part;              // the part being transformed
    const PakObject* lod_object;  // the chosen level of detail
    uint32_t lod;               // its index (0 nearest)
    ModelPart* current_part;
    const ModelVector* root_vectors;
    uint32_t root_vector_count;
    uint32_t frame;             // animation frame
    uint8_t far_object;         // view depth beyond 2048: shaded by depth
    uint8_t part_offsets;       // PartOffsets apply to the vertices
    uint8_t visibility_test;    // on
    uint8_t first_part_flags;   // of the level of detail's first part
    int32_t part_angles[3];     // yaw, pitch, roll of the part being transformed
    double matrix[3][3];        // model to view: three columns
    Vec3 light;                 // ModelLight in the object's frame
    Vec3 eye;                   // the direction to the eye in the object's frame (half unit)
    uint32_t queued;            // faces queued so far
    ModelQueuedFace faces[1024];
    // What the part animation (DCB.part_anim) is called with: the parts of
    // the level of detail, its index and the number of parts minus one.
    ModelPart* anim_parts;
    uint32_t anim_lod;
    uint32_t anim_last;
};
extern ModelDrawState ModelDraw;

// The standard draw routine is Object_Draw (sim/object.h); Object_DrawC is
// the same for the other callers.
void Object_DrawC(DCB* object);
// A one-part level of detail the caller chose (ModelDraw.lod_object).
void Object_DrawMesh(DCB* object);
// The multi-part road of Object_Draw (ModelDraw.lod_object chosen).
void Object_DrawParts(DCB* object);
// The ground shadow: the model's last level of detail flattened on the
// terrain.
void Object_DrawShadow(DCB* object);
// Draw routine of player aircraft: the shadow near the ground, then the
// aircraft.
void Player_DrawAircraft(DCB* object);
// DCB.view_pos = (DCB.position - Render.eye) turned by the current
// rotation (about y, then x, then z): the view's inverse rotation.
void Object_ToViewSpace(DCB* object);
// 0 when the sphere at view (x, y, z) with radius r may be seen, else one
// MODEL_OUT_* bit.
uint32_t Object_FrustumOutcode(int32_t x, int32_t y, int32_t z, int32_t r);
// ModelLight from the sun's direction.
void Object_InitLight();

// The steps, for the sun and the tests.
// The level of detail at the camera's distance: its index, or -1 when the
// object has no model or is beyond the last switch distance.
int32_t Object_ChooseDetail(DCB* object);
bool Object_IsVisible(const DCB* object, const ModelMesh* mesh);
void Object_BuildMatrix(const DCB* object);
void Object_TransformVertices(ModelMesh* mesh);
void Object_QueueFaces(ModelMesh* mesh);
void Object_DrawFaces();
void Object_ShadeByDistance(ModelMesh* mesh);
void Object_PrepareLighting(ModelMesh* mesh);
// The shade of a vertex of a face (back: seen from behind), written into it.
void Object_ShadeVertex(RenderVertex* vertex, ModelNormal* normal, const ModelMaterial* material, bool back);
void Object_DrawLightPoints(const ModelMesh* mesh, uint8_t colour);
