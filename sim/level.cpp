// Level loading: the mission file, the region's palettes, colour tables,
// terrain, art colours and shapes, the flight fonts and sounds, in the
// order both sides of a game rely on. Everything a level takes lies
// between its side's two marker blocks, so a level change frees it in one
// call.
#include "sim/level.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/cfg.h"
#include "engine/files/file.h"
#include "engine/files/strtab.h"
#include "engine/input/joy.h"
#include "engine/memory/mem.h"
#include "engine/sound/audio.h"
#include "engine/sound/sndtrig.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "render/camera.h"
#include "render/pak.h"
#include "render/render.h"
#include "render/sky.h"
#include "render/terrain.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/goal.h"
#include "sim/level_local.h"
#include "sim/mission.h"
#include "sim/player.h"
#include "sim/proto.h"
#include "sim/server.h"
#include "sim/session.h"

// Fills the level record and the palette, terrain, sky, font and sound globals for one region,
// time of day and mission. level_LoadServer reads the mission before the art, because in single
// player the mission decides the region; level_LoadClient takes region and time of day from the
// level packet and loads the art itself when no server shares the process. The palette is set
// before the tables matched against it, and pal_SetCandidateTable changes a current table that
// later matching calls depend on, so the steps cannot be reordered freely. level_ForgetAll resets
// the records that point into a level's memory.
LevelRecord Level;
BitmapFont FlightFonts[LFONT_COUNT];

