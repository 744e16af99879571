// The in-flight text pages and overlays: goals, mission over, pause, the
// capture-the-flag respawn choice, the roster of the own side, the team
// result and the scores, the score overlay, the key help and the player
// list, and the dedicated server's header and loading line.
//
// Names and counts that came over the network (the roster, the scores,
// the squadrons) are held to their tables and fields before use.
#include <algorithm>
#include <cstring>

#include "engine/display/display.h"
#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/system/app.h"
#include "engine/draw/line.h"
#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "engine/sound/audio.h"
#include "engine/sound/midi.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/pilot.h"
#include "frontend/squadron.h"
#include "render/camera.h"
#include "render/flight.h"
#include "render/pages.h"
#include "render/render.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/goal.h"
#include "sim/level.h"
#include "sim/player.h"
#include "sim/weapons.h"

// The string appended to finished goals by flightpage_DrawGoalList. It is shared state and not a
// parameter, so a caller sets it before each list that needs another word.
uint32_t flightpage_status_text = 25;
// Index into Game.roster of the first entry the player list shows. list_Prepare puts it back to 0
// in a new mission, and drawing holds it to the current count.
uint32_t flightpage_player_list_top = 0;

namespace {

// String numbers: the TEXT_ ones are looked up in Game.text_table, the MENU_ ones in
// Game.menu_text. TEXT_OUTCOMES, TEXT_TEAM_NAMES and the MENU_ values are bases to which an
// outcome, team or setting is added, so the strings behind them must stay in order.
enum : int32_t {
    TEXT_PRIMARY = 20, TEXT_SECONDARY = 21, TEXT_BONUS = 22, TEXT_FAIL = 23, TEXT_GOALS_TITLE = 24,
    TEXT_GOAL_DONE = 25, TEXT_GOAL_FAILED = 26, TEXT_TEAM_NAMES = 27,
    TEXT_PAUSED = 228, TEXT_LOADING = 235, TEXT_PLAYERS = 236, TEXT_SERVER = 303,
    TEXT_STAT_MISSILES = 323, TEXT_BONUS_COUNT = 324, TEXT_STAT_GUN = 325, TEXT_TALLY_AIR = 326,
    TEXT_TALLY_GROUND = 327, TEXT_TALLY_FRIENDLY_AIR = 328, TEXT_TALLY_FRIENDLY_GROUND = 329,
    TEXT_STAT_BOMBS = 330, TEXT_PRIMARY_COUNT = 331, TEXT_SECONDARY_COUNT = 332, TEXT_STAT_IR = 333,
    TEXT_OUTCOME_FORMAT = 334, TEXT_OUTCOMES = 335, TEXT_DEBRIEF_TITLE = 339,
    TEXT_KEY_CONTINUE = 321, TEXT_KEY_AGAIN = 322,
    TEXT_RESPAWN_TITLE = 360, TEXT_RESPAWN_FIRST = 361, TEXT_RESPAWN_SECOND = 362,
    TEXT_TEAM_WINS = 365, TEXT_ROSTER_TITLE = 368, TEXT_SIDE_FIRST = 369, TEXT_SIDE_SECOND = 370,
    MENU_GAME_TYPES = 288, MENU_TIMES = 290, MENU_REGIONS = 295,
};
// Compared with FlightKey.last_key, except KEY_PLAYERS, which is compared with
// FlightKey.last_char.
enum : uint32_t { KEY_ENTER = 13, KEY_ESCAPE = 27, KEY_PAUSE = 0x13, KEY_ROSTER = 'Q', KEY_PLAYERS = 'P' };
enum : uint32_t { KEY_DOWN = 0xA8, KEY_UP = 0xA6, KEY_CTRL_UP = 0x4A6, KEY_CTRL_DOWN = 0x4A8 };
constexpr uint32_t kGameCtf = 2;
constexpr uint32_t kShownScores = 8;
// Rows of the player list on screen at once. At 11 pixels a row from y 50 the last one lies at
// 391, inside the panel that ends at 440.
constexpr uint32_t kListRows = 32;
constexpr uint32_t kKeyLines = 40;
constexpr uint16_t kNoSquadron = 0xFFFF;
constexpr size_t kNameSize = ROSTER_NAME_SIZE;

const BitmapFont* font_Of(uint32_t which) { return &FlightFonts[which]; }
uint8_t colour_Of(uint32_t named) { return Render.named_colors[named]; }

// Folds a missing table, a missing entry and an entry without text into one null, so callers have
// a single test to make.
const StringTableEntry* entry_Of(StringTable* table, int32_t n) {
    const StringTableEntry* e = table ? StrTab_Entry(n, table) : nullptr;
    return e && e->text ? e : nullptr;
}
// Gives an empty string, not null, for a missing text, so the result can go straight to the font
// and format calls.
const char* text_Of(int32_t n) {
    const StringTableEntry* e = entry_Of(Game.text_table, n);
    return e ? e->text : "";
}

// Points the blitter at the current frame. A page calls it before its first drawing call and draws
// nothing when it returns false, as there is no frame to write to.
bool page_Begin() {
    if (!Viewport.frame) return false;
    blit_SetDest(Viewport.frame, Viewport.pitch);
    return true;
}

// A name of a fixed field copied with its end, whatever the field held.
void name_Copy(const char* field, size_t field_size, char* out, size_t capacity) {
    // strnlen stops at the field's size, so a field filled to its last byte without a terminator
    // is not read past its end.
    size_t n = strnlen(field, field_size);
    // Leaves room for the terminator: 10 characters into a capacity of 8 become 7 and a zero.
    // Capacity must be at least 1, because 0 - 1 would wrap to a huge length.
    if (n >= capacity) n = capacity - 1;
    std::memcpy(out, field, n);
    out[n] = 0;
}

// The squadron's name of a roster entry, or null when it has none.
const char* squadron_Name(uint16_t squadron, char* out, size_t capacity) {
    // The record number is checked before it indexes SquadronBuffer. A null result makes the
    // callers leave out the squadron's brackets.
    if (!SquadronBuffer || squadron == kNoSquadron || squadron >= SQUADRON_RECORDS) return nullptr;
    name_Copy(SquadronBuffer[squadron].name, sizeof SquadronBuffer[squadron].name, out, capacity);
    return out;
}

// The mission's stamp: pages that keep state start afresh in each mission.
uint32_t mission_Stamp() { return Client.mission_start_tick + 1; }

// ---- Key help ------------------------------------------------------------------------------------

StringTable* g_key_text = nullptr;
uint32_t g_key_count = 0;
// The mission the table was loaded for. 0 stands for none: mission_Stamp adds 1, so even a mission
// that started at tick 0 has stamp 1 and is seen as new.
uint32_t g_key_stamp = 0;

// Loads the key text on the first call of a mission and afterwards only reports whether it is
// there.
bool keyhelp_Load() {
    if (g_key_stamp != mission_Stamp()) {
        g_key_text = nullptr;  // the last mission's table went with its memory
        g_key_count = 0;
        // Stamped before the load, so a file that fails to load is not tried again on every frame.
        // flightpage_ForgetKeyHelp clears the stamp to allow another try.
        g_key_stamp = mission_Stamp();
        if (StringTable* t = StrTab_Load("KEYMENU.BIN")) {
            g_key_text = t;
            g_key_count = StrTab_Count(t);
        }
    }
    return g_key_text != nullptr;
}

// ---- Player list -----------------------------------------------------------------------------------

uint32_t g_list_stamp = 0;

// Called first by both scrolling and drawing, so whichever comes first in a mission resets the
// scroll position.
void list_Prepare() {
    if (g_list_stamp == mission_Stamp()) return;
    g_list_stamp = mission_Stamp();
    flightpage_player_list_top = 0;
}

// ---- Roster ------------------------------------------------------------------------------------------

const char* side_Name(uint16_t side) {
    if (side == 0) return text_Of(TEXT_SIDE_FIRST);
    if (side == 1) return text_Of(TEXT_SIDE_SECOND);
    return "????";
}

// The team is unsigned here, so a negative squadron number cast by the caller becomes huge and
// gives an empty name. Team 3 gives string 30.
const char* team_Name(uint32_t team) { return team < 128 ? text_Of(TEXT_TEAM_NAMES + (int32_t)team) : ""; }

// Lists the named roster entries of the player's own side in two columns, filled left then right,
// with the heading 20 pixels above y_first.
void roster_Draw(int32_t y_first) {
    const BitmapFont* key11 = font_Of(LFONT_KEY11);
    char header[TEXT_SCRATCH_SIZE];
    char squadron[kNameSize];
    // In capture the flag the side is a team with a name in the text table; in other games the
    // heading takes the squadron name from the settings.
    if (Client.game_kind == kGameCtf) {
        Str_Format(text_Of(TEXT_ROSTER_TITLE), header, sizeof header, team_Name((uint32_t)Client.squadron));
    } else {
        name_Copy(Settings.squadron_name, sizeof Settings.squadron_name, squadron, sizeof squadron);
        Str_Format(text_Of(TEXT_ROSTER_TITLE), header, sizeof header, squadron);
    }
    // Centred in the font it is drawn in.
    Font_DrawShadowed(header, key11, Font_CenterX(header, key11), y_first - 20,
                      colour_Of(RENDER_LIGHT_GREEN), 1);
    const uint32_t n = flightpage_RosterCount();
    int32_t y = y_first;
    bool right = false;
    char name[kNameSize];
    char line[TEXT_SCRATCH_SIZE];
    for (uint32_t i = 0; i < n; i++) {
        const RosterEntry& e = Game.roster[i];
        if ((int32_t)e.squadron != Client.squadron) continue;
        name_Copy(e.name, sizeof e.name, name, sizeof name);
        // Skipped before the column is switched, so an unnamed entry leaves no hole in the two
        // columns.
        if (!name[0]) continue;
        if (Client.game_kind == kGameCtf) Str_Format("~0%s ~0(%s~0)", line, sizeof line, name, side_Name(e.side));
        else Str_Format("~0%s", line, sizeof line, name);
        Font_DrawShadowed(line, key11, right ? 310 : 50, y, colour_Of(RENDER_BLACK), 4);
        // The row moves down only after its right cell is filled. From y 50, the first two names
        // share y 50 and the third starts the left column at 62.
        if (right) y += 12;
        right = !right;
    }
}

// A goal count line, only for a list with goals.
int32_t debrief_GoalCount(int32_t y, int32_t text, const GoalList& list) {
    // Returning y unchanged closes the gap, so the next line takes this one's place.
    if (list.count == 0) return y;
    char line[TEXT_SCRATCH_SIZE];
    // The number shown is what is no longer remaining: 3 active with 1 remaining prints 2.
    Str_Format(text_Of(text), line, sizeof line, (int32_t)(list.active - list.remaining));
    Font_DrawShadowed(line, font_Of(LFONT_KEY11), 40, y, colour_Of(RENDER_CYAN), 1);
    return y + 11;
}

int32_t debrief_Count(int32_t y, int32_t text, uint32_t first, uint32_t second) {
    // The first count alone decides whether the line appears: 0 and 4 draw nothing, 4 and 0 draw
    // the line. Callers with only one number pass 0 as the second.
    if (first == 0) return y;
    char line[TEXT_SCRATCH_SIZE];
    Str_Format(text_Of(text), line, sizeof line, first, second);
    Font_DrawShadowed(line, font_Of(LFONT_KEY11), 40, y, colour_Of(RENDER_CYAN), 1);
    return y + 11;
}

// The mission's result is kept for the campaign before the mission ends.
void debrief_End(uint8_t how) {
    // Only a success is handed to the campaign, and it must happen before mission_end is set
    // below.
    if (Game.outcome == OUTCOME_SUCCESS) campaign_TakeResult();
    if (how == MISSION_RESTART) {
        // The mission flies again from its start: the page and the fly-by end.
        FlightDisplay.page = FlightDisplay.previous_page = nullptr;
        FlightDisplay.mission_over_view = 0;
        FlightDisplay.view_keys_enabled = 1;
    }
    // Set last, once the result is taken and the display is reset. Leaving the mission does not
    // touch the page state.
    Game.mission_end = how;
}

// The slot comes from the network and is checked against the clamped roster count. A slot outside
// it gives null, which flightpage_FormatScore prints as a score without a name.
const RosterEntry* score_Entry(const ClientScore& s) {
    return s.slot < flightpage_RosterCount() ? &Game.roster[s.slot] : nullptr;
}

// Holds the received count to EV_SCORES_MAX, so loops over Client.scores need no check of their
// own.
uint32_t score_Count() { return std::min<uint32_t>(Client.score_count, EV_SCORES_MAX); }

}  // namespace

