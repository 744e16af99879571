// Head-up display: the message ring, its band and the message log; the
// readouts formatted from known aircraft states; the bomb attitude and the
// landing base checks; what the symbology hides while looking away or with
// the gear down; the off-screen target arrow; and golden frames of the HUD
// over the sky of campaign 1's first mission.
#include "render/hud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/files/strtab.h"
#include "engine/math/math3d.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "platform/plat_image.h"
#include "platform/platform.h"
#include "render/camera.h"
#include "render/flight.h"
#include "render/hud_local.h"
#include "render/raster.h"
#include "render/render.h"
#include "render/sky.h"
#include "render/stars.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/level_local.h"
#include "sim/mission.h"
#include "sim/player.h"
#include "sim/proto.h"
#include "tests/support/files.h"
#include "tests/support/golden.h"

namespace {

// Converts units to 16.16 fixed point, so fx(1.0) is 65536 and fx(-1.5) is -98304. The result has
// to fit in 32 bits, which keeps the argument inside about -32768 to 32767 units.
int32_t fx(double units) { return (int32_t)std::lround(units * 65536.0); }
// A full turn is 0x2000000, so 90 degrees gives 0x800000. The mask keeps 25 bits and wraps the
// rest: -90 becomes 0x1800000 and 360 becomes 0.
int32_t degrees(double d) { return (int32_t)std::lround(d / 360.0 * 0x2000000) & 0x1FFFFFF; }

constexpr int32_t kW = 640, kH = 480;
// Palette indexes that SetUp hands to the named colours. They differ from each other, from the
// cleared frame's 0 and from the HUD shades 23 to 29, so a pixel's value tells which colour drew
// it.
constexpr uint8_t kRed = 240, kCyan = 245, kBlack = 250;

// The game's string table and fonts from the game folder, a 640 x 480
// memory frame, and a player's aircraft flying level north at 5000 feet.
class HudTest : public testing::Test {
protected:
    TestGameFolder folder;
    // One byte per pixel, row after row. Viewport.frame points straight into this storage, so the
    // vector must not be resized while a test draws.
    std::vector<uint8_t> frame = std::vector<uint8_t>(kW * kH, 0);
    // Viewport and Settings are globals that outlive a test; SetUp copies them here and TearDown
    // puts them back.
    ViewportRecord saved_viewport{};
    SettingsRecord saved_settings{};
    // Backs air.pool, with record_size set to the size of a DcbPlayer. The plain DCBs in later
    // tests have no pool and are not taken for a player's aircraft.
    DcbPool pool{};
    DcbPlayer air{};
    DcbPlayer target{};
    DcbPool target_pool{};
    // Stays null if SetUp stops before the archive is open, which is why TearDown tests it before
    // closing.
    PffArchive* archive = nullptr;

