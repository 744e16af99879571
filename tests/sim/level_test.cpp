// Level loading: the shipped missions on both sides of a game, the shape
// numbering the two sides share, the art colour file and the time of day.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/memory/mem.h"
#include "engine/sound/sndtrig.h"
#include "platform/platform.h"
#include "render/render.h"
#include "render/terrain.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/level_local.h"
#include "sim/mission.h"
#include "sim/proto.h"
#include "sim/server.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"

namespace {

// Loads levels from the game's own data and checks what each load leaves in the global records.
// The usual path is LoadServer, then copies of the shape names and level choice, then FreeServer,
// then a block built from those copies and given to level_LoadClient. Server and client fill the
// same Level record, so one side has to be freed and forgotten before the other loads. The
// ArtConfig tests further down need neither window nor archive: they write a small ART.CFG and
// read it into the colour tables.
struct LevelLoad : testing::Test {
    TestGameFolder folder;
    PffArchive* archive = nullptr;
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        test_InitArenas(15728640, 1048576, 1048576);
        file_Init();
        file_SetErrorBoxes(1);  // as the game has them: a missing file is a box
        archive = pff_Open("gyrfin.pff");
        ASSERT_NE(archive, nullptr);
        file_SetArchive(archive);
        // Emptied once the archive is open, so that Boxes() reports just what the load under test
        // put up.
        plat_ClearMessageBoxLog();
        // These records are globals that outlive a test, so each test starts by clearing what the
        // one before it left.
        Game = GameRecord{};
        Server = ServerRecord{};
        Client = ClientRecord{};
        level_ForgetAll();
        LevelSelect = LevelSelectRecord{};
    }
    void TearDown() override {
        level_ForgetAll();
        // The file layer must let go of the archive before it is closed. TearDown also runs after
        // SetUp has stopped at a failed assertion, so the archive may still be null here.
        file_SetArchive(nullptr);
        if (archive) pff_Close(archive);
        test_Close();
    }
    // Gives one line per message box, so an empty string means that no box was shown.
    static std::string Boxes() {
        std::string all;
        for (const PlatBoxRecord& b : plat_MessageBoxLog()) all += b.caption + ": " + b.text + "\n";
        return all;
    }
    // The server's load of a mission; its memory is given back by Free.
    void LoadServer(const char* mission, GameModeFlags mode) {
        GameMode = mode;
        // Cleared before each load so that the region, time and layout name of an earlier mission
        // cannot carry over.
        LevelSelect = LevelSelectRecord{};
        std::strcpy(LevelSelect.orf_name, mission);
        if (!mode.single_player) {
            // Network games name their terrain layout after the mission.
            std::string base(mission);
            // "DM01.ORF" becomes "DM01" and then "DM01.REF". A name with no dot is kept whole,
            // because find then returns npos.
            base = base.substr(0, base.find('.'));
            std::snprintf(LevelSelect.ref_name, sizeof LevelSelect.ref_name, "%.10s.REF", base.c_str());
        }
        // ASSERT_ macros leave the enclosing function with a plain return, which is why this
        // helper returns void.
        ASSERT_EQ(level_LoadServer(), 1) << mission << "\n" << Boxes();
    }
    void FreeServer() {
        // The range has to be freed first: the next line clears the two pointers that describe it.
        mem_FreeRange(Server.level_mem_start, Server.level_mem_end);
        Server = ServerRecord{};
        level_ForgetAll();
    }
    // The level block a server sends: header, then the mission's shape names.
    static std::vector<uint8_t> Block(const std::vector<std::string>& names, uint8_t region, uint8_t time,
                                      const char* ref) {
        // The vector starts zeroed, so any byte not written below reads as zero. strncpy adds no
        // terminator to a name of 15 characters or more, so the end of such a name depends on
        // this.
        std::vector<uint8_t> b(PKT_LEVEL_HEADER_SIZE + PKT_LEVEL_SHAPE_SIZE * names.size());
        proto_PutU32(b.data(), LEVEL_VERSION, PROTO_VERSION);
        proto_PutU16(b.data(), LEVEL_SHAPE_COUNT, (uint16_t)names.size());
        b[LEVEL_REGION] = region;
        b[LEVEL_TIME_OF_DAY] = time;
        std::strncpy((char*)b.data() + LEVEL_REF_NAME, ref, 15);
        for (size_t i = 0; i < names.size(); i++)
            std::strncpy((char*)b.data() + PKT_LEVEL_HEADER_SIZE + i * PKT_LEVEL_SHAPE_SIZE, names[i].c_str(), 15);
        return b;
    }
    // Returns the names in slot order as copies, so they stay valid after the level is freed. The
    // order matters, since a client numbers mission shapes by their place in the block.
    static std::vector<std::string> MissionShapeNames() {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < Level.mission_shape_count; i++)
            names.push_back(level_ShapeName(Level.mission_shape_base + i));
        return names;
    }
};

