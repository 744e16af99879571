// A network client arms its aircraft with the loadout the server's level
// block gives (a deathmatch's or capture the flag's stores), not with the
// pilot's own single-player loadout.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/memory/mem.h"
#include "engine/system/module.h"
#include "frontend/pilot.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"
#include "sim/proto.h"
#include "sim/server_local.h"
#include "tests/support/headless.h"

namespace client_loadout_test {
namespace {

// Only the level block carries this id here. The test sends no frame block to confirm or change
// the session.
constexpr uint32_t kSession = 9;

// A level block for slot 1 with these loadout counts and no roster.
std::vector<uint8_t> LevelPacket(std::array<uint8_t, 3> counts) {
    // Everything not set below stays zero, so the shape, waypoint and roster counts are 0 and the
    // end block follows directly after the header.
    std::vector<uint8_t> p(PKT_LEVEL_HEADER_SIZE + PKT_END_SIZE, 0);
    uint8_t* b = p.data();
    proto_PutU16(b, 0, PKT_LEVEL);
    proto_PutU16(b, 2, PKT_LEVEL_HEADER_SIZE);
    proto_PutU32(b, 4, PROTO_VERSION);
    proto_PutU16(b, 8, 1);
    // The middle of three position values, 300 units in 16.16 fixed point (300 << 16 = 19660800).
    // The other two stay 0.
    proto_PutI32(b, 16, 300 << 16);
    proto_PutU32(b, 42, kSession);
    proto_PutU32(b, 46, 1);
    // Nine bytes copy the name without its terminator. The zero fill of the buffer ends the
    // string.
    std::memcpy(b + 68, "ref01.ref", 9);
    for (uint32_t i = 0; i < 3; i++) b[LEVEL_LOADOUT + i] = counts[i];
    proto_PutU16(b, PKT_LEVEL_HEADER_SIZE, PKT_END);
    return p;
}

class ClientLoadoutTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        mem_Init();
        GameMode = GameModeFlags{0, 0, 0, 1, 0, 0};  // a network client, nothing drawn
        std::memset(static_cast<void*>(&Game), 0, sizeof Game);
        std::memset(static_cast<void*>(&Level), 0, sizeof Level);
        Loopback = LoopbackLink{};
        ModuleRunner.game_exit_code = 0;
        // Reading a level block overwrites the pilot's loadout, which is global, so it is saved
        // here and put back in TearDown.
        std::memcpy(saved.data(), Pilot.loadout, sizeof Pilot.loadout);
        Client_Init();
    }
    void TearDown() override {
        Client_Shutdown();
        GameMode = GameModeFlags{};
        Game = GameRecord{};
        std::memcpy(Pilot.loadout, saved.data(), sizeof Pilot.loadout);
        test_Close();
    }
    std::array<uint32_t, 3> saved{};
};

TEST_F(ClientLoadoutTest, TheAircraftIsArmedWithTheLevelBlocksStoresNotThePilotsOwn) {
    struct Case {
        const char* what;
        std::array<uint8_t, 3> block;
    } cases[] = {
        {"a deathmatch's stores", {4, 2, 0}},
        {"no stores at all", {0, 0, 0}},
        {"the largest counts and bombs", {255, 255, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case sends level id 1, and a client ignores a level id it already has. A fresh
        // client makes each block load.
        Client_Shutdown();
        Client_Init();
        // The pilot's own single-player loadout is something else.
        for (uint32_t i = 0; i < 3; i++) Pilot.loadout[i] = 9 + i;
        // The pilot's loadout now holds 9, 10 and 11, and no case has these values in the same
        // places, so a store left over from the pilot cannot pass for one from the block.
        std::vector<uint8_t> p = LevelPacket(c.block);
        Client_ReadPacket(p.data(), (uint32_t)p.size());
        ASSERT_EQ(Client.level_loaded, 1u);
        DcbPlayer* a = Player_Aircraft(Level.player);
        ASSERT_NE(a, nullptr);
        // Rearming goes through the same path as in play, so the checks below cover what a reload
        // gives and not just what the level load left behind.
        Player_ReloadWeapons(Level.player);
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(a->stores[i], c.block[i]) << "weapon " << i + 1;
            EXPECT_EQ(Pilot.loadout[i], c.block[i]) << "weapon " << i + 1;
        }
    }
}

}  // namespace
}  // namespace client_loadout_test
