// What the client's two files share: the packet readers' state beyond the
// client record, the remote-object helpers and the sound helpers.
#pragma once

#include <cstdint>

#include "engine/sound/mixer.h"
#include "sim/client.h"

// A cockpit warning tone: a 3D sound source kept at the camera.
struct ClientTone {
    int32_t position[3];
    int32_t velocity[3];
    uint32_t sound_source;
    const SoundSample* sample;
    const char* playing;  // the name of the sound it plays, or null
};

struct ClientLocalState {
    DCB* new_list;             // remote objects reported by the packet being read
    ClientTone tones[2];       // missile warning, weapon lock
    uint8_t* waypoints;        // the player's route (its own block, freed at a level change)
    uint32_t end_traced;       // the leaving game's mission_end line is written (once, however many
                               // updates of a catch-up burst still run after it)
};
extern ClientLocalState ClientLocal;

// Sources of the remote objects' engines and the warning tones reach this far.
constexpr int32_t CLIENT_SOUND_RADIUS = 1520 << 16;
// Smoke behind remote objects is made only this close to the camera.
constexpr int32_t CLIENT_SMOKE_RANGE = 1520 << 16;
// A projectile of a launch event lives this many ticks.
constexpr int32_t CLIENT_PROJECTILE_LIFE = 380;
// At most this many packets are read in one receive pass.
constexpr uint32_t CLIENT_PACKETS_PER_PASS = 256;

// Reads a PKT_EVENTS block.
void Client_ReadEvents(const uint8_t* block, uint32_t length);
// The remote object with that id on the current or the new list, or null.
DCB* Client_FindRemote(uint32_t id);
// Takes a remote object off its list and returns it to the remote pool.
void Client_RemoveRemote(DCB* object);
// A distance estimate between two points (largest axis plus 5/16 of the
// others), limited to the 32-bit range.
int32_t Client_Distance(const int32_t a[3], const int32_t b[3]);

// Sound triggers of the main bank: at a world position (level and pan from
// the camera), or at a fixed volume and pan. pitch is 16.16 (0 is 1.0).
void Client_PlaySoundAt(uint16_t key1, uint16_t key2, uint16_t key3, const int32_t position[3], uint32_t pitch);
void Client_PlaySound(uint16_t key1, uint16_t key2, uint16_t key3, uint32_t volume, uint32_t pan, uint32_t pitch);
