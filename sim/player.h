// The player's aircraft: flight model, controls, damage, wingman orders,
// death, crash and ejection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/dcb.h"

// The systems of the player's aircraft that damage can fail
// (OwnAircraft.damage[]: 1 = damaged).
enum : uint32_t {
    DAMAGE_LINK = 0,       // derived every step from OwnAircraft.link_flag
    DAMAGE_RADAR = 1,
    DAMAGE_FLAPS = 2,
    DAMAGE_RUDDER = 3,
    DAMAGE_AILERONS = 4,
    DAMAGE_ELEVATOR = 5,
    DAMAGE_LEFT_ENGINE = 6,
    DAMAGE_RIGHT_ENGINE = 7,
    DAMAGE_WEAPONS = 8,
    DAMAGE_DISPLAYS = 9,
    DAMAGE_FUEL_LEAK = 10,
    DAMAGE_AIRBRAKE = 11,
    DAMAGE_BOMB_SIGHT = 12,
    DAMAGE_DISPENSER = 13,
    DAMAGE_SYSTEMS = 14,
};

// What the client's own aircraft keeps beyond its DCB (108 bytes, cleared
// when the aircraft is set up).
struct OwnAircraftState {
    int32_t aoa;                 // angle of attack, 25-bit angle (signed)
    int32_t mass;                // 16.16
    int32_t attitude_change[3];  // yaw, pitch and roll change of the last step
    uint32_t damage[DAMAGE_SYSTEMS];
    int32_t roll_drift;          // aileron damage drift, added to the roll every step
    uint32_t missile_distance;   // the nearest incoming missile (unsigned maximum: none)
    uint32_t link_flag;
    uint32_t bomb_cue;
    int32_t ias;                 // indicated airspeed, 16.16
    int32_t pitch_rate;          // the flight model's pitch rate (predicted in the player state)
    uint32_t lock_state;         // 0 none, 2 the weapon is locked
    uint32_t on_ground;          // copy of the aircraft's on_ground for the client's events
};
static_assert(sizeof(OwnAircraftState) == 108);
extern OwnAircraftState OwnAircraft;

// The player's three loadout counts from the level block.
struct PilotLoadout {
    uint8_t counts[3];
};
extern PilotLoadout PilotLoad;

// The aircraft fields of a player's aircraft, or null when the record is
// not one of a player aircraft pool (too small to hold them).
inline DcbPlayer* Player_Aircraft(DCB* object) {
    if (!object || !object->pool || object->pool->record_size < sizeof(DcbPlayer)) return nullptr;
    return static_cast<DcbPlayer*>(object);
}
inline const DcbPlayer* Player_Aircraft(const DCB* object) { return Player_Aircraft(const_cast<DCB*>(object)); }

// ---- Controls ------------------------------------------------------------------

constexpr uint32_t CONTROL_COMMANDS = 36;

// Bits of InputSample.flags.
enum : uint8_t { INPUT_FIRE = 1, INPUT_GEAR = 2, INPUT_AIRBRAKE_KEY = 4 };

// The control sample of one tick and the controls' module data. Controls_Reset
// zeroes everything before last_key.
struct InputSample {
    uint8_t command;          // 1..36 this tick, 0 none
    uint8_t flags;            // INPUT_*
    int16_t roll_axis;        // -127..127
    int16_t pitch_axis;       // the joystick's y unscaled, or -1023 / 1023 from the arrows
    uint16_t throttle_axis;   // 0..127
    int16_t rudder_axis;      // -127..127
    uint32_t axes_tick;       // tick of the last joystick axis read
    DCB* lock_target;         // the target before the last lock command
    uint16_t last_key;        // virtual key + 0x80 extended + 0x100 Shift + 0x400 Ctrl
    uint8_t last_char;        // low byte of the virtual key + 0x80 extended
    uint8_t last_text_char;   // the character the last key event produced (0 none)
    uint32_t last_event;      // the last key event's combined code (key_EventCode)
    uint8_t pending_flags, pending_command;
    uint8_t cycle_categories[4];  // target category mask per weapon for Tab, Shift+Tab
    uint8_t lock_categories[4];   // target category mask per weapon for the lock
};
extern InputSample Controls;
constexpr size_t CONTROLS_RESET_BYTES = offsetof(InputSample, last_key);

// The command table: entry n - 1 for command n.
extern const DcbRoutine ControlCommands[CONTROL_COMMANDS];

