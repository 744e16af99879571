// The new-campaign screen: the pilot roster. It shows the nine slots,
// creates a pilot in a free slot, lets the player type or change a pilot's
// name, deletes a pilot, and starts the chosen pilot's campaign mission.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/files/strtab.h"
#include "engine/system/app.h"
#include "engine/input/key.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "frontend/pilot.h"
#include "platform/platform.h"
#include "render/render.h"
#include "sim/game.h"

// Keeps one chosen pilot slot and edits its name in place, between the frontend's enter, update,
// draw and leave calls. The choice is held twice, in newcamp_selected_slot counted from 0 (-1 for
// none) and in Pilot.slot counted from 1 (0 for none), and the two must change together. Hot spots
// and keys lead to newcamp_SelectSlot, which loads or creates the pilot and may begin typing; the
// typed text goes straight into pilot_slot_names and reaches Pilot.name when it is committed.
// Accept and back end typing first, then set ModuleRunner.next and menu_leave_now, which the next
// update reports.
char* newcamp_edit_name = nullptr;
// Typing needs both this flag and a non-null newcamp_edit_name; newcamp_StopEditing clears the
// pair.
uint32_t newcamp_editing = 0;
// The name Escape goes back to. It is zeroed when a slot is selected, so for a new pilot it stays
// empty, which tells the Escape and Enter paths to let the slot go.
char newcamp_name_backup[128];

