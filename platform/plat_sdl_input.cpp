// The SDL backend's input: keys as virtual-key messages with their key
// data, text as Windows-1252 character messages, the mouse in client
// coordinates, the cursor, and the first joystick.
#include <SDL.h>

#include <algorithm>

#include "plat_input_local.h"

namespace {

// Our physical key numbers are SDL's scan codes.
static_assert((int)PlatScan::A == SDL_SCANCODE_A && (int)PlatScan::Z == SDL_SCANCODE_Z);
static_assert((int)PlatScan::Digit1 == SDL_SCANCODE_1 && (int)PlatScan::Digit0 == SDL_SCANCODE_0);
static_assert((int)PlatScan::Return == SDL_SCANCODE_RETURN && (int)PlatScan::Space == SDL_SCANCODE_SPACE);
static_assert((int)PlatScan::NonUsHash == SDL_SCANCODE_NONUSHASH && (int)PlatScan::Slash == SDL_SCANCODE_SLASH);
static_assert((int)PlatScan::CapsLock == SDL_SCANCODE_CAPSLOCK && (int)PlatScan::F1 == SDL_SCANCODE_F1);
static_assert((int)PlatScan::F12 == SDL_SCANCODE_F12 && (int)PlatScan::PrintScreen == SDL_SCANCODE_PRINTSCREEN);
static_assert((int)PlatScan::Pause == SDL_SCANCODE_PAUSE && (int)PlatScan::Up == SDL_SCANCODE_UP);
static_assert((int)PlatScan::NumLock == SDL_SCANCODE_NUMLOCKCLEAR && (int)PlatScan::KpEnter == SDL_SCANCODE_KP_ENTER);
static_assert((int)PlatScan::Kp1 == SDL_SCANCODE_KP_1 && (int)PlatScan::Kp0 == SDL_SCANCODE_KP_0);
static_assert((int)PlatScan::KpPeriod == SDL_SCANCODE_KP_PERIOD);
static_assert((int)PlatScan::NonUsBackslash == SDL_SCANCODE_NONUSBACKSLASH);
static_assert((int)PlatScan::Application == SDL_SCANCODE_APPLICATION);
static_assert((int)PlatScan::F13 == SDL_SCANCODE_F13 && (int)PlatScan::F24 == SDL_SCANCODE_F24);
static_assert((int)PlatScan::LCtrl == SDL_SCANCODE_LCTRL && (int)PlatScan::RGui == SDL_SCANCODE_RGUI);

// Whether the text that follows the last key press may become characters
// (the press decides: Ctrl and Alt combinations and the keypad give their
// own characters or none, whatever text the system makes of them).
bool g_text_allowed = true;
uint32_t g_mouse_buttons = 0;  // MK_ bits of the buttons held
SDL_Joystick* g_joy = nullptr;
bool g_joy_subsystem = false;

uint32_t held_mods() {
    uint32_t m = 0;
    if (plat_KeyHeld(VK_SHIFT)) m |= PLAT_MOD_SHIFT;
    if (plat_KeyHeld(VK_CONTROL)) m |= PLAT_MOD_CTRL;
    if (plat_KeyHeld(VK_LMENU)) m |= PLAT_MOD_LALT;
    if (plat_KeyHeld(VK_RMENU)) m |= PLAT_MOD_RALT;
    return m;
}

void on_key(const SDL_KeyboardEvent& k, PlatHandle w) {
    bool up = k.type == SDL_KEYUP;
    PlatScan scan = (PlatScan)k.keysym.scancode;
    uint32_t letter = 0;
    if (k.keysym.sym >= SDLK_a && k.keysym.sym <= SDLK_z) letter = 'A' + (uint32_t)(k.keysym.sym - SDLK_a);
    // The modifiers held before this key; the keypad follows our Num Lock,
    // which the game sets, not the system's.
    PlatKeyTranslation t = plat_TranslateKey(scan, letter, held_mods(), plat_KeyToggled(VK_NUMLOCK));
    if (!t.vk) {
        // A key the game has no code for: its text must not land on the
        // event of the key before it.
        if (!up) g_text_allowed = false;
        return;
    }
    plat_NoteKeyState(t.vk, scan, up, k.repeat != 0);
    bool alt = plat_KeyHeld(VK_MENU);
    bool ctrl = plat_KeyHeld(VK_CONTROL);
    int32_t data = plat_MakeKeyData(t, up, alt, k.repeat != 0);
    // Alt combinations (without Ctrl) and F10 are system keys.
    bool sys = (alt && !ctrl) || t.vk == VK_F10 || (t.vk == VK_MENU && !ctrl);
    uint32_t msg = up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
    plat_PostMessage(w, msg, t.vk, data);
    if (up) return;
    g_text_allowed = t.source == PlatCharSource::Text;
    if (t.source == PlatCharSource::Fixed) plat_PostMessage(w, WM_CHAR, t.character, data);
}

void on_text(const SDL_TextInputEvent& e, PlatHandle w) {
    if (!g_text_allowed) return;
    for (unsigned char c : plat_Utf8ToCp1252(e.text)) plat_PostMessage(w, WM_CHAR, c, 1);
}

// The client position of a window position; SDL reports it in the
// renderer's logical size once the picture has been presented, and in the
// window's own size before that.
int32_t mouse_lparam(uint32_t window_id, int x, int y) {
    SDL_Window* win = SDL_GetWindowFromID(window_id);
    PlatMouseSpace space;
    bool captured = false;
    if (win) {
        SDL_Renderer* r = SDL_GetRenderer(win);
        int lw = 0, lh = 0;
        if (r) SDL_RenderGetLogicalSize(r, &lw, &lh);
        if (lw > 0 && lh > 0) {
            space = PlatMouseSpace{lw, lh, false};
        } else {
            int ww = 0, wh = 0;
            SDL_GetWindowSize(win, &ww, &wh);
            space = PlatMouseSpace{ww, wh, true};
        }
        captured = (SDL_GetWindowFlags(win) & SDL_WINDOW_MOUSE_CAPTURE) != 0;
    }
    int32_t cx, cy;
    plat_MouseToClient(x, y, space, captured, &cx, &cy);
    return plat_MouseLParam(cx, cy);
}

uint32_t mouse_keys() {
    uint32_t k = g_mouse_buttons;
    if (plat_KeyHeld(VK_SHIFT)) k |= MK_SHIFT;
    if (plat_KeyHeld(VK_CONTROL)) k |= MK_CONTROL;
    return k;
}

uint32_t button_bit(uint8_t b) {
    switch (b) {
    case SDL_BUTTON_LEFT: return MK_LBUTTON;
    case SDL_BUTTON_RIGHT: return MK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return MK_MBUTTON;
    default: return 0;
    }
}

void on_button(const SDL_MouseButtonEvent& b, PlatHandle w) {
    bool down = b.type == SDL_MOUSEBUTTONDOWN;
    uint32_t bit = button_bit(b.button);
    if (down) g_mouse_buttons |= bit;
    else g_mouse_buttons &= ~bit;
    uint32_t msg;
    if (b.button == SDL_BUTTON_LEFT) msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    else if (b.button == SDL_BUTTON_RIGHT) msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    else return;  // the middle button only shows in the button word
    plat_PostMessage(w, msg, mouse_keys(), mouse_lparam(b.windowID, b.x, b.y));
}

// The first joystick, opened again when it was unplugged and came back.
SDL_Joystick* joystick() {
    if (!g_joy_subsystem) {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return nullptr;
        g_joy_subsystem = true;
    }
    if (g_joy && !SDL_JoystickGetAttached(g_joy)) {
        SDL_JoystickClose(g_joy);
        g_joy = nullptr;
    }
    if (!g_joy && SDL_NumJoysticks() > 0) g_joy = SDL_JoystickOpen(0);
    return g_joy;
}

}  // namespace

