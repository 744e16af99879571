// The mission catalogue: built once per run from the campaign string tables
// and the first 84 bytes of every mission file, and the list arithmetic of
// the quick-mission screen (which entries are listed, the selection, the
// scroll thumb).
//
// The entries live in a pool of their own that no arena reset touches: the
// catalogue is built at the first main menu and must outlive every mission
// flown after it.
#include <cstdio>
#include <cstring>

#include "engine/files/file.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "frontend/catalog.h"
#include "frontend/pilot.h"
#include "sim/game.h"

// Reads the string tables of campaigns 1 to 63 twice: one pass counts the titled missions, the
// next fills a fixed pool with those whose file yields a full header. qckmis_BuildCatalog runs
// both and has to come before the entries are looked up; until then the entries pointer is null
// and visible_count is 0. Stand-alone missions are filled first, so the listed missions form one
// leading run whose length is visible_count. The other functions turn rows into missions and thumb
// positions and back, and keep the pick in Settings.
CampaignIndexRecord CampaignIndex;
MissionCatalogState MissionCatalog;
uint32_t qckmis_current_row;

namespace {

MissionCatalogEntry g_entries[CATALOG_MAX_ENTRIES];

// The text of key in section, or null when the key is absent or empty.
const char* catalog_Text(StringTable* table, const char* section, const char* key) {
    const StringTableEntry* e = StrTab_FindEntry(table, section, key);
    if (!e || !e->text || !e->text[0]) return nullptr;
    return e->text;
}

// Clearing the buffer and copying at most capacity - 1 characters leaves a terminating zero, so a
// long text is cut. A null text gives an empty string, as for a mission without a DESCRIPTION. The
// capacity must be at least 1.
void catalog_CopyText(char* dest, size_t capacity, const char* text) {
    std::memset(dest, 0, capacity);
    if (text) std::strncpy(dest, text, capacity - 1);
}

StringTable* catalog_LoadCampaign(uint32_t campaign) {
    char name[16];
    std::snprintf(name, sizeof name, "CAMP%02u.BIN", (unsigned)campaign);
    return StrTab_Load(name);
}

// Fills the entries of one campaign's missions whose file gives a header.
void catalog_FillCampaign(uint32_t c) {
    StringTable* table = catalog_LoadCampaign(c);
    if (!table) return;
    for (uint32_t m = 1; m <= CATALOG_MISSIONS_PER_CAMPAIGN; m++) {
        char section[32];
        std::snprintf(section, sizeof section, "MISS %u HEADERS", (unsigned)m);
        const char* title = catalog_Text(table, section, "TITLE");
        if (!title) continue;
        // The bound also protects g_entries, since total cannot exceed 63 * 15 = 945, the size of
        // the pool.
        if (MissionCatalog.filled >= MissionCatalog.total) break;  // the first pass saw fewer
        char file[24];
        std::snprintf(file, sizeof file, "c%um%u.orf", (unsigned)c, (unsigned)m);
        uint8_t header[CATALOG_HEADER_SIZE];
        std::memset(header, 0, sizeof header);
        // Mission files lie on the disk beside the game, as the mission loader reads them.
        const int disk_first = file_SetDiskFirst(1);
        const int32_t got = file_RawLoadBlockEx(file, header, 0, (int32_t)sizeof header);
        // Put back before the length check, so that the continue below cannot leave the setting
        // changed.
        file_SetDiskFirst(disk_first);
        if (got != (int32_t)sizeof header) continue;
        // A slot is taken only once the header is read in full, which keeps the entries dense from
        // 0 to filled - 1.
        MissionCatalogEntry* e = &MissionCatalog.entries[MissionCatalog.filled++];
        std::memcpy(e->header, header, sizeof header);
        std::snprintf(e->campaign_file, sizeof e->campaign_file, "CAMP%02u.BIN", (unsigned)c);
        catalog_CopyText(e->title, sizeof e->title, title);
        catalog_CopyText(e->description, sizeof e->description, catalog_Text(table, section, "DESCRIPTION"));
        e->standalone = c >= CATALOG_FIRST_STANDALONE ? 1 : 0;
        e->loadout_ready = 0;
        e->campaign = c;
        e->mission = m;
    }
    mem_Free(table);
}

}  // namespace