namespace {

constexpr uint32_t kNoName = 0xFFFFFFFFu;

struct ShapeFile {
    const char* file;
    uint32_t named;  // LSHAPE_* slot that also keeps it, or kNoName
};

// A row's position is its shape's slot number, because level_LoadShapes starts at slot 0 and each
// row takes the next one. Inserting a row moves the slots of the rows after it.
const ShapeFile kFixedShapes[] = {
    {"sidewind.pak", LSHAPE_SIDEWINDER}, {"amraam.pak", LSHAPE_AMRAAM},   {"strail.pak", LSHAPE_TRAIL},
    {"husk1.pak", LSHAPE_WRECK1},        {"husk2.pak", LSHAPE_WRECK2},    {"husk3.pak", LSHAPE_WRECK3},
    {"husk4.pak", LSHAPE_WRECK4},        {"flames.pak", LSHAPE_FLAMES},   {"fsmoke.pak", LSHAPE_SMOKE},
    {"debris.pak", LSHAPE_DEBRIS},       {"bullet.pak", LSHAPE_BULLET},   {"jdam.pak", LSHAPE_BOMB},
    {"chaff.pak", LSHAPE_CHAFF},         {"flare.pak", LSHAPE_FLARE},     {"ex1.pak", LSHAPE_EXPLOSION1},
    {"ex2.pak", LSHAPE_EXPLOSION2},      {"ex5.pak", LSHAPE_EXPLOSION3},  {"ex4.pak", LSHAPE_EXPLOSION4},
    {"ex6.pak", LSHAPE_EXPLOSION5},      {"splash1.pak", LSHAPE_SPLASH1}, {"splash2.pak", LSHAPE_SPLASH2},
    {"splash3.pak", LSHAPE_SPLASH3},     {"flak.pak", LSHAPE_FLAK},
};
// level_LoadShapes passes LSHAPE_FIXED as the row count, so a table of another length would be
// read past its end or cut short.
static_assert(std::size(kFixedShapes) == LSHAPE_FIXED);

// The ejection seat, the parachute's stages (the opening canopy twice, so
// the first stage holds for two steps, and the half-open canopy again at
// the end, as the canopy settles) and the landing.
const ShapeFile kPilotShapes[] = {
    {"seat.pak", LSHAPE_SEAT},
    {"par_h00a.pak", LSHAPE_PARACHUTE_FIRST},
    {"par_h00a.pak", LSHAPE_PARACHUTE_FIRST + 1},
    {"par_h00b.pak", LSHAPE_PARACHUTE_FIRST + 2},
    {"par_h01.pak", LSHAPE_PARACHUTE_FIRST + 3},
    {"par_h02.pak", LSHAPE_PARACHUTE_FIRST + 4},
    {"par_h03.pak", LSHAPE_PARACHUTE_FIRST + 5},
    {"par_h04.pak", LSHAPE_PARACHUTE_FIRST + 6},
    {"par_h05.pak", LSHAPE_PARACHUTE_FIRST + 7},
    {"par_h06.pak", LSHAPE_PARACHUTE_FIRST + 8},
    {"par_h07.pak", LSHAPE_PARACHUTE_FIRST + 9},
    {"par_h08.pak", LSHAPE_PARACHUTE_FIRST + 10},
    {"par_h09.pak", LSHAPE_PARACHUTE_FIRST + 11},
    {"par_h02.pak", LSHAPE_PARACHUTE_FIRST + 12},
    {"splat.pak", LSHAPE_SPLAT},
};
static_assert(std::size(kPilotShapes) == LEVEL_PILOT_SHAPES);

// Entries 0 and 6 have no name, and level_ResolveSoundList stores a null sample for them.
const char* const kEngineLoops[LEVEL_SOUND_TABLE] = {
    nullptr, "JET LOOP", "LARGE PLANE LOOP", "GYRFIN ENGINE LOOP", "HELI SB LOOP", "HELI DB LOOP", nullptr,
    "MISSILE LOOP"};
const char* const kNamedSounds[LEVEL_NAMED_SOUNDS] = {
    "GYR MIL INTERNAL", "GYR MIL EXTERNAL", "GYR AFT INTERNAL", "GYR AFT EXTERNAL",
    "GRND FLAMES",      "TARGET LOCK",      "INCOMING MISSILE", "BEING TARGETED"};

// The eleven art entries and the key names of their three bytes.
const char* const kArtKeys[LEVEL_ART_ENTRIES] = {"R1_START", "R1_END", "R2_START", "R2_END", "R3_START", "R3_END",
                                                 "R4_START", "R4_END", "HAZE",     "SMOKE",  "SPACE"};
const char* const kChannels[3] = {"RED", "GREEN", "BLUE"};
enum : uint32_t { ART_HAZE = 8, ART_SMOKE = 9, ART_SPACE = 10 };

const char* const kListNames[3] = {"SAM List", "Level.bomb_target_list", "Level.base_marker_list"};

// A server that draws nothing. It gets one small font and the menu text, and none of the three
// object lists.
bool level_Dedicated() { return GameMode.server && !GameMode.world_display; }

// The clamp matters because LevelSelect.region can hold the 0xFFFFFFFF that level_LoadServer sets
// before the mission is read; the result indexes Level.art and numbers the region's files.
uint32_t level_Region() { return std::min<uint32_t>(LevelSelect.region, LEVEL_REGIONS - 1); }
uint32_t level_Time() { return std::min<uint32_t>(LevelSelect.time_of_day, LEVEL_TIMES_OF_DAY - 1); }

// The field is zeroed in full first, so a text that is cut still ends with a zero: a 16-byte field
// keeps at most 15 characters. The width must not be 0, or width - 1 would wrap.
void level_SetText(char* field, uint32_t width, const char* text) {
    std::memset(field, 0, width);
    size_t n = std::min<size_t>(std::strlen(text), width - 1);
    std::memcpy(field, text, n);
}

// ---- Palettes -------------------------------------------------------------------------

// A region picture's palette becomes the screen palette and the region
// palette, entry 255 white. A missing picture leaves the palette as it was.
void level_TakePalette(const char* name) {
    uint8_t* pixels = pcx_LoadImage(name);
    if (!pixels) return;
    // Only the palette is wanted here, and that is read from LoadedImage rather than from the
    // pixel block.
    mem_Free(pixels);
    uint8_t rgb[768];
    std::memcpy(rgb, LoadedImage.palette, sizeof rgb);
    rgb[765] = rgb[766] = rgb[767] = 255;
    pal_SetEntries(rgb, 0, 256);
    display_RealizePalette();
    std::memcpy(Render.region_palette, rgb, sizeof rgb);
}

// The format may use one or both numbers, since printf ignores surplus arguments. Region 2 and
// time 3 turn "pal0%u0%uc.crt" into "pal0203c.crt".
uint8_t* level_LoadCrt(const char* format, uint32_t a, uint32_t b) {
    char name[32];
    std::snprintf(name, sizeof name, format, a, b);
    return pal_LoadCandidateTable(name);
}

uint8_t level_NearestOf(const uint8_t* rgb0) {
    return rgb0 ? pal_NearestColor(rgb0[0], rgb0[1], rgb0[2]) : 0;
}

// A shade table from the palette toward a colour.
const uint8_t* level_ShadesToward(const uint8_t* rgb0) {
    if (!rgb0) return nullptr;
    // pal_CreateShadeTable takes no arguments: the target colour is handed over in
    // Palette.query_rgb, so it has to be stored before the call.
    for (int i = 0; i < 3; i++) Palette.query_rgb[i] = rgb0[i];
    return pal_CreateShadeTable();
}

// ---- Shapes -----------------------------------------------------------------------------

void level_LoadShape(LevelShape* record, const char* name) {
    // With the slots used up the shape is dropped and the record keeps what it held.
    if (Level.shape_count >= LEVEL_SHAPE_SLOTS) return;
    // The slot is taken before the model is loaded and kept even when the name is empty or loading
    // gives null, so one missing file does not shift the numbers of the shapes after it.
    uint32_t slot = Level.shape_count++;
    level_SetText(Level.shape_names[slot], LEVEL_SHAPE_NAME, name);
    const void* model = nullptr;
    if (name[0]) model = pak_Load(name);
    Level.shapes[slot] = model;
    if (record) {
        record->model = model;
        record->slot = slot;
    }
}

void level_LoadShapeList(const ShapeFile* list, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        level_LoadShape(list[i].named == kNoName ? nullptr : &Level.named_shapes[list[i].named], list[i].file);
}

void level_LoadPilotShapes() {
    pal_SetCandidateTable(Level.crt[LCRT_A]);
    level_LoadShapeList(kPilotShapes, LEVEL_PILOT_SHAPES);
}

void level_LoadShapes() {
    Level.shape_count = 0;
    level_LoadShapeList(kFixedShapes, LSHAPE_FIXED);
    // Outside single player these slots are not filled; the count is raised to a fixed base below
    // in any case, so the mission's shapes do not depend on them.
    if (GameMode.single_player) level_LoadPilotShapes();
    level_LoadShape(&Level.named_shapes[LSHAPE_SUN], LevelSelect.time_of_day ? "moon.pak" : "sun.pak");
    // Network games number the mission's shapes from a fixed slot, so a
    // client whose fixed list differs still agrees with the server.
    if (!GameMode.single_player) Level.shape_count = std::max(Level.shape_count, LEVEL_NETWORK_SHAPE_BASE);
}

// The mission's own shapes after the fixed ones; names(i) gives the i-th
// name (16 bytes, ending with a zero inside them).
template <typename Names>
void level_LoadMissionShapes(Names names, uint32_t count) {
    pal_SetCandidateTable(Level.crt[LCRT_A]);
    // Mission shape i lands in slot mission_shape_base + i, so the fixed shapes must have been
    // loaded before this point.
    Level.mission_shape_base = Level.shape_count;
    // Keeps base + count within the slots. The subtraction is unsigned and would wrap to a huge
    // number if the base were ever above LEVEL_SHAPE_SLOTS.
    count = std::min(count, LEVEL_SHAPE_SLOTS - Level.mission_shape_base);
    Level.mission_shape_count = count;
    for (uint32_t i = 0; i < count; i++) {
        char name[LEVEL_SHAPE_NAME];
        Proto_GetText(names(i), LEVEL_SHAPE_NAME, name, sizeof name);
        level_LoadShape(nullptr, name);
    }
    // The shapes above were loaded with table A current; leaving N current matters to a dedicated
    // server, where the time-of-day step may return without choosing another.
    pal_SetCandidateTable(Level.crt[LCRT_N]);
}

// ---- Region data and art ------------------------------------------------------------------

void level_LoadRegionArt() {
    Terrain_Clear();
    // One cell for each square of a 128 by 128 grid, 16384 in all. level_ClearGrids repeats this
    // size, and the two must change together.
    const uint32_t cells = 128 * 128;
    Terrain.sector_heads = (DCB**)mem_AllocNoName(cells * (uint32_t)sizeof(DCB*), alignof(DCB*), 0);
    Terrain.world_grid = (DCB**)mem_AllocNoName(cells * (uint32_t)sizeof(DCB*), alignof(DCB*), 0);
    Terrain.block_stamps = (uint32_t*)mem_AllocNoName(cells * 4, 4, 0);
    Terrain.sector_stamps = (uint32_t*)mem_AllocNoName(cells * 4, 4, 0);
    // The new blocks are cleared explicitly, so lists start empty and stamps start at 0 whatever
    // the allocator returned.
    level_ClearGrids();

    uint32_t r = level_Region() + 1;
    char name[32];
    std::snprintf(name, sizeof name, "depth%02u.pcx", r);
    terrain_LoadHeightMap(name);
    std::snprintf(name, sizeof name, "water%02u.bmp", r);
    terrain_LoadWaterMap(name);
    // Height and water maps are loaded even by a process that draws nothing; the shadow map, depth
    // tiles and terrain art below are for drawing.
    if (!GameMode.world_display) return;
    std::snprintf(name, sizeof name, "shadow%02u.pcx", r);
    terrain_LoadShadowMap(name);
    std::snprintf(name, sizeof name, "bin%02u.bin", r);
    terrain_LoadDepthTiles(name);
    // In single player the name follows from the region, so region 0 gives "ref01.ref". In a
    // network game ref_name is used as it stands, which on a client is the name from the level
    // packet.
    if (GameMode.single_player) {
        std::snprintf(name, sizeof name, "ref%02u.ref", r);
        level_SetText(LevelSelect.ref_name, sizeof LevelSelect.ref_name, name);
    }
    terrain_LoadRef(LevelSelect.ref_name);
}

void level_LoadRegionData() {
    if (GameMode.single_player) level_SetText(Game.roster[0].name, ROSTER_NAME_SIZE, "Q47 Player");
    Game.text_table = StrTab_Load("Q47GAME.BIN");
    // Copied before level_TakePalette replaces the screen palette, so the work palette holds the
    // colours from before this level.
    std::memcpy(Render.work_palette, Palette.rgb, sizeof Render.work_palette);
    uint32_t r = level_Region() + 1;
    char name[32];
    std::snprintf(name, sizeof name, "pal0%u01.pcx", r);
    level_TakePalette(name);
    // An out-of-range time falls back to 0 before file names are built from it. level_Time would
    // clamp it to the last one instead, so resetting the field here keeps both in agreement.
    if (LevelSelect.time_of_day >= LEVEL_TIMES_OF_DAY) LevelSelect.time_of_day = 0;
    uint32_t t = LevelSelect.time_of_day + 1;

    // This table has two variants, chosen by whether the time of day is 0. Of the others, C and F
    // have a file for each time of day, while D, N and E do not depend on it.
    Level.crt[LCRT_A] = level_LoadCrt(LevelSelect.time_of_day ? "pal0%u01b.crt" : "pal0%u01a.crt", r, 0);
    Level.crt[LCRT_C] = level_LoadCrt("pal0%u0%uc.crt", r, t);
    Level.crt[LCRT_D] = level_LoadCrt("pal0%u01d.crt", r, 0);
    Level.crt[LCRT_N] = level_LoadCrt("NIGHT.CRT", 0, 0);
    Level.crt[LCRT_E] = level_LoadCrt("pal0%u01e.crt", r, 0);
    Level.crt[LCRT_F] = level_LoadCrt("pal0%u0%uf.crt", r, t);

    pal_SetMatchMode(1);
    // The standard colours are matched under table N and the shapes loaded under A, so the two
    // switches have to stay around level_MatchStdColours.
    pal_SetCandidateTable(Level.crt[LCRT_N]);
    level_MatchStdColours();
    pal_SetCandidateTable(Level.crt[LCRT_A]);
    pak_Reset();
    level_LoadRegionArt();
    level_LoadShapes();

    Level.sky_fade_colour = pal_NearestColor(239, 239, 239);
    Sky_SetFadeColour(Level.sky_fade_colour);
    // The lists are zeroed because they hold object pointers. A failed allocation leaves a null
    // list and does not fail the load.
    if (!level_Dedicated()) {
        for (uint32_t i = 0; i < 3; i++) {
            uint32_t bytes = LEVEL_LIST_OBJECTS * (uint32_t)sizeof(DCB*);
            Level.level_lists[i] = (DCB**)mem_Alloc(bytes, alignof(DCB*), 0, kListNames[i]);
            if (Level.level_lists[i]) std::memset(Level.level_lists[i], 0, bytes);
        }
    }
    // Debug cheats do not carry over from one level to the next.
    Game.cheat_cant_be_hit = Game.cheat_invulnerable = 0;
}

void level_SetTimeOfDayPalette() {
    // The time of day's own palette first: every table below is made from
    // the palette the level is drawn in.
    if (LevelSelect.time_of_day) {
        char name[32];
        std::snprintf(name, sizeof name, "pal0%u0%u.pcx", level_Region() + 1, level_Time() + 1);
        level_TakePalette(name);
        pal_SetCandidateTable(Level.crt[LCRT_N]);
        // The earlier match in level_LoadRegionData was made against the region's first palette.
        // The palette has just been replaced, so the standard colours have to be found again.
        level_MatchStdColours();
    }
    if (!GameMode.world_display) return;
    level_SelectHazeScale();
    // This sets the sky_ramps pointers, which the space, haze and smoke lookups below read; before
    // it they could be null or point to another region's colours.
    level_SelectArtEntries();
    pal_SetCandidateTable(Level.crt[LCRT_D]);
    uint32_t space = level_NearestOf(Level.sky_ramps[ART_SPACE]);
    // Copies the 8-bit colour index into the four bytes of a word: index 0x12 becomes 0x12121212,
    // so a fill by words paints that one colour.
    Sky.clear_word = space * 0x01010101u;
    pal_SetCandidateTable(Level.crt[LCRT_E]);
    // Each derived table is made under its own candidate table: the space colour under D, this one
    // under E and both shade tables under F. Moving a call across a switch changes its colours.
    Raster.trans_table = pal_CreateTransTable();
    pal_SetCandidateTable(Level.crt[LCRT_F]);
    SceneShades.other = level_ShadesToward(Level.sky_ramps[ART_HAZE]);
    SceneShades.smoke = level_ShadesToward(Level.sky_ramps[ART_SMOKE]);
    Sky_Init();
    pal_SetCandidateTable(Level.crt[LCRT_N]);
}

void level_LoadFonts() {
    // Emptied first so that fonts a dedicated server does not load are blank records, not ones
    // from an earlier level.
    for (BitmapFont& f : FlightFonts) f = BitmapFont{};
    if (level_Dedicated()) {
        Font_Load("small320.pcx", &FlightFonts[LFONT_SMALL], 2);
        return;
    }
    Font_Load("small640.pcx", &FlightFonts[LFONT_SMALL], 2);
    Font_Load("arial11n.pcx", &FlightFonts[LFONT_ARIAL11], 2);
    Font_Load("key13bna.pcx", &FlightFonts[LFONT_KEY13], 2);
    Font_Load("key16bna.pcx", &FlightFonts[LFONT_KEY16], 2);
    Font_Load("key11bna.pcx", &FlightFonts[LFONT_KEY11], 2);
}

// ---- Sounds and texts -----------------------------------------------------------------------

void level_ResolveSoundList(const char* const* names, SoundSample** samples, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) samples[i] = names[i] ? sndtrig_LoadSound(names[i], &MainSoundBank) : nullptr;
}

