// Head-up display, message lines and the message log.
#pragma once

// Shows a short message to the pilot (and enters it in the message log).
void Hud_AddMessage(const char* text);
// Creates the message log for a game.
void hudrep_Init();
