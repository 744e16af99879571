// Options page 2: the control and flight options. The arrows only step the
// records; the values go into Settings when the page is left and take
// effect at the next level start.
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "frontend/options.h"
#include "render/render.h"
#include "sim/game.h"

namespace {

// The back button and the escape action both end in mopt_GoOptions; this adapter only drops the
// hot-spot arguments that function does not take.
void mopt2_OnBack(HotSpot*, uint32_t) { mopt_GoOptions(); }
// The enter action takes no arguments, so the main menu handler gets a null spot and 0 from here,
// while button 175 calls the same handler directly.
void mopt2_OnMainMenu() { mainmenu_OnMainMenuButton(nullptr, 0); }

constexpr uint32_t kText = 20, kRight = 1, kLeft = 2;

const BitmapFont* font_12 = &MenuFonts[MFONT_ERIE12W_];
const BitmapFont* font_21 = &MenuFonts[MFONT_ERIE21W_];

// Gives the setting rows one box from x 358 to 560, so only the y pair varies. Unused choices are
// passed as 0 and count says how many are real; current stays 0 until mopt2_LoadOptions sets it.
OptionRecord mopt2_Record(uint32_t a, uint32_t b, uint32_t c, uint32_t count, int32_t y0, int32_t y1) {
    return OptionRecord{{a, b, c}, count, 0, nullptr, nullptr, 358, y0, 560, y1, font_12};
}

// These values index the first nine rows of Page2Options and pick the case in mopt2_Field, so the
// enum, the table and the switch must change together. PAGE2_FIELDS, 9, is also the index of the
// headline row, which has no setting behind it.
enum : uint32_t {
    REC_JOYSTICK,
    REC_THROTTLE,
    REC_RUDDER_AXIS,
    REC_RUDDER_STEERING,
    REC_GLOAD,
    REC_GROUND_EFFECT,
    REC_NO_ROLL_COUPLING,
    REC_AUTO_LOCK,
    REC_REALISTIC_GEAR,
    PAGE2_FIELDS
};

// The Settings field each record edits (the joystick record has two).
int32_t* mopt2_Field(uint32_t record) {
    // Load and store dereference the result unchecked, so each value below PAGE2_FIELDS needs its
    // case here.
    switch (record) {
        case REC_JOYSTICK: return &Settings.joystick;
        case REC_THROTTLE: return &Settings.throttle_axis;
        case REC_RUDDER_AXIS: return &Settings.rudder_axis;
        case REC_RUDDER_STEERING: return &Settings.rudder_steering;
        case REC_GLOAD: return &Settings.gload_effects;
        case REC_GROUND_EFFECT: return &Settings.ground_effect;
        case REC_NO_ROLL_COUPLING: return &Settings.no_roll_coupling;
        case REC_AUTO_LOCK: return &Settings.auto_lock;
        case REC_REALISTIC_GEAR: return &Settings.realistic_gear;
        default: return nullptr;
    }
}

void mopt2_LoadArt() {
    Game.text_table = StrTab_Load("Q47MENU.BIN");
    menu_background = mopt_LoadScreenPicture("setmnu2.pcx");
    menu_font = &MenuFonts[MFONT_ERIE15W_];
}

void mopt2_DrawCaptions() {
    const BitmapFont* f = &MenuFonts[MFONT_ERIE15W_];
    for (uint32_t text : {195u, 197u}) {
        const StringTableEntry* e = StrTab_GetEntry(Game.text_table, (int32_t)text);
        if (e && e->text) Font_DrawShadowed(e->text, f, e->x, e->y, Render.named_colors[RENDER_GREY], 0);
    }
}

}  // namespace

// The position of a choice is the number stored in Settings: for REC_AUTO_LOCK, 0 shows text 223
// and 1 shows 222, so swapping the texts would invert saved settings. The headline has one choice,
// and the empty record ends the table through its count of 0.
OptionRecord Page2Options[] = {
    mopt2_Record(219, 220, 227, 3, 89, 115),
    mopt2_Record(214, 216, 215, 3, 119, 145),
    mopt2_Record(208, 209, 0, 2, 149, 175),
    mopt2_Record(211, 212, 0, 2, 179, 205),
    mopt2_Record(199, 200, 0, 2, 243, 269),
    mopt2_Record(202, 203, 0, 2, 273, 299),
    mopt2_Record(205, 206, 0, 2, 303, 329),
    mopt2_Record(223, 222, 0, 2, 333, 359),
    mopt2_Record(226, 225, 0, 2, 363, 389),
    {{217}, 1, 0, nullptr, nullptr, 355, 0, 563, 58, font_21},
    {},
};

