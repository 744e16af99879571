// Mission file writer.
#include "sim/mission_write.h"

#include <cstring>

#include "sim/proto.h"

namespace {

// Byte order is left to proto_PutU32, the counterpart of the proto_U32 that the checker reads
// with.
void write_U32(std::vector<uint8_t>* out, uint32_t v) {
    uint8_t b[4];
    proto_PutU32(b, 0, v);
    out->insert(out->end(), b, b + 4);
}

// The field is zero-filled first, so a short text is padded and ended at once. In a 16-byte field
// a text of 20 characters keeps its first 15, and the last byte stays 0.
void write_Text(std::vector<uint8_t>* out, const std::string& text, uint32_t width) {
    size_t at = out->size();
    out->resize(at + width, 0);
    // data() is taken after the resize, which may have moved the buffer.
    std::memcpy(out->data() + at, text.data(), text.size() < width ? text.size() : width - 1);
}

template <typename Record>
void write_Records(std::vector<uint8_t>* out, const std::vector<Record>& records) {
    write_U32(out, (uint32_t)records.size());
    for (const Record& r : records) out->insert(out->end(), r.begin(), r.end());
}

// Takes two passes, because the entries with their offsets come before all the points. With 8-byte
// entries and 12-byte points, lists of 2 and 3 points get offsets 16 and 40. An empty list gets
// the offset at which the next one starts, which the checker accepts.
template <typename Point>
void write_Lists(std::vector<uint8_t>* out, const std::vector<std::vector<Point>>& lists) {
    uint32_t n = (uint32_t)lists.size();
    write_U32(out, n);
    uint32_t offset = n * MISSION_LIST_ENTRY_SIZE;
    for (const auto& list : lists) {
        write_U32(out, (uint32_t)list.size());
        write_U32(out, offset);
        // sizeof(Point) stands for the size in the file, so Point must be a plain byte array.
        offset += (uint32_t)(list.size() * sizeof(Point));
    }
    for (const auto& list : lists)
        for (const Point& p : list) out->insert(out->end(), p.begin(), p.end());
}

}  // namespace

// The sections must follow the order in which Level_CheckMission reads them, as nothing in the
// file marks where one starts. Limits and indices are not tested here.
std::vector<uint8_t> Mission_Write(const MissionImage& image) {
    std::vector<uint8_t> out(image.header.begin(), image.header.end());
    write_U32(&out, (uint32_t)image.shapes.size());
    for (const std::string& name : image.shapes) write_Text(&out, name, MISSION_SHAPE_NAME_SIZE);
    write_Records(&out, image.placements);
    write_Lists(&out, image.routes);
    write_Lists(&out, image.waypoint_lists);
    write_Records(&out, image.triggers);
    write_Records(&out, image.counters);
    uint8_t n[2];
    // The one count written in two bytes, to match the checker.
    proto_PutU16(n, 0, (uint32_t)image.messages.size());
    out.insert(out.end(), n, n + 2);
    for (const MissionMessageText& m : image.messages) {
        write_Text(&out, m.key, MISSION_MESSAGE_KEY_SIZE);
        write_Text(&out, m.sound, MISSION_MESSAGE_SOUND_SIZE);
    }
    return out;
}

// Sets these four fields and leaves the other header bytes as they were.
void Mission_SetHeader(MissionImage* image, uint8_t region, uint32_t mission, uint32_t campaign, uint8_t time_of_day) {
    uint8_t* h = image->header.data();
    h[MHDR_REGION] = region;
    proto_PutU32(h, MHDR_MISSION, mission);
    proto_PutU32(h, MHDR_CAMPAIGN, campaign);
    h[MHDR_TIME_OF_DAY] = time_of_day;
}

// Fields without a parameter, such as the start slot and the destroyed flag, stay 0 for the caller
// to fill in.
MissionPlacementBytes Mission_Placement(uint8_t kind, uint8_t active, uint8_t object_class, uint8_t type,
                                        uint8_t group, int32_t x, int32_t height_rule, int32_t z, uint16_t shape) {
    MissionPlacementBytes p{};
    proto_PutI32(p.data(), PLACE_X, x);
    // Object_CreateStatic takes a rule of 0 or more as 16 times the height, so 0x100000 gives
    // 0x10000, and a negative one as the ground's height; the model's own offset is added to both.
    proto_PutI32(p.data(), PLACE_HEIGHT, height_rule);
    proto_PutI32(p.data(), PLACE_Z, z);
    p[PLACE_KIND] = kind;
    p[PLACE_ACTIVE] = active;
    p[PLACE_CLASS] = object_class;
    p[PLACE_TYPE] = type;
    p[PLACE_GROUP] = group;
    proto_PutU16(p.data(), PLACE_SHAPE, shape);
    return p;
}

MissionRoutePointBytes Mission_RoutePoint(int32_t x, int32_t z, uint16_t command, uint16_t argument) {
    MissionRoutePointBytes r{};
    proto_PutI32(r.data(), ROUTE_X, x);
    proto_PutI32(r.data(), ROUTE_Z, z);
    proto_PutU16(r.data(), ROUTE_COMMAND, command);
    proto_PutU16(r.data(), ROUTE_ARGUMENT, argument);
    return r;
}

MissionWaypointBytes Mission_Waypoint(int32_t x, int32_t y, int32_t z, uint16_t command, uint16_t argument) {
    MissionWaypointBytes w{};
    proto_PutI32(w.data(), WAYPOINT_X, x);
    proto_PutI32(w.data(), WAYPOINT_Y, y);
    proto_PutI32(w.data(), WAYPOINT_Z, z);
    proto_PutU16(w.data(), WAYPOINT_COMMAND, command);
    proto_PutU16(w.data(), WAYPOINT_ARGUMENT, argument);
    return w;
}
