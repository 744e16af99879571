// The input half of the platform layer, the parts both backends share:
// the key table, the keyboard state, client mouse coordinates, the cursor
// count and the joystick calls (the devices themselves are the backends').
#include "plat_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plat_input_local.h"

namespace {

// ---------------------------------------------------------------------------
// Keys

// What a key gives on its own and with Ctrl.
struct KeyRow {
    PlatScan scan;
    uint8_t vk;
    // Together with extended this tells apart keys that share a code: 0x1C is Return, and the
    // keypad's Enter when extended.
    uint8_t set1;  // scan code
    bool extended;
    // The source before modifiers; apply_mods may turn it into Fixed or None.
    PlatCharSource source;
    uint8_t character;   // Fixed
    uint8_t ctrl_char;   // with Ctrl (and no Alt): 0 for none
    uint8_t ctrl_shift;  // with Ctrl and Shift, when it differs from ctrl_char
};

// Short names that keep the table's columns narrow.
constexpr PlatCharSource N = PlatCharSource::None;
constexpr PlatCharSource F = PlatCharSource::Fixed;
constexpr PlatCharSource T = PlatCharSource::Text;

// Every key but the letters, the digits, the function keys and the keypad
// digits, which follow from their position in the table below.
const KeyRow kKeys[] = {
    {PlatScan::Return, VK_RETURN, 0x1C, false, F, 13, 10, 10},
    {PlatScan::Escape, VK_ESCAPE, 0x01, false, F, 27, 27, 27},
    {PlatScan::Backspace, VK_BACK, 0x0E, false, F, 8, 127, 127},
    {PlatScan::Tab, VK_TAB, 0x0F, false, F, 9, 0, 0},
    {PlatScan::Space, VK_SPACE, 0x39, false, T, 0, 32, 32},
    {PlatScan::Minus, VK_OEM_MINUS, 0x0C, false, T, 0, 0, 31},
    {PlatScan::Equals, VK_OEM_PLUS, 0x0D, false, T, 0, 0, 0},
    {PlatScan::LeftBracket, VK_OEM_4, 0x1A, false, T, 0, 27, 27},
    {PlatScan::RightBracket, VK_OEM_6, 0x1B, false, T, 0, 29, 29},
    {PlatScan::Backslash, VK_OEM_5, 0x2B, false, T, 0, 28, 28},
    {PlatScan::NonUsHash, VK_OEM_5, 0x2B, false, T, 0, 28, 28},
    {PlatScan::Semicolon, VK_OEM_1, 0x27, false, T, 0, 0, 0},
    {PlatScan::Apostrophe, VK_OEM_7, 0x28, false, T, 0, 0, 0},
    {PlatScan::Grave, VK_OEM_3, 0x29, false, T, 0, 0, 0},
    {PlatScan::Comma, VK_OEM_COMMA, 0x33, false, T, 0, 0, 0},
    {PlatScan::Period, VK_OEM_PERIOD, 0x34, false, T, 0, 0, 0},
    {PlatScan::Slash, VK_OEM_2, 0x35, false, T, 0, 0, 0},
    {PlatScan::NonUsBackslash, VK_OEM_102, 0x56, false, T, 0, 28, 28},
    {PlatScan::CapsLock, VK_CAPITAL, 0x3A, false, N, 0, 0, 0},
    {PlatScan::PrintScreen, VK_SNAPSHOT, 0x37, true, N, 0, 0, 0},
    {PlatScan::ScrollLock, VK_SCROLL, 0x46, false, N, 0, 0, 0},
    {PlatScan::Pause, VK_PAUSE, 0x45, false, N, 0, 0, 0},
    {PlatScan::Insert, VK_INSERT, 0x52, true, N, 0, 0, 0},
    {PlatScan::Home, VK_HOME, 0x47, true, N, 0, 0, 0},
    {PlatScan::PageUp, VK_PRIOR, 0x49, true, N, 0, 0, 0},
    {PlatScan::Delete, VK_DELETE, 0x53, true, N, 0, 0, 0},
    {PlatScan::End, VK_END, 0x4F, true, N, 0, 0, 0},
    {PlatScan::PageDown, VK_NEXT, 0x51, true, N, 0, 0, 0},
    {PlatScan::Right, VK_RIGHT, 0x4D, true, N, 0, 0, 0},
    {PlatScan::Left, VK_LEFT, 0x4B, true, N, 0, 0, 0},
    {PlatScan::Down, VK_DOWN, 0x50, true, N, 0, 0, 0},
    {PlatScan::Up, VK_UP, 0x48, true, N, 0, 0, 0},
    {PlatScan::NumLock, VK_NUMLOCK, 0x45, true, N, 0, 0, 0},
    {PlatScan::KpDivide, VK_DIVIDE, 0x35, true, F, '/', 0, 0},
    {PlatScan::KpMultiply, VK_MULTIPLY, 0x37, false, F, '*', 0, 0},
    {PlatScan::KpMinus, VK_SUBTRACT, 0x4A, false, F, '-', 0, 0},
    {PlatScan::KpPlus, VK_ADD, 0x4E, false, F, '+', 0, 0},
    {PlatScan::KpEnter, VK_RETURN, 0x1C, true, F, 13, 10, 10},
    {PlatScan::Application, VK_APPS, 0x5D, true, N, 0, 0, 0},
    {PlatScan::LCtrl, VK_CONTROL, 0x1D, false, N, 0, 0, 0},
    {PlatScan::LShift, VK_SHIFT, 0x2A, false, N, 0, 0, 0},
    {PlatScan::LAlt, VK_MENU, 0x38, false, N, 0, 0, 0},
    {PlatScan::LGui, VK_LWIN, 0x5B, true, N, 0, 0, 0},
    {PlatScan::RCtrl, VK_CONTROL, 0x1D, true, N, 0, 0, 0},
    {PlatScan::RShift, VK_SHIFT, 0x36, false, N, 0, 0, 0},
    {PlatScan::RAlt, VK_MENU, 0x38, true, N, 0, 0, 0},
    {PlatScan::RGui, VK_RWIN, 0x5C, true, N, 0, 0, 0},
};

// Scan codes of the letters A..Z by their place on the keyboard.
const uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The keypad digits 1..9, 0 and the decimal point: with Num Lock on, and
// with it off (the keys of the cursor block, but not extended).
struct KeypadRow {
    // vk_on and character apply with Num Lock on, vk_off with it off; the scan code is the same
    // either way.
    uint8_t vk_on, character, vk_off, set1;
};
// Indexed by the distance from PlatScan::Kp1, so the rows must keep the order of the enum: 1 to 9,
// then 0, then the decimal point.
const KeypadRow kKeypad[11] = {
    {VK_NUMPAD1, '1', VK_END, 0x4F},  {VK_NUMPAD2, '2', VK_DOWN, 0x50},  {VK_NUMPAD3, '3', VK_NEXT, 0x51},
    {VK_NUMPAD4, '4', VK_LEFT, 0x4B}, {VK_NUMPAD5, '5', VK_CLEAR, 0x4C}, {VK_NUMPAD6, '6', VK_RIGHT, 0x4D},
    {VK_NUMPAD7, '7', VK_HOME, 0x47}, {VK_NUMPAD8, '8', VK_UP, 0x48},    {VK_NUMPAD9, '9', VK_PRIOR, 0x49},
    {VK_NUMPAD0, '0', VK_INSERT, 0x52}, {VK_DECIMAL, '.', VK_DELETE, 0x53},
};

// Applies the modifiers to a key's character. Left Alt makes system keys,
// which give no character. Ctrl gives the control codes. Right Alt is the
// layout's third-level key on many keyboards, and Ctrl with Alt is the same
// key for the system: the layout's text comes through (fixed characters
// do not).
void apply_mods(PlatKeyTranslation* t, const KeyRow* row, uint32_t mods) {
    // A null row means that the key has no control code of its own here. Without modifiers, or
    // with Shift alone, the translation passes through unchanged.
    bool ctrl = mods & PLAT_MOD_CTRL;
    bool lalt = mods & PLAT_MOD_LALT;
    bool ralt = mods & PLAT_MOD_RALT;
    bool third_level = ralt || (ctrl && lalt);
    // This test must come before the left Alt one: Ctrl with left Alt would otherwise count as a
    // system key and lose the layout's text.
    if (third_level) {
        if (t->source != PlatCharSource::Text) t->source = PlatCharSource::None;
        t->character = 0;
        return;
    }
    if (lalt) {
        t->source = PlatCharSource::None;
        t->character = 0;
        return;
    }
    if (ctrl) {
        // Zero stands for no control code, so Ctrl silences a key whose row has none instead of
        // letting its ordinary text through.
        uint8_t c = 0;
        if (row) c = (mods & PLAT_MOD_SHIFT) ? row->ctrl_shift : row->ctrl_char;
        t->source = c ? PlatCharSource::Fixed : PlatCharSource::None;
        t->character = c;
    }
}

// ---------------------------------------------------------------------------
// Keyboard state and cursor

uint8_t g_keys[256];
// Starts at 0, so the cursor counts as visible until the first unmatched hide.
int g_cursor_count = 0;

}  // namespace