// ---- Text helpers -----------------------------------------------------------------------------------

int32_t flightpage_DrawCentred(int32_t y, uint8_t colour, const char* text, const BitmapFont* font) {
    Font_DrawShadowed(text, font, Font_CenterX(text, font), y, colour, 1);
    // The drawing helpers return the y for whatever follows, so calls can be chained. The step
    // differs by helper: 30 here, 20 or 12 in the others.
    return y + 30;
}

int32_t flightpage_DrawCentredText(int32_t y, uint8_t colour, int32_t text, const BitmapFont* font) {
    return flightpage_DrawCentred(y, colour, text_Of(text), font);
}

int32_t flightpage_DrawCentredAt(int32_t y, uint8_t colour, int32_t text, const BitmapFont* font, int32_t centre_x) {
    const char* t = text_Of(text);
    // Centres on a given x instead of on the screen: a text 50 wide around 415 starts at 390.
    Font_DrawShadowed(t, font, centre_x - Font_TextWidth(t, font) / 2, y, colour, 1);
    return y + 20;
}

int32_t flightpage_DrawLine(int32_t y, uint8_t colour, int32_t text, int32_t x, const BitmapFont* font) {
    const StringTableEntry* e = entry_Of(Game.text_table, text);
    // A missing string takes no room; the next line is drawn at the same y.
    if (!e) return y;
    Font_DrawShadowed(e->text, font, x, y, colour, 4);
    return y + 12;
}