// Compares campaign first, then mission. With a best of 3 and 5, mission 9 of campaign 2 is listed
// and so is mission 5 of campaign 3, but mission 6 is not. The 64-bit casts keep a negative best
// from turning into a huge unsigned number.
int qckmis_IsListed(uint32_t campaign, uint32_t mission, int32_t best_campaign, int32_t best_mission) {
    if (campaign >= CATALOG_FIRST_STANDALONE) return 1;
    if ((int64_t)campaign < best_campaign) return 1;
    return (int64_t)campaign == best_campaign && (int64_t)mission <= best_mission;
}

void qckmis_ResetCatalog() {
    CampaignIndex = CampaignIndexRecord{};
    MissionCatalog = MissionCatalogState{};
    qckmis_current_row = 0;
}

void qckmis_BuildCatalog() {
    if (MissionCatalog.built) return;
    file_SetErrorBoxes(0);
    CampaignIndex = CampaignIndexRecord{};
    uint32_t total = 0;
    for (uint32_t c = 1; c < CATALOG_CAMPAIGNS; c++) {
        StringTable* table = catalog_LoadCampaign(c);
        if (!table) continue;
        if (c <= CATALOG_COUNTED_CAMPAIGNS) CampaignIndex.count++;
        for (uint32_t m = 1; m <= CATALOG_MISSIONS_PER_CAMPAIGN; m++) {
            char section[32];
            std::snprintf(section, sizeof section, "MISS %u HEADERS", (unsigned)m);
            if (!catalog_Text(table, section, "TITLE")) continue;
            total++;
            if (c <= CATALOG_COUNTED_CAMPAIGNS) CampaignIndex.missions[c]++;
        }
        mem_Free(table);
    }
    // Only the selection is carried over a build; first_row and the counts start again from zero.
    const MissionCatalogState keep = MissionCatalog;
    MissionCatalog = MissionCatalogState{};
    MissionCatalog.selected_campaign = keep.selected_campaign;
    MissionCatalog.selected_mission = keep.selected_mission;
    MissionCatalog.total = total;
    MissionCatalog.entries = g_entries;
    std::memset(g_entries, 0, sizeof g_entries);
    for (uint32_t c = CATALOG_FIRST_STANDALONE; c < CATALOG_CAMPAIGNS; c++) catalog_FillCampaign(c);
    for (uint32_t c = 1; c <= CATALOG_COUNTED_CAMPAIGNS; c++) catalog_FillCampaign(c);
    // The stand-alone missions come first and the campaign missions in
    // order, so the listed ones are the leading run of the entries.
    uint32_t listed = 0;
    // The walk stops at the first entry that is not listed, so the fill order above must stay as
    // it is: one unlisted entry in the middle would hide all those after it.
    while (listed < MissionCatalog.filled) {
        const MissionCatalogEntry* e = &g_entries[listed];
        if (!e->standalone && !qckmis_IsListed(e->campaign, e->mission, Settings.best_campaign, Settings.best_mission))
            break;
        listed++;
    }
    MissionCatalog.visible_count = listed;
    MissionCatalog.built = 1;
    file_SetErrorBoxes(1);
}

void qckmis_ListOneMore() {
    if (MissionCatalog.visible_count < MissionCatalog.filled) MissionCatalog.visible_count++;
}

MissionCatalogEntry* qckmis_CurrentEntry() {
    if (!MissionCatalog.entries) return nullptr;
    uint32_t campaign, mission;
    if (GameMode.multiplayer) {
        campaign = MissionCatalog.selected_campaign;
        mission = MissionCatalog.selected_mission;
    } else {
        // Only the low 16 bits hold the campaign here: a stage of 0x00020003 looks for campaign 3.
        campaign = Pilot.stage & 0xFFFFu;
        mission = Pilot.mission;
    }
    for (uint32_t i = 0; i < MissionCatalog.filled; i++) {
        MissionCatalogEntry* e = &MissionCatalog.entries[i];
        if (e->campaign == campaign && e->mission == mission) return e;
    }
    return nullptr;
}

// A row outside the listed run selects campaign 1, mission 1, even when the catalogue has no such
// entry.
void qckmis_SelectRow(uint32_t index) {
    if (MissionCatalog.entries && index < MissionCatalog.visible_count) {
        MissionCatalog.selected_mission = MissionCatalog.entries[index].mission;
        MissionCatalog.selected_campaign = MissionCatalog.entries[index].campaign;
    } else {
        MissionCatalog.selected_mission = 1;
        MissionCatalog.selected_campaign = 1;
    }
}

