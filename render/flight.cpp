// The in-flight display shell: frame composition in its fixed order, the
// page table, overlays and toggles, the in-flight keys, time compression,
// the quit prompt, the frame rate, screenshots, the world and cockpit
// views with their palette handling, and the view label.
#include "render/flight.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/draw/textfmt.h"
#include "engine/files/file.h"
#include "engine/files/strtab.h"
#include "engine/input/key.h"
#include "engine/sound/audio.h"
#include "engine/sound/midi.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"
#include "render/camera.h"
#include "render/chat.h"
#include "render/cockpit.h"
#include "render/flight_local.h"
#include "render/hud.h"
#include "render/model.h"
#include "render/pages.h"
#include "render/render.h"
#include "render/sky.h"
#include "render/stars.h"
#include "render/terrain.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/object.h"
#include "sim/player.h"

// Composes the in-flight frame and routes the keys pressed during flight. FlightDisplay_HandleKey
// decodes an event into FlightKey and offers it to the view keys, the shell's global keys, the
// open page and, with no page open, the remaining shell keys. Handlers mostly just set state in
// FlightDisplay, FlightOverlay or Settings, which FlightDisplay_ComposeFrame picks up on a later
// frame. Screen mode changes and screenshots wait in pending_mode and pending_action for that
// reason. The compose step locks the display, draws the view, then overlays and label, and
// presents; the drawing routines here rely on the Viewport.frame it set.
FlightKeyRecord FlightKey;
FlightOverlayRecord FlightOverlay;
FlightDisplayRecord FlightDisplay;
// Indexed by FlightDisplay.time_step, and the factor becomes SysTimer.tick_step. F9 gives index 0
// and normal speed, F12 index 3 and six times.
const uint8_t TimeCompressionFactors[FLIGHT_COMPRESSION_STEPS] = {1, 2, 4, 6};

