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
