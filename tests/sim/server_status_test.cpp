// The dedicated server's status screen and keys, the server's texts in the
// game's string table, and the server module from init to shutdown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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
#include "sim/mission.h"
#include "sim/rules.h"
#include "sim/trace.h"
#include "tests/support/files.h"
#include "tests/sim/server_support.h"
#include "tests/support/headless.h"
#include "tests/support/scratch.h"

namespace server_test {
namespace {

// ---------------------------------------------------------------------------
// The status screen

class ServerStatus : public ServerFixture {
protected:
    // The packet count of each frame. The fixture owns the array, and the server just gets a
    // pointer to it.
    std::vector<uint32_t> traffic = std::vector<uint32_t>(SERVER_TRAFFIC, 0);
    Archive* archive = nullptr;
    // The order matters. The base fixture clears the server's records, so the traffic pointer and
    // the pending fade are set after it. The palette is loaded before the standard colours are
    // matched, because the tests look for pixels by those colours.
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        ServerFixture::SetUp();
        GameMode = GameModeFlags{1, 0, 0, 1, 0, 0};  // a dedicated server
        ASSERT_TRUE(LoadGameTexts());
        // Mounted after LoadGameTexts, which mounts an archive of its own and on its way out
        // leaves none mounted.
        archive = new Archive;
        display_Init();
        pal_Init();
        display_SetModeWindowedEx(640, 480, 1, 640, 544);
        ASSERT_EQ(Display.ready, 1u);
        viewport_Set(0, 0, 640, 480, 640, 480);
        // Disk files come first just for this one load, so that pal.pcx is taken from the game
        // folder; the setting is put back before the check that could end SetUp.
        file_SetDiskFirst(1);
        uint8_t* pal = pcx_LoadImage(GYRFIN_GAME_DIR "/pal.pcx");
        file_SetDiskFirst(0);
        ASSERT_NE(pal, nullptr);
        // The pixels are not needed: what the screen uses is the palette that the load left in
        // LoadedImage.
        mem_Free(pal);
        pal_SetEntries(LoadedImage.palette, 0, 256);
        display_LoadPaletteEntries(Palette.rgb);
        level_MatchStdColours();
        ServerStatus_Init();
        Server.traffic = traffic.data();
        Server.fade_in_pending = 1;
        // A key left in the queue by an earlier test would otherwise be taken by the first
        // Server_Tick.
        key_SetQueueLock(0);
        key_FlushEvents();
    }
    // The traffic array belongs to the fixture, so the server loses its pointer before it is shut
    // down. The archive pointer is still null if SetUp stopped early, and deleting null does
    // nothing.
    void TearDown() override {
        Server.traffic = nullptr;
        ServerFixture::TearDown();
        delete archive;
        test_Close();
    }
    uint8_t Colour(uint8_t named) const { return Render.named_colors[named]; }
    // Whether a colour is in the rectangle of pixels x0..x1, y0..y1.
    bool Shows(uint8_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        // The frame holds 640 pixels to a row, and x1 and y1 lie outside the rectangle. Pixel
        // (246, 80) is at 80 * 640 + 246 = 51446.
        const uint8_t* f = Viewport.frame;
        for (int32_t y = y0; y < y1; y++)
            for (int32_t x = x0; x < x1; x++)
                if (f[y * 640 + x] == colour) return true;
        return false;
    }
    // Blank means colour index 0 in the whole rectangle, with x1 and y1 outside it as in Shows.
    bool Blank(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        const uint8_t* f = Viewport.frame;
        for (int32_t y = y0; y < y1; y++)
            for (int32_t x = x0; x < x1; x++)
                if (f[y * 640 + x] != 0) return false;
        return true;
    }
};

// The screen is checked by colour in small rectangles, not by reading text, so the test depends on
// where the server places its rows and columns.
TEST_F(ServerStatus, TheScreenShowsTheSlotsTheFiguresAndTheTraffic) {
    const uint8_t white = Colour(RENDER_WHITE), cyan = Colour(RENDER_CYAN), green = Colour(RENDER_LIGHT_GREEN);
    // If two of these names matched the same palette entry, the checks below could not tell a
    // taken slot from a free one.
    ASSERT_NE(white, cyan);
    ASSERT_NE(green, cyan);
    JoinRemote(0x101, "Alpha");
    JoinRemote(0x102, "Bravo");
    traffic[3] = 10;
    // A multiple of 32, the interval at which the status is drawn; frame 33 below is not one, and
    // frame 64 is again.
    Server.frame = 32;
    Server_Render();
    ASSERT_EQ(ServerStatusFrames, 1u);
    EXPECT_EQ(Server.fade_in_pending, 0u) << "faded in after the first status frame";
    ASSERT_NE(Viewport.frame, nullptr);
    // Slots 0 and 1 (column 0, rows 0 and 1) named in white, slot 2 and
    // slot 4 (next column) free in cyan.
    EXPECT_TRUE(Shows(white, 120, 80, 240, 90));
    // A slot's box is taken as 120 pixels wide and 10 high, four to a column: slot 2 starts at
    // (120, 100) and slot 4 at (240, 80).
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
    // Frame 64 would be due for drawing, so only the local client can be what keeps the count at
    // 1.
    GameMode.local_client = 1;
    Server.frame = 64;
    Server_Render();
    EXPECT_EQ(ServerStatusFrames, 1u) << "a server with a client in the process draws nothing";
}

// Keys go through the event queue and are read by Server_Tick, which returns 0 to go on and 1 when
// the server is to be left.
TEST_F(ServerStatus, TheDedicatedServersKeys) {
    PlayerSlot* a = JoinRemote(0x101, "Alpha");
    Server.peak_players = 5;
    // F1 resets the peak count to 0, although one player is still in the game.
    key_PushEvent(0x70, 0);  // F1
    EXPECT_EQ(Server_Tick(), 0u);
    EXPECT_EQ(Server.peak_players, 0u);

    key_PushEvent(0x71, 0);  // F2
    EXPECT_EQ(Server_Tick(), 0u);
    EXPECT_EQ(Server.going_down, 1u);
    EXPECT_EQ(QueuedTexts(), (std::vector<std::string>{"~2** ~4The SERVER will be going down in a few minutes ~2**",
                                                       "~2** ~4It will be back up shortly. ~2**"}));
    // The head of the queue is the newest event, so this looks at the second of the two texts.
    EXPECT_EQ(Server.event_queue->mode, EVENT_TO_ALL);
    // A multiple of 32 again, so that Server_Render draws a status frame that can carry the
    // notice.
    Server.frame = 64;
    Server_Render();
    EXPECT_FALSE(Blank(0, 56, 640, 76)) << "the going-down notice at (10, 30)";

    // Escape sets the mission's end and the tick's result, but leaves the slots alone: the player
    // is still in its slot afterwards.
    key_PushEvent(VK_ESCAPE, 0);
    EXPECT_EQ(Server_Tick(), 1u);
    EXPECT_EQ(Game.mission_end, MISSION_LEAVE);
    EXPECT_EQ(a->in_use, 1);
}

// ---------------------------------------------------------------------------
// A client's status message: repair, rearm and respawn, checked

class ServerStatusMessage : public ServerFixture {
protected:
    ScratchDir dir{"gyrfin-status-trace"};
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    std::string trace = dir + "/trace.txt";
    PlayerSlot* a = nullptr;
    DCB* base = nullptr;
    std::vector<uint8_t> mission_block = std::vector<uint8_t>(64);
    MissionStart saved_start{};
    // Copied when the fixture is constructed, before SetUp changes the pilot's name, so TearDown
    // can bring back the whole record.
    SettingsRecord saved_settings = Settings;
    void SetUp() override {
        ServerFixture::SetUp();
        GameMode = GameModeFlags{1, 0, 0, 1, 0, 0};  // a dedicated server
        // Any trace already open is closed first, and the path is in the environment before
        // Trace_Open is called. The refusals that the tests count are read back from this file.
        Trace_Close();
        setenv("GYRFIN_TRACE", trace.c_str(), 1);
        Trace_Open();
        ASSERT_TRUE(Trace_IsOn());
        // A field at (1000, 2000), ground height 40, and a static beside it
        // that is no landing base.
        base = Static(1000, 2000);
        base->position[1] = 40 * kUnit;
        // The two statics differ in this flag: the one with 0x08 serves as a landing base, the
        // hangar with 0x04 does not.
        base->list_flags = 0x08;
        DCB* hangar = Static(3000, 2000);
        hangar->position[1] = 40 * kUnit;
        hangar->list_flags = 0x04;
        // The start of slot 0 lies at (5000, 7000).
        a = JoinRemote(0x101, "Alpha");
        ASSERT_NE(a, nullptr);
        Enter(a);
        // Clears what joining and entering left behind, so that confirm_count starts at 0 and one
        // status message brings it to exactly 1.
        Settle();
        // Mission is a global that outlives the test, so the start is saved before its x and z are
        // overwritten.
        saved_start = Mission.starts[a->aircraft->slot_byte];
        Mission.mission = mission_block.data();
        Mission.starts[a->aircraft->slot_byte].position[0] = 5000 * kUnit;
        Mission.starts[a->aircraft->slot_byte].position[2] = 7000 * kUnit;
    }
    void TearDown() override {
        Mission.starts[0] = saved_start;
        Mission.mission = nullptr;
        // The trace is closed while its folder still exists; the folder is a member and goes after
        // TearDown.
        Trace_Close();
        unsetenv("GYRFIN_TRACE");
        ServerFixture::TearDown();
        Settings = saved_settings;
    }
    // The aircraft at a place (whole units), standing or flying, moving by
    // step a frame.
    void Place(int32_t x, int32_t y, int32_t z, bool airborne, int32_t step) {
        // State flag 1 stands for flying and 2 for standing on the ground. The sideways and
        // vertical steps are set to zero, so a test that wants them sets them after this call.
        DCB* p = a->aircraft;
        p->position[0] = x * kUnit;
        p->position[1] = y * kUnit;
        p->position[2] = z * kUnit;
        p->state_flags = airborne ? 1 : 2;
        p->step[0] = step;
        p->step[1] = p->step[2] = 0;
    }
    // A status message with these bits and position, read in a packet of
    // its own without a state block that would move the aircraft.
    void SendStatus(uint32_t bits, int32_t x, int32_t z) {
        Packet p;
        p.State(a, a->last_frame);  // a frame it already had: the state moves nothing
        // Each message takes a new id, so none can pass for a repeat of an earlier one.
        uint8_t* m = p.Msg(MSG_STATUS, next_id++);
        // The bits are 16 bits wide at byte 8, so the three coordinates follow at 10, 14 and 18.
        // The height sent is 300 in all cases.
        proto_PutU16(m, 8, bits);
        proto_PutI32(m, 10, x * kUnit);
        proto_PutI32(m, 14, 300 * kUnit);
        proto_PutI32(m, 18, z * kUnit);
        Read(p, a);
    }
    // Reads the trace from its beginning on each call, so callers compare the count before and
    // after a message. A line is cut to what follows the space before the word, as in "refused 257
    // 4 5".
    std::vector<std::string> Refused() {
        std::vector<std::string> out;
        std::ifstream in(trace);
        for (std::string l; std::getline(in, l);)
            if (l.find(" refused ") != std::string::npos) out.push_back(l.substr(l.find(" refused ") + 1));
        return out;
    }
    uint32_t next_id = 0x6001;
};

// For a live aircraft it is the server's own record of place and speed that decides, not the
// position in the message. Each row changes a condition or two, and the pairs mark the limits: a
// step of 0x3FF is taken and 0x400 refused, 400 units from the field's middle in z taken and 420
// refused.
TEST_F(ServerStatusMessage, ALiveAircraftIsRepairedAndRearmedOnlyStandingStoppedOnALandingBaseOrItsStart) {
    Rules_Install(&DmRules);
    // The amounts a rearm has to restore: 4 of store 1 and 2 of store 2.
    Settings.dm_store1 = 4;
    Settings.dm_store2 = 2;
    struct Case {
        const char* what;
        int32_t x, y, z;
        bool airborne;
        // The step is in 1/65536 of a unit, so 0x400 is 1/64 unit a frame.
        int32_t step;
        // Bit 1 asks for repair, bit 4 for rearming and bit 8 for a move; 0xFF is the whole
        // respawn.
        uint32_t bits;
        bool taken;
        // The sideways step comes before the vertical one, and both may be left out. A row ending
        // in 0x800 moves sideways, one ending in 0, 0x4000 moves vertically.
        int32_t step_z = 0, step_y = 0;
    } cases[] = {
        {"stopped on the field", 1000, 44, 2000, false, 0, 1 | 4, true},
        {"stopped at the edge of the field", 1000 + 300, 44, 2000 + 400, false, 0, 4, true},
        {"rolling slower than 1/64 unit a frame", 1100, 44, 2000, false, 0x3FF, 1, true},
        {"rolling at 1/64 unit a frame", 1100, 44, 2000, false, 0x400, 1, false},
        {"rolling backwards", 1100, 44, 2000, false, -0x400, 4, false},
        {"rolling sideways", 1100, 44, 2000, false, 0, 4, false, 0x800},
        {"stopped, its height settling", 1100, 44, 2000, false, 0, 4, true, 0, 0x4000},
        {"just beyond the field", 1000 + 300, 44, 2000 + 420, false, 0, 1 | 4, false},
        {"stopped by the hangar", 3000, 44, 2000, false, 0, 1 | 4, false},
        {"flying over the field", 1000, 44, 2000, true, 0, 1 | 4, false},
        {"on the ground, high over the field", 1000, 140, 2000, false, 0, 1, false},
        {"far away across the map", -30000, 44, 30000, false, 0, 1 | 4, false},
        {"stopped at its own start, where it spawned", 5000 + 30, 10, 7000 - 30, false, 0, 1 | 4, true},
        {"rolling away from its own start", 5000 + 30, 10, 7000, false, 0x800, 4, false},
        {"flying over its own start", 5000, 300, 7000, true, 0, 1 | 4, false},
        {"stopped beside its own start", 5000 + 70, 10, 7000, false, 0, 4, false},
        {"a live aircraft moved, even on the field", 1000, 44, 2000, false, 0, 8, false},
        {"the whole respawn of a live aircraft", 1000, 44, 2000, false, 0, 0xFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place(c.x, c.y, c.z, c.airborne, c.step);
        // Set after Place, which has just cleared both.
        a->aircraft->step[1] = c.step_y;
        a->aircraft->step[2] = c.step_z;
        // Damaged but alive: a repair shows as 0x400, and 0 would make this the case of a dead
        // aircraft.
        a->aircraft->hit_points = 7;
        ASSERT_NE(Weapon_StoreCount(a->aircraft, 1), nullptr);
        *Weapon_StoreCount(a->aircraft, 1) = 0;
        *Weapon_StoreCount(a->aircraft, 2) = 0;
        size_t before = Refused().size();
        Server.frame++;
        // The message claims the start on every row, so a server that believed it would accept the
        // refused rows or move the aircraft.
        SendStatus(c.bits, 5000, 7000);  // its start, far from everything
        std::vector<std::string> refused = Refused();
        // Full hit points need both an accepted message and the repair bit; a row that only rearms
        // keeps 7.
        int16_t want_hits = c.taken && (c.bits & 1) ? 0x400 : 7;
        EXPECT_EQ(a->aircraft->hit_points, want_hits);
        EXPECT_EQ(*Weapon_StoreCount(a->aircraft, 1), c.taken && (c.bits & 4) ? 4 : 0);
        EXPECT_EQ(*Weapon_StoreCount(a->aircraft, 2), c.taken && (c.bits & 4) ? 2 : 0);
        EXPECT_EQ(a->aircraft->position[0], c.x * kUnit) << "never moved while alive";
        EXPECT_EQ(a->aircraft->position[2], c.z * kUnit);
        if (c.taken) {
            EXPECT_EQ(refused.size(), before);
        } else {
            ASSERT_EQ(refused.size(), before + 1);
            // The sender 0x101 is 257 in decimal, 4 is the reason, and the bits close the line: a
            // repair with rearming gives "refused 257 4 5".
            EXPECT_EQ(refused.back(), "refused 257 4 " + std::to_string(c.bits)) << "sender, why, the bits";
        }
        EXPECT_EQ(a->confirm_count, 1u) << "taken or not, the message is acknowledged and not asked for again";
        // Cleared by hand because no packet is built between the rows; otherwise the count would
        // grow with each one.
        a->confirm_count = 0;
    }
    // Events reach a player's packet only after they are handed out, so without this call the
    // check below would pass whatever had been queued.
    Server_DistributeEvents();
    EXPECT_FALSE(Build(a).HasEvent(EV_RESPAWN)) << "no live aircraft respawned";
}

// For a dead aircraft the position in the message counts, and it must lie near the player's own
// start. An offset of 40 units on both axes is taken, 50 on both is refused. Repair or rearming
// alone does not bring it back.
TEST_F(ServerStatusMessage, ADeadAircraftRespawnsOnlyAtItsOwnStart) {
    Rules_Install(&DmRules);
    struct Case {
        const char* what;
        uint32_t bits;
        int32_t x, z;
        bool taken;
    } cases[] = {
        {"repaired where it fell", 1, 1000, 2000, false},
        {"rearmed where it fell", 4, 1000, 2000, false},
        {"respawned on a landing base not its start", 0xFF, 1000, 2000, false},
        {"respawned across the map", 0xFF, -30000, 30000, false},
        {"respawned just beside its start", 0xFF, 5000 + 50, 7000 + 50, false},
        {"respawned at its start", 0xFF, 5000, 7000, true},
        {"respawned near its start", 0xFF, 5000 + 40, 7000 - 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // It lies on the landing base itself, so the refusals show that a base is no help to a
        // dead aircraft.
        Place(1000, 44, 2000, false, 0);
        // Zero hit points are what makes the aircraft dead to the server.
        a->aircraft->hit_points = 0;
        size_t before = Refused().size();
        Server.frame++;
        SendStatus(c.bits, c.x, c.z);
        if (c.taken) {
            EXPECT_EQ(Refused().size(), before);
            EXPECT_EQ(a->aircraft->hit_points, 0x400);
            // The place is taken from the message and not snapped to the start: the last row ends
            // at x = 5040.
            EXPECT_EQ(a->aircraft->position[0], c.x * kUnit);
            EXPECT_EQ(a->aircraft->position[2], c.z * kUnit);
            Server_DistributeEvents();
            EXPECT_TRUE(Build(a).HasEvent(EV_RESPAWN));
        } else {
            ASSERT_EQ(Refused().size(), before + 1);
            EXPECT_EQ(Refused().back(), "refused 257 4 " + std::to_string(c.bits));
            EXPECT_EQ(a->aircraft->hit_points, 0) << "still dead";
            EXPECT_EQ(a->aircraft->position[0], 1000 * kUnit);
        }
    }
}

// The client reports the crash, and the server has to set the hit points to 0 itself. Had they
// stayed at 0x300, the later respawn would be refused as that of a live aircraft.
TEST_F(ServerStatusMessage, AnAircraftThatCrashedIntoTheGroundIsDeadToTheServer) {
    Rules_Install(&DmRules);
    Place(2000, 44, 2000, true, 0);
    a->aircraft->hit_points = 0x300;
    Packet p;
    p.State(a, a->last_frame);
    // The id lies well away from those SendStatus hands out from 0x6001. This message has no bits
    // field, so its coordinates start at byte 8.
    uint8_t* m = p.Msg(MSG_SHOT_DOWN, 0x6101);
    proto_PutI32(m, 8, 2000 * kUnit);
    proto_PutI32(m, 12, 40 * kUnit);
    proto_PutI32(m, 16, 2000 * kUnit);
    Read(p, a);
    EXPECT_EQ(a->score, -1) << "the crash costs a point";
    EXPECT_EQ(a->aircraft->hit_points, 0);
    // So its respawn at the start is taken, and a repair where it lies not.
    SendStatus(1, 2000, 2000);
    EXPECT_EQ(a->aircraft->hit_points, 0);
    // The same aircraft was refused a repair just before; now the full respawn at (5000, 7000)
    // restores 0x400 hit points and moves it there.
    SendStatus(0xFF, 5000, 7000);
    EXPECT_EQ(a->aircraft->hit_points, 0x400);
    EXPECT_EQ(a->aircraft->position[0], 5000 * kUnit);
}

// ---------------------------------------------------------------------------
// The server's texts

TEST(ServerTexts, EachTextCarriesTheConversionsItsCallerPasses) {
    Archive archive;
    // The texts come from a data file while their arguments are fixed in the code. A missing or
    // extra conversion would make the formatter use arguments that do not match.
    StringTable* table = StrTab_Load("Q47GAME.BIN");
    ASSERT_NE(table, nullptr);
    struct Case {
        int32_t number;
        // The conversion letters in order of appearance: "ss" for two strings, empty for a text
        // that takes no argument.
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
            // A doubled percent sign prints one and takes no argument, so both characters are
            // passed over.
            if (p[1] == '%') {
                p++;
                continue;
            }
            while (p[1] && std::strchr("0123456789.+-", p[1])) p++;
            // By now p stands on the last flag, width or precision character, and p[1] is the
            // conversion letter: "%-10s" adds "s". A percent sign that ends the text adds nothing,
            // and p does not run past the end.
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
    // The fixture owns the loopback buffers, and the server writes through the pointers that SetUp
    // puts into Loopback.
    std::vector<uint8_t> to_server = std::vector<uint8_t>(LOOPBACK_BUFFER_SIZE),
                         to_client = std::vector<uint8_t>(LOOPBACK_BUFFER_SIZE);
    // Sets up just the global records and no pools or slots, since Server_Init has to create those
    // itself in this test.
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
    // The link is cleared while its buffers still exist; they are members and go after this.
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
    // Counted with the archive already open. It closes only after the second count, so its own
    // memory is in both and cancels out.
    mem_GetStats(&blocks, &bytes, &wasted);
    // Shutdown is expected to pass this on as the module to run next, which is checked below.
    ModuleRunner.return_to = &ServerModule;
    Server_Init();
    EXPECT_EQ(Server.frame, 1u);
    EXPECT_EQ(Server.rules, &DefaultRules) << "single player plays by the default rules";
    EXPECT_EQ(mem_BlockName(Server.anchor), std::string("Server Anchor"));
    EXPECT_EQ(mem_BlockName(Server.slots), std::string("Player Buffer"));
    EXPECT_EQ(mem_BlockName(Server.send_buffer), std::string("Send Buffer"));
    EXPECT_EQ(mem_BlockName(Server.tmp_buffer), std::string("Server TMP Buffer"));
    // Sender 0 stands for the local player, who joins without the network.
    Net.last_sender = 0;
    Server_OnPlayerJoined();
    ASSERT_TRUE(Server.slots[0].in_use);
    EXPECT_EQ(mem_BlockName(Server.slots[0].confirm_buffer), std::string("PLAYER CONFIRM BUFFER"));
    EXPECT_EQ(mem_BlockName(Server.slots[0].far_queue), std::string("PLAYER OBJ QUE"));
    // Allows two ticks for the first packet and stops as soon as the loopback is full, so the
    // packet is still the first one when it is examined.
    for (int tick = 0; tick < 2 && !Loopback.to_client_full; tick++) EXPECT_EQ(Server_Tick(), 0u);
    ASSERT_EQ(Loopback.to_client_full, 1u);
    EXPECT_EQ(proto_U16(to_client.data(), 0), PKT_LEVEL);
    // The player is still in the game here, so shutdown has to free that slot's confirm buffer and
    // object queue as well.
    Server_Shutdown();
    EXPECT_EQ(ModuleRunner.next, &ServerModule);
    EXPECT_EQ(Server.slots, nullptr);
    uint32_t blocks_after = 0, bytes_after = 0;
    mem_GetStats(&blocks_after, &bytes_after, &wasted);
    // The block and byte counts must return to their starting values; the wasted figure is fetched
    // but not compared.
    EXPECT_EQ(blocks_after, blocks);
    EXPECT_EQ(bytes_after, bytes);
    // TearDown does not touch the module runner, so the test clears what it set.
    ModuleRunner.return_to = nullptr;
    ModuleRunner.next = nullptr;
}

}  // namespace
}  // namespace server_test
