// The session password screen: asks for the password of a protected
// session. The password is a secret: it is typed into its field and sent to
// the session, never logged or shown (the field shows a mark for each
// character).
#include <cctype>
#include <cstring>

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
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "frontend/netscreens.h"
#include "frontend/options.h"
#include "frontend/pilot.h"
#include "render/render.h"
#include "sim/client.h"
#include "sim/game.h"

// Upper-cases the whole buffer, not just the new character; the zero bytes stay zero. The cast to
// unsigned char is needed because toupper is undefined for negative char values.
void password_TypeChar(char c) {
    text_AppendChar(c, Settings.join_password, sizeof Settings.join_password);
    for (char& ch : Settings.join_password) ch = (char)std::toupper((unsigned char)ch);
}

int password_CanAccept() { return Settings.join_password[0] != 0; }

// Returns 0 on success, else the id of a text that tells the reason. The player is created only
// once the join has succeeded, and a failure of either step takes the same way out. Only the code
// is traced, never the password.
uint32_t password_Join(const NetSession* session) {
    int32_t code = mplobby_JoinSession(session, PASSWORD_JOIN_TICKS);
    if (code == 0) code = mplobby_CreateOwnPlayer(30);
    mplobby_TraceJoin(code);
    return code ? mplobby_StatusText(code) : 0;
}

// ---------------------------------------------------------------- the screen

uint32_t password_cancelled = 0;
char password_session_name[128];

namespace {

// Text ids that also serve as the keys by which button_Find and button_SetState pick a button from
// g_buttons.
enum : uint32_t { kAccept = 453, kCancel = 457, kEdit = 461 };

// 1 while the field takes typing; password_Update reads text keys only then.
uint32_t g_editing = 0;
// The module that was active before this one, noted on entry. Accept and cancel behave differently
// when it is LaunchModule.
const ModuleRecord* g_came_from = nullptr;

void on_Accept(HotSpot*, uint32_t) { password_OnAccept(); }
void on_Cancel(HotSpot*, uint32_t) { password_OnCancel(); }
void on_Nothing(HotSpot*, uint32_t) {}
void on_Edit(HotSpot*, uint32_t);

MenuButton g_buttons[] = {
    netscreen_Button(kAccept, on_Accept, 20, 7, 0, BUTTON_NORMAL),
    netscreen_Button(kCancel, on_Cancel, 20, 7, 0, BUTTON_NORMAL),
    netscreen_Button(kEdit, on_Edit, 8, 5, 0, BUTTON_HOVER),
    netscreen_Button(459, on_Nothing, 21, 6, 0, BUTTON_DISABLED),
    netscreen_Button(460, on_Nothing, 21, 6, 0, BUTTON_DISABLED),
    netscreen_Button(454, on_Nothing, 21, 6, 0, BUTTON_DISABLED),
    {},
};
OptionRecord g_headline[] = {
    {{455}, 1, 0, nullptr, nullptr, 316, 4, 604, 74, &MenuFonts[MFONT_ERIE21W_]},
    {},
};

// Closes the field but leaves the password in Settings, where the join needs it. It may be called
// with no entry open, as password_BeginEdit and password_LeaveScreen can do.
void password_EndTextEntry() {
    button_SetState(g_buttons, kEdit, BUTTON_NORMAL, 0);
    g_editing = 0;
    std::memset(mplobby_edit_saved, 0, sizeof mplobby_edit_saved);
    menu_redraw = 1;
}

void password_BeginEdit() {
    // Must come first: it clears g_editing and mplobby_edit_saved, so running it later would undo
    // the entry being started.
    password_EndTextEntry();
    g_editing = 1;
    netscreen_BeginEdit(Settings.join_password, sizeof Settings.join_password);
    button_SetState(g_buttons, kEdit, BUTTON_HOVER, 1);
}
void on_Edit(HotSpot*, uint32_t) { password_BeginEdit(); }

// Only requests the change: password_Update sees menu_leave_now and returns 1. A null next falls
// back to the lobby.
void password_Leave(const ModuleRecord* next) {
    ModuleRunner.next = next ? next : &MpLobbyModule;
    menu_leave_now = 1;
}

void password_Enter() {
    g_came_from = ModuleRunner.previous;
    netscreen_BeginScreen("PASSWORD_MODULE_ANCHOR", password_DrawScreen);
    blit_CreateShadeTable();
    menu_background = mopt_LoadScreenPicture("password.pcx");
    menu_font = &MenuFonts[MFONT_ERIE15W_];
    hotspot_Create(&MenuHotSpots, 0, 0, 639, 479, nullptr);
    netscreen_AddList(g_buttons);
    menu_SetEnterAction(password_OnAccept);
    menu_SetEscapeAction(password_OnCancel);
    // Cleared before the session lookup, so that the early return below cannot carry over a status
    // or a cancel from an earlier visit.
    mplobby_status_line[0] = 0;
    password_cancelled = 0;
    const NetSession* s = net_FindSessionByGuid(&mplobby_selected_guid);
    if (!s) {
        ModuleRunner.game_module = nullptr;
        // Read before return_to is reset on the next line; otherwise the screen would go to the
        // lobby whatever module had asked for it. Text entry is not begun on this path.
        const ModuleRecord* back = ModuleRunner.return_to;
        ModuleRunner.return_to = &MpLobbyModule;
        password_Leave(back);
        return;
    }
    char name[NET_SESSION_NAME_MAX + 1];
    mplobby_CopyField(s->name, sizeof name, name, sizeof name);
    // The name goes in as an argument of "%s", so a percent sign in a session's name is plain
    // text.
    Str_Format("%s", password_session_name, sizeof password_session_name, name);
    password_BeginEdit();
}

uint32_t password_Update() {
    sys_PumpMessages();
    if (g_editing) {
        const int ended = mplobby_TextEntryKeys(Settings.join_password, sizeof Settings.join_password);
        // mplobby_TextEntryKeys edits the buffer without going through password_TypeChar, so the
        // upper-casing is repeated here, before an accept can use the password.
        for (char& c : Settings.join_password) c = (char)std::toupper((unsigned char)c);
        if (ended) {
            // The entry is closed even if the password is empty. The screen then stays, and typing
            // resumes only through the edit button.
            password_EndTextEntry();
            // Return accepts at once: the player typed the password to join.
            if (password_CanAccept()) password_OnAccept();
        }
    }
    menu_HandleKeys();
    // Tested after both the text entry and the menu keys, since either can request the leave; the
    // buttons are then not updated any more.
    if (menu_leave_now) return 1;
    button_UpdateList(g_buttons);
    trans_Tick();
    return 0;
}

void password_Draw() { netscreen_Present(password_DrawScreen); }

void password_LeaveScreen() {
    // Cancelling, or accepting for LaunchModule, leaves with the entry still open, so it is closed
    // here.
    password_EndTextEntry();
    netscreen_Leave();
}

}  // namespace

