// The local game: the server and the player's client in one process, joined
// by the loopback link instead of the network. Also the global records of
// the running game.
#include <cstring>

#include "engine/memory/mem.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/local_local.h"
#include "sim/server.h"

GameModeFlags GameMode;
LoopbackLink Loopback;
GameRecord Game;
LevelSelectRecord LevelSelect;
char TextScratch[2][TEXT_SCRATCH_SIZE];
LocalLoopbackStats LocalStats;

const ModuleRecord LocalGameModule = {Local_Init, Local_Tick, Local_Render, Local_Shutdown, 0};

namespace {

uint8_t* local_NewBuffer() {
    uint8_t* buffer = (uint8_t*)mem_AllocNoName(LOOPBACK_BUFFER_SIZE, 4, 0);
    if (buffer) std::memset(buffer, 0, LOOPBACK_BUFFER_SIZE);
    return buffer;
}

// Stores one packet in a loopback buffer; a newer packet replaces an unread
// one. Nothing is copied when the packet does not fit.
int local_Put(uint8_t* buffer, uint32_t* full, uint32_t* size, const uint8_t* packet, uint32_t length) {
    if (!buffer || length > LOOPBACK_BUFFER_SIZE || (!packet && length)) {
        LocalStats.refused++;
        return 0;
    }
    if (length) std::memcpy(buffer, packet, length);
    *size = length;
    *full = 1;
    return 1;
}

}  // namespace

void Local_Init() {
    Loopback = LoopbackLink{};
    LocalStats = LocalLoopbackStats{};
    Loopback.to_server = local_NewBuffer();
    Loopback.to_client = local_NewBuffer();
    Server_Init();
    Client_Init();
    // Without both buffers the client would wait for its level for ever.
    if (!Loopback.to_server || !Loopback.to_client) Game.mission_end = MISSION_LEAVE;
}

uint32_t Local_Tick() {
    // The server sends the local player's packet before the client reads:
    // the client sees the server state of this same tick, and the server
    // reads the client's packet at the next one.
    Server_Tick();
    return Client_Tick();
}

void Local_Render() {
    Server_Render();
    Client_Render();
}

void Local_Shutdown() {
    Client_Shutdown();
    Server_Shutdown();
    // Both buffers and whatever was made after them.
    void* anchor = Loopback.to_server ? (void*)Loopback.to_server : (void*)Loopback.to_client;
    if (anchor) mem_FreeFromAnchor(anchor);
    Loopback = LoopbackLink{};
}

int Local_PutToServer(const uint8_t* packet, uint32_t size) {
    int stored = local_Put(Loopback.to_server, &Loopback.to_server_full, &Loopback.to_server_size, packet, size);
    if (stored) LocalStats.to_server_copies++;
    return stored;
}

int Local_PutToClient(const uint8_t* packet, uint32_t size) {
    int stored = local_Put(Loopback.to_client, &Loopback.to_client_full, &Loopback.to_client_size, packet, size);
    if (stored) LocalStats.to_client_copies++;
    return stored;
}
