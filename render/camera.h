// Camera and view modes.
#pragma once

#include <cstdint>

#include "sim/dcb.h"

struct CameraRecord {
    int32_t position[3];  // world position, 16.16
    int32_t velocity[3];
    DCB* subject;         // what the views look at
    uint32_t cockpit;     // the cockpit view is on
    int32_t view_offsets[4];  // every outside view's distance, height, side and lift, 16.16
};
extern CameraRecord Camera;

void Camera_EaseOffsets();
void Camera_Update();
// Every view's subject becomes the object; the first view is switched to.
void Camera_StartMission(DCB* player);
// The camera's working state at a client mission start and end (the views'
// subjects stay).
void Camera_Reset();
// Every view's offsets from its subject (distance, height, side, lift).
void Camera_SetViewOffsets(int32_t distance, int32_t height, int32_t side, int32_t lift);
// A removed object: views on it move to the player.
void Camera_ForgetObject(DCB* object);
// The lost-aircraft view after the player's aircraft was shot down.
void Camera_LostAircraftView();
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
// The 3D sound routines of the camera: level by distance and pan.
int32_t Camera_SoundLevel(int32_t distance);
int32_t Camera_SoundPan(int32_t dx, int32_t dy, int32_t dz, int32_t distance);
