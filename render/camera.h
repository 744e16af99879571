// Camera and view modes.
//
// Twenty view modes each name the object they show (their subject) and one
// or two steps: a camera routine with its view flags. Keys select a view
// mode (the key of the current view cycles its steps), the simulation
// switches views for events, and once per tick the current step's routine
// places the eye (Render.eye) and sets the view angles, from which the
// forward and inverse view rotations are built.
//
// Angles are 25-bit turn fractions (0x2000000 a turn); positions and
// distances are 16.16 world units.
#pragma once

#include <cstdint>

#include "sim/dcb.h"

struct ViewStep;
using ViewStepRoutine = void (*)(const ViewStep* step, DCB* subject);

struct ViewStep {
    ViewStepRoutine routine;
    uint16_t flags;     // VIEW_*
    uint16_t argument;  // cockpit page 1..6, or a glance angle in 1/512 turns
    int32_t near_z;     // near plane for models in this step (Render.view_param), 16.16
};

struct ViewMode {
    DCB* subject;
    uint16_t step;        // current step
    uint16_t step_count;
    const ViewStep* steps;
    const uint32_t* labels;  // text number per step, in the in-flight string table
    // The offsets and orbit distance last used, saved every tick and given
    // back when the view is selected again.
    int32_t yaw, pitch, roll;
    int32_t orbit_distance;
};

// View flags (Render.view_flags).
enum : uint32_t {
    VIEW_HUD = 0x1,              // head-up symbology; the yaw rate is taken off the yaw offset
    VIEW_ZOOM = 0x2,             // zoom eases toward 128.0 (else toward 0)
    VIEW_PAGE_TEXTURES = 0x4,    // the cockpit page textures are updated
    VIEW_COCKPIT_PAGE = 0x8,     // the full-screen cockpit page
    VIEW_LOOK = 0x10,            // look offsets apply; the joystick look changes them
    VIEW_GLANCE = 0x20,          // offsets ease toward the glance target
    VIEW_NO_OWN_AIRCRAFT = 0x80, // with VIEW_INTERNAL: the own aircraft is not drawn
    VIEW_INTERNAL = 0x100,       // inside the aircraft
    VIEW_ZERO_OFFSETS = 0x200,   // offsets zeroed on selection; with VIEW_ZOOM turns toward the target
    VIEW_KEEP_STEP = 0x400,      // selecting the view keeps its current step
    VIEW_ORBIT_KEYS = 0x800,     // the orbit distance keys work
    VIEW_TEMPORARY = 0x1000,     // not remembered as the previous view; selected again it returns there
    VIEW_RELAX = 0x2000,         // offsets relax toward 0
    VIEW_INVERT_PITCH = 0x4000,  // joystick look pitch inverted
};

// The view modes, numbered 1..20 (ViewModes[n - 1]).
constexpr uint32_t VIEW_MODE_COUNT = 20;
enum : uint32_t {
    VIEW_COCKPIT = 1,       // F1
    VIEW_HEAD_UP = 2,       // F2: two steps, symbology on and off
    VIEW_CHASE = 3,         // F3: orbit
    VIEW_FLY_BY = 4,        // F4
    VIEW_LINKED = 5,        // F6: an object linked from the aircraft
    VIEW_MISSILE = 6,       // F7: the last missile fired
    VIEW_END = 7,           // F8: set by the aircraft's own sequences
    VIEW_PAGE_FIRST = 8,    // 8..13: the six cockpit pages
    VIEW_TARGET_LOOK = 14,
    VIEW_PADLOCK = 15,      // F5: temporary internal view
    VIEW_GLANCE_FIRST = 16, // 16..19: glances
    VIEW_WRECK = 20,        // death and ejection
};
extern ViewMode ViewModes[VIEW_MODE_COUNT];
inline ViewMode* Camera_View(uint32_t n) { return &ViewModes[n - 1]; }

// A key of the view keys: its code (virtual key + 0x80 extended), its view.
struct ViewKey {
    uint32_t key;
    ViewMode* mode;  // null ends the table
};
extern const ViewKey ViewKeys[];

