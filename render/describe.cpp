// Descriptions of a waypoint's AI command: one line of the game's texts
// for the HUD's waypoint information and for the mission map.
//
// Texts: 0 a hidden command, k the command kind k itself, 6..8 formats
// filled with a placement's name (6), an aircraft group's name (7, text
// 27 + group) or a ground group's name (8, text 90 + group).
#include <cstring>

#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "render/pages.h"
#include "sim/campaign.h"
#include "sim/game.h"
#include "sim/mission.h"
#include "sim/proto.h"
#include "sim/relations.h"

namespace {

enum : uint32_t {
    KIND_PLACEMENT = 6,
    KIND_AIR_GROUP = 7,
    KIND_GROUND_GROUP = 8,
    KIND_LAST = 8,  // kinds past this have no text of their own
};
constexpr int32_t kTextHidden = 0, kTextAirGroup = 27, kTextGroundGroup = 90;

const char* text_Of(int32_t n) {
    const StringTableEntry* e = Game.text_table ? StrTab_Entry(n, Game.text_table) : nullptr;
    return e && e->text ? e->text : "";
}

// The format of kind with a name put in.
const char* describe_With(uint32_t kind, const char* name) {
    Str_Format(text_Of((int32_t)kind), TextScratch[0], TEXT_SCRATCH_SIZE, name);
    return TextScratch[0];
}

const char* describe_Plain(int32_t text) {
    Str_Format("%s", TextScratch[0], TEXT_SCRATCH_SIZE, text_Of(text));
    return TextScratch[0];
}

// A group number names one of 128 groups of the mission.
const char* group_Name(int32_t base, uint32_t group) { return group < 128 ? text_Of(base + (int32_t)group) : ""; }

}  // namespace

const char* Hud_DescribeWaypoint(const uint8_t* command) {
    TextScratch[0][0] = 0;
    if (!command) return TextScratch[0];
    if (campaign_IsEntryHidden(command)) return describe_Plain(kTextHidden);
    const uint32_t kind = proto_U16(command, WAYPOINT_COMMAND);
    const uint32_t arg = proto_U16(command, WAYPOINT_ARGUMENT);
    switch (kind) {
    case KIND_PLACEMENT:
        Target_PlacementName(arg, TextScratch[1], TEXT_SCRATCH_SIZE);
        return describe_With(kind, TextScratch[1]);
    case KIND_AIR_GROUP: return describe_With(kind, group_Name(kTextAirGroup, arg));
    case KIND_GROUND_GROUP: return describe_With(kind, group_Name(kTextGroundGroup, arg));
    default: return describe_Plain(kind <= KIND_LAST ? (int32_t)kind : kTextHidden);
    }
}

const char* Hud_DescribePlacementGroup(const uint8_t* command) {
    TextScratch[0][0] = 0;
    if (!command) return TextScratch[0];
    const uint8_t* placement = Level_Placement(proto_U16(command, WAYPOINT_ARGUMENT));
    const char* name = "";
    if (placement) {
        const uint32_t group = placement[PLACE_GROUP];
        if (placement[PLACE_CLASS] == PLACE_CLASS_AIRCRAFT) name = group_Name(kTextAirGroup, group);
        else if (placement[PLACE_CLASS] == PLACE_CLASS_STATIC_AI) name = group_Name(kTextGroundGroup, group);
    }
    // The name is copied first: the format goes into the same scratch.
    Str_Format("%s", TextScratch[1], TEXT_SCRATCH_SIZE, name);
    return describe_With(KIND_PLACEMENT, TextScratch[1]);
}

const char* Hud_DescribeAiCommand(const uint8_t* command) {
    if (command && proto_U16(command, WAYPOINT_COMMAND) == KIND_PLACEMENT) return Hud_DescribePlacementGroup(command);
    return Hud_DescribeWaypoint(command);
}
