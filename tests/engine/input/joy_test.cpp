// The joystick over the headless fake device: axis centres and scaling
// with the platform's dead zone, button and hat presses as key events,
// failed reads, and no joystick at all.
#include <gtest/gtest.h>

#include <vector>

#include "engine/input/joy.h"
#include "engine/input/key.h"
#include "platform/plat_input.h"

namespace {

// The tests edit the fake and hand it over with set(). The joy_ calls then poll it, and presses
// come out of the keyboard's event queue.
class JoyTest : public ::testing::Test {
protected:
    PlatJoyFake fake;
    void SetUp() override {
        PlatOptions o;
        o.fast_clock = true;
        ASSERT_TRUE(plat_InitWith(o));
        // The stick must be present before joy_InitDefault, which decides whether there is one and
        // takes its ranges and hat from the device.
        fake.present = true;
        plat_SetFakeJoystick(fake);
        key_Init();
        joy_InitDefault();
    }
    void TearDown() override {
        // A default fake counts as no joystick, so the stick of one test does not reach the next.
        plat_SetFakeJoystick(PlatJoyFake{});
        plat_Shutdown();
    }
    void set() { plat_SetFakeJoystick(fake); }
    // Makes one poll with the given state. Successive calls therefore act as successive polls,
    // which is what the tests of held buttons rely on.
    void buttons(uint32_t b, uint32_t pov = JOY_POVCENTERED) {
        fake.buttons = b;
        fake.pov = pov;
        set();
        joy_ReadButtons();
    }
    // Empties the queue as it reads. A zero event means that nothing is left and ends the loop.
    static std::vector<uint32_t> codes() {
        std::vector<uint32_t> v;
        while (KeyEvent e = key_GetEvent()) v.push_back(key_EventCode(e));
        return v;
    }
};

// Both centres are the middle of 0 to 65535, rounded down. The scale is twice the wanted range:
// 2048 for the default of 1024, and 1024 after joy_Init(512). Mask 3 is x and y.
TEST_F(JoyTest, InitSetsCentresScalesAndDefaultAxes) {
    EXPECT_EQ(Joystick.no_joystick, 0u);
    EXPECT_EQ(Joystick.has_pov, 1u);
    EXPECT_EQ(Joystick.axis_mask, 3u);
    EXPECT_EQ(Joystick.read_flags, 3u);
    EXPECT_EQ(Joystick.centre_x, 32767u);
    EXPECT_EQ(Joystick.centre_r, 32767u);
    EXPECT_EQ(JoyScales.scale_x, 2048);
    EXPECT_EQ(JoyScales.scale_z, 2048);
    joy_Init(512);
    EXPECT_EQ(JoyScales.scale_y, 1024);
}

TEST_F(JoyTest, AxesScaleAroundTheCentreWithTheDeadZone) {
    // By default x and y alone are read, so z and r must be switched on for the rows to hold on
    // all four axes.
    joy_SetAxes(JOY_AXIS_X | JOY_AXIS_Y | JOY_AXIS_Z | JOY_AXIS_R);
    constexpr uint32_t c = 32767, dz = PLAT_JOY_DEAD_ZONE;
    // The values follow (raw - centre) * 2048 / 65536, rounded down: 49151 is 16384 above the
    // centre and gives 512. The dead zone is cut out, not subtracted, so the first step beyond it
    // jumps from 0 to 64 instead of starting at 1.
    struct Row {
        uint32_t raw;
        int32_t value;
    } rows[] = {
        {0, -1024},       {c, 0},          {65535, 1024},     {49151, 512},
        {16383, -512},    {c + dz, 0},     {c - dz, 0},       {c + dz + 1, 64},
        // Arithmetic shift: rounds toward minus infinity.
        {c - dz - 1, -65}, {32768, 0},
    };
    for (const Row& r : rows) {
        for (uint32_t& a : fake.axes) a = r.raw;
        set();
        joy_ReadAxes();
        EXPECT_EQ(Joystick.axis_x, r.value) << r.raw;
        EXPECT_EQ(Joystick.axis_y, r.value) << r.raw;
        EXPECT_EQ(Joystick.axis_z, r.value) << r.raw;
        EXPECT_EQ(Joystick.axis_r, r.value) << r.raw;
    }
}

TEST_F(JoyTest, OnlyTheMaskedAxesChange) {
    fake.axes[0] = 0;
    fake.axes[1] = 65535;
    fake.axes[2] = 0;
    fake.axes[3] = 65535;
    set();
    joy_ReadAxes();  // x and y by default
    EXPECT_EQ(Joystick.axis_x, -1024);
    EXPECT_EQ(Joystick.axis_y, 1024);
    // The raw z and r stand at their ends, so the zeros show that these axes were not read.
    EXPECT_EQ(Joystick.axis_z, 0);
    EXPECT_EQ(Joystick.axis_r, 0);
    joy_SetAxes(JOY_AXIS_Z);
    EXPECT_EQ(Joystick.read_flags, (uint32_t)JOY_RETURNZ);
    // The raw x moves to the other end while x is out of the mask. The axis must keep the -1024 of
    // the earlier read and not fall back to 0.
    fake.axes[0] = 65535;
    set();
    joy_ReadAxes();
    EXPECT_EQ(Joystick.axis_x, -1024) << "x is no longer read";
    EXPECT_EQ(Joystick.axis_z, -1024);
}

TEST_F(JoyTest, AxisWithoutSpanKeepsItsScale) {
    // Pins the scale left by SetUp, so that finding 2048 again after joy_Init(256) proves it was
    // kept. The x scale does follow the new range, 2 * 256 = 512.
    ASSERT_EQ(JoyScales.scale_z, 2048);
    for (uint32_t span : {0u, 1u}) {
        fake.caps.z_min = 100;
        fake.caps.z_max = 100 + span;
        set();
        joy_Init(256);
        EXPECT_EQ(Joystick.centre_z, 0u) << span;
        EXPECT_EQ(JoyScales.scale_z, 2048) << span;
        EXPECT_EQ(JoyScales.scale_x, 512) << span;
    }
}

TEST_F(JoyTest, FailedAxisReadReadsCentred) {
    joy_SetAxes(15);
    for (uint32_t& a : fake.axes) a = 0;
    set();
    joy_ReadAxes();
    // All axes were just read at full deflection, so the zeros after the failing read cannot be
    // left over from the start.
    ASSERT_EQ(Joystick.axis_r, -1024);
    fake.failing = true;
    set();
    joy_ReadAxes();
    EXPECT_EQ(Joystick.axis_x, 0);
    EXPECT_EQ(Joystick.axis_y, 0);
    EXPECT_EQ(Joystick.axis_z, 0);
    EXPECT_EQ(Joystick.axis_r, 0);
}

// A press is a bit that was clear in the poll before. Three equal polls give one event, and a
// release is needed before the same button can give another.
TEST_F(JoyTest, ANewPressQueuesItsKeyOnce) {
    joy_MapButton(1, 'X');
    buttons(JOY_BUTTON_2);
    buttons(JOY_BUTTON_2);
    buttons(JOY_BUTTON_2);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{'X'})) << "held: no more events";
    buttons(0);
    EXPECT_TRUE(codes().empty()) << "released: no event";
    EXPECT_EQ(Keyboard.key_down['X'], 0) << "the held tables are the keyboard's only";
    buttons(JOY_BUTTON_2);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{'X'}));
}