// Tries the ranges whose codes follow from position first (letters, digits, function keys,
// keypad), then searches kKeys. Each branch fills the code and scan code, and those that can give
// a character pass it through apply_mods.
PlatKeyTranslation plat_TranslateKey(PlatScan scan, uint32_t letter_vk, uint32_t mods, bool num_lock) {
    PlatKeyTranslation t;
    uint32_t s = (uint32_t)scan;
    if (s >= (uint32_t)PlatScan::A && s <= (uint32_t)PlatScan::Z) {
        uint32_t pos = s - (uint32_t)PlatScan::A;
        // The letter comes from the layout but the scan code from the position. On a French
        // keyboard the key at position A carries Q: it gives vk 'Q' with scan code 0x1E, and Ctrl
        // with it gives 17.
        t.vk = (letter_vk >= 'A' && letter_vk <= 'Z') ? letter_vk : 'A' + pos;
        t.scan = kLetterScan[pos];
        t.source = PlatCharSource::Text;
        apply_mods(&t, nullptr, mods);
        // With a null row apply_mods leaves Ctrl with a letter as None. The control code is filled
        // in here, since it depends on the layout's letter: 'A' gives 1 and 'Z' gives 26.
        if (t.source == PlatCharSource::None && (mods & PLAT_MOD_CTRL) && !(mods & (PLAT_MOD_LALT | PLAT_MOD_RALT))) {
            t.source = PlatCharSource::Fixed;
            t.character = (uint8_t)(t.vk - 'A' + 1);
        }
        return t;
    }
    if (s >= (uint32_t)PlatScan::Digit1 && s <= (uint32_t)PlatScan::Digit0) {
        uint32_t pos = s - (uint32_t)PlatScan::Digit1;  // 0..9 for 1..9, 0
        // The 0 key comes last in the row, after 9, so position 9 is '0' and positions 0 to 8 are
        // '1' to '9'.
        t.vk = pos == 9 ? '0' : '1' + pos;
        t.scan = 0x02 + pos;
        t.source = PlatCharSource::Text;
        // Ctrl with the 6 key and Shift (Ctrl+^) gives 30.
        KeyRow six{scan, 0, 0, false, T, 0, 0, 30};
        // The other digits pass no row, so Ctrl leaves them without a character; so does Ctrl with
        // 6 when Shift is up.
        apply_mods(&t, t.vk == '6' ? &six : nullptr, mods);
        return t;
    }
    if (s >= (uint32_t)PlatScan::F1 && s <= (uint32_t)PlatScan::F12) {
        uint32_t pos = s - (uint32_t)PlatScan::F1;
        t.vk = VK_F1 + pos;
        // The set-1 codes are not contiguous: F1 to F10 run from 0x3B to 0x44, then F11 and F12
        // are 0x57 and 0x58. The source stays None, as function keys give no text.
        t.scan = pos < 10 ? 0x3B + pos : 0x57 + (pos - 10);
        return t;
    }
    if (s >= (uint32_t)PlatScan::F13 && s <= (uint32_t)PlatScan::F24) {
        uint32_t pos = s - (uint32_t)PlatScan::F13;
        t.vk = VK_F13 + pos;
        // F13 to F23 run from 0x64 to 0x6E; F24 stands apart at 0x76.
        t.scan = pos < 11 ? 0x64 + pos : 0x76;
        return t;
    }
    if (s >= (uint32_t)PlatScan::Kp1 && s <= (uint32_t)PlatScan::KpPeriod) {
        const KeypadRow& k = kKeypad[s - (uint32_t)PlatScan::Kp1];
        t.scan = k.set1;
        if (num_lock) {
            t.vk = k.vk_on;
            t.source = PlatCharSource::Fixed;
            t.character = k.character;
            // The digits are fixed characters, so Ctrl or either Alt drops them while the key code
            // stays.
            apply_mods(&t, nullptr, mods);
        } else {
            // The source stays None here, so there is no character for the modifiers to act on.
            t.vk = k.vk_off;
        }
        return t;
    }
    for (const KeyRow& r : kKeys) {
        // Scan values are unique in the table, so the first match is the only one.
        if (r.scan != scan) continue;
        t.vk = r.vk;
        t.scan = r.set1;
        t.extended = r.extended;
        t.source = r.source;
        t.character = r.character;
        apply_mods(&t, &r, mods);
        // Ctrl turns Pause into Break, an extended key of its own.
        if (scan == PlatScan::Pause && (mods & PLAT_MOD_CTRL)) {
            t.vk = VK_CANCEL;
            t.scan = 0x46;
            t.extended = true;
        }
        return t;
    }
    // An unlisted key returns the defaults, and vk 0 keeps it from reaching the game.
    return t;
}

