// The options in the game itself: each flight and detail option flown on
// and off from a settings file, and the options changed through the menus,
// saved, read again at the next start and flying differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/system/settings.h"
#include "frontend/options.h"
#include "platform/plat_image.h"
#include "platform/platform.h"
#include "tests/frontend/menukit_fixture.h"
#include "tests/support/files.h"
#include "tests/support/trace_read.h"

namespace {

// A run of the game: what it wrote and the frames it took.
struct FlightRun {
    std::string dir;
    PlatChild child;
    PlatProcessResult result;
    std::vector<TraceTickLine> ticks;
};

std::string read_Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_Settings(const std::string& dir, const SettingsRecord& s) {
    uint8_t bytes[SETTINGS_FILE_SIZE];
    settings_Encode(s, bytes);
    std::ofstream out(dir + "/gyrfin.sav", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

bool read_Settings(const std::string& dir, SettingsRecord* s) {
    const std::string bytes = read_Bytes(dir + "/gyrfin.sav");
    if (bytes.size() != SETTINGS_FILE_SIZE) return false;
    settings_Decode(reinterpret_cast<const uint8_t*>(bytes.data()), s);
    return true;
}

SettingsRecord default_Settings() {
    const SettingsRecord kept = Settings;
    settings_SetDefaults();
    SettingsRecord s = Settings;
    Settings = kept;
    s.music_on = 0;  // the runs need no soundfont
    return s;
}

// Ticks count from the program's start; the flight begins after the
// loading screen, some fifty ticks in. The roll input on the ground roll
// steers the wheels unless the rudder does; the gear lever is pulled well
// above 250 knots; the rudder held in the climb slips the aircraft.
const char* const kFlightScript =
    "150 key 0x30\n"  // full throttle
    "300 snap ground\n"
    "400 down 0x25\n"  // roll input left while rolling
    "440 up 0x25\n"
    "850 down 0x28\n"  // rotate
    "920 up 0x28\n"
    "1100 key 0x47\n"  // gear and flaps up
    "1150 down 0x2E\n"  // rudder left
    "1190 up 0x2E\n"
    "1300 close\n";

// The gunnery sortie: the gear up and the medium-range missile chosen
// after take-off, with the target helicopter ahead.
const char* const kSortieScript =
    "150 key 0x30\n"
    "850 down 0x28\n"
    "920 up 0x28\n"
    "1000 key 0x47\n"
    "1050 key 0x31\n"
    "1200 snap lock\n"
    "1220 close\n";

void start_Flight(FlightRun& run, const std::string& root, const std::string& name, const SettingsRecord& s,
                  const char* script, const char* mission = "C1M1") {
    run.dir = root + "/" + name;
    std::filesystem::create_directories(run.dir);
    test_LinkGameFolder(run.dir);
    write_Settings(run.dir, s);
    std::ofstream(run.dir + "/input.txt") << script;
    const std::vector<std::string> env = {"GYRFIN_BACKEND=headless", "GYRFIN_CLOCK=fast",
                                          std::string("GYRFIN_MISSION=") + mission, "GYRFIN_INPUT=input.txt",
                                          "GYRFIN_TRACE=trace.txt", "GYRFIN_FRAMES=.", "GYRFIN_SOUNDFONT_FALLBACK="};
    run.child = plat_SpawnProcess({run.dir + "/gyrfin"}, env, run.dir);
}

void finish_Flight(FlightRun& run) {
    run.result = plat_WaitProcess(run.child, 400000);
    run.ticks = trace_ReadTicks(run.dir + "/trace.txt");
}

// The trace line at the first tick at or after t (the last when none).
const TraceTickLine& at(const FlightRun& run, long long t) {
    for (const TraceTickLine& line : run.ticks)
        if (line.tick >= t) return line;
    return run.ticks.back();
}

PlatRgbaImage frame(const FlightRun& run, const std::string& name) {
    return test_ReadFrame(run.dir + "/" + name + ".png");
}

long long largest_Roll(const FlightRun& run, long long from, long long to) {
    long long m = 0;
    for (const TraceTickLine& t : run.ticks)
        if (t.tick >= from && t.tick <= to) m = std::max(m, std::abs(t.roll));
    return m;
}

// The first tick whose flaps are above up .. below fully down: when they first move.
long long flaps_FirstMove(const FlightRun& run) {
    for (const TraceTickLine& t : run.ticks)
        if (t.flaps < 64) return t.tick;
    return -1;
}

// What one option changes in a flight, against the flight on the defaults.
void check_NoGroundEffect(const FlightRun& r, const FlightRun& b) {
    // Less lift near the ground: the rotation lifts it later and lower.
    EXPECT_LT(at(r, 980).agl, at(b, 980).agl);
}
void check_RealisticGear(const FlightRun& r, const FlightRun& b) {
    // Above 250 knots the flaps come up by themselves, before the pilot's
    // lever; otherwise only the lever moves them.
    const long long lever = flaps_FirstMove(b);
    ASSERT_GT(lever, 900);
    const long long own = flaps_FirstMove(r);
    EXPECT_GT(own, 0);
    EXPECT_LT(own, lever - 20);
    EXPECT_GT(at(r, own).knots, 240) << "only at speed";
}
void check_RudderSteering(const FlightRun& r, const FlightRun& b) {
    // The roll input turns the wheels only while the rudder does not.
    for (const FlightRun* run : {&r, &b}) {
        ASSERT_GT(at(*run, 450).knots, 20) << run->dir << ": rolling";
        ASSERT_EQ(at(*run, 700).agl, at(*run, 250).agl) << run->dir << ": still on the ground";
    }
    EXPECT_EQ(at(r, 700).heading, at(r, 250).heading);
    EXPECT_NE(at(b, 700).heading, at(b, 250).heading);
}

void check_SceneryOnly(const FlightRun& r, const FlightRun& b) {
    EXPECT_GT(test_DifferingPixels(frame(r, "ground"), frame(b, "ground")), 1000);
    EXPECT_EQ(read_Bytes(r.dir + "/trace.txt"), read_Bytes(b.dir + "/trace.txt"));
}

// The game's screens are found in this process: where the options pages
// and the main menu place the buttons a player clicks.
class OptionsProgram : public menukit_test::KitFixture {
protected:
    struct Point {
        int x, y;
    };
    static Point centre(const HotSpot* spot) {
        return spot ? Point{(spot->x0 + spot->x1) / 2, (spot->y0 + spot->y1) / 2} : Point{-1, -1};
    }
    // The centre of each named button's spot on a page, as the page lays it out.
    static std::vector<Point> page_Points(void (*enter)(), void (*leave)(), MenuButton* list,
                                          const std::vector<uint32_t>& texts, Point* tracks = nullptr) {
        enter();
        std::vector<Point> out;
        for (uint32_t text : texts) {
            const MenuButton* b = button_Find(text, list);
            out.push_back(b ? centre(b->spot) : Point{-1, -1});
        }
        for (uint32_t i = 0; tracks && i < OPTION_SLIDERS; i++) tracks[i] = centre(Page1Sliders[i].spot);
        leave();
        menu_leave_now = 0;
        return out;
    }
    static Point menu_Point(uint32_t text) {
        const StringTableEntry* e = StrTab_Entry((int32_t)text, Game.text_table);
        return e ? Point{e->x + 8, e->y + 8} : Point{-1, -1};
    }
    static std::string click(int tick, Point p) {
        return std::to_string(tick) + " move " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n" +
               std::to_string(tick + 2) + " click " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
    }
};

}  // namespace

// Each row flies the same script with one option turned from its default;
// the check compares that flight with the flight on the defaults.
TEST_F(OptionsProgram, EachFlightAndDetailOptionChangesTheFlight) {
    const SettingsRecord base = default_Settings();
    struct Row {
        const char* name;
        std::function<void(SettingsRecord&)> change;
        std::function<void(const FlightRun& with, const FlightRun& base)> check;
    };
    const std::vector<Row> rows = {
        {"no_ground_effect", [](SettingsRecord& s) { s.ground_effect = 0; }, check_NoGroundEffect},
        {"realistic_gear", [](SettingsRecord& s) { s.realistic_gear = 1; }, check_RealisticGear},
        {"rudder_steering", [](SettingsRecord& s) { s.rudder_steering = 1; }, check_RudderSteering},
        {"no_roll_coupling", [](SettingsRecord& s) { s.no_roll_coupling = 1; },
         [](const FlightRun& r, const FlightRun& b) {
             // The slip from the rudder rolls the aircraft only with coupling.
             EXPECT_LT(largest_Roll(r, 1050, 1250), largest_Roll(b, 1050, 1250));
         }},
        // The detail options change the scenery drawn, not the flight.
        {"texture_detail_low", [](SettingsRecord& s) { s.texture_detail = 0; }, check_SceneryOnly},
        {"detail_distance_near", [](SettingsRecord& s) { s.detail_distance = 0; }, check_SceneryOnly},
    };
    TestFolder root;
    // Two flights on the defaults: the flights repeat to the pixel, so a
    // difference below comes from the option alone.
    std::vector<FlightRun> runs(rows.size() + 2);
    start_Flight(runs[0], root.dir, "base", base, kFlightScript);
    start_Flight(runs[1], root.dir, "base_again", base, kFlightScript);
    for (size_t i = 0; i < rows.size(); i++) {
        SettingsRecord s = base;
        rows[i].change(s);
        start_Flight(runs[i + 2], root.dir, rows[i].name, s, kFlightScript);
    }
    // The automatic lock wants a target ahead: the gunnery sortie's.
    FlightRun sortie, sortie_no_lock;
    SettingsRecord no_lock = base;
    no_lock.auto_lock = 0;
    start_Flight(sortie, root.dir, "sortie", base, kSortieScript, "C29M1");
    start_Flight(sortie_no_lock, root.dir, "sortie_no_lock", no_lock, kSortieScript, "C29M1");
    for (FlightRun& run : runs) finish_Flight(run);
    finish_Flight(sortie);
    finish_Flight(sortie_no_lock);
    for (const FlightRun& run : runs) {
        ASSERT_TRUE(run.result.exited) << run.dir << "\n" << run.result.output;
        ASSERT_EQ(run.result.exit_code, 0) << run.dir << "\n" << run.result.output;
        ASSERT_GT(run.ticks.size(), 1150u) << run.dir;
    }
    const FlightRun& b = runs[0];
    ASSERT_EQ(read_Bytes(b.dir + "/trace.txt"), read_Bytes(runs[1].dir + "/trace.txt"));
    ASSERT_EQ(test_DifferingPixels(frame(b, "ground"), frame(runs[1], "ground")), 0);
    for (size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(rows[i].name);
        rows[i].check(runs[i + 2], b);
    }
    // With the lock on, the helicopter ahead is taken as the target and its
    // readout shows below the fuel gauge; the flights are the same.
    for (const FlightRun* run : {&sortie, &sortie_no_lock}) {
        ASSERT_TRUE(run->result.exited) << run->dir << "\n" << run->result.output;
        ASSERT_EQ(run->result.exit_code, 0) << run->dir << "\n" << run->result.output;
    }
    EXPECT_EQ(read_Bytes(sortie.dir + "/trace.txt"), read_Bytes(sortie_no_lock.dir + "/trace.txt"));
    const PlatRgbaImage locked = frame(sortie, "lock"), unlocked = frame(sortie_no_lock, "lock");
    EXPECT_GT(test_DifferingPixels(locked, unlocked, 460, 340), 200) << "the target's readout";
}

// A player changes options on both pages and quits; the file holds them;
// a second start shows them on the pages and keeps them; the next flight
// flies by them.
TEST_F(OptionsProgram, MenuChangesAreSavedSurviveARestartAndChangeTheNextFlight) {
    Point tracks[OPTION_SLIDERS] = {};
    // Page 1: texture detail back, the sound knob's increase arrow, the
    // sound and detail tracks pressed at their left ends, page 2.
    const std::vector<Point> p1 = page_Points(mopt_Enter, mopt_Leave, Page1Buttons, {113, 108, 110}, tracks);
    const Point detail_track = tracks[SLIDER_DETAIL], sound_track = tracks[SLIDER_SOUND];
    // Page 2: one arrow of each flight option, and the joystick forward
    // to its second button layout.
    const std::vector<uint32_t> p2_texts = {212, 200, 203, 206, 222, 225, 220};
    const std::vector<Point> p2 = page_Points(mopt2_Enter, mopt2_Leave, Page2Buttons, p2_texts);
    for (const Point& p : p1) ASSERT_GE(p.x, 0);
    for (const Point& p : p2) ASSERT_GE(p.x, 0);
    ASSERT_GE(detail_track.y, 0);
    ASSERT_GE(sound_track.y, 0);
    const Point options = menu_Point(68), quit = menu_Point(66), corner{4, 4};
    ASSERT_GE(options.x, 0);
    ASSERT_GE(quit.x, 0);

    // The intro is skipped; every screen gets a second to come in.
    std::string first = "40 key 0x20\n" + click(200, options);
    first += click(300, p1[0]);
    first += click(330, p1[1]);
    first += click(360, Point{kKnobLeft + 1, detail_track.y});
    first += click(390, Point{kKnobLeft + 1, sound_track.y});
    first += click(420, p1[1]);
    first += click(450, p1[2]);
    int t = 550;
    for (const Point& p : p2) first += click(t += 30, p);
    first += click(t + 30, corner) + std::to_string(t + 60) + " snap page2\n";
    first += std::to_string(t + 70) + " key 0x0D\n";  // Enter: to the main menu
    first += click(t + 150, quit);

    TestFolder root;
    SettingsRecord start = default_Settings();
    FlightRun base;
    start_Flight(base, root.dir, "base", start, kFlightScript);
    start.music_volume = 70000;  // a damaged file: back in range when saved
    const std::string dir = root.dir + "/menus";
    std::filesystem::create_directories(dir);
    test_LinkGameFolder(dir);
    write_Settings(dir, start);
    std::ofstream(dir + "/input.txt") << first;
    const std::vector<std::string> env = {"GYRFIN_BACKEND=headless", "GYRFIN_CLOCK=fast", "GYRFIN_INPUT=input.txt",
                                          "GYRFIN_FRAMES=.", "GYRFIN_SOUNDFONT_FALLBACK="};
    PlatProcessResult r = plat_RunProcess({dir + "/gyrfin"}, env, dir, 300000);
    ASSERT_TRUE(r.exited) << r.output;
    ASSERT_EQ(r.exit_code, 0) << r.output;
    SettingsRecord saved{};
    ASSERT_TRUE(read_Settings(dir, &saved));
    EXPECT_EQ(saved.texture_detail, 1);
    EXPECT_EQ(saved.detail_distance, 0);
    EXPECT_EQ(saved.sound_volume, 7);  // five pixels of knob
    EXPECT_EQ(saved.throttle_axis, 0);
    EXPECT_EQ(saved.rudder_steering, 1);
    EXPECT_EQ(saved.gload_effects, 1);
    EXPECT_EQ(saved.ground_effect, 0);
    EXPECT_EQ(saved.no_roll_coupling, 1);
    EXPECT_EQ(saved.auto_lock, 0);
    EXPECT_EQ(saved.realistic_gear, 1);
    EXPECT_EQ(saved.joystick, 1);
    EXPECT_EQ(saved.joystick_alt_buttons, 1);
    EXPECT_EQ(saved.music_on, 0);
    EXPECT_EQ(saved.music_volume, 65535);
    EXPECT_EQ(saved.full_screen, start.full_screen);
    const std::string after_first = read_Bytes(dir + "/gyrfin.sav");
    std::filesystem::rename(dir + "/page2.png", dir + "/page2_first.png");

    // Started again: page 2 shows the saved choices; both pages left by
    // Escape without a change keep the file as it was.
    std::string second = "40 key 0x20\n" + click(200, options) + click(300, p1[2]) + click(400, corner);
    second += "430 snap page2\n440 key 0x1B\n520 key 0x1B\n" + click(620, quit);
    std::ofstream(dir + "/input.txt") << second;
    r = plat_RunProcess({dir + "/gyrfin"}, env, dir, 300000);
    ASSERT_TRUE(r.exited) << r.output;
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(read_Bytes(dir + "/gyrfin.sav"), after_first);
    FlightRun shown;
    shown.dir = dir;
    const PlatRgbaImage page_first = frame(shown, "page2_first"), page_again = frame(shown, "page2");
    EXPECT_EQ(test_DifferingPixels(page_first, page_again), 0);

    // The next flight, on the file the menus wrote.
    FlightRun next;
    ASSERT_TRUE(read_Settings(dir, &saved));
    start_Flight(next, root.dir, "next", saved, kFlightScript);
    finish_Flight(base);
    finish_Flight(next);
    for (const FlightRun* run : {&base, &next}) {
        ASSERT_TRUE(run->result.exited) << run->dir << "\n" << run->result.output;
        ASSERT_EQ(run->result.exit_code, 0) << run->dir << "\n" << run->result.output;
        ASSERT_GT(run->ticks.size(), 1150u) << run->dir;
    }
    check_RudderSteering(next, base);
    check_RealisticGear(next, base);
    check_NoGroundEffect(next, base);
}
