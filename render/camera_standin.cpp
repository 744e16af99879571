// Stand-in camera: one view that sits on the player's aircraft, and plain
// sound routines (level by distance, every sound straight ahead).
#include "render/camera.h"

#include "sim/level.h"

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