namespace {

const uint32_t* const kSlotTexts = RosterSlotTexts;
// The numbers jump from 266 and 267 to 272, so a slot's text has to be looked up here, not counted
// from the first.
constexpr uint32_t kNameTexts[PILOT_SLOTS] = {261, 262, 263, 264, 265, 266, 267, 272, 273};
constexpr uint32_t kTextBack = 109, kTextAccept = 175, kTextDelete = 278;
constexpr uint32_t kKindSlot = 8, kKindText = 20;
constexpr int32_t kNameWidth = 186;

// These adapters give the screen's actions the shape of a hot spot routine; k is the slot number
// handed over when the spot or button was installed.
void newcamp_OnSlotButton(HotSpot*, uint32_t k) { newcamp_SelectSlot((int32_t)k); }
void newcamp_OnAcceptButton(HotSpot*, uint32_t) { newcamp_OnAccept(); }
void newcamp_OnBackButton(HotSpot*, uint32_t) { newcamp_OnBack(); }
void newcamp_OnDeleteButton(HotSpot*, uint32_t) { newcamp_DeletePilot(); }
void newcamp_OnNameSpot(HotSpot*, uint32_t k) { newcamp_OnNameClick((int32_t)k); }
void newcamp_OnAwaySpot(HotSpot*, uint32_t) { newcamp_OnClickAway(); }

// Nine slots, back, accept and an empty record that ends the list. The slot buttons come first so
// that index k is slot k.
MenuButton newcamp_buttons[PILOT_SLOTS + 3];
// A list of its own, because the delete panel is drawn only while a pilot with a readable name is
// selected.
MenuButton newcamp_panel[2];
uint8_t* newcamp_panel_picture = nullptr;
uint32_t newcamp_panel_width = 0, newcamp_panel_height = 0;

void newcamp_MakeLists() {
    for (uint32_t k = 0; k < PILOT_SLOTS; k++)
        newcamp_buttons[k] = roster_CampaignButton(kSlotTexts[k], newcamp_OnSlotButton, kKindSlot);
    newcamp_buttons[PILOT_SLOTS] = roster_CampaignButton(kTextBack, newcamp_OnBackButton, kKindText);
    newcamp_buttons[PILOT_SLOTS + 1] = roster_CampaignButton(kTextAccept, newcamp_OnAcceptButton, kKindText);
    newcamp_buttons[PILOT_SLOTS + 2] = MenuButton{};
    newcamp_panel[0] = roster_CampaignButton(kTextDelete, newcamp_OnDeleteButton, kKindSlot);
    newcamp_panel[1] = MenuButton{};
}

void newcamp_ClearSlotButtons() {
    for (uint32_t k = 0; k < PILOT_SLOTS; k++) button_SetState(newcamp_buttons, kSlotTexts[k], BUTTON_NORMAL, 0);
}

// Lets the slot go in both counters. Typing is not ended here: a caller that is still editing has
// to call newcamp_StopEditing as well.
void newcamp_Deselect() {
    newcamp_ClearSlotButtons();
    newcamp_selected_slot = -1;
    Pilot.slot = 0;
}

bool newcamp_SelectedIsVisible() {
    return newcamp_selected_slot >= 0 && newcamp_selected_slot < (int32_t)PILOT_SLOTS &&
           pilot_NameIsVisible(pilot_slot_names[newcamp_selected_slot]);
}

// The name as typed becomes the pilot's and is saved.
void newcamp_CommitName() {
    if (!newcamp_edit_name) return;
    // The field is cleared first because a fixed PILOT_NAME_MAX bytes are copied; whatever lies
    // beyond them stays zero.
    std::memset(Pilot.name, 0, sizeof Pilot.name);
    std::memcpy(Pilot.name, newcamp_edit_name, PILOT_NAME_MAX);
    newcamp_SavePilot();
}

void newcamp_StopEditing() {
    newcamp_editing = 0;
    newcamp_edit_name = nullptr;
    menu_redraw = 1;
}

// Ends typing the way Enter does: a name nobody could read is not given;
// it gets its earlier name back, and a slot left without one is let go.
void newcamp_FinishName() {
    if (!newcamp_edit_name) {
        newcamp_StopEditing();
        return;
    }
    // Three outcomes: a readable name is saved; an unreadable one falls back to the backup, which
    // is saved again; with no readable backup the slot is deselected. That last case zeroes
    // Pilot.slot, which newcamp_OnAccept checks afterwards.
    if (!pilot_NameIsVisible(newcamp_edit_name)) {
        std::memset(newcamp_edit_name, 0, PILOT_SLOT_NAME_SIZE);
        std::memcpy(newcamp_edit_name, newcamp_name_backup, PILOT_NAME_MAX);
        if (!pilot_NameIsVisible(newcamp_edit_name)) newcamp_Deselect();
        else newcamp_CommitName();
    } else {
        newcamp_CommitName();
    }
    newcamp_StopEditing();
}

void newcamp_AddChar(uint8_t c) {
    if (!newcamp_edit_name) return;
    const size_t n = std::strlen(newcamp_edit_name);
    // A full name drops further characters. The terminator lands at n + 1, at most PILOT_NAME_MAX,
    // so the slot's buffer needs one byte more than the longest name.
    if (n >= PILOT_NAME_MAX) return;
    newcamp_edit_name[n] = (char)c;
    newcamp_edit_name[n + 1] = 0;
}

void newcamp_DeleteChar() {
    if (!newcamp_edit_name) return;
    const size_t n = std::strlen(newcamp_edit_name);
    if (n) newcamp_edit_name[n - 1] = 0;
}

// Control characters (a tab among them) are never part of a name.
bool newcamp_IsNameChar(uint8_t c) {
    // The character is unsigned because the ctype routines are undefined for negative values other
    // than EOF, which a signed char above 127 would become. A space passes through isblank.
    return c >= 32 && (std::isalpha(c) || std::isupper(c) || std::islower(c) || std::isdigit(c) ||
                      std::ispunct(c) || std::isblank(c));
}

void newcamp_DrawSlotNames() {
    const BitmapFont* idle = &MenuFonts[MFONT_ERIE12W_];
    const BitmapFont* typing = &MenuFonts[MFONT_ERIE12R_];
    for (uint32_t k = 0; k < PILOT_SLOTS; k++) {
        // The edited slot is recognised by its address, so newcamp_edit_name must point into
        // pilot_slot_names and not to a copy.
        const bool edited = newcamp_editing && newcamp_edit_name == pilot_slot_names[k];
        if (edited) roster_DrawTextField(kNameTexts[k], pilot_slot_names[k], kNameWidth, typing, 1);
        else roster_DrawTextField(kNameTexts[k], roster_SlotLabel(k), kNameWidth, idle, 0);
    }
}

void newcamp_LoadArt() {
    Game.text_table = StrTab_Load("Q47MENU.BIN");
    blit_CreateShadeTable();
    menu_background = roster_LoadBackground("newcamp.pcx");
    newcamp_panel_picture = pcx_LoadImage("editplt.pcx");
    if (newcamp_panel_picture) {
        // LoadedImage describes the picture loaded last, so the size is taken before anything else
        // is loaded. Without the picture the panel is left out and its button still works.
        newcamp_panel_width = LoadedImage.width;
        newcamp_panel_height = LoadedImage.height;
        pal_RemapImage(newcamp_panel_picture, newcamp_panel_width * newcamp_panel_height);
    }
    menu_font = &MenuFonts[MFONT_ERIE12W_];
}

void newcamp_MakeSpots() {
    hotspot_InitSet(&MenuHotSpots);
    hotspot_Attach();
    cursor_SetMoveCallback(&MenuHotSpots, nullptr);
    // This spot covers the whole 640 by 480 screen, so a press on the background ends typing the
    // way Enter does.
    HotSpot* away = hotspot_Create(&MenuHotSpots, 0, 0, 639, 479, nullptr);
    hotspot_AddHandler(away, HS_LEFT_DOWN, newcamp_OnAwaySpot, 0);
    menu_CreateButtonSpots(newcamp_buttons);
    menu_CreateButtonSpots(newcamp_panel);
    button_InstallList(newcamp_buttons);
    // The slot number goes along with each button here, since all nine share newcamp_OnSlotButton
    // and it tells them apart by k alone.
    for (uint32_t k = 0; k < PILOT_SLOTS; k++) button_Install(&newcamp_buttons[k], k);
    button_InstallList(newcamp_panel);
    // The name areas, beside the slot buttons.
    for (uint32_t k = 0; k < PILOT_SLOTS; k++) {
        const StringTableEntry* e = StrTab_Entry((int32_t)kNameTexts[k], Game.text_table);
        if (!e) continue;
        // The area is wider than the text field by 8 on each side: an entry at 100, 200 gives 92
        // to 294 across and 194 to 220 down.
        HotSpot* s = hotspot_Create(&MenuHotSpots, e->x - 8, e->y - 6, e->x + kNameWidth + 8, e->y + 20, nullptr);
        hotspot_AddHandler(s, HS_LEFT_DOWN, newcamp_OnNameSpot, k);
    }
    roster_SetSlotColours(newcamp_buttons);
    roster_SetSlotColours(newcamp_panel);
}

void newcamp_Enter() {
    menu_EnterScreen();
    trans_SetDrawRoutine(newcamp_DrawScreen);
    menu_screen_anchor = mem_Alloc(0, 4, 0, "NEWCAMP_MODULE_ANCHOR");
    newcamp_panel_picture = nullptr;
    newcamp_LoadArt();
    GameMode.multiplayer = 0;
    newcamp_MakeLists();
    newcamp_MakeSpots();
    newcamp_ReadSlotNames();
    newcamp_ClearSlotButtons();
    newcamp_selected_slot = -1;
    // A slot chosen before the screen was entered stays chosen, so slot 3 lights button 2. If its
    // file is damaged the choice is dropped. Typing does not start by itself here.
    if (Pilot.slot >= 1 && Pilot.slot <= PILOT_SLOTS && pilot_slot_state[Pilot.slot - 1] == PILOT_FILE_DAMAGED) {
        Pilot.slot = 0;
    } else if (Pilot.slot >= 1 && Pilot.slot <= PILOT_SLOTS) {
        newcamp_selected_slot = Pilot.slot - 1;
        button_SetState(newcamp_buttons, kSlotTexts[newcamp_selected_slot], BUTTON_HOVER, 1);
    }
    menu_SetEnterAction(newcamp_OnAccept);
    menu_SetEscapeAction(newcamp_OnBack);
    newcamp_editing = 0;
    newcamp_edit_name = nullptr;
}

uint32_t newcamp_Update() {
    sys_PumpMessages();
    // Typing gets the keys before menu_HandleKeys does. Otherwise Enter or Escape meant for the
    // name would set off the screen's accept or back action.
    newcamp_EditName();
    menu_HandleKeys();
    newcamp_UpdateButtons();
    if (menu_leave_now) return 1;
    if (button_repeat_armed) hotspot_RepeatTick(&MenuHotSpots);
    button_UpdateList(newcamp_buttons);
    button_UpdateList(newcamp_panel);
    trans_Tick();
    return 0;
}

void newcamp_Draw() {
    menu_DrawFrame(newcamp_DrawScreen);
}

void newcamp_Leave() {
    mainmenu_Leave();
    menu_background = nullptr;
    newcamp_panel_picture = nullptr;
}

}  // namespace

