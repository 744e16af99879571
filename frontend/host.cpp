// The host screen: the session's name and password, the dedicated-server
// choice, the game type and its rules, and starting the session.
#include <cctype>
#include <cstring>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "engine/net/net.h"
#include "engine/system/app.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/loading.h"
#include "frontend/mainmenu.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "frontend/netscreens.h"
#include "frontend/options.h"
#include "frontend/pilot.h"
#include "render/render.h"
#include "sim/game.h"
#include "sim/server.h"

namespace {
// Runs the host screen and starts the session from it. host_Enter loads Settings into option
// records and binds them to arrow buttons, host_Update handles keys, text entry and buttons, and
// host_DrawScreen paints the result. Stepper values change in Settings directly, while the rule
// options live in their records until host_StoreSettings writes them, so that has to run before
// host_Start reads Settings, as it does in host_OnStart. The tables of buttons, fields, rows and
// records are matched by index and have to be changed together.
constexpr uint32_t kHostTicks = 320;
// The records made by Regions and Times have six and five texts to match these two counts;
// host_ClampSettings uses the counts to bound the stored index.
constexpr uint32_t kRegions = 6;
constexpr uint32_t kTimesOfDay = 5;

int32_t host_Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }
}  // namespace

// The order is a contract: kStepperButtons and kStepperRows are read with the same index. Each
// entry points into Settings, followed by its lowest and highest value and the game type it
// belongs to, 0 for DM and 1 for CTF.
void host_Steppers(HostStepper out[HOST_STEPPERS]) {
    const HostStepper table[HOST_STEPPERS] = {
        {&Settings.dm_max_players, 2, 16, 0}, {&Settings.dm_rounds, 1, 99, 0}, {&Settings.dm_frag_limit, 1, 99, 0},
        {&Settings.dm_store1, 0, 8, 0},       {&Settings.dm_store2, 0, 6, 0},  {&Settings.ctf_max_players, 2, 16, 1},
        {&Settings.ctf_rounds, 1, 99, 1},     {&Settings.ctf_store1, 0, 8, 1}, {&Settings.ctf_store2, 0, 6, 1},
    };
    for (uint32_t i = 0; i < HOST_STEPPERS; i++) out[i] = table[i];
}

int32_t host_Step(const HostStepper& stepper, int32_t delta) {
    // The stored value is clamped before the step, and the sum is made in 64 bits so that no delta
    // can overflow it. A stored 50 in a range of 2 to 16 with delta -1 becomes 16, then 15; 16
    // with delta 1 gives 17 and is cut back to 16.
    int64_t v = (int64_t)host_Clamp(*stepper.value, stepper.low, stepper.high) + delta;
    *stepper.value = (int32_t)(v < stepper.low ? stepper.low : v > stepper.high ? stepper.high : v);
    return *stepper.value;
}

int host_StepEnabled(const HostStepper& stepper, int32_t delta) {
    return delta < 0 ? *stepper.value > stepper.low : *stepper.value < stepper.high;
}

// Brings stored values into range in place. Regions and times count from 0, hence the counts less
// one; host_SelectLevel runs this again before it makes file names from them.
void host_ClampSettings() {
    HostStepper steppers[HOST_STEPPERS];
    host_Steppers(steppers);
    for (const HostStepper& s : steppers) *s.value = host_Clamp(*s.value, s.low, s.high);
    Settings.dedicated_server = Settings.dedicated_server ? 1 : 0;
    Settings.game_type = Settings.game_type == 1 ? 1 : 0;
    Settings.dm_region = host_Clamp(Settings.dm_region, 0, kRegions - 1);
    Settings.ctf_region = host_Clamp(Settings.ctf_region, 0, kRegions - 1);
    Settings.dm_time = host_Clamp(Settings.dm_time, 0, kTimesOfDay - 1);
    Settings.ctf_time = host_Clamp(Settings.ctf_time, 0, kTimesOfDay - 1);
}