namespace {

// Texts of the in-flight string table.
enum : int32_t {
    TEXT_QUIT_LINE = 0xE3,
    TEXT_UNKNOWN_OBJECT = 0xC7,
    TEXT_SUBJECT_FORMAT = 0x101,
    TEXT_VIEW_FORMAT = 0x102,
    TEXT_PLAYER_AIRCRAFT = 0x103,
    TEXT_WEAPON_TO = 0x104,
    TEXT_WEAPON_FREE = 0x105,
};

// Key codes of the shell (virtual key + 0x80 extended + 0x100 Shift + 0x400 Ctrl).
enum : uint32_t {
    KEY_DEBUG_INFO = 0x508,  // Ctrl+Shift+Backspace
    KEY_SCREENSHOT = 0x50D,  // Ctrl+Shift+Enter
    KEY_WINDOWED = 0x456,    // Ctrl+V
    KEY_ESCAPE = 0x1B,
    KEY_COMMAND_MENU = 0x57,
    KEY_SCROLL_LOCK = 0x91,
    KEY_F9 = 0x78,
    KEY_F12 = 0x7B,
    KEY_COMMA = 0xBC,
    KEY_PERIOD = 0xBE,
    KEY_GOALS_MAP = 0x4D,
    KEY_SCORES = 0x4B,
    KEY_SLASH = 0xBF,
    KEY_PAUSE = 0x13,
    KEY_CHAT = 0x54,
    KEY_CHAT_SQUADRON = 0x154,
    KEY_PLAYERS = 0x50,
    KEY_ROSTER = 0x51,
    KEY_LOG = 0x59,
    KEY_PANEL = 0x26,  // keypad 8 with Num Lock off
};

// MODE_REMAKE goes through pending_mode to FlightDisplay_ApplyScreenMode as its action. It must
// differ from 1, which there means a change of resolution, and from 0, which means nothing is
// pending.
enum : uint8_t { MODE_REMAKE = 2, ACTION_SCREENSHOT = 3 };

constexpr int32_t kHudColourMax = 6;
// The largest number that fits the four digits of SNAP%04d.PCX, which keeps the name within its
// 16-byte buffers.
constexpr uint32_t kShotLimit = 9999;
constexpr int32_t kBusyX = 590, kBusyY = 16, kBusySize = 32;

// Opening the prompt from here makes the ejected page the previous page, so answering no returns
// to it.
void page_EjectedKey() {
    if (FlightKey.last_key == KEY_ESCAPE) FlightDisplay_OpenPage(PAGE_QUIT_PROMPT);
}

// The quit prompt's lines: a text and what its key does; a zero text ends.
struct PromptLine {
    int32_t text;
    void (*action)();
};
// The loops over the prompt stop at the zero text, so the last entry has to stay. A yes runs the
// action of each line before it.
const PromptLine kQuitLines[] = {{TEXT_QUIT_LINE, QuitPrompt_Confirm}, {0, nullptr}};
const PromptLine* g_prompt = kQuitLines;

// Ctrl+Shift+O was held once: from then on the busy icon shows only in
// frames of a failed send or of the key held.
bool g_busy_forced = false;

// One sample of the frame counter. rate keeps the last finished result, so callers get a steady
// number while the next sample is being counted.
struct FrameRateCount {
    int32_t frames = -1;  // -1: the next call starts a sample
    uint32_t start_tick = 0;
    int32_t rate = 0;     // 16.16 frames per second
} g_rate;

// Converts layout units to pixels with the 16.16 factor scale_2d: at 0x20000 (2.0), 95 units
// become 190 pixels. The product is taken in 64 bits so that it cannot overflow before the shift.
int32_t scaled(int32_t units) { return (int32_t)(((int64_t)units * Viewport.scale_2d) >> 16); }

// A missing table, entry or text gives an empty string, never null, so the result can go straight
// into Str_Format and the font routines.
const char* game_Text(int32_t n) {
    const StringTableEntry* e = Game.text_table ? StrTab_Entry(n, Game.text_table) : nullptr;
    return e && e->text ? e->text : "";
}

// For callers that need the position stored with a text. Unlike game_Text it can return null,
// which they must check.
const StringTableEntry* game_Entry(int32_t n) { return Game.text_table ? StrTab_Entry(n, Game.text_table) : nullptr; }

bool page_Has(uint32_t flag) { return FlightDisplay.page && (FlightDisplay.page->flags & flag); }

uint8_t named(uint8_t colour) { return Render.named_colors[colour]; }

// Bytes the locked frame holds: the frame the shell may draw into.
uint64_t frame_Capacity() {
    if (Display.windowed)
        return (uint64_t)std::max(Display.surface_width, Display.width) * std::max(Display.surface_height, Display.height);
    if (Display.render) return (uint64_t)Display.render->pitch * Display.render->height;
    // With no frame to measure the capacity is 0, and frame_Usable then refuses a viewport of any
    // size.
    return 0;
}

// Guards the raw writes into the frame: pitch times height must fit the locked memory. The product
// is formed in 64 bits, so large values cannot wrap round to a small one and pass.
bool frame_Usable() {
    return Viewport.frame && Viewport.pitch > 0 && Viewport.height > 0 &&
           (uint64_t)Viewport.pitch * (uint64_t)Viewport.height <= frame_Capacity();
}

void frame_Fill(uint8_t colour) {
    std::memset(Viewport.frame, colour, (size_t)Viewport.pitch * (size_t)Viewport.height);
}

// Both ends are included and are clamped to the frame first, so a range wholly outside it clears
// nothing.
void frame_ClearRows(int32_t first, int32_t last) {
    first = std::max(first, 0);
    last = std::min(last, Viewport.height - 1);
    for (int32_t y = first; y <= last; y++) std::memset(Viewport.frame + (size_t)y * Viewport.pitch, 0, Viewport.pitch);
}

void palette_Upload(const uint8_t* rgb) {
    pal_SetEntries(rgb, 0, 256);
    display_RealizePalette();
}

// ---- The name of what the view shows ------------------------------------------------------

// An object's display name: its model's name, then the player's name for
// a player's aircraft, else its group's text and its number in the group.
void object_Name(const DCB* o, char* out, size_t size) {
    const PakModel* model = static_cast<const PakModel*>(o->shape);
    const char* model_name = model ? model->name : "";
    // This bit marks a player's aircraft, named after its pilot. slot_byte is checked against the
    // roster size first; a slot outside it gives an empty pilot name instead of a read past the
    // array.
    if (o->side_flags & 0x02) {
        const char* pilot = o->slot_byte < GAME_ROSTER_SIZE ? Game.roster[o->slot_byte].name : "";
        Str_Format("%s %s", out, size, model_name, pilot);
    } else {
        // The state bit picks the base of the group texts: group 3 is text 30 with the bit set and
        // text 93 without it.
        int32_t group = (o->state_flags & 0x02) ? 27 + o->group : 90 + o->group;
        Str_Format("%s %s %d", out, size, model_name, game_Text(group), (int32_t)o->instance);
    }
}

// The cases are tried in order: a player's aircraft, another object named by its model, then a
// weapon named by its target. With no viewed object, or one that fits none of them, subject_label
// keeps its earlier text.
void label_BuildSubjectLine() {
    const DCB* o = Render.view_object;
    if (!o) return;
    char name[FLIGHT_SUBJECT_LABEL_SIZE];
    char* line = FlightDisplay.subject_label;
    const size_t size = sizeof FlightDisplay.subject_label;
    if (o->side_flags & 0x02) {
        Str_Format(game_Text(TEXT_SUBJECT_FORMAT), line, size, game_Text(TEXT_PLAYER_AIRCRAFT));
    } else if (o->state_flags & 0x03) {
        if (o->shape) {
            char plain[FLIGHT_SUBJECT_LABEL_SIZE];
            object_Name(o, plain, sizeof plain);
            Str_Format(o->side_flags == 4 ? "~2%s" : "~1%s", name, sizeof name, plain);
        } else {
            Str_Format("%s", name, sizeof name, game_Text(TEXT_UNKNOWN_OBJECT));
        }
        Str_Format(game_Text(TEXT_SUBJECT_FORMAT), line, size, name);
    } else if (o->state_flags & 0x08) {
        if (o->target) {
            object_Name(o->target, name, sizeof name);
            Str_Format("%s %s", line, size, game_Text(TEXT_WEAPON_TO), name);
        } else {
            Str_Format("%s", line, size, game_Text(TEXT_WEAPON_FREE));
        }
    }
}

// ---- Network-busy icon and debug lines ---------------------------------------------------------

void busy_DrawIcon() {
    if (Keyboard.key_down[VK_CONTROL] && Keyboard.key_down[VK_SHIFT] && Keyboard.key_down[(uint8_t)'O']) {
        Client.send_result = 1;
        g_busy_forced = true;
    }
    if (!Client.send_result || !Game.net_busy_image) return;
    blit_SetDest(Viewport.frame, Viewport.pitch);
    blit_SetSource(Game.net_busy_image, kBusySize);
    blit_CopyTransparent(kBusyX, kBusyY, kBusySize, kBusySize, 0, 0);
}

void debug_DrawLines() {
    const BitmapFont* font = &FlightFonts[LFONT_SMALL];
    if (Client.connection_lost)
        Font_DrawShadowed("SERVER CONNECTION LOST - PLEASE EXIT GAME", font, scaled(5), scaled(5), named(RENDER_RED), 1);
    if (FlightDisplay.debug_info_shown) {
        char line[128];
        Str_Format("locale = %s", line, sizeof line, Config.locale_error ? Config.locale_error : "");
        Font_DrawShadowed(line, font, scaled(5), scaled(89), named(RENDER_RED), 1);
    }
}

// ---- Keys ----------------------------------------------------------------------------------------

bool key_IsViewKey(uint32_t code) {
    // The table ends at the entry with a null mode, so that entry's key is never compared.
    for (const ViewKey* k = ViewKeys; k->mode; k++)
        if (k->key == code) return true;
    return false;
}

// Returns true when the key is used up, which makes shell_HandleKey stop there. The player list
// key gives false in single player and so goes on to the later tests.
bool toggle_Keys() {
    switch (FlightKey.last_key) {
    case KEY_CHAT:
    case KEY_CHAT_SQUADRON:
        FlightDisplay_OpenPage(PAGE_CHAT);
        // Shift is part of the key code, so T (0x54) and Shift+T (0x154) arrive as different keys.
        // Both open the same page and differ just in the target.
        ChatLine.target = FlightKey.last_key == KEY_CHAT_SQUADRON ? 1 : 0;
        Chat_Reset();
        return true;
    case KEY_PLAYERS:
        if (GameMode.single_player) return false;
        FlightDisplay_OpenPage(PAGE_PLAYER_LIST);
        return true;
    case KEY_ROSTER:
        // Game kind 2 can always show the roster, kind 1 only once the client has a squadron (not
        // -1). Otherwise nothing changes, yet the key still counts as handled.
        if (Client.game_kind == 2 || (Client.game_kind == 1 && Client.squadron != -1))
            FlightOverlay.roster_shown ^= 1;
        return true;
    case KEY_LOG:
        // Opening or closing the log also puts away the goals and the key help.
        FlightOverlay.log_shown ^= 1;
        FlightDisplay.goals_shown = 0;
        FlightDisplay.key_help_shown = 0;
        return true;
    case KEY_PANEL:
        FlightDisplay.hud_panel_shown ^= 1;
        return true;
    default:
        return false;
    }
}

// Stops the sound effects and the music and notes the tick at which the pause began. music_paused
// tells QuitPrompt_Confirm that there is a pause to undo, and pause_tick lets it work out the
// length.
void key_Pause() {
    FlightDisplay_OpenPage(PAGE_PAUSE);
    FlightDisplay.music_paused = 1;
    audio_SetPause(1);
    midi_Pause();
    FlightDisplay.pause_tick = SysTimer.tick_count.load();
}

}  // namespace