const ModuleRecord NewCampModule = {newcamp_Enter, newcamp_Update, newcamp_Draw, newcamp_Leave, 0};

void newcamp_SelectSlot(int32_t k) {
    if (k < 0 || k >= (int32_t)PILOT_SLOTS) return;
    if (MenuPopup.text) {
        popup_SetText(nullptr);
        menu_redraw = 1;
    }
    if (newcamp_editing) {
        // The old name is finished while Pilot.slot still holds the old slot; after the change
        // below it would be saved under the wrong number.
        newcamp_FinishName();
    }
    // A file the game cannot read is not a free slot: it is kept for the
    // player to look at, never written over by a click.
    if (pilot_slot_state[k] == PILOT_FILE_DAMAGED) {
        // The earlier selection stays as it was, which is how newcamp_OnNameClick can see that
        // this slot was refused.
        roster_ShowDamaged(k);
        return;
    }
    newcamp_ClearSlotButtons();
    button_SetState(newcamp_buttons, kSlotTexts[k], BUTTON_HOVER, 1);
    button_SetState(newcamp_panel, kTextDelete, BUTTON_NORMAL, 0);
    // Set before newcamp_LoadPilot and newcamp_NewPilot, which take no slot argument.
    Pilot.slot = (uint16_t)(k + 1);
    std::memset(newcamp_name_backup, 0, sizeof newcamp_name_backup);
    newcamp_selected_slot = k;
    if (pilot_slot_state[k] == PILOT_FILE_PILOT) {
        newcamp_StopEditing();
        // Loading can still find damage that the slot's recorded state did not show; the state is
        // then corrected and the slot let go before the message.
        if (newcamp_LoadPilot() == PILOT_FILE_DAMAGED) {
            pilot_slot_state[k] = PILOT_FILE_DAMAGED;
            newcamp_Deselect();
            roster_ShowDamaged(k);
            return;
        }
        // A pilot whose name was lost is named again, not replaced.
        if (!pilot_NameIsVisible(pilot_slot_names[k])) {
            newcamp_edit_name = pilot_slot_names[k];
            newcamp_editing = 1;
        }
    } else {
        std::memset(pilot_slot_names[k], 0, PILOT_SLOT_NAME_SIZE);
        newcamp_edit_name = pilot_slot_names[k];
        newcamp_editing = 1;
        newcamp_NewPilot();
        // The slot counts as a pilot before a name is typed, so a second click loads it and asks
        // for the name instead of creating it again.
        pilot_slot_state[k] = PILOT_FILE_PILOT;
    }
    menu_redraw = 1;
}