int32_t flightpage_DrawCentredLine(int32_t y, const char* text) {
    const BitmapFont* font = font_Of(LFONT_KEY11);
    Font_DrawShadowed(text, font, Font_CenterX(text, font), y, colour_Of(RENDER_BLACK), 4);
    return y + 12;
}

// Every loop over Game.roster in these pages takes its limit from here, because the received count
// may be larger than the table.
uint32_t flightpage_RosterCount() { return std::min<uint32_t>(Client.roster_count, GAME_ROSTER_SIZE); }

// ---- Goals ---------------------------------------------------------------------------------------------

int32_t flightpage_DrawGoalList(const GoalList* list, int32_t title, int32_t y, uint8_t title_colour,
                                uint8_t open_colour, uint8_t finished_colour) {
    // An empty list draws no title either and returns y as it was, so the lists below move up.
    if (!list || list->count == 0 || !list->entries) return y;
    Font_DrawShadowed(text_Of(title), font_Of(LFONT_KEY11), 40, y, title_colour, 1);
    y += 10;
    char line[TEXT_SCRATCH_SIZE];
    for (uint32_t i = 0; i < list->count; i++) {
        const GoalEntry* e = &list->entries[i];
        const char* text = goal_Text(e);
        // A goal without text uses no line.
        if (!text) continue;
        // Any status other than open counts as finished and gets the finished colour and the
        // status word. In the fail list that word is the failed one.
        if (e->status == GOAL_OPEN) {
            // The goal's text is passed as an argument, not as the format, so a percent sign in it
            // is not taken for a conversion.
            Str_Format("%s", line, sizeof line, text);
            Font_DrawShadowed(line, font_Of(LFONT_ARIAL11), 40, y, open_colour, 1);
        } else {
            Str_Format("%s  - %s", line, sizeof line, text, text_Of((int32_t)flightpage_status_text));
            Font_DrawShadowed(line, font_Of(LFONT_ARIAL11), 40, y, finished_colour, 1);
        }
        y += 10;
    }
    // Adds a 10 pixel gap after the list. With three goals and y 70, the title is at 70, the goals
    // at 80, 90 and 100, and the next list starts at 120.
    return y + 10;
}