// Packs a repeat count of 1, the scan code and the flag bits. Enter (0x1C) gives 0x001C0001 when
// pressed and 0xC01C0001 when released.
int32_t plat_MakeKeyData(const PlatKeyTranslation& t, bool up, bool alt, bool repeat) {
    uint32_t lp = 1 | ((t.scan & 0xFF) << 16);
    if (t.extended) lp |= (uint32_t)KF_EXTENDED_BIT;
    if (alt) lp |= (uint32_t)KF_ALTDOWN_BIT;
    // A release sets both the previous-state bit (30) and the transition bit (31), whatever repeat
    // says.
    if (up) lp |= (1u << 30) | (1u << 31);
    else if (repeat) lp |= (uint32_t)KF_REPEAT_BIT;
    return (int32_t)lp;
}

// On failure the caller's array is left untouched.
bool plat_GetKeyboardState(uint8_t keys[256]) {
    if (!plat_IsInitialised()) return false;
    std::memcpy(keys, g_keys, sizeof g_keys);
    return true;
}

bool plat_SetKeyboardState(const uint8_t keys[256]) {
    if (!plat_IsInitialised()) return false;
    // Replaces all 256 entries, toggles included, so a caller changing one key should start from
    // plat_GetKeyboardState's copy.
    std::memcpy(g_keys, keys, sizeof g_keys);
    return true;
}