// The values go by position in GameModeFlags, so a change in the order of its fields changes what
// these three modes mean.
constexpr GameModeFlags kSinglePlayer{1, 1, 1, 0, 1, 0};
constexpr GameModeFlags kHostThatFlies{1, 1, 0, 1, 1, 0};
constexpr GameModeFlags kNetworkClient{0, 0, 0, 1, 1, 0};

std::vector<std::string> ShippedMissions() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(GYRFIN_GAME_DIR)) {
        std::string name = e.path().filename().string();
        // Only names ending in upper-case ".ORF" count, and the length test keeps substr from
        // starting before the name.
        if (name.size() > 4 && name.substr(name.size() - 4) == ".ORF") out.push_back(name);
    }
    // Directory order is unspecified; sorting makes every run take the missions in the same order.
    std::sort(out.begin(), out.end());
    return out;
}

// rfind with position 0 is a prefix test: "DM01.ORF" is a network mission, "C1M1.ORF" is not.
bool IsNetworkMission(const std::string& name) { return name.rfind("DM", 0) == 0 || name.rfind("CTF", 0) == 0; }

TEST_F(LevelLoad, EveryShippedMissionLoadsCleanOnTheServerAndOnANetworkClient) {
    std::vector<std::string> missions = ShippedMissions();
    EXPECT_GE(missions.size(), 8u) << "six campaign missions or more, a deathmatch and a capture the flag";
    for (const std::string& m : missions) {
        SCOPED_TRACE(m);
        // Cleared for each mission, so a box is reported against the mission that caused it.
        plat_ClearMessageBoxLog();
        bool network = IsNetworkMission(m);
        LoadServer(m.c_str(), network ? kHostThatFlies : kSinglePlayer);
        EXPECT_EQ(Boxes(), "");
        EXPECT_EQ(Game.mission_end, MISSION_RUNNING);
        // Every shape the mission names was loaded, and the ground under it.
        ASSERT_GT(Level.mission_shape_count, 0u);
        for (uint32_t i = 0; i < Level.mission_shape_count; i++)
            EXPECT_NE(level_ShapeModel(Level.mission_shape_base + i), nullptr) << level_ShapeName(Level.mission_shape_base + i);
        for (uint32_t i = 0; i < LSHAPE_FIXED; i++) EXPECT_NE(Level.named_shapes[i].model, nullptr) << i;
        EXPECT_NE(Level.named_shapes[LSHAPE_SUN].model, nullptr);
        EXPECT_NE(Terrain.height_map, nullptr);
        EXPECT_NE(Terrain.ref_file, nullptr);
        EXPECT_NE(Terrain.tile_count, 0u);
        for (uint32_t c = 0; c < LCRT_COUNT; c++) EXPECT_NE(Level.crt[c], nullptr) << c;
        EXPECT_NE(SceneShades.other, nullptr);
        EXPECT_NE(Raster.trans_table, nullptr);
        EXPECT_NE(FlightFonts[LFONT_KEY16].sheet, nullptr);
        EXPECT_NE(Game.text_table, nullptr);
        if (!network) {
            EXPECT_NE(Game.campaign_text, nullptr) << "campaign missions have their texts";
            EXPECT_NE(Level.named_shapes[LSHAPE_SPLAT].model, nullptr);
        }
        // The sky of its time is not black: the art file has its colours.
        const uint8_t* top = Level.sky_ramps[0];
        ASSERT_NE(top, nullptr);
        EXPECT_GT(top[0] + top[1] + top[2], 0) << "time of day " << LevelSelect.time_of_day;
        // A mission may place moving objects, static ones or both, so the two counts are added
        // before the check.
        EXPECT_GT(Dcb_CountList(Server.pools.active) + Level.static_count, 0u) << "the mission placed objects";
        // Copied before FreeServer forgets the level; the client's block is built from these
        // values.
        std::vector<std::string> names = MissionShapeNames();
        uint8_t region = (uint8_t)LevelSelect.region, time = (uint8_t)LevelSelect.time_of_day;
        std::string ref = LevelSelect.ref_name;
        FreeServer();

        // A network client loads the same level from the server's block.
        plat_ClearMessageBoxLog();
        GameMode = kNetworkClient;
        std::vector<uint8_t> block = Block(names, region, time, ref.c_str());
        ASSERT_EQ(level_LoadClient(block.data(), (uint32_t)block.size()), 1);
        EXPECT_EQ(Boxes(), "");
        EXPECT_EQ(MissionShapeNames(), names);
        EXPECT_NE(MainSoundBank.sound_count, 0u);
        EXPECT_NE(Level.sound_table[1], nullptr) << "the jet engine loop";
        EXPECT_NE(Level.named_sounds[LSOUND_BEING_TARGETED], nullptr);
        EXPECT_NE(Game.net_busy_image, nullptr);
        // As in FreeServer, the range is given back before the record that holds its ends is
        // cleared.
        mem_FreeRange(Client.level_mem_start, Client.level_mem_end);
        Client = ClientRecord{};
        level_ForgetAll();
    }
}

