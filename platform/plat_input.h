// The input half of the platform layer: the translation of physical keys
// into virtual-key codes, key data and characters, the thread's keyboard
// state, mouse positions in client coordinates, the cursor's display
// count, and the joystick service. The SDL backend reads real devices;
// headless, keys and mouse come from the input script and the joystick
// is a fake device that tests set.
#pragma once

#include <cstdint>
#include <string>

#include "platform.h"

// ---------------------------------------------------------------------------
// Virtual-key codes beyond those in platform.h
enum : uint32_t {
    VK_CANCEL = 0x03,
    VK_CLEAR = 0x0C,
    VK_NUMPAD1 = 0x61, VK_NUMPAD2 = 0x62, VK_NUMPAD3 = 0x63, VK_NUMPAD4 = 0x64,
    VK_NUMPAD5 = 0x65, VK_NUMPAD6 = 0x66, VK_NUMPAD7 = 0x67, VK_NUMPAD8 = 0x68,
    VK_NUMPAD9 = 0x69,
    VK_F2 = 0x71, VK_F3 = 0x72, VK_F5 = 0x74, VK_F6 = 0x75, VK_F7 = 0x76, VK_F8 = 0x77,
    VK_F9 = 0x78, VK_F11 = 0x7A, VK_F13 = 0x7C, VK_F24 = 0x87,
    VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4, VK_RMENU = 0xA5,
    VK_OEM_1 = 0xBA,       // ;
    VK_OEM_PLUS = 0xBB,    // =
    VK_OEM_COMMA = 0xBC,   // ,
    VK_OEM_MINUS = 0xBD,   // -
    VK_OEM_PERIOD = 0xBE,  // .
    VK_OEM_2 = 0xBF,       // /
    VK_OEM_3 = 0xC0,       // `
    VK_OEM_4 = 0xDB,       // [
    VK_OEM_5 = 0xDC,       // backslash
    VK_OEM_6 = 0xDD,       // ]
    VK_OEM_7 = 0xDE,       // '
    VK_OEM_102 = 0xE2,     // the extra key beside the left Shift
};

enum : uint32_t { MK_MBUTTON = 0x0010 };

// Bits of a key message's lParam besides the extended bit.
constexpr int32_t KF_ALTDOWN_BIT = 1 << 29;
constexpr int32_t KF_REPEAT_BIT = 1 << 30;

// ---------------------------------------------------------------------------
// Physical keys, numbered as the USB keyboard usage table numbers them
// (SDL's scan codes use the same numbers).
enum class PlatScan : uint16_t {
    A = 4, Z = 29,
    Digit1 = 30, Digit9 = 38, Digit0 = 39,
    Return = 40, Escape = 41, Backspace = 42, Tab = 43, Space = 44,
    Minus = 45, Equals = 46, LeftBracket = 47, RightBracket = 48, Backslash = 49,
    NonUsHash = 50, Semicolon = 51, Apostrophe = 52, Grave = 53, Comma = 54, Period = 55,
    Slash = 56, CapsLock = 57,
    F1 = 58, F12 = 69,
    PrintScreen = 70, ScrollLock = 71, Pause = 72, Insert = 73, Home = 74, PageUp = 75,
    Delete = 76, End = 77, PageDown = 78, Right = 79, Left = 80, Down = 81, Up = 82,
    NumLock = 83, KpDivide = 84, KpMultiply = 85, KpMinus = 86, KpPlus = 87, KpEnter = 88,
    Kp1 = 89, Kp2 = 90, Kp3 = 91, Kp4 = 92, Kp5 = 93, Kp6 = 94, Kp7 = 95, Kp8 = 96, Kp9 = 97,
    Kp0 = 98, KpPeriod = 99,
    NonUsBackslash = 100, Application = 101,
    F13 = 104, F24 = 115,
    LCtrl = 224, LShift = 225, LAlt = 226, LGui = 227,
    RCtrl = 228, RShift = 229, RAlt = 230, RGui = 231,
};

// Modifiers held when a key goes down (either Shift, either Ctrl, the left
// Alt, the right Alt).
enum : uint32_t { PLAT_MOD_SHIFT = 1, PLAT_MOD_CTRL = 2, PLAT_MOD_LALT = 4, PLAT_MOD_RALT = 8 };

// Where the character of a key press comes from.
enum class PlatCharSource : uint8_t {
    None,   // the press gives no character (and any text it produces is dropped)
    Fixed,  // the character below (Enter, Backspace, the keypad, Ctrl combinations)
    Text,   // the system's text input, in the keyboard's layout
};

struct PlatKeyTranslation {
    uint32_t vk = 0;        // 0: the key is not passed to the game
    uint32_t scan = 0;      // set-1 scan code, bits 16-23 of the key data
    bool extended = false;  // bit 24 of the key data
    PlatCharSource source = PlatCharSource::None;
    uint8_t character = 0;  // for PlatCharSource::Fixed
};