void plat_NoteKeyState(uint32_t vk, PlatScan scan, bool up, bool repeat) {
    // Stays 0 for keys without a left and right form; vk then has the only entry to update.
    uint32_t side = 0;
    switch (scan) {
    case PlatScan::LShift: side = VK_LSHIFT; break;
    case PlatScan::RShift: side = VK_RSHIFT; break;
    case PlatScan::LCtrl: side = VK_LCONTROL; break;
    case PlatScan::RCtrl: side = VK_RCONTROL; break;
    case PlatScan::LAlt: side = VK_LMENU; break;
    case PlatScan::RAlt: side = VK_RMENU; break;
    default: break;
    }
    vk &= 0xFF;
    if (up) {
        if (side) {
            // Clears the held bit alone; bit 0, the toggle, survives the release.
            g_keys[side] &= 0x7F;
            // The common code stays held while the other side is.
            uint32_t other = side ^ 1;
            // Left and right codes differ only in their lowest bit (0xA0 and 0xA1 for Shift), so
            // the exclusive-or finds the partner. Releasing left Shift while right Shift is down
            // leaves VK_SHIFT held.
            if (!(g_keys[other] & 0x80)) g_keys[vk] &= 0x7F;
        } else {
            g_keys[vk] &= 0x7F;
        }
        return;
    }
    // The lock flips on the first press only; auto-repeat would otherwise switch Caps Lock back
    // and forth while the key is held.
    if (!repeat && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL)) g_keys[vk] ^= 1;
    g_keys[vk] |= 0x80;
    if (side) g_keys[side] |= 0x80;
}

