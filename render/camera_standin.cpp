// Stand-in camera: one view that sits on the player's aircraft, and plain
// sound routines (level by distance, every sound straight ahead).
#include "render/camera.h"

#include <cstring>

#include "engine/math/math3d.h"
#include "engine/system/app.h"
#include "render/render.h"
#include "sim/level.h"

static_assert(sizeof(SinCosSet) <= sizeof(Viewport.inverse_rotation));

CameraRecord Camera;

void Camera_EaseOffsets() {}

void Camera_Update() {
    if (Level.player) Camera.subject = Level.player;
    const DCB* subject = Camera.subject;
    if (!subject) return;
    for (int i = 0; i < 3; i++) {
        Camera.position[i] = subject->position[i];
        Camera.velocity[i] = subject->step[i];
    }
}

void Camera_StartMission(DCB* player) {
    Camera.subject = player;
    Camera.cockpit = 1;
    Camera_Update();
}

void Camera_SetViewOffsets(int32_t distance, int32_t height, int32_t side, int32_t lift) {
    Camera.view_offsets[0] = distance;
    Camera.view_offsets[1] = height;
    Camera.view_offsets[2] = side;
    Camera.view_offsets[3] = lift;
}

// The one view keeps nothing between frames but the motion it followed.
void Camera_Reset() {
    for (int i = 0; i < 3; i++) Camera.velocity[i] = 0;
}

void Camera_ForgetObject(DCB* object) {
    if (object && Camera.subject == object) Camera.subject = Level.player;
}

void Camera_LostAircraftView() {}

// Full level up close, silent 255 << 11 units away.
int32_t Camera_SoundLevel(int32_t distance) {
    if (distance <= 0) return 255;
    int32_t loss = distance >> 11;
    return loss >= 255 ? 0 : 255 - loss;
}

int32_t Camera_SoundPan(int32_t, int32_t, int32_t, int32_t) { return 0; }

// Positions wrap every 2^32: the difference is taken the same way.
int32_t Camera_DistanceToPoint(const int32_t point[3]) {
    Vec3 d = {(int32_t)((uint32_t)point[0] - (uint32_t)Render.eye[0]),
              (int32_t)((uint32_t)point[1] - (uint32_t)Render.eye[1]),
              (int32_t)((uint32_t)point[2] - (uint32_t)Render.eye[2])};
    return Math_FastLength(&d);
}

int32_t Camera_DistanceToObject(const DCB* object) { return Camera_DistanceToPoint(object->position); }

void Camera_SetViewAngles(int32_t yaw, int32_t pitch, int32_t roll) {
    Viewport.view_angles[0] = yaw;
    Viewport.view_angles[1] = pitch;
    Viewport.view_angles[2] = roll;
    SinCosSet forward, inverse;
    Math_SinCos3(yaw, pitch, roll, &forward);
    Math_SinCos3((int32_t)(0u - (uint32_t)yaw), (int32_t)(0u - (uint32_t)pitch), (int32_t)(0u - (uint32_t)roll),
                 &inverse);
    std::memcpy(Viewport.view_rotation, &forward, sizeof forward);
    std::memcpy(Viewport.inverse_rotation, &inverse, sizeof inverse);
}

void Camera_UseInverseRotation() {
    SinCosSet inverse;
    std::memcpy(&inverse, Viewport.inverse_rotation, sizeof inverse);
    Math_SetRotation(&inverse);
}
