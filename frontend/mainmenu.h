// The main menu, the movie wrapper and the credits.
#pragma once

#include <cstdint>

#include "engine/system/module.h"

using MovieRedrawRoutine = void (*)();

// Plays a full-screen movie found in the current folder or in the CD
// folder "setup.cd" names, with fades around it; then redraws the screen
// with the routine (when given) and fades it in. Nothing happens when the
// movie cannot be found.
void mainmenu_PlayMovie(const char* name, MovieRedrawRoutine redraw);
// Where mainmenu_PlayMovie looks for a movie: 1 with the path in out.
int mainmenu_FindMovie(const char* name, char* out, uint32_t capacity);
// The leave routine shared by the main menu and other menu screens.
void mainmenu_Leave();
// The main-menu button of the briefing, the loadout and other screens.
struct HotSpot;
void mainmenu_OnMainMenuButton(HotSpot* spot, uint32_t argument);
// Ends the program from the main menu.
void mainmenu_Quit();
void mainmenu_DrawScreen();
// Start-up with GYRFIN_MISSION: makes the named mission the game to start
// and the loading screen the next module; 0 when the variable is unset.
uint32_t menu_StartNamedMission();
// A short note over the main menu for a while (a screen not at hand).
void mainmenu_ShowNote(const char* text);

// The credits: full-screen pictures in turn until a click or a key.
constexpr uint32_t CREDIT_PAGE_TICKS = 240;  // a page stands this long, and one tick more
struct CreditPage {
    uint8_t* picture;  // null when it failed to load: the page shows nothing
    char name[16];
    uint32_t hold;  // ticks left on screen
};
extern CreditPage CreditPages[10];  // ended by a page with an empty name
extern uint32_t credit_current, credit_count;

extern const ModuleRecord CreditsModule;
void credits_OnExit();