void level_LoadSounds() {
    // The repeat and volume limits are set only on a bank that loaded, but the names below are
    // looked up either way, so the tables are always overwritten.
    if (sndtrig_LoadBank("gyrfin.pwf", &MainSoundBank)) {
        sndtrig_SetMaxRepeats(3, &MainSoundBank);
        sndtrig_SetMinVolume(32, &MainSoundBank);
    }
    level_ResolveSoundList(kEngineLoops, Level.sound_table, LEVEL_SOUND_TABLE);
    level_ResolveSoundList(kNamedSounds, Level.named_sounds, LEVEL_NAMED_SOUNDS);
}

uint32_t level_MissionCampaign() {
    const uint8_t* header = Level_Header();
    // Without a mission header the campaign counts as 0, which leads to the "CAMP01" files.
    return header ? proto_U32(header, MHDR_CAMPAIGN) : 0;
}

void level_LoadCampaignSounds() {
    char name[32];
    // File numbers start at 1 and are kept to two digits: campaign 0 gives "CAMP01.PWF", and
    // campaign 99 wraps round to "CAMP00.PWF".
    std::snprintf(name, sizeof name, "CAMP%02u.PWF", (level_MissionCampaign() + 1) % 100);
    if (file_ExistsEx(name)) sndtrig_LoadBank(name, &CampaignSoundBank);
}

