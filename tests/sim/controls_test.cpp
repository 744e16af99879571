// The player controls: the key table with its Shift, Ctrl and extended
// codes, one command per tick, pages that take the keys, the held keys and
// the joystick (also one plugged in while flying), the throttle lever, and
// every command of the command table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/math/fixed.h"
#include "platform/plat_input.h"
#include "sim/mission.h"
#include "sim/relations.h"
#include "sim/weapons.h"
#include "tests/sim/flight_support.h"

namespace flight_test {
namespace {

// The tests call the control functions themselves on the fixture's aircraft a. Sampling fills the
// Controls record, and Controls_FlyAircraft or Controls_ApplyToAircraft then acts on it, so a test
// can also write Controls directly and leave the devices out.
struct Controls_ : FlightFixture {
    // The sample of one tick with the keys pressed before it.
    void Sample() {
        // The tick moves before the devices are sampled because the joystick axes are read by tick
        // number; samples taken on a standing tick could leave old axis values in place.
        Client.tick++;
        Controls_SampleDevices();
        Controls_ReadKeys();
    }
};

// ---- Key table ---------------------------------------------------------------------

TEST_F(Controls_, EveryKeyOfTheTableGivesItsCommandOrFlag) {
    // last_key is the key's code with 0x100 added for Shift and 0x400 for Ctrl, and the extended
    // End has 0x80 added to the code itself: Shift+9 is 0x39 + 0x100 = 0x139, End is 0x23 + 0x80 =
    // 0xA3. A row marked as a char test matches on the low byte alone, so Shift+Space (0x120)
    // still fires. A code test compares the whole value, so Shift+G (0x147) misses the gear's
    // 0x47.
    struct Case {
        const char* what;
        uint32_t vk;
        bool shift, ctrl;
        uint8_t command, flags;
        uint16_t last_key;
    } cases[] = {
        {"Space", VK_SPACE, false, false, 0, INPUT_FIRE, 0x20},
        {"Shift+Space (char test)", VK_SPACE, true, false, 0, INPUT_FIRE, 0x120},
        {"G", 'G', false, false, 0, INPUT_GEAR, 0x47},
        {"Shift+G (code test)", 'G', true, false, 0, 0, 0x147},
        {"B", 'B', false, false, 0, INPUT_AIRBRAKE_KEY, 0x42},
        {"A", 'A', false, false, 1, 0, 0x41},
        {"Ctrl+A (char test)", 'A', false, true, 1, 0, 0x441},
        {"L", 'L', false, false, 2, 0, 0x4C},
        {";", 0xBA, false, false, 3, 0, 0xBA},
        {"1", '1', false, false, 4, 0, 0x31},
        {"2", '2', false, false, 5, 0, 0x32},
        {"3", '3', false, false, 6, 0, 0x33},
        {"4", '4', false, false, 7, 0, 0x34},
        {"5", '5', false, false, 8, 0, 0x35},
        {"6", '6', false, false, 9, 0, 0x36},
        {"7", '7', false, false, 10, 0, 0x37},
        {"8", '8', false, false, 11, 0, 0x38},
        {"9", '9', false, false, 12, 0, 0x39},
        {"Shift+9 (char test)", '9', true, false, 12, 0, 0x139},
        {"0", '0', false, false, 13, 0, 0x30},
        {"Backspace", VK_BACK, false, false, 14, 0, 0x08},
        {"[", 0xDB, false, false, 15, 0, 0xDB},
        {"]", 0xDD, false, false, 16, 0, 0xDD},
        {"Enter", VK_RETURN, false, false, 17, 0, 0x0D},
        {"'", 0xDE, false, false, 18, 0, 0xDE},
        {"`", 0xC0, false, false, 18, 0, 0xC0},
        {"Tab", VK_TAB, false, false, 19, 0, 0x09},
        {"Shift+Tab", VK_TAB, true, false, 20, 0, 0x109},
        {"Ctrl+Tab", VK_TAB, false, true, 20, 0, 0x409},
        {"N", 'N', false, false, 21, 0, 0x4E},
        {"Shift+N", 'N', true, false, 36, 0, 0x14E},
        {"Ctrl+N", 'N', false, true, 0, 0, 0x44E},
        {"H", 'H', false, false, 22, 0, 0x48},
        {"J", 'J', false, false, 0, 0, 0x4A},
        {"Ctrl+J", 'J', false, true, 23, 0, 0x44A},
        {"R", 'R', false, false, 24, 0, 0x52},
        {"C", 'C', false, false, 25, 0, 0x43},
        {"End (extended)", VK_END, false, false, 32, 0, 0xA3},
        {"=", 0xBB, false, false, 33, 0, 0xBB},
        {"-", 0xBD, false, false, 34, 0, 0xBD},
        {"F", 'F', false, false, 35, 0, 0x46},
        {"Shift+F", 'F', true, false, 0, 0, 0x146},
        {"Q (not in the table)", 'Q', false, false, 0, 0, 0x51},
    };
    // The rows share one fixture with no reset between them, so a row that expects zero also shows
    // that the key before it left nothing behind: Ctrl+N must give 0 right after Shift+N gave 36.
    for (const Case& c : cases) {
        Press(c.vk, c.shift, c.ctrl);
        Sample();
        EXPECT_EQ(Controls.command, c.command) << c.what;
        EXPECT_EQ(Controls.flags, c.flags) << c.what;
        EXPECT_EQ(Controls.last_key, c.last_key) << c.what;
        // last_char drops the Shift and Ctrl bits but keeps the extended one: 0x409 for Ctrl+Tab
        // becomes 0x09, while End stays 0xA3.
        EXPECT_EQ(Controls.last_char, c.last_key & 0xFF) << c.what;
    }
    // The keypad's End (not extended) is the same command.
    key_PushEvent(VK_END, 0);
    // Pushed with 0 as its second argument, End keeps its plain code 0x23 instead of 0xA3, so the
    // table has to know both codes for command 32.
    Sample();
    EXPECT_EQ(Controls.command, 32);
    EXPECT_EQ(Controls.last_char, 0x23);
}

// The keys are handled in the order they were pressed. A writes command 1 and 2 overwrites it with
// 5, while the flags of G and Space are joined by OR, so neither is lost to a command pressed
// between them.
TEST_F(Controls_, TheLaterOfTwoCommandsInOneTickActsAndFlagsGather) {
    Press('A');
    Press('G');
    Press('2');
    Press(VK_SPACE);
    Sample();
    EXPECT_EQ(Controls.command, 5);
    EXPECT_EQ(Controls.flags, INPUT_GEAR | INPUT_FIRE);
    // The next tick starts empty.
    Sample();
    // No key was pushed for this sample, so both fields must have been cleared; a command that
    // stayed would act again on each tick.
    EXPECT_EQ(Controls.command, 0);
    EXPECT_EQ(Controls.flags, 0);
}

// Space is put into key_down and stays held for the whole test, so each check of the flags also
// tells whether held fire gets through, without a new key event.
TEST_F(Controls_, AnOpenPageTakesTheKeysButEveryKeyReachesTheDisplay) {
    FlightDisplay_OpenPage(PAGE_QUIT_PROMPT);
    Keyboard.key_down[VK_SPACE] = 1;
    Press('A');
    Press('G');
    Sample();
    EXPECT_EQ(Controls.command, 0);
    EXPECT_EQ(Controls.flags, 0) << "no fire either while a page is open";
    EXPECT_TRUE(FlightDisplay_PageIs(PAGE_QUIT_PROMPT));
    // Escape reaches the page, which closes.
    Press(VK_ESCAPE);
    // The page is closed within this sample, yet the commands are only tried again with the next
    // one.
    Sample();
    EXPECT_EQ(FlightDisplay.page, nullptr);
    Press('A');
    Sample();
    EXPECT_EQ(Controls.command, 1);
    // This fire flag comes from the Space held since the start of the test: it returns as soon as
    // the page is gone.
    EXPECT_EQ(Controls.flags, INPUT_FIRE);
    // A page that blocks the keys stops them too.
    FlightDisplay.page_blocks_keys = 1;
    // Here no page is open, only the blocking mark is set, and it must stop both the pressed A and
    // the held Space.
    Press('A');
    Sample();
    EXPECT_EQ(Controls.command, 0);
    EXPECT_EQ(Controls.flags, 0);
}

// A held key gives full deflection at once: 127 for roll and rudder, 1023 for pitch, with Up and
// Left negative. Ctrl silences the arrows but not the rudder keys, which is why Ctrl+Delete still
// gives -127.
TEST_F(Controls_, HeldKeysMoveTheAxesUnlessCtrlIsHeld) {
    struct Case {
        const char* what;
        uint32_t vk;
        bool ctrl;
        int16_t roll, pitch, rudder;
    } cases[] = {
        {"Up", VK_UP, false, 0, -1023, 0},         {"Down", VK_DOWN, false, 0, 1023, 0},
        {"Left", VK_LEFT, false, -127, 0, 0},      {"Right", VK_RIGHT, false, 127, 0, 0},
        {"Ctrl+Up", VK_UP, true, 0, 0, 0},         {"Ctrl+Left", VK_LEFT, true, 0, 0, 0},
        {"Delete", VK_DELETE, false, 0, 0, -127},  {"Page Down", VK_NEXT, false, 0, 0, 127},
        {"Ctrl+Delete", VK_DELETE, true, 0, 0, -127},
    };
    for (const Case& c : cases) {
        // Ctrl is written before the sample, since the axes depend on its state at the moment the
        // devices are read.
        Keyboard.key_down[VK_CONTROL] = c.ctrl;
        Hold(c.vk, true);
        Sample();
        EXPECT_EQ(Controls.roll_axis, c.roll) << c.what;
        EXPECT_EQ(Controls.pitch_axis, c.pitch) << c.what;
        EXPECT_EQ(Controls.rudder_axis, c.rudder) << c.what;
        Hold(c.vk, false);
        Keyboard.key_down[VK_CONTROL] = 0;
        Sample();
        // The OR of the three axes is zero only if each of them is zero, so one check covers them
        // all: an axis must fall back on the first sample after its key is let go.
        EXPECT_EQ(Controls.roll_axis | Controls.pitch_axis | Controls.rudder_axis, 0) << c.what;
    }
    // The keypad's Delete (not extended) works too.
    Keyboard.key_down[VK_DELETE] = 1;
    // The key is set under its plain code, without Hold, and must move the rudder just as the
    // extended key did in the table above.
    Sample();
    EXPECT_EQ(Controls.rudder_axis, -127);
    Keyboard.key_down[VK_DELETE] = 0;
}

// Held fire is read from the state of the key, not from its press event: no event is pushed here,
// yet the flag is set, and it is gone on the first sample after the release.
TEST_F(Controls_, HeldFireComesFromSpaceOrTheFirstButton) {
    Keyboard.key_down[VK_SPACE] = 1;
    Sample();
    EXPECT_EQ(Controls.flags, INPUT_FIRE);
    Keyboard.key_down[VK_SPACE] = 0;
    Sample();
    EXPECT_EQ(Controls.flags, 0);
}

// ---- Joystick ---------------------------------------------------------------------

struct Stick : Controls_ {
    // The test's own copy of the stick. Move changes its axes and buttons and hands the whole
    // record to the platform again, so present, set once in SetUp, stays set.
    PlatJoyFake fake;
    void SetUp() override {
        // The order matters. The platform must run before the fake stick is given to it, and the
        // stick must be there before joy_InitDefault looks for one. level_SetupControls comes
        // last, when the stick is known and switched on in the settings.
        Controls_::SetUp();
        PlatOptions o;
        o.fast_clock = true;
        ASSERT_TRUE(plat_InitWith(o));
        fake.present = true;
        plat_SetFakeJoystick(fake);
        joy_InitDefault();
        Settings.joystick = 1;
        level_SetupControls();
    }
    // Undone in the reverse order of SetUp. The default PlatJoyFake counts as no stick, and the
    // global Joystick record is emptied so that the next test doesn't inherit this one's axes and
    // buttons.
    void TearDown() override {
        plat_SetFakeJoystick(PlatJoyFake{});
        plat_Shutdown();
        Joystick = JoystickState{};
        Controls_::TearDown();
    }
    // The axes are raw values from 0 to 65535 with 32768 as the centre, in the order x, y, z,
    // twist. A test that names only x and y leaves the lever and twist centred and the buttons
    // released.
    void Move(uint32_t x, uint32_t y, uint32_t z = 32768, uint32_t r = 32768, uint32_t buttons = 0) {
        fake.axes[0] = x, fake.axes[1] = y, fake.axes[2] = z, fake.axes[3] = r;
        fake.buttons = buttons;
        plat_SetFakeJoystick(fake);
    }
    // Enough ticks for an axis read.
    void Settle() {
        // The axes are read on one tick in eight, so nine samples contain a read whatever tick
        // they start from.
        for (int i = 0; i < 9; i++) Sample();
    }
};

// Raw 65535 becomes roll 127 and raw 0 a pitch near -1023. The pitch is only checked against 900,
// which leaves room for rounding and scaling.
TEST_F(Stick, AxesAreReadEveryEighthTickAndScaled) {
    Move(65535, 0);
    Settle();
    EXPECT_EQ(Controls.roll_axis, 127);
    EXPECT_LT(Controls.pitch_axis, -900);
    Move(0, 65535);
    Sample();
    int16_t roll = Controls.roll_axis;
    // The new position shows only at the next axis read, so the loop samples until the roll
    // changes. It gives up after eight more ticks; the old 127 then fails the check below.
    for (int i = 0; i < 8 && Controls.roll_axis == roll; i++) Sample();
    EXPECT_LT(Controls.roll_axis, -120);
    EXPECT_GT(Controls.pitch_axis, 900);
    Settings.joystick = 0;
    // Switching the stick off in the settings acts on the very next sample; it doesn't wait for an
    // axis read.
    Sample();
    EXPECT_EQ(Controls.roll_axis, 0);
    EXPECT_EQ(Controls.pitch_axis, 0);
}

// The keys replace the stick's values only while they are down. One sample after the release the
// roll is 127 again with no new Settle, so the stick's position was not lost under the keys.
TEST_F(Stick, TheArrowKeysOverrideTheStickForTheirTick) {
    Move(65535, 0);
    Settle();
    Hold(VK_LEFT, true);
    Hold(VK_DOWN, true);
    Sample();
    EXPECT_EQ(Controls.roll_axis, -127);
    EXPECT_EQ(Controls.pitch_axis, 1023);
    Hold(VK_LEFT, false);
    Hold(VK_DOWN, false);
    Sample();
    EXPECT_EQ(Controls.roll_axis, 127);
}

TEST_F(Stick, ThrottleLeverMapsOntoMilitaryPowerAndAfterburner) {
    Settings.throttle_axis = 1;
    // Up to 100 the lever spreads over military power: the rows fit 60 + lever * 40 / 100, so
    // lever 80 gives 60 + 32 = 92. From 100 to 114 the throttle rests at 100, a dead band before
    // the afterburner, and from 115 it is 110.
    struct Case {
        uint16_t lever;
        uint8_t throttle;
    } cases[] = {{0, 60}, {80, 92}, {100, 100}, {114, 100}, {115, 110}, {127, 110}};
    for (const Case& c : cases) {
        // The throttle is set to a running value for each row, because an aircraft at 0 would
        // ignore the lever.
        a->throttle = 80;
        // The lever is written straight into the sample so that the exact edges 114 and 115 can be
        // tried without the rounding of a raw axis.
        Controls.throttle_axis = c.lever;
        Controls_FlyAircraft(a);
        EXPECT_EQ(a->throttle, c.throttle) << c.lever;
    }
    // A cut engine ignores the lever.
    a->throttle = 0;
    Controls.throttle_axis = 127;
    Controls_FlyAircraft(a);
    EXPECT_EQ(a->throttle, 0);
    // The lever from the stick's z axis: full forward, back, and past its end.
    Settings.joystick = 1;
    // The raw axis runs against the lever: 0 is full forward and gives 127, 65535 gives 0. The
    // check allows a difference of 1 for rounding.
    struct Axis {
        uint32_t z;
        uint16_t lever;
    } axes[] = {{0, 127}, {65535, 0}, {32768, 64}};
    joy_SetAxes(JOY_AXIS_X | JOY_AXIS_Y | JOY_AXIS_Z | JOY_AXIS_R);
    for (const Axis& x : axes) {
        Move(32768, 32768, x.z);
        Settle();
        EXPECT_NEAR(Controls.throttle_axis, x.lever, 1) << x.z;
    }
    Joystick.axis_z = 0x500;  // beyond the idle end
    // Marks the axes as just read, so the next sample works with the value written above instead
    // of fetching the fake stick's own z. The lever must then stop at 0 and not go negative.
    Controls.axes_tick = Client.tick;
    Sample();
    EXPECT_EQ(Controls.throttle_axis, 0);
}

// Full twist, raw 65535, gives the same 127 as a held rudder key. With the rudder setting off the
// axis is ignored on the next sample, although the stick is still twisted.
TEST_F(Stick, RudderFromTheTwistAxis) {
    Settings.rudder_axis = 1;
    joy_SetAxes(JOY_AXIS_X | JOY_AXIS_Y | JOY_AXIS_R);
    Move(32768, 32768, 32768, 65535);
    Settle();
    EXPECT_EQ(Controls.rudder_axis, 127);
    Settings.rudder_axis = 0;
    Sample();
    EXPECT_EQ(Controls.rudder_axis, 0);
}

TEST_F(Stick, AStickPluggedInWhileFlyingIsFound) {
    // SetUp has already found a stick, so it is taken away and the search is run again to start
    // this test without one.
    plat_SetFakeJoystick(PlatJoyFake{});
    joy_InitDefault();
    ASSERT_EQ(Joystick.no_joystick, 1u);
    Sample();
    EXPECT_EQ(Controls.roll_axis, 0);
    Move(65535, 32768);  // plugged in
    // A new stick isn't looked for on each tick, so the loop allows up to 60 samples and stops
    // once the roll moves.
    for (int i = 0; i < 60 && Controls.roll_axis == 0; i++) Sample();
    EXPECT_EQ(Joystick.no_joystick, 0u);
    EXPECT_EQ(Controls.roll_axis, 127);
    // The level's buttons are on it again: button 3 is a key.
    EXPECT_EQ(Joystick.button_key[3], 186u);
}

// The stick is held hard over in both halves of the test. With the look button down the aircraft's
// roll_input must stay at the 0 written before the call, and only after the release does the roll
// arrive.
TEST_F(Stick, TheLookButtonKeepsTheStickFromFlying) {
    Move(65535, 0, 32768, 32768, Game.look_button);
    Settle();
    Sample();  // the buttons are read between axis reads
    ASSERT_NE(Joystick.buttons & Game.look_button, 0u);
    a->roll_input = 0;
    Controls_FlyAircraft(a);
    EXPECT_EQ(a->roll_input, 0);
    Move(65535, 0);
    Sample();
    Controls_FlyAircraft(a);
    // The aircraft's input has the opposite sign of the sampled axis: a stick at 127 becomes a
    // roll_input of -127.
    EXPECT_EQ(a->roll_input, -127);
}

// ---- The control routine --------------------------------------------------------------

TEST_F(Controls_, TheSampleReachesTheAircraftOnTheNextTick) {
    // Sampling only fills Controls. The aircraft changes when Controls_ApplyToAircraft runs, so at
    // this point its autopilot is still 0.
    Press('A');
    Sample();
    EXPECT_EQ(a->autopilot, 0) << "not yet";
    Airborne(1000, 0.8);
    Controls_ApplyToAircraft(a);
    EXPECT_EQ(a->autopilot, 2);
    EXPECT_EQ(a->command, 1);
    // Without a control routine nothing acts, but the copies are made.
    a->control = nullptr;
    Press('A');
    Sample();
    // The 9 is a marker that the sample's 0 must overwrite. The autopilot tells the other half:
    // had the second A acted, command 1 would have switched it from 2 to 0.
    a->roll_input = 9;
    Controls_ApplyToAircraft(a);
    EXPECT_EQ(a->autopilot, 2);
    EXPECT_EQ(a->command, 1);
    EXPECT_EQ(a->roll_input, 0);
}

TEST_F(Controls_, GearAndFlapsMoveOnlyInTheAir) {
    // The gear flag is written once and Controls_FlyAircraft doesn't clear it, so each later call
    // in this test counts as another press of the key.
    Controls.flags = INPUT_GEAR;
    Controls_FlyAircraft(a);
    EXPECT_EQ(a->gear_motion, 0) << "on the ground";
    EXPECT_EQ(a->flap_motion, 0);
    Airborne(500, 0.5);
    a->gear = 0;
    a->flaps = FLIGHT_FLAPS_DOWN;
    // Sent empties the list of messages, so the triggers read below come from the next call alone.
    Sent();
    Controls_FlyAircraft(a);
    EXPECT_EQ(a->gear_motion, 1);
    EXPECT_EQ(a->flap_motion, -1);
    std::vector<std::pair<uint16_t, uint16_t>> t = Triggers();
    // One press moves both: gear and flaps start down, the gear goes up with motion 1 and the
    // flaps with motion -1. Each sends its own trigger, ids 1 and 5 here and ids 0 and 4 on the
    // way back.
    std::vector<std::pair<uint16_t, uint16_t>> want = {{0, 1}, {0, 5}};
    EXPECT_EQ(t, want);
    // In motion they are left alone.
    Controls_FlyAircraft(a);
    // Both motions are still set from the last call, so this press neither turns them round nor
    // sends a trigger.
    EXPECT_EQ(a->gear_motion, 1);
    EXPECT_TRUE(Triggers().empty());
    // Up: down again.
    a->gear = FLIGHT_GEAR_UP, a->gear_motion = 0;
    a->flaps = 0, a->flap_motion = 0;
    Controls_FlyAircraft(a);
    EXPECT_EQ(a->gear_motion, -1);
    EXPECT_EQ(a->flap_motion, 1);
    want = {{0, 0}, {0, 4}};
    EXPECT_EQ(Triggers(), want);
    // Damaged flaps stay; realistic gear refuses at 250 knots.
    a->gear_motion = a->flap_motion = 0;
    OwnAircraft.damage[DAMAGE_FLAPS] = 1;
    Controls_FlyAircraft(a);
    EXPECT_EQ(a->flap_motion, 0);
    // The damage holds only the flaps; the gear still answers the same press.
    EXPECT_EQ(a->gear_motion, -1);
    a->gear_motion = 0;
    Settings.realistic_gear = 1;
    // The speed is 16.16 fixed point with whole knots in the upper half. The gear is up here, so
    // it is the lowering that is refused, and exactly 250 is already too fast.
    OwnAircraft.ias = 250 << 16;
    Controls_FlyAircraft(a);
    EXPECT_EQ(a->gear_motion, 0);
}

// The airbrake is out just as long as B is down in key_down. The INPUT_AIRBRAKE_KEY flag is not
// set anywhere in this test, so the flag is not what moves it.
TEST_F(Controls_, TheAirbrakeFollowsTheBKey) {
    Keyboard.key_down['B'] = 1;
    Controls_FlyAircraft(a);
    EXPECT_EQ(a->airbrake, FLIGHT_AIRBRAKE_OUT);
    Keyboard.key_down['B'] = 0;
    Controls_FlyAircraft(a);
    EXPECT_EQ(a->airbrake, 0);
    OwnAircraft.damage[DAMAGE_AIRBRAKE] = 1;
    Keyboard.key_down['B'] = 1;
    Controls_FlyAircraft(a);
    EXPECT_EQ(a->airbrake, 0) << "a damaged airbrake keeps its state";
}

// The count is global because a fire routine gets only the aircraft and has no place for a test's
// own state. The test must zero it before use.
int g_fired = 0;
void count_Fire(DCB*) { g_fired++; }

TEST_F(Controls_, TheTriggerFiresOnlyWithTheGearUp) {
    g_fired = 0;
    a->fire_override = count_Fire;
    Controls.flags = INPUT_FIRE;
    Controls_FlyAircraft(a);
    EXPECT_EQ(g_fired, 0) << "gear down";
    // Airborne leaves the gear up, and this alone lets the same fire flag through.
    Airborne(500, 0.8);
    Controls_FlyAircraft(a);
    EXPECT_EQ(g_fired, 1);
    OwnAircraft.damage[DAMAGE_WEAPONS] = 1;
    Controls_FlyAircraft(a);
    EXPECT_EQ(g_fired, 2) << "the override fires even with the weapons damaged";
}

// This routine ignores the rest of the command table: 17, the lock command in normal flight, must
// leave the mission running, and 26 ends it.
TEST_F(Controls_, TheEndOfFlightRoutineOnlyEndsOnItsCommand) {
    Controls.command = 17;
    Controls_EndFlight(a);
    EXPECT_EQ(Game.mission_end, MISSION_RUNNING);
    Controls.command = 26;
    Controls_EndFlight(a);
    EXPECT_EQ(Game.mission_end, MISSION_LEAVE);
}

// Each field gets a value other than its reset value first, so that a field the reset skipped
// would show.
TEST_F(Controls_, TheResetZeroesTheSample) {
    Controls.command = 5;
    Controls.flags = 3;
    Controls.roll_axis = 9;
    Controls.axes_tick = 77;
    Controls.lock_target = a;
    Controls_Reset();
    EXPECT_EQ(Controls.command, 0);
    EXPECT_EQ(Controls.flags, 0);
    EXPECT_EQ(Controls.roll_axis, 0);
    EXPECT_EQ(Controls.axes_tick, 0u);
    EXPECT_EQ(Controls.lock_target, nullptr);
    // The two category lists are not zeroed but filled with their starting values, four bytes
    // each. Changing a default in the reset means changing it here too.
    const uint8_t cycle[4] = {1, 1, 1, 2}, lock[4] = {1, 1, 1, 0x40};
    EXPECT_EQ(std::memcmp(Controls.cycle_categories, cycle, 4), 0);
    EXPECT_EQ(std::memcmp(Controls.lock_categories, lock, 4), 0);
}

// ---- The command table --------------------------------------------------------------------

TEST_F(Controls_, EveryCommandDoesWhatItsRowSays) {
    static uint8_t route[4 * MISSION_WAYPOINT_SIZE];
    // Only the addresses of these two records matter: the rows compare pointers to see which one
    // was chosen.
    DCB other{}, third{};
    // The list has two entries, and the rows start at the first. One step on and one step back
    // with a wrap therefore both end at third, while taking the first target gives other.
    DCB* bomb_list[2] = {&other, &third};
    // One row is one command. before changes the common starting state, check looks at the result,
    // and triggers holds the exact (kind, id) pairs the command must send. The lambdas capture the
    // locals by reference, so they may only run inside this test.
    struct Case {
        const char* what;
        uint8_t command;
        std::function<void()> before;
        std::function<void()> check;
        std::vector<std::pair<uint16_t, uint16_t>> triggers;
    } cases[] = {
        {"1 autopilot to the waypoint", 1, [&] { a->autopilot = 1; }, [&] { EXPECT_EQ(a->autopilot, 2); }, {}},
        {"1 and off again", 1, [&] { a->autopilot = 2; }, [&] { EXPECT_EQ(a->autopilot, 0); }, {}},
        {"2 wings level", 2, [&] { a->autopilot = 0; }, [&] { EXPECT_EQ(a->autopilot, 1); }, {}},
        {"2 and off again", 2, [&] { a->autopilot = 1; }, [&] { EXPECT_EQ(a->autopilot, 0); }, {}},
        {"3 back from the gun: contacts go", 3,
         [&] {
             Weapon_Select(a, 0);
             a->target = &other;
             RadarContacts.contacts[0] = &other;
             RadarContacts.count = 1;
         },
         [&] {
             // Stepping back from weapon 0 wraps to 3, the bombs. Radar contacts are no bomb
             // targets, so the contacts and the target are dropped together.
             EXPECT_EQ(a->weapon, 3);
             EXPECT_EQ(a->target, nullptr);
             EXPECT_EQ(RadarContacts.count, 0u);
         },
         {}},
        {"3 back from bombs", 3, [&] { Weapon_Select(a, 3); a->target = &other; },
         [&] {
             EXPECT_EQ(a->weapon, 2);
             EXPECT_EQ(a->target, nullptr);
         },
         {}},
        {"4 weapon 2", 4, [&] { Weapon_Select(a, 1); a->target = &other; },
         [&] {
             // Choosing a weapon by its own key sends trigger 8 plus the weapon's number: 8 for
             // the gun, 9 and 10 for weapons 1 and 2, 11 for bombs. Stepping back with command 3
             // sends none.
             EXPECT_EQ(a->weapon, 2);
             EXPECT_EQ(a->target, &other) << "kept away from bombs";
         },
         {{0, 10}}},
        {"5 weapon 1 from bombs", 5, [&] { Weapon_Select(a, 3); a->target = &other; },
         [&] {
             EXPECT_EQ(a->weapon, 1);
             EXPECT_EQ(a->target, nullptr);
         },
         {{0, 9}}},
        {"6 gun", 6, [&] { Weapon_Select(a, 2); },
         [&] {
             EXPECT_EQ(a->weapon, 0);
             EXPECT_NE(a->fire_override, nullptr) << "the gun's fire routine";
         },
         {{0, 8}}},
        {"7 bombs take the first bomb target", 7,
         [&] {
             Weapon_Select(a, 0);
             Level.level_lists[LEVEL_LIST_BOMB_TARGETS] = bomb_list;
             Level.level_list_counts[LEVEL_LIST_BOMB_TARGETS] = 2;
         },
         [&] {
             EXPECT_EQ(a->weapon, 3);
             EXPECT_EQ(a->target, &other);
             EXPECT_EQ(a->fire_override, nullptr);
             EXPECT_EQ(Camera_View(VIEW_END)->subject, &other) << "the target view follows";
         },
         {{0, 11}}},
        {"8 idle cut", 8, [&] { a->throttle = 80; }, [&] { EXPECT_EQ(a->throttle, 0); }, {}},
        {"9 throttle 60", 9, [] {}, [&] { EXPECT_EQ(a->throttle, 60); }, {}},
        {"10 throttle 70", 10, [] {}, [&] { EXPECT_EQ(a->throttle, 70); }, {}},
        {"11 throttle 80", 11, [] {}, [&] { EXPECT_EQ(a->throttle, 80); }, {}},
        {"12 throttle 90", 12, [] {}, [&] { EXPECT_EQ(a->throttle, 90); }, {}},
        {"13 throttle 100 ends the waypoint autopilot", 13, [&] { a->autopilot = 2; },
         [&] {
             // Full throttle ends autopilot mode 2 only; the next row shows that mode 1 survives
             // the same command.
             EXPECT_EQ(a->throttle, 100);
             EXPECT_EQ(a->autopilot, 0);
         },
         {}},
        {"13 keeps the wings-level autopilot", 13, [&] { a->autopilot = 1; }, [&] { EXPECT_EQ(a->autopilot, 1); }, {}},
        {"14 afterburner", 14, [] {}, [&] { EXPECT_EQ(a->throttle, 110); }, {}},
        {"15 previous contact", 15,
         [&] {
             Weapon_Select(a, 1);
             // A lock mode is set beforehand to show that stepping to another contact clears it.
             a->lock_mode = 1;
             RadarContacts.contacts[0] = &other;
             RadarContacts.contacts[1] = &third;
             RadarContacts.count = 2;
             a->target = &other;
         },
         [&] {
             EXPECT_EQ(a->target, &third) << "wraps to the last";
             EXPECT_EQ(a->lock_mode, 0);
         },
         {}},
        {"16 next contact", 16,
         [&] {
             Weapon_Select(a, 1);
             RadarContacts.contacts[0] = &other;
             RadarContacts.contacts[1] = &third;
             RadarContacts.count = 2;
             a->target = &third;
         },
         [&] { EXPECT_EQ(a->target, &other) << "wraps to the first"; }, {}},
        {"16 next bomb target", 16,
         [&] {
             Weapon_Select(a, 3);
             Level.level_lists[LEVEL_LIST_BOMB_TARGETS] = bomb_list;
             Level.level_list_counts[LEVEL_LIST_BOMB_TARGETS] = 2;
         },
         [&] { EXPECT_EQ(a->target, &third); }, {}},
        {"17 lock: nothing with the gear down", 17, [&] { a->gear = 0; a->target = &other; a->lock_mode = 1; },
         [&] { EXPECT_EQ(a->lock_mode, 1); }, {}},
        {"17 lock", 17, [&] { a->target = &other; a->lock_mode = 1; Weapon_Select(a, 2); },
         [&] {
             EXPECT_EQ(a->lock_mode, 0);
             EXPECT_EQ(Controls.lock_target, &other);
         },
         {}},
        {"17 lock: not with weapon 2 and the radar off", 17,
         [&] { a->radar_mode = 0; a->lock_mode = 1; Weapon_Select(a, 2); }, [&] { EXPECT_EQ(a->lock_mode, 1); }, {}},
        {"17 lock: weapon 1 needs no radar", 17, [&] { a->radar_mode = 0; a->lock_mode = 1; Weapon_Select(a, 1); },
         [&] { EXPECT_EQ(a->lock_mode, 0); }, {}},
        {"19 cycle: bombs take the next bomb target", 19,
         [&] {
             Weapon_Select(a, 3);
             Level.level_lists[LEVEL_LIST_BOMB_TARGETS] = bomb_list;
             Level.level_list_counts[LEVEL_LIST_BOMB_TARGETS] = 2;
         },
         [&] { EXPECT_EQ(a->target, &third); }, {}},
        {"19 cycle: missiles lock mode 1", 19, [&] { Weapon_Select(a, 1); }, [&] { EXPECT_EQ(a->lock_mode, 1); }, {}},
        {"19 cycle: not with a damaged radar", 19,
         [&] {
             // The mode starts at 0 and must still be 0, whereas the row before, with a working
             // radar, gets 1.
             Weapon_Select(a, 1);
             OwnAircraft.damage[DAMAGE_RADAR] = 1;
         },
         [&] { EXPECT_EQ(a->lock_mode, 0); }, {}},
        {"20 cycle back over the bomb targets", 20,
         [&] {
             Weapon_Select(a, 3);
             Level.level_lists[LEVEL_LIST_BOMB_TARGETS] = bomb_list;
             Level.level_list_counts[LEVEL_LIST_BOMB_TARGETS] = 2;
         },
         [&] { EXPECT_EQ(a->target, &third) << "wraps to the last"; }, {}},
        {"21 next waypoint wraps", 21, [&] { a->waypoint_current = 3; }, [&] { EXPECT_EQ(a->waypoint_current, 0u); }, {}},
        {"22 home: the last but one, autopilot on", 22, [&] { a->autopilot = 0; },
         [&] {
             // With four waypoints the last but one has index 4 - 2 = 2.
             EXPECT_EQ(a->waypoint_current, 2u);
             EXPECT_EQ(a->autopilot, 2);
         },
         {}},
        {"23 eject in a single-player game", 23,
         [] {  // the pilot object's pool
             ASSERT_EQ(Dcb_CreatePool(sizeof(DcbEffect), 8, &Client.pools.pools[CLIENT_POOL_DEBRIS], &Client.pools), 1);
         },
         [&] {
             EXPECT_EQ(FlightDisplay.ejected, 1);
             // The pool is taken out of the client's set again, so that the later rows don't run
             // with it.
             Client.pools.pools[CLIENT_POOL_DEBRIS] = DcbPool{};
         },
         {}},
        {"23 no ejecting in a network game", 23, [&] { GameMode.single_player = 0; },
         [&] { EXPECT_EQ(FlightDisplay.ejected, 0); }, {}},
        {"24 radar off", 24, [&] { a->radar_mode = 1; }, [&] { EXPECT_EQ(a->radar_mode, 0); }, {{0, 7}}},
        {"24 radar on", 24, [&] { a->radar_mode = 0; }, [&] { EXPECT_EQ(a->radar_mode, 1); }, {{0, 6}}},
        {"24 a damaged radar stays", 24, [&] { a->radar_mode = 1; OwnAircraft.damage[DAMAGE_RADAR] = 1; },
         [&] { EXPECT_EQ(a->radar_mode, 1); }, {}},
        {"26 quit", 26, [] {}, [&] { EXPECT_EQ(Game.mission_end, MISSION_LEAVE); }, {}},
        {"32 end the mission once it is decided", 32, [&] { Game.outcome = OUTCOME_SUCCESS; },
         [&] {
             EXPECT_TRUE(FlightDisplay_PageIs(PAGE_MISSION_OVER));
             EXPECT_EQ(a->control, nullptr) << "the fly-by takes over";
         },
         {}},
        {"32 not before", 32, [] {}, [&] { EXPECT_EQ(FlightDisplay.page, nullptr); }, {}},
        {"33 throttle up from idle", 33, [&] { a->throttle = 0; }, [&] { EXPECT_EQ(a->throttle, 60); }, {}},
        {"33 throttle up", 33, [&] { a->throttle = 99; }, [&] { EXPECT_EQ(a->throttle, 100); }, {}},
        {"33 throttle up stops at 100", 33, [&] { a->throttle = 100; }, [&] { EXPECT_EQ(a->throttle, 100); }, {}},
        {"33 the afterburner stays", 33, [&] { a->throttle = 110; }, [&] { EXPECT_EQ(a->throttle, 110); }, {}},
        {"34 throttle down from the afterburner", 34, [&] { a->throttle = 110; }, [&] { EXPECT_EQ(a->throttle, 100); },
         {}},
        {"34 throttle down", 34, [&] { a->throttle = 61; }, [&] { EXPECT_EQ(a->throttle, 60); }, {}},
        {"34 throttle down stops at 60", 34, [&] { a->throttle = 60; }, [&] { EXPECT_EQ(a->throttle, 60); }, {}},
        {"34 and below it", 34, [&] { a->throttle = 0; }, [&] { EXPECT_EQ(a->throttle, 0); }, {}},
        {"36 previous waypoint wraps", 36, [&] { a->waypoint_current = 0; },
         [&] { EXPECT_EQ(a->waypoint_current, 3u); }, {}},
    };
    // The whole state is built again for each row, because the commands leave much behind: a
    // weapon's target, damage, an open page, an ended mission. Without this the result of a row
    // would depend on the rows before it.
    for (Case& c : cases) {
        // In the air, gear up, the radar on, four waypoints, no target.
        Airborne(1000, 0.8, 80);
        a->waypoints = route;
        a->waypoint_count = 4;
        a->waypoint_current = 1;
        a->radar_mode = 1;
        a->target = nullptr;
        a->autopilot = 0;
        a->lock_mode = 0;
        // Command 32 takes the control routine away when the mission ends, so it must be put back
        // for the rows that follow.
        a->control = Controls_FlyAircraft;
        OwnAircraft = OwnAircraftState{};
        RadarContacts = RadarContactList{};
        Level.level_lists[LEVEL_LIST_BOMB_TARGETS] = nullptr;
        Level.level_list_counts[LEVEL_LIST_BOMB_TARGETS] = 0;
        Camera_View(VIEW_END)->subject = nullptr;
        FlightDisplay = FlightDisplayRecord{};
        GameMode.single_player = 1;
        Game.mission_end = MISSION_RUNNING;
        Game.outcome = OUTCOME_OPEN;
        Controls_Reset();
        c.before();
        // before may itself have sent triggers, for instance by choosing a weapon, so the messages
        // are emptied after it and before the command.
        Sent();
        // The command is written into the sample without a key, which also reaches commands such
        // as 26 that have no row in the key table above.
        Controls.command = c.command;
        Controls.flags = 0;
        Controls_FlyAircraft(a);
        SCOPED_TRACE(c.what);
        c.check();
        // The whole list is compared, so a row with empty braces also demands that its command
        // sends no trigger.
        EXPECT_EQ(Triggers(), c.triggers);
    }
    a->waypoints = nullptr;
    a->waypoint_count = 0;
    // bomb_list, other and third end with this test, but the level and the camera don't, so the
    // pointers to them are cleared here.
    Level.level_lists[LEVEL_LIST_BOMB_TARGETS] = nullptr;
    Camera_View(VIEW_END)->subject = nullptr;
}

// The command numbers and the order numbers run in different sequences, so each pair is listed. In
// the wingman's own table order 0 is the formation, 2 the hunt, 3 the attack, 8 the escort hunt
// and 9 the return to the route.
TEST_F(Controls_, WingmanOrdersGoToTheServer) {
    struct Case {
        uint8_t command;
        uint16_t order;
    } cases[] = {{27, 8}, {28, 2}, {29, 9}, {30, 0}, {31, 3}};
    for (const Case& c : cases) {
        Sent();
        Controls.command = c.command;
        Controls_FlyAircraft(a);
        std::vector<SentMessage> sent = Sent();
        // Exactly one message may go out. The test stops here if there is none, since the next
        // lines read sent[0].
        ASSERT_EQ(sent.size(), 1u) << int(c.command);
        EXPECT_EQ(sent[0].type, MSG_WINGMAN_ORDER) << int(c.command);
        EXPECT_EQ(sent[0].a, c.order) << int(c.command);
    }
}

}  // namespace
}  // namespace flight_test
