// Global records of the running game that the engine touches.
#pragma once

#include <cstdint>

struct GameModeFlags {
    uint32_t server;
    uint32_t local_client;
    uint32_t single_player;
    uint32_t multiplayer;
    uint32_t world_display;
    uint32_t game_type;
};

// The loopback link's to-client buffer size.
constexpr uint32_t LOOPBACK_BUFFER_SIZE = 8192;

struct LoopbackLink {
    uint32_t words[3];
    uint8_t* to_client;
    uint32_t word5;
    uint32_t to_client_size;
};

struct GameRecord {
    uint32_t mission_end;
};

struct ClientRecord {
    uint32_t state;
};

struct LevelSelectRecord {
    uint32_t level;
};

extern GameModeFlags GameMode;
extern LoopbackLink Loopback;
extern GameRecord Game;
extern ClientRecord Client;
extern LevelSelectRecord LevelSelect;