// Takes the name through mplobby_CopyField as host_Start does, so the check sees the text that
// will be sent. An empty name fails before the visibility test.
int host_NameValid() {
    char name[sizeof Settings.game_name];
    mplobby_CopyField(Settings.game_name, sizeof Settings.game_name, name, sizeof name);
    return name[0] && mplobby_NameIsVisible(name);
}

// File numbers start at 1 while regions start at 0: region 0 in DM gives DM01.ORF and DM01.REF,
// region 5 in CTF gives CTF06.ORF. Time 0 is the one value that isn't night.
void host_SelectLevel() {
    host_ClampSettings();
    bool ctf = Settings.game_type == 1;
    uint32_t region = (uint32_t)(ctf ? Settings.ctf_region : Settings.dm_region);
    uint32_t time = (uint32_t)(ctf ? Settings.ctf_time : Settings.dm_time);
    LevelSelect.region = region;
    LevelSelect.time_of_day = time;
    LevelSelect.night = time != 0;
    Str_Format(ctf ? "CTF%02d.ORF" : "DM%02d.ORF", LevelSelect.orf_name, sizeof LevelSelect.orf_name, region + 1);
    Str_Format(ctf ? "CTF%02d.REF" : "DM%02d.REF", LevelSelect.ref_name, sizeof LevelSelect.ref_name, region + 1);
    GameMode.game_type = ctf ? 1 : 0;
}

// Returns 0 on success, otherwise the number of the text that says why, which host_OnStart shows.
// Once net_HostSession has been tried, each failure closes the session before returning.
uint32_t host_Start() {
    if (!host_NameValid()) return 360;
    host_SelectLevel();
    if (!mplobby_Connect()) return mplobby_StatusText(mplobby_status);
    bool dedicated = Settings.dedicated_server != 0;
    GameMode.server = 1;
    GameMode.single_player = 0;
    GameMode.multiplayer = 1;
    GameMode.local_client = dedicated ? 0 : 1;
    GameMode.world_display = dedicated ? 0 : 1;
    uint32_t max_players = (uint32_t)(GameMode.game_type ? Settings.ctf_max_players : Settings.dm_max_players);
    // The host calls net_CreatePlayer even when dedicated, so it takes a place of its own; a limit
    // of 16 is hosted as 17 to keep 16 for the others.
    if (dedicated) max_players++;
    char name[sizeof Settings.game_name], player[sizeof Settings.player_name],
        password[sizeof Settings.session_password];
    mplobby_CopyField(Settings.game_name, sizeof Settings.game_name, name, sizeof name);
    mplobby_CopyField(Settings.player_name, sizeof Settings.player_name, player, sizeof player);
    mplobby_CopyField(Settings.session_password, sizeof Settings.session_password, password, sizeof password);
    // Upper case as in host_Update, which also covers a password that came from stored settings
    // without being edited.
    for (char* p = password; *p; p++) *p = (char)std::toupper((unsigned char)*p);
    // Only IPX and TCP/IP sessions carry a password.
    bool with_password = (Settings.connection_type == 1 || Settings.connection_type == 2) && password[0];
    uint32_t deadline = SysTimer.tick_count + kHostTicks;
    int32_t r;
    for (;;) {
        r = net_HostSession(name, player, max_players, with_password ? password : nullptr, GameMode.game_type, 0, 0, 0);
        if (r != 1) break;
        // A result of 1 means try again, and messages are pumped between the tries. The signed
        // difference keeps the test right when tick_count wraps: with a deadline of 5 and a count
        // of 0xFFFFFFF0 it gives -21, so the time isn't over yet.
        if ((int32_t)(SysTimer.tick_count - deadline) > 0) {
            net_CloseSession();
            return 361;
        }
        sys_PumpMessages();
        sys_IdleWait();
    }
    if (r == -1) {
        net_CloseSession();
        return 362;
    }
    Server_InstallNetCallbacks();
    uint32_t data = 0;
    mplobby_FillPlayerData(&data);
    if (net_CreatePlayer(player, GameMode.server, &data, sizeof data) == 1) {
        net_CloseSession();
        return 363;
    }
    ModuleRunner.game_module = dedicated ? &ServerModule : &LocalGameModule;
    ModuleRunner.next = &LoadingModule;
    return 0;
}