// Zeroes the control sample (a session starts or restarts).
void Controls_Reset();
// Once per tick from the client's object step: pump messages, sample the
// joystick, read the keys.
void Controls_Step();
void Controls_SampleDevices();
void Controls_ReadKeys();
// Once per tick before the object step: runs the aircraft's control routine
// on the last sample and copies the sample's flags and command to it.
void Controls_ApplyToAircraft(DCB* aircraft);
// Control routines: the pilot flies; after a crash in a single-player game.
void Controls_FlyAircraft(DCB* aircraft);
void Controls_EndFlight(DCB* aircraft);
// The fire and the gear-and-flaps inputs.
void Controls_Fire(DCB* aircraft);
void Controls_GearAndFlaps(DCB* aircraft);

// ---- Flight model ---------------------------------------------------------------

// One step of the flight model for the player's aircraft.
void Flight_Step(DCB* aircraft);
// DCB.speed = |velocity|.
void Flight_UpdateSpeed(DCB* aircraft);
// The server took a player's state over: its step is also its velocity,
// and the derived values follow.
void Flight_Refresh(DCB* aircraft);
// A hit jolts the rotation rates of the aircraft (hit level 1..3).
void Flight_Jolt(DCB* aircraft, uint32_t level);

// ---- The player's aircraft ------------------------------------------------------

// The think routines of the player's aircraft: Player_Think runs the ground
// contact, the flight model and the aircraft's systems; Player_Think2 is
// the ground contact again.
void Player_Think(DCB* aircraft);
void Player_Think2(DCB* aircraft);
// Ground contact: lift-off, the landing test, rolling on the ground.
void Player_GroundContact(DCB* aircraft);
// Part animation and draw routine of the player's aircraft.
void Player_PartAnim(DCB* aircraft);
void Player_Draw(DCB* aircraft);
// Resets the aircraft at a mission start: on the ground, gear and flaps
// down, engine stopped, control and think routines set; OwnAircraft
// cleared.
void Player_Reset(DCB* aircraft);
// The server's copy of a player's aircraft back at the start of its player
// slot (DCB.slot_byte): on the ground, heading the start's yaw, at rest, no
// think routines (the client flies it).
void Player_RespawnAtSpawnPoint(DCB* aircraft);
// The server's wingman order from a player.
void Player_OrderWingman(DCB* aircraft, uint32_t order);
// The client's wingman order (sent to the server).
void Player_WingmanOrderC(uint32_t order);
// Random damage of a hit level (1..3; 0 a scratch) to the player's aircraft.
void Player_RandomDamage(uint32_t level);
// What the aircraft's per-tick routine runs of the damage, radar and
// weapon systems, and the ground contact's part of them.
void Player_UpdateCue(DCB* aircraft);
// The aircraft struck something (it crashed or exploded): true.
bool Player_CheckCollisions(DCB* aircraft);
// At rest on the ground: reload and repair at low speed.
void Player_RepairOnGround(DCB* aircraft);
// The aircraft took off or was set up again: the next rest reloads it.
void Player_ClearReloaded();
void Player_UpdateRadar(DCB* aircraft);
void Player_CheckWaypoint(DCB* aircraft);
void Player_AutoCountermeasures(DCB* aircraft);
// The gun count only falls in flight: a count above the last one the
// aircraft held (or was reloaded to) goes back to it.
void Player_GuardGunRounds(DCB* aircraft);
// Death, crash and ejection: the lost-aircraft and respawn think routines,
// the ground crash, the explosion in the air, the ejection and the
// end-of-mission fly-by.
void Player_LostAircraftThink(DCB* aircraft);
void Player_RespawnThink(DCB* aircraft);
void Player_GroundCrash(DCB* aircraft);
void Player_Explode(DCB* aircraft);
void Player_Eject(DCB* aircraft);
void Player_EndMission();
// The aircraft stops (a round was won).
void Player_Stop(DCB* aircraft);
// The client's reactions to the server's reports, the spin of a shot-down
// aircraft, the wreck orbit after a single-player crash, the network
// game's wait for Enter, the respawn at the level block's start, and the
// network client's fly-by at the end of a game.
void Player_ShotDown(DCB* aircraft);
void Player_Destroyed(DCB* aircraft);
void Player_Spin(DCB* aircraft);
void Player_CircleWreck(DCB* aircraft);
void Player_WaitRespawn(DCB* aircraft);
void Player_RespawnAtStart(DCB* aircraft);
void Player_ClientFlyBy();
void Player_FlyBy(DCB* aircraft);
// The ejected pilot's phases, the seat's fall and the morph of the pilot's
// shape between two others (t 0..256, vertices of the nearest detail's
// first part, as many as the smallest of the three has).
void Pilot_SeatPhase(DCB* pilot);
void Pilot_ChuteOpening(DCB* pilot);
void Pilot_UnderCanopy(DCB* pilot);
void Pilot_Touchdown(DCB* pilot);
void Pilot_Collapse(DCB* pilot);
void Pilot_Standing(DCB* pilot);
void Pilot_Landed(DCB* pilot);
void Pilot_DrawOnGround(DCB* pilot);
void Seat_Fall(DCB* seat);
void Pilot_Morph(const void* target, const void* a, const void* b, int32_t t);
// The pilot object of the ejection in progress (null none), and the crash
// site of the last crash (null none, or when its wreck burnt out).
DCB* Player_EjectedPilot();
DCB* Player_CrashSite();