void level_LoadCampaignText() {
    char name[32];
    std::snprintf(name, sizeof name, "CAMP%02u.BIN", (level_MissionCampaign() + 1) % 100);
    // A missing file is allowed: the pointer becomes null, and goal_LoadList then leaves its lists
    // empty.
    Game.campaign_text = file_ExistsEx(name) ? StrTab_Load(name) : nullptr;
}

void level_LoadNetBusy() {
    // Without the picture the pointer is set to null. The remapping relies on LoadedImage.size, so
    // it must run before another picture is loaded.
    uint8_t* pixels = pcx_LoadImage("NETBUSY.PCX");
    if (pixels) pal_RemapImage(pixels, LoadedImage.size);
    Game.net_busy_image = pixels;
}

void level_ResetViews() { Camera_SetViewOffsets(-40 << 16, 20 << 16, 0, 5 << 16); }

// Both sides send every 2nd tick in single player, every 16th otherwise.
void level_SetSendRate(uint32_t* interval, uint32_t* shift, uint32_t* mask) {
    *shift = GameMode.single_player ? 1 : 4;
    *interval = 1u << *shift;
    *mask = *interval - 1;
}

}  // namespace

// ---- ART.CFG -------------------------------------------------------------------------------

void level_ReadRegionColours(const char* section, uint32_t region, uint32_t time) {
    if (region >= LEVEL_REGIONS || time >= LEVEL_TIMES_OF_DAY) return;
    LevelArtColours& art = Level.art[region][time];
    for (uint32_t e = 0; e < LEVEL_ART_ENTRIES; e++) {
        for (uint32_t c = 0; c < 3; c++) {
            char key[32];
            std::snprintf(key, sizeof key, "%s_%s", kArtKeys[e], kChannels[c]);
            int32_t value = 0;
            // A key that is missing leaves the byte as it was, so a section may give only some
            // colours. Values are held to one byte: 300 becomes 255 and -5 becomes 0.
            if (cfg_GetValue(section, key, nullptr, 0, &value)) art.rgb0[e][c] = (uint8_t)std::clamp(value, 0, 255);
        }
        // An entry is three colour bytes and a zero, and this keeps the fourth byte defined
        // whichever keys were found.
        art.rgb0[e][3] = 0;
    }
}

