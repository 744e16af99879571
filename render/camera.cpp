// The camera: the twenty view modes, view switching, the per-tick step
// routines that place the eye, the offsets' easing, the held view keys and
// the distance, volume and pan helpers of positional sound.
#include "render/camera.h"

#include <algorithm>
#include <cstring>

#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "engine/input/joy.h"
#include "engine/input/key.h"
#include "engine/math/atan.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/system/app.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"
#include "render/cockpit.h"
#include "render/flight.h"
#include "render/pak.h"
#include "render/render.h"
#include "render/terrain.h"
#include "sim/game.h"
#include "sim/level.h"

// Camera_SetViewAngles copies a whole SinCosSet into inverse_rotation and
// Camera_UseInverseRotation copies it out again, both as raw bytes, so a set that outgrew the
// field must stop the build.
static_assert(sizeof(SinCosSet) <= sizeof(Viewport.inverse_rotation));

// Everything starts at zero except the clearance, which Camera_KeepAboveGround reads on its first
// call. Camera_Reset does not set it again, so code that changes it has to put it back.
CameraRecord Camera = [] {
    CameraRecord c{};
    c.ground_clearance = CAMERA_CLEARANCE;
    return c;
}();

namespace {

constexpr int32_t kHalfTurn = 0x1000000;
constexpr int32_t kOrbitMargin = 0x8000;        // 0.5 beyond the subject's radius
// Used as an angle, not a distance: it is taken off the subject's yaw and pitch. 0x30000 of
// 0x2000000 is about 2.1 degrees, which at 150.0 ahead moves the eye some 5.5 off the flight path.
constexpr int32_t kFlyByLowered = 0x30000;      // the fly-by eye sits a little below and aside
constexpr int32_t kWreckClearance = 0x30000;    // 3.0
constexpr int32_t kMissileClearance = 0xA0000;  // 10.0
// 128.0 because step_Internal takes the whole part of the zoom and shifts the product right by 7,
// so the zoom acts as a fraction out of 128.
constexpr int32_t kZoomFull = 0x800000;         // 128.0
constexpr int32_t kOrbitStep = 0x1000;          // 1/16 a tick
constexpr int32_t kOrbitCtrlStep = 0x20000;     // another 2.0 with Ctrl
constexpr int32_t kZoomStep = 0x1000;
constexpr int32_t kZoomCtrlStep = 0x4000;

inline int32_t wrap_Sub(int32_t a, int32_t b) { return fx_Sub(a, b); }

// Offsets ease on the signed 25-bit angle: a relaxing offset loses
// (offset * 128) >> 10, an offset moving toward a target gains
// (difference * 128) >> 10.
inline int32_t angle_Relax(int32_t value) {
    // An eighth goes each tick: 0x100000 becomes 0xE0000. The shift rounds down, so a positive
    // offset stops at 7 (7 * 128 >> 10 is 0) while a negative one climbs all the way to 0.
    int64_t v = fx_AngleDiff(value, 0);
    return (int32_t)(v - ((v * 128) >> 10));
}
inline int32_t angle_EaseToward(int32_t value, int32_t target) {
    // The signed difference takes the short way round. From 0 toward 0x1800000, three quarters of
    // a turn, it is -0x800000, so the first tick moves by -0x100000.
    int64_t v = fx_AngleDiff(value, 0), d = fx_AngleDiff(target, value);
    return (int32_t)(v + ((d * 128) >> 10));
}

void set_ViewAngles(int32_t yaw, int32_t pitch, int32_t roll) {
    Viewport.view_angles[0] = yaw;
    Viewport.view_angles[1] = pitch;
    Viewport.view_angles[2] = roll;
}

// The eye point of the player's aircraft for a cockpit page (1..6, 8 for
// the other internal views): vector page - 1 of the first part's mesh in
// the nearest level of detail, halved as every model coordinate is. The
// origin when the model has none.
Vec3 eye_Point(const DCB* aircraft, uint32_t page) {
    const PakModel* model = static_cast<const PakModel*>(aircraft->shape);
    if (!model || model->object_count == 0 || page == 0) return Vec3{0, 0, 0};
    const PakObject& lod = model->objects[0];
    if (lod.part_count == 0 || !lod.parts[0].mesh) return Vec3{0, 0, 0};
    const ModelMesh* mesh = lod.parts[0].mesh;
    // Page 8 reads vectors[7], so a mesh with fewer than eight vectors leaves the internal views
    // at the model's origin.
    if (page - 1 >= mesh->vector_count || !mesh->vectors) return Vec3{0, 0, 0};
    const ModelVector& p = mesh->vectors[page - 1];
    return Vec3{p.x >> 1, p.y >> 1, p.z >> 1};
}

// Only the player's aircraft gets an eye offset; any other subject is viewed from its own
// position. With turned set, the offset follows the aircraft's attitude, and the current rotation
// of the math module is replaced on the way.
void eye_AtSubject(const DCB* subject, bool turned) {
    Vec3 e = {0, 0, 0};
    if (subject == Level.player) {
        e = eye_Point(subject, Render.cockpit_page);
        if (turned) {
            Math_SetRotationAngles(subject->yaw, subject->pitch, subject->roll);
            Math_TurnZxy(&e);
        }
    }
    Render.eye[0] = fx_Add(subject->position[0], e.x);
    Render.eye[1] = fx_Add(subject->position[1], e.y);
    Render.eye[2] = fx_Add(subject->position[2], e.z);
}

int32_t subject_Radius(const DCB* subject) {
    // The cap keeps the unsigned radius positive as an int32_t and leaves room for step_Orbit to
    // add its margin. A subject without a model counts as radius 0.
    const PakModel* model = static_cast<const PakModel*>(subject->shape);
    return model ? (int32_t)std::min<uint32_t>(model->radius, 0x40000000u) : 0;
}

// ---- Step routines ----------------------------------------------------------------------

void step_Internal(const ViewStep* step, DCB* subject) {
    // Must be set before eye_AtSubject, which picks the eye vector by this page.
    Render.cockpit_page = 8;
    // The look offsets and the attitude are combined by turning two axis vectors, first by the
    // offsets and then by the aircraft, and reading the angles back. Adding the angles instead
    // would go wrong as soon as the aircraft banks or pitches.
    Vec3 up = {0, 0x10000, 0}, forward = {0, 0, 0x10000};
    if (step->flags & VIEW_LOOK) {
        Math_SetRotationAngles(Render.view_yaw, Render.view_pitch, Render.view_roll);
        Math_TurnZxy(&up);
        Math_TurnZxy(&forward);
    }
    Math_SetRotationAngles(subject->yaw, subject->pitch, subject->roll);
    Math_TurnZxy(&up);
    Math_TurnZxy(&forward);
    int32_t angles[3];
    Math_AnglesFromVectors(&forward, &up, angles);
    // Brings the roll into the signed half-turn range: 0x1800000 becomes -0x800000.
    if (angles[2] >= kHalfTurn) angles[2] = fx_Sub(angles[2], kAngleTurn);
    eye_AtSubject(subject, true);
    // With the zoom up the view turns toward what the subject aims at.
    if ((step->flags & VIEW_ZERO_OFFSETS) && Camera.zoom > 8 && subject->target) {
        // Needs the eye already placed, since the direction is measured from Render.eye. The
        // angles then move zoom/128 of the way to the target: at 64.0 half the difference is
        // added, and below 1.0 nothing, because only the whole part counts.
        Camera_LookAtObject(subject->target);
        int64_t zoom = Camera.zoom >> 16;
        angles[0] = fx_Add(angles[0], (int32_t)(((int64_t)fx_AngleDiff(Render.look_at_yaw, angles[0]) * zoom) >> 7));
        angles[1] = fx_Add(angles[1], (int32_t)(((int64_t)fx_AngleDiff(Render.look_at_pitch, angles[1]) * zoom) >> 7));
    }
    set_ViewAngles(angles[0], angles[1], angles[2]);
}

void step_GlanceYaw(const ViewStep* step, DCB* subject) {
    // The argument is in 1/512 turns, so 0x80 becomes 0x800000, a quarter turn. This only sets the
    // goal; Camera_EaseOffsets moves the offsets toward it. All three parts are written so that no
    // pitch or yaw from an earlier glance remains.
    Camera.glance_target[0] = (int32_t)((uint32_t)step->argument << 16);
    Camera.glance_target[1] = 0;
    Camera.glance_target[2] = 0;
    step_Internal(step, subject);
}

void step_GlancePitch(const ViewStep* step, DCB* subject) {
    Camera.glance_target[0] = 0;
    // The table's 0x40 gives 0x400000, exactly CAMERA_PITCH_LIMIT, so the clamp in Camera_Update
    // does not cut the glance short. A larger argument would be held at the limit.
    Camera.glance_target[1] = (int32_t)((uint32_t)step->argument << 16);
    Camera.glance_target[2] = 0;
    step_Internal(step, subject);
}

void step_CockpitPage(const ViewStep* step, DCB* subject) {
    Render.cockpit_page = step->argument;
    set_ViewAngles(0, 0, 0);
    // The view angles are zero here, so the eye offset is added along the model's own axes and not
    // turned with the aircraft.
    eye_AtSubject(subject, false);
}

void step_Orbit(const ViewStep*, DCB* subject) {
    // The eye stays at least 0.5 outside the subject: a radius of 12.0 gives 12.5. The upper limit
    // is applied last, so for a subject too large for both, CAMERA_ORBIT_MAX wins.
    int32_t least = fx_Add(subject_Radius(subject), kOrbitMargin);
    Render.orbit_distance = std::min(std::max(Render.orbit_distance, least), CAMERA_ORBIT_MAX);
    int32_t r = wrap_Sub(Render.view_yaw, subject->yaw);
    int32_t s = Math_Sin(r), c = Math_Sin(fx_Add(r, kAngleQuarter));
    // Shares the pitch and roll offsets out over the axes turned by r. With r at 0 they pass
    // through unchanged; at a quarter turn p takes the roll offset and q the negated pitch offset.
    int32_t p = fx_Add(fx_Mul(c, Render.view_pitch), fx_Mul(s, Render.view_roll));
    int32_t q = fx_Sub(fx_Mul(c, Render.view_roll), fx_Mul(s, Render.view_pitch));
    Vec3 v = {0, 0, fx_Neg(Render.orbit_distance)};
    Math_SetRotationAngles(fx_Neg(r), fx_Neg(p), fx_Neg(q));
    // The order of the three turns matters, as rotations about different axes do not commute.
    Math_RotateY(&v, &v);
    Math_RotateX(&v, &v);
    Math_RotateZ(&v, &v);
    Render.eye[0] = fx_Add(subject->position[0], v.x);
    Render.eye[2] = fx_Add(subject->position[2], v.z);
    int32_t y = fx_Add(subject->position[1], v.y);
    // Only the height is smoothed. The first tick after a switch takes it outright; later ticks
    // close an eighth of the gap, so a steady gap of 8.0 shrinks to 7.0. The x and z coordinates
    // follow the subject at once.
    if (!Render.camera_placed) {
        Render.eye[1] = y;
        Render.camera_placed = 1;
    } else {
        Render.eye[1] = fx_Add(Render.eye[1], wrap_Sub(y, Render.eye[1]) >> 3);
    }
    // Comes before the look so that the angles are measured from the eye after it has been lifted.
    Camera_KeepAboveGround();
    Camera_LookAtObject(subject);
    set_ViewAngles(Render.look_at_yaw, Render.look_at_pitch, 0);
}

// The orbit of the wreck or the pilot keeps 3.0 above the ground, the
// orbit of a missile 10.0; either gives the clearance back when done.
void step_OrbitWreck(const ViewStep* step, DCB* subject) {
    Camera.ground_clearance = kWreckClearance;
    step_Orbit(step, subject);
    Camera.ground_clearance = CAMERA_CLEARANCE;
}

void step_OrbitMissile(const ViewStep* step, DCB* subject) {
    Camera.ground_clearance = kMissileClearance;
    step_Orbit(step, subject);
    Camera.ground_clearance = CAMERA_CLEARANCE;
}

void step_FlyBy(const ViewStep*, DCB* subject) {
    // The eye is placed once, ahead of the subject, and then stands still in the world while the
    // subject flies past.
    if (!Render.camera_placed) {
        Vec3 ahead = {0, 0, CAMERA_FLY_BY_AHEAD};
        Math_SetRotationAngles(fx_Sub(subject->yaw, kFlyByLowered), fx_Sub(subject->pitch, kFlyByLowered), subject->roll);
        Math_TurnZxy(&ahead);
        Render.eye[0] = fx_Add(subject->position[0], ahead.x);
        Render.eye[1] = fx_Add(subject->position[1], ahead.y);
        Render.eye[2] = fx_Add(subject->position[2], ahead.z);
        Render.camera_placed = 1;
    }
    Camera_LookAtObject(subject);
    set_ViewAngles(Render.look_at_yaw, Render.look_at_pitch, 0);
    // Beyond 3000.0 the spot is given up. This tick still shows the old one; the next call places
    // the eye ahead of the subject again.
    if (Camera_DistanceToObject(subject) > CAMERA_FLY_BY_RANGE) Render.camera_placed = 0;
    Camera_KeepAboveGround();
}

void step_TargetLook(const ViewStep*, DCB* subject) {
    for (int i = 0; i < 3; i++) Render.eye[i] = subject->position[i];
    Camera_KeepAboveGround();
    if (subject->target) {
        Camera_LookAtObject(subject->target);
        set_ViewAngles(Render.look_at_yaw, Render.look_at_pitch, 0);
    } else {
        // With no target the view looks along the subject's heading and pitch, but stays level.
        set_ViewAngles(subject->yaw, subject->pitch, 0);
    }
}

// ---- The view tables ----------------------------------------------------------------------

constexpr int32_t kNearCockpit = 0xE70, kNearPage = 0x800, kNearOutside = 0x4000;

const ViewStep kSteps1[] = {{step_Internal, 0x2315, 0, kNearCockpit}};
// The two steps differ only in VIEW_HUD. Neither has VIEW_KEEP_STEP, so coming from another view
// starts at the first step again.
const ViewStep kSteps2[] = {{step_Internal, 0x2381, 0, kNearOutside}, {step_Internal, 0x2380, 0, kNearOutside}};
const ViewStep kSteps3[] = {{step_Orbit, 0x4810, 0, kNearOutside}};
const ViewStep kSteps4[] = {{step_FlyBy, 0, 0, kNearOutside}};
// VIEW_KEEP_STEP on both steps makes the view come back in the step it was left in.
const ViewStep kSteps5[] = {{step_Orbit, 0x4C10, 0, kNearOutside}, {step_FlyBy, 0x400, 0, kNearOutside}};
const ViewStep kSteps6[] = {{step_FlyBy, 0x400, 0, kNearOutside}, {step_OrbitMissile, 0x4C10, 0, kNearOutside}};
const ViewStep kSteps7[] = {{step_Orbit, 0x4C10, 0, kNearOutside}, {step_FlyBy, 0x400, 0, kNearOutside}};
const ViewStep kSteps8[] = {{step_CockpitPage, 0x1108, 1, kNearPage}};
const ViewStep kSteps9[] = {{step_CockpitPage, 0x1108, 2, kNearPage}};
const ViewStep kSteps10[] = {{step_CockpitPage, 0x1108, 3, kNearPage}};
const ViewStep kSteps11[] = {{step_CockpitPage, 0x1108, 4, kNearCockpit}};
const ViewStep kSteps12[] = {{step_CockpitPage, 0x1108, 5, kNearPage}};
const ViewStep kSteps13[] = {{step_CockpitPage, 0x1108, 6, kNearCockpit}};
const ViewStep kSteps14[] = {{step_TargetLook, 0, 0, kNearOutside}};
// The only entry with VIEW_ZOOM. It shares VIEW_ZERO_OFFSETS with the first view, so after a
// return there step_Internal goes on blending toward the target while the zoom runs down.
const ViewStep kSteps15[] = {{step_Internal, 0x1317, 0, kNearCockpit}};
// The four glances turn to three quarters, a quarter and half of a turn in yaw, and an eighth of a
// turn in pitch.
const ViewStep kSteps16[] = {{step_GlanceYaw, 0x1331, 0x180, kNearCockpit}};
const ViewStep kSteps17[] = {{step_GlanceYaw, 0x1331, 0x80, kNearCockpit}};
const ViewStep kSteps18[] = {{step_GlancePitch, 0x1331, 0x40, kNearCockpit}};
const ViewStep kSteps19[] = {{step_GlanceYaw, 0x1331, 0x100, kNearCockpit}};
const ViewStep kSteps20[] = {{step_OrbitWreck, 0x4C10, 0, kNearOutside}};

const uint32_t kLabels1[] = {0x106}, kLabels2[] = {0x107, 0x107}, kLabels3[] = {0x109}, kLabels4[] = {0x10A};
const uint32_t kLabels5[] = {0x10B, 0x10C}, kLabels6[] = {0x10D, 0x10E}, kLabels7[] = {0x10F, 0x110};
const uint32_t kLabels8[] = {0x111}, kLabels9[] = {0x112}, kLabels10[] = {0x113}, kLabels11[] = {0x114};
const uint32_t kLabels12[] = {0x115}, kLabels13[] = {0x116}, kLabels14[] = {0x117}, kLabels15[] = {0x118};
const uint32_t kLabels16[] = {0x119}, kLabels17[] = {0x11A}, kLabels18[] = {0x11B}, kLabels19[] = {0x11C};
const uint32_t kLabels20[] = {0x110};

// Angles in 1/512 turns shifted to 25 bits: about -28 degrees of yaw and 14 degrees of pitch, with
// an orbit of 5.0.
constexpr int32_t kStartYaw = -(40 << 16), kStartPitch = 20 << 16, kStartOrbit = 5 << 16;

// Both arrays share the length N, so a view whose labels and steps differ in number does not
// compile.
template <size_t N>
constexpr ViewMode view_Of(const ViewStep (&steps)[N], const uint32_t (&labels)[N]) {
    return ViewMode{nullptr, 0, (uint16_t)N, steps, labels, kStartYaw, kStartPitch, 0, kStartOrbit};
}

// A guard against a view request that leads back to itself: each switch
// runs at most this deep inside another.
uint32_t g_switch_depth = 0;
constexpr uint32_t kSwitchDepthLimit = 3;

void label_Restart() { FlightDisplay.label_tick = SysTimer.tick_count.load(); }

// Does the view's current step show the player's aircraft from inside?
bool view_IsInternal() { return (Render.view_flags & VIEW_INTERNAL) != 0; }

// look_button is a mask; 0 means no button is assigned and the look is never held.
bool look_ButtonHeld() { return Game.look_button && (Joystick.buttons & Game.look_button); }

}  // namespace

