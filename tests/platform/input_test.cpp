// The platform's input half: physical keys to virtual-key codes, key data
// and characters; text to Windows-1252; the keyboard state; mouse
// positions to client coordinates under scaling; the joystick calls.
#include <gtest/gtest.h>

#include <string>

#include "platform/plat_input.h"

namespace {

using S = PlatScan;

// Works on the numeric value, so it relies on letters, digits and function keys each being
// numbered in one unbroken run. S::A plus 16 is Q, S::Digit1 plus 5 is 6, and S::F1 plus 9 is F10.
// Nothing checks the range, so n must not step past the end of the run it starts in.
PlatScan scan_plus(PlatScan s, int n) { return (PlatScan)((int)s + n); }

// Each row passes 0 as the layout's key and 0 as modifiers, so the virtual key follows from the
// key's position alone: the key 16 after A must give 'Q'. Only the Num Lock argument changes
// between rows, and it may alter the virtual key but not the scan code: keypad 8 is 0x48 either
// way.
TEST(KeyTranslation, VirtualKeysScanCodesAndExtendedBit) {
    // The extended flag is kept apart from the set1 code because the code alone does not identify
    // a key. Keypad 8 and the Up arrow share both VK_UP and 0x48 with Num Lock off, and only the
    // flag tells them apart. The same holds for left and right Ctrl, 0x1D, and for Return and
    // keypad Enter, 0x1C.
    struct Row {
        PlatScan scan;
        bool num_lock;
        uint32_t vk, set1;
        bool extended;
    } rows[] = {
        // letters, digits
        {S::A, false, 'A', 0x1E, false},
        {S::Z, false, 'Z', 0x2C, false},
        {scan_plus(S::A, 16), false, 'Q', 0x10, false},
        {S::Digit1, false, '1', 0x02, false},
        {S::Digit9, false, '9', 0x0A, false},
        {S::Digit0, false, '0', 0x0B, false},
        // function keys
        {S::F1, false, VK_F1, 0x3B, false},
        {scan_plus(S::F1, 9), false, VK_F10, 0x44, false},
        {scan_plus(S::F1, 10), false, VK_F11, 0x57, false},
        {S::F12, false, VK_F12, 0x58, false},
        // keypad with Num Lock off: the cursor keys, not extended
        {S::Kp8, false, VK_UP, 0x48, false},
        {S::Kp2, false, VK_DOWN, 0x50, false},
        {S::Kp4, false, VK_LEFT, 0x4B, false},
        {S::Kp6, false, VK_RIGHT, 0x4D, false},
        {S::Kp7, false, VK_HOME, 0x47, false},
        {S::Kp1, false, VK_END, 0x4F, false},
        {S::Kp9, false, VK_PRIOR, 0x49, false},
        {S::Kp3, false, VK_NEXT, 0x51, false},
        {S::Kp0, false, VK_INSERT, 0x52, false},
        {S::KpPeriod, false, VK_DELETE, 0x53, false},
        {S::Kp5, false, VK_CLEAR, 0x4C, false},
        // keypad with Num Lock on
        {S::Kp8, true, VK_NUMPAD8, 0x48, false},
        {S::Kp0, true, VK_NUMPAD0, 0x52, false},
        {S::Kp5, true, VK_NUMPAD5, 0x4C, false},
        {S::KpPeriod, true, VK_DECIMAL, 0x53, false},
        // keypad keys that Num Lock leaves alone
        {S::KpMultiply, false, VK_MULTIPLY, 0x37, false},
        {S::KpMinus, true, VK_SUBTRACT, 0x4A, false},
        {S::KpPlus, false, VK_ADD, 0x4E, false},
        {S::KpDivide, false, VK_DIVIDE, 0x35, true},
        {S::KpEnter, false, VK_RETURN, 0x1C, true},
        {S::NumLock, false, VK_NUMLOCK, 0x45, true},
        // arrows and the navigation block: extended
        {S::Up, false, VK_UP, 0x48, true},
        {S::Down, true, VK_DOWN, 0x50, true},
        {S::Left, false, VK_LEFT, 0x4B, true},
        {S::Right, false, VK_RIGHT, 0x4D, true},
        {S::Insert, false, VK_INSERT, 0x52, true},
        {S::Delete, false, VK_DELETE, 0x53, true},
        {S::Home, false, VK_HOME, 0x47, true},
        {S::End, false, VK_END, 0x4F, true},
        {S::PageUp, false, VK_PRIOR, 0x49, true},
        {S::PageDown, false, VK_NEXT, 0x51, true},
        // modifiers, left and right
        {S::LShift, false, VK_SHIFT, 0x2A, false},
        {S::RShift, false, VK_SHIFT, 0x36, false},
        {S::LCtrl, false, VK_CONTROL, 0x1D, false},
        {S::RCtrl, false, VK_CONTROL, 0x1D, true},
        {S::LAlt, false, VK_MENU, 0x38, false},
        {S::RAlt, false, VK_MENU, 0x38, true},
        {S::LGui, false, VK_LWIN, 0x5B, true},
        // the other keys the game's tables name
        {S::Return, false, VK_RETURN, 0x1C, false},
        {S::Escape, false, VK_ESCAPE, 0x01, false},
        {S::Backspace, false, VK_BACK, 0x0E, false},
        {S::Tab, false, VK_TAB, 0x0F, false},
        {S::Space, false, VK_SPACE, 0x39, false},
        {S::Pause, false, VK_PAUSE, 0x45, false},
        {S::ScrollLock, false, VK_SCROLL, 0x46, false},
        {S::Semicolon, false, 0xBA, 0x27, false},
        {S::Equals, false, 0xBB, 0x0D, false},
        {S::Comma, false, 0xBC, 0x33, false},
        {S::Minus, false, 0xBD, 0x0C, false},
        {S::Period, false, 0xBE, 0x34, false},
        {S::Slash, false, 0xBF, 0x35, false},
        {S::Grave, false, 0xC0, 0x29, false},
        {S::LeftBracket, false, 0xDB, 0x1A, false},
        {S::Backslash, false, 0xDC, 0x2B, false},
        {S::RightBracket, false, 0xDD, 0x1B, false},
        {S::Apostrophe, false, 0xDE, 0x28, false},
        {S::NonUsBackslash, false, 0xE2, 0x56, false},
    };
    for (const Row& r : rows) {
        PlatKeyTranslation t = plat_TranslateKey(r.scan, 0, 0, r.num_lock);
        // The three expectations below carry no label of their own, so the trace names the key and
        // the Num Lock state of a failing row.
        SCOPED_TRACE(testing::Message() << "scan " << (int)r.scan << (r.num_lock ? " num lock" : ""));
        EXPECT_EQ(t.vk, r.vk);
        EXPECT_EQ(t.scan, r.set1);
        EXPECT_EQ(t.extended, r.extended);
    }
    // Keys without a code are not passed on.
    EXPECT_EQ(plat_TranslateKey((PlatScan)0x66, 0, 0, false).vk, 0u);
    // Ctrl turns Pause into Break.
    PlatKeyTranslation brk = plat_TranslateKey(S::Pause, 0, PLAT_MOD_CTRL, false);
    // The table above has plain Pause as VK_PAUSE without the extended flag. With Ctrl both the
    // virtual key and the flag change, so a translation that swapped just the code would fail on
    // the next line.
    EXPECT_EQ(brk.vk, VK_CANCEL);
    EXPECT_TRUE(brk.extended);
}

// The second argument is the letter the active layout puts on the key. When it is given it decides
// the virtual key, while the scan code goes on describing the physical position.
TEST(KeyTranslation, LettersFollowTheLayout) {
    // The key where a US keyboard has Q carries A on a French one.
    PlatKeyTranslation t = plat_TranslateKey(scan_plus(S::A, 16), 'A', 0, false);
    EXPECT_EQ(t.vk, (uint32_t)'A');
    // 0x10 is the code the table in the test above expects for this position when no layout letter
    // is given.
    EXPECT_EQ(t.scan, 0x10u) << "the scan code stays the key's own";
    t = plat_TranslateKey(scan_plus(S::A, 16), 'A', PLAT_MOD_CTRL, false);
    // A is the first letter, so its control code is 1. Working from the key's US position would
    // give Q, the 17th letter, and so 17.
    EXPECT_EQ(t.character, 1) << "Ctrl gives the layout's letter's control code";
}

// Checks who supplies a key's character. Fixed means the translation itself holds the byte. Text
// rows expect a character of 0, as the byte is left to the text input. None means the key makes no
// character at all. Source and character are checked together so that a stray byte cannot go along
// with Text or None.
TEST(KeyTranslation, CharactersAndControlCodes) {
    using C = PlatCharSource;
    constexpr uint32_t sh = PLAT_MOD_SHIFT, ct = PLAT_MOD_CTRL, la = PLAT_MOD_LALT, ra = PLAT_MOD_RALT;
    // The modifiers are a bit mask, so combinations are built with |. Ctrl with a letter gives the
    // letter's place in the alphabet: V is the 22nd, reached as A plus 21, and yields 22. Ctrl
    // together with Alt counts as the third level of the layout, like right Alt alone, and so goes
    // to Text instead of becoming a control code.
    struct Row {
        const char* name;
        PlatScan scan;
        uint32_t mods;
        bool num_lock;
        C source;
        uint8_t character;
    } rows[] = {
        {"a", S::A, 0, false, C::Text, 0},
        {"Shift+a", S::A, sh, false, C::Text, 0},
        {"Ctrl+A", S::A, ct, false, C::Fixed, 1},
        {"Ctrl+Shift+A", S::A, ct | sh, false, C::Fixed, 1},
        {"Ctrl+V", scan_plus(S::A, 21), ct, false, C::Fixed, 22},
        {"Ctrl+Z", S::Z, ct, false, C::Fixed, 26},
        {"Ctrl+[", S::LeftBracket, ct, false, C::Fixed, 27},
        {"Ctrl+\\", S::Backslash, ct, false, C::Fixed, 28},
        {"Ctrl+]", S::RightBracket, ct, false, C::Fixed, 29},
        {"Ctrl+Shift+6", scan_plus(S::Digit1, 5), ct | sh, false, C::Fixed, 30},
        {"Ctrl+Shift+-", S::Minus, ct | sh, false, C::Fixed, 31},
        {"Ctrl+-", S::Minus, ct, false, C::None, 0},
        {"Ctrl+1", S::Digit1, ct, false, C::None, 0},
        {"Ctrl+;", S::Semicolon, ct, false, C::None, 0},
        {"Ctrl+Space", S::Space, ct, false, C::Fixed, 32},
        {"Ctrl+Enter", S::Return, ct, false, C::Fixed, 10},
        {"Ctrl+Backspace", S::Backspace, ct, false, C::Fixed, 127},
        {"Ctrl+Tab", S::Tab, ct, false, C::None, 0},
        {"Enter", S::Return, 0, false, C::Fixed, 13},
        {"keypad Enter", S::KpEnter, 0, false, C::Fixed, 13},
        {"Backspace", S::Backspace, sh, false, C::Fixed, 8},
        {"Tab", S::Tab, 0, false, C::Fixed, 9},
        {"Esc", S::Escape, 0, false, C::Fixed, 27},
        {"Space", S::Space, 0, false, C::Text, 0},
        {"Delete", S::Delete, 0, false, C::None, 0},
        {"F1", S::F1, 0, false, C::None, 0},
        {"Left Alt+A is a system key", S::A, la, false, C::None, 0},
        {"Alt+Enter", S::Return, la, false, C::None, 0},
        {"Right Alt+Q (third level)", scan_plus(S::A, 16), ra, false, C::Text, 0},
        {"Ctrl+Alt+E (third level)", scan_plus(S::A, 4), ct | la, false, C::Text, 0},
        {"keypad 8, Num Lock off", S::Kp8, 0, false, C::None, 0},
        {"keypad 8, Num Lock on", S::Kp8, 0, true, C::Fixed, '8'},
        {"keypad ., Num Lock on", S::KpPeriod, 0, true, C::Fixed, '.'},
        {"keypad /", S::KpDivide, 0, false, C::Fixed, '/'},
        {"keypad *", S::KpMultiply, 0, true, C::Fixed, '*'},
    };
    for (const Row& r : rows) {
        // No layout letter is passed, so letters are taken by their US position, as in the Ctrl+V
        // and Ctrl+Z rows.
        PlatKeyTranslation t = plat_TranslateKey(r.scan, 0, r.mods, r.num_lock);
        EXPECT_EQ(t.source, r.source) << r.name;
        EXPECT_EQ(t.character, r.character) << r.name;
    }
}

// Key data follows the layout of a Windows key message: the repeat count in bits 0 to 15, the scan
// code in bits 16 to 23, the extended flag in bit 24, Alt in bit 29, the previous state in bit 30
// and release in bit 31.
TEST(KeyTranslation, KeyDataBits) {
    PlatKeyTranslation up = plat_TranslateKey(S::Up, 0, 0, false);
    // The three flags are, in order, release, Alt held and repeat. With all of them off, the Up
    // arrow gives 1 for the count, 0x48 shifted left by 16 and 0x01000000 for extended, which add
    // up to 0x01480001.
    int32_t d = plat_MakeKeyData(up, false, false, false);
    EXPECT_EQ(d, 0x01480001);
    EXPECT_EQ(plat_MakeKeyData(up, false, false, true), 0x41480001) << "repeat: previous state set";
    // A release sets bits 30 and 31 together, even though the repeat flag is false, because a key
    // going up was down before. Bit 31 makes the signed value negative, hence the cast before
    // comparing.
    EXPECT_EQ((uint32_t)plat_MakeKeyData(up, true, false, false), 0xC1480001u) << "release";
    // F1 plus 3 is F4, whose code is 0x3E. It is not an extended key, so bit 24 stays clear and
    // Alt adds just 0x20000000.
    PlatKeyTranslation f4 = plat_TranslateKey(scan_plus(S::F1, 3), 0, PLAT_MOD_LALT, false);
    EXPECT_EQ(plat_MakeKeyData(f4, false, true, false), 0x203E0001) << "Alt held: bit 29";
}

// Characters that cannot be converted vanish from the result and no substitute is put in their
// place, so the output can be shorter than the input or empty.
TEST(Text, Utf8BecomesWindows1252Bytes) {
    // Some inputs are written as two adjacent literals because a hex escape swallows every hex
    // digit that follows it: without the break, the a after \x7F and the c after \xFF would be
    // read as part of the escape.
    struct Row {
        const char* utf8;
        std::string cp1252;
    } rows[] = {
        {"Az9 ~", "Az9 ~"},
        {"\xC3\xA9\xC3\x9F\xC3\xBF", "\xE9\xDF\xFF"},            // é ß ÿ
        {"\xE2\x82\xAC\xE2\x80\x9C\xC5\x93", "\x80\x93\x9C"},    // € “ œ
        {"\xE2\x9C\x93x", "x"},                                   // ✓ has no byte
        {"\x01\x7F" "a\x1B", "a"},                                // control characters come from keys
        {"\xC2\x81", ""},                                         // C1 control, not in the code page
        {"\xC3(b", "(b"},                                         // broken sequence: the next byte starts anew
        {"\xFF" "c\xF0\x9F\x98\x80", "c"},                        // stray byte, emoji
    };
    // Windows-1252 matches Unicode from 0xA0 to 0xFF, so é stays 0xE9, but its 0x80 to 0x9F range
    // needs a lookup: the euro sign, U+20AC, becomes 0x80.
    for (const Row& r : rows) EXPECT_EQ(plat_Utf8ToCp1252(r.utf8), r.cp1252) << r.utf8;
}

// The state has one byte per virtual key: 0x80 while the key is down and 0x01 while its toggle is
// on. The comparisons are exact, so they also catch a bit that should not be set.
TEST(KeyboardState, FollowsKeysTogglesAndBothSides) {
    PlatOptions o;
    ASSERT_TRUE(plat_InitWith(o));
    uint8_t k[256];
    ASSERT_TRUE(plat_GetKeyboardState(k));
    for (int i = 0; i < 256; i++) ASSERT_EQ(k[i], 0) << "a new platform starts with nothing held";
    // The caller passes the general VK_SHIFT and the scan code tells the sides apart. The third
    // argument is true for a release and the fourth for an auto-repeat.
    plat_NoteKeyState(VK_SHIFT, S::LShift, false, false);
    plat_NoteKeyState(VK_SHIFT, S::RShift, false, false);
    plat_NoteKeyState(VK_SHIFT, S::LShift, true, false);
    ASSERT_TRUE(plat_GetKeyboardState(k));
    // The general entry stays down as long as either side is held. Clearing it on the first
    // release would lose the Shift that is still pressed.
    EXPECT_EQ(k[VK_SHIFT], 0x80) << "the right Shift is still held";
    // The left Shift was pressed once and released, and its byte is back to 0, so a press leaves
    // no toggle bit on it.
    EXPECT_EQ(k[VK_LSHIFT], 0);
    EXPECT_EQ(k[VK_RSHIFT], 0x80);
    plat_NoteKeyState(VK_SHIFT, S::RShift, true, false);
    plat_NoteKeyState(VK_NUMLOCK, S::NumLock, false, false);
    plat_NoteKeyState(VK_NUMLOCK, S::NumLock, false, true);  // auto-repeat does not toggle
    ASSERT_TRUE(plat_GetKeyboardState(k));
    EXPECT_EQ(k[VK_SHIFT], 0);
    // 0x81 is down plus toggled. Had the repeat flipped the toggle a second time, the byte would
    // be 0x80.
    EXPECT_EQ(k[VK_NUMLOCK], 0x81);
    plat_NoteKeyState(VK_NUMLOCK, S::NumLock, true, false);
    ASSERT_TRUE(plat_GetKeyboardState(k));
    // The release clears the down bit and leaves the toggle on until the next real press.
    EXPECT_EQ(k[VK_NUMLOCK], 0x01);
    // The table is read, altered in one place and written back whole, so a caller can turn Num
    // Lock off without a key event.
    k[VK_NUMLOCK] = 0;
    ASSERT_TRUE(plat_SetKeyboardState(k));
    ASSERT_TRUE(plat_GetKeyboardState(k));
    EXPECT_EQ(k[VK_NUMLOCK], 0);
    plat_Shutdown();
    EXPECT_FALSE(plat_GetKeyboardState(k));
    EXPECT_FALSE(plat_SetKeyboardState(k));
}

// Window positions are mapped through the largest 4:3 picture that fits, centred in the window.
// For 1280x720 the scale is 1.5 and the picture 960x720, leaving bars of 160 on each side, so x
// 160 becomes 0 and x 1119 becomes 959 / 1.5, cut to 639.
TEST(MouseMapping, PositionsBecome640x480ClientCoordinates) {
    // The flag inside the space is true for positions in window pixels and false for positions
    // already in the logical size. Without capture the result is held within 0 to 639 and 0 to
    // 479. With capture it may leave that range: x 100 in the 1280x720 window is (100 - 160) /
    // 1.5, which is -40.
    struct Row {
        const char* name;
        PlatMouseSpace space;
        bool captured;
        int x, y;
        int32_t cx, cy;
    } rows[] = {
        {"logical 640x480", {640, 480, false}, false, 320, 240, 320, 240},
        {"logical 320x240 doubles", {320, 240, false}, false, 319, 239, 638, 478},
        {"window 640x480 before the first frame", {640, 480, true}, false, 10, 20, 10, 20},
        {"window 1280x960 halves", {1280, 960, true}, false, 1279, 959, 639, 479},
        {"window 1280x960 middle", {1280, 960, true}, false, 641, 481, 320, 240},
        {"window 1280x720 letterboxed", {1280, 720, true}, false, 160, 0, 0, 0},
        {"window 1280x720 centre", {1280, 720, true}, false, 640, 360, 320, 240},
        {"window 1280x720 right edge", {1280, 720, true}, false, 1119, 719, 639, 479},
        {"in the side bar: held at the edge", {1280, 720, true}, false, 100, 100, 0, 66},
        {"past the right: held at the edge", {640, 480, false}, false, 746, 500, 639, 479},
        {"captured: goes on past the edges", {640, 480, false}, true, -106, 500, -106, 500},
        {"captured, letterboxed", {1280, 720, true}, true, 100, 100, -40, 66},
    };
    for (const Row& r : rows) {
        // No row expects -999, so an output the call fails to write shows up as a mismatch.
        int32_t cx = -999, cy = -999;
        plat_MouseToClient(r.x, r.y, r.space, r.captured, &cx, &cy);
        EXPECT_EQ(cx, r.cx) << r.name;
        EXPECT_EQ(cy, r.cy) << r.name;
    }
    // x goes in the low 16 bits and y in the high 16. The negative x must be cut to 16 bits, -106
    // becoming 0xFF96, or its sign bits would overwrite y.
    EXPECT_EQ(plat_MouseLParam(-106, 500), (int32_t)(0xFF96u | (500u << 16)));
    EXPECT_EQ(plat_MouseLParam(639, 479), 639 | (479 << 16));
}

// The fake joystick supplies raw readings, and the calls under test apply range, dead zone and
// field selection to them. A changed fake takes effect through another plat_SetFakeJoystick call,
// so each change below is followed by one.
TEST(Joystick, CallsFillWhatIsAskedAndFailAsUnplugged) {
    PlatOptions o;
    ASSERT_TRUE(plat_InitWith(o));
    PlatJoyCaps caps{};
    PlatJoyInfo info{};
    EXPECT_EQ(plat_JoyGetDevCaps(0, &caps), (uint32_t)JOYERR_UNPLUGGED) << "headless has none by default";
    PlatJoyFake fake;
    fake.present = true;
    fake.axes[0] = 100;
    // The four axes read back as x, y, z and r. Centre is 32767. The second axis lies one step
    // outside the dead zone and the fourth exactly on its edge, so together they pin the limit
    // down as inclusive.
    fake.axes[1] = 32767 + PLAT_JOY_DEAD_ZONE + 1;
    fake.axes[2] = 70000;  // past the axis's range
    fake.axes[3] = 32767 - PLAT_JOY_DEAD_ZONE;
    fake.buttons = 0x1F;
    fake.pov = 27000;
    plat_SetFakeJoystick(fake);
    // Joystick 1 is refused as a bad parameter even with a joystick present, which differs from
    // the unplugged error that joystick 0 gave before.
    EXPECT_EQ(plat_JoyGetDevCaps(1, &caps), (uint32_t)JOYERR_PARMS);
    ASSERT_EQ(plat_JoyGetDevCaps(0, &caps), (uint32_t)JOYERR_NOERROR);
    EXPECT_EQ(caps.x_max, 65535u);
    EXPECT_TRUE(caps.caps & JOYCAPS_HASPOV);

    // Only the asked-for fields are written.
    info = PlatJoyInfo{JOY_RETURNX | JOY_RETURNZ, 7, 7, 7, 7, 7, 7};
    // The sevens mark fields that must not be touched: y, r and buttons were not asked for and
    // keep them. z was asked for and comes back as 65535, the raw 70000 cut to the top of the
    // range.
    ASSERT_EQ(plat_JoyGetPosEx(0, &info), (uint32_t)JOYERR_NOERROR);
    EXPECT_EQ(info.x, 100u);
    EXPECT_EQ(info.y, 7u);
    EXPECT_EQ(info.z, 65535u);
    EXPECT_EQ(info.r, 7u);
    EXPECT_EQ(info.buttons, 7u);
    // The dead zone only when asked for.
    info.flags = JOY_RETURNY | JOY_RETURNR | JOY_RETURNCENTERED | JOY_USEDEADZONE;
    ASSERT_EQ(plat_JoyGetPosEx(0, &info), (uint32_t)JOYERR_NOERROR);
    // One step beyond the dead zone the reading is passed on unchanged. It is neither centred nor
    // shifted by the size of the zone.
    EXPECT_EQ(info.y, 32767u + PLAT_JOY_DEAD_ZONE + 1);
    EXPECT_EQ(info.r, 32767u);
    // The same axis without JOY_USEDEADZONE gives the raw reading, so centring depends on the
    // caller's flags and not on the fake.
    info.flags = JOY_RETURNR;
    ASSERT_EQ(plat_JoyGetPosEx(0, &info), (uint32_t)JOYERR_NOERROR);
    EXPECT_EQ(info.r, 32767u - PLAT_JOY_DEAD_ZONE);
    info.flags = JOY_RETURNBUTTONS | JOY_RETURNPOV;
    ASSERT_EQ(plat_JoyGetPosEx(0, &info), (uint32_t)JOYERR_NOERROR);
    EXPECT_EQ(info.buttons, 0x1Fu);
    // The hat is reported in hundredths of a degree, so 27000 is 270 degrees, to the left.
    EXPECT_EQ(info.pov, 27000u);
    // A stick without a hat reports it centred.
    fake.caps.caps = 0;
    // Clearing the capability bits removes JOYCAPS_HASPOV while the fake's pov is still 27000. The
    // centred value therefore comes from the capabilities and overrides the reading.
    plat_SetFakeJoystick(fake);
    ASSERT_EQ(plat_JoyGetPosEx(0, &info), (uint32_t)JOYERR_NOERROR);
    EXPECT_EQ(info.pov, JOY_POVCENTERED);

    // Unplugged: an error, and the record is left as it was.
    fake.failing = true;
    plat_SetFakeJoystick(fake);
    // The copy holds the fields from the last good read, to compare with after the failed call.
    PlatJoyInfo before = info;
    info.flags = JOY_RETURNX | JOY_RETURNBUTTONS;
    before.flags = info.flags;
    EXPECT_EQ(plat_JoyGetPosEx(0, &info), (uint32_t)JOYERR_UNPLUGGED);
    EXPECT_EQ(info.x, before.x);
    EXPECT_EQ(info.buttons, before.buttons);
    EXPECT_EQ(plat_JoyGetDevCaps(0, &caps), (uint32_t)JOYERR_UNPLUGGED);
    // A default fake replaces the failing one before the platform goes down.
    plat_SetFakeJoystick(PlatJoyFake{});
    plat_Shutdown();
    EXPECT_EQ(plat_JoyGetPosEx(0, &info), (uint32_t)JOYERR_UNPLUGGED) << "no platform, no joystick";
}

}  // namespace
