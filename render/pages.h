// The in-flight pages and overlays drawn over the flight view: goals,
// mission over, pause, respawn choice, roster, team result and scores, the
// score and key help overlays, the player list, the tactical map and the
// command menu. Each page is a draw routine and a key routine; the display
// shell (render/flight.h) opens them and feeds them keys (FlightKey).
#pragma once

void flightpage_DrawGoals();
void flightpage_DrawKeyHelp();
void flightpage_DrawScoreOverlay();
void flightpage_DrawMissionOver();
void flightpage_MissionOverKey();
void flightpage_DrawPause();
void flightpage_PauseKey();
void flightpage_DrawRespawnChoice();
void flightpage_RespawnChoiceKey();
void flightpage_DrawRoster();
void flightpage_RosterKey();
void flightpage_DrawTeamResult();
void flightpage_DrawScores();
void flightpage_ResultKey();
void flightpage_DrawPlayerList();
void flightpage_PlayerListKey();

// The tactical map (multiplayer, key M): drawn in place of the 3D scene
// while FlightOverlay.map_mode is set.
void flightmap_Draw();
void flightmap_HandleKey();

// The command menu of the wingman orders (single player, key W).
void cmdmenu_Draw();
void cmdmenu_HandleKey();
