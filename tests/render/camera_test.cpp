// The camera: view switching by key, the orbit and fly-by eyes, the ground
// clearance, the offsets' easing and the sound helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/input/key.h"
#include "engine/math/math3d.h"
#include "engine/system/app.h"
#include "engine/system/sysmgr.h"
#include "render/camera.h"
#include "render/flight.h"
#include "render/pak.h"
#include "render/render.h"
#include "render/terrain.h"
#include "sim/game.h"
#include "sim/level.h"

namespace {

constexpr int32_t kUnit = 0x10000;

// Numbers views from 1 by their place in ViewModes, so 0 is free to mean no view at all; the wreck
// view's 20 is index 19.
uint32_t view_Number(const ViewMode* v) { return v ? (uint32_t)(v - ViewModes) + 1 : 0; }

// A key event as the keyboard queues it: virtual key, character, flags.
KeyEvent key_Event(uint32_t code, uint8_t character = 0) {
    // The low byte keeps the whole key code, while bits 0x580 are also copied 16 places up as
    // flags. Code 0x172 gives key 0x72 with flag 0x1000000; code 0xAD gives key 0xAD with flag
    // 0x800000, because bit 0x80 lies in both masks.
    return (code & 0xFF) | (uint32_t)character << 8 | (code & 0x580) << 16;
}

// The camera's state lives in globals, so the fixture clears them before each test, and table
// tests call SetUp again for each row. Of the player's position SetUp writes only the height; a
// test that moves the player sideways keeps that move until its end.
struct CameraTest : testing::Test {
    DCB player{};
    PakModel model{};
    void SetUp() override {
        Render = RenderState{};
        Camera = CameraRecord{};
        // Clearing the record also zeroes the clearance, so the default has to be put back before
        // any update runs.
        Camera.ground_clearance = CAMERA_CLEARANCE;
        FlightDisplay = FlightDisplayRecord{};
        FlightOverlay = FlightOverlayRecord{};
        Game = GameRecord{};
        GameMode = GameModeFlags{};
        GameMode.single_player = GameMode.local_client = 1;
        Level = LevelRecord{};
        Terrain_Clear();  // flat ground at 0
        // Each entry of ViewModes remembers the step it last showed. Without this reset, a view
        // left on step 1 by an earlier row would start the next one there.
        for (ViewMode& v : ViewModes) v.step = 0;
        // These are the yaw, pitch and orbit distance that the chase view loads when it is chosen:
        // -40, 20 and 5 units. Later tests compare against them.
        Camera_SetViewOffsets(-40 * kUnit, 20 * kUnit, 0, 5 * kUnit);
        model.radius = 3 * kUnit;
        player.shape = &model;
        // At 100 units above the flat ground the clearance does not disturb the orbit tests; tests
        // of the clearance lower the player to 0 themselves.
        player.position[1] = 100 * kUnit;
        player.side_flags = 2;
        Level.player = &player;
        FlightDisplay_ResetForMission();
        Camera_StartMission(&player);
    }
    void TearDown() override {
        // Level.player points into this fixture, which is destroyed after the test, so the global
        // must not keep it.
        Level = LevelRecord{};
        Render = RenderState{};
        GameMode = GameModeFlags{};
    }
    // A key as the controls hand it over, then the frame's end.
    void press(uint32_t code) {
        // The key handler only records the wanted view in Render.view_mode, and Camera_SwitchView
        // applies it. An ignored key leaves the request null, and then no switch happens.
        FlightDisplay_HandleKey(key_Event(code));
        if (Render.view_mode) Camera_SwitchView();
    }
    double distance_ToEye(const DCB& o) const {
        double d = 0;
        for (int i = 0; i < 3; i++) {
            // The position is widened to double before the subtraction, so two far apart 32-bit
            // coordinates cannot overflow.
            double v = ((double)o.position[i] - Render.eye[i]) / kUnit;
            d += v * v;
        }
        return std::sqrt(d);
    }
};

// Each row starts in the first view. A previous of 0 in a step means that view_previous must still
// be what it was before the row. In the page row, key 0x21 leaves view 3 for 9, then 0xA1 goes to
// 12 but keeps 3 as the previous view, so a second 0xA1 lands on 3 and not on 9.
TEST_F(CameraTest, ViewKeysSwitchCycleAndReturnAsTheirFlagsSay) {
    struct Step {
        uint32_t key;
        uint32_t view, step, previous;
        uint32_t flags;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"F2 twice alternates its two steps",
         {{0x71, 2, 0, 1, 0x2381}, {0x71, 2, 1, 2, 0x2380}, {0x71, 2, 0, 2, 0x2381}}},
        {"F5 twice returns to the view shown before it",
         {{0x72, 3, 0, 1, 0x4810}, {0x74, 15, 0, 3, 0x1317}, {0x74, 3, 0, 3, 0x4810}}},
        {"a cockpit page key twice returns",
         {{0x73, 4, 0, 1, 0}, {0x24, 8, 0, 4, 0x1108}, {0x24, 4, 0, 4, 0}}},
        {"a cockpit page after another returns past both",
         {{0x72, 3, 0, 1, 0x4810}, {0x21, 9, 0, 3, 0x1108}, {0xA1, 12, 0, 3, 0x1108}, {0xA1, 3, 0, 3, 0x4810}}},
        {"the extended Insert and the keypad Left pick the same page",
         {{0xAD, 10, 0, 1, 0x1108}, {0x25, 1, 0, 1, 0x2315}}},
        {"F7 and F8 without a missile or an end view do nothing",
         {{0x72, 3, 0, 1, 0x4810}, {0x76, 3, 0, 1, 0x4810}, {0x77, 3, 0, 1, 0x4810}}},
        {"F1 in the first view stays in its one step", {{0x70, 1, 0, 1, 0x2315}}},
        {"a key with Shift is no view key", {{0x172, 1, 0, 0, 0x2315}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const ViewMode* before_previous = Render.view_previous;
        for (const Step& s : c.steps) {
            press(s.key);
            SCOPED_TRACE(testing::Message() << "after key 0x" << std::hex << s.key);
            EXPECT_EQ(view_Number(Render.current_view), s.view);
            EXPECT_EQ(Render.current_view->step, s.step);
            if (s.previous) EXPECT_EQ(view_Number(Render.view_previous), s.previous);
            else EXPECT_EQ(Render.view_previous, before_previous);
            EXPECT_EQ(Render.view_flags, s.flags);
            EXPECT_EQ(Render.view_mode, nullptr) << "the request is applied";
        }
    }
}

TEST_F(CameraTest, ReturningFromATemporaryViewKeepsTheLiveOffsets) {
    press(0x72);  // F3: its offsets come from its record
    EXPECT_EQ(Render.view_yaw, -40 * kUnit);
    EXPECT_EQ(Render.view_pitch, 20 * kUnit);
    // The value differs from the -40 units in the record, so a load by either of the next two
    // switches would show. The same goes for the distance of 9 units against the stored 5.
    Render.view_yaw = 0x123456;  // looked around, not yet saved by a tick
    Render.orbit_distance = 9 * kUnit;
    press(0x24);
    EXPECT_EQ(Render.view_yaw, 0x123456) << "a temporary view does not load offsets";
    press(0x24);
    EXPECT_EQ(view_Number(Render.current_view), 3u);
    EXPECT_EQ(Render.view_yaw, 0x123456);
    EXPECT_EQ(Render.orbit_distance, 9 * kUnit);
    EXPECT_EQ(Camera.returning, 0) << "the return is over";
    // Chosen afresh, the view loads what its record holds.
    press(0x73);
    press(0x72);
    EXPECT_EQ(Render.view_yaw, -40 * kUnit);
}

// A view without a subject makes the update look for another one, and that search must end even
// when no view has a subject. Both rows finish in view 1; they differ in whether there is an
// object to look at.
TEST_F(CameraTest, AViewWithoutASubjectNeverHangsTheTick) {
    struct Case {
        const char* name;
        bool player_views;  // the first view keeps its subject
        uint32_t expect_view;
    } cases[] = {
        {"the current view lost its subject: back to the first view", true, 1},
        {"no view has a subject: the eye stays where it was", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        press(0x72);
        Camera_Update();
        // Taken after one update, so the eye has a real position that the second update could
        // wrongly change.
        int32_t eye[3] = {Render.eye[0], Render.eye[1], Render.eye[2]};
        Camera_View(VIEW_CHASE)->subject = nullptr;
        if (!c.player_views)
            for (ViewMode& v : ViewModes) v.subject = nullptr;
        Camera_Update();
        EXPECT_EQ(view_Number(Render.current_view), c.expect_view);
        if (c.player_views) {
            EXPECT_EQ(Render.view_object, &player);
        } else {
            EXPECT_EQ(Render.view_object, nullptr);
            EXPECT_EQ(Camera.subject, nullptr);
            for (int i = 0; i < 3; i++) EXPECT_EQ(Render.eye[i], eye[i]);
        }
    }
}

// The views hold plain pointers to objects, so an object that goes away has to be removed from
// each of them, including those no key selects. Only matching subjects are cleared: the cockpit
// keeps the player and is what the current view falls back to.
TEST_F(CameraTest, AForgottenObjectLeavesEveryViewAndTheCurrentOneFallsBack) {
    DCB missile{};
    missile.position[2] = 50 * kUnit;
    missile.state_flags = 8;
    Camera_View(VIEW_MISSILE)->subject = &missile;
    Camera_View(VIEW_WRECK)->subject = &missile;
    press(0x76);  // F7 now has a subject
    ASSERT_EQ(view_Number(Render.current_view), 6u);
    Camera_ForgetObject(&missile);
    EXPECT_EQ(Camera_View(VIEW_MISSILE)->subject, nullptr);
    EXPECT_EQ(Camera_View(VIEW_WRECK)->subject, nullptr) << "unkeyed views forget it too";
    EXPECT_EQ(view_Number(Render.current_view), 1u);
    EXPECT_EQ(Camera_View(VIEW_COCKPIT)->subject, &player);
    press(0x76);
    EXPECT_EQ(view_Number(Render.current_view), 1u) << "F7 is ignored again";
}

// The lower limit follows the model: radius 3 plus 0.5 makes 3.5 units, so both 1.0 and 0 are
// raised to it. The limited value is written back to orbit_distance, not just used for the eye.
TEST_F(CameraTest, OrbitDistanceIsKeptBetweenTheSubjectsSizeAndItsLimit) {
    struct Case {
        int32_t distance, expect;
    } cases[] = {
        {200 * kUnit, CAMERA_ORBIT_MAX},
        {104 * kUnit, 104 * kUnit},
        {20 * kUnit, 20 * kUnit},
        {kUnit, 3 * kUnit + kUnit / 2},  // the radius plus 0.5
        {0, 3 * kUnit + kUnit / 2},
    };
    press(0x72);
    for (const Case& c : cases) {
        Render.orbit_distance = c.distance;
        // Marks the eye as not yet placed, so its height is taken directly. Otherwise it would
        // ease by an eighth, and the measured distance would lag behind the new one.
        Render.camera_placed = 0;
        Camera_Update();
        EXPECT_EQ(Render.orbit_distance, c.expect) << c.distance;
        EXPECT_NEAR(distance_ToEye(player), c.expect / 65536.0, 0.01) << "the eye is that far from the subject";
    }
}

TEST_F(CameraTest, OrbitEyeHeightTakesTheFirstTickAndThenEasesByEighths) {
    press(0x72);
    Camera_Update();
    int32_t y0 = Render.eye[1];
    player.position[1] += 80 * kUnit;
    Camera_Update();
    EXPECT_EQ(Render.eye[1], y0 + 10 * kUnit) << "an eighth of the 80 units";
    Camera_Update();
    // After the first step 70 of the 80 units remain, and an eighth of that is 8.75 units.
    EXPECT_EQ(Render.eye[1], y0 + 10 * kUnit + (70 * kUnit >> 3));
    // The view looks at the subject: it lies on the view's axis.
    Vec3 d = {player.position[0] - Render.eye[0], player.position[1] - Render.eye[1],
              player.position[2] - Render.eye[2]};
    // Turns the offset from world axes into view axes. A subject in the middle of the view then
    // has a positive z, with x and y close to zero; a fiftieth of z allows a little over one
    // degree, even though the eye height still lags.
    Camera_UseInverseRotation();
    Math_RotateY(&d, &d);
    Math_RotateX(&d, &d);
    Math_RotateZ(&d, &d);
    EXPECT_GT(d.z, 0);
    EXPECT_LT(std::abs(d.x), d.z / 50);
    EXPECT_LT(std::abs(d.y), d.z / 50);
    // A new switch takes the height directly again.
    press(0x73);
    press(0x72);
    Camera_Update();
    int32_t settled = Render.eye[1];
    Render.camera_placed = 0;
    Camera_Update();
    EXPECT_EQ(Render.eye[1], settled);
}

// The eye stands still while the subject flies past. After a move of 2800 units it is at most 2950
// away and stays; after 3100 it is out of range. The release takes two ticks: the first only
// clears camera_placed, and the next one places the eye anew.
TEST_F(CameraTest, FlyByEyeIsPlacedAheadAndPlacedAgainPast3000Units) {
    press(0x73);  // F4
    Camera_Update();
    EXPECT_NEAR(distance_ToEye(player), 150, 0.5);
    int32_t eye[3] = {Render.eye[0], Render.eye[1], Render.eye[2]};
    player.position[0] += 2800 * kUnit;
    Camera_Update();
    for (int i = 0; i < 3; i++) EXPECT_EQ(Render.eye[i], eye[i]) << "within range the eye stays";
    player.position[0] += 300 * kUnit;
    Camera_Update();
    for (int i = 0; i < 3; i++) EXPECT_EQ(Render.eye[i], eye[i]) << "released this tick";
    EXPECT_EQ(Render.camera_placed, 0);
    Camera_Update();
    EXPECT_NEAR(distance_ToEye(player), 150, 0.5) << "placed ahead of the subject again";
}

// The wreck view raises the clearance to 3.0 for its own update and the missile's second step to
// 10.0. Each must put the default back, or the next view would float too high.
TEST_F(CameraTest, GroundClearanceOfTheWreckViewDoesNotOutliveIt) {
    // A subject on the ground seen level: the orbit eye would sit in it.
    player.position[1] = 0;
    Camera_SetViewOffsets(0, 0, 0, 10 * kUnit);
    Camera_LostAircraftView();
    ASSERT_EQ(view_Number(Render.current_view), 20u);
    Camera_Update();
    EXPECT_EQ(Render.eye[1], 3 * kUnit);
    EXPECT_EQ(Camera.ground_clearance, CAMERA_CLEARANCE);
    press(0x72);
    Camera_Update();
    EXPECT_EQ(Render.eye[1], kUnit) << "the chase view keeps 1.0";
    // The missile's orbit keeps 10.0 for its own step only.
    DCB missile{};
    missile.state_flags = 8;
    Camera_View(VIEW_MISSILE)->subject = &missile;
    press(0x76);
    // The first press selects the missile view at step 0, the second advances it to step 1, which
    // has the larger clearance.
    press(0x76);
    ASSERT_EQ(Render.current_view->step, 1);
    Camera_Update();
    EXPECT_EQ(Render.eye[1], 10 * kUnit);
    EXPECT_EQ(Camera.ground_clearance, CAMERA_CLEARANCE);
}

// Each call removes an eighth of the distance to the target: 800 loses 800 * 128 >> 10 = 100. The
// shift rounds down, so -9 loses -2 and becomes -7. A full turn is 0x2000000, so 0x1F00000 counts
// as -0x100000 and eases up to -0xE0000.
TEST_F(CameraTest, OffsetsEaseByEighthsOnTheAngleCircle) {
    struct Case {
        const char* name;
        uint32_t key;
        int32_t yaw, expect_yaw;
    } cases[] = {
        // The first view relaxes: an offset loses (offset * 128) >> 10.
        {"relaxing", 0x70, 800, 700},
        {"relaxing a negative offset", 0x70, -9, -9 - ((-9 * 128) >> 10)},
        {"relaxing past a half turn takes the short way", 0x70, 0x1F00000, -0x100000 + 0x20000},
        // The look-right glance eases toward a quarter turn.
        {"glancing", 0x6A, 0, 0x800000 >> 3},
        {"glancing from past the target", 0x6A, 0x900000, 0x900000 - (0x100000 >> 3)},
        // The chase view neither relaxes nor glances.
        {"orbiting", 0x72, 800, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.key != 0x70) press(c.key);
        Camera_Update();  // the glance target is set by the step
        // Written after the update, so that neither the switch nor the step can replace the
        // starting value.
        Render.view_yaw = c.yaw;
        Camera_EaseOffsets();
        EXPECT_EQ(Render.view_yaw, c.expect_yaw);
    }
}

// One call moves the orbit by a sixteenth of a unit, so S takes 10.0 to 9.9375; Ctrl adds 2.0 and
// gives 7.9375.
TEST_F(CameraTest, HeldKeysMoveTheOrbitOnlyInViewsThatAllowIt) {
    struct Case {
        const char* name;
        uint32_t key;
        uint8_t s, x, ctrl;
        uint8_t blocked;
        int32_t expect;
    } cases[] = {
        {"S closes in", 0x72, 1, 0, 0, 0, 10 * kUnit - kUnit / 16},
        {"X backs off", 0x72, 0, 1, 0, 0, 10 * kUnit + kUnit / 16},
        {"with Ctrl 2.0 more", 0x72, 1, 0, 1, 0, 8 * kUnit - kUnit / 16},
        {"a page that blocks the keys", 0x72, 1, 0, 0, 1, 10 * kUnit},
        {"the fly-by has no orbit keys", 0x73, 1, 0, 0, 0, 10 * kUnit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        press(c.key);
        Render.orbit_distance = 10 * kUnit;
        // Keyboard is not among the globals SetUp resets, so keys held in one row would still be
        // down in the next.
        std::memset(Keyboard.key_down, 0, sizeof Keyboard.key_down);
        Keyboard.key_down['S'] = c.s;
        Keyboard.key_down['X'] = c.x;
        Keyboard.key_down[0x11] = c.ctrl;
        FlightDisplay.page_blocks_keys = c.blocked;
        FlightDisplay_HandleHeldKeys();
        EXPECT_EQ(Render.orbit_distance, c.expect);
    }
    std::memset(Keyboard.key_down, 0, sizeof Keyboard.key_down);
}

// The volume is 256 less the distance rounded to whole units, held between 0 and 256: 0x7FFF
// rounds to 0 and 0x8000 to 1. Camera_SoundLevel gives the same value but stops at 255.
TEST(CameraSound, VolumeFallsWithDistance) {
    struct Case {
        int32_t distance, volume;
    } cases[] = {
        {0, 256}, {0x7FFF, 256}, {0x8000, 255}, {100 * kUnit, 156}, {128 * kUnit, 128},
        {256 * kUnit, 0}, {1000 * kUnit, 0}, {-kUnit, 256},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Camera_VolumeFromDistance(c.distance), c.volume) << c.distance;
        EXPECT_EQ(Camera_SoundLevel(c.distance), std::min(c.volume, 255)) << c.distance;
    }
}

// The pan divides a turn into 256 steps: 0 ahead, 64 toward -x, 128 behind, 192 toward +x. A view
// yaw of 0x800000 adds 64, so +x becomes 192 + 64 = 256, which wraps to 0. Below one unit of
// distance the direction is ignored and the pan is 0.
TEST(CameraSound, PanTurnsWithTheView) {
    struct Case {
        const char* name;
        int32_t view_yaw;
        int32_t dx, dz, distance;
        int32_t pan;
    } cases[] = {
        {"ahead", 0, 0, 10 * kUnit, 10 * kUnit, 0},
        {"along +x", 0, 10 * kUnit, 0, 10 * kUnit, 192},
        {"along -x", 0, -10 * kUnit, 0, 10 * kUnit, 64},
        {"behind", 0, 0, -10 * kUnit, 10 * kUnit, 128},
        {"closer than one unit", 0, 10 * kUnit, 0, kUnit - 1, 0},
        {"ahead of a view turned toward +x", 0x800000, 10 * kUnit, 0, 10 * kUnit, 0},
        {"behind a view turned toward +x", 0x800000, -10 * kUnit, 0, 10 * kUnit, 128},
    };
    for (const Case& c : cases) {
        Camera_SetViewAngles(c.view_yaw, 0, 0);
        EXPECT_EQ(Camera_PanFromOffset(c.dx, 0, c.dz, c.distance), c.pan) << c.name;
        EXPECT_EQ(Camera_SoundPan(c.dx, 0, c.dz, c.distance), c.pan) << c.name;
    }
    // These tests have no fixture to clean up after them, so the view angles are set back by hand.
    Camera_SetViewAngles(0, 0, 0);
}

}  // namespace