// Each setting record has two buttons here whose texts are also among its choices, such as 214 and
// 216 for REC_THROTTLE. A third choice, such as 215, has no button of its own.
MenuButton Page2Buttons[] = {
    mopt_Button(175, mainmenu_OnMainMenuButton, kText, 8, 0, 1),
    mopt_Button(109, mopt2_OnBack, kText, 8, 0, 0),
    mopt_Button(214, mopt2_OnOption, kLeft, 1, 1),
    mopt_Button(216, mopt2_OnOption, kRight, 2, 1),
    mopt_Button(208, mopt2_OnOption, kLeft, 0, 1),
    mopt_Button(209, mopt2_OnOption, kRight, 0, 1),
    mopt_Button(211, mopt2_OnOption, kLeft, 0, 1),
    mopt_Button(212, mopt2_OnOption, kRight, 0, 1),
    mopt_Button(199, mopt2_OnOption, kLeft, 0, 1),
    mopt_Button(200, mopt2_OnOption, kRight, 0, 1),
    mopt_Button(202, mopt2_OnOption, kLeft, 0, 1),
    mopt_Button(203, mopt2_OnOption, kRight, 0, 1),
    mopt_Button(205, mopt2_OnOption, kLeft, 0, 1),
    mopt_Button(206, mopt2_OnOption, kRight, 0, 1),
    mopt_Button(222, mopt2_OnOption, kLeft, 0, 1),
    mopt_Button(223, mopt2_OnOption, kRight, 0, 1),
    mopt_Button(225, mopt2_OnOption, kLeft, 0, 1),
    mopt_Button(226, mopt2_OnOption, kRight, 0, 1),
    mopt_Button(219, mopt2_OnOption, kLeft, 0, 1),
    mopt_Button(220, mopt2_OnOption, kRight, 0, 1),
    mopt_Label(213),
    mopt_Label(207),
    mopt_Label(210),
    mopt_Label(198),
    mopt_Label(201),
    mopt_Label(204),
    mopt_Label(218),
    mopt_Label(221),
    mopt_Label(224),
    {},
};

// One handler serves all the arrows: the spot's user pointer must be the MenuButton it was made
// for, and from that button mopt_StepOption finds the record.
void mopt2_OnOption(HotSpot* spot, uint32_t) {
    mopt_StepOption(spot ? static_cast<MenuButton*>(spot->user) : nullptr, Page2Options);
}

void mopt2_LoadOptions() {
    for (uint32_t i = 0; i < PAGE2_FIELDS; i++) {
        OptionRecord& r = Page2Options[i];
        // With three choices, a stored -1 loads as 0 and a stored 7 as 2.
        const int32_t v = *mopt2_Field(i);
        // A damaged settings file cannot point a record past its choices.
        r.current = v < 0 ? 0 : (uint32_t)v < r.count ? (uint32_t)v : r.count - 1;
    }
    // The third joystick choice has no number of its own in Settings; the separate flag selects
    // it, whatever Settings.joystick holds.
    if (Settings.joystick_alt_buttons) Page2Options[REC_JOYSTICK].current = 2;
    mopt_BindOptionButtons(Page2Options, Page2Buttons);
}

void mopt2_StoreOptions() {
    for (uint32_t i = 0; i < PAGE2_FIELDS; i++) {
        const OptionRecord& r = Page2Options[i];
        *mopt2_Field(i) = (int32_t)(r.current < r.count ? r.current : r.count - 1);
    }
    const uint32_t joystick = Page2Options[REC_JOYSTICK].current;
    // The loop has just written the raw choice, which may be 2, so this must come after it.
    // Choices 0, 1 and 2 become joystick 0, 1, 1 with the alternate flag 0, 0, 1, which
    // mopt2_LoadOptions turns back into the same choice.
    Settings.joystick = joystick != 0 ? 1 : 0;
    Settings.joystick_alt_buttons = joystick == 2 ? 1 : 0;
}

void mopt2_Enter() {
    menu_EnterScreen();
    trans_SetDrawRoutine(mopt2_DrawScreen);
    menu_screen_anchor = mem_Alloc(0, 4, 0, "MOPT2_MODULE_ANCHOR");
    mopt2_LoadArt();
    // The new set of spots has to exist before the repeat interval is set on it and the button
    // spots are added.
    mopt_BeginSpots();
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
    ModuleRunner.redraw_request = 1;
    menu_CreateButtonSpots(Page2Buttons);
    button_InstallList(Page2Buttons);
    mopt2_LoadOptions();
    menu_SetEnterAction(mopt2_OnMainMenu);
    menu_SetEscapeAction(mopt_GoOptions);
}

uint32_t mopt2_Update() { return mopt_UpdatePage(Page2Buttons, 1); }

void mopt2_DrawScreen() {
    // Background and captions are painted only on request; the buttons and choice texts are drawn
    // each time, so a stepped option shows without a full redraw.
    if (menu_redraw) {
        menu_DrawBackground();
        mopt2_DrawCaptions();
        menu_redraw = 0;
    }
    menu_DrawButtons(Page2Buttons);
    mopt_DrawOptionLabels(Page2Options);
}

void mopt2_Draw() { mopt_DrawPage(mopt2_DrawScreen); }

// Stores without condition: no way out of the page discards the steps made on it.
void mopt2_Leave() {
    mopt2_StoreOptions();
    mopt_LeavePage();
}

const ModuleRecord Options2Module = {mopt2_Enter, mopt2_Update, mopt2_Draw, mopt2_Leave, 0};