void flightpage_DrawGoals() {
    if (!page_Begin()) return;
    blit_DrawPanel(20, 20, 600, 440, 5);
    int32_t y = flightpage_DrawCentredText(40, colour_Of(RENDER_WHITE), TEXT_GOALS_TITLE, font_Of(LFONT_KEY11));
    const uint8_t white = colour_Of(RENDER_WHITE), grey = colour_Of(RENDER_GREY);
    // Must be set before the three lists below are drawn, since an earlier call of this page left
    // the failed word in it.
    flightpage_status_text = TEXT_GOAL_DONE;
    y = flightpage_DrawGoalList(&Goals.lists[GOAL_PRIMARY], TEXT_PRIMARY, y, colour_Of(RENDER_CYAN), white, grey);
    y = flightpage_DrawGoalList(&Goals.lists[GOAL_SECONDARY], TEXT_SECONDARY, y, colour_Of(RENDER_YELLOW), white, grey);
    y = flightpage_DrawGoalList(&Goals.lists[GOAL_BONUS], TEXT_BONUS, y, colour_Of(RENDER_PURPLE), white, grey);
    // Changed only now, so that finished entries of the fail list alone are marked as failed.
    flightpage_status_text = TEXT_GOAL_FAILED;
    flightpage_DrawGoalList(&Goals.lists[GOAL_FAIL], TEXT_FAIL, y, colour_Of(RENDER_PINK), white, colour_Of(RENDER_RED));
}

// ---- Mission over ----------------------------------------------------------------------------------------

