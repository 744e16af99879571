// The mission file's checks: every section's count and every list entry's
// {count, offset} against the file's size, every index a placement holds
// against the table it indexes. The loader and the mission tool run the
// same checks.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sim/ai.h"
#include "sim/mission.h"
#include "sim/proto.h"

// Walks a mission file front to back and stops at the first fault. One Cursor carries the file,
// the position and the fault through the helpers; room is tested before bytes are read or the
// position moves, and a helper that fails fills in the fault and returns 0. A section begins where
// the one before it ended, so the checks must run in file order. Level_CheckMission gathers counts
// and start offsets and hands them out once the whole file has passed. The names here are indexed
// by section number and must keep the order of the MSEC values.
const char* const MissionSectionNames[MSEC_COUNT] = {"header",   "shape names", "placements", "routes",  "waypoints",
                                                     "triggers", "counters",    "messages",   "file end"};

namespace {

// The walk's state. pos never passes size, because each advance follows a test of the bytes left.
struct Cursor {
    const uint8_t* file;
    uint64_t size;
    uint64_t pos;
    MissionFault* fault;
};

// Returns 0 so that a caller can record the fault and fail in one return statement. Text too long
// for the fault's buffer is cut, still with its ending zero.
int check_Fail(Cursor* c, uint32_t section, uint32_t record, const char* format, ...) {
    c->fault->section = section;
    c->fault->record = record;
    va_list args;
    va_start(args, format);
    std::vsnprintf(c->fault->text, sizeof c->fault->text, format, args);
    va_end(args);
    return 0;
}

// Unsigned, so it relies on pos <= size: a position past the end would give a huge remainder and
// let the room tests pass.
uint64_t check_Left(const Cursor* c) { return c->size - c->pos; }

// A zero within the field's width.
bool check_Terminated(const uint8_t* field, uint32_t width) { return std::memchr(field, 0, width) != nullptr; }

// A shape name is empty (an empty slot) or a name the game may open as a
// file, by the same rule as names from the network.
bool check_PlainName(const char* name) { return name[0] == 0 || Proto_IsPlainFileName(name); }

// The u32 count that opens a section, and room for count records of size
// bytes after it.
int check_Table(Cursor* c, uint32_t section, uint32_t record_size, uint32_t* count, uint32_t* start) {
    if (check_Left(c) < 4) return check_Fail(c, section, MISSION_NO_RECORD, "the file ends before the %s count",
                                             MissionSectionNames[section]);
    *count = proto_U32(c->file, (uint32_t)c->pos);
    c->pos += 4;
    // Multiplied in 64 bits: 0x10000000 records of 16 bytes would wrap to 0 in 32 bits and seem to
    // fit.
    if ((uint64_t)*count * record_size > check_Left(c))
        return check_Fail(c, section, MISSION_NO_RECORD, "%u %s run past the end of the file", *count,
                          MissionSectionNames[section]);
    *start = (uint32_t)c->pos;
    // Leaves the position after the records; for a list section that is the first byte of its
    // points.
    c->pos += (uint64_t)*count * record_size;
    return 1;
}

// A route-group or waypoint-list section: entries {count, offset} and the
// points after them. Each entry's points lie within the points area.
int check_Lists(Cursor* c, uint32_t section, uint32_t point_size, uint32_t* count, uint32_t* start) {
    // Kept in locals until all entries pass, so a failing section leaves the caller's count and
    // start alone.
    uint32_t n = 0, table = 0;
    if (!check_Table(c, section, MISSION_LIST_ENTRY_SIZE, &n, &table)) return 0;
    uint64_t entries = (uint64_t)n * MISSION_LIST_ENTRY_SIZE;
    uint64_t points = 0;
    // The first pass adds up the counts, since the size of the points area is not stored and the
    // second pass needs it as its upper bound.
    for (uint32_t i = 0; i < n; i++) points += proto_U32(c->file, table + i * MISSION_LIST_ENTRY_SIZE);
    if (points * point_size > check_Left(c))
        return check_Fail(c, section, MISSION_NO_RECORD, "%llu points of the %s run past the end of the file",
                          (unsigned long long)points, MissionSectionNames[section]);
    uint64_t end = entries + points * point_size;  // from the entry table
    for (uint32_t i = 0; i < n; i++) {
        uint64_t k = proto_U32(c->file, table + i * MISSION_LIST_ENTRY_SIZE);
        uint64_t offset = proto_U32(c->file, table + i * MISSION_LIST_ENTRY_SIZE + 4);
        // Offsets count from the entry table, not from the file's start. With two 8-byte entries
        // and three 12-byte points, entries is 16 and end is 52: two points at offset 28 end at 52
        // and pass, at 40 they end at 64 and fail. An empty list still needs an offset from 16 to
        // 52. Each list is measured against the whole area, so lists may share points.
        if (offset < entries || offset + k * point_size > end)
            return check_Fail(c, section, i, "list %u (%llu points at offset %llu) lies outside its points", i,
                              (unsigned long long)k, (unsigned long long)offset);
    }
    *count = n;
    *start = table;
    c->pos += points * point_size;
    return 1;
}

// Expects the whole record to lie in the file, which check_Table has settled before the loop that
// calls this.
int check_Placement(Cursor* c, const uint8_t* p, uint32_t i, uint32_t shape_count) {
    uint8_t kind = p[PLACE_KIND];
    if (p[PLACE_GROUP] >= MISSION_GROUPS)
        return check_Fail(c, MSEC_PLACEMENTS, i, "placement %u: group %u is past the %u groups", i, p[PLACE_GROUP],
                          MISSION_GROUPS);
    // The slot byte matters only to an active start; in other placements it may hold any value.
    if (p[PLACE_ACTIVE] && kind == PLACE_KIND_START && p[PLACE_SLOT] >= MISSION_START_SLOTS)
        return check_Fail(c, MSEC_PLACEMENTS, i, "placement %u: start slot %u is past the %u starts", i, p[PLACE_SLOT],
                          MISSION_START_SLOTS);
    uint32_t shape = proto_U16(p, PLACE_SHAPE);
    // With no shape names in the file even shape 0 fails, so a file with placements needs at least
    // one name, if only an empty one.
    if (shape >= shape_count)
        return check_Fail(c, MSEC_PLACEMENTS, i, "placement %u: shape %u is past the %u shape names", i, shape,
                          shape_count);
    // Tested for every placement, active or not. Object_MarkDestroyed later uses this number as an
    // index into the campaign's destroyed flags.
    uint32_t flag = proto_U32(p, PLACE_DESTROYED);
    if (flag >= MISSION_DESTROYED_FLAGS)
        return check_Fail(c, MSEC_PLACEMENTS, i, "placement %u: destroyed flag %u is past the %u flags", i, flag,
                          MISSION_DESTROYED_FLAGS);
    if (p[PLACE_CLASS] == PLACE_CLASS_STATIC_AI && p[PLACE_TYPE] >= MISSION_STATIC_HP_CLASSES)
        return check_Fail(c, MSEC_PLACEMENTS, i, "placement %u: static type %u is past the %u hit-point classes", i,
                          p[PLACE_TYPE], MISSION_STATIC_HP_CLASSES);
    return 1;
}

}  // namespace

