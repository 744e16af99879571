// Star field, sun glare and vapour trails.
#pragma once

// A client mission start: the star field drawn anew, and the sun placed and
// its glare made ready.
void Stars_Init();
void Glare_Init();