void flightpage_DrawMissionOver() {
    if (!page_Begin()) return;
    blit_DrawPanel(20, 210, 600, 250, 5);
    flightpage_DrawCentredText(226, colour_Of(RENDER_WHITE), TEXT_DEBRIEF_TITLE, font_Of(LFONT_KEY16));
    // A fixed start just under the title, in place of the 30 pixel step that
    // flightpage_DrawCentredText returns.
    int32_t y = 248;
    char line[TEXT_SCRATCH_SIZE];
    // The outcome is added to a string number below, so a value past the last outcome is replaced
    // by the open one to stay among the outcome strings.
    const uint32_t outcome = Game.outcome <= OUTCOME_QUIT ? Game.outcome : OUTCOME_OPEN;
    Str_Format(text_Of(TEXT_OUTCOME_FORMAT), line, sizeof line, text_Of(TEXT_OUTCOMES + (int32_t)outcome));
    Font_DrawShadowed(line, font_Of(LFONT_KEY11), 40, y, colour_Of(RENDER_CYAN), 1);
    y += 22;
    y = debrief_GoalCount(y, TEXT_PRIMARY_COUNT, Goals.lists[GOAL_PRIMARY]);
    y = debrief_GoalCount(y, TEXT_SECONDARY_COUNT, Goals.lists[GOAL_SECONDARY]);
    y = debrief_GoalCount(y, TEXT_BONUS_COUNT, Goals.lists[GOAL_BONUS]);
    y += 11;
    const uint32_t* tally = MissionTally.counters;
    const uint32_t* stats = MissionStats.counters;
    // The mission tally decides whether the line is shown; the player's own kills are only its
    // second number.
    y = debrief_Count(y, TEXT_TALLY_AIR, tally[TALLY_ENEMY_AIRCRAFT], stats[STAT_AIR_KILLS]);
    y = debrief_Count(y, TEXT_TALLY_GROUND, tally[TALLY_ENEMY_GROUND], stats[STAT_GROUND_KILLS]);
    y = debrief_Count(y, TEXT_TALLY_FRIENDLY_AIR, tally[TALLY_FRIENDLY_AIRCRAFT], 0);
    y = debrief_Count(y, TEXT_TALLY_FRIENDLY_GROUND, tally[TALLY_FRIENDLY_GROUND], 0);
    y += 11;
    y = debrief_Count(y, TEXT_STAT_GUN, stats[STAT_GUN_BURSTS], 0);
    y = debrief_Count(y, TEXT_STAT_IR, stats[STAT_STORE1_FIRED], 0);
    y = debrief_Count(y, TEXT_STAT_MISSILES, stats[STAT_STORE2_FIRED], 0);
    // With all eleven count lines present this one falls at y 402, which leaves the key line at
    // 430 free. Another line or a larger step uses up that room.
    debrief_Count(y, TEXT_STAT_BOMBS, stats[STAT_BOMBS_DROPPED], 0);
    Str_Format("%s   %s", line, sizeof line, text_Of(TEXT_KEY_CONTINUE), text_Of(TEXT_KEY_AGAIN));
    flightpage_DrawCentredLine(430, line);
}

void flightpage_MissionOverKey() {
    // Other keys do nothing, so the page stays up until the player leaves or restarts.
    if (FlightKey.character == '1' || FlightKey.last_key == KEY_ESCAPE) debrief_End(MISSION_LEAVE);
    else if (FlightKey.character == '2') debrief_End(MISSION_RESTART);
}

// ---- Pause ------------------------------------------------------------------------------------------------

void flightpage_DrawPause() {
    if (!page_Begin()) return;
    flightpage_DrawCentredText(236, colour_Of(RENDER_CYAN), TEXT_PAUSED, font_Of(LFONT_KEY16));
}

void flightpage_PauseKey() {
    // Only the pause key resumes. It undoes the pause step by step: music flag, page, sound, then
    // the clock.
    if (FlightKey.last_key == KEY_PAUSE) {
        FlightDisplay.music_paused = 0;
        FlightDisplay.page = nullptr;
        audio_SetPause(0);
        midi_Resume();
        // Adds the length of this pause to the running total: paused at tick 1000 and resumed at
        // 1600 adds 600.
        Game.paused_ticks += SysTimer.tick_count.load() - FlightDisplay.pause_tick;
    } else if (FlightKey.last_key == KEY_ESCAPE) {
        // The quit prompt opens over a game that is still paused; sound and paused_ticks are left
        // alone here.
        FlightDisplay_OpenPageC(PAGE_QUIT_PROMPT);
    }
}