TEST_F(JoyTest, PressesOfOneReadQueueInBitOrderWithTheKeyboardsModifiers) {
    for (uint32_t i = 0; i < 8; i++) joy_MapButton(i + 8, 0x70 + i);  // the index wraps at 8
    Keyboard.key_down[VK_CONTROL] = 1;
    buttons(JOY_BUTTON_3 | JOY_BUTTON_1);
    // Buttons 1 and 3 are bits 0 and 2, 1 + 4 = 5. Their keys 0x70 and 0x72 carry the 0x400 of the
    // held Ctrl.
    EXPECT_EQ(Joystick.buttons, 5u);
    // Ctrl was held on the keyboard; never the extended flag.
    EXPECT_EQ(codes(), (std::vector<uint32_t>{0x470, 0x472}));
    Keyboard.key_down[VK_CONTROL] = 0;
    joy_MapButton(3, 0);  // unmapped: nothing queued
    // Buttons 1 and 3 are still held and button 4 has no key, so button 2 alone queues. The extra
    // 0x30 must be masked off, because from bit 4 upwards the stored word holds the hat.
    buttons(JOY_BUTTON_3 | JOY_BUTTON_1 | JOY_BUTTON_4 | JOY_BUTTON_2 | 0x30);
    EXPECT_EQ(Joystick.buttons, 15u) << "buttons above the fourth are not read";
    EXPECT_EQ(codes(), (std::vector<uint32_t>{0x71}));
}