    // The order matters: the arenas and the file layer come first, then the archive, and only then
    // the string table and fonts that are loaded by name. A failed ASSERT leaves this function at
    // once, and GoogleTest still runs TearDown.
    void SetUp() override {
        saved_viewport = Viewport;
        saved_settings = Settings;
        test_InitArenas(15728640, 1048576, 1048576);
        file_Init();
        archive = pff_Open(GYRFIN_GAME_DIR "/gyrfin.pff");
        ASSERT_NE(archive, nullptr);
        file_SetArchive(archive);
        // The global records are zeroed before anything is stored in them. Doing this after the
        // string table is loaded would wipe Game.text_table.
        Game = GameRecord{};
        Level = LevelRecord{};
        GameMode = GameModeFlags{};
        GameMode.single_player = 1;
        OwnAircraft = OwnAircraftState{};
        RadarContacts = RadarContactList{};
        FlightDisplay = FlightDisplayRecord{};
        Client.frame = 0;
        Client.game_kind = 0;
        Render.view_yaw = Render.view_pitch = Render.view_roll = 0;
        Render.view_flags = VIEW_HUD;
        Render.near_z = 0x4000;
        Settings.hud_colour = 3;
        Game.text_table = StrTab_Load("Q47GAME.BIN");
        ASSERT_NE(Game.text_table, nullptr);
        // Emptying the slots first gives the check below its meaning: a font that failed to load
        // cannot pass on a sheet left by an earlier test.
        for (BitmapFont& f : FlightFonts) f = BitmapFont{};
        Font_Load("small640.pcx", &FlightFonts[LFONT_SMALL], 2);
        Font_Load("arial11n.pcx", &FlightFonts[LFONT_ARIAL11], 2);
        Font_Load("key13bna.pcx", &FlightFonts[LFONT_KEY13], 2);
        Font_Load("key16bna.pcx", &FlightFonts[LFONT_KEY16], 2);
        Font_Load("key11bna.pcx", &FlightFonts[LFONT_KEY11], 2);
        for (const BitmapFont& f : FlightFonts) ASSERT_NE(f.sheet, nullptr);
        Render.named_colors[RENDER_RED] = kRed;
        Render.named_colors[RENDER_CYAN] = kCyan;
        Render.named_colors[RENDER_BLACK] = kBlack;
        Raster.shade_table = nullptr;
        use_Frame();
        pool.record_size = sizeof(DcbPlayer);
        air = DcbPlayer{};
        air.pool = &pool;
        air.position[0] = fx(20000);
        // Heights are feet shifted left by 12 while positions are 16.16 units, so one unit is 16
        // feet and 5000 feet is 312.5 units.
        air.position[1] = 5000 << 12;
        air.position[2] = fx(20000);
        // 0x40 is gear up and 0 is gear down, as the landing base and gear tests below use it.
        air.gear = 0x40;
        air.throttle = 80;
        air.speed = fx(1.0);
        air.velocity[2] = fx(1.0);  // north: the nose's way at yaw 0
        air.gload = fx(1.0);
        air.fuel = fx(20000);
        air.gun_rounds = 480;
        air.hit_points = 100;
        OwnAircraft.ias = 380 << 16;
        Level.player = &air;
        target_pool.record_size = sizeof(DcbPlayer);
        target = DcbPlayer{};
        target.pool = &target_pool;
        // Side 4 is not friendly; the landing base test uses 8 for a friendly one.
        target.side_flags = 4;
        target.state_flags = 1;
        target.hit_points = 100;
        hudrep_Init();
        // Hud is zeroed before Hud_Init, so whatever Hud_Init puts there survives. look comes last
        // because it copies the position and angles given to air above.
        Hud = HudStateRecord{};
        Hud_Init();
        look();
    }
    // Runs after a failed SetUp too, so nothing here may count on the archive or the fonts having
    // been loaded.
    void TearDown() override {
        // Viewport still points into this fixture's frame, which is destroyed with the fixture, so
        // the old value has to come back here.
        Viewport = saved_viewport;
        Settings = saved_settings;
        for (BitmapFont& f : FlightFonts) f = BitmapFont{};
        Level = LevelRecord{};
        Game = GameRecord{};
        GameMode = GameModeFlags{};
        FlightDisplay = FlightDisplayRecord{};
        OwnAircraft = OwnAircraftState{};
        RadarContacts = RadarContactList{};
        Render.view_yaw = Render.view_pitch = Render.view_roll = 0;
        Render.view_flags = 0;
        Raster.shade_table = nullptr;
        Hud = HudStateRecord{};
        Hud_Reset();
        hudrep_Clear();
        // The archive is detached before it is closed, so that the file layer is not left holding
        // a closed one.
        file_SetArchive(nullptr);
        if (archive) pff_Close(archive);
    }
    // Describes the frame to the drawing code. The focal length keeps 256 per 320 pixels of width,
    // which gives 512 here; the centre is in 1/128 pixel, 40960 by 30720; and the 2D scale of
    // 0x20000 is 2.0 in 16.16.
    void use_Frame() {
        Viewport = ViewportRecord{};
        Viewport.frame = frame.data();
        Viewport.pitch = kW;
        Viewport.height = kH;
        Viewport.clip[2] = kW;
        Viewport.clip[3] = kH;
        Viewport.focal = kW * 256 / 320;
        Viewport.centre_x = kW / 2 * 128;
        Viewport.centre_y = kH / 2 * 128;
        Viewport.scale_2d = 0x20000;
    }
    // The eye in the aircraft, the view on its attitude.
    void look() {
        Camera_SetViewAngles(air.yaw, air.pitch, air.roll);
        std::memcpy(Render.eye, air.position, sizeof Render.eye);
    }
    void clear() { std::fill(frame.begin(), frame.end(), 0); }
    // Starts from an empty frame and the aircraft's present attitude, so pixel counts belong to
    // this frame alone. Hud itself is not reset, and state from one draw reaches the next; the
    // target arrow test depends on that.
    void draw() {
        clear();
        look();
        Hud_DrawSymbology();
    }
    // Pixels of a colour in a rectangle of the frame.
    int count(uint8_t colour, int x0, int y0, int x1, int y1) const {
        int n = 0;
        // The rectangle is clipped to the frame and leaves out x1 and y1, so neighbouring
        // rectangles share no pixel and oversized ones are harmless.
        for (int y = std::max(0, y0); y < std::min(kH, y1); y++)
            for (int x = std::max(0, x0); x < std::min(kW, x1); x++) n += frame[(size_t)y * kW + x] == colour;
        return n;
    }
    // Counts in the shade Hud_DrawSymbology last chose from the settings. A test that calls one
    // drawing routine on its own has to set Hud.colour first.
    int hud(int x0, int y0, int x1, int y1) const { return count(Hud.colour, x0, y0, x1, y1); }
    // The offsets are units along the world axes, not the nose's: with yaw 0, x is right, y up and
    // z ahead. It also makes the record the aircraft's current target.
    void place_Target(double x, double y, double z) {
        target.position[0] = air.position[0] + fx(x);
        target.position[1] = air.position[1] + fx(y);
        target.position[2] = air.position[2] + fx(z);
        air.target = &target;
    }
    // Sets the timer's count directly, so a test can jump past a time limit without waiting.
    void tick(uint32_t t) { SysTimer.tick_count.store(t); }
};

// ---- The message ring and the log ---------------------------------------------------------------

using HudMessageTest = HudTest;

// The lines the band shows, oldest first.
std::vector<std::string> shown_Lines() {
    // Walks the ring from its oldest slot and wraps at HUD_LINES: in a ring of four with oldest at
    // 3, the order is 3, 0, 1, 2.
    std::vector<std::string> out;
    for (uint32_t i = 0; i < HudMessages.visible; i++) out.push_back(HudMessages.lines[(HudMessages.oldest + i) % HUD_LINES]);
    return out;
}

// Hud_AddMessage puts the colour prefix "~5" before each text and also copies the line to the log,
// which holds more than the ring. hud_RecentMessage counts back from the newest, so 0 is FIVE and
// 3 is TWO, and it returns the text without the prefix.
TEST_F(HudMessageTest, FiveMessagesShowTheLastFourAndTheLogKeepsAll) {
    tick(5000);
    for (const char* m : {"ONE", "TWO", "THREE", "FOUR", "FIVE"}) Hud_AddMessage(m);
    EXPECT_EQ(shown_Lines(), (std::vector<std::string>{"~5TWO", "~5THREE", "~5FOUR", "~5FIVE"}));
    ASSERT_EQ(HudRepeater.count, 5u);
    EXPECT_STREQ(HudRepeater.lines[0], "~5ONE");
    EXPECT_STREQ(HudRepeater.lines[4], "~5FIVE");
    EXPECT_STREQ(hud_RecentMessage(0), "FIVE");
    EXPECT_STREQ(hud_RecentMessage(3), "TWO");
    EXPECT_EQ(hud_RecentMessage(4), nullptr) << "only four lines are kept";
}

// The limit is inclusive: 10400 - 10000 = 400 ticks still shows, 401 does not. Hud_DrawMessages
// does the expiring itself by setting visible to 0, which is why THIRD later appears without FIRST
// and SECOND.
TEST_F(HudMessageTest, TheBandShowsFor400TicksThenEverythingCountsAsRead) {
    tick(10000);
    Hud_AddMessage("FIRST");
    Hud_AddMessage("SECOND");
    tick(10400);
    EXPECT_TRUE(Hud_DrawMessages());
    EXPECT_EQ(HudMessages.visible, 2u);
    tick(10401);
    EXPECT_FALSE(Hud_DrawMessages());
    EXPECT_EQ(HudMessages.visible, 0u);
    Hud_AddMessage("THIRD");
    EXPECT_TRUE(Hud_DrawMessages());
    EXPECT_EQ(shown_Lines(), (std::vector<std::string>{"~5THIRD"})) << "a new message shows alone";
}

// The page check has to come before the expiry check. At tick 20500 the message is 500 ticks old,
// yet visible stays 1 while the page hides it; the first draw after the page closes then expires
// it.
TEST_F(HudMessageTest, APageThatHidesMessagesDoesNotExpireThem) {
    tick(20000);
    Hud_AddMessage("HELD");
    FlightDisplay.page = FlightDisplay_Page(PAGE_QUIT_PROMPT);
    ASSERT_NE(FlightDisplay.page, nullptr);
    tick(20500);
    EXPECT_FALSE(Hud_DrawMessages());
    EXPECT_EQ(HudMessages.visible, 1u) << "hidden, not read";
    FlightDisplay.page = nullptr;
    EXPECT_FALSE(Hud_DrawMessages()) << "its time has run out meanwhile";
    EXPECT_EQ(HudMessages.visible, 0u);
}

// The line buffers are checked as well as the visible count, so old text cannot linger in a slot
// that is merely not shown.
TEST_F(HudMessageTest, AResetEmptiesTheRingAndSilencesTheBand) {
    tick(30000);
    Hud_AddMessage("OLD");
    Hud_Reset();
    EXPECT_FALSE(Hud_DrawMessages());
    EXPECT_EQ(hud_RecentMessage(0), nullptr);
    for (const auto& line : HudMessages.lines) EXPECT_EQ(line[0], 0);
    EXPECT_EQ(HudMessages.box_top, 210);
}

// The ring keeps up to 127 characters after the two of the prefix, while the log's 127 include the
// prefix. A text of 125 therefore fits both, and one of 127 fits the HUD line but loses its last
// two characters in the log. An empty text still makes a line of just the prefix.
TEST_F(HudMessageTest, LongTextsAreCutOnTheHudAndInTheLog) {
    struct Case {
        size_t length;
        size_t on_hud;  // characters after the colour prefix
        size_t in_log;  // characters of the log line
    } cases[] = {
        {0, 0, 2}, {10, 10, 12}, {125, 125, 127}, {127, 127, 127}, {128, 127, 127}, {200, 127, 127}, {300, 127, 127}, {1000, 127, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // With the log emptied for each case, the line just added is the one at index 0.
        hudrep_Clear();
        std::string text(c.length, 'N');
        Hud_AddMessage(text.c_str());
        // write is the slot the next message will take, so the newest is one before it. Adding
        // HUD_LINES first keeps the sum from going below zero when write is 0.
        const char* line = HudMessages.lines[(HudMessages.write + HUD_LINES - 1) % HUD_LINES];
        EXPECT_EQ(std::string(line, 2), "~5");
        EXPECT_EQ(std::strlen(line + 2), c.on_hud);
        EXPECT_EQ(std::strlen(HudRepeater.lines[0]), c.in_log);
    }
}

TEST_F(HudMessageTest, AHostileNetworkNameStaysInsideItsLine) {
    // A chat line as the client shows it: the sender's name from the wire,
    // 300 characters with colour codes, then the text.
    std::string name;
    // Three characters a hundred times over make 300, so the cut at 127 falls inside the name and
    // the text after it never reaches the line.
    for (int i = 0; i < 100; i++) name += "~9X";
    std::string line = name + " ~0- HELLO";
    Hud_AddMessage(line.c_str());
    const char* shown = hud_RecentMessage(0);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::strlen(shown), 127u);
    EXPECT_EQ(std::string(shown, 6), "~9X~9X");
    // strnlen stops at HUD_LINE_SIZE, so a line without a terminator returns that size and fails
    // the check instead of being read past its end.
    for (const auto& l : HudMessages.lines) EXPECT_LE(strnlen(l, HUD_LINE_SIZE), HUD_LINE_SIZE - 1);
    EXPECT_EQ(HudRepeater.lines[0][HUDREP_LINE_SIZE - 1], 0);
}

// The log is kept in order from index 0, not as a ring: the 33rd line pushes out the first and
// moves the others down one. hudrep_AddLine returns the new count, which stops at 32, and adds no
// colour prefix of its own.
TEST_F(HudMessageTest, TheLogKeepsTheLast32Lines) {
    for (int i = 1; i <= 33; i++) {
        uint32_t n = hudrep_AddLine(("LINE " + std::to_string(i)).c_str());
        EXPECT_EQ(n, (uint32_t)std::min(i, 32));
    }
    EXPECT_STREQ(HudRepeater.lines[0], "LINE 2");
    EXPECT_STREQ(HudRepeater.lines[31], "LINE 33");
    hudrep_AddLine("");
    EXPECT_EQ(HudRepeater.count, 32u) << "an empty line takes its place too";
    EXPECT_STREQ(HudRepeater.lines[31], "");
    hudrep_Clear();
    EXPECT_EQ(HudRepeater.count, 0u);
    EXPECT_STREQ(HudRepeater.lines[0], "");
}

TEST_F(HudMessageTest, TheBandIsDrawnUnderTheLinesInCyan) {
    tick(40000);
    Hud_AddMessage("TARGET DESTROYED");
    // Only the frame is cleared and only the messages are drawn, so no other part of the HUD can
    // add cyan pixels to the counts.
    clear();
    EXPECT_TRUE(Hud_DrawMessages());
    EXPECT_GT(count(kCyan, 0, 420, kW, 480), 20) << "the line in the band";
    EXPECT_EQ(count(kCyan, 0, 0, kW, 420), 0) << "nothing above it";
    EXPECT_GT(count(kBlack, 0, 420, kW, 480), 0) << "its shadow";
}

TEST_F(HudMessageTest, TheOutcomeLineTakesItsColourFromTheOutcome) {
    struct Case {
        uint32_t outcome;
        int cyan, red;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 0, 1}, {7, 0, 0}};
    // Outcome 1 is cyan, 2 and 3 are red, and 0 or a value outside these, such as 7, draws
    // nothing. Both colours are counted in each case, so a line in the wrong one fails as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        Game.outcome = c.outcome;
        clear();
        Hud_DrawOutcomeLine();
        EXPECT_EQ(count(kCyan, 0, 0, 320, 40) > 0, c.cyan == 1);
        EXPECT_EQ(count(kRed, 0, 0, 320, 40) > 0, c.red == 1);
    }
}