void level_ReadArtTables() {
    char section[32];
    std::snprintf(section, sizeof section, "REG%u_TOD%u", level_Region() + 1, level_Time() + 1);
    int32_t value = 0;
    // The haze setting is read for the current region and time of day alone, unlike the colours
    // below, so both must be settled before the file is read.
    if (cfg_GetValue(section, "cool_haze", nullptr, 0, &value)) Level.cool_haze = (uint8_t)(value != 0);
    for (uint32_t r = 0; r < LEVEL_REGIONS; r++)
        for (uint32_t t = 0; t < LEVEL_TIMES_OF_DAY; t++) {
            std::snprintf(section, sizeof section, "REG%u_TOD%u", r + 1, t + 1);
            // A region and time without a section keep the colours already in Level.art.
            if (cfg_FindSection(section)) level_ReadRegionColours(section, r, t);
        }
}

void level_ReadArtConfig(const char* name) {
    // A missing file is not an error: the art colours and the haze setting stay as they were.
    if (!cfg_Open(name)) return;
    level_ReadArtTables();
    cfg_Close();
}

void level_SelectArtEntries() {
    LevelArtColours& art = Level.art[level_Region()][level_Time()];
    // These are pointers into Level.art, not copies. They must be chosen again when the region or
    // time of day changes, and they go stale if the record is moved.
    for (uint32_t e = 0; e < LEVEL_ART_ENTRIES; e++) Level.sky_ramps[e] = art.rgb0[e];
}

