// Stand-in in-flight pages: until the pages are drawn they show nothing,
// and their key routines do the least that lets a pilot leave them: the
// mission-over keys end or restart the mission, the pause key resumes,
// Escape closes the other pages. The dedicated server's header and the
// loading line draw nothing either.
#include "engine/sound/audio.h"
#include "engine/sound/midi.h"
#include "engine/system/sysmgr.h"
#include "render/camera.h"
#include "render/flight.h"
#include "render/pages.h"
#include "sim/game.h"

namespace {
constexpr uint32_t kEscape = 0x1B, kEnter = 0x0D, kPause = 0x13;
bool key_Is(uint32_t code) { return FlightKey.last_key == code; }
}  // namespace

void flightpage_DrawGoals() {}
void flightpage_DrawKeyHelp() {}
void flightpage_DrawScoreOverlay() {}
void flightpage_DrawMissionOver() {}
void flightpage_DrawPause() {}
void flightpage_DrawRespawnChoice() {}
void flightpage_DrawRoster() {}
void flightpage_DrawTeamResult() {}
void flightpage_DrawScores() {}
void flightpage_DrawPlayerList() {}
void flightmap_Draw() {}
void cmdmenu_Draw() {}
void flightpage_ShowLoadingText() {}
void flightpage_DrawServerHeader() {}

void flightpage_MissionOverKey() {
    if (FlightKey.character == '1' || key_Is(kEscape)) {
        Game.mission_end = MISSION_LEAVE;
    } else if (FlightKey.character == '2') {
        // The mission flies again from its start: the page and the fly-by end.
        FlightDisplay.page = FlightDisplay.previous_page = nullptr;
        FlightDisplay.mission_over_view = 0;
        FlightDisplay.view_keys_enabled = 1;
        Game.mission_end = MISSION_RESTART;
    }
}

void flightpage_PauseKey() {
    if (key_Is(kPause)) {
        FlightDisplay.music_paused = 0;
        FlightDisplay.page = nullptr;
        audio_SetPause(0);
        midi_Resume();
        Game.paused_ticks += SysTimer.tick_count.load() - FlightDisplay.pause_tick;
    } else if (key_Is(kEscape)) {
        FlightDisplay_OpenPageC(PAGE_QUIT_PROMPT);
    }
}

void flightpage_RespawnChoiceKey() {
    if (FlightKey.character != '1' && FlightKey.character != '2') return;
    FlightDisplay_ClosePage();
    Camera_SwitchViewC(Camera_View(VIEW_COCKPIT));
}

void flightpage_RosterKey() {
    if (key_Is(kEnter) || key_Is('Q') || key_Is(kEscape)) FlightDisplay_ClosePage();
}

void flightpage_ResultKey() {
    if (key_Is(kEscape)) FlightDisplay_OpenPageC(PAGE_QUIT_PROMPT);
}

void flightpage_PlayerListKey() {
    if (FlightKey.last_char == 'P' || key_Is(kEscape)) FlightDisplay_ClosePage();
}

void flightmap_HandleKey() {
    if (FlightKey.last_char == 'M' || key_Is(kEscape)) {
        FlightDisplay.page = nullptr;
        FlightOverlay.map_mode = 0;
    }
}

void cmdmenu_HandleKey() {
    if (key_Is(kEscape) || key_Is('W') || FlightKey.last_char == 0x91) FlightDisplay_ClosePage();
}