// ---- Readouts -------------------------------------------------------------------------------------

using HudReadoutTest = HudTest;

// Altitude is split into thousands and a rest that is cut, not rounded: 9999 feet gives "9" and
// "990", and 45 feet gives "040". At 12345 feet the rest drops to whole hundreds, "300". Below sea
// level it reads "000".
TEST_F(HudReadoutTest, ReadoutsOfKnownStates) {
    // Each row: a change to the aircraft, the readout (its offset in
    // HudReadouts) and its text.
    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*set)(DcbPlayer& a);
        size_t field;
        // Headings round to the nearest degree before north is recognised: 358.5 gives "359",
        // while 359.5 rounds to 360 and so reads "N".
        const char* expected;
    } rows[] = {
        {"altitude 9990 ft", [](DcbPlayer& a) { a.position[1] = 9990 << 12; }, offsetof(HudReadouts, alt_thousands), "9"},
        {"altitude 9990 ft rest", [](DcbPlayer& a) { a.position[1] = 9990 << 12; }, offsetof(HudReadouts, alt_rest), "990"},
        {"altitude 12345 ft", [](DcbPlayer& a) { a.position[1] = 12345 << 12; }, offsetof(HudReadouts, alt_thousands), "12"},
        {"altitude 12345 ft rest", [](DcbPlayer& a) { a.position[1] = 12345 << 12; }, offsetof(HudReadouts, alt_rest), "300"},
        {"altitude 9999 ft rest", [](DcbPlayer& a) { a.position[1] = 9999 << 12; }, offsetof(HudReadouts, alt_rest), "990"},
        {"altitude 45 ft", [](DcbPlayer& a) { a.position[1] = 45 << 12; }, offsetof(HudReadouts, alt_rest), "040"},
        {"below sea level", [](DcbPlayer& a) { a.position[1] = -(300 << 12); }, offsetof(HudReadouts, alt_rest), "000"},
        {"heading north", [](DcbPlayer& a) { a.yaw = 0; }, offsetof(HudReadouts, heading), "N"},
        {"heading 90", [](DcbPlayer& a) { a.yaw = degrees(90); }, offsetof(HudReadouts, heading), "E"},
        {"heading 180", [](DcbPlayer& a) { a.yaw = degrees(180); }, offsetof(HudReadouts, heading), "S"},
        {"heading 270", [](DcbPlayer& a) { a.yaw = degrees(270); }, offsetof(HudReadouts, heading), "W"},
        {"heading 45", [](DcbPlayer& a) { a.yaw = degrees(45); }, offsetof(HudReadouts, heading), "45"},
        {"heading just short of north", [](DcbPlayer& a) { a.yaw = 0x1FFFFFF; }, offsetof(HudReadouts, heading), "N"},
        {"heading 358.5", [](DcbPlayer& a) { a.yaw = degrees(358.5); }, offsetof(HudReadouts, heading), "359"},
        {"heading 359.5 rounds to north", [](DcbPlayer& a) { a.yaw = degrees(359.5); }, offsetof(HudReadouts, heading), "N"},
        {"throttle 80", [](DcbPlayer& a) { a.throttle = 80; }, offsetof(HudReadouts, throttle), "THR 80"},
        {"afterburner", [](DcbPlayer& a) { a.throttle = 110; }, offsetof(HudReadouts, throttle), "BURNER"},
        {"5 g", [](DcbPlayer& a) { a.gload = fx(5.0); }, offsetof(HudReadouts, gload), "G 5.0"},
        {"-1.5 g", [](DcbPlayer& a) { a.gload = fx(-1.5); }, offsetof(HudReadouts, gload), "G-1.5"},
        {"Mach 1", [](DcbPlayer& a) { a.speed = 115007; }, offsetof(HudReadouts, mach), "M 1.00"},
        {"standing", [](DcbPlayer& a) { a.speed = 0; }, offsetof(HudReadouts, mach), "M 0.00"},
        {"full tanks", [](DcbPlayer& a) { a.fuel = fx(20000); }, offsetof(HudReadouts, fuel), "FUEL 20K"},
        {"last drops", [](DcbPlayer& a) { a.fuel = fx(999); }, offsetof(HudReadouts, fuel), "FUEL 0K"},
        {"climbing", [](DcbPlayer& a) { a.velocity[1] = fx(1.0); }, offsetof(HudReadouts, climb), "VS 38400"},
        {"climbing slowly", [](DcbPlayer& a) { a.velocity[1] = 100; }, offsetof(HudReadouts, climb), "VS 50"},
        {"sinking slowly", [](DcbPlayer& a) { a.velocity[1] = -100; }, offsetof(HudReadouts, climb), "VS -50"},
        {"gun", [](DcbPlayer& a) { a.weapon = 0; a.gun_rounds = 480; }, offsetof(HudReadouts, weapon), "GUN 480"},
        {"short-range missiles", [](DcbPlayer& a) { a.weapon = 1; a.stores[0] = 2; }, offsetof(HudReadouts, weapon), "SRM 2"},
        {"bombs", [](DcbPlayer& a) { a.weapon = 3; a.stores[2] = 4; }, offsetof(HudReadouts, weapon), "BOMBS 4"},
        {"no such weapon", [](DcbPlayer& a) { a.weapon = 9; }, offsetof(HudReadouts, weapon), ""},
        {"first waypoint", [](DcbPlayer& a) { a.waypoint_current = 0; }, offsetof(HudReadouts, waypoint), "WPT 1"},
    };
    // The climb figures show the scale: one unit a tick is 38400 feet a minute, which at 16 feet a
    // unit means 40 ticks a second. A velocity of 100 is about 58 feet a minute and is cut toward
    // zero to "50", as -100 is to "-50". Fuel is cut to whole thousands, so 999 reads "0K".
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row changes a fresh copy of the aircraft, so no row sees the change made by
        // another.
        DcbPlayer a = air;
        r.set(a);
        HudReadouts out;
        hud_FormatReadouts(&a, &out);
        // The row holds a byte offset into HudReadouts, which works only while the readouts are
        // character arrays inside the record itself and not pointers.
        EXPECT_STREQ(reinterpret_cast<const char*>(&out) + r.field, r.expected);
    }
}