// With 23 missions listed and a thumb of 20, room is 150 and there are 5 pages, so q is 30 and the
// step 30 + 30 / 3 = 40. Four steps make 160, more than the room, so the caller must hold the
// thumb on the track. A single page gives q - q = 0.
int32_t qckmis_PageStep(uint32_t visible_count, int32_t thumb_height) {
    const int32_t room = (QCKMIS_TRACK_BOTTOM - QCKMIS_TRACK_TOP) - thumb_height;
    const int32_t pages = (int32_t)(visible_count / CATALOG_ROWS) + (visible_count % CATALOG_ROWS ? 1 : 0);
    if (pages <= 0) return room;
    const int32_t q = room / pages;
    // Two pages would also make the divisor below zero.
    if (pages == 2) return q;  // the next move places the thumb from the row again
    return q + q / (pages - 2);
}

// Row 10 of 25 with a room of 150 gives 149 + 60 = 209. The top is checked last, so it wins when
// the thumb is taller than the track.
int32_t qckmis_ThumbFromRow(uint32_t first_row, uint32_t visible_count, int32_t thumb_height) {
    const int32_t room = (QCKMIS_TRACK_BOTTOM - QCKMIS_TRACK_TOP) - thumb_height;
    int32_t y = QCKMIS_TRACK_TOP;
    if (visible_count > 0) y += (int32_t)((double)first_row / (double)visible_count * (double)room);
    if (y > QCKMIS_TRACK_BOTTOM - thumb_height) y = QCKMIS_TRACK_BOTTOM - thumb_height;
    if (y < QCKMIS_TRACK_TOP) y = QCKMIS_TRACK_TOP;
    return y;
}

// Reverses qckmis_ThumbFromRow: a thumb at 209 with a room of 150 and 25 rows gives 60 / 150 * 25
// = row 10. The result stays below visible_count unless the list is empty, when it is 0.
uint32_t qckmis_RowFromThumb(int32_t* thumb_y, uint32_t visible_count, int32_t thumb_height) {
    const int32_t room = (QCKMIS_TRACK_BOTTOM - QCKMIS_TRACK_TOP) - thumb_height;
    if (visible_count == 0 || room <= 0) {
        *thumb_y = QCKMIS_TRACK_TOP;
        return 0;
    }
    const double row = (double)(*thumb_y - QCKMIS_TRACK_TOP) / (double)room * (double)visible_count;
    if (row >= (double)visible_count) {
        *thumb_y = QCKMIS_TRACK_BOTTOM - thumb_height;
        return visible_count - 1;
    }
    if (row <= 0.0) {
        *thumb_y = QCKMIS_TRACK_TOP;
        return 0;
    }
    return (uint32_t)row;
}

// The setting packs the campaign above the mission: 0x00020003 is campaign 2, mission 3. A mission
// that is not listed falls back to row 0.
void qckmis_RestoreSelection(int32_t thumb_height, int32_t* thumb_y) {
    const uint32_t want_campaign = (uint32_t)Settings.quick_mission >> 16;
    const uint32_t want_mission = (uint32_t)Settings.quick_mission & 0xFFFFu;
    uint32_t row = 0;
    for (uint32_t i = 0; i < MissionCatalog.visible_count; i++) {
        const MissionCatalogEntry* e = &MissionCatalog.entries[i];
        if (e->campaign == want_campaign && e->mission == want_mission) {
            row = i;
            break;
        }
    }
    qckmis_current_row = row;
    qckmis_SelectRow(row);
    MissionCatalog.first_row = 0;
    int32_t y = QCKMIS_TRACK_TOP;
    const int32_t step = qckmis_PageStep(MissionCatalog.visible_count, thumb_height);
    // Row 12 takes 12 / 5 = 2 steps, so first_row becomes 10 and stays a multiple of CATALOG_ROWS.
    for (uint32_t page = 0; page < row / CATALOG_ROWS; page++) {
        MissionCatalog.first_row += CATALOG_ROWS;
        y += step;
        if (y > QCKMIS_TRACK_BOTTOM - thumb_height) y = QCKMIS_TRACK_BOTTOM - thumb_height;
    }
    *thumb_y = y;
}

void qckmis_RememberSelection() {
    if (!MissionCatalog.entries || qckmis_current_row >= MissionCatalog.filled) return;
    const MissionCatalogEntry* e = &MissionCatalog.entries[qckmis_current_row];
    Settings.quick_mission = (int32_t)((e->campaign << 16) | (e->mission & 0xFFFFu));
}