// The order is fixed: Camera_View(n) takes entry n - 1, and ViewKeys points at entries by index.
ViewMode ViewModes[VIEW_MODE_COUNT] = {
    view_Of(kSteps1, kLabels1),   view_Of(kSteps2, kLabels2),   view_Of(kSteps3, kLabels3),
    view_Of(kSteps4, kLabels4),   view_Of(kSteps5, kLabels5),   view_Of(kSteps6, kLabels6),
    view_Of(kSteps7, kLabels7),   view_Of(kSteps8, kLabels8),   view_Of(kSteps9, kLabels9),
    view_Of(kSteps10, kLabels10), view_Of(kSteps11, kLabels11), view_Of(kSteps12, kLabels12),
    view_Of(kSteps13, kLabels13), view_Of(kSteps14, kLabels14), view_Of(kSteps15, kLabels15),
    view_Of(kSteps16, kLabels16), view_Of(kSteps17, kLabels17), view_Of(kSteps18, kLabels18),
    view_Of(kSteps19, kLabels19), view_Of(kSteps20, kLabels20),
};

// Some views answer to two codes, and views 14 and 20 have no entry. A reader must stop at the
// null mode.
const ViewKey ViewKeys[] = {
    {0x70, &ViewModes[0]},  {0x71, &ViewModes[1]},  {0x72, &ViewModes[2]},  {0x73, &ViewModes[3]},
    {0x75, &ViewModes[4]},  {0x76, &ViewModes[5]},  {0x77, &ViewModes[6]},  {0x24, &ViewModes[7]},
    {0x21, &ViewModes[8]},  {0x25, &ViewModes[9]},  {0xAD, &ViewModes[9]},  {0x0C, &ViewModes[10]},
    {0xA4, &ViewModes[10]}, {0x27, &ViewModes[11]}, {0xA1, &ViewModes[11]}, {0x28, &ViewModes[12]},
    {0x74, &ViewModes[14]}, {0xEF, &ViewModes[15]}, {0x6A, &ViewModes[16]}, {0x6D, &ViewModes[17]},
    {0x6B, &ViewModes[18]}, {0, nullptr},
};

