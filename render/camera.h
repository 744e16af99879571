// Camera and view modes.
#pragma once

#include <cstdint>

#include "sim/dcb.h"

struct CameraRecord {
    int32_t position[3];  // world position, 16.16
    int32_t velocity[3];
    DCB* subject;         // what the views look at
    uint32_t cockpit;     // the cockpit view is on
};
extern CameraRecord Camera;

void Camera_EaseOffsets();
void Camera_Update();
// Every view's subject becomes the object; the first view is switched to.
void Camera_StartMission(DCB* player);
// A removed object: views on it move to the player.
void Camera_ForgetObject(DCB* object);
// The lost-aircraft view after the player's aircraft was shot down.
void Camera_LostAircraftView();
// The 3D sound routines of the camera: level by distance and pan.
int32_t Camera_SoundLevel(int32_t distance);
int32_t Camera_SoundPan(int32_t dx, int32_t dy, int32_t dz, int32_t distance);
