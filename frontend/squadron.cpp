// The squadron table. The server keeps it; a client fills the names the
// server sends. A squadron's id is its record's index. Names and passwords
// come from other players: they are compared and stored within their fields
// only, and an empty name never names a squadron.
#include <cctype>
#include <cstring>

#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "engine/system/module.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "frontend/netscreens.h"
#include "frontend/options.h"
#include "render/render.h"
#include "sim/game.h"
#include "frontend/squadron.h"
#include "sim/server.h"

// Keeps the table of squadrons with the membership of each server slot, and runs the screen where
// a player edits name, password and preferred side. A record's member count and squadron_of_slot
// describe the same membership, so joining and leaving change them together. The screen types
// straight into Settings, with g_edit pointing at the field being edited, while the side lives in
// g_records until the screen is left. SquadronModule ties the screen's enter, update, draw and
// leave steps together.
SquadronRecord* SquadronBuffer = nullptr;

namespace {
// The squadron of each server slot, -1 none.
int32_t squadron_of_slot[SERVER_SLOTS];

// Compares a field with a text cut to the field's width as it was stored.
bool squadron_FieldEquals(const char* field, uint32_t width, const char* text) {
    // Leaves out the last byte, as squadron_SetField does when storing. In the 22-byte name field
    // 21 characters count, so a longer text still matches the record it was cut down to.
    return std::strncmp(field, text, width - 1) == 0;
}
void squadron_SetField(char* field, uint32_t width, const char* text) {
    std::memset(field, 0, width);
    // Copies at most width - 1 characters, so the last byte stays zero from the clear.
    std::strncpy(field, text, width - 1);
}
bool squadron_InUse(const SquadronRecord& r) { return r.name[0] != 0; }
void squadron_ClearSlots() {
    // Zero is a valid squadron id, so "none" has to be -1.
    for (int32_t& s : squadron_of_slot) s = -1;
}
}  // namespace

void squadron_InitBuffer() {
    // Allocates once; later calls reuse the buffer and empty it. If the allocation fails the
    // pointer stays null, which the lookups and squadron_JoinOrCreate check for.
    if (!SquadronBuffer)
        SquadronBuffer = (SquadronRecord*)mem_Alloc(SQUADRON_RECORDS * sizeof(SquadronRecord), 4, 0, "SQUADRON BUFFER");
    if (SquadronBuffer) std::memset(SquadronBuffer, 0, SQUADRON_RECORDS * sizeof(SquadronRecord));
    squadron_ClearSlots();
}

void squadron_Clear(SquadronRecord* record) {
    if (record) std::memset(record, 0, sizeof *record);
}

SquadronRecord* squadron_FindByName(const char* name) {
    if (!SquadronBuffer || !name || !*name) return nullptr;
    for (uint32_t i = 0; i < SQUADRON_RECORDS; i++) {
        SquadronRecord& r = SquadronBuffer[i];
        if (squadron_InUse(r) && squadron_FieldEquals(r.name, sizeof r.name, name)) return &r;
    }
    return nullptr;
}

SquadronRecord* squadron_FindFree() {
    if (!SquadronBuffer) return nullptr;
    for (uint32_t i = 0; i < SQUADRON_RECORDS; i++)
        if (!squadron_InUse(SquadronBuffer[i])) return &SquadronBuffer[i];
    return nullptr;
}

int32_t squadron_OfSlot(uint32_t slot) {
    if (slot >= SERVER_SLOTS || !SquadronBuffer) return -1;
    int32_t id = squadron_of_slot[slot];
    // The stored id is checked against the table as well, so a slot still pointing at a record
    // that has since been emptied counts as having no squadron.
    return id >= 0 && (uint32_t)id < SQUADRON_RECORDS && squadron_InUse(SquadronBuffer[id]) ? id : -1;
}

void squadron_Leave(uint32_t slot) {
    // Looked up before the slot is reset, since afterwards the id would be lost.
    int32_t id = squadron_OfSlot(slot);
    if (slot < SERVER_SLOTS) squadron_of_slot[slot] = -1;
    if (id < 0) return;
    SquadronRecord& r = SquadronBuffer[id];
    // Testing for one or less also keeps a count of zero from wrapping round to 65535.
    if (r.members <= 1)
        squadron_Clear(&r);
    else
        r.members--;
}