// Page numbers start at 1 and entry n - 1 belongs to page n, so the order must match the PAGE_
// constants. A null draw routine leaves the view as it is. The flight map, the last entry, has
// none because FlightDisplay_ComposeFrame draws it through map_mode in place of the view.
const InFlightPage FlightPages[FLIGHT_PAGE_COUNT] = {
    {QuitPrompt_Draw, QuitPrompt_HandleKey, PAGE_HIDES_LABEL},
    {cmdmenu_Draw, cmdmenu_HandleKey, 0},
    {Chat_DrawPage, Chat_HandleKey, 0},
    {flightpage_DrawMissionOver, flightpage_MissionOverKey, PAGE_HIDES_LABEL},
    {nullptr, page_EjectedKey, PAGE_HIDES_LABEL},
    {flightpage_DrawPause, flightpage_PauseKey, PAGE_HIDES_LABEL | PAGE_KEEPS_HELD_KEYS},
    {flightpage_DrawRespawnChoice, flightpage_RespawnChoiceKey, 0},
    {flightpage_DrawRoster, flightpage_RosterKey, 0},
    {hudrep_Draw, hudrep_HandleKey, 0},
    {flightpage_DrawTeamResult, flightpage_ResultKey, 0},
    {flightpage_DrawScores, flightpage_ResultKey, 0},
    {flightpage_DrawPlayerList, flightpage_PlayerListKey, 0},
    {nullptr, flightmap_HandleKey, PAGE_EVERY_TICK | PAGE_NO_VIEW_KEYS},
};

// ---- Pages -----------------------------------------------------------------------------------

const InFlightPage* FlightDisplay_Page(uint32_t page) {
    // Page 0 and numbers past the table give null, which elsewhere means that no page is open.
    return page >= 1 && page <= FLIGHT_PAGE_COUNT ? &FlightPages[page - 1] : nullptr;
}

// The test for an open page is needed: without it an invalid number would match while no page is
// open, as both sides would be null.
bool FlightDisplay_PageIs(uint32_t page) { return FlightDisplay.page && FlightDisplay.page == FlightDisplay_Page(page); }