void level_SelectHazeScale() {
    // Start and shift are a pair chosen by the same flag: cool haze halves the start and raises
    // the shift by one.
    Terrain.haze_start = Level.cool_haze ? 0x4000000 : 0x8000000;
    Terrain.haze_shift = Level.cool_haze ? 7 : 6;
}

// ---- The level record ------------------------------------------------------------------------

void level_ClearHead() { std::memset(static_cast<void*>(&Level), 0, LEVEL_MISSION_PART); }

void level_ClearGrids() {
    const size_t cells = 128 * 128;
    // Each grid is tested by itself, so the call also works before the region art is loaded or
    // after one allocation failed.
    if (Terrain.sector_heads) std::memset(Terrain.sector_heads, 0, cells * sizeof(DCB*));
    if (Terrain.world_grid) std::memset(Terrain.world_grid, 0, cells * sizeof(DCB*));
    if (Terrain.block_stamps) std::memset(Terrain.block_stamps, 0, cells * 4);
    if (Terrain.sector_stamps) std::memset(Terrain.sector_stamps, 0, cells * 4);
}

// Puts the records that refer to a level's blocks back to their empty state, so that no pointer to
// them is left for the next level to follow. Anything new that keeps such a pointer needs a reset
// here as well.
void level_ForgetAll() {
    Level = LevelRecord{};
    for (BitmapFont& f : FlightFonts) f = BitmapFont{};
    Terrain_Clear();
    Level_ClearMission();
    Goals = GoalRecord{};
    MainSoundBank = SoundBank{};
    CampaignSoundBank = SoundBank{};
    // The current candidate table is one of those in Level.crt, whose pointers were dropped above.
    pal_SetCandidateTable(nullptr);
    SceneShades = SceneShadesRecord{};
    Raster.trans_table = nullptr;
    Game.text_table = Game.campaign_text = Game.menu_text = nullptr;
    Game.net_busy_image = nullptr;
    RadarContacts = RadarContactList{};  // the objects it listed went with the level
}

// A slot past the table gives null, the same as a slot whose model did not load, so callers need
// one test for both.
const void* level_ShapeModel(uint32_t slot) { return slot < LEVEL_SHAPE_SLOTS ? Level.shapes[slot] : nullptr; }

const char* level_ShapeName(uint32_t slot) { return slot < LEVEL_SHAPE_SLOTS ? Level.shape_names[slot] : ""; }

uint32_t level_ShapeAnimation(uint32_t slot) {
    const PakModel* model = static_cast<const PakModel*>(level_ShapeModel(slot));
    // The index is a 32-bit value at byte 56 of the model file, so 56 + 4 = 60 bytes must be
    // present before it is read.
    if (!model || !model->file || model->file_size < 60) return 0;
    uint32_t index = proto_U32(model->file, 56);
    // An index outside the sound table becomes 0, the same answer as for a shape without a model.
    return index < LEVEL_SOUND_TABLE ? index : 0;
}

