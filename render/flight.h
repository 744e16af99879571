// Frame composition and the in-flight display shell.
#pragma once

#include <cstdint>

// In-flight pages the simulation opens.
enum : uint32_t {
    PAGE_NONE = 0,
    PAGE_RESPAWN_CHOICE = 5,
    PAGE_TEAM_RESULT = 6,
    PAGE_SCORES = 7,
};

void FlightDisplay_ResetForMission();
void FlightDisplay_ApplyScreenMode();
// Composes and presents one in-flight frame.
void FlightDisplay_ComposeFrame();
// Clears the flight overlay (pages, prompts).
void FlightDisplay_ClearOverlay();
void FlightDisplay_OpenPage(uint32_t page);
// Resets the quit prompt at a mission start.
void FlightDisplay_ResetQuitPrompt();
// Draws "loading" over the last frame while a new level loads.
void flightpage_ShowLoadingText();
// The dedicated server's status screen header.
void flightpage_DrawServerHeader();