// ---------------------------------------------------------------- the screen

char host_status_line[128];

namespace {

enum : uint32_t { kText = 20, kLabel = 21, kEdit = 8, kLeft = 2, kRight = 1 };
// Numbers of the text table. Buttons are found by them with button_Find; the two field numbers
// give the place where the edited text is drawn.
enum : uint32_t { kNameField = 301, kPasswordField = 302, kNameButton = 347, kPasswordButton = 344, kStart = 175 };
constexpr int32_t kFieldWidth = 166;

// Points at the Settings field being edited, or is null when no entry runs. host_Update and
// host_DrawScreen compare it with the fields to tell which one it is, so it has to be the field's
// own address and not that of a copy.
char* g_edit = nullptr;
uint32_t g_edit_size = 0;
uint8_t* g_overlay = nullptr;
uint32_t g_overlay_w = 0, g_overlay_h = 0;

void on_Back(HotSpot*, uint32_t) { host_OnBack(); }
void on_Start(HotSpot*, uint32_t) { host_OnStart(); }
void on_MainMenu(HotSpot* s, uint32_t a) {
    host_EndTextEntry();
    mainmenu_OnMainMenuButton(s, a);
}
void on_EditName(HotSpot*, uint32_t);
void on_EditPassword(HotSpot*, uint32_t);
void on_General(HotSpot*, uint32_t);
void on_GameType(HotSpot*, uint32_t);
void on_Stepper(HotSpot*, uint32_t);
void on_DmOption(HotSpot*, uint32_t);
void on_CtfOption(HotSpot*, uint32_t);

MenuButton B(uint32_t text, HotSpotRoutine r, uint32_t kind, uint32_t placement = 0, uint32_t repeat = 1) {
    return netscreen_Button(text, r, kind, placement, repeat, BUTTON_NORMAL);
}

MenuButton g_main[] = {
    B(109, on_Back, kText, 7, 0),       B(kStart, on_Start, kText, 7, 0), B(238, on_MainMenu, kText, 7, 0),
    B(kNameButton, on_EditName, kEdit, 5, 0), B(kPasswordButton, on_EditPassword, kEdit, 5, 0),
    B(287, on_General, kLeft),          B(286, on_General, kRight),       B(288, on_GameType, kLeft),
    B(289, on_GameType, kRight),        {},
};
MenuButton g_dm[] = {
    B(303, on_Stepper, kLeft), B(312, on_Stepper, kRight), B(309, on_Stepper, kLeft), B(318, on_Stepper, kRight),
    B(310, on_Stepper, kLeft), B(319, on_Stepper, kRight), B(311, on_Stepper, kLeft), B(320, on_Stepper, kRight),
    B(354, on_Stepper, kLeft), B(355, on_Stepper, kRight), B(304, on_DmOption, kLeft), B(313, on_DmOption, kRight),
    B(305, on_DmOption, kLeft), B(314, on_DmOption, kRight), B(306, on_DmOption, kLeft), B(315, on_DmOption, kRight),
    B(307, on_DmOption, kLeft), B(316, on_DmOption, kRight), B(308, on_DmOption, kLeft), B(317, on_DmOption, kRight),
    {},
};
MenuButton g_ctf[] = {
    B(321, on_Stepper, kLeft), B(326, on_Stepper, kRight), B(366, on_Stepper, kLeft), B(367, on_Stepper, kRight),
    B(371, on_Stepper, kLeft), B(370, on_Stepper, kRight), B(378, on_Stepper, kLeft), B(377, on_Stepper, kRight),
    B(322, on_CtfOption, kLeft), B(327, on_CtfOption, kRight), B(323, on_CtfOption, kLeft), B(328, on_CtfOption, kRight),
    B(324, on_CtfOption, kLeft), B(329, on_CtfOption, kRight), B(325, on_CtfOption, kLeft), B(330, on_CtfOption, kRight),
    B(356, on_CtfOption, kLeft), B(357, on_CtfOption, kRight), B(368, on_CtfOption, kLeft), B(369, on_CtfOption, kRight),
    B(379, on_CtfOption, kLeft), B(380, on_CtfOption, kRight), {},
};

// The stepper buttons in the order of host_Steppers: decrease, increase.
constexpr uint32_t kStepperButtons[HOST_STEPPERS][2] = {{303, 312}, {309, 318}, {310, 319}, {311, 320}, {354, 355},
                                                        {321, 326}, {366, 367}, {371, 370}, {378, 377}};
// Where each stepper's value stands: the top of its box (x 455 to 592).
constexpr int32_t kStepperRows[HOST_STEPPERS] = {92, 260, 289, 317, 344, 92, 260, 317, 344};

const BitmapFont* const kOptionFont = &MenuFonts[MFONT_ERIE12W_];
OptionRecord R(uint32_t a, uint32_t b, uint32_t c, uint32_t count, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               const BitmapFont* font) {
    return OptionRecord{{a, b, c}, count, 0, nullptr, nullptr, x0, y0, x1, y1, font};
}
OptionRecord Times(int32_t y) {
    return OptionRecord{{290, 291, 292, 293, 294}, 5, 0, nullptr, nullptr, 455, y, 592, y + 20, kOptionFont};
}
OptionRecord Regions(int32_t y) {
    return OptionRecord{{295, 296, 297, 298, 299, 300}, 6, 0, nullptr, nullptr, 455, y, 592, y + 20, kOptionFont};
}

// Index 0 is the dedicated choice and index 1 the game type, and other code reads them by these
// numbers. The third record has a single text and so nothing to choose; no arrows are bound to it.
OptionRecord g_general[] = {
    R(287, 286, 0, 2, 62, 233, 232, 259, kOptionFont),
    R(288, 289, 0, 2, 62, 291, 232, 317, kOptionFont),
    R(285, 0, 0, 1, 316, 4, 604, 74, &MenuFonts[MFONT_ERIE21W_]),
    {},
};
// The order has to follow kDmArrows and kDmFields: the record at index 2 is the time of day, bound
// to buttons 306 and 315 and stored in dm_time.
OptionRecord g_dm_options[] = {
    R(199, 200, 0, 2, 455, 120, 592, 140, kOptionFont),  // g-load effects
    R(350, 351, 0, 2, 455, 148, 592, 168, kOptionFont),  // respawn
    Times(176),
    Regions(204),
    R(349, 352, 358, 3, 455, 232, 592, 252, kOptionFont),  // the next mission
    {},
};
// Follows kCtfArrows and kCtfFields in the same way, in another order than DM: the time of day is
// at index 1. The place on the screen comes from the coordinates and not from the index, so index
// 4 at y 148 stands above index 1 at y 176.
OptionRecord g_ctf_options[] = {
    R(199, 200, 0, 2, 455, 120, 592, 140, kOptionFont),  // g-load effects
    Times(176),
    Regions(204),
    R(349, 352, 358, 3, 455, 232, 592, 252, kOptionFont),  // the next mission
    R(199, 200, 0, 2, 455, 148, 592, 168, kOptionFont),  // bomb targets
    R(199, 200, 0, 2, 455, 289, 592, 309, kOptionFont),  // bomber missiles
    R(359, 365, 0, 2, 455, 372, 592, 392, kOptionFont),  // who picks the sides
    {},
};
constexpr uint32_t kDmArrows[5][2] = {{304, 313}, {305, 314}, {306, 315}, {307, 316}, {308, 317}};
constexpr uint32_t kCtfArrows[7][2] = {{322, 327}, {323, 328}, {324, 329}, {325, 330},
                                       {356, 357}, {368, 369}, {379, 380}};
int32_t* const kDmFields[5] = {&Settings.dm_gload_effects, &Settings.dm_air_respawn, &Settings.dm_time,
                               &Settings.dm_region, &Settings.dm_rotation};
int32_t* const kCtfFields[7] = {&Settings.ctf_gload_effects, &Settings.ctf_time,          &Settings.ctf_region,
                                &Settings.ctf_rotation,      &Settings.ctf_bomb_targets,  &Settings.ctf_bomber_missiles,
                                &Settings.ctf_team_choice};
constexpr uint32_t kDmLabels[] = {331, 332, 333, 334, 335, 336, 337, 338, 339, 340};
constexpr uint32_t kCtfLabels[] = {331, 332, 341, 334, 335, 336, 337, 342, 339, 340, 343};

// Reads the record rather than Settings, because on_GameType changes the record alone;
// Settings.game_type follows in host_StoreSettings.
uint32_t host_Type() { return g_general[1].current == 1 ? 1 : 0; }

// A stored value outside the record's range is cut to its ends: with count 2, -3 becomes 0 and 7
// becomes 1. The records passed need a count above 0, or count - 1 would wrap.
void host_LoadRecords(OptionRecord* records, int32_t* const* fields, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        const int32_t v = *fields[i];
        records[i].current = v < 0 ? 0 : (uint32_t)v < records[i].count ? (uint32_t)v : records[i].count - 1;
    }
}
void host_StoreRecords(const OptionRecord* records, int32_t* const* fields, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) *fields[i] = (int32_t)records[i].current;
}

