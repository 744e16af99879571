// What the quick-mission screen and the briefing share.
#pragma once

#include <cstdint>

#include "engine/draw/font.h"
#include "frontend/catalog.h"

// Drawing into a page buffer instead of the frame, and back.
struct CatalogTarget {
    uint8_t* frame;
    int32_t pitch, height;
    int32_t clip[4];
};
void catalog_TargetPage(uint8_t* page, int32_t width, int32_t height, CatalogTarget* saved);
void catalog_TargetRestore(const CatalogTarget* saved);
// "<time of day> <region>" line of an entry: menu texts 192, the time's
// name, 191 and the region's name.
void catalog_FormatConditions(const MissionCatalogEntry* entry, char* out, uint32_t capacity);
// The label of an entry's row: stand-alone, or "CAMPAIGN C1M2".
void catalog_FormatLabel(const MissionCatalogEntry* entry, char* out, uint32_t capacity);
// The scroll frame's page on view (or its animated position) at x, y.
void catalog_DrawScrollFrame(int32_t x, int32_t y);
// A text centred in the rectangle (x0, y0)-(x1, y1).
void catalog_DrawCentred(const char* text, const BitmapFont* font, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

extern uint32_t qckmis_dragging;

// The screens' routines the tests drive.
void qckmis_DrawRows(uint8_t* page, uint32_t first);
void qckmis_DrawDetails();
void qckmis_DrawScreen();
void qckmis_UpdateArrows();
uint32_t qckmis_ArrowState(uint32_t text);
void misbrief_DrawScreen();
void misbrief_DrawHeader();
void misbrief_UpdateArrows();
void misbrief_LineUp(struct HotSpot* spot, uint32_t argument);
void misbrief_LineDown(struct HotSpot* spot, uint32_t argument);
void misbrief_Page(int32_t direction);
