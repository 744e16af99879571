// The server's packet reader on hostile client packets: a dedicated server
// with one remote player, fed one packet per input as if from that player,
// and the player's next packet built now and then.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/net/net.h"
#include "fuzz/fuzz_game_setup.h"
#include "sim/game.h"
#include "sim/proto.h"
#include "sim/server.h"
#include "sim/server_local.h"

namespace {
constexpr uint32_t PLAYER_ID = 7;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PlayerSlot* slot = [] () -> PlayerSlot* {
        if (!fuzz_OpenGame()) return nullptr;
        GameMode = GameModeFlags{1, 0, 0, 1, 0, 0};
        Server_Init();
        Net.last_sender = PLAYER_ID;
        Net.joined_data = nullptr;
        Net.joined_size = 0;
        Server_OnPlayerJoined();
        Server_ApplyNotices();
        for (uint32_t i = 0; i < SERVER_SLOTS; i++)
            if (Server.slots[i].in_use && Server.slots[i].net_player == PLAYER_ID) return &Server.slots[i];
        return nullptr;
    }();
    static uint32_t inputs = 0;
    if (!slot || size > PROTO_MAX_PACKET) return 0;
    std::vector<uint8_t> packet(data, data + size);
    // A player state at the start speaks in the server's session, so that
    // the corpus reaches the handlers that check it.
    if (size >= PKT_PLAYER_STATE_SIZE && proto_U16(packet.data(), 0) == PKT_PLAYER_STATE)
        proto_PutU32(packet.data(), 42, Server.session_id);
    Server_ReadPacket(packet.data(), (uint32_t)packet.size(), PLAYER_ID);
    if (++inputs % 8 == 0) Server_BuildPacket(slot);
    Game.mission_end = 0;
    return 0;
}