const ModuleRecord PasswordModule = {password_Enter, password_Update, password_Draw, password_LeaveScreen, 0};

// Reports the state as password_DrawScreen last set it, so a change of the password shows here
// only after the next draw. A missing button counts as hidden.
uint32_t password_AcceptState() {
    const MenuButton* b = button_Find(kAccept, g_buttons);
    return b ? b->state : BUTTON_HIDDEN;
}

void password_OnAccept() {
    // Does nothing once a leave is requested, during a transition or with an empty password, so a
    // second press cannot start another join.
    if (menu_leave_now || MenuTransition.active || !password_CanAccept()) return;
    // The launch screen joins itself with the password now in the settings.
    if (g_came_from == &LaunchModule) {
        password_Leave(ModuleRunner.return_to);
        return;
    }
    password_EndTextEntry();
    // Looked up again rather than kept from password_Enter, as the session may have gone while the
    // player typed.
    const NetSession* s = net_FindSessionByGuid(&mplobby_selected_guid);
    if (!s) {
        ModuleRunner.game_module = nullptr;
        const ModuleRecord* back = ModuleRunner.return_to;
        ModuleRunner.return_to = &MpLobbyModule;
        password_Leave(back);
        return;
    }
    Str_Format("%s", mplobby_status_line, sizeof mplobby_status_line, netscreen_Text(54));
    menu_redraw = 1;
    // Drawn at once because password_Join runs to its result inside this call, and the normal
    // frame would come too late to show the status.
    netscreen_Present(password_DrawScreen);
    const uint32_t why = password_Join(s);
    // On failure the screen stays with the reason in the status line, and the password is kept for
    // correction.
    if (why) {
        Str_Format("%s", mplobby_status_line, sizeof mplobby_status_line, netscreen_Text(why));
        menu_redraw = 1;
        return;
    }
    mplobby_StartGame(&ClientModule, &MpLobbyModule);
    // Comes after mplobby_StartGame so that a screen set here has the last word on where to go.
    if (password_next_screen) ModuleRunner.next = password_next_screen;
}

// Unlike accept, this works during a transition. The cancelled flag is raised only if LaunchModule
// opened the screen and is also where it returns.
void password_OnCancel() {
    if (menu_leave_now) return;
    if (g_came_from == &LaunchModule && ModuleRunner.return_to == &LaunchModule) password_cancelled = 1;
    password_Leave(ModuleRunner.return_to);
}

void password_DrawScreen() {
    // Without a frame nothing is drawn and menu_redraw stays set, so the background is still
    // painted on a later call.
    if (!Viewport.frame) return;
    if (menu_redraw) {
        menu_DrawBackground();
        menu_redraw = 0;
    }
    menu_DrawButtons(g_buttons);
    const BitmapFont* small = &MenuFonts[MFONT_SMALL640];
    char line[160];
    // The password as marks, one for each character typed.
    char marks[sizeof Settings.join_password];
    const size_t n = strnlen(Settings.join_password, sizeof Settings.join_password);
    std::memset(marks, '*', n);
    marks[n] = 0;
    mplobby_DrawTextField(marks, sizeof marks, g_editing, 371, 112, 222);
    netscreen_FitText(mplobby_status_line, small, 222, line, sizeof line);
    Font_DrawString(line, small, 341, 172, Render.named_colors[RENDER_CYAN], 4);
    netscreen_FitText(password_session_name, small, 222, line, sizeof line);
    Font_DrawString(line, small, 341, 82, Render.named_colors[RENDER_CYAN], 0);
    mopt_DrawOptionLabels(g_headline);
    MenuButton* accept = button_Find(kAccept, g_buttons);
    if (accept) {
        const bool can = password_CanAccept() != 0;
        // An empty password disables the button whatever its state. Once there is text, only a
        // disabled button goes back to normal, so a hover state is not lost at each frame.
        if (!can) accept->state = BUTTON_DISABLED;
        else if (accept->state == BUTTON_DISABLED) accept->state = BUTTON_NORMAL;
        contcamp_DrawAcceptArea(menu_background, 640, accept, kAccept, 73, 74, 7, can ? 0 : -1);
    }
}
