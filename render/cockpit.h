// Cockpit panel and multi-function displays.
#pragma once

// The cockpit's state at a client mission start and end: map zoom, page
// backgrounds, texture mode, contact colours, failure lines.
void Cockpit_Init();
