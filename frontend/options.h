// The options pages, the medals screen and the statistics screen, and the
// option records the other screens share: a small table of choice texts
// shown in a rectangle and stepped by two arrow buttons.
#pragma once

#include <cstdint>

#include "engine/system/module.h"
#include "frontend/mainmenu.h"
#include "frontend/menukit.h"

constexpr uint32_t kOptionChoices = 12;

struct OptionRecord {
    uint32_t choice_texts[kOptionChoices];
    uint32_t count;  // 0 ends a table; 1 makes a headline
    uint32_t current;
    MenuButton* back_button;
    MenuButton* forward_button;
    int32_t x0, y0, x1, y1;
    const BitmapFont* font;
};

// The index of the first record whose first choice is text; -1 when none.
int32_t mopt_FindOption(const OptionRecord* records, uint32_t text);
void mopt_BindOptionButtons(OptionRecord* records, MenuButton* list);
// Steps the record whose arrow the button is, wrapping at both ends.
void mopt_StepOption(MenuButton* button, OptionRecord* records);
void mopt_DrawOptionLabels(const OptionRecord* records);

// A screen's background picture with its palette made the screen's; while
// the picture is missing, the menus' backdrop under two shaded panels (the
// page and the button bar) in its place. Null when neither can be had.
uint8_t* mopt_LoadScreenPicture(const char* name);

// What the options, medals and statistics screens share of the screen
// pattern. A button of a page's table.
MenuButton mopt_Button(uint32_t text, HotSpotRoutine routine, uint32_t kind, uint32_t placement, uint32_t repeat,
                       uint32_t rect_pair = 0, uint32_t state = BUTTON_NORMAL);
// A disabled label of a page's table: its text at its own place, no action.
MenuButton mopt_Label(uint32_t text);
// A new set of hot spots for the screen with its full-screen spot.
void mopt_BeginSpots();
// One update: 1 when the screen is left, else the buttons (with repeats,
// the held press sent again while armed) and the transition step, 0.
uint32_t mopt_UpdatePage(MenuButton* buttons, uint32_t repeats);
// One frame: the transition's while it draws, else the screen's own.
void mopt_DrawPage(void (*draw_screen)());
// The transition begun, the screen's blocks freed and its spots let go.
void mopt_LeavePage();

// ------------------------------------------------------ options, page 1

constexpr int32_t kKnobLeft = 377;
constexpr int32_t kKnobRight = 542;

struct OptionSlider {
    uint32_t text;  // its string-table y is the slider's row
    uint32_t decrease_text, increase_text;
    HotSpot* spot;
    int32_t knob_x;
    int32_t y;
};

enum : uint32_t { SLIDER_SOUND = 0, SLIDER_MUSIC = 1, SLIDER_DETAIL = 2, OPTION_SLIDERS = 3 };

extern const ModuleRecord OptionsModule;
extern const ModuleRecord Options2Module;
extern OptionRecord Page1Options[];
extern OptionRecord Page2Options[];
extern OptionSlider Page1Sliders[OPTION_SLIDERS + 1];
extern MenuButton Page1Buttons[];
extern MenuButton Page2Buttons[];
extern int32_t mopt_knob_width, mopt_knob_height;
// The knobs moved since the page was entered (bit per slider).
extern uint32_t mopt_knobs_moved;

void mopt_GoOptions();
void mopt_GoPage2();
void mopt_GoMainMenu();
void mopt_Enter();
uint32_t mopt_Update();
void mopt_Draw();
void mopt_Leave();
void mopt_DrawScreen();
void mopt_LoadOptions();
void mopt_StoreOptions();
int32_t mopt_FindSlider(HotSpot* spot);
// The knob following the pointer at x while the track is pressed.
void mopt_MoveKnob(int32_t slider, int32_t mouse_x);
void mopt_OnSliderDrag(HotSpot* spot, uint32_t argument);
void mopt_OnSliderIncrease(HotSpot* spot, uint32_t argument);
void mopt_OnSliderDecrease(HotSpot* spot, uint32_t argument);
void mopt_OnTextureDetailForward(HotSpot* spot, uint32_t argument);
void mopt_OnTextureDetailBack(HotSpot* spot, uint32_t argument);
void mopt_OnFullScreen(HotSpot* spot, uint32_t argument);
void mopt_OnWindowedMenus(HotSpot* spot, uint32_t argument);
void mopt_OnMusic(HotSpot* spot, uint32_t argument);

// ------------------------------------------------------ options, page 2

void mopt2_Enter();
uint32_t mopt2_Update();
void mopt2_Draw();
void mopt2_Leave();
void mopt2_DrawScreen();
void mopt2_LoadOptions();
void mopt2_StoreOptions();
void mopt2_OnOption(HotSpot* spot, uint32_t argument);

// ---------------------------------------------------------------- medals

constexpr uint32_t kMedals = 5;

struct MedalEntry {
    int32_t x0, y0, x1, y1;
    HotSpot* spot;
    uint32_t text;
    uint32_t description;
    char picture[16];
    uint8_t* image;
    uint32_t width, height;
    uint32_t earned;
    uint32_t has_box;  // both corners were found in the string table
};

extern const ModuleRecord MedalsModule;
extern MedalEntry Medals[kMedals + 1];
extern uint32_t medals_new;
extern char medal_movie[16];
extern uint32_t medals_max_lines;
extern int32_t medals_pointed;  // index of the medal under the pointer, -1 none
// The movie the screen last asked the wrapper for (empty: none yet).
extern char medals_last_movie[16];

void medals_GoStats();
void medals_Enter();
uint32_t medals_Update();
void medals_Draw();
void medals_Leave();
void medals_DrawScreen();
void medals_LoadMedals();
void medals_OnMedal(HotSpot* spot, uint32_t argument);

// ------------------------------------------------------------ statistics

enum : uint32_t { STATS_VALUE = 1, STATS_PAIR = 2, STATS_TIME = 3 };

struct StatsRow {
    uint32_t label;
    uint32_t kind;
    uint32_t a, b;
    const char* text;  // a row shown as text: the pilot's name or the status
    uint16_t numeric;
};

constexpr uint32_t kStatsRows = 13;

extern const ModuleRecord StatsModule;
extern StatsRow StatsRows[kStatsRows + 1];

void stats_FillRows();
// The value texts of row i as drawn: the value, and for a pair row the
// second value and the ratio (empty when the row has none).
void stats_FormatRow(const StatsRow* row, char* a, char* b, char* ratio, uint32_t capacity);
void stats_OnBack();
void stats_GoMedals();
void stats_Enter();
uint32_t stats_Update();
void stats_Draw();
void stats_DrawScreen();

// ------------------------------------- screens built elsewhere, used here

extern const ModuleRecord MisBriefModule;
extern const ModuleRecord ContCampModule;