// Forgets all held keys and sets the locks from toggles: bit 0 Caps Lock, bit 1 Num Lock, bit 2
// Scroll Lock.
void plat_InputReset(uint32_t toggles) {
    std::memset(g_keys, 0, sizeof g_keys);
    if (toggles & 1) g_keys[VK_CAPITAL] = 1;
    if (toggles & 2) g_keys[VK_NUMLOCK] = 1;
    if (toggles & 4) g_keys[VK_SCROLL] = 1;
}

bool plat_KeyHeld(uint32_t vk) { return (g_keys[vk & 0xFF] & 0x80) != 0; }
bool plat_KeyToggled(uint32_t vk) { return (g_keys[vk & 0xFF] & 1) != 0; }

int plat_ShowCursor(bool show) {
    bool was = g_cursor_count >= 0;
    g_cursor_count += show ? 1 : -1;
    bool now = g_cursor_count >= 0;
    // The backend is told only when the count crosses between -1 and 0. Two hides in a row call it
    // once, and the first show after them, from -2 to -1, changes nothing on screen.
    if (was != now && plat_IsInitialised() && plat_Backend() == PlatBackendKind::Sdl) plat_SdlShowCursor(now);
    return g_cursor_count;
}

// ---------------------------------------------------------------------------
// Mouse

void plat_MouseToClient(int x, int y, const PlatMouseSpace& space, bool captured, int32_t* cx, int32_t* cy) {
    double fx = x, fy = y;
    // An empty space, such as a window without a size yet, would divide by zero; the position is
    // then taken as client coordinates.
    if (space.width > 0 && space.height > 0) {
        if (space.window) {
            // The picture fills the window with its shape kept, centred.
            double scale = std::min(space.width / 640.0, space.height / 480.0);
            // In a 1920x1080 window the scale is 2.25, so the picture is 1440 wide with bars of
            // 240 at each side: x 240 becomes 0 and x 1680 becomes 640, held at 639 unless
            // captured.
            double left = (space.width - 640.0 * scale) / 2.0;
            double top = (space.height - 480.0 * scale) / 2.0;
            fx = (fx - left) / scale;
            fy = (fy - top) / scale;
        } else {
            fx = fx * 640.0 / space.width;
            fy = fy * 480.0 / space.height;
        }
    }
    // Floor rather than truncation, so that a captured position just left of the picture, -0.4,
    // becomes -1 and not 0.
    double ix = std::floor(fx), iy = std::floor(fy);
    if (captured) {
        // Held to the signed 16-bit range because plat_MouseLParam keeps only 16 bits of each
        // coordinate.
        ix = std::clamp(ix, -32768.0, 32767.0);
        iy = std::clamp(iy, -32768.0, 32767.0);
    } else {
        ix = std::clamp(ix, 0.0, 639.0);
        iy = std::clamp(iy, 0.0, 479.0);
    }
    *cx = (int32_t)ix;
    *cy = (int32_t)iy;
}

// Masking keeps a negative coordinate's low 16 bits, to be read back as signed: (-1, 5) packs as
// 0x0005FFFF.
int32_t plat_MouseLParam(int32_t cx, int32_t cy) {
    return (int32_t)(((uint32_t)cx & 0xFFFF) | (((uint32_t)cy & 0xFFFF) << 16));
}

// ---------------------------------------------------------------------------
// Characters