// The same yaw reads "E" in the table above; with the landing cue set, the compass letter gives
// way to the number.
TEST_F(HudReadoutTest, TheLandingCueShowsHeadingsAsNumbers) {
    air.yaw = degrees(90);
    Hud.landing_cue = 1;
    HudReadouts out;
    hud_FormatReadouts(&air, &out);
    EXPECT_STREQ(out.heading, "90");
}

TEST_F(HudReadoutTest, TargetRangeClosureAndName) {
    // 1900 units ahead: 5 nautical miles.
    place_Target(0, 0, 1900);
    target.identified = 1;
    target.group = 2;
    target.instance = 3;
    struct Case {
        const char* name;
        int32_t target_step;  // its direction per tick along z
        bool closing;
    } cases[] = {{"head on", -fx(1.0), true}, {"running away faster", fx(2.0), false}, {"same speed", fx(1.0), false}};
    // The range follows from 380 units to the nautical mile: 1900 / 380 = 5.0. Head on, the two
    // close at 2 units a tick, about 758 knots at 40 ticks a second. One aircraft's speed alone
    // would give about 379, so the limit of 500 shows that both are counted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.direction[2] = c.target_step;
        HudReadouts out;
        hud_FormatReadouts(&air, &out);
        EXPECT_STREQ(out.target_range, "5.0 NM");
        // The prefix is checked before atoi skips it; otherwise a changed label could turn into a
        // wrong number without notice.
        ASSERT_EQ(std::strncmp(out.closure, "VC ", 3), 0) << out.closure;
        int vc = std::atoi(out.closure + 3);
        if (c.closing) EXPECT_GT(vc, 500);
        else EXPECT_LE(vc, 0);
        EXPECT_NE(out.target_name[0], 0);
    }
    target.identified = 0;
    HudReadouts out;
    hud_FormatReadouts(&air, &out);
    EXPECT_STREQ(out.target_name, "UNIDENTIFIED");
    EXPECT_STREQ(out.target_range, "") << "an unknown target's range is not shown";
}