// Just one earlier page is remembered. Going from the ejected page to the quit prompt and on to
// the mission-over page leaves the prompt as previous_page, and the ejected page is forgotten.
void FlightDisplay_OpenPage(uint32_t page) {
    FlightDisplay.previous_page = FlightDisplay.page;
    FlightDisplay.page = FlightDisplay_Page(page);
    FlightDisplay.goals_shown = 0;
    FlightDisplay.key_help_shown = 0;
}

void FlightDisplay_OpenPageC(uint32_t page) { FlightDisplay_OpenPage(page); }

// previous_page is left as it is, so closing twice in a row has the same result as closing once.
void FlightDisplay_ClosePage() { FlightDisplay.page = FlightDisplay.previous_page; }

void FlightDisplay_ClearOverlay() { FlightOverlay = FlightOverlayRecord{}; }

// ---- Mission start and screen mode ---------------------------------------------------------------

void FlightDisplay_ResetForMission() {
    // tick_step and time_step must agree: step 0 in TimeCompressionFactors is factor 1.
    SysTimer.tick_step = 1;
    FlightDisplay.key_help_shown = 0;
    FlightDisplay.scores_shown = 0;
    FlightDisplay.goals_shown = 0;
    FlightDisplay.time_step = 0;
    FlightDisplay.music_paused = 0;
    FlightDisplay.ejected = 0;
    ChatLine.target = 0;
    Render.view_last = nullptr;
    // A view without a subject cannot be chosen by key, so the missile and end views stay shut
    // until something gives them one.
    Camera_View(VIEW_MISSILE)->subject = nullptr;
    Camera_View(VIEW_END)->subject = nullptr;
    Camera.returning = 0;
    Chat_Reset();
    // Zero makes the next screenshot search the disk again for the highest number in use.
    FlightDisplay.shot_number = 0;
    FlightDisplay.page = nullptr;
    FlightDisplay.previous_page = nullptr;
    Game.mission_end = MISSION_RUNNING;
    FlightDisplay.resolution_index = 1;
    FlightDisplay.view_keys_enabled = 1;
    FlightOverlay = FlightOverlayRecord{};
    // What the game record held for the shell starts the mission cleared.
    FlightDisplay.mission_over_view = 0;
    FlightDisplay.page_blocks_keys = 0;
    FlightDisplay.gload_kind = 0;
    FlightDisplay.gload_level = 0;
}

// Action 1 moves the resolution index by step; any other action remakes the display mode and
// ignores step. The index wraps through the low bit: 1 plus 1 gives 0, and 0 minus 1 gives 1.
void FlightDisplay_ApplyScreenMode(uint32_t action, int32_t step) {
    if (action == 1) {
        static const int32_t kWidth[2] = {320, 640}, kHeight[2] = {240, 480};
        Viewport.resolution_index = (int32_t)((uint32_t)(Viewport.resolution_index + step) & 1u);
        // The index is kept in two records, and both have to change together.
        FlightDisplay.resolution_index = (uint32_t)Viewport.resolution_index;
        int32_t w = kWidth[Viewport.resolution_index], h = kHeight[Viewport.resolution_index];
        viewport_Set(0, 2, w, h, w, h);
    } else {
        display_SetModeWindowedEx(640, 480, Viewport.windowed_in_flight, 640, 544);
        display_RealizePalette();
    }
}

void FlightDisplay_ApplyScreenMode() {
    // Index 1 with a step of 0 selects 640 by 480, whatever was set before.
    Viewport.resolution_index = 1;
    FlightDisplay_ApplyScreenMode(1, 0);
}

// ---- Frame rate --------------------------------------------------------------------------------

void FlightDisplay_ResetFrameRate() { g_rate = FrameRateCount{}; }

// To be called once per frame, since each call counts as one. The rate is renewed when at least 40
// ticks, one second, have passed; until then the last result is returned.
int32_t FlightDisplay_GetFrameRate() {
    uint32_t now = SysTimer.tick_count.load();
    if (g_rate.frames < 0) {
        g_rate.frames = 0;
        g_rate.start_tick = now;
    }
    g_rate.frames++;
    // Unsigned subtraction gives the right distance even when the tick counter wraps between the
    // two readings.
    uint32_t ticks = now - g_rate.start_tick;
    if (ticks >= 40) {
        // Adding half the divisor rounds to the nearest 16.16 value. 30 frames in 40 ticks give 30
        // * 65536, which is 30.0. The test above also keeps the divisor from being zero.
        uint64_t r = ((uint64_t)(uint32_t)g_rate.frames * 40u * 65536u + ticks / 2) / ticks;
        g_rate.rate = (int32_t)std::min<uint64_t>(r, INT32_MAX);
        g_rate.frames = -1;
    }
    return g_rate.rate;
}

// ---- Time compression ----------------------------------------------------------------------------

void FlightDisplay_SetTimeCompression(uint32_t step) {
    // Time can be compressed only in a single-player game with a local client. Other calls return
    // silently, so callers need not test the mode first.
    if (!GameMode.local_client || !GameMode.single_player) return;
    if (step >= FLIGHT_COMPRESSION_STEPS) return;
    FlightDisplay.time_step = (uint8_t)step;
    // Step 2, for example, sets four ticks per step and posts "4X TIME COMPRESSION".
    SysTimer.tick_step = TimeCompressionFactors[step];
    char text[64];
    Str_Format("%dX TIME COMPRESSION", text, sizeof text, (int32_t)TimeCompressionFactors[step]);
    Hud_AddMessage(text);
}