void level_SetupControls() {
    uint32_t axes = 0;
    // Without a joystick no axis is enabled, and the throttle and rudder settings have no effect.
    // The buttons below are mapped regardless.
    if (Settings.joystick) {
        axes = JOY_AXIS_X | JOY_AXIS_Y;
        if (Settings.throttle_axis) axes |= JOY_AXIS_Z;
        if (Settings.rudder_axis) axes |= JOY_AXIS_R;
    }
    joy_SetAxes(axes);
    joy_MapButton(3, 186);
    joy_MapButton(4, 109);
    joy_MapButton(5, 107);
    joy_MapButton(6, 239);
    joy_MapButton(7, 106);
    if (Settings.joystick_alt_buttons) {
        joy_MapButton(1, 221);
        Game.look_button = 4;
    } else {
        joy_MapButton(2, 221);
        Game.look_button = 2;
    }
}

int level_CreateServerPools() {
    Server.pools = DcbPoolSet{};
    int ok = Dcb_CreatePool(sizeof(DcbPlayer), SERVER_SLOTS, &Server.pools.pools[SERVER_POOL_PLAYERS], &Server.pools);
    // With &= instead of && each pool is still created after an earlier one failed, and ok reports
    // whether they all succeeded.
    ok &= Dcb_CreatePool(sizeof(DcbAi), 500, &Server.pools.pools[SERVER_POOL_AI], &Server.pools);
    ok &= Dcb_CreatePool(sizeof(DcbEffect), 500, &Server.pools.pools[SERVER_POOL_WEAPONS], &Server.pools);
    ok &= Dcb_CreatePool(sizeof(DcbStatic), 600, &Server.pools.pools[SERVER_POOL_STATICS], &Server.pools);
    return ok;
}

int level_CreateClientPools() {
    Client.pools = DcbPoolSet{};
    int ok = Dcb_CreatePool(sizeof(DcbPlayer), 2, &Client.pools.pools[CLIENT_POOL_PLAYER], &Client.pools);
    ok &= Dcb_CreatePool(sizeof(DcbEffect), 700, &Client.pools.pools[CLIENT_POOL_EFFECTS], &Client.pools);
    // A server in the same process already has its own pool of statics, so the client creates this
    // one only when it runs alone.
    if (!GameMode.server)
        ok &= Dcb_CreatePool(sizeof(DcbStatic), 600, &Client.pools.pools[CLIENT_POOL_STATICS], &Client.pools);
    ok &= Dcb_CreatePool(sizeof(DcbEffect), 8, &Client.pools.pools[CLIENT_POOL_DEBRIS], &Client.pools);
    // This pool is kept outside the pools array, although it belongs to the same set, so the
    // failure path of level_LoadClient has to clear it separately.
    ok &= Dcb_CreatePool(sizeof(DcbRemote), CLIENT_REMOTE_POOL, &Client.remote_pool, &Client.pools);
    return ok;
}

// ---- The two loads ---------------------------------------------------------------------------

// A level's files lie beside the game (missions and regions can come
// with an update), the archive holding the rest: both loads look on disk
// first.
int level_LoadServer() {
    // The earlier setting is kept and put back at the end. A return added in between would have to
    // restore it too.
    int disk_first = file_SetDiskFirst(1);
    MainSoundBank = SoundBank{};
    CampaignSoundBank = SoundBank{};
    Server.level_mem_start = mem_Alloc(0, 4, 0, "Server level_mem_start");
    level_InitCampaignState();
    Level.load_tick = SysTimer.tick_count.load();
    // If the mission cannot be read this value may remain, and the failure branch below then sets
    // the region to 0.
    if (GameMode.single_player) LevelSelect.region = 0xFFFFFFFFu;  // the mission's header chooses

    bool mission = Level_LoadMission() != 0;
    if (mission) {
        LevelSelect.night = LevelSelect.time_of_day != 0;
        // The colours must be in Level.art before level_SetTimeOfDayPalette points at them, and
        // the region must be known before the haze setting is looked up.
        level_ReadArtConfig("ART.CFG");
        level_LoadRegionData();
        level_LoadMissionShapes([](uint32_t i) { return reinterpret_cast<const uint8_t*>(Level_ShapeName(i)); },
                                Mission.layout.shape_name_count);
        level_SetTimeOfDayPalette();
        level_LoadFonts();
        if (GameMode.single_player) level_LoadCampaignSounds();
    } else {
        // The mission could not be read: an empty level, so the game can
        // step once more and leave.
        if (LevelSelect.region >= LEVEL_REGIONS) LevelSelect.region = 0;
        Game.mission_end = MISSION_LEAVE;
    }
    // The pools are created even when the mission failed, because the game still takes a step
    // before it leaves.
    int ok = level_CreateServerPools();
    if (mission) {
        // Only a campaign's own missions have goals and texts.
        if (GameMode.single_player) level_LoadCampaignText();
        Session_Start();
        // Depends on the campaign text loaded just above and on the campaign state set up at the
        // start, since each goal line is filtered while it is loaded.
        if (GameMode.single_player) goal_LoadAll(proto_U32(Level_Header(), MHDR_MISSION));
    }
    level_SetSendRate(&Server.send_interval, &Server.send_shift, &Server.send_mask);
    if (level_Dedicated()) Game.menu_text = StrTab_Load("Q47MENU.BIN");
    Server.level_mem_end = mem_Alloc(0, 4, 0, "Server level_mem_end");
    file_SetDiskFirst(disk_first);
    // An unreadable mission returns 0 even when the pools and both markers were made.
    return mission && ok && Server.level_mem_start && Server.level_mem_end;
}