void newcamp_OnNameClick(int32_t k) {
    if (k < 0 || k >= (int32_t)PILOT_SLOTS) return;
    // Selecting comes first because it commits any name being typed and clears the backup. The
    // backup is filled afterwards, with the name as it then stands in the slot.
    newcamp_SelectSlot(k);
    if (newcamp_selected_slot != k) return;
    std::memset(newcamp_name_backup, 0, sizeof newcamp_name_backup);
    std::memcpy(newcamp_name_backup, pilot_slot_names[k], PILOT_NAME_MAX);
    newcamp_edit_name = pilot_slot_names[k];
    newcamp_editing = 1;
    menu_redraw = 1;
    ui_PlaySound(UI_SOUND_CLICK);
}

void newcamp_EditName() {
    if (!newcamp_editing || !newcamp_edit_name) return;
    for (KeyEvent e = key_GetEvent(); e != 0; e = key_GetEvent()) {
        const uint32_t vk = key_EventVirtualKey(e);
        const uint8_t c = (uint8_t)key_EventChar(e);
        if (newcamp_IsNameChar(c)) {
            newcamp_AddChar(c);
        } else if (vk == VK_BACK || vk == VK_DELETE) {
            newcamp_DeleteChar();
        } else if (vk == VK_ESCAPE) {
            // Nothing was saved while typing, so Escape just puts the old text back. An empty
            // backup means the slot had no name, and it is deselected.
            std::memset(newcamp_edit_name, 0, PILOT_SLOT_NAME_SIZE);
            std::memcpy(newcamp_edit_name, newcamp_name_backup, PILOT_NAME_MAX);
            if (!*newcamp_edit_name) newcamp_Deselect();
            newcamp_StopEditing();
        } else if (vk == VK_RETURN) {
            newcamp_FinishName();
        }
        menu_redraw = 1;
        if (!newcamp_editing) return;  // the keys after it are the screen's again
    }
}