// Translates one key press (or release). letter_vk is the letter that the
// keyboard's layout puts on the key ('A'..'Z'), or 0 when it puts none
// there; letters then follow the layout and other keys their position.
// With Num Lock off the keypad gives the cursor keys, not extended.
PlatKeyTranslation plat_TranslateKey(PlatScan scan, uint32_t letter_vk, uint32_t mods, bool num_lock);

// UTF-8 text as single bytes of the Windows-1252 code page; characters the
// code page lacks, and control characters, are left out.
std::string plat_Utf8ToCp1252(const char* text);

// The key data (lParam) of a key message.
int32_t plat_MakeKeyData(const PlatKeyTranslation& t, bool up, bool alt, bool repeat);

// ---------------------------------------------------------------------------
// The thread's keyboard state: 256 bytes by virtual-key code, bit 7 set
// while the key is held, bit 0 the toggle of Caps Lock, Num Lock and
// Scroll Lock. Both fail (false) while the platform is not started.
bool plat_GetKeyboardState(uint8_t keys[256]);
bool plat_SetKeyboardState(const uint8_t keys[256]);
// Records a key message in the keyboard state (both backends' key input).
void plat_NoteKeyState(uint32_t vk, PlatScan scan, bool up, bool repeat);

// ---------------------------------------------------------------------------
// Mouse

// A position in the space the window system reports it in, turned into the
// game's 640x480 client coordinates. The space is either the renderer's
// logical size (already letterboxed) or the whole window (letterboxed
// here the same way). Outside the picture the position is held at its
// edge, unless the mouse is captured: then it goes on past the edges (left
// of the window it is negative), as a captured mouse does.
struct PlatMouseSpace {
    int width = 640;
    int height = 480;
    bool window = false;  // true: window coordinates, false: logical coordinates
};
void plat_MouseToClient(int x, int y, const PlatMouseSpace& space, bool captured, int32_t* cx, int32_t* cy);
// The lParam of a mouse message: x in the low 16 bits, y in the high 16.
int32_t plat_MouseLParam(int32_t cx, int32_t cy);

// Steps the system cursor's display count up (show) or down; the cursor is
// visible while the count is 0 or more. Returns the new count.
int plat_ShowCursor(bool show);

// ---------------------------------------------------------------------------
// Joystick: the first joystick as the system's joystick calls give it.
enum : uint32_t {
    JOYERR_NOERROR = 0,
    JOYERR_PARMS = 165,
    JOYERR_UNPLUGGED = 167,
};
enum : uint32_t { JOYCAPS_HASZ = 0x01, JOYCAPS_HASR = 0x02, JOYCAPS_HASPOV = 0x10, JOYCAPS_POV4DIR = 0x20 };
enum : uint32_t {
    JOY_RETURNX = 0x01,
    JOY_RETURNY = 0x02,
    JOY_RETURNZ = 0x04,
    JOY_RETURNR = 0x08,
    JOY_RETURNPOV = 0x40,
    JOY_RETURNBUTTONS = 0x80,
    JOY_RETURNCENTERED = 0x400,
    JOY_USEDEADZONE = 0x800,
};
constexpr uint32_t JOY_POVCENTERED = 0xFFFF;
// Half the width of the dead zone that JOY_USEDEADZONE applies around an
// axis's centre, in axis units (of 0..65535).
constexpr uint32_t PLAT_JOY_DEAD_ZONE = 2048;

struct PlatJoyCaps {
    uint32_t x_min, x_max, y_min, y_max, z_min, z_max, r_min, r_max;
    uint32_t num_axes;
    uint32_t num_buttons;
    uint32_t caps;  // JOYCAPS_ bits
};

struct PlatJoyInfo {
    uint32_t flags;  // JOY_RETURN bits: which fields to fill
    uint32_t x, y, z, r;  // 0..65535 (the caps' ranges)
    uint32_t buttons;     // bit i: button i + 1 held
    uint32_t pov;         // hat in hundredths of a degree clockwise from forward; JOY_POVCENTERED
};

// Joystick id 0 is the first joystick. JOYERR_NOERROR or an error code.
uint32_t plat_JoyGetDevCaps(uint32_t id, PlatJoyCaps* caps);
// Fills the fields that info->flags asks for; on an error the record is
// left as it was.
uint32_t plat_JoyGetPosEx(uint32_t id, PlatJoyInfo* info);

// Headless: the fake joystick that tests set. Without one (present false)
// there is no joystick. A failing device answers every call with
// JOYERR_UNPLUGGED, as an unplugged one does.
struct PlatJoyFake {
    bool present = false;
    bool failing = false;
    PlatJoyCaps caps{0, 65535, 0, 65535, 0, 65535, 0, 65535, 4, 4, JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASPOV};
    uint32_t axes[4] = {32768, 32768, 32768, 32768};  // x, y, z, r
    uint32_t buttons = 0;
    uint32_t pov = JOY_POVCENTERED;
};
void plat_SetFakeJoystick(const PlatJoyFake& fake);