int level_LoadClient(const uint8_t* b, uint32_t length) {
    // Tested before the file setting is changed or memory is taken, so a short packet leaves
    // nothing to undo. The fixed header fields can be read without further checks after this.
    if (length < PKT_LEVEL_HEADER_SIZE) return 0;
    int disk_first = file_SetDiskFirst(1);
    Client.level_mem_start = mem_Alloc(0, 4, 0, "Client level_mem_start");
    level_LoadSounds();
    Proto_GetText(b + LEVEL_REF_NAME, LEVEL_SHAPE_NAME, LevelSelect.ref_name, sizeof LevelSelect.ref_name);
    // The two bytes are limited differently: a region that is too large becomes the last one,
    // while a time of day that is too large becomes 0.
    LevelSelect.region = std::min<uint32_t>(b[LEVEL_REGION], LEVEL_REGIONS - 1);
    LevelSelect.time_of_day = b[LEVEL_TIME_OF_DAY] < LEVEL_TIMES_OF_DAY ? b[LEVEL_TIME_OF_DAY] : 0;
    if (LevelSelect.time_of_day) LevelSelect.night = 1;
    // With a server in the process level_LoadServer has already filled these shared records, and
    // loading them again would take the memory twice.
    if (!GameMode.server) {
        level_ReadArtConfig("ART.CFG");
        level_LoadRegionData();
        // The count in the packet is limited to the whole names that follow the header: if it says
        // 5 but there is room for three and a half, 3 are loaded.
        uint32_t count = std::min<uint32_t>(proto_U16(b, LEVEL_SHAPE_COUNT),
                                            (length - PKT_LEVEL_HEADER_SIZE) / PKT_LEVEL_SHAPE_SIZE);
        level_LoadMissionShapes([b](uint32_t i) { return b + PKT_LEVEL_HEADER_SIZE + i * PKT_LEVEL_SHAPE_SIZE; },
                                count);
        level_SetTimeOfDayPalette();
        level_LoadFonts();
    }
    int ok = level_CreateClientPools();
    if (!GameMode.single_player) level_LoadNetBusy();
    level_SetSendRate(&Client.objects_interval, &Client.send_shift, &Client.send_mask);
    audio_ClearWaveBuffers();
    Client.level_mem_end = mem_Alloc(0, 4, 0, "Client level_mem_end");
    level_SetupControls();
    // Widened before the shift because a setting of 256 gives 2147483648, one more than an int32_t
    // holds, and is then clamped; 255 gives 2139095040 and fits.
    int64_t detail = (int64_t)Settings.detail_distance << 23;
    Render.detail_distance = (int32_t)std::clamp<int64_t>(detail, 0, INT32_MAX);
    level_ResetViews();
    file_SetDiskFirst(disk_first);
    if (ok && Client.level_mem_start && Client.level_mem_end) return 1;
    // Out of memory: give back what this load took, so that trying again
    // does not take more.
    if (Client.level_mem_start) mem_FreeFromAnchor(Client.level_mem_start);
    // The pools and markers lay in the memory just freed, so their records are emptied to keep
    // them from being used or freed again.
    Client.level_mem_start = Client.level_mem_end = nullptr;
    Client.pools = DcbPoolSet{};
    Client.remote_pool = DcbPool{};
    // A client alone loaded this table between its own markers, so it went with them. With a
    // server in the process the table came from the server's load and stays valid.
    if (!GameMode.server) Game.text_table = nullptr;
    return 0;
}