void newcamp_OnClickAway() {
    if (newcamp_editing) newcamp_FinishName();
}

void newcamp_DeletePilot() {
    if (newcamp_selected_slot < 0 || newcamp_selected_slot >= (int32_t)PILOT_SLOTS) return;
    newcamp_ClearSlotButtons();
    std::memset(pilot_slot_names[newcamp_selected_slot], 0, PILOT_SLOT_NAME_SIZE);
    // The slot is replaced by a fresh pilot while Pilot.slot still points at it. Its state stays
    // PILOT_FILE_PILOT with an empty name, so the next click loads it and starts naming.
    newcamp_NewPilot();
    pilot_slot_state[newcamp_selected_slot] = PILOT_FILE_PILOT;
    newcamp_editing = 0;
    newcamp_edit_name = nullptr;
    newcamp_selected_slot = -1;
    Pilot.slot = 0;
    menu_redraw = 1;
}

void newcamp_OnAccept() {
    const MenuButton* accept = button_Find(kTextAccept, newcamp_buttons);
    // Enter calls this routine directly, without going through the button, so the disabled state
    // is checked here too.
    if (accept && accept->state == BUTTON_DISABLED) return;
    if (newcamp_editing) {
        newcamp_FinishName();
        menu_redraw = 1;
    }
    // Finishing the name may have deselected the slot, in which case there is no pilot to start.
    if (Pilot.slot == 0 || menu_leave_now) return;
    const int32_t k = Pilot.slot - 1;
    if (newcamp_LoadPilot() == PILOT_FILE_DAMAGED) {
        if (k >= 0 && k < (int32_t)PILOT_SLOTS) {
            pilot_slot_state[k] = PILOT_FILE_DAMAGED;
            roster_ShowDamaged(k);
        }
        newcamp_Deselect();
        return;
    }
    roster_SetCampaignMission(0);
    menu_return_screen = &ContCampModule;
    ModuleRunner.next = Pilot.campaign_done ? &StatsModule : &MisBriefModule;
    menu_leave_now = 1;
}

void newcamp_OnBack() {
    if (menu_leave_now) return;
    if (newcamp_selected_slot >= 0 && newcamp_selected_slot < (int32_t)PILOT_SLOTS) {
        if (newcamp_editing) newcamp_FinishName();
        else if (!pilot_NameIsVisible(pilot_slot_names[newcamp_selected_slot])) newcamp_Deselect();
    }
    newcamp_StopEditing();
    ModuleRunner.next = &MainMenuModule;
    menu_leave_now = 1;
}

void newcamp_UpdateButtons() {
    for (uint32_t text : {kTextAccept, kTextDelete}) {
        MenuButton* b = button_Find(text, text == kTextAccept ? newcamp_buttons : newcamp_panel);
        if (!b) continue;
        if (newcamp_selected_slot < 0 || !newcamp_SelectedIsVisible()) {
            b->state = BUTTON_DISABLED;
        } else if (b->state != BUTTON_PRESSED && b->state != BUTTON_HOVER) {
            b->state = BUTTON_NORMAL;
        }
    }
}

void newcamp_DrawScreen() {
    // The background is repainted only on request, so whatever changes a name or the selection
    // sets menu_redraw; otherwise old text would remain under the new.
    if (menu_redraw) {
        menu_DrawBackground();
        menu_redraw = 0;
    }
    const bool visible = newcamp_SelectedIsVisible();
    if (visible) {
        if (newcamp_panel_picture && Viewport.frame) {
            blit_SetSource(newcamp_panel_picture, (int32_t)newcamp_panel_width);
            blit_SetDest(Viewport.frame, 640);
            blit_CopyTransparent(28, 327, (int32_t)newcamp_panel_width, (int32_t)newcamp_panel_height, 0, 0);
        }
        menu_DrawButtons(newcamp_panel);
    }
    menu_DrawButtons(newcamp_buttons);
    newcamp_DrawSlotNames();
    roster_DrawHeadlines(274, 276);
    contcamp_DrawAcceptArea(menu_background, 640, button_Find(kTextAccept, newcamp_buttons), kTextAccept, 73, 74, 7,
                            visible ? newcamp_selected_slot : -1);
    if (MenuPopup.text) popup_Draw();
}