// The limits are dead zones and must be exceeded: 64 on roll or rudder does not count as movement,
// 65 does. Pitch has a wider zone of 512.
bool FlightDisplay_IsStickMoved(const FlightStickSample& s) {
    return std::abs((int32_t)s.roll_axis) > 64 || std::abs((int32_t)s.pitch_axis) > 512 ||
           std::abs((int32_t)s.rudder_axis) > 64;
}

void FlightDisplay_CancelTimeCompression(const FlightStickSample& sample) {
    // The tick_step test comes first so that moving the stick at normal speed does not post the
    // message again and again.
    if (SysTimer.tick_step.load() != 1 && FlightDisplay_IsStickMoved(sample)) FlightDisplay_SetTimeCompression(0);
}

// ---- Keys ----------------------------------------------------------------------------------------

void FlightDisplay_SelectViewByKey() {
    if (page_Has(PAGE_NO_VIEW_KEYS)) return;
    for (const ViewKey* k = ViewKeys; k->mode; k++) {
        if (k->key != FlightKey.last_key) continue;
        // A view with no subject has nothing to show, so its key leaves the current view alone.
        // The choice is only recorded here; FlightDisplay_ComposeFrame makes the switch.
        if (k->mode->subject) Render.view_mode = k->mode;
        return;
    }
}

void FlightDisplay_HandleToggleKeys() { toggle_Keys(); }
void FlightDisplay_HandleToggleKeysC() { toggle_Keys(); }

// A key marked "with any modifiers" is matched on its virtual key alone.
static void shell_HandleKey(KeyEvent event) {
    const uint32_t vk = key_EventVirtualKey(event);
    // Modifier bits other than these three are dropped. The extended bit stays in the code, so the
    // Up arrow (0xA6) is not taken for keypad 8 without Num Lock (0x26).
    const uint32_t flags = key_EventFlags(event) & (KEY_FLAG_EXTENDED | KEY_FLAG_SHIFT | KEY_FLAG_CTRL);
    FlightKey.last_key = (vk | flags) & 0xFFFF;
    FlightKey.last_char = (uint8_t)(vk | (flags & KEY_FLAG_EXTENDED));
    FlightKey.character = (uint8_t)key_EventChar(event);
    const uint32_t code = FlightKey.last_key;

    // View keys work over an open page too, unless that page claims them with PAGE_NO_VIEW_KEYS;
    // then they fall through to its own key routine.
    if (FlightDisplay.view_keys_enabled && key_IsViewKey(code) && !page_Has(PAGE_NO_VIEW_KEYS)) {
        FlightDisplay_SelectViewByKey();
        return;
    }
    switch (code) {
    case KEY_DEBUG_INFO: FlightDisplay.debug_info_shown ^= 1; return;
    // Only a request: the picture needs the locked frame, which exists while
    // FlightDisplay_ComposeFrame is drawing.
    case KEY_SCREENSHOT: FlightDisplay.pending_action = ACTION_SCREENSHOT; return;
    case KEY_WINDOWED:
        Viewport.windowed_in_flight = Viewport.windowed_in_flight ? 0 : 1;
        FlightDisplay.pending_mode = MODE_REMAKE;
        return;
    default: break;
    }
    // An open page takes every key that gets this far, even if it has no routine for keys. The
    // toggles and shell keys below therefore work only with no page open.
    if (FlightDisplay.page) {
        if (FlightDisplay.page->key) FlightDisplay.page->key();
        return;
    }
    if (toggle_Keys()) return;
    if (code == KEY_ESCAPE) {
        QuitPrompt_Reset();
        FlightDisplay_OpenPage(PAGE_QUIT_PROMPT);
        return;
    }
    if ((code == KEY_COMMAND_MENU || vk == KEY_SCROLL_LOCK) && GameMode.single_player) {
        FlightDisplay_OpenPage(PAGE_COMMAND_MENU);
        return;
    }
    if (code >= KEY_F9 && code <= KEY_F12) {
        // F9 to F12 have consecutive codes, so F10 (0x79) gives step 1.
        FlightDisplay_SetTimeCompression(code - KEY_F9);
        return;
    }
    if (code == KEY_COMMA) {
        Settings.hud_colour = std::max(Settings.hud_colour - 1, 0);
        return;
    }
    if (code == KEY_PERIOD) {
        Settings.hud_colour = std::min(Settings.hud_colour + 1, kHudColourMax);
        return;
    }
    // The keys from here on are switched off together with the view keys; the ones above keep
    // working.
    if (!FlightDisplay.view_keys_enabled) return;
    if (code == KEY_GOALS_MAP) {
        if (GameMode.single_player) {
            FlightDisplay.goals_shown ^= 1;
        } else {
            // The page handles just the map's keys. map_mode is what makes
            // FlightDisplay_ComposeFrame draw the map, so both must be set.
            FlightOverlay.map_mode = 1;
            FlightDisplay_OpenPage(PAGE_FLIGHT_MAP);
        }
        return;
    }
    if (code == KEY_SCORES && !GameMode.single_player) {
        FlightDisplay.scores_shown ^= 1;
        return;
    }
    if (vk == KEY_SLASH) {
        FlightDisplay.key_help_shown ^= 1;
        return;
    }
    // Pausing is for single player; in other games the key does nothing.
    if (!GameMode.single_player) return;
    if (code == KEY_PAUSE) key_Pause();
}