TEST_F(LevelLoad, SinglePlayerTakesRegionAndTimeFromTheMissionHeader) {
    GameModeFlags mode = kSinglePlayer;
    GameMode = mode;
    LevelSelect = LevelSelectRecord{};
    // Values set beforehand, which the load has to replace with those of the mission header.
    LevelSelect.region = 4;
    LevelSelect.time_of_day = 3;
    std::strcpy(LevelSelect.orf_name, "C1M1");
    ASSERT_EQ(level_LoadServer(), 1) << Boxes();
    const uint8_t* header = Level_Header();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(LevelSelect.region, header[MHDR_REGION]);
    // The header counts times of day from 1 and LevelSelect from 0, so a header value of 1 gives
    // 0.
    EXPECT_EQ(LevelSelect.time_of_day, (uint32_t)header[MHDR_TIME_OF_DAY] - 1);
    EXPECT_STREQ(LevelSelect.ref_name, "ref01.ref") << "single player takes the region's own layout";
    FreeServer();
}

TEST_F(LevelLoad, ANetworkClientNumbersTheShapesAsTheServerDoes) {
    LoadServer("DM01.ORF", kHostThatFlies);
    EXPECT_EQ(Level.mission_shape_base, LEVEL_NETWORK_SHAPE_BASE) << "network games place mission shapes at 64";
    std::vector<std::string> server_names(LEVEL_SHAPE_SLOTS);
    std::vector<bool> server_models(LEVEL_SHAPE_SLOTS);
    // Empty slots are recorded too, so a shape that lands in the wrong slot on the client shows up
    // twice: where it is and where it should be.
    for (uint32_t i = 0; i < LEVEL_SHAPE_SLOTS; i++) {
        server_names[i] = level_ShapeName(i);
        server_models[i] = level_ShapeModel(i) != nullptr;
    }
    uint32_t server_count = Level.shape_count;
    std::vector<std::string> names = MissionShapeNames();
    FreeServer();

    GameMode = kNetworkClient;
    std::vector<uint8_t> block = Block(names, 0, 0, "DM01.REF");
    ASSERT_EQ(level_LoadClient(block.data(), (uint32_t)block.size()), 1) << Boxes();
    EXPECT_EQ(Level.shape_count, server_count);
    for (uint32_t i = 0; i < LEVEL_SHAPE_SLOTS; i++) {
        EXPECT_EQ(level_ShapeName(i), server_names[i]) << "slot " << i;
        EXPECT_EQ(level_ShapeModel(i) != nullptr, server_models[i]) << "slot " << i;
    }
    // Past the fixed shapes and before 64 nothing is loaded on either side.
    EXPECT_EQ(server_names[LEVEL_NETWORK_SHAPE_BASE - 1], "");
}