int plat_Cp1252FromUnicode(uint32_t cp) {
    // Code points for bytes 0x80 to 0x9F, the stretch where the code page departs from Latin-1; 0
    // marks a byte without a character.
    static const uint16_t high[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return (int)cp;
    for (int i = 0; i < 32; i++)
        if (high[i] && high[i] == cp) return 0x80 + i;
    // Also reached by code points 0x80 to 0x9F, which are control characters in Unicode.
    return -1;
}

// Decodes one sequence at a time and skips malformed ones. The euro sign, E2 82 AC, decodes to
// 0x20AC and comes out as the single byte 0x80.
std::string plat_Utf8ToCp1252(const char* s) {
    std::string out;
    const unsigned char* p = (const unsigned char*)s;
    while (*p) {
        uint32_t cp;
        int n;
        if (*p < 0x80) { cp = *p; n = 1; }
        else if ((*p & 0xE0) == 0xC0) { cp = *p & 0x1F; n = 2; }
        else if ((*p & 0xF0) == 0xE0) { cp = *p & 0x0F; n = 3; }
        else if ((*p & 0xF8) == 0xF0) { cp = *p & 0x07; n = 4; }
        else { p++; continue; }
        bool ok = true;
        for (int i = 1; i < n; i++) {
            // A sequence cut short consumes only the bytes before the offending one, so decoding
            // resumes there. The terminating zero fails this test too, which keeps the loop from
            // running past the end of the text.
            if ((p[i] & 0xC0) != 0x80) { ok = false; n = i; break; }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        p += n;
        if (!ok) continue;
        // Control characters come from the keys themselves, not the text.
        if (cp < 0x20 || cp == 0x7F) continue;
        int byte = plat_Cp1252FromUnicode(cp);
        if (byte >= 0) out.push_back((char)byte);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Joystick

uint32_t plat_JoyGetDevCaps(uint32_t id, PlatJoyCaps* caps) {
    // Bad arguments are reported before the device is looked at, so they give JOYERR_PARMS even
    // when the platform is not started.
    if (!caps || id != 0) return JOYERR_PARMS;
    if (!plat_IsInitialised()) return JOYERR_UNPLUGGED;
    bool ok = plat_Backend() == PlatBackendKind::Sdl ? plat_SdlJoyCaps(caps) : plat_HeadlessJoyCaps(caps);
    return ok ? JOYERR_NOERROR : JOYERR_UNPLUGGED;
}

uint32_t plat_JoyGetPosEx(uint32_t id, PlatJoyInfo* info) {
    if (!info || id != 0) return JOYERR_PARMS;
    if (!plat_IsInitialised()) return JOYERR_UNPLUGGED;
    PlatJoyCaps caps{};
    PlatJoyRaw raw{};
    bool sdl = plat_Backend() == PlatBackendKind::Sdl;
    // Both reads come before the first write to info, which is what leaves the record unchanged on
    // an error.
    if (!(sdl ? plat_SdlJoyCaps(&caps) : plat_HeadlessJoyCaps(&caps))) return JOYERR_UNPLUGGED;
    if (!(sdl ? plat_SdlJoyRead(&raw) : plat_HeadlessJoyRead(&raw))) return JOYERR_UNPLUGGED;
    struct Axis {
        uint32_t flag, min, max;
        uint32_t* out;
    } axes[4] = {
        {JOY_RETURNX, caps.x_min, caps.x_max, &info->x},
        {JOY_RETURNY, caps.y_min, caps.y_max, &info->y},
        {JOY_RETURNZ, caps.z_min, caps.z_max, &info->z},
        {JOY_RETURNR, caps.r_min, caps.r_max, &info->r},
    };
    for (int i = 0; i < 4; i++) {
        const Axis& a = axes[i];
        // Fields that were not asked for keep whatever the caller had in them.
        if (!(info->flags & a.flag)) continue;
        // The upper bound is raised to at least min, because std::clamp requires its bounds in
        // order.
        uint32_t pos = std::clamp(raw.axes[i], a.min, std::max(a.min, a.max));
        // The devices rest at the middle of their range already, so a
        // centred read needs only the dead zone: every position within it
        // reads as the centre.
        if (info->flags & JOY_USEDEADZONE) {
            // For 0 to 65535 the centre is 32767, and positions from 30719 to 34815 read as it; a
            // stick resting at 32768 therefore reports 32767.
            uint32_t centre = a.min + ((a.max - a.min) >> 1);
            uint32_t off = pos > centre ? pos - centre : centre - pos;
            if (off <= PLAT_JOY_DEAD_ZONE) pos = centre;
        }
        *a.out = pos;
    }
    if (info->flags & JOY_RETURNBUTTONS) info->buttons = raw.buttons;
    // A device without a hat reports it as centred, whatever the raw read holds.
    if (info->flags & JOY_RETURNPOV) info->pov = (caps.caps & JOYCAPS_HASPOV) ? raw.pov : JOY_POVCENTERED;
    return JOYERR_NOERROR;
}