void host_LoadSettings() {
    host_ClampSettings();
    g_general[0].current = Settings.dedicated_server ? 1 : 0;
    g_general[1].current = Settings.game_type == 1 ? 1 : 0;
    if (host_Type() == 0) host_LoadRecords(g_dm_options, kDmFields, 5);
    else host_LoadRecords(g_ctf_options, kCtfFields, 7);
}

// Enables the arrows of one type and turns off those of the other. The redraw is needed because
// the two types have different labels, which are painted together with the background.
void host_ShowRules() {
    netscreen_EnableList(g_dm, host_Type() == 0);
    netscreen_EnableList(g_ctf, host_Type() == 1);
    menu_redraw = 1;
}

bool host_HasPassword() { return Settings.connection_type == 1 || Settings.connection_type == 2; }

// host_EndTextEntry clears g_edit and the highlight of the other field, so it has to come before
// the new values are set.
void host_SetEdit(char* field, uint32_t size, uint32_t button) {
    host_EndTextEntry();
    g_edit = field;
    g_edit_size = size;
    netscreen_BeginEdit(field, size);
    button_SetState(g_main, button, BUTTON_HOVER, 1);
}
void on_EditName(HotSpot*, uint32_t) { host_SetEdit(Settings.game_name, sizeof Settings.game_name, kNameButton); }
void on_EditPassword(HotSpot*, uint32_t) {
    if (!host_HasPassword()) return;
    host_SetEdit(Settings.session_password, sizeof Settings.session_password, kPasswordButton);
}