// FlightKey holds the event only while it is handled: a page whose key
// routine runs every tick sees no key between events.
void FlightDisplay_HandleKey(KeyEvent event) {
    shell_HandleKey(event);
    FlightKey = FlightKeyRecord{};
}

// ---- Quit prompt ---------------------------------------------------------------------------------

void QuitPrompt_Reset() { g_prompt = kQuitLines; }
void FlightDisplay_ResetQuitPrompt() { QuitPrompt_Reset(); }

// Draws a fixed-size panel and centres the lines of g_prompt in it, 8 units apart.
void QuitPrompt_Draw() {
    blit_SetDest(Viewport.frame, Viewport.pitch);
    blit_DrawPanel(scaled(95), scaled(108), scaled(130), scaled(24), 4);
    const BitmapFont* font = &FlightFonts[LFONT_KEY16];
    int32_t y = scaled(113);
    for (const PromptLine* line = g_prompt; line && line->text; line++, y += scaled(8)) {
        const char* text = game_Text(line->text);
        Font_DrawShadowed(text, font, Font_CenterX(text, font), y, 0, 4);
    }
}

void QuitPrompt_HandleKey() {
    if (FlightKey.last_key == KEY_ESCAPE) {
        FlightDisplay_ClosePage();
        return;
    }
    // Ctrl combinations are no answer, even when their letter is the yes or no key.
    if (FlightKey.last_key & KEY_FLAG_CTRL) return;
    int answer = std::toupper(FlightKey.character);
    // An event without a character stops here, before it could equal a yes or no key that is zero.
    if (!answer) return;
    // Letter case is ignored on both sides. No is tested first, so it wins if both answers are set
    // to the same key.
    if (answer == std::toupper(Config.no_key)) {
        FlightDisplay_ClosePage();
    } else if (answer == std::toupper(Config.yes_key)) {
        for (const PromptLine* line = g_prompt; line && line->text; line++)
            if (line->action) line->action();
    }
}

// Outside single player the game is left at once, with no mission-over page. In single player a
// success already reached is kept; any other outcome becomes OUTCOME_QUIT before that page opens.
void QuitPrompt_Confirm() {
    if (!GameMode.single_player) {
        FlightDisplay.page = nullptr;
        Game.mission_end = MISSION_LEAVE;
        return;
    }
    if (Game.outcome != OUTCOME_SUCCESS) Game.outcome = OUTCOME_QUIT;
    FlightDisplay_OpenPage(PAGE_MISSION_OVER);
    if (Level.player) Player_EndMission();
    if (FlightDisplay.music_paused) {
        // Quitting from the pause page ends the pause as its own key would:
        // the sound effects come back and the paused time is not flown.
        midi_Resume();
        audio_SetPause(0);
        // A pause begun at tick 1000 and ended here at 1400 adds 400 to paused_ticks.
        Game.paused_ticks += SysTimer.tick_count.load() - FlightDisplay.pause_tick;
        FlightDisplay.music_paused = 0;
    }
    if (Game.outcome == OUTCOME_SUCCESS) Client_PlayWinMusic();
}

// ---- Screenshots ---------------------------------------------------------------------------------

uint32_t FlightDisplay_HighestShot() {
    uint32_t highest = 0;
    char name[16];
    // All numbers are tried instead of stopping at the first gap: with shots 1 and 5 on disk the
    // result is 5, and the next one becomes 6.
    for (uint32_t n = 1; n <= kShotLimit; n++) {
        Str_Format("SNAP%04d.PCX", name, sizeof name, (int32_t)n);
        if (plat_FileExists(name)) highest = n;
    }
    return highest;
}

void FlightDisplay_SaveScreenshot() {
    // The first shot of a mission looks for the shots already taken, so
    // none of them is written over.
    if (FlightDisplay.shot_number == 0) FlightDisplay.shot_number = FlightDisplay_HighestShot();
    if (FlightDisplay.shot_number >= kShotLimit) return;
    // The number goes up before the file is written, so a failed save uses it up and the next try
    // takes a new name.
    FlightDisplay.shot_number++;
    char name[16];
    Str_Format("SNAP%04d.PCX", name, sizeof name, (int32_t)FlightDisplay.shot_number);
    // The width is the pitch, so the rows follow each other without gaps, as they do in the frame.
    LoadedImage.width = (uint32_t)Viewport.pitch;
    LoadedImage.height = (uint32_t)Viewport.height;
    LoadedImage.size = LoadedImage.width * LoadedImage.height;
    LoadedImage.colours = 256;
    LoadedImage.bits_per_pixel = 8;
    std::memcpy(LoadedImage.palette, Render.work_palette, sizeof LoadedImage.palette);
    if (pcx_SaveImage(name, Viewport.frame) != 0) return;
    char text[32];
    Str_Format("Saved SNAP%04d.PCX", text, sizeof text, (int32_t)FlightDisplay.shot_number);
    Hud_AddMessage(text);
}

