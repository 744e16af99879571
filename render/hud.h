// Head-up display, message lines and the message log.
#pragma once

// Shows a short message to the pilot (and enters it in the message log).
void Hud_AddMessage(const char* text);
// Creates the message log for a game.
void hudrep_Init();
// Empties the message log (a session restarts).
void hudrep_Clear();
// The head-up display at a client mission start (its work memory, then
// Hud_Reset), and its reset at mission start and end.
void Hud_Init();
void Hud_Reset();
// Each frame: the symbology (views with it), the line of the mission's
// outcome, and the message lines.
void Hud_DrawSymbology();
void Hud_DrawOutcomeLine();
void Hud_DrawMessages();
// The message log as an overlay or page, and its key routine.
void hudrep_Draw();
void hudrep_HandleKey();