// ---- Switching -----------------------------------------------------------------------------

void Camera_RestoreOffsets() {
    const ViewMode* v = Render.current_view;
    if (!v) return;
    // Tests the live flags, so Camera_SwitchView stores the new step's flags before calling this.
    // In the zeroing case the orbit distance is left as it was.
    if (Render.view_flags & VIEW_ZERO_OFFSETS) {
        Render.view_yaw = Render.view_pitch = Render.view_roll = 0;
    } else {
        Render.view_yaw = v->yaw;
        Render.view_pitch = v->pitch;
        Render.view_roll = v->roll;
        Render.orbit_distance = v->orbit_distance;
    }
}

void Camera_SwitchView() {
    ViewMode* request = Render.view_mode;
    if (!request) return;
    // Nesting comes from Camera_SwitchToPreviousView, which calls back in here. At the limit the
    // request is dropped, not kept for a later call.
    if (g_switch_depth >= kSwitchDepthLimit) {
        Render.view_mode = nullptr;
        return;
    }
    g_switch_depth++;
    if (FlightOverlay.map_mode) {
        FlightOverlay.map_mode = 0;
        FlightDisplay.page = FlightDisplay.previous_page;
    }
    // view_flags still describes the view being left, so this has to run before the new flags are
    // stored. A temporary view is not recorded, so going from one glance to another still returns
    // to the view before the first.
    if (!(Render.view_flags & VIEW_TEMPORARY)) Render.view_previous = Render.current_view;
    Render.current_view = request;
    bool applied = true;
    if (request == Render.view_last) {
        if (Render.view_flags & VIEW_TEMPORARY) {
            Render.view_mode = nullptr;
            Camera_SwitchToPreviousView();
            // The nested call has already set up the view returned to; running the rest would put
            // the temporary view back over it.
            applied = false;
        } else {
            // Selecting the same view again cycles its steps: with two steps 0, 1, 0, with one it
            // stays at 0. The max keeps a step count of 0 from dividing by zero.
            request->step = (uint16_t)((request->step + 1u) % std::max<uint16_t>(request->step_count, 1));
        }
    } else if (request->step >= request->step_count || !(request->steps[request->step].flags & VIEW_KEEP_STEP)) {
        // Reached on arrival from another view. The range test comes first in the condition so
        // that steps[] is not read with a bad index.
        request->step = 0;
    }
    if (applied) {
        const ViewStep* s = &request->steps[request->step];
        Render.view_flags = s->flags;
        Render.view_param = s->near_z;
        Render.view_last = request;
        const StringTableEntry* e = Game.text_table ? StrTab_Entry((int32_t)request->labels[request->step], Game.text_table)
                                                    : nullptr;
        // A missing table, entry or text gives an empty name. The text is passed as an argument,
        // so a percent sign in it is not taken as a format.
        Str_Format("%s", FlightDisplay.view_name, sizeof FlightDisplay.view_name, e && e->text ? e->text : "");
        label_Restart();
        Render.view_mode = nullptr;
        Render.camera_placed = 0;
        // A temporary view, or the return from one, goes on from the live offsets, so the look
        // does not jump. Other switches load the offsets stored with the view.
        if (!(s->flags & VIEW_TEMPORARY) && !Camera.returning) Camera_RestoreOffsets();
        Camera.cockpit = view_IsInternal() ? 1 : 0;
    }
    g_switch_depth--;
}