// ---- Roster and respawn choice ------------------------------------------------------------------------------

void flightpage_DrawRoster() {
    if (!page_Begin()) return;
    blit_DrawPanel(30, 20, 580, 250, 5);
    roster_Draw(50);
}

void flightpage_RosterKey() {
    const uint32_t k = FlightKey.last_key;
    if (k == KEY_ENTER || k == KEY_ROSTER || k == KEY_ESCAPE) FlightDisplay_ClosePage();
}

void flightpage_DrawRespawnChoice() {
    if (!page_Begin()) return;
    blit_DrawPanel(100, 280, 440, 120, 5);
    flightpage_DrawCentredText(300, colour_Of(RENDER_CYAN), TEXT_RESPAWN_TITLE, font_Of(LFONT_KEY16));
    flightpage_DrawLine(330, colour_Of(RENDER_CYAN), TEXT_RESPAWN_FIRST, 140, font_Of(LFONT_KEY11));
    flightpage_DrawLine(342, colour_Of(RENDER_CYAN), TEXT_RESPAWN_SECOND, 140, font_Of(LFONT_KEY11));
    // The roster panel ends at y 270 and the choice panel starts at 280, so the two do not
    // overlap.
    blit_DrawPanel(30, 20, 580, 250, 5);
    roster_Draw(50);
}

void flightpage_UpdateLoadoutKind() {
    // The second loadout entry outranks the first: with both set the kind is 2, with only the
    // first it is 1, with neither 0.
    Client.loadout_kind = Pilot.loadout[1] ? 2 : Pilot.loadout[0] ? 1 : 0;
}

// Choice 0 keeps the first two loadout entries and clears the third; any other value takes the
// second side with its fixed loadout.
void flightpage_ApplyRespawnChoice(uint32_t choice) {
    if (choice == 0) {
        Pilot.loadout[2] = 0;
        Client.chosen_side = 0;
        // Must come before the weapon selection below, which reads the kind computed here.
        flightpage_UpdateLoadoutKind();
        Weapon_SelectC(Level.player, Client.loadout_kind);
    } else {
        Pilot.loadout[1] = 0;
        Pilot.loadout[0] = Game.ctf_option ? 2 : 0;
        Pilot.loadout[2] = 2;
        Client.chosen_side = 1;
        Weapon_SelectC(Level.player, 3);
        // Set directly, because flightpage_UpdateLoadoutKind yields only 0, 1 or 2.
        Client.loadout_kind = 3;
    }
    // The reload comes after both branches have finished changing the loadout.
    Player_ReloadC();
}

void flightpage_RespawnChoiceKey() {
    const uint8_t c = FlightKey.character;
    // Any other key leaves the page open, so it can't be dismissed from here without a choice.
    if (c != '1' && c != '2') return;
    flightpage_ApplyRespawnChoice(c == '1' ? 0 : 1);
    FlightDisplay_ClosePage();
    Camera_SwitchViewC(Camera_View(VIEW_COCKPIT));
    // Sent last, as chosen_side is set by flightpage_ApplyRespawnChoice above.
    Client_SendSideChange(Client.chosen_side);
}

// ---- Team result and scores ------------------------------------------------------------------------------

void flightpage_DrawTeamResult() {
    if (!page_Begin()) return;
    blit_DrawPanel(100, 280, 440, 120, 5);
    char line[TEXT_SCRATCH_SIZE];
    Str_Format("%s %s", line, sizeof line, team_Name(Client.winning_team), text_Of(TEXT_TEAM_WINS));
    const bool ours = (int32_t)Client.winning_team == Client.squadron;
    flightpage_DrawCentred(300, colour_Of(ours ? RENDER_LIGHT_GREEN : RENDER_RED), line, font_Of(LFONT_KEY16));
}

void flightpage_FormatScore(const RosterEntry* entry, int32_t score, char* out, size_t capacity) {
    char name[kNameSize] = "";
    char squadron[kNameSize];
    // Without an entry the name stays empty and the squadron is left out, but the score is still
    // printed.
    if (entry) name_Copy(entry->name, sizeof entry->name, name, sizeof name);
    const char* sq = entry ? squadron_Name(entry->squadron, squadron, sizeof squadron) : nullptr;
    if (sq) Str_Format("~5%s ~0[~4%s~0] ~1- ~0%d", out, capacity, name, sq, score);
    else Str_Format("~5%s ~1- ~0%d", out, capacity, name, score);
}