// ---- Damage, reload, radar contacts and wingman orders -------------------------

struct SoundEvent;

// What the aircraft's systems keep between ticks.
struct PlayerSystemsState {
    uint32_t new_damage;      // the last damage event set a flag that was clear
    uint32_t unlimited;       // the reload ignores the campaign's stocks
    uint32_t reloaded;        // reloaded since the aircraft last took off
    int32_t lock_marker[2];   // the missile lock marker: view x, y offset at the target's depth
    uint32_t gun_guard;       // the most gun rounds the aircraft may hold (set by the reload)
};
extern PlayerSystemsState PlayerSystems;

// The player's radar contacts, nearest first.
constexpr uint32_t RADAR_CONTACTS = 4;
struct RadarContactList {
    DCB* contacts[RADAR_CONTACTS];
    uint32_t count;
};
extern RadarContactList RadarContacts;

// Routines of other parts the systems call. Tests put recorders in place;
// PlayerSystemCallsDefault holds the real ones.
struct PlayerSystemCalls {
    int32_t (*play)(const SoundEvent* event);      // a main-bank sound
    void (*send_status)(uint32_t bits);             // MSG_STATUS
    void (*send_trigger)(uint32_t kind, uint32_t id);
    void (*send_wingman_order)(uint32_t order);
    void (*release_flare)(DCB* aircraft);
    void (*release_chaff)(DCB* aircraft);
    void (*wingman_take_off)(DCB* wingman);     // a waiting wingman follows the leader up
};
extern PlayerSystemCalls PlayerCalls;
extern const PlayerSystemCalls PlayerSystemCallsDefault;

// Damage event 1..12 to the aircraft's systems: true when a system that was
// working failed. Other events do nothing.
bool Player_DamageSystem(DCB* aircraft, uint32_t event);
// Full fuel and gun, the stores of the pilot's loadout (in a single-player
// game without the unlimited flag no more than the campaign's stock
// allows); the aircraft counts as reloaded.
void Player_ReloadWeapons(DCB* aircraft);
void Player_ReloadC();           // the player's aircraft, counted as a fresh reload
void Player_ReloadUnlimitedC();  // the player's aircraft, stocks ignored
// The forward view box: ahead of the aircraft, within the range, no more
// than about 26.6 degrees off the nose on either axis.
bool Player_InViewBox(const DCB* aircraft, const DCB* target, int32_t range);
// Every 64th tick: contacts out of range or hidden are dropped (the target
// with them), then a target out of range or hidden (unless bombs).
void Player_RefreshContacts(DCB* aircraft);
// A removed object leaves the radar contacts.
void Player_ForgetContact(DCB* object);
// Ends the movement of missiles in flight and of enemy objects (the game
// is over).
void Player_StopObjects();

// The ten wingman orders: the routine says whether its condition held (the
// reply plays then).
constexpr uint32_t WINGMAN_ORDERS = 10;
struct WingmanOrder {
    bool (*run)(DCB* leader, DcbAi* wingman);
    uint16_t reply;  // item of the radio reply {8, 0xB, item}
};
extern const WingmanOrder WingmanOrders[WINGMAN_ORDERS];
// The command menu's questions: the object's nearest enemy within 11400
// units in sight, its nearest wingman (the nearest object aiming at it),
// and its target's wingman unless that one is friendly.
DCB* Player_FindEnemyC(DCB* object);
DCB* Player_FindWingmanC(DCB* object);
DCB* Player_FindTargetsWingmanC(DCB* object);