void Camera_SwitchViewC(ViewMode* view) {
    Render.view_mode = view;
    Camera_SwitchView();
}

void Camera_SwitchToPreviousView() {
    ViewMode* previous = Render.view_previous;
    // When the remembered view has lost its subject, the second view is shown instead. The
    // returning mark is not set then, so that view's own offset rule applies.
    if (!previous || !previous->subject) {
        Camera_SwitchViewC(Camera_View(VIEW_HEAD_UP));
        return;
    }
    // Set only around the switch, where it stops the stored offsets from replacing the live ones.
    // Left set, it would suppress every later restore.
    Camera.returning = 1;
    Camera_SwitchViewC(previous);
    Camera.returning = 0;
}

void Camera_SetViewSubject(ViewMode* view, DCB* object) {
    if (!view) return;
    view->subject = object;
    // A view that is not on screen just records the object; the camera and the label stay
    // untouched.
    if (view != Render.current_view) return;
    Render.camera_placed = 0;
    if (!object) Camera_SwitchViewC(Camera_View(VIEW_COCKPIT));
    label_Restart();
}

// ---- Mission start and end ---------------------------------------------------------------------

void Camera_Reset() {
    Render.orbit_distance = kStartOrbit;
    Render.camera_placed = 0;
    Camera.zoom = 0;
    for (int32_t& g : Camera.glance_target) g = 0;
    Camera.returning = 0;
    for (int32_t& v : Camera.velocity) v = 0;
}