// ---- Palette ---------------------------------------------------------------------------------------

void FlightDisplay_ResetWorkPalette() { std::memcpy(Render.work_palette, Render.region_palette, sizeof Render.work_palette); }

void FlightDisplay_UploadPalette() {
    // A dirty work palette is uploaded and remembered as a change. The first later frame that is
    // not dirty puts the region palette back once; after that nothing is uploaded until the next
    // change.
    if (Render.palette_dirty) {
        palette_Upload(Render.work_palette);
        Render.palette_dirty = 0;
        FlightDisplay.palette_changed = 1;
    } else if (FlightDisplay.palette_changed) {
        palette_Upload(Render.region_palette);
        FlightDisplay.palette_changed = 0;
    }
}

void FlightDisplay_ApplyGloadTint() {
    // The flight model's level stays as it wrote it: every frame drawn
    // before its next step tints the same.
    int64_t f = std::clamp<int64_t>((int64_t)FlightDisplay.gload_level - 4096, 0, 4096);
    // Kind 1 fades towards black, other kinds towards a red of 192.
    const int64_t target[3] = {FlightDisplay.gload_kind == 1 ? 0 : 192, 0, 0};
    // Entry 0 is skipped and keeps its colour. A level of 6144 gives f = 2048, half strength: a
    // red of 100 becomes 50 + 96 = 146 and a green of 100 becomes 50. At 4096 or below f is 0 and
    // the colours stay as they are.
    for (uint32_t i = 3; i < 768; i++) {
        int64_t old = Render.work_palette[i];
        int64_t v = ((old * (4096 - f)) >> 12) + ((target[i % 3] * f) >> 12);
        Render.work_palette[i] = (uint8_t)std::min<int64_t>(v, 255);
    }
    // Without this mark FlightDisplay_UploadPalette would not send the tinted colours.
    Render.palette_dirty = 1;
}

// ---- Scenes ----------------------------------------------------------------------------------------

void FlightDisplay_DrawWorldView() {
    const uint32_t flags = Render.view_flags;
    if (Sky.inside_clouds || Sky.above_clouds) frame_Fill((uint8_t)Sky.backdrop_fill);
    // The work palette starts afresh from the region's colours each frame; the tint below works on
    // it in place and would otherwise add up from frame to frame.
    FlightDisplay_ResetWorkPalette();
    if (flags & VIEW_PAGE_TEXTURES) Cockpit_UpdatePageTextures();
    Sky_Draw();
    if (Stars_Shown()) Stars_Draw();
    Glare_PlaceSun();
    DCB* viewed = Render.view_object;
    const bool internal = (flags & (VIEW_NO_OWN_AIRCRAFT | VIEW_INTERNAL)) != 0;
    // Hides the viewed object while the terrain pass runs, so that an inside view is not blocked
    // by it. The flag is cleared straight after, because the object is shared with the other
    // views.
    if (internal && viewed) viewed->flags |= OBJECT_NOT_DRAWN;
    Camera_UseInverseRotation();
    Terrain_Draw();
    if (internal && viewed) viewed->flags &= (uint8_t)~OBJECT_NOT_DRAWN;
    // The player's aircraft was kept out of the terrain pass, so it is drawn on its own here, over
    // the finished world. The inverse rotation is set up again first.
    if (viewed && viewed == Level.player && (flags & VIEW_INTERNAL) && !(flags & VIEW_NO_OWN_AIRCRAFT)) {
        Camera_UseInverseRotation();
        Player_DrawAircraft(viewed);
    }
    Glare_DrawSunFlare();
    // Must stay between the reset of the work palette and the upload, or the tint would be lost or
    // arrive a frame late.
    if (FlightDisplay.gload_kind && (flags & VIEW_INTERNAL)) FlightDisplay_ApplyGloadTint();
    FlightDisplay_UploadPalette();
    if (flags & VIEW_HUD) Hud_DrawSymbology();
    // The outcome line shows only while no page is open and the player's aircraft still has hit
    // points.
    if (!FlightDisplay.page && Level.player && Level.player->hit_points != 0) Hud_DrawOutcomeLine();
    if (FlightDisplay.scores_shown) flightpage_DrawScoreOverlay();
    if (FlightDisplay.mission_over_view) FlightDisplay.music_paused = 0;
}

// Shows the cockpit alone on a cleared frame, without sky or terrain.
void FlightDisplay_DrawCockpitView() {
    frame_Fill(0);
    Cockpit_UpdatePageTextures();
    if (DCB* a = Level.player) {
        int32_t yaw = a->yaw, pitch = a->pitch, roll = a->roll;
        // The aircraft is drawn with its angles at zero, so the cockpit holds still whatever the
        // attitude in flight. The real angles must be put back below, since this is the live
        // object and not a copy.
        a->yaw = a->pitch = a->roll = 0;
        Camera_UseInverseRotation();
        Object_ToViewSpace(a);
        a->flags &= (uint8_t)~OBJECT_NOT_DRAWN;
        Object_Draw(a);
        a->yaw = yaw;
        a->pitch = pitch;
        a->roll = roll;
    }
    FlightDisplay_UploadPalette();
}

