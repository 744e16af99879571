// 3D sound sources: up to 1024 looping, positional sounds heard by one
// listener through a block of consecutive mixer voices used as channels.
// Every fourth update the audible sources are found, sorted by loudness, and
// the loudest kept on or started on the channels.
#pragma once

#include <cstdint>

#include "engine/sound/mixer.h"

enum : uint8_t {
    SND3D_MOVES = 1,    // the position advances by the velocity each update
    SND3D_ACCEPTED = 2,
    SND3D_DOPPLER = 4,
    SND3D_NOTIFY = 8,   // call the start notice when started on a channel
    SND3D_MUTED = 0x20,
};

// Change-mask bits of a SoundSourceRequest.
enum : uint8_t {
    SND3D_SET_POSITION = 1,
    SND3D_SET_VELOCITY = 2,
    SND3D_SET_SAMPLE = 4,
    SND3D_SET_RADIUS = 8,
    SND3D_SET_PITCH = 0x10,
    SND3D_SET_VOLUME = 0x20,
    SND3D_SET_MAX_LEVEL = 0x40,
    SND3D_SET_FLAGS = 0x80,
};

struct SoundSource {
    uint32_t id;  // never 0
    uint32_t user;
    const SoundSample* sample;  // null: silent
    int32_t position[3];
    int32_t velocity[3];  // per update
    int32_t radius;
    uint32_t pitch;  // 16.16, 0 = 1.0
    uint8_t flags;
    uint8_t volume;
    uint8_t max_level;
    uint8_t spare;
    int32_t distance;        // last estimate
    uint32_t current_pitch;  // 16.16
    uint8_t level;
    uint8_t pan;
    uint8_t spare2[2];
};

struct SoundSourceRequest {
    uint32_t id;
    int32_t position[3];
    int32_t velocity[3];
    const SoundSample* sample;
    int32_t radius;
    uint32_t user;
    uint32_t pitch;
    uint8_t flags;
    uint8_t volume;
    uint8_t max_level;
    uint8_t change_mask;
};

using Sound3dAttenuation = int32_t (*)(int32_t distance);
using Sound3dPan = int32_t (*)(int32_t dx, int32_t dy, int32_t dz, int32_t distance);
using Sound3dNotify = void (*)(uint32_t kind, uint32_t user, uint32_t id);

constexpr uint32_t SND3D_MAX_SOURCES = 1024;
constexpr uint32_t SND3D_MAX_CHANNELS = 32;
constexpr uint32_t SND3D_RESTART = 0xFFFFFFFFu;  // a channel map entry to restart

struct Sound3dCandidate {
    uint32_t source;  // index in the source table
    uint32_t level;
};

struct SoundSourceSystem {
    uint32_t count;
    uint32_t next_id;
    uint32_t update_counter;
    uint32_t first_voice;
    uint32_t channel_count;
    int32_t listener[3];
    int32_t listener_velocity[3];
    Sound3dAttenuation attenuation;
    Sound3dPan pan;
    Sound3dNotify notify;
    SoundSource sources[SND3D_MAX_SOURCES];
    uint32_t channels[SND3D_MAX_CHANNELS];  // source id per channel; 0 free
    uint32_t candidate_count;
    Sound3dCandidate candidates[SND3D_MAX_CHANNELS];
};

extern SoundSourceSystem SoundSources;

void Sound3d_Init(uint32_t first_voice, uint32_t channel_count, Sound3dAttenuation attenuation, Sound3dPan pan,
                  Sound3dNotify notify);
uint32_t Sound3d_AddSource(uint32_t user, uint8_t flags, int32_t radius, const int32_t position[3],
                           const int32_t velocity[3]);
int Sound3d_SetSource(uint32_t id, const SoundSample* sample, uint32_t pitch, uint8_t volume, uint8_t max_level,
                      const int32_t position[3], const int32_t velocity[3]);
int Sound3d_MoveSource(uint32_t id, const int32_t position[3], const int32_t velocity[3]);
int Sound3d_ApplyRequest(const SoundSourceRequest* request);
int Sound3d_RemoveSource(uint32_t id);
void Sound3d_Update(const int32_t listener[3], const int32_t listener_velocity[3]);

// The steps of an update, open for their tests.
int32_t Sound3d_DefaultAttenuation(int32_t distance);
void Sound3d_SelectAudible();
void Sound3d_UpdateChannels();
uint32_t Sound3d_Doppler(SoundSource* source);