void Camera_StartMission(DCB* player) {
    // Views 5, 6, 7 and 20 are left out and start without a subject until one is set for them.
    static const uint32_t kPlayerViews[] = {1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    for (ViewMode& v : ViewModes) v.subject = nullptr;
    for (uint32_t n : kPlayerViews) Camera_View(n)->subject = player;
    Camera.subject = player;
    Render.view_object = player;
    // The subjects must be in place by now, since Camera_Update falls back or gives up on a view
    // without one.
    Camera_SwitchViewC(Camera_View(VIEW_COCKPIT));
    if (player) Camera_Update();
}

void Camera_SetViewOffsets(int32_t yaw, int32_t pitch, int32_t roll, int32_t orbit_distance) {
    // Changes only the stored offsets. The live ones follow at the next Camera_RestoreOffsets;
    // until then, Camera_Update writes the live values back over the current view's record.
    for (ViewMode& v : ViewModes) {
        v.yaw = yaw;
        v.pitch = pitch;
        v.roll = roll;
        v.orbit_distance = orbit_distance;
    }
}

void Camera_ForgetObject(DCB* object) {
    if (!object) return;
    // Every view forgets it, not only the keyed ones: a view shown later
    // must not look at a record that went back to its pool.
    bool current = Render.current_view && Render.current_view->subject == object;
    for (ViewMode& v : ViewModes)
        if (v.subject == object) v.subject = nullptr;
    if (Render.view_object == object) Render.view_object = nullptr;
    if (Camera.subject == object) Camera.subject = nullptr;
    // The match was noted before the loop cleared the subjects. If the first view lost its subject
    // too, Camera_Update then leaves the eye where it is.
    if (current) Camera_SwitchViewC(Camera_View(VIEW_COCKPIT));
}

void Camera_LostAircraftView() {
    DCB* aircraft = Level.player;
    if (!aircraft) return;
    ViewMode* v = Camera_View(VIEW_WRECK);
    v->subject = aircraft;
    v->step = 0;
    // Keeps the request from matching the last view, which Camera_SwitchView would treat as a
    // repeated selection, to be cycled or left.
    Render.view_last = nullptr;
    Camera_SwitchViewC(v);
}

// ---- The tick ---------------------------------------------------------------------------------

void Camera_Update() {
    // A view without a subject falls back to the first view once; when that
    // has none either (no aircraft) the eye stays where it was.
    for (int attempt = 0;; attempt++) {
        ViewMode* v = Render.current_view;
        Render.view_object = v ? v->subject : nullptr;
        if (Render.view_object) break;
        Camera.subject = nullptr;
        if (attempt > 0 || v == Camera_View(VIEW_COCKPIT)) return;
        Camera_SwitchViewC(Camera_View(VIEW_COCKPIT));
    }
    ViewMode* v = Render.current_view;
    DCB* subject = Render.view_object;
    // A plain numeric clamp, so the pitch has to be in signed form: a small downward angle written
    // as 0x1FF0000 would be held at the positive limit.
    Render.view_pitch = std::clamp(Render.view_pitch, -CAMERA_PITCH_LIMIT, CAMERA_PITCH_LIMIT);
    // Saved every tick before the routine runs, so the record is up to date whenever the view is
    // left.
    v->yaw = Render.view_yaw;
    v->pitch = Render.view_pitch;
    v->roll = Render.view_roll;
    v->orbit_distance = Render.orbit_distance;
    const ViewStep* step = &v->steps[v->step < v->step_count ? v->step : 0];
    // The routine leaves the eye in Render.eye and the angles in Viewport.view_angles. Only then
    // can the rotations be built and the eye copied for the sounds.
    step->routine(step, subject);
    Camera_SetViewAngles(Viewport.view_angles[0], Viewport.view_angles[1], Viewport.view_angles[2]);
    Camera.subject = subject;
    Camera.cockpit = view_IsInternal() ? 1 : 0;
    for (int i = 0; i < 3; i++) {
        Camera.position[i] = Render.eye[i];
        Camera.velocity[i] = subject->step[i];
    }
}

void Camera_EaseOffsets() {
    uint32_t flags = Render.view_flags;
    // Holding the look button suspends the relaxing, so the view stays where the joystick put it.
    // Glance views are excluded because they are eased toward their own target below.
    if (!look_ButtonHeld() && !(flags & VIEW_GLANCE) && (flags & VIEW_RELAX)) {
        Render.view_yaw = angle_Relax(Render.view_yaw);
        Render.view_pitch = angle_Relax(Render.view_pitch);
    }
    // Rising from 0 the zoom goes 16.0, 30.0 and so on, an eighth of the rest each tick. Falling,
    // it stops at a raw 7, where the shift gives 0; the test for more than 8 in step_Internal
    // treats that as no zoom.
    if (flags & VIEW_ZOOM)
        Camera.zoom = (int32_t)(Camera.zoom + (((int64_t)kZoomFull - Camera.zoom) >> 3));
    else
        Camera.zoom -= Camera.zoom >> 3;
    if (flags & VIEW_GLANCE) {
        Render.view_yaw = angle_EaseToward(Render.view_yaw, Camera.glance_target[0]);
        Render.view_pitch = angle_EaseToward(Render.view_pitch, Camera.glance_target[1]);
        Render.view_roll = angle_EaseToward(Render.view_roll, Camera.glance_target[2]);
    }
}

void FlightDisplay_HandleHeldKeys() {
    if (!FlightDisplay.view_keys_enabled || FlightDisplay.page_blocks_keys) return;
    uint32_t flags = Render.view_flags;
    bool ctrl = Keyboard.key_down[VK_CONTROL] != 0;
    int32_t direction = 0;
    // S wins when both keys are held.
    if (Keyboard.key_down[(uint8_t)'S']) direction = -1;
    else if (Keyboard.key_down[(uint8_t)'X']) direction = 1;
    if (direction) {
        if (flags & VIEW_INTERNAL) {
            Cockpit_SetZoom(direction * (ctrl ? kZoomCtrlStep : kZoomStep));
        } else if (flags & VIEW_ORBIT_KEYS) {
            // Computed in 64 bits and limited to 0..104.0; step_Orbit then raises it to the
            // subject's own minimum. With Ctrl a tick moves 2.0625, without it 0.0625.
            int64_t d = (int64_t)Render.orbit_distance + direction * (kOrbitStep + (ctrl ? kOrbitCtrlStep : 0));
            Render.orbit_distance = (int32_t)std::clamp<int64_t>(d, 0, CAMERA_ORBIT_MAX);
        }
    }
    if (look_ButtonHeld() && (flags & VIEW_LOOK)) {
        // For the same stick deflection the pitch changes half as fast as the yaw: 100 gives 12800
        // against 25600.
        int32_t pitch = fx_Wrap((int64_t)Joystick.axis_y * 128);
        Render.view_yaw = fx_Add(Render.view_yaw, fx_Wrap((int64_t)Joystick.axis_x * 256));
        Render.view_pitch = fx_Add(Render.view_pitch, (flags & VIEW_INVERT_PITCH) ? fx_Neg(pitch) : pitch);
    }
}

// ---- Eye helpers -------------------------------------------------------------------------------

void Camera_KeepAboveGround() {
    int64_t clearance = Camera.ground_clearance;
    // A first test against the highest corner; an eye above that by more than the clearance needs
    // no exact height.
    if ((int64_t)Terrain_GetMaxCornerHeight(Render.eye) + clearance < Render.eye[1]) return;
    int64_t ground = (int64_t)Terrain_GetHeight(Render.eye) + clearance;
    // Only ever raises the eye: with ground at 20.0 and a clearance of 1.0, an eye at 20.5 moves
    // to 21.0.
    if (ground >= Render.eye[1]) Render.eye[1] = (int32_t)std::min<int64_t>(ground, INT32_MAX);
}

void Camera_LookAtObject(const DCB* object) {
    // Halving the wrapped differences leaves headroom: each is at most 2^30, so the length
    // estimate below still fits an int32_t. Equal scaling does not change the angles.
    int32_t dx = wrap_Sub(Render.eye[0], object->position[0]) / 2;
    int32_t dz = wrap_Sub(Render.eye[2], object->position[2]) / 2;
    Render.look_at_yaw = Math_Atan2(dx, dz);
    uint32_t ax = fx_Abs(dx), az = fx_Abs(dz);
    // Estimates the horizontal length without a square root: sides 3 and 4 give 5.5 where the true
    // length is 5. It runs at most about 12 percent high, which makes the pitch slightly flatter.
    int32_t h = (int32_t)(std::max(ax, az) + std::min(ax, az) / 2);
    int32_t dy = wrap_Sub(object->position[1], Render.eye[1]) / 2;
    Render.look_at_pitch = fx_Neg(Math_Atan2(dy, fx_Neg(h)));
}

// Positions wrap every 2^32: the difference is taken the same way.
int32_t Camera_DistanceToPoint(const int32_t point[3]) {
    Vec3 d = {wrap_Sub(point[0], Render.eye[0]), wrap_Sub(point[1], Render.eye[1]), wrap_Sub(point[2], Render.eye[2])};
    return Math_FastLength(&d);
}

int32_t Camera_DistanceToObject(const DCB* object) { return Camera_DistanceToPoint(object->position); }

void Camera_SetViewAngles(int32_t yaw, int32_t pitch, int32_t roll) {
    set_ViewAngles(yaw, pitch, roll);
    SinCosSet forward, inverse;
    Math_SinCos3(yaw, pitch, roll, &forward);
    Math_SinCos3(fx_Neg(yaw), fx_Neg(pitch), fx_Neg(roll), &inverse);
    std::memcpy(Viewport.view_rotation, &forward, sizeof forward);
    std::memcpy(Viewport.inverse_rotation, &inverse, sizeof inverse);
}

void Camera_UseInverseRotation() {
    SinCosSet inverse;
    std::memcpy(&inverse, Viewport.inverse_rotation, sizeof inverse);
    // Replaces the math module's current rotation, so a rotation set earlier has to be set again
    // afterwards.
    Math_SetRotation(&inverse);
}

// ---- Sound -------------------------------------------------------------------------------------

int32_t Camera_VolumeFromDistance(int32_t distance) {
    // Counts in half units up to 256.0. Distance 0 gives 256, 64.0 gives 192, and 256.0 or more
    // gives 0; a negative distance counts as 0 and is loudest.
    int32_t d = std::clamp(distance >> 15, 0, 512);
    return ((512 - d) * 512) >> 10;
}

int32_t Camera_PanFromOffset(int32_t dx, int32_t dy, int32_t dz, int32_t distance) {
    // Closer than 1.0 the direction means little, so the sound is put straight ahead.
    if (distance < 0x10000) return 0;
    Vec3 v = {dx >> 3, dy >> 3, dz >> 3};
    // Turns the world offset into the view's axes, so the pan follows where the eye looks. The
    // offset was scaled down by 8 first to leave room in the rotations.
    Camera_UseInverseRotation();
    Math_RotateY(&v, &v);
    Math_RotateX(&v, &v);
    Math_RotateZ(&v, &v);
    // Drops the 25-bit angle to 8 bits: a quarter turn, 0x800000, becomes 64.
    return Math_Atan2(v.x, fx_Neg(v.z)) >> 17;
}

// Only distances below 0.5 reach 256; the cap lets the level fit a byte.
int32_t Camera_SoundLevel(int32_t distance) { return std::min(Camera_VolumeFromDistance(distance), 255); }

int32_t Camera_SoundPan(int32_t dx, int32_t dy, int32_t dz, int32_t distance) {
    return Camera_PanFromOffset(dx, dy, dz, distance);
}
