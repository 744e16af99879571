// What the display shell keeps to itself, open to its tests.
#pragma once

#include <cstdint>

// The steps of a frame.
void FlightDisplay_DrawWorldView();
void FlightDisplay_DrawCockpitView();
void FlightDisplay_DrawViewLabel();
// The tint of a blackout or a redout over Render.work_palette.
void FlightDisplay_ApplyGloadTint();
// The screen action of Ctrl+Shift+Enter: the frame as it stands saved as
// "SNAP%04d.PCX", numbered after the highest one in the current folder.
void FlightDisplay_SaveScreenshot();
// The highest number n of a "SNAPnnnn.PCX" in the current folder (0: none).
uint32_t FlightDisplay_HighestShot();
// Starts the frame-rate count afresh.
void FlightDisplay_ResetFrameRate();