// Shows the view's name and its subject for FLIGHT_LABEL_TICKS after label_tick. A page that hides
// the label, or the map, suppresses it without stopping that time.
void FlightDisplay_DrawViewLabel() {
    if (SysTimer.tick_count.load() - FlightDisplay.label_tick >= FLIGHT_LABEL_TICKS) return;
    if (page_Has(PAGE_HIDES_LABEL) || FlightOverlay.map_mode) return;
    label_BuildSubjectLine();
    const BitmapFont* font = &FlightFonts[LFONT_KEY11];
    // The panel is at least 120 units wide and grows with a long subject, leaving 8 units to
    // spare.
    int32_t width = std::max(scaled(120), Font_TextWidth(FlightDisplay.subject_label, font) + scaled(8));
    blit_SetDest(Viewport.frame, Viewport.pitch);
    blit_DrawPanel(0, scaled(8), width, scaled(9), 6);
    blit_DrawPanel(0, scaled(17), width, scaled(9), 6);
    char name[FLIGHT_VIEW_NAME_SIZE + 32];
    Str_Format(game_Text(TEXT_VIEW_FORMAT), name, sizeof name, FlightDisplay.view_name);
    const StringTableEntry* at = game_Entry(TEXT_VIEW_FORMAT);
    int32_t x = at ? scaled(at->x) : 0, y = at ? scaled(at->y) : 0;
    Font_DrawShadowed(name, font, x, y, named(RENDER_RED), 4);
    at = game_Entry(TEXT_SUBJECT_FORMAT);
    x = at ? scaled(at->x) : 0;
    // Half a pixel is taken off before rounding down, so at a scale of 2.0 a y of 17 gives 33,
    // where scaled() would give 34.
    y = at ? (int32_t)((((int64_t)at->y * Viewport.scale_2d) - 0x8000) >> 16) : 0;
    Font_DrawShadowed(FlightDisplay.subject_label, font, x, y, named(RENDER_WHITE), 4);
}

// ---- The frame ---------------------------------------------------------------------------------------

void FlightDisplay_ComposeFrame() {
    // A mode change has to come before the lock, as it replaces the surface that the frame pointer
    // refers to.
    if (FlightDisplay.pending_mode) {
        FlightDisplay_ApplyScreenMode(FlightDisplay.pending_mode, 1);
        FlightDisplay.pending_mode = 0;
    }
    Viewport.frame = display_Lock();
    if (frame_Usable()) {
        if (FlightOverlay.map_mode) {
            flightmap_Draw();
            if (FlightDisplay.hud_panel_shown) {
                // The instruments are drawn as for an inside view while the map is up. The real
                // flags are put back at once because later steps read them.
                uint32_t flags = Render.view_flags;
                Render.view_flags = VIEW_INTERNAL;
                Cockpit_DrawPanelInstruments();
                Render.view_flags = flags;
            }
        } else if (Render.view_flags & VIEW_COCKPIT_PAGE) {
            FlightDisplay_DrawCockpitView();
            if (Level.player) Cockpit_DrawPage(Level.player);
            if (FlightDisplay.hud_panel_shown) Cockpit_DrawPanelInstruments();
        } else {
            FlightDisplay_DrawWorldView();
            if (FlightDisplay.hud_panel_shown) Cockpit_DrawPanelRadar();
        }
        // Worked out anew each frame: it stays 0 unless a page is drawn below that does not keep
        // held keys.
        FlightDisplay.page_blocks_keys = 0;
        // Taken here, the picture holds the view and its panel but not the debug lines, pages,
        // messages or label drawn after it.
        if (FlightDisplay.pending_action == ACTION_SCREENSHOT) FlightDisplay_SaveScreenshot();
        FlightDisplay.pending_action = 0;
        debug_DrawLines();
        busy_DrawIcon();
        // The mission-over view leaves out the pages, overlays and messages; the label is still
        // drawn.
        if (!FlightDisplay.mission_over_view) {
            if (const InFlightPage* page = FlightDisplay.page) {
                if (page->draw) page->draw();
                if (!(page->flags & PAGE_KEEPS_HELD_KEYS)) FlightDisplay.page_blocks_keys = 1;
            }
            // The goals come before the key help when both are switched on.
            if (FlightDisplay.goals_shown) flightpage_DrawGoals();
            else if (FlightDisplay.key_help_shown) flightpage_DrawKeyHelp();
            if (FlightOverlay.players_shown) flightpage_DrawPlayerList();
            if (FlightOverlay.roster_shown) flightpage_DrawRoster();
            if (FlightOverlay.log_shown) hudrep_Draw();
            Hud_DrawMessages();
        }
        FlightDisplay_DrawViewLabel();
    }
    // The switch waits until the frame is drawn, so a single frame never mixes two views.
    if (Render.view_mode) Camera_SwitchView();
    // Blackens the top rows down to the clip edge and the bottom two rows, covering what was drawn
    // there. The frame is checked again because the view switch lies between this and the first
    // check.
    if (frame_Usable() && !FlightOverlay.map_mode) {
        frame_ClearRows(0, Viewport.clip[1]);
        frame_ClearRows(Viewport.height - 2, Viewport.height - 1);
    }
    // Once the icon has been forced by key, the result is cleared each frame, so the icon goes
    // away when the keys are released or the next send succeeds.
    if (g_busy_forced) Client.send_result = 0;
    // Unlocking and presenting happen even when the frame could not be used, so each lock is
    // matched.
    display_Unlock();
    display_Present();
}