bool plat_SdlInputEvent(const SDL_Event& e, PlatHandle (*handle_of)(uint32_t)) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: on_key(e.key, handle_of(e.key.windowID)); return true;
    case SDL_TEXTINPUT: on_text(e.text, handle_of(e.text.windowID)); return true;
    case SDL_MOUSEMOTION:
        plat_PostMessage(handle_of(e.motion.windowID), WM_MOUSEMOVE, mouse_keys(),
                         mouse_lparam(e.motion.windowID, e.motion.x, e.motion.y));
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: on_button(e.button, handle_of(e.button.windowID)); return true;
    case SDL_WINDOWEVENT:
        // Keys and buttons let go while the window had no focus are never
        // reported: start from nothing held.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            uint8_t keys[256];
            if (plat_GetKeyboardState(keys)) {
                for (uint8_t& k : keys) k &= 0x01;
                plat_SetKeyboardState(keys);
            }
            g_mouse_buttons = 0;
        }
        return false;
    default: return false;
    }
}

void plat_SdlInputInit() {
    SDL_Keymod m = SDL_GetModState();
    uint32_t toggles = 0;
    if (m & KMOD_CAPS) toggles |= 1;
    if (m & KMOD_NUM) toggles |= 2;
    if (m & KMOD_SCROLL) toggles |= 4;
    plat_InputReset(toggles);
    g_text_allowed = true;
    g_mouse_buttons = 0;
}

