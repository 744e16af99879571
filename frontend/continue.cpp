// The continue-campaign screen: the nine roster slots; a click on a slot
// that holds a pilot loads that pilot and goes straight on to its
// campaign's next mission (or its statistics once the campaign is done).
// It never creates, renames or deletes pilots.
#include <cstring>

#include "engine/display/display.h"
#include "engine/draw/blit.h"
#include "engine/files/strtab.h"
#include "engine/system/app.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "frontend/pilot.h"
#include "render/render.h"
#include "sim/game.h"

// Runs the screen as a module of four callbacks. Enter builds the buttons, reads the roster and
// preselects the current pilot's slot. Update handles input until menu_leave_now is set, and Draw
// paints through contcamp_DrawScreen, the routine also given to the transition code. They share
// contcamp_selected_slot, which counts from 0 and is -1 with no slot chosen. A click, the accept
// button and the Enter key all end in contcamp_Continue, which acts on that value.
int32_t contcamp_selected_slot = -1;

namespace {

const uint32_t* const kSlotTexts = RosterSlotTexts;
constexpr uint32_t kNameTexts[PILOT_SLOTS] = {261, 262, 263, 264, 265, 266, 267, 272, 273};
constexpr uint32_t kTextBack = 109, kTextAccept = 175;
constexpr uint32_t kKindSlot = 8, kKindText = 20;
constexpr int32_t kNameWidth = 186;

// Nine slots, then accept, back and an empty closing entry: indices 0 to 8, 9, 10 and 11.
MenuButton contcamp_buttons[PILOT_SLOTS + 3];

void contcamp_OnSlot(HotSpot*, uint32_t k) {
    if (k >= PILOT_SLOTS) return;
    // Tested before the name, so a damaged file gets its message even when no name could be read
    // for it.
    if (pilot_slot_state[k] == PILOT_FILE_DAMAGED) {
        roster_ShowDamaged((int32_t)k);
        return;
    }
    // A slot without a usable pilot is ignored, and the earlier selection stays.
    if (!pilot_slot_names[k][0] || pilot_slot_state[k] != PILOT_FILE_PILOT) return;
    contcamp_selected_slot = (int32_t)k;
    contcamp_Continue();
}
void contcamp_OnAcceptButton(HotSpot*, uint32_t) { contcamp_Continue(); }
void contcamp_OnBackButton(HotSpot*, uint32_t) { contcamp_GoMainMenu(); }

void contcamp_DrawSlotNames() {
    const BitmapFont* font = &MenuFonts[MFONT_ERIE12W_];
    for (uint32_t k = 0; k < PILOT_SLOTS; k++) roster_DrawTextField(kNameTexts[k], roster_SlotLabel(k), kNameWidth, font, 0);
}

void contcamp_Enter() {
    menu_EnterScreen();
    trans_SetDrawRoutine(contcamp_DrawScreen);
    menu_screen_anchor = mem_Alloc(0, 4, 0, "CONTCAMP_MODULE_ANCHOR");
    Game.text_table = StrTab_Load("Q47MENU.BIN");
    blit_CreateShadeTable();
    menu_background = roster_LoadBackground("contcamp.pcx");
    menu_font = &MenuFonts[MFONT_ERIE15W_];
    GameMode.multiplayer = 0;
    for (uint32_t k = 0; k < PILOT_SLOTS; k++)
        contcamp_buttons[k] = roster_CampaignButton(kSlotTexts[k], contcamp_OnSlot, kKindSlot);
    contcamp_buttons[PILOT_SLOTS] = roster_CampaignButton(kTextAccept, contcamp_OnAcceptButton, kKindText);
    contcamp_buttons[PILOT_SLOTS + 1] = roster_CampaignButton(kTextBack, contcamp_OnBackButton, kKindText);
    contcamp_buttons[PILOT_SLOTS + 2] = MenuButton{};
    hotspot_InitSet(&MenuHotSpots);
    hotspot_Attach();
    cursor_SetMoveCallback(&MenuHotSpots, nullptr);
    hotspot_Create(&MenuHotSpots, 0, 0, 639, 479, nullptr);
    menu_CreateButtonSpots(contcamp_buttons);
    button_InstallList(contcamp_buttons);
    // Installs the slot buttons once more, each with its own index, the range contcamp_OnSlot
    // accepts as k.
    for (uint32_t k = 0; k < PILOT_SLOTS; k++) button_Install(&contcamp_buttons[k], k);
    roster_SetSlotColours(contcamp_buttons);
    // Must come before the preselection below, which relies on the slot names and states.
    newcamp_ReadSlotNames();
    button_SetListState(contcamp_buttons, BUTTON_NORMAL, 0);
    contcamp_selected_slot = -1;
    // Pilot.slot counts from 1, with 0 for no pilot, so slot 3 selects index 2. A number out of
    // range, or one whose slot holds no usable pilot, is reset to 0.
    if (Pilot.slot >= 1 && Pilot.slot <= PILOT_SLOTS) {
        const int32_t k = Pilot.slot - 1;
        if (pilot_slot_names[k][0] && pilot_slot_state[k] == PILOT_FILE_PILOT) {
            contcamp_selected_slot = k;
            button_SetState(contcamp_buttons, kSlotTexts[k], BUTTON_HOVER, 1);
        } else {
            Pilot.slot = 0;
        }
    } else {
        Pilot.slot = 0;
    }
    menu_SetEnterAction(contcamp_Continue);
    menu_SetEscapeAction(contcamp_GoMainMenu);
}

uint32_t contcamp_Update() {
    sys_PumpMessages();
    menu_HandleKeys();
    // Once a leave is requested, the buttons and the transition get no further tick.
    if (menu_leave_now) return 1;
    if (button_repeat_armed) hotspot_RepeatTick(&MenuHotSpots);
    button_UpdateList(contcamp_buttons);
    trans_Tick();
    return 0;
}

void contcamp_Draw() {
    menu_DrawFrame(contcamp_DrawScreen);
}

void contcamp_Leave() {
    mainmenu_Leave();
    menu_background = nullptr;
}

}  // namespace