int32_t squadron_JoinOrCreate(const char* name, const char* password, uint32_t slot, SquadronOutcome* outcome) {
    SquadronOutcome unused;
    if (!outcome) outcome = &unused;
    *outcome = SQUADRON_UNCHANGED;
    if (!SquadronBuffer || !name || !*name || slot >= SERVER_SLOTS) return -1;
    if (!password) password = "";
    int32_t current = squadron_OfSlot(slot);
    if (SquadronRecord* r = squadron_FindByName(name)) {
        int32_t id = (int32_t)(r - SquadronBuffer);
        // Tested before the password, so a member naming its own squadron again is neither refused
        // nor counted twice.
        if (id == current) return id;
        // A squadron without a password takes anyone.
        if (r->password[0] && !squadron_FieldEquals(r->password, sizeof r->password, password)) {
            *outcome = SQUADRON_REFUSED;
            return -1;
        }
        // Comes only after the password has passed, so a refused player keeps its old squadron.
        // The record left here is never r, because that case returned above.
        squadron_Leave(slot);
        r->members++;
        squadron_of_slot[slot] = id;
        *outcome = SQUADRON_JOINED;
        return id;
    }
    SquadronRecord* free_record = squadron_FindFree();
    // The squadron the player leaves may be the one that frees a record.
    if (!free_record && current >= 0 && SquadronBuffer[current].members <= 1) free_record = &SquadronBuffer[current];
    if (!free_record) return -1;
    // Must come before the fields are written. When the player's own record is being reused,
    // leaving clears it and would wipe the new name.
    squadron_Leave(slot);
    squadron_SetField(free_record->name, sizeof free_record->name, name);
    squadron_SetField(free_record->password, sizeof free_record->password, password);
    free_record->members = 1;
    int32_t id = (int32_t)(free_record - SquadronBuffer);
    squadron_of_slot[slot] = id;
    *outcome = SQUADRON_CREATED;
    return id;
}

void squadron_TypeName(char c) { text_AppendChar(c, Settings.squadron_name, sizeof Settings.squadron_name); }

void squadron_TypePassword(char c) {
    text_AppendChar(c, Settings.squadron_password, sizeof Settings.squadron_password);
    // Goes over the whole field, not just the new character; the zero bytes are unaffected. The
    // cast matters because toupper is undefined for negative values other than EOF.
    for (char& ch : Settings.squadron_password) ch = (char)std::toupper((unsigned char)ch);
}

// ---------------------------------------------------------------- the screen
// The player's squadron name and password and the side he would rather fly
// for. The password is shown as marks only.

namespace {

// Text numbers that also identify the buttons; the two edit numbers give the field positions in
// squadron_DrawScreen too.
enum : uint32_t { kDone = 463, kEditName = 467, kEditPassword = 468 };

// The Settings field being typed into, or null when there is none. Its address tells name from
// password.
char* g_edit = nullptr;
uint32_t g_edit_size = 0;

void on_Done(HotSpot*, uint32_t) { squadron_OnDone(); }
void on_Nothing(HotSpot*, uint32_t) {}
void on_EditName(HotSpot*, uint32_t);
void on_EditPassword(HotSpot*, uint32_t);
void on_Team(HotSpot*, uint32_t);

MenuButton g_buttons[] = {
    netscreen_Button(kDone, on_Done, 20, 7, 0, BUTTON_NORMAL),
    netscreen_Button(kEditName, on_EditName, 8, 5, 0, BUTTON_NORMAL),
    netscreen_Button(kEditPassword, on_EditPassword, 8, 5, 0, BUTTON_NORMAL),
    netscreen_Button(466, on_Nothing, 21, 6, 0, BUTTON_DISABLED),
    netscreen_Button(465, on_Nothing, 21, 6, 0, BUTTON_DISABLED),
    netscreen_Button(469, on_Nothing, 21, 6, 0, BUTTON_DISABLED),
    netscreen_Button(475, on_Team, 2, 0, 1, BUTTON_NORMAL),
    netscreen_Button(476, on_Team, 1, 0, 1, BUTTON_NORMAL),
    {},
};
// The first record holds the side: its three texts match the values 0 to 2 of
// Settings.preferred_team. The second is the fixed headline.
OptionRecord g_records[] = {
    {{464, 470, 471}, 3, 0, nullptr, nullptr, 364, 181, 586, 207, &MenuFonts[MFONT_ERIE12W_]},
    {{462}, 1, 0, nullptr, nullptr, 316, 4, 604, 74, &MenuFonts[MFONT_ERIE21W_]},
    {},
};

void squadron_SetEdit(char* field, uint32_t size, uint32_t button) {
    // Ends any earlier entry first, because that call resets both edit buttons and nulls g_edit,
    // which would undo the lines below.
    squadron_EndTextEntry();
    g_edit = field;
    g_edit_size = size;
    netscreen_BeginEdit(field, size);
    button_SetState(g_buttons, button, BUTTON_HOVER, 1);
}
void on_EditName(HotSpot*, uint32_t) {
    squadron_SetEdit(Settings.squadron_name, sizeof Settings.squadron_name, kEditName);
}
void on_EditPassword(HotSpot*, uint32_t) {
    squadron_SetEdit(Settings.squadron_password, sizeof Settings.squadron_password, kEditPassword);
}
void on_Team(HotSpot* spot, uint32_t) {
    squadron_EndTextEntry();
    mopt_StepOption(netscreen_ButtonOf(spot), g_records);
}

void squadron_Enter() {
    netscreen_BeginScreen("SQUADRON_MODULE_ANCHOR", squadron_DrawScreen);
    blit_CreateShadeTable();
    menu_background = mopt_LoadScreenPicture("squadron.pcx");
    menu_font = &MenuFonts[MFONT_ERIE15W_];
    // Covers the whole 640 by 480 screen, so that a left press it receives ends typing.
    HotSpot* away = hotspot_Create(&MenuHotSpots, 0, 0, 639, 479, nullptr);
    hotspot_AddHandler(away, HS_LEFT_DOWN, [](HotSpot*, uint32_t) { squadron_EndTextEntry(); }, 0);
    netscreen_AddList(g_buttons);
    netscreen_Bind(&g_records[0], g_buttons, 475, 476);
    menu_SetEnterAction(squadron_OnDone);
    menu_SetEscapeAction(squadron_OnDone);
    const int32_t team = Settings.preferred_team;
    // A stored side outside 0 to 2 falls back to 0, which keeps the index within the record's
    // three texts.
    g_records[0].current = team >= 0 && team <= 2 ? (uint32_t)team : 0;
    g_edit = nullptr;
    squadron_EndTextEntry();
}

uint32_t squadron_Update() {
    sys_PumpMessages();
    if (g_edit) {
        const int ended = mplobby_TextEntryKeys(g_edit, g_edit_size);
        // Keys reach the field here without passing through squadron_TypePassword, so the capitals
        // are applied again. This has to precede squadron_EndTextEntry, which nulls g_edit.
        if (g_edit == Settings.squadron_password)
            for (char& c : Settings.squadron_password) c = (char)std::toupper((unsigned char)c);
        if (ended) squadron_EndTextEntry();
    }
    menu_HandleKeys();
    // Set by squadron_OnDone; the 1 returned here reports that the screen is finished.
    if (menu_leave_now) return 1;
    if (button_repeat_armed) hotspot_RepeatTick(&MenuHotSpots);
    button_UpdateList(g_buttons);
    trans_Tick();
    return 0;
}

void squadron_Draw() { netscreen_Present(squadron_DrawScreen); }

void squadron_LeaveScreen() {
    // The side is stored only here. Name and password were edited in place in Settings and need no
    // copying.
    Settings.preferred_team = (int32_t)g_records[0].current;
    g_edit = nullptr;
    netscreen_Leave();
}

}  // namespace