TEST_F(LevelLoad, AClientBlockWithMoreShapeNamesThanSlotsFillsTheTableAndNoMore) {
    GameMode = kNetworkClient;
    // As many names as there are slots, but mission shapes begin at slot 64, so the last 64 names
    // find no room.
    std::vector<std::string> names(LEVEL_SHAPE_SLOTS, "tank.pak");
    std::vector<uint8_t> block = Block(names, 0, 0, "DM01.REF");
    ASSERT_EQ(level_LoadClient(block.data(), (uint32_t)block.size()), 1);
    EXPECT_EQ(Level.shape_count, LEVEL_SHAPE_SLOTS);
    EXPECT_EQ(Level.mission_shape_count, LEVEL_SHAPE_SLOTS - LEVEL_NETWORK_SHAPE_BASE);
    // LEVEL_SHAPE_SLOTS is one past the last slot: lookups there must give null and an empty name,
    // not read beyond the table.
    EXPECT_EQ(level_ShapeModel(LEVEL_SHAPE_SLOTS), nullptr);
    EXPECT_STREQ(level_ShapeName(LEVEL_SHAPE_SLOTS), "");
}

TEST_F(LevelLoad, TimesOfDayPastTheLastAreDay) {
    // A block can only say 0..4 (the client refuses more); the load itself
    // treats anything past the tables as day and never asks for a sixth
    // palette.
    for (uint8_t time : {5, 6, 200}) {
        SCOPED_TRACE(time);
        plat_ClearMessageBoxLog();
        GameMode = kNetworkClient;
        LevelSelect = LevelSelectRecord{};
        std::vector<uint8_t> block = Block({"tank.pak"}, 0, time, "DM01.REF");
        ASSERT_EQ(level_LoadClient(block.data(), (uint32_t)block.size()), 1);
        EXPECT_EQ(LevelSelect.time_of_day, 0u);
        // SetUp turned error boxes on, so a request for a missing palette file would show here.
        EXPECT_EQ(Boxes(), "");
        // Compares addresses: the ramp must point into the art table at region 0, time 0, not at a
        // copy of its colours.
        EXPECT_EQ(Level.sky_ramps[0], Level.art[0][0].rgb0[0]);
        mem_FreeRange(Client.level_mem_start, Client.level_mem_end);
        Client = ClientRecord{};
        level_ForgetAll();
    }
}

// ---------------------------------------------------------------------------
// ART.CFG

struct ArtConfig : testing::Test {
    TestFolder folder;
    void SetUp() override {
        test_InitArenas(1048576);
        file_Init();
        Level = LevelRecord{};
        LevelSelect = LevelSelectRecord{};
    }
    void TearDown() override { Level = LevelRecord{}; }
    // Turns each line feed into CR LF, so the tests can write their text with plain \n.
    void Write(const std::string& text) {
        std::string crlf;
        for (char c : text) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        folder.write("ART.CFG", crlf);
    }
};