const ModuleRecord ContCampModule = {contcamp_Enter, contcamp_Update, contcamp_Draw, contcamp_Leave, 0};

void contcamp_GoMainMenu() {
    // The first request to leave wins; a later one can't change the module already chosen.
    if (menu_leave_now) return;
    ModuleRunner.next = &MainMenuModule;
    menu_leave_now = 1;
}

// Loads the selected pilot and picks the next module. With no selection it does nothing, so Enter
// or accept is harmless then.
void contcamp_Continue() {
    if (menu_leave_now) return;
    const int32_t k = contcamp_selected_slot;
    if (k < 0 || k >= (int32_t)PILOT_SLOTS) return;
    // Clears every slot first so that just the chosen one stays highlighted.
    for (uint32_t i = 0; i < PILOT_SLOTS; i++) button_SetState(contcamp_buttons, kSlotTexts[i], BUTTON_NORMAL, 0);
    button_SetState(contcamp_buttons, kSlotTexts[k], BUTTON_HOVER, 1);
    // Set before the load because newcamp_LoadPilot takes no argument; index 2 becomes slot 3.
    Pilot.slot = (uint16_t)(k + 1);
    if (newcamp_LoadPilot() == PILOT_FILE_DAMAGED) {
        // The file went bad since the list was read: it stays as it is.
        pilot_slot_state[k] = PILOT_FILE_DAMAGED;
        // Dropping the selection makes another accept return at the range check, and disables the
        // accept button at the next draw.
        contcamp_selected_slot = -1;
        roster_ShowDamaged(k);
        return;
    }
    roster_SetCampaignMission(1);
    menu_return_screen = &ContCampModule;
    // Chosen after the load, since campaign_done must be that of the pilot just read.
    ModuleRunner.next = Pilot.campaign_done ? &StatsModule : &MisBriefModule;
    menu_leave_now = 1;
}

void contcamp_DrawScreen() {
    // The background is painted just when a redraw was asked for; the buttons and names are
    // painted on every call.
    if (menu_redraw) {
        menu_DrawBackground();
        menu_redraw = 0;
    }
    menu_DrawButtons(contcamp_buttons);
    contcamp_DrawSlotNames();
    roster_DrawHeadlines(260, 268);
    MenuButton* accept = button_Find(kTextAccept, contcamp_buttons);
    // The accept button follows the selection. Only a disabled button is put back to normal, so a
    // hover or pressed state survives the redraw.
    if (accept && contcamp_selected_slot < 0) accept->state = BUTTON_DISABLED;
    else if (accept && accept->state == BUTTON_DISABLED) accept->state = BUTTON_NORMAL;
    contcamp_DrawAcceptArea(menu_background, 640, accept, kTextAccept, 73, 74, 7, contcamp_selected_slot);
    // Drawn last so that the popup lies over everything else.
    if (MenuPopup.text) popup_Draw();
}
