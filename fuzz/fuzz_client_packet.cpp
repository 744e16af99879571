// The client's packet reader on hostile server packets: a network client
// that has its level, fed one packet per input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/net/net.h"
#include "fuzz/fuzz_game_setup.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/proto.h"

namespace {

constexpr uint32_t SESSION = 5;

// A level block and a frame of the session, as a server sends them first.
void fuzz_GiveLevel() {
    uint8_t p[256];
    ProtoWriter w;
    Proto_BeginWrite(&w, p, sizeof p);
    uint8_t* b = Proto_BeginBlock(&w, PKT_LEVEL, PKT_LEVEL_HEADER_SIZE);
    proto_PutU32(b, 4, PROTO_VERSION);
    proto_PutU16(b, 8, 1);
    proto_PutI32(b, 16, 0x1380000);
    proto_PutU32(b, 42, SESSION);
    proto_PutU32(b, 46, 1);
    Proto_PutText(b + 68, 16, "ref01.ref");
    b = Proto_BeginBlock(&w, PKT_FRAME, PKT_FRAME_SIZE);
    proto_PutU32(b, 4, 1);
    proto_PutU32(b, 12, SESSION);
    Client_ReadPacket(p, Proto_End(&w));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        if (!fuzz_OpenGame()) return false;
        GameMode = GameModeFlags{0, 0, 0, 1, 0, 0};
        Client_Init();
        fuzz_GiveLevel();
        return Client.level_loaded != 0;
    }();
    if (!ready || size > PROTO_MAX_PACKET) return 0;
    // The packet in a block of its own size, so a read past it is seen.
    std::vector<uint8_t> packet(data, data + size);
    Client_ReadPacket(packet.data(), (uint32_t)packet.size());
    // Whatever the packet asked, the next one finds the game running.
    Game.mission_end = 0;
    if (!Client.level_loaded) fuzz_GiveLevel();
    return 0;
}