// Sections count from 1 and the art table from 0, so REG2_TOD2 fills art[1][1]. Within an entry
// list r1_start is 0, r4_end is 7, haze is 8, smoke is 9 and space is 10.
TEST_F(ArtConfig, SectionsKeysAndWhatIsMissing) {
    Write("[REG1_TOD1]\n"
          "r1_start_red=10\nR1_START_GREEN = 20\nr1_start_blue=30\n"
          "haze_red=300\nhaze_green=-5\n"
          "space_blue=7\n"
          "cool_haze=1\n"
          "[REG2_TOD2]\n"
          "r4_end_green=99\n"
          "cool_haze=0\n");
    // What was there before stays where the file says nothing.
    Level.art[0][0].rgb0[9][0] = 0x55;  // smoke red
    Level.art[1][1].rgb0[0][0] = 0x66;
    LevelSelect.region = 0;
    LevelSelect.time_of_day = 0;
    level_ReadArtConfig("ART.CFG");
    const LevelArtColours& a = Level.art[0][0];
    EXPECT_EQ(a.rgb0[0][0], 10);
    EXPECT_EQ(a.rgb0[0][1], 20) << "keys are matched in any case";
    EXPECT_EQ(a.rgb0[0][2], 30);
    // Out-of-range values are clamped, not wrapped: 300 gives 255 where wrapping would give 44,
    // and -5 gives 0 where it would give 251.
    EXPECT_EQ(a.rgb0[8][0], 255) << "a byte holds 0..255";
    EXPECT_EQ(a.rgb0[8][1], 0);
    EXPECT_EQ(a.rgb0[10][2], 7);
    EXPECT_EQ(a.rgb0[9][0], 0x55) << "a missing key leaves its byte";
    EXPECT_EQ(Level.art[1][1].rgb0[7][1], 99);
    EXPECT_EQ(Level.art[1][1].rgb0[0][0], 0x66);
    // The later REG2_TOD2 section says 0, which would have replaced this 1 if every section's
    // choice were taken.
    EXPECT_EQ(Level.cool_haze, 1) << "read from the current region and time only";
    // Region 2 at time 3 has no section: black.
    for (const auto& entry : Level.art[1][2].rgb0)
        for (uint8_t byte : entry) EXPECT_EQ(byte, 0);

    // The current region's haze choice sets the terrain's haze.
    level_SelectHazeScale();
    EXPECT_EQ(Terrain.haze_start, 0x4000000);
    EXPECT_EQ(Terrain.haze_shift, 7u);
    // The flag does nothing until level_SelectHazeScale runs again. Cool haze has half the start
    // value of the other setting and a shift one higher.
    Level.cool_haze = 0;
    level_SelectHazeScale();
    EXPECT_EQ(Terrain.haze_start, 0x8000000);
    EXPECT_EQ(Terrain.haze_shift, 6u);
    // And the sky reads the current region and time's entries.
    LevelSelect.region = 1;
    LevelSelect.time_of_day = 1;
    // Changing LevelSelect does not move the ramps by itself; this call points them at the entries
    // of the chosen region and time.
    level_SelectArtEntries();
    EXPECT_EQ(Level.sky_ramps[7], Level.art[1][1].rgb0[7]);
    EXPECT_EQ(Level.sky_ramps[7][1], 99);
}

// A missing file differs from a missing section: with no file the tables are left alone, while a
// section absent from a file that exists reads as black.
TEST_F(ArtConfig, NoFileLeavesTheColoursAsTheyWere) {
    Level.art[2][3].rgb0[4][2] = 42;
    level_ReadArtConfig("ART.CFG");
    EXPECT_EQ(Level.art[2][3].rgb0[4][2], 42);
}

}  // namespace