// Returns 1 for a good file, with the fault left all zero, or 0 with the first fault found. Both
// fault and layout may be null.
int Level_CheckMission(const uint8_t* file, uint32_t size, MissionLayout* layout, MissionFault* fault) {
    MissionFault spare;
    if (!fault) fault = &spare;
    std::memset(fault, 0, sizeof *fault);
    MissionLayout l{};
    // A null file counts as size 0 and fails the header test below, before any byte is read.
    Cursor c{file, file ? size : 0, 0, fault};
    if (!file || size < MISSION_HEADER_SIZE)
        return check_Fail(&c, MSEC_HEADER, MISSION_NO_RECORD, "the file is shorter than its header");
    if (file[MHDR_REGION] >= MISSION_REGIONS)
        return check_Fail(&c, MSEC_HEADER, MISSION_NO_RECORD, "region %u is past the %u regions", file[MHDR_REGION],
                          MISSION_REGIONS);
    c.pos = MISSION_HEADER_SIZE;
    l.size = size;

    if (!check_Table(&c, MSEC_SHAPES, MISSION_SHAPE_NAME_SIZE, &l.shape_name_count, &l.shape_names)) return 0;
    // Fitting in the file is not enough: the names must also fit the fixed number of shape slots.
    if (l.shape_name_count > MISSION_MAX_SHAPES)
        return check_Fail(&c, MSEC_SHAPES, MISSION_NO_RECORD, "%u shape names are more than the %u shape slots",
                          l.shape_name_count, MISSION_MAX_SHAPES);
    for (uint32_t i = 0; i < l.shape_name_count; i++) {
        const uint8_t* name = file + l.shape_names + i * MISSION_SHAPE_NAME_SIZE;
        // Must come before check_PlainName, which takes a C string and could read past the field
        // if no zero ended it.
        if (!check_Terminated(name, MISSION_SHAPE_NAME_SIZE))
            return check_Fail(&c, MSEC_SHAPES, i, "shape name %u does not end within %u characters", i,
                              MISSION_SHAPE_NAME_SIZE);
        if (!check_PlainName((const char*)name))
            return check_Fail(&c, MSEC_SHAPES, i, "shape name %u is not a plain file name", i);
    }

    if (!check_Table(&c, MSEC_PLACEMENTS, MISSION_PLACEMENT_SIZE, &l.placement_count, &l.placements)) return 0;
    if (l.placement_count > MISSION_MAX_PLACEMENTS)
        return check_Fail(&c, MSEC_PLACEMENTS, MISSION_NO_RECORD, "%u placements are more than the %u allowed",
                          l.placement_count, MISSION_MAX_PLACEMENTS);
    for (uint32_t i = 0; i < l.placement_count; i++)
        if (!check_Placement(&c, file + l.placements + i * MISSION_PLACEMENT_SIZE, i, l.shape_name_count)) return 0;
    // Runs after the single placements have passed, as it looks at the table as a whole and
    // reports the record at fault itself. Its text goes through "%s" so that a percent sign in it
    // is not taken as a format.
    uint32_t flight_fault = 0;
    char flight_text[MISSION_FAULT_TEXT];
    if (!Ai_CheckPlacements(file + l.placements, l.placement_count, &flight_fault, flight_text, sizeof flight_text))
        return check_Fail(&c, MSEC_PLACEMENTS, flight_fault, "%s", flight_text);

    if (!check_Lists(&c, MSEC_ROUTES, MISSION_ROUTE_POINT_SIZE, &l.route_group_count, &l.route_groups)) return 0;
    if (!check_Lists(&c, MSEC_WAYPOINTS, MISSION_WAYPOINT_SIZE, &l.waypoint_list_count, &l.waypoint_lists)) return 0;
    // For triggers and counters only the room is checked; their contents are not looked at here.
    if (!check_Table(&c, MSEC_TRIGGERS, MISSION_TRIGGER_SIZE, &l.trigger_count, &l.triggers)) return 0;
    if (!check_Table(&c, MSEC_COUNTERS, MISSION_COUNTER_SIZE, &l.counter_count, &l.counters)) return 0;

    // This count is two bytes wide, not four, so check_Table cannot read it and its steps are
    // repeated here.
    if (check_Left(&c) < 2)
        return check_Fail(&c, MSEC_MESSAGES, MISSION_NO_RECORD, "the file ends before the messages count");
    l.message_count = proto_U16(file, (uint32_t)c.pos);
    c.pos += 2;
    if ((uint64_t)l.message_count * MISSION_MESSAGE_SIZE > check_Left(&c))
        return check_Fail(&c, MSEC_MESSAGES, MISSION_NO_RECORD, "%u messages run past the end of the file",
                          l.message_count);
    l.messages = (uint32_t)c.pos;
    for (uint32_t i = 0; i < l.message_count; i++) {
        const uint8_t* m = file + l.messages + i * MISSION_MESSAGE_SIZE;
        if (!check_Terminated(m + MESSAGE_KEY, MISSION_MESSAGE_KEY_SIZE) ||
            !check_Terminated(m + MESSAGE_SOUND, MISSION_MESSAGE_SOUND_SIZE))
            return check_Fail(&c, MSEC_MESSAGES, i, "message %u: a name does not end within its field", i);
    }
    c.pos += (uint64_t)l.message_count * MISSION_MESSAGE_SIZE;
    // The position cannot be past the end, so a difference means bytes left over.
    if (c.pos != c.size)
        return check_Fail(&c, MSEC_END, MISSION_NO_RECORD, "%llu bytes follow the last section",
                          (unsigned long long)check_Left(&c));
    if (layout) *layout = l;
    return 1;
}