TEST_F(HudReadoutTest, WaypointRangeInNauticalMiles) {
    // air.waypoints points into this array, so it has to stay alive through both calls that format
    // the readouts.
    uint8_t wp[MISSION_WAYPOINT_SIZE] = {};
    // 3 * 380 units along x with y and z equal to the aircraft's gives exactly 3.0 nautical miles.
    // The fields are written at byte offsets into the raw waypoint record.
    proto_PutU32(wp, WAYPOINT_X, (uint32_t)(air.position[0] + fx(3 * 380)));
    proto_PutU32(wp, WAYPOINT_Y, (uint32_t)air.position[1]);
    proto_PutU32(wp, WAYPOINT_Z, (uint32_t)air.position[2]);
    air.waypoints = wp;
    air.waypoint_count = 1;
    air.waypoint_current = 0;
    HudReadouts out;
    hud_FormatReadouts(&air, &out);
    EXPECT_STREQ(out.waypoint_range, "3.0 NM");
    // With one waypoint, index 1 has no record behind it. The number is still formatted, since it
    // is just the index plus one, but the range stays empty.
    air.waypoint_current = 1;  // past the last
    hud_FormatReadouts(&air, &out);
    EXPECT_STREQ(out.waypoint, "WPT 2");
    EXPECT_STREQ(out.waypoint_range, "");
}

// ---- Bomb attitude and the landing base -----------------------------------------------------------

using HudCheckTest = HudTest;

// The limit is an eighth of a turn either way and is inclusive: 0x400000 is 45 degrees and
// 0x1C00000 is 315, that is -45. One step beyond either is refused, and so is having no bombs left
// in stores[2].
TEST_F(HudCheckTest, BombReleaseOnlyNearLevel) {
    struct Case {
        int32_t pitch, roll;
        uint16_t bombs;
        bool allowed;
    } cases[] = {
        {0, 0, 4, true},
        {0x400000, 0, 4, true},          {0x400001, 0, 4, false},
        {0x1C00000, 0, 4, true},         {0x1BFFFFF, 0, 4, false},
        {0, 0x400000, 4, true},          {0, 0x400001, 4, false},
        {0, 0x1C00000, 4, true},         {0, 0x1000000, 4, false},
        {0x2000000 + 0x100000, 0, 4, true},  // only the angle's 25 bits count
        {0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pitch << " " << c.roll << " " << c.bombs);
        air.pitch = c.pitch;
        air.roll = c.roll;
        air.stores[2] = c.bombs;
        EXPECT_EQ(Hud_CheckBombAttitude(&air), c.allowed);
    }
    // A record without a player's pool has to be turned away before its stores are read, as a
    // plain DCB does not have them.
    DCB plain{};
    EXPECT_FALSE(Hud_CheckBombAttitude(&plain)) << "not a player's aircraft";
    EXPECT_FALSE(Hud_CheckBombAttitude(nullptr));
}

// The rows bracket the limits: 2000 units is near enough and 2400 is not; 300 units above the base
// passes and 400 does not. A base facing the other way is never found, but with the gear down it
// raises wrong_way.
TEST_F(HudCheckTest, LandingBaseAhead) {
    DCB base{};
    struct Case {
        const char* name;
        double dx, dy, dz;
        uint8_t side;
        // The aircraft's yaw stays 0 here, so this is also the difference between the two
        // headings.
        int32_t base_yaw;
        uint8_t gear;
        uint8_t on_ground;
        bool found, wrong_way;
    } cases[] = {
        {"ahead, same heading", 0, -300, 2000, 8, 0, 0x40, 0, true, false},
        {"too far", 0, 0, 2400, 8, 0, 0x40, 0, false, false},
        {"too high above it", 0, -400, 1000, 8, 0, 0x40, 0, false, false},
        {"not friendly", 0, 0, 1000, 4, 0, 0x40, 0, false, false},
        {"an eighth of a turn off", 0, 0, 1000, 8, 0x400000, 0x40, 0, true, false},
        {"just past an eighth", 0, 0, 1000, 8, 0x400001, 0x40, 0, false, false},
        {"the other way, gear down", 0, 0, 1000, 8, 0x1000000, 0, 0, false, true},
        {"the other way, gear up", 0, 0, 1000, 8, 0x1000000, 0x40, 0, false, false},
        {"across, gear down", 0, 0, 1000, 8, 0x800000, 0, 0, false, false},
        {"on the ground", 0, 0, 1000, 8, 0, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base = DCB{};
        base.position[0] = air.position[0] + fx(c.dx);
        base.position[1] = air.position[1] + fx(c.dy);
        base.position[2] = air.position[2] + fx(c.dz);
        base.side_flags = c.side;
        base.yaw = c.base_yaw;
        air.gear = c.gear;
        air.on_ground = c.on_ground;
        Level.landing_bases[0] = &base;
        Level.landing_base_count = 1;
        Hud.landing_base = nullptr;
        // Set beforehand so that the check below proves the search clears it, rather than merely
        // leaving it at 0.
        Hud.wrong_way = 1;
        EXPECT_EQ(Hud_FindLandingBase(&air), c.found);
        EXPECT_EQ(Hud.landing_base == &base, c.found);
        EXPECT_EQ(Hud.wrong_way != 0, c.wrong_way);
    }
    Level.landing_base_count = 0;
    EXPECT_FALSE(Hud_FindLandingBase(&air));
    Level.landing_base_count = 5000;  // a count past the table is held to it
    // The loop variable is a reference to the table's own pointer, so the entries themselves
    // become null, the one holding the local base included. The search then has to cope with empty
    // entries as well as with the count.
    for (DCB*& b : Level.landing_bases) b = nullptr;
    EXPECT_FALSE(Hud_FindLandingBase(&air));
}

// ---- The symbology ----------------------------------------------------------------------------------

using HudSymbologyTest = HudTest;

TEST_F(HudSymbologyTest, TheColourKeysStepThroughSevenShades) {
    struct Case {
        int32_t setting;
        uint8_t colour;
    } cases[] = {{0, 23}, {3, 26}, {6, 29}, {9, 29}, {-2, 23}};
    // The shade is 23 plus the setting, with the setting held to 0 to 6: 3 gives 26, 9 gives 29
    // and -2 gives 23.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Settings.hud_colour = c.setting;
        draw();
        EXPECT_EQ(Hud.colour, c.colour);
        EXPECT_GT(count(c.colour, 0, 0, kW, kH), 100) << "the symbology is drawn in it";
    }
}

