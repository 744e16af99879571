// Cockpit panel and multi-function displays.
#pragma once

#include <cstdint>

struct DCB;

// The cockpit's state at a client mission start and end: map zoom, page
// backgrounds, texture mode, contact colours, failure lines.
void Cockpit_Init();
// The page textures the cockpit model shows, drawn anew.
void Cockpit_UpdatePageTextures();
// A full-screen cockpit page of the aircraft (Render.cockpit_page).
void Cockpit_DrawPage(DCB* aircraft);
// The two small panels over the outside view: attitude and radar.
void Cockpit_DrawPanelInstruments();
void Cockpit_DrawPanelRadar();
// The map zoom less step (16.16).
void Cockpit_SetZoom(int32_t step);