struct CameraRecord {
    int32_t position[3];  // the eye, as the sounds hear it (Render.eye)
    int32_t velocity[3];  // the current subject's last movement
    DCB* subject;         // the current view's subject
    uint32_t cockpit;     // the current view is inside the aircraft
    int32_t zoom;         // 16.16, eased 0..128
    int32_t glance_target[3];  // yaw, pitch, roll
    int32_t ground_clearance;  // 16.16, 1.0 normally
    uint8_t returning;    // a temporary view returns: the offsets are kept
};
extern CameraRecord Camera;

constexpr int32_t CAMERA_CLEARANCE = 0x10000;
constexpr int32_t CAMERA_ORBIT_MAX = 0x680000;    // 104.0
constexpr int32_t CAMERA_FLY_BY_AHEAD = 0x960000; // 150.0
constexpr int32_t CAMERA_FLY_BY_RANGE = 0xBB80000;  // 3000.0
constexpr int32_t CAMERA_PITCH_LIMIT = 0x400000;  // an eighth of a turn

// The per-tick step of the client: the current view's routine places the
// eye and sets the view angles and both rotations.
void Camera_Update();
// The offsets' easing, per tick, before Camera_Update.
void Camera_EaseOffsets();
// Applies the view asked for in Render.view_mode (Camera_SwitchViewC: the
// view given).
void Camera_SwitchView();
void Camera_SwitchViewC(ViewMode* view);
// Back to the view shown before a temporary one, its offsets kept.
void Camera_SwitchToPreviousView();
// The live offsets and orbit distance from the current view's record (zero
// offsets for a view with VIEW_ZERO_OFFSETS).
void Camera_RestoreOffsets();
// A view's subject; on the current view this places its camera again and
// shows the label, and none there falls back to the first view.
void Camera_SetViewSubject(ViewMode* view, DCB* object);
// Every view's subject as at a mission start (the player's aircraft where
// the views show it), then the first view. With no aircraft every view is
// left without a subject.
void Camera_StartMission(DCB* player);
// The camera's working state at a client mission start and end (the
// views' subjects stay).
void Camera_Reset();
// Every view's offsets (yaw, pitch, roll) and orbit distance.
void Camera_SetViewOffsets(int32_t yaw, int32_t pitch, int32_t roll, int32_t orbit_distance);
// A removed object: a view on it is left without a subject, and when it
// was the current view's the first view is switched to.
void Camera_ForgetObject(DCB* object);
// The view of the wreck after the player's aircraft was shot down.
void Camera_LostAircraftView();

// Eye placement helpers of the step routines.
void Camera_KeepAboveGround();
// Render.look_at_yaw and look_at_pitch: the eye looking at the object.
void Camera_LookAtObject(const DCB* object);

// Distance (16.16, Math_FastLength) from the eye (Render.eye) to a world
// point, and to an object's position.
int32_t Camera_DistanceToPoint(const int32_t point[3]);
int32_t Camera_DistanceToObject(const DCB* object);
// Viewport.view_angles and the two rotations built from them: the first six
// words of Viewport.view_rotation hold the sine/cosine set of the angles,
// those of Viewport.inverse_rotation the set of the negated angles.
void Camera_SetViewAngles(int32_t yaw, int32_t pitch, int32_t roll);
// Makes the view's inverse rotation the current rotation (Math_SetRotation).
void Camera_UseInverseRotation();

// The 3D sound routines: volume 0..256 by distance (16.16), and pan 0..255
// (0 straight ahead, 256 steps a turn) of an offset from the eye.
int32_t Camera_VolumeFromDistance(int32_t distance);
int32_t Camera_PanFromOffset(int32_t dx, int32_t dy, int32_t dz, int32_t distance);
// The same under the names the client's sound sources take: the level is
// the volume held to 255.
int32_t Camera_SoundLevel(int32_t distance);
int32_t Camera_SoundPan(int32_t dx, int32_t dy, int32_t dz, int32_t distance);