TEST_F(HudSymbologyTest, LookingAwayKeepsOnlyTheBoxesAndTheTarget) {
    // A radar target ahead, off to the right of the ladder, identified.
    air.radar_mode = 1;
    // With a focal length of 512, 400 units right at 1500 ahead falls 137 pixels right of the
    // centre, near column 457, and 20 units down falls 7 pixels below it, near row 247. The
    // designator's rectangle further down is built around that point.
    place_Target(400, -20, 1500);
    target.identified = 1;
    struct Case {
        const char* name;
        // The upper bits count steps of 1/512 turn, so 33 steps to the right is 512 - 33 = 479.
        // Turning 32 steps to the side (22.5 degrees) or 16 up (11.25 degrees) still counts as
        // looking ahead.
        int32_t view_yaw, view_pitch;
        bool away;
    } cases[] = {{"ahead", 0, 0, false},   {"32 steps left", 32 << 16, 0, false}, {"33 steps left", 33 << 16, 0, true},
                 {"33 steps right", 479 << 16, 0, true}, {"up 17 steps", 0, 17 << 16, true}, {"up 16", 0, 16 << 16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Render.view_yaw = c.view_yaw;
        Render.view_pitch = c.view_pitch;
        draw();
        EXPECT_EQ(Hud.looking_away != 0, c.away);
        // The view stays on the nose (only the flag differs), so each
        // element is where it always is.
        const int ladder = hud(200, 120, 440, 200) + hud(200, 280, 440, 360);  // the rungs above and below the centre
        const int centre = hud(300, 225, 340, 255);                           // waterline and flight path marker
        const int readouts = hud(100, 180, 126, 290);                         // left column, beside the speed box
        EXPECT_EQ(ladder > 0, !c.away);
        EXPECT_EQ(centre > 0, !c.away);
        EXPECT_EQ(readouts > 0, !c.away);
        EXPECT_GT(hud(300, 36, 340, 60), 0) << "the heading box stays";
        EXPECT_GT(hud(126, 208, 182, 232), 0) << "the speed box stays";
        EXPECT_GT(hud(458, 208, 510, 232), 0) << "the altitude box stays";
        EXPECT_GT(hud(440, 350, 620, 400), 0) << "the target information stays";
        EXPECT_GT(hud(440, 230, 475, 265), 0) << "the designator stays";
    }
}

// The pitches beyond 90 degrees come with a roll of 180, as in a loop past the vertical, where the
// ladder must neither vanish nor spill out of its window of columns 160 to 479 and rows 100 to
// 359.
TEST_F(HudSymbologyTest, TheLadderStaysWithTheNoseThroughALoop) {
    struct Case {
        double pitch, roll;
    } cases[] = {{0, 0}, {45, 0}, {85, 0}, {120, 180}, {-120, 180}, {-60, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        air.pitch = degrees(c.pitch);
        air.roll = degrees(c.roll);
        air.velocity[1] = 0;
        clear();
        look();
        // The ladder is drawn on its own here, without Hud_DrawSymbology to choose the shade, so
        // the colour that hud counts is set by hand.
        Hud.colour = 26;
        Hud_DrawPitchLadder();
        EXPECT_GT(hud(160, 100, 480, 360), 20) << "rungs inside the ladder's window";
        // Four strips that do not overlap, above, below, left and right, cover the whole frame
        // outside the window.
        EXPECT_EQ(hud(0, 0, kW, 100) + hud(0, 360, kW, kH) + hud(0, 100, 160, 360) + hud(480, 100, kW, 360), 0)
            << "and nothing outside it";
    }
}

TEST_F(HudSymbologyTest, GearDownHidesWeaponAidsAndTheTarget) {
    air.radar_mode = 1;
    air.weapon = 1;
    // 60 units up at 1500 ahead is about 20 pixels above the centre, near row 220, which lies
    // inside the rectangle below.
    place_Target(0, 60, 1500);
    target.identified = 1;
    // Where the target is drawn: straight ahead, a little above the centre.
    const int tx0 = 300, tx1 = 340, ty0 = 185, ty1 = 232;
    struct Case {
        uint8_t gear;
        bool shown;
    } cases[] = {{0x40, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gear);
        air.gear = c.gear;
        draw();
        EXPECT_EQ(hud(tx0, ty0, tx1, ty1) > 0, c.shown) << "designator";
        EXPECT_EQ(hud(430, 100, 452, 236) > 0, c.shown) << "range bar";
        EXPECT_EQ(hud(440, 350, 620, 400) > 0, c.shown) << "target information";
        // The gear text goes the opposite way to the rest: it appears only with the gear down.
        EXPECT_EQ(hud(100, 290, 160, 310) > 0, !c.shown) << "the gear text";
    }
}

TEST_F(HudSymbologyTest, TheBombImpactPointShowsOnlyWhenAReleaseCouldGo) {
    // Level at 5000 feet, one unit a tick north: the bomb lands some 700
    // units ahead, well below the nose.
    air.weapon = 3;
    air.stores[2] = 4;
    struct Case {
        const char* name;
        uint16_t bombs;
        // 50 degrees nose down is past the 45 degree limit that Hud_CheckBombAttitude tests.
        double pitch;
        uint32_t cue;
        bool shown;
    } cases[] = {{"released level", 4, 0, 0, true},
                 {"no bombs left", 0, 0, 0, false},
                 {"diving steeply", 4, -50, 0, false},
                 {"the release solution is held", 4, 0, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        air.stores[2] = c.bombs;
        air.pitch = degrees(c.pitch);
        OwnAircraft.bomb_cue = c.cue;
        draw();
        // A fall of 312.5 units over some 700 ahead puts the point about 229 pixels below the
        // centre, near row 469, inside this rectangle.
        EXPECT_EQ(hud(300, 380, 340, 480) > 0, c.shown);
    }
}

// The arrow is drawn from target_offscreen as the previous frame left it. The first draw sets the
// flag and shows no arrow, and the second one shows it. Going back works the same way, so the
// arrow is only required to be gone after a second draw with the target ahead.
TEST_F(HudSymbologyTest, ATargetBehindGetsTheArrowInTheNextFrame) {
    air.radar_mode = 1;
    place_Target(0, -200, -1500);  // behind and below
    draw();
    EXPECT_EQ(Hud.target_offscreen, 1);
    EXPECT_EQ(count(kRed, 0, 100, kW, kH), 0) << "no arrow yet (only the steering caret, up on the heading scale)";
    draw();
    // The arrow points down from the centre, its tip 220 pixels away.
    EXPECT_GT(count(kRed, 300, 440, 340, 470), 5);
    EXPECT_EQ(count(kRed, 0, 100, kW, 400), 0);
    place_Target(0, -200, 1500);
    draw();
    EXPECT_EQ(Hud.target_offscreen, 0) << "ahead again";
    draw();
    EXPECT_EQ(count(kRed, 300, 440, 340, 470), 0);
}

// The blink follows Client.frame and not the tick count, so two neighbouring values, 0x0F and
// 0x10, are enough to catch it off and on.
TEST_F(HudSymbologyTest, TheWarningBlinksWithTheFrameCounter) {
    Hud.warning_index = 1;
    Client.frame = 0x10;
    draw();
    // Counted now because the next draw clears the frame.
    const int on = count(kRed, 200, 100, 440, 140);
    Client.frame = 0x0F;
    draw();
    EXPECT_GT(on, 0);
    EXPECT_EQ(count(kRed, 200, 100, 440, 140), 0);
    Hud.warning_index = 200;  // not a warning: nothing, and nothing read past the texts
    // Back to the count at which a warning shows, so an empty area here is due to the index and
    // not to the blink.
    Client.frame = 0x10;
    draw();
    EXPECT_EQ(count(kRed, 200, 100, 440, 140), 0);
}

TEST_F(HudSymbologyTest, NothingWithoutAPlayersAircraftOrAFrame) {
    DCB plain{};
    Level.player = &plain;
    draw();
    // Counting colour 0 and subtracting from the frame's size gives the pixels of any other
    // colour, so nothing at all may be drawn.
    EXPECT_EQ(kW * kH - count(0, 0, 0, kW, kH), 0) << "nothing drawn";
    Level.player = &air;
    // clear and count use the vector itself, so only the drawing routines meet the null frame.
    Viewport.frame = nullptr;
    Hud_DrawSymbology();  // must not touch memory
    Hud_DrawPitchLadder();
    use_Frame();
}

TEST_F(HudSymbologyTest, MissingTextsAreSkipped) {
    Game.text_table = nullptr;
    air.radar_mode = 1;
    place_Target(0, 0, 1500);
    target.identified = 1;
    draw();
    EXPECT_GT(hud(300, 36, 340, 60), 0) << "the boxes are drawn without texts";
    HudReadouts out;
    // Labels come from the string table and turn out empty without it; bare numbers such as the
    // altitude are still formatted.
    hud_FormatReadouts(&air, &out);
    EXPECT_STREQ(out.throttle, "");
    EXPECT_STREQ(out.alt_thousands, "5");
}

// ---- Golden frames ------------------------------------------------------------------------------------
//
// The HUD over region 1's daytime sky (the palettes, colour tables, art
// colours and named colours of a level load). After a deliberate change of
// look, regenerate them with
//   GYRFIN_UPDATE_GOLDEN=1 ./tests/gyrfin_tests --gtest_filter='HudGolden*'
// and look at them before keeping them.

class HudGolden : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so this one has to stop by
        // itself before it uses what was not loaded.
        if (HasFatalFailure()) return;
        pal_Init();
        // Emptied first, so the loop at the end of SetUp reports only the message boxes raised by
        // these loads.
        plat_ClearMessageBoxLog();
        file_SetDiskFirst(1);  // the region's files lie beside the archive
        // The picture is loaded only for its palette: the pixels are freed at once and the 256
        // colours of three bytes are taken from LoadedImage.
        uint8_t* pixels = pcx_LoadImage("pal0101.pcx");
        ASSERT_NE(pixels, nullptr);
        mem_Free(pixels);
        uint8_t rgb[768];
        std::memcpy(rgb, LoadedImage.palette, 768);
        pal_SetEntries(rgb, 0, 256);
        std::memcpy(Render.region_palette, rgb, 768);
        std::memcpy(Render.work_palette, rgb, 768);
        // The position is the index into Level.crt, which the code below reads through the LCRT_
        // names, so the order of the files must match those names.
        const char* tables[LCRT_COUNT] = {"pal0101a.crt", "pal0101c.crt", "pal0101d.crt", "pal0101e.crt", "pal0101f.crt",
                                          "NIGHT.CRT"};
        for (uint32_t i = 0; i < LCRT_COUNT; i++) {
            Level.crt[i] = pal_LoadCandidateTable(tables[i]);
            ASSERT_NE(Level.crt[i], nullptr) << tables[i];
        }
        pal_SetMatchMode(1);
        // The table set here stays in force for the colour searches that follow, until the next
        // call. Moving a step across one of these calls can change the indexes it gets, and with
        // them the golden frames.
        pal_SetCandidateTable(Level.crt[LCRT_N]);
        level_ReadArtConfig("ART.CFG");
        Sky_SetFadeColour(pal_NearestColor(239, 239, 239));
        level_SelectArtEntries();
        pal_SetCandidateTable(Level.crt[LCRT_D]);
        // Points into Level and copies nothing, so it can be read only after the art configuration
        // and while Level is not reset.
        const uint8_t* space = Level.sky_ramps[10];
        Sky.clear_word = pal_NearestColor(space[0], space[1], space[2]) * 0x01010101u;
        pal_SetCandidateTable(Level.crt[LCRT_F]);
        Sky = SkyRecord{};
        Sky.cloud_height = 2000;
        // Set after Sky is emptied, or it would be lost. The multiplication repeats the palette
        // index in all four bytes of the word: 0x1F becomes 0x1F1F1F1F.
        Sky.clear_word = pal_NearestColor(space[0], space[1], space[2]) * 0x01010101u;
        Sky_Init();
        pal_SetCandidateTable(Level.crt[LCRT_N]);
        level_MatchStdColours();
        ASSERT_NE(blit_CreateShadeTable(), nullptr);
        // Each message box raised while loading becomes a failure of its own; ADD_FAILURE does not
        // stop the loop, so all of them are listed.
        for (const PlatBoxRecord& b : plat_MessageBoxLog()) ADD_FAILURE() << b.caption << ": " << b.text;
    }
    // Undoes this class's settings first and the base's last. The candidate table belongs to
    // Level, which the base TearDown resets, so it is detached before that.
    void TearDown() override {
        pal_SetMatchMode(0);
        pal_SetCandidateTable(nullptr);
        file_SetDiskFirst(0);
        Sky = SkyRecord{};
        Sky.cloud_height = 2000;
        Render.palette_dirty = 0;
        HudTest::TearDown();
    }
    // Draws the frame twice and keeps the second, since parts of the HUD, such as the target
    // arrow, follow what the frame before found. The sky goes first because the HUD lies over it.
    // The result is the fixture's own frame, which the next drawing overwrites.
    const std::vector<uint8_t>& shoot() {
        for (int pass = 0; pass < 2; pass++) {
            clear();
            if (Sky.inside_clouds || Sky.above_clouds) std::fill(frame.begin(), frame.end(), (uint8_t)Sky.backdrop_fill);
            look();
            Sky_Draw();
            Hud_DrawSymbology();
            Hud_DrawOutcomeLine();
            Hud_DrawMessages();
        }
        return frame;
    }
    // The pixels are palette indexes, kW by kH of them, and Render.work_palette gives them their
    // colours. The name "cruise" stands for the golden frame "hud_cruise".
    void compare(const char* name, const std::vector<uint8_t>& got) {
        SCOPED_TRACE(name);
        test_CompareGolden(test_GoldenPath("render", std::string("hud_") + name), got.data(), kW, kH,
                           Render.work_palette);
    }
};

TEST_F(HudGolden, CruiseWithGunAndTarget) {
    air.yaw = degrees(32);
    air.pitch = degrees(6);
    air.roll = degrees(-18);
    air.velocity[0] = fx(0.5);
    air.velocity[1] = fx(0.08);
    air.velocity[2] = fx(0.85);
    air.speed = fx(1.0);
    air.gload = fx(2.4);
    air.throttle = 95;
    air.radar_mode = 1;
    OwnAircraft.ias = 412 << 16;
    OwnAircraft.aoa = degrees(4.5);
    uint8_t wp[MISSION_WAYPOINT_SIZE] = {};
    proto_PutU32(wp, WAYPOINT_X, (uint32_t)(air.position[0] - fx(4000)));
    proto_PutU32(wp, WAYPOINT_Z, (uint32_t)(air.position[2] + fx(9000)));
    proto_PutU16(wp, WAYPOINT_COMMAND, 1);
    air.waypoints = wp;
    air.waypoint_count = 1;
    // Given relative to the heading: 160 units right, 10 up and 900 ahead. place_Target wants
    // world axes, so the vector is turned by the yaw alone; pitch and roll stay out, which keeps
    // the target 10 units above the aircraft.
    Vec3 ahead{fx(160), fx(10), fx(900)};
    Math_SetRotationAngles(air.yaw, 0, 0);
    Math_TurnZxy(&ahead);
    // Back from 16.16 to units, because place_Target applies fx itself.
    place_Target(ahead.x / 65536.0, ahead.y / 65536.0, ahead.z / 65536.0);
    target.identified = 1;
    target.yaw = degrees(200);
    target.direction[2] = -fx(0.6);
    // The clock stands still from here on, so both messages are within their 400 ticks when the
    // frame is drawn.
    tick(70000);
    Hud_AddMessage("~2BANDIT~5, TWO O'CLOCK HIGH");
    Hud_AddMessage("WINGMAN: ENGAGING");
    compare("cruise", shoot());
}

TEST_F(HudGolden, ApproachWithGearDown) {
    air.yaw = degrees(90);
    air.pitch = degrees(-3);
    // 1200 feet is 75 units, so the base 64 units lower stands at 11 units, or 176 feet.
    air.position[1] = 1200 << 12;
    air.velocity[0] = fx(0.5);
    air.velocity[1] = -fx(0.03);
    air.velocity[2] = 0;
    air.speed = fx(0.5);
    air.gear = 0;
    air.flaps = 0x40;
    air.airbrake = 0x20;
    air.throttle = 60;
    OwnAircraft.ias = 160 << 16;
    DCB base{};
    base.side_flags = 8;
    base.yaw = degrees(90);
    // At yaw 90 the nose points along x, so the base lies 1400 units straight ahead with the same
    // heading, well within the limits of Hud_FindLandingBase.
    base.position[0] = air.position[0] + fx(1400);
    base.position[1] = air.position[1] - fx(64);  // on the glide path
    base.position[2] = air.position[2];
    Level.landing_bases[0] = &base;
    Level.landing_base_count = 1;
    // Outcome 1 brings the cyan outcome line into the picture as well.
    Game.outcome = 1;
    compare("approach", shoot());
    EXPECT_EQ(Hud.landing_cue, 1) << "the runway is ahead";
}

}  // namespace