// The best score, a gap, then up to seven more; nothing while no score has come.
void flightpage_DrawScores() {
    if (!page_Begin()) return;
    blit_DrawPanel(100, 180, 440, 200, 5);
    const uint32_t n = std::min<uint32_t>(score_Count(), kShownScores);
    char line[TEXT_SCRATCH_SIZE];
    int32_t y = 190;
    for (uint32_t i = 0; i < n; i++) {
        const ClientScore& s = Client.scores[i];
        flightpage_FormatScore(score_Entry(s), s.score, line, sizeof line);
        y = flightpage_DrawCentredLine(y, line);
        // Sets the first score apart: it is at y 190, the second at 214, and the rest follow 12
        // apart. The scores are shown in the order they are stored; nothing is sorted here.
        if (i == 0) y += 12;
    }
}

void flightpage_ResultKey() {
    if (FlightKey.last_key == KEY_ESCAPE) FlightDisplay_OpenPageC(PAGE_QUIT_PROMPT);
}

void flightpage_DrawScoreOverlay() {
    if (!page_Begin()) return;
    // Unlike the score page, the overlay shows every score held and draws no panel behind them.
    const uint32_t n = score_Count();
    char line[TEXT_SCRATCH_SIZE];
    for (uint32_t i = 0; i < n; i++) {
        const ClientScore& s = Client.scores[i];
        flightpage_FormatScore(score_Entry(s), s.score, line, sizeof line);
        Font_DrawShadowed(line, font_Of(LFONT_KEY11), 20, 60 + 12 * (int32_t)i, colour_Of(RENDER_BLACK), 4);
    }
}

// ---- Key help ----------------------------------------------------------------------------------------------

void flightpage_SplitKeyLine(const char* line, char* left, size_t left_size, char* right, size_t right_size) {
    // Both halves are emptied first, so the caller can draw them even when the line is null or has
    // no dash.
    left[0] = right[0] = 0;
    if (!line) return;
    const char* dash = std::strchr(line, '-');
    // Without a dash the whole line up to its end becomes the left half.
    const size_t left_length = dash ? (size_t)(dash - line) : std::strcspn(line, "\n\r");
    name_Copy(line, left_length, left, left_size);
    if (!dash) return;
    const char* rest = dash + 1;
    // The right half also stops at a semicolon. "F1 - Map ; note" gives "F1 " and " Map ", with
    // the spaces around the dash kept.
    name_Copy(rest, std::strcspn(rest, "\n\r;"), right, right_size);
}

void flightpage_ForgetKeyHelp() {
    g_key_text = nullptr;
    g_key_count = 0;
    // A stamp of 0 makes the next keyhelp_Load read the file again. The old table is only
    // forgotten here, not freed.
    g_key_stamp = 0;
}

void flightpage_DrawKeyHelp() {
    // The text is loaded first, so without it not even the empty panel appears.
    if (!keyhelp_Load() || !page_Begin()) return;
    blit_DrawPanel(120, 20, 400, 440, 3);
    const uint32_t n = std::min(g_key_count, kKeyLines);
    char left[TEXT_SCRATCH_SIZE], right[TEXT_SCRATCH_SIZE];
    const BitmapFont* font = font_Of(LFONT_ARIAL11);
    int32_t y = 20;
    for (uint32_t i = 0; i < n; i++, y += 11) {
        // Drawn before the entry is looked up, so a missing entry still keeps its ruled row.
        Line_Draw(120, y + 17, 520, y + 17, colour_Of(RENDER_BLACK));
        const StringTableEntry* e = entry_Of(g_key_text, (int32_t)i);
        if (!e) continue;
        flightpage_SplitKeyLine(e->text, left, sizeof left, right, sizeof right);
        Font_DrawShadowed(left, font, 140, y, colour_Of(RENDER_WHITE), 1);
        // Right-aligned: the text ends at x 500 whatever its width.
        Font_DrawShadowed(right, font, 500 - Font_TextWidth(right, font), y, colour_Of(RENDER_LIGHT_GREEN), 1);
    }
}

// ---- Player list ----------------------------------------------------------------------------------------------

void flightpage_ScrollPlayerList(int32_t delta) {
    list_Prepare();
    // Signed 64-bit values let top go below 0 for a moment; in 32 unsigned bits, scrolling up from
    // 0 would wrap to a huge index.
    const int64_t count = flightpage_RosterCount();
    int64_t top = flightpage_player_list_top;
    // Scrolling down needs entries below the last row, scrolling up is always let through, and the
    // lines below correct any overshoot.
    if (top + kListRows < count || delta < 1) top += delta;
    if (top < 0) top = 0;
    // Keeps the last page full: with 40 entries, 16 down from the top stops at 8, not 16. Shorter
    // lists than a page are left out, since count - kListRows would be negative.
    if (count >= kListRows && top > count - kListRows) top = count - kListRows;
    flightpage_player_list_top = (uint32_t)top;
}

