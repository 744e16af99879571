// What the cockpit's page routines share.
#pragma once

#include <cstdint>

#include "engine/draw/line.h"
#include "render/cockpit.h"
#include "sim/dcb.h"

// The six page routines.
void Cockpit_PageDamage();
void Cockpit_PageAttitude();
void Cockpit_PageRadar();
void Cockpit_PageNavigation();
void Cockpit_PageAttack();
void Cockpit_PageStores();

void Cockpit_SaveTarget();
void Cockpit_RestoreTarget();
// Filters the object lists by CockpitState.state_mask and side_mask, so a page sets both first.
// The target, the SAM list and the bases are drawn whatever the masks say.
void Cockpit_DrawContacts();

// Pieces of the map scopes.
void cockpit_DrawScope();
void cockpit_DrawRangeRings();
void cockpit_DrawRoute();
// Comes before the scope pieces and contacts of a page: ring radii, the compass and
// cockpit_Project all read map_scale.
void cockpit_UpdateMapScale();
// A world point on the page; false when it is too far to be drawn.
bool cockpit_Project(const int32_t point[3], int32_t* x, int32_t* y);

// Helpers of the drawing.
uint8_t cockpit_Colour(uint32_t named);
// Can give null, so callers that use the text as a format test it first.
const char* cockpit_Text(int32_t number);
int32_t cockpit_Scale(int32_t v);
int32_t cockpit_X(int32_t dx);
int32_t cockpit_Y(int32_t dy);
bool cockpit_FullPage();
bool cockpit_Damaged(uint32_t flag);
DcbPlayer* cockpit_Aircraft();
// Both corners are painted, so equal corners give one pixel and an exclusive clip edge is passed
// less one.
void cockpit_FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour);
void cockpit_Outline(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour);
void cockpit_Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t fill, uint8_t outline);
void cockpit_FillTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t colour);
void cockpit_Disc(int32_t x, int32_t y, int32_t radius, uint8_t colour);
void cockpit_Circle(int32_t x, int32_t y, int32_t radius, uint8_t colour);
// Angles count 0x2000000 to the turn. The result is an offset, to which the caller adds its own
// centre.
void cockpit_Turn(int32_t dx, int32_t dy, int32_t angle, int32_t* out_x, int32_t* out_y);
void cockpit_DrawSymbol(const ShapeCommand* commands, int32_t x, int32_t y, int32_t angle, uint8_t colour);
void cockpit_DrawText(const char* text, uint32_t font, int32_t x, int32_t y, uint8_t colour, int32_t box = -1);
void cockpit_DrawCentred(const char* text, uint32_t font, int32_t x, int32_t y, uint8_t colour, int32_t box = -1);

extern const ShapeCommand kOwnSymbol[], kPlanView[], kStoreSmall[], kStoreLarge[], kAttitudeCross[], kStar[],
    kSquare[], kTriangle[], kBaseMarker[], kRunway[];