void on_General(HotSpot* spot, uint32_t) {
    host_EndTextEntry();
    mopt_StepOption(netscreen_ButtonOf(spot), g_general);
    Settings.dedicated_server = (int32_t)g_general[0].current;
}
void on_GameType(HotSpot* spot, uint32_t) {
    host_EndTextEntry();
    // The other type's records keep what was chosen for them.
    mopt_StepOption(netscreen_ButtonOf(spot), g_general);
    host_ShowRules();
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
}
void on_DmOption(HotSpot* spot, uint32_t) {
    mopt_StepOption(netscreen_ButtonOf(spot), g_dm_options);
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
}
void on_CtfOption(HotSpot* spot, uint32_t) {
    mopt_StepOption(netscreen_ButtonOf(spot), g_ctf_options);
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
}

void on_Stepper(HotSpot* spot, uint32_t) {
    const MenuButton* b = netscreen_ButtonOf(spot);
    if (!b || b->state == BUTTON_DISABLED) return;
    HostStepper steppers[HOST_STEPPERS];
    host_Steppers(steppers);
    // Finds the stepper by its button number: 318 stands at index 1, column 1, so dm_rounds goes
    // up by 1. A disabled button was turned away above.
    for (uint32_t i = 0; i < HOST_STEPPERS; i++)
        for (uint32_t d = 0; d < 2; d++)
            if (kStepperButtons[i][d] == b->text) host_Step(steppers[i], d ? 1 : -1);
    host_SetStepperStates();
    hotspot_SetRepeatInterval(&MenuHotSpots, 5);
    menu_redraw = 1;
}