void plat_SdlInputShutdown() {
    if (g_joy) SDL_JoystickClose(g_joy);
    g_joy = nullptr;
    if (g_joy_subsystem) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    g_joy_subsystem = false;
}

void plat_SdlShowCursor(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

bool plat_SdlJoyCaps(PlatJoyCaps* caps) {
    SDL_Joystick* j = joystick();
    if (!j) return false;
    int axes = SDL_JoystickNumAxes(j);
    int buttons = SDL_JoystickNumButtons(j);
    *caps = PlatJoyCaps{};
    // x and y are the first two axes, z the third (a throttle) and r the
    // fourth (a rudder or twist); axes the stick lacks have no span.
    uint32_t* max[4] = {&caps->x_max, &caps->y_max, &caps->z_max, &caps->r_max};
    for (int i = 0; i < 4 && i < axes; i++) *max[i] = 65535;
    caps->num_axes = axes < 0 ? 0 : (uint32_t)std::min(axes, 4);
    caps->num_buttons = buttons < 0 ? 0 : (uint32_t)std::min(buttons, 32);
    if (axes >= 3) caps->caps |= JOYCAPS_HASZ;
    if (axes >= 4) caps->caps |= JOYCAPS_HASR;
    if (SDL_JoystickNumHats(j) > 0) caps->caps |= JOYCAPS_HASPOV;
    return true;
}

bool plat_SdlJoyRead(PlatJoyRaw* raw) {
    SDL_Joystick* j = joystick();
    if (!j) return false;
    SDL_JoystickUpdate();
    int axes = SDL_JoystickNumAxes(j);
    for (int i = 0; i < 4; i++)
        raw->axes[i] = i < axes ? (uint32_t)((int32_t)SDL_JoystickGetAxis(j, i) + 32768) : 0;
    int buttons = std::min(SDL_JoystickNumButtons(j), 32);
    raw->buttons = 0;
    for (int i = 0; i < buttons; i++)
        if (SDL_JoystickGetButton(j, i)) raw->buttons |= 1u << i;
    raw->pov = JOY_POVCENTERED;
    if (SDL_JoystickNumHats(j) > 0) {
        switch (SDL_JoystickGetHat(j, 0)) {
        case SDL_HAT_UP: raw->pov = 0; break;
        case SDL_HAT_RIGHTUP: raw->pov = 4500; break;
        case SDL_HAT_RIGHT: raw->pov = 9000; break;
        case SDL_HAT_RIGHTDOWN: raw->pov = 13500; break;
        case SDL_HAT_DOWN: raw->pov = 18000; break;
        case SDL_HAT_LEFTDOWN: raw->pov = 22500; break;
        case SDL_HAT_LEFT: raw->pov = 27000; break;
        case SDL_HAT_LEFTUP: raw->pov = 31500; break;
        default: break;
        }
    }
    return true;
}
