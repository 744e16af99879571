// The mission file's checks on hostile files, and every accessor and the
// object creation over what they accept.
#include <cstdint>
#include <cstring>

#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/level_local.h"
#include "sim/mission.h"
#include "sim/proto.h"
#include "sim/server.h"

namespace {
// Checks the input as a mission file and, if it passes, installs it in the global Mission record,
// reads it through the accessors and creates its objects. The accessors take no file argument, so
// Mission must be filled before they run and cleared before the memory is freed.
uint32_t g_sink;  // keeps the reads of the accessors
uint32_t odd(uint32_t index) { return index & 1; }
void ignore_event(uint32_t, uint32_t, uint32_t, uint32_t) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        SysMgr.main_arena_size = 1 << 23;
        mem_Init();
        return true;
    }();
    (void)ready;
    // Inputs above 1 MiB are skipped; the arena holds 8 MiB for the file and the pools together.
    if (size > (1u << 20)) return 0;
    // The file in a block of its own size, as the loader has it.
    void* anchor = mem_Alloc(0, 4, 0, "fuzz anchor");
    uint8_t* file = (uint8_t*)mem_Alloc((uint32_t)size, 4, 0, "fuzz mission");
    if (!anchor || !file) return 0;
    if (size) std::memcpy(file, data, size);
    MissionLayout layout;
    MissionFault fault;
    if (Level_CheckMission(file, (uint32_t)size, &layout, &fault)) {
        Mission = MissionRecord{};
        Mission.mission = file;
        Mission.layout = layout;
        uint32_t sum = 0;
        // Runs through the count itself, one index more than there are groups; a null answer skips
        // the inner loop.
        for (uint32_t i = 0; i <= layout.route_group_count; i++) {
            uint32_t n = 0;
            const uint8_t* p = Level_RouteGroup(i, &n);
            for (uint32_t k = 0; p && k < n; k++) sum += proto_U32(p, k * MISSION_ROUTE_POINT_SIZE + ROUTE_COMMAND);
        }
        for (uint32_t i = 0; i <= layout.waypoint_list_count; i++) {
            uint32_t n = 0;
            const uint8_t* p = Level_WaypointList(i, &n);
            for (uint32_t k = 0; p && k < n; k++) sum += p[k * MISSION_WAYPOINT_SIZE + WAYPOINT_CV];
        }
        for (uint32_t i = 0; i < layout.shape_name_count; i++) sum += (uint32_t)std::strlen(Level_ShapeName(i));
        for (uint32_t i = 0; i < layout.message_count; i++) sum += (uint32_t)std::strlen((const char*)Level_Message(i));
        g_sink += sum;
        // An odd input size selects single player, so both modes are reached without using up a
        // byte of the file.
        GameMode.single_player = size & 1;
        Level.mission_shape_base = 30;
        MissionCalls = MissionRoutines{odd, odd, ignore_event, [](DCB*) {}};
        // Objects are created only once their pools exist.
        if (level_CreateServerPools()) Level_CreateObjects();
        Level_ResetRoutines();
        // The globals outlive this input, so the pools, the static count and the mission record
        // are reset before the anchor's memory goes; otherwise the next input would start with
        // stale pointers.
        Server.pools = DcbPoolSet{};
        Level.static_count = 0;
        Mission = MissionRecord{};
    }
    mem_FreeFromAnchor(anchor);
    return 0;
}