void flightpage_DrawPlayerList() {
    list_Prepare();
    if (!page_Begin()) return;
    blit_DrawPanel(250, 20, 330, 420, 3);
    flightpage_DrawCentredAt(30, colour_Of(RENDER_WHITE), TEXT_PLAYERS, font_Of(LFONT_KEY11), 415);
    const uint32_t count = flightpage_RosterCount();
    // The roster may have shrunk since the last scroll. Without this limit, count - top on the
    // next line would wrap below zero.
    const uint32_t top = std::min(flightpage_player_list_top, count);
    const uint32_t rows = std::min(count - top, kListRows);
    char name[kNameSize], squadron[kNameSize], line[TEXT_SCRATCH_SIZE];
    for (uint32_t r = 0; r < rows; r++) {
        const RosterEntry& e = Game.roster[top + r];
        name_Copy(e.name, sizeof e.name, name, sizeof name);
        // An unnamed entry keeps its row here, so the printed numbers go on matching the roster
        // positions.
        if (!name[0]) std::strcpy(name, "-----");
        // Players are numbered from 1 over the whole roster: with top at 8 the first row shows 9.
        const int32_t number = (int32_t)(top + r + 1);
        if (const char* sq = squadron_Name(e.squadron, squadron, sizeof squadron))
            Str_Format("~0%3d ~5%s ~0[~4%s~0]", line, sizeof line, number, name, sq);
        else
            Str_Format("~0%3d ~5%s", line, sizeof line, number, name);
        Font_DrawShadowed(line, font_Of(LFONT_KEY11), 270, 50 + 11 * (int32_t)r, colour_Of(RENDER_BLACK), 4);
    }
}

void flightpage_PlayerListKey() {
    const uint32_t k = FlightKey.last_key;
    if (FlightKey.last_char == KEY_PLAYERS || k == KEY_ESCAPE) FlightDisplay_ClosePage();
    else if (k == KEY_DOWN) flightpage_ScrollPlayerList(1);
    else if (k == KEY_UP) flightpage_ScrollPlayerList(-1);
    else if (k == KEY_CTRL_UP) flightpage_ScrollPlayerList(-16);
    else if (k == KEY_CTRL_DOWN) flightpage_ScrollPlayerList(16);
}

// ---- The dedicated server's screens ------------------------------------------------------------------------

void flightpage_DrawServerHeader() {
    if (!page_Begin()) return;
    const BitmapFont* font = font_Of(LFONT_SMALL);
    // One byte larger than the field, so a name that fills it is shown whole.
    char name[sizeof Settings.game_name + 1];
    name_Copy(Settings.game_name, sizeof Settings.game_name, name, sizeof name);
    Font_DrawShadowed(name, font, Font_CenterX(name, font), 10, colour_Of(RENDER_LIGHT_GREEN), 1);
    // Each row pairs a string number, the base plus the current setting, with its y position.
    const int32_t lines[3][2] = {{MENU_GAME_TYPES + (int32_t)GameMode.game_type, 20},
                                 {MENU_REGIONS + (int32_t)LevelSelect.region, 30},
                                 {MENU_TIMES + (int32_t)LevelSelect.time_of_day, 40}};
    for (const auto& l : lines) {
        const StringTableEntry* e = entry_Of(Game.menu_text, l[0]);
        // A setting without a menu string is skipped, and the other rows keep their fixed places.
        if (e) Font_DrawShadowed(e->text, font, Font_CenterX(e->text, font), l[1], colour_Of(RENDER_WHITE), 1);
    }
    Font_DrawShadowed(text_Of(TEXT_SERVER), font, 10, 20, colour_Of(RENDER_RED), 1);
}

void flightpage_ShowLoadingText() {
    // This screen locks the display itself, and the frame must be stored in Viewport before the
    // blitter is pointed at it.
    Viewport.frame = display_Lock();
    if (Viewport.frame) {
        blit_SetDest(Viewport.frame, Viewport.pitch);
        flightpage_DrawCentredText(400, colour_Of(RENDER_WHITE), TEXT_LOADING, font_Of(LFONT_KEY16));
    }
    // The surface is released before it is presented, after the last drawing call.
    display_Unlock();
    display_Present();
}
