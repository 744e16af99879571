// The mission catalogue: every mission that exists, and the campaign counts
// gathered while it is built; the quick-mission screen that lists it and the
// mission briefing that prepares a mission for flight.
#pragma once

#include <cstdint>

#include "engine/system/module.h"

constexpr uint32_t CATALOG_CAMPAIGNS = 64;  // campaigns 1..63
constexpr uint32_t CATALOG_COUNTED_CAMPAIGNS = 28;
constexpr uint32_t CATALOG_FIRST_STANDALONE = 29;
constexpr uint32_t CATALOG_MISSIONS_PER_CAMPAIGN = 15;
constexpr uint32_t CATALOG_MAX_ENTRIES = (CATALOG_CAMPAIGNS - 1) * CATALOG_MISSIONS_PER_CAMPAIGN;
constexpr uint32_t CATALOG_HEADER_SIZE = 84;
constexpr uint32_t CATALOG_TITLE_SIZE = 128;
constexpr uint32_t CATALOG_DESCRIPTION_SIZE = 512;
constexpr uint32_t CATALOG_ROWS = 5;

// Campaigns 1..28 found, and the missions of each (missions[c], c from 1).
struct CampaignIndexRecord {
    uint32_t count;
    uint32_t missions[CATALOG_CAMPAIGNS];
};
extern CampaignIndexRecord CampaignIndex;

// One mission: its file header and its campaign texts.
struct MissionCatalogEntry {
    uint8_t header[CATALOG_HEADER_SIZE];  // the first 84 bytes of the mission file
    char campaign_file[16];               // "CAMP%02d.BIN"
    char title[CATALOG_TITLE_SIZE];
    char description[CATALOG_DESCRIPTION_SIZE];
    uint8_t standalone;     // campaigns 29..63
    uint8_t loadout_ready;  // the briefing prepared the loadout
    uint32_t campaign;      // 1..63
    uint32_t mission;       // 1..15
};

struct MissionCatalogState {
    uint8_t built;
    uint32_t total;          // missions found with a title
    uint32_t filled;         // entries filled (a mission whose file is short has none)
    uint32_t visible_count;  // entries listed on the quick-mission screen, never above filled
    uint32_t first_row;
    uint32_t selected_mission, selected_campaign;
    MissionCatalogEntry* entries;
};
extern MissionCatalogState MissionCatalog;
extern uint32_t qckmis_current_row;

// Builds the catalogue once per run; later calls return at once.
void qckmis_BuildCatalog();
// Forgets the catalogue so the next build reads the files again.
void qckmis_ResetCatalog();
// The mission being prepared: the quick mission picked, or the pilot's
// current campaign mission; null when no entry matches.
MissionCatalogEntry* qckmis_CurrentEntry();
void qckmis_SelectRow(uint32_t index);
// Whether a campaign mission is listed for the furthest mission reached.
int qckmis_IsListed(uint32_t campaign, uint32_t mission, int32_t best_campaign, int32_t best_mission);
// One more mission listed (the briefing, after the pilot moved on).
void qckmis_ListOneMore();

// The scroll track of the list runs from y 149 to 319.
constexpr int32_t QCKMIS_TRACK_TOP = 149;
constexpr int32_t QCKMIS_TRACK_BOTTOM = 319;
int32_t qckmis_PageStep(uint32_t visible_count, int32_t thumb_height);
int32_t qckmis_ThumbFromRow(uint32_t first_row, uint32_t visible_count, int32_t thumb_height);
// The first row for a thumb dragged to y; the thumb is held on the track.
uint32_t qckmis_RowFromThumb(int32_t* thumb_y, uint32_t visible_count, int32_t thumb_height);
// The highlighted row and the page from Settings.quick_mission; the thumb
// position is returned through thumb_y.
void qckmis_RestoreSelection(int32_t thumb_height, int32_t* thumb_y);
void qckmis_RememberSelection();

// The two screens.
extern const ModuleRecord QuickMissionModule;
extern const ModuleRecord MisBriefModule;
// The screen the briefing's back button returns to.
extern const ModuleRecord* menu_return_screen;
// Screens the briefing leads to.
extern const ModuleRecord MisMapModule;
extern const ModuleRecord LoadoutModule;
extern const ModuleRecord StatsModule;
extern const ModuleRecord MedalsModule;

void misbrief_Fly();
void misbrief_OnBack();
void misbrief_BuildWaypoints();
void misbrief_PrepareLoadout();
void misbrief_BuildText();
void misbrief_OnRelease(struct HotSpot* spot, uint32_t argument);

// What the briefing keeps: its text, wrapped, and the error flags.
struct BriefingState {
    char* text;           // head line and the briefing lines
    uint32_t text_size;
    char* lines;          // the wrapped lines
    uint32_t line_count;
    uint32_t first_line;
    uint32_t lines_per_page;
    uint32_t last_first;  // the last first line: a full page at the end
    uint8_t mission_missing;
    uint8_t briefing_broken;
    uint8_t loadout_missing;
    uint8_t fade_in_pending;
    uint8_t scroll_shown;
    int32_t thumb_y;
    uint32_t dragging;
};
extern BriefingState Briefing;
// lines_per_page and last_first for a text of line_count lines.
void misbrief_SetPages(uint32_t line_count, int32_t line_height);