const ModuleRecord SquadronModule = {squadron_Enter, squadron_Update, squadron_Draw, squadron_LeaveScreen, 0};

// Can be called when nothing is being typed, as squadron_Enter does.
void squadron_EndTextEntry() {
    button_SetState(g_buttons, kEditName, BUTTON_NORMAL, 0);
    button_SetState(g_buttons, kEditPassword, BUTTON_NORMAL, 0);
    g_edit = nullptr;
    g_edit_size = 0;
    std::memset(mplobby_edit_saved, 0, sizeof mplobby_edit_saved);
    menu_redraw = 1;
}

void squadron_OnDone() {
    // Once leaving has begun, a second call must not change the next module.
    if (menu_leave_now) return;
    squadron_EndTextEntry();
    ModuleRunner.next = &MpLobbyModule;
    menu_leave_now = 1;
}

uint32_t squadron_Team() { return g_records[0].current; }

void squadron_DrawScreen() {
    if (!Viewport.frame) return;
    // Background and fixed texts are painted only on request; buttons, fields and the chosen side
    // are drawn on every call.
    if (menu_redraw) {
        menu_DrawBackground();
        for (uint32_t t : {472u, 473u}) netscreen_DrawText(t, &MenuFonts[MFONT_ERIE12W_], Render.named_colors[RENDER_GREY]);
        menu_redraw = 0;
    }
    menu_DrawButtons(g_buttons);
    const StringTableEntry* name = StrTab_Entry(kEditName, Game.text_table);
    const StringTableEntry* pass = StrTab_Entry(kEditPassword, Game.text_table);
    if (name)
        mplobby_DrawTextField(Settings.squadron_name, sizeof Settings.squadron_name, g_edit == Settings.squadron_name,
                              name->x + 30, name->y + 4, 222);
    if (pass) {
        char marks[sizeof Settings.squadron_password];
        const size_t n = strnlen(Settings.squadron_password, sizeof Settings.squadron_password);
        // One mark for each character: "ABC" shows as "***". The typing test below still compares
        // g_edit with the Settings field, since marks is only a local copy.
        std::memset(marks, '*', n);
        marks[n] = 0;
        mplobby_DrawTextField(marks, sizeof marks, g_edit == Settings.squadron_password, pass->x + 30, pass->y + 4,
                              222);
    }
    // Restores the background under the side's text, 222 by 26 pixels, so that the label drawn
    // next does not land on top of the previous choice.
    if (menu_background) {
        const OptionRecord& r = g_records[0];
        blit_SetSource(menu_background, 640);
        blit_SetDest(Viewport.frame, 640);
        blit_CopyTransparent(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, r.x0, r.y0);
    }
    mopt_DrawOptionLabels(g_records);
}