void host_Enter() {
    menu_music_wanted = 1;
    netscreen_BeginScreen("HOST_MODULE_ANCHOR", host_DrawScreen);
    blit_CreateShadeTable();
    menu_background = mopt_LoadScreenPicture("host1.pcx");
    g_overlay = pcx_LoadImage("host2.pcx");
    g_overlay_w = g_overlay ? LoadedImage.width : 0;
    g_overlay_h = g_overlay ? LoadedImage.height : 0;
    // The overlay is later blitted whole into a frame 640 pixels wide, from its top left corner; a
    // picture larger than the screen is dropped, not cut.
    if (g_overlay && (g_overlay_w > 640 || g_overlay_h > 480)) g_overlay = nullptr;
    if (g_overlay) pal_RemapImage(g_overlay, g_overlay_w * g_overlay_h);
    menu_font = &MenuFonts[MFONT_ERIE12W_];
    HotSpot* away = hotspot_Create(&MenuHotSpots, 0, 0, 639, 479, nullptr);
    hotspot_AddHandler(away, HS_LEFT_DOWN, [](HotSpot*, uint32_t) { host_EndTextEntry(); }, 0);
    for (MenuButton* list : {g_main, g_dm, g_ctf}) netscreen_AddList(list);
    netscreen_Bind(&g_general[0], g_main, 287, 286);
    netscreen_Bind(&g_general[1], g_main, 288, 289);
    for (uint32_t i = 0; i < 5; i++) netscreen_Bind(&g_dm_options[i], g_dm, kDmArrows[i][0], kDmArrows[i][1]);
    for (uint32_t i = 0; i < 7; i++) netscreen_Bind(&g_ctf_options[i], g_ctf, kCtfArrows[i][0], kCtfArrows[i][1]);
    g_edit = nullptr;
    host_EndTextEntry();
    host_status_line[0] = 0;
    host_LoadSettings();
    host_ShowRules();
    host_SetStepperStates();
    button_SetState(g_main, kPasswordButton, host_HasPassword() ? BUTTON_NORMAL : BUTTON_DISABLED, 0);
    menu_SetEnterAction(host_OnStart);
    menu_SetEscapeAction(host_OnBack);
}

// Text entry takes its keys before menu_HandleKeys looks at them. A set menu_leave_now returns 1
// at once, so no button or transition is updated after the screen has been left; otherwise the
// result is 0.
uint32_t host_Update() {
    sys_PumpMessages();
    if (g_edit) {
        const int ended = mplobby_TextEntryKeys(g_edit, g_edit_size);
        if (g_edit == Settings.session_password)
            for (char& c : Settings.session_password) c = (char)std::toupper((unsigned char)c);
        if (ended) host_EndTextEntry();
    }
    menu_HandleKeys();
    if (menu_leave_now) return 1;
    if (button_repeat_armed) hotspot_RepeatTick(&MenuHotSpots);
    for (MenuButton* list : {g_main, g_dm, g_ctf}) button_UpdateList(list);
    trans_Tick();
    return 0;
}

void host_Draw() { netscreen_Present(host_DrawScreen); }

