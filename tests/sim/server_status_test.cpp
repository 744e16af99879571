// The dedicated server's status screen and keys, the server's texts in the
// game's string table, and the server module from init to shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/input/key.h"
#include "engine/system/app.h"
#include "engine/system/module.h"
#include "platform/platform.h"
#include "render/render.h"
#include "sim/rules.h"
#include "tests/support/files.h"
#include "tests/sim/server_support.h"
#include "tests/support/headless.h"

namespace server_test {
namespace {

// ---------------------------------------------------------------------------
// The status screen

class ServerStatus : public ServerFixture {
protected:
    std::vector<uint32_t> traffic = std::vector<uint32_t>(SERVER_TRAFFIC, 0);
    Archive* archive = nullptr;
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        ServerFixture::SetUp();
        GameMode = GameModeFlags{1, 0, 0, 1, 0, 0};  // a dedicated server
        ASSERT_TRUE(LoadGameTexts());
        archive = new Archive;
        display_Init();
        pal_Init();
        display_SetModeWindowedEx(640, 480, 1, 640, 544);
        ASSERT_EQ(Display.ready, 1u);
        viewport_Set(0, 0, 640, 480, 640, 480);
        file_SetDiskFirst(1);
        uint8_t* pal = pcx_LoadImage(GYRFIN_GAME_DIR "/pal.pcx");
        file_SetDiskFirst(0);
        ASSERT_NE(pal, nullptr);
        mem_Free(pal);
        pal_SetEntries(LoadedImage.palette, 0, 256);
        display_LoadPaletteEntries(Palette.rgb);
        level_MatchStdColours();
        ServerStatus_Init();
        Server.traffic = traffic.data();
        Server.fade_in_pending = 1;
        key_SetQueueLock(0);
        key_FlushEvents();
    }
    void TearDown() override {
        Server.traffic = nullptr;
        ServerFixture::TearDown();
        delete archive;
        test_Close();
    }
    uint8_t Colour(uint8_t named) const { return Render.named_colors[named]; }
    // Whether a colour is in the rectangle of pixels x0..x1, y0..y1.
    bool Shows(uint8_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        const uint8_t* f = Viewport.frame;
        for (int32_t y = y0; y < y1; y++)
            for (int32_t x = x0; x < x1; x++)
                if (f[y * 640 + x] == colour) return true;
        return false;
    }
    bool Blank(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        const uint8_t* f = Viewport.frame;
        for (int32_t y = y0; y < y1; y++)
            for (int32_t x = x0; x < x1; x++)
                if (f[y * 640 + x] != 0) return false;
        return true;
    }
};

TEST_F(ServerStatus, TheScreenShowsTheSlotsTheFiguresAndTheTraffic) {
    const uint8_t white = Colour(RENDER_WHITE), cyan = Colour(RENDER_CYAN), green = Colour(RENDER_LIGHT_GREEN);
    ASSERT_NE(white, cyan);
    ASSERT_NE(green, cyan);
    JoinRemote(0x101, "Alpha");
    JoinRemote(0x102, "Bravo");
    traffic[3] = 10;
    Server.frame = 32;
    Server_Render();
    ASSERT_EQ(ServerStatusFrames, 1u);
    EXPECT_EQ(Server.fade_in_pending, 0u) << "faded in after the first status frame";
    ASSERT_NE(Viewport.frame, nullptr);
    // Slots 0 and 1 (column 0, rows 0 and 1) named in white, slot 2 and
    // slot 4 (next column) free in cyan.
    EXPECT_TRUE(Shows(white, 120, 80, 240, 90));
    EXPECT_FALSE(Shows(cyan, 120, 80, 240, 90));
    EXPECT_TRUE(Shows(white, 120, 90, 240, 100));
    EXPECT_TRUE(Shows(cyan, 120, 100, 240, 110));
    EXPECT_FALSE(Shows(white, 120, 100, 240, 110));
    EXPECT_TRUE(Shows(cyan, 240, 80, 360, 90));
    // The player count: its label in cyan, the number in white.
    EXPECT_TRUE(Shows(cyan, 20, 410, 200, 420));
    EXPECT_TRUE(Shows(white, 20, 410, 200, 420));
    // The traffic of frame 3 is a line 40 units high at x = 246 units.
    EXPECT_TRUE(Shows(green, 492, 330, 493, 399));
    EXPECT_FALSE(Shows(green, 500, 330, 501, 399)) << "a frame without traffic";
    EXPECT_TRUE(Blank(0, 0, 640, 40)) << "nothing above the slots before F2";
    Server.frame = 33;
    Server_Render();
    EXPECT_EQ(ServerStatusFrames, 1u) << "drawn every 32 frames";
    GameMode.local_client = 1;
    Server.frame = 64;
    Server_Render();
    EXPECT_EQ(ServerStatusFrames, 1u) << "a server with a client in the process draws nothing";
}

TEST_F(ServerStatus, TheDedicatedServersKeys) {
    PlayerSlot* a = JoinRemote(0x101, "Alpha");
    Server.peak_players = 5;
    key_PushEvent(0x70, 0);  // F1
    EXPECT_EQ(Server_Tick(), 0u);
    EXPECT_EQ(Server.peak_players, 0u);

    key_PushEvent(0x71, 0);  // F2
    EXPECT_EQ(Server_Tick(), 0u);
    EXPECT_EQ(Server.going_down, 1u);
    EXPECT_EQ(QueuedTexts(), (std::vector<std::string>{"~2** ~4The SERVER will be going down in a few minutes ~2**",
                                                       "~2** ~4It will be back up shortly. ~2**"}));
    EXPECT_EQ(Server.event_queue->mode, EVENT_TO_ALL);
    Server.frame = 64;
    Server_Render();
    EXPECT_FALSE(Blank(0, 56, 640, 76)) << "the going-down notice at (10, 30)";

    key_PushEvent(VK_ESCAPE, 0);
    EXPECT_EQ(Server_Tick(), 1u);
    EXPECT_EQ(Game.mission_end, MISSION_LEAVE);
    EXPECT_EQ(a->in_use, 1);
}

// ---------------------------------------------------------------------------
// The server's texts

TEST(ServerTexts, EachTextCarriesTheConversionsItsCallerPasses) {
    Archive archive;
    StringTable* table = StrTab_Load("Q47GAME.BIN");
    ASSERT_NE(table, nullptr);
    struct Case {
        int32_t number;
        const char* conversions;
    } cases[] = {
        {286, "s"}, {287, "ss"}, {288, "ss"}, {289, "ss"}, {290, "ss"}, {291, "s"}, {292, "s"},
        {293, "s"}, {294, "s"},  {295, ""},   {296, ""},   {297, ""},   {298, ""},   {299, ""},
        {300, ""},  {301, ""},   {302, ""},   {304, ""},   {366, "s"},  {367, "s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const StringTableEntry* e = StrTab_GetEntry(table, c.number);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->text, nullptr);
        EXPECT_NE(e->text[0], 0) << "a text of its own";
        std::string found;
        for (const char* p = e->text; *p; p++) {
            if (*p != '%') continue;
            if (p[1] == '%') {
                p++;
                continue;
            }
            while (p[1] && std::strchr("0123456789.+-", p[1])) p++;
            if (p[1]) found += *++p;
        }
        EXPECT_EQ(found, c.conversions) << e->text;
    }
    mem_Free(table);
}

// ---------------------------------------------------------------------------
// The module from init to shutdown

class ServerModuleLife : public ::testing::Test {
protected:
    TestGameFolder folder;
    std::vector<uint8_t> to_server = std::vector<uint8_t>(LOOPBACK_BUFFER_SIZE),
                         to_client = std::vector<uint8_t>(LOOPBACK_BUFFER_SIZE);
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        Game = GameRecord{};
        Level = LevelRecord{};
        Net = NetState{};
        GameMode = GameModeFlags{1, 1, 1, 0, 1, 0};  // single player
        LevelSelect = LevelSelectRecord{};
        std::strcpy(LevelSelect.orf_name, "C1M1");
        Loopback = LoopbackLink{};
        Loopback.to_server = to_server.data();
        Loopback.to_client = to_client.data();
    }
    void TearDown() override {
        Loopback = LoopbackLink{};
        GameMode = GameModeFlags{};
        Game = GameRecord{};
        Level = LevelRecord{};
        test_Close();
    }
};

TEST_F(ServerModuleLife, InitSendsTheLocalPlayersLevelAndShutdownGivesEverythingBack) {
    Archive archive;
    uint32_t blocks = 0, bytes = 0, wasted = 0;
    mem_GetStats(&blocks, &bytes, &wasted);
    ModuleRunner.return_to = &ServerModule;
    Server_Init();
    EXPECT_EQ(Server.frame, 1u);
    EXPECT_EQ(Server.rules, &DefaultRules) << "single player plays by the default rules";
    EXPECT_EQ(mem_BlockName(Server.anchor), std::string("Server Anchor"));
    EXPECT_EQ(mem_BlockName(Server.slots), std::string("Player Buffer"));
    EXPECT_EQ(mem_BlockName(Server.send_buffer), std::string("Send Buffer"));
    EXPECT_EQ(mem_BlockName(Server.tmp_buffer), std::string("Server TMP Buffer"));
    Net.last_sender = 0;
    Server_OnPlayerJoined();
    ASSERT_TRUE(Server.slots[0].in_use);
    EXPECT_EQ(mem_BlockName(Server.slots[0].confirm_buffer), std::string("PLAYER CONFIRM BUFFER"));
    EXPECT_EQ(mem_BlockName(Server.slots[0].far_queue), std::string("PLAYER OBJ QUE"));
    for (int tick = 0; tick < 2 && !Loopback.to_client_full; tick++) EXPECT_EQ(Server_Tick(), 0u);
    ASSERT_EQ(Loopback.to_client_full, 1u);
    EXPECT_EQ(proto_U16(to_client.data(), 0), PKT_LEVEL);
    Server_Shutdown();
    EXPECT_EQ(ModuleRunner.next, &ServerModule);
    EXPECT_EQ(Server.slots, nullptr);
    uint32_t blocks_after = 0, bytes_after = 0;
    mem_GetStats(&blocks_after, &bytes_after, &wasted);
    EXPECT_EQ(blocks_after, blocks);
    EXPECT_EQ(bytes_after, bytes);
    ModuleRunner.return_to = nullptr;
    ModuleRunner.next = nullptr;
}

}  // namespace
}  // namespace server_test