TEST_F(JoyTest, HatDirectionsAreBitsAndDiagonalsNone) {
    // The hat's angle is in hundredths of a degree, clockwise from forward, so 9000 is right and
    // 31500 is the diagonal between left and forward.
    struct Row {
        uint32_t pov, bits;
    } rows[] = {{0, JOY_HAT_FORWARD}, {9000, JOY_HAT_RIGHT}, {18000, JOY_HAT_BACK}, {27000, JOY_HAT_LEFT},
                {4500, 0},            {31500, 0},            {JOY_POVCENTERED, 0}};
    for (const Row& r : rows) {
        buttons(0, r.pov);
        EXPECT_EQ(Joystick.buttons, r.bits) << r.pov;
    }
    // Index 4 is the hat's forward bit. The last row left the hat centred, so forward now counts
    // as a new press.
    joy_MapButton(4, VK_UP);
    buttons(0, 0);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{VK_UP}));
    // Forward to the diagonal clears the bit and queues nothing.
    buttons(0, 4500);
    EXPECT_EQ(Joystick.buttons, 0u);
    EXPECT_TRUE(codes().empty());
}

TEST_F(JoyTest, HatIsIgnoredWithoutOne) {
    fake.caps.caps = 0;
    set();
    // Whether there is a hat is settled at init, so it must run again after the change. The angle
    // 0 used below would otherwise read as forward.
    joy_InitDefault();
    EXPECT_EQ(Joystick.has_pov, 0u);
    buttons(JOY_BUTTON_1, 0);
    EXPECT_EQ(Joystick.buttons, (uint32_t)JOY_BUTTON_1);
}

TEST_F(JoyTest, FailedButtonReadReleasesEverything) {
    joy_MapButton(0, 'F');
    buttons(JOY_BUTTON_1, 9000);
    ASSERT_EQ(Joystick.buttons, JOY_BUTTON_1 | JOY_HAT_RIGHT);
    // Throws away the event of the first press, so that the empty queue below speaks for the
    // failed read alone.
    codes();
    // The stick stops answering: it must not keep firing for the rest of
    // the run.
    fake.failing = true;
    set();
    joy_ReadButtons();
    EXPECT_EQ(Joystick.buttons, 0u);
    EXPECT_TRUE(codes().empty());
    // Back again with the trigger held: a new press.
    fake.failing = false;
    buttons(JOY_BUTTON_1);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{'F'}));
}

// The press is lost, not put off until the lock is lifted. The button still counts as down, so it
// has to be released before it can queue its key.
TEST_F(JoyTest, LockedKeyboardQueueLosesPresses) {
    joy_MapButton(0, 'G');
    key_SetQueueLock(1);
    buttons(JOY_BUTTON_1);
    key_SetQueueLock(0);
    EXPECT_TRUE(codes().empty());
    EXPECT_EQ(Joystick.buttons, (uint32_t)JOY_BUTTON_1);
}

TEST_F(JoyTest, WithoutAJoystickEverythingReadsZero) {
    plat_SetFakeJoystick(PlatJoyFake{});
    joy_InitDefault();
    EXPECT_EQ(Joystick.no_joystick, 1u);
    EXPECT_EQ(Joystick.axis_mask, 0u);
    for (uint32_t i = 0; i < 8; i++) joy_MapButton(i, 'A' + i);
    joy_SetAxes(15);
    // A stick that appears later is not seen: the choice is made at start.
    fake.axes[0] = 0;
    // With present still true in the fake, set() now plugs in a stick with all four buttons down
    // and the hat forward. Any poll that reached it would give -1024 on x and queue mapped keys.
    fake.buttons = 15;
    fake.pov = 0;
    set();
    for (int i = 0; i < 3; i++) {
        joy_ReadAxes();
        joy_ReadButtons();
    }
    EXPECT_EQ(Joystick.axis_x, 0);
    EXPECT_EQ(Joystick.axis_y, 0);
    EXPECT_EQ(Joystick.axis_z, 0);
    EXPECT_EQ(Joystick.axis_r, 0);
    EXPECT_EQ(Joystick.buttons, 0u);
    EXPECT_TRUE(codes().empty());
}

}  // namespace