// The settings are stored here too, so the choices survive leaving the screen without starting a
// session. The overlay pointer is merely cleared, with no free of its own.
void host_Leave() {
    host_StoreSettings();
    netscreen_Leave();
    g_overlay = nullptr;
    g_edit = nullptr;
}

}  // namespace

const ModuleRecord HostModule = {host_Enter, host_Update, host_Draw, host_Leave, 0};

// Writes back the rules of the shown type and leaves the other type's settings alone. Steppers
// aren't included, as host_Step has changed Settings already.
void host_StoreSettings() {
    Settings.dedicated_server = (int32_t)g_general[0].current;
    Settings.game_type = (int32_t)host_Type();
    if (host_Type() == 0) host_StoreRecords(g_dm_options, kDmFields, 5);
    else host_StoreRecords(g_ctf_options, kCtfFields, 7);
}

// A stepper at its limit loses the arrow that leads further: with dm_max_players at 16, button 312
// is disabled and 303 is not. A button that can step is set to normal only from the disabled
// state, so one under the pointer keeps its hover state.
void host_SetStepperStates() {
    HostStepper steppers[HOST_STEPPERS];
    host_Steppers(steppers);
    for (uint32_t i = 0; i < HOST_STEPPERS; i++) {
        MenuButton* list = steppers[i].game_type ? g_ctf : g_dm;
        for (uint32_t d = 0; d < 2; d++) {
            MenuButton* b = button_Find(kStepperButtons[i][d], list);
            if (!b) continue;
            const bool can = host_StepEnabled(steppers[i], d ? 1 : -1) != 0;
            if (!can) b->state = BUTTON_DISABLED;
            else if (b->state == BUTTON_DISABLED) b->state = BUTTON_NORMAL;
        }
    }
}

uint32_t host_ButtonState(uint32_t text) {
    for (MenuButton* list : {g_main, g_dm, g_ctf})
        if (const MenuButton* b = button_Find(text, list)) return b->state;
    return BUTTON_HIDDEN;
}

// May be called with no entry running, as several handlers do. A disabled password button is left
// as it is; setting it to normal would offer a password on connections that carry none.
void host_EndTextEntry() {
    button_SetState(g_main, kNameButton, BUTTON_NORMAL, 0);
    if (const MenuButton* b = button_Find(kPasswordButton, g_main); b && b->state != BUTTON_DISABLED)
        button_SetState(g_main, kPasswordButton, BUTTON_NORMAL, 0);
    g_edit = nullptr;
    g_edit_size = 0;
    std::memset(mplobby_edit_saved, 0, sizeof mplobby_edit_saved);
    menu_redraw = 1;
}

void host_OnBack() {
    if (menu_leave_now) return;
    host_EndTextEntry();
    ModuleRunner.next = &MpLobbyModule;
    menu_leave_now = 1;
}

void host_OnStart() {
    // A second press while a transition runs or the screen is closing is ignored, or the session
    // would be hosted twice.
    if (menu_leave_now || MenuTransition.active) return;
    host_EndTextEntry();
    host_status_line[0] = 0;
    menu_redraw = 1;
    host_StoreSettings();
    const uint32_t why = host_Start();
    if (why) {
        Str_Format("%s", host_status_line, sizeof host_status_line, netscreen_Text(why));
        return;
    }
    mplobby_StartGame(ModuleRunner.game_module, &HostModule);
}

