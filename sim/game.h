// Global records of the running game: the game mode flags the front end
// sets, the loopback link between a server and a client in one process, the
// game record every part of the simulation shares, and the three game
// modules.
#pragma once

#include <cstdint>

#include "engine/system/module.h"
#include "sim/campaign.h"

struct StringTable;
struct DCB;

struct GameModeFlags {
    uint32_t server;         // a game server runs in this process
    uint32_t local_client;   // the player's client shares the process with it
    uint32_t single_player;  // single-player rules
    uint32_t multiplayer;    // not a mission of the pilot's campaign
    uint32_t world_display;  // this process draws the world
    uint32_t game_type;      // network game type: 0 deathmatch, 1 capture the flag
};

// Each loopback buffer holds one packet. They are as large as the send
// buffers of both sides, so no packet a side builds is ever too big for them.
constexpr uint32_t LOOPBACK_BUFFER_SIZE = 16384;

struct LoopbackLink {
    uint8_t* to_server;       // one client packet
    uint32_t to_server_full;
    uint32_t to_server_size;  // bytes of the packet in to_server
    uint8_t* to_client;       // one server packet
    uint32_t to_client_full;
    uint32_t to_client_size;  // bytes of the packet in to_client
};

// One entry of the player roster: what every client knows of a player.
constexpr uint32_t ROSTER_NAME_SIZE = 22;
constexpr uint32_t ROSTER_ENTRY_SIZE = 26;  // on the wire
constexpr uint32_t GAME_ROSTER_SIZE = 128;
struct RosterEntry {
    char name[ROSTER_NAME_SIZE];  // always ends with a zero inside the field
    uint16_t squadron;
    uint16_t side;
};

// What Game.mission_end asks of the running game module.
enum : uint8_t {
    MISSION_RUNNING = 0,
    MISSION_LEAVE = 1,
    MISSION_RESTART = 2,
    MISSION_NEXT_ROUND = 3,
    MISSION_LEAVE_AFTER_ROUND = 4,
};

// Why a network client left (ModuleRunner.game_exit_code).
enum : uint32_t { GAME_EXIT_NORMAL = 0, GAME_EXIT_VERSION = 1, GAME_EXIT_SERVER_ENDED = 2 };

struct GameRecord {
    uint8_t mission_end;            // MISSION_*
    uint8_t gload_effects;          // blackout and redout on (from the level block)
    uint8_t bomb_targets_listed;    // bomb targets are entered in the level's list
    uint8_t ctf_option;             // the capture-the-flag option of the level block
    uint32_t paused;                // the game is paused (single player)
    uint32_t outcome;               // the game's outcome is decided (no lost-aircraft view)
    uint32_t side_alert;            // the client's side-alert flag from the frame block
    uint32_t cheat_cant_be_hit;     // debug cheats read by the server's player hit
    uint32_t cheat_invulnerable;
    DCB* objects_by_id[128];        // the object of each group id byte of the mission
    StringTable* text_table;        // "Q47GAME.BIN" in flight
    StringTable* menu_text;         // "Q47MENU.BIN" on a dedicated server
    uint8_t* net_busy_image;        // "NETBUSY.PCX" remapped to the palette (network games)
    uint32_t look_button;           // the joystick button that looks around
    RosterEntry roster[GAME_ROSTER_SIZE];
    // The campaign side of the running mission.
    uint32_t mission_won;            // the PRIMARY goals were completed
    uint32_t campaign_result_taken;  // campaign_result holds this attempt's success
    uint32_t paused_ticks;           // ticks spent paused, left out of the flight time
    uint32_t mission_end_tick;       // the tick the mission's statistics were added at
    StringTable* campaign_text;      // "CAMP%02d.BIN" of the mission's campaign
    CampaignState campaign_work;     // what the running mission reads and changes
    CampaignState campaign_result;   // the working state as it was at success
};

// Two 256-byte buffers for formatted text, valid until the next format call.
constexpr uint32_t TEXT_SCRATCH_SIZE = 256;
extern char TextScratch[2][TEXT_SCRATCH_SIZE];

struct LevelSelectRecord {
    uint32_t level;
    uint32_t region;       // 0-based
    uint32_t time_of_day;  // 0..4
    uint32_t night;        // a time of day other than 0
    char ref_name[16];
    char orf_name[16];    // the mission file, e.g. "C1M1.ORF" (".ORF" is added to a name without one)
};

extern GameModeFlags GameMode;
extern LoopbackLink Loopback;
extern GameRecord Game;
extern LevelSelectRecord LevelSelect;

// The three game modules.
extern const ModuleRecord LocalGameModule;  // server and client in one process
extern const ModuleRecord ClientModule;     // the network client alone
extern const ModuleRecord ServerModule;     // the dedicated server alone

void Local_Init();
uint32_t Local_Tick();
void Local_Render();
void Local_Shutdown();

// The loopback's two copies. Each buffer keeps one packet; a newer packet
// overwrites an unread one. A packet longer than the buffer is refused
// (nothing is copied and the flag is left as it was): both return 1 when the
// packet was stored.
int Local_PutToServer(const uint8_t* packet, uint32_t size);
int Local_PutToClient(const uint8_t* packet, uint32_t size);