// Labels and background are painted when menu_redraw is set; overlay, buttons and values come on
// each call. What can change therefore has its place restored from the background picture before
// it is drawn, or old digits would show through.
void host_DrawScreen() {
    if (!Viewport.frame) return;
    if (menu_redraw) {
        menu_DrawBackground();
        const BitmapFont* f15 = &MenuFonts[MFONT_ERIE15W_];
        for (uint32_t t : {281u, 282u, 283u, 284u}) netscreen_DrawText(t, f15, Render.named_colors[RENDER_GREY]);
        if (host_Type() == 0)
            for (uint32_t t : kDmLabels) netscreen_DrawText(t, kOptionFont, 0);
        else
            for (uint32_t t : kCtfLabels) netscreen_DrawText(t, kOptionFont, 0);
        menu_redraw = 0;
    }
    if (g_overlay) {
        blit_SetSource(g_overlay, (int32_t)g_overlay_w);
        blit_SetDest(Viewport.frame, 640);
        blit_CopyTransparent(0, 0, (int32_t)g_overlay_w, (int32_t)g_overlay_h, 0, 0);
    }
    menu_DrawButtons(g_main);
    menu_DrawButtons(host_Type() == 0 ? g_dm : g_ctf);
    // The status line and the values change under the same pixels: their
    // places come back from the picture first.
    auto restore = [](int32_t x, int32_t y, int32_t w, int32_t h) {
        if (!menu_background) return;
        blit_SetSource(menu_background, 640);
        blit_SetDest(Viewport.frame, 640);
        blit_CopyTransparent(x, y, w, h, x, y);
    };
    restore(40, 352, 220, 20);
    char line[160];
    netscreen_FitText(host_status_line, &MenuFonts[MFONT_SMALL640], 220, line, sizeof line);
    Font_DrawString(line, &MenuFonts[MFONT_SMALL640], 40, 356, Render.named_colors[RENDER_RED], 4);
    if (const StringTableEntry* e = StrTab_Entry(kNameField, Game.text_table))
        mplobby_DrawTextField(Settings.game_name, sizeof Settings.game_name, g_edit == Settings.game_name, e->x, e->y,
                              kFieldWidth);
    if (host_HasPassword())
        if (const StringTableEntry* e = StrTab_Entry(kPasswordField, Game.text_table)) {
            // The password is shown as marks, never in the clear.
            char stars[sizeof Settings.session_password];
            size_t n = strnlen(Settings.session_password, sizeof Settings.session_password);
            std::memset(stars, '*', n);
            stars[n] = 0;
            mplobby_DrawTextField(stars, sizeof stars, g_edit == Settings.session_password, e->x, e->y, kFieldWidth);
        }
    OptionRecord* rules = host_Type() == 0 ? g_dm_options : g_ctf_options;
    for (const OptionRecord* r = rules; r->count; r++) restore(r->x0, r->y0, r->x1 - r->x0, r->y1 - r->y0);
    // Ends at the record with count 1, whose single text doesn't change and needs no restoring.
    for (const OptionRecord* r = g_general; r->count > 1; r++) restore(r->x0, r->y0, r->x1 - r->x0, r->y1 - r->y0);
    mopt_DrawOptionLabels(g_general);
    mopt_DrawOptionLabels(rules);
    HostStepper steppers[HOST_STEPPERS];
    host_Steppers(steppers);
    for (uint32_t i = 0; i < HOST_STEPPERS; i++) {
        if (steppers[i].game_type != host_Type()) continue;
        char value[16];
        Str_Format("%d", value, sizeof value, *steppers[i].value);
        const int32_t y = kStepperRows[i];
        restore(455, y, 137, 20);
        const int32_t w = Font_TextWidth(value, kOptionFont);
        // 137 is the box width, 592 - 455. A text 17 wide starts at 455 + 60 = 515, and a font 12
        // high stands 2 + 4 pixels below the top of the row.
        Font_DrawString(value, kOptionFont, 455 + (137 - w) / 2, y + 2 + (20 - menu_FontHeight(kOptionFont)) / 2, 0, 0);
    }
    MenuButton* start = button_Find(kStart, g_main);
    // Checked on each draw, so the start button follows the name while it is typed. As with the
    // steppers, a state other than disabled is left alone when the name is valid.
    const bool valid = host_NameValid() != 0;
    if (start) {
        if (!valid) start->state = BUTTON_DISABLED;
        else if (start->state == BUTTON_DISABLED) start->state = BUTTON_NORMAL;
        contcamp_DrawAcceptArea(menu_background, 640, start, kStart, 73, 74, 7, valid ? 0 : -1);
    }
}
