// orfbuild: compiles a mission source into the ".ORF" mission file the game
// loads.
//
//   orfbuild SOURCE.txt OUT.ORF
//
// The source is text, one field a line; "#" starts a comment. A line that
// starts at its first column opens a block with its block word; the
// indented lines after it are the block's fields. Numbers are decimal; positions and heights are
// world units and may have a fraction.
//
//   header                      the mission's header (one, first)
//     region N                  1..6
//     time N                    time of day 1..5 (1 day)
//     campaign N                1-based, as file names count
//     mission N                 1-based
//     stocks A B C              a campaign's first weapon stocks
//     loadout A B C             the default loadout
//   shape NAME                  one of the mission's models, e.g. hangar.pak
//   placement [NAME]            one object; NAME lets triggers refer to it
//     kind start|enemy|friendly|neutral
//     static                    a static object (else an active one)
//     class aircraft|ground|static-ai|base
//     type N                    aircraft type, unit kind or hit-point class
//     group N                   0..127
//     position X Z
//     height H | height ground  above sea level, or on the terrain
//     yaw DEG                   heading in degrees
//     shape NAME                a shape named above
//     slot N                    a player start's slot, 0..15
//     draw N                    draw flags
//     grade N                   created only while N is 0
//     condition cv N set|clear  shown only while the variable is so
//     destroyed N               destroyed-flag index, 0..2047
//     waits | parked | airborne | base-marker
//     route NAME                a route below
//     waypoints NAME            a waypoint list below
//     skill N                   0..3
//     formation N               0..7
//     categories A B C D E F    one byte per target category
//     flags tally bomb-target unseen
//     weapons SHORT LONG BOMBS
//   route NAME                  an AI ground route
//     point X Z [command N] [argument N]
//   waypoints NAME              a waypoint list
//     waypoint X Y Z [command N] [argument N] [patrol] [range N] [cv N set|clear]
//   trigger [NAME]
//     when KIND ID KIND2 ID2 [momentary] [and|or|and-not|extended]
//     extension KIND3 ID3 [and|or|and-not]
//     action KIND ARG1 ARG2 ARG3
//   counter                     a mission counter
//   message KEY SOUND           a radio message: text key and sound name
//
// In "when", "extension" and "action" a number may also be the name of a
// placement (its trigger id) or of a trigger (its index). A condition's
// last word joins it to the next slot; the last slot has none, and a
// trigger holds four slots at most.
//
// Every check the game's loader makes is made here first. Exit code 0, or
// 1 with "file:line: message" on standard error.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/mission.h"
#include "sim/mission_write.h"
#include "sim/proto.h"

namespace {

// Thrown by fail() at the first fault and caught in main(), which prints it as "file:line:
// message". Nothing in between catches it, so a run reports one fault and stops.
struct Failure {
    int line;
    std::string text;
};

// All state of one compile. build() feeds it line by line through parse_Line(), which appends
// records to the image and notes which block is open. Field lines then change the last record of
// that block's section, reached with back(), so a block must be complete before the next one of
// its kind is opened.
struct Builder {
    std::string file;
    MissionImage image;
    bool have_header = false;
    // Each map gives a name's index in its own section of the image. The maps are separate, so a
    // route and a waypoint list may share a name. Unnamed placements and triggers still take an
    // index but get no entry here.
    std::map<std::string, uint32_t> shapes, routes, waypoint_lists, placements, triggers;
    // Source lines of each section's records, for the loader's faults.
    std::vector<int> shape_lines, placement_lines, route_lines, waypoint_lines, trigger_lines, message_lines;
    // Line numbers count from 1, so 0 here means that no such block has been read yet.
    int header_line = 0, counter_line = 0;
    // Names placements refer to, resolved at the end.
    struct Pending {
        // An index, not a pointer: the placements vector may move its records as it grows, so an
        // address kept until the end of the source could dangle.
        uint32_t placement;
        // Byte offset inside the placement record where the resolved list index goes.
        uint32_t offset;
        std::string name;
        // True looks the name up among the routes, false among the waypoint lists.
        bool routes;
        int line;
    };
    std::vector<Pending> pending;
    // Line on which each start slot was claimed, 0 while it is free. The number serves both as the
    // taken mark and as the text of the duplicate message.
    int start_lines[MISSION_START_SLOTS] = {};
    // The block being read.
    enum Kind { NONE, HEADER, PLACEMENT, ROUTE, WAYPOINTS, TRIGGER } block = NONE;
    // Slots filled so far in the open trigger, which is also the index of the slot the next "when"
    // or "extension" line writes.
    uint32_t trigger_slots = 0;
    bool trigger_open = false;  // the last slot joins the next
    int trigger_line = 0;
    // These two cover the placement being read and are reset when a new one opens. The record
    // cannot answer for itself whether a slot was given, because it starts as zeros and slot 0 is
    // valid.
    bool placement_kind = false;
    bool placement_slot = false;
};

// Marked noreturn so that callers such as value() and connective() may end in a call to it without
// returning a value.
[[noreturn]] void fail(int line, const std::string& text) { throw Failure{line, text}; }

// Cuts the line at the first "#", even in the middle of a word, then splits on white space. With
// no "#", find() gives npos and the whole line is kept. A carriage return counts as white space,
// so CR LF sources split the same way. The result is empty for blank and comment lines.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Parses a whole word as a decimal within lo..hi, both ends included. Callers narrow the result to
// a byte or a 16-bit field by a cast, so the range they pass is what keeps that cast from dropping
// bits.
long long number(const std::string& w, int line, long long lo, long long hi, const char* what) {
    char* end = nullptr;
    // A value too big for long long comes back as the type's largest or smallest value, which then
    // fails the range check below.
    long long v = std::strtoll(w.c_str(), &end, 10);
    // strtoll stops at the first character it cannot use, so "12x" leaves end at the "x" and is
    // refused rather than read as 12.
    if (w.empty() || *end) fail(line, std::string(what) + " \"" + w + "\" is not a number");
    if (v < lo || v > hi)
        fail(line, std::string(what) + " " + w + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return v;
}

// World units to 16.16.
int32_t units(const std::string& w, int line, const char* what, double limit = 32767.0) {
    char* end = nullptr;
    double v = std::strtod(w.c_str(), &end);
    if (w.empty() || *end) fail(line, std::string(what) + " \"" + w + "\" is not a number");
    // The test is written as a negated "<=" because strtod accepts "nan", and every comparison
    // with NaN is false; "v > limit" would let it through.
    if (!(std::fabs(v) <= limit)) fail(line, std::string(what) + " " + w + " is beyond " + std::to_string((int)limit));
    // 1.5 becomes 98304. The default limit of 32767 gives 2147418112, which still fits in 32 bits,
    // so raising the limit to 32768 would overflow the result.
    return (int32_t)std::lround(v * 65536.0);
}

// lo and hi count the block or field word itself, while the message counts only the values after
// it: want(w, 2, 2, line) asks for one value. Handlers call it before they index w, so it also
// guards those reads.
void want(const std::vector<std::string>& w, size_t lo, size_t hi, int line) {
    if (w.size() < lo || w.size() > hi) fail(line, "\"" + w[0] + "\" takes " +
                                                       (lo == hi ? std::to_string(lo - 1)
                                                                 : std::to_string(lo - 1) + " to " +
                                                                       std::to_string(hi - 1)) +
                                                       " values");
}

// A number, or the name of a placement or trigger.
long long value(Builder* b, const std::string& w, int line) {
    // Names are tried before numbers, and placements before triggers, so a placement wins over a
    // trigger of the same name. The lookup happens at once, so the name must be defined on an
    // earlier line; a trigger's own name already counts, because it is entered when the block
    // opens.
    auto p = b->placements.find(w);
    if (p != b->placements.end()) return p->second;
    auto t = b->triggers.find(w);
    if (t != b->triggers.end()) return t->second;
    // A leading "-" is let in only so that number() can answer with its range message; no negative
    // value passes the 0..65535 check.
    if (!w.empty() && (std::isdigit((unsigned char)w[0]) || w[0] == '-')) return number(w, line, 0, 65535, "value");
    fail(line, "\"" + w + "\" names no placement or trigger");
}

// Enters a name with the index its record is about to take. emplace() leaves an existing entry
// alone and reports false, which is how a duplicate is found.
void define(std::map<std::string, uint32_t>* names, const std::string& name, uint32_t index, int line,
            const char* what) {
    if (!names->emplace(name, index).second) fail(line, std::string(what) + " \"" + name + "\" is defined twice");
}

// Gives the code stored in a slot's connective byte. A slot that ends its trigger keeps the 0 it
// was created with. 4 is allowed only on a "when" line, so one extension cannot be followed by
// another.
uint8_t connective(const std::string& w, int line, bool extension) {
    if (w == "and") return 1;
    if (w == "or") return 2;
    if (w == "and-not") return 3;
    if (w == "extended" && !extension) return 4;
    fail(line, "\"" + w + "\" joins no conditions");
}

// Fills the next condition slot of the open trigger from a "when" or "extension" line. The checks
// on the previous slot come first, since what may follow depends on the connective it ended with:
// none closes the trigger, 4 demands an extension, and 1 to 3 demand a new "when".
void trigger_Slot(Builder* b, const std::vector<std::string>& w, int line) {
    bool extension = w[0] == "extension";
    // The first slot needs nothing before it. A later one is accepted only if the line before it
    // ended in a joining word, which left trigger_open true.
    if (!b->trigger_open && b->trigger_slots > 0) fail(line, "the condition before this one does not join it");
    if (extension && (b->trigger_slots == 0 || b->image.triggers.back()[TRIGGER_CONDITIONS + (b->trigger_slots - 1) *
                                                                         TRIGGER_CONDITION_SIZE + TCOND_CONNECTIVE] != 4))
        fail(line, "an extension follows only a condition that ends with \"extended\"");
    // The mirror of the check above: after "extended" the next slot must hold the KIND3 ID3 pair,
    // so a plain "when" is refused there.
    if (!extension && b->trigger_slots > 0 &&
        b->image.triggers.back()[TRIGGER_CONDITIONS + (b->trigger_slots - 1) * TRIGGER_CONDITION_SIZE +
                                 TCOND_CONNECTIVE] == 4)
        fail(line, "a condition that ends with \"extended\" is followed by its extension");
    // Must stand before s is computed, or a fifth line would write past the condition area of the
    // record.
    if (b->trigger_slots >= TRIGGER_CONDITION_SLOTS) fail(line, "a trigger holds four condition slots at most");
    // With two slots already filled, this points two condition sizes past TRIGGER_CONDITIONS, at
    // the third slot. The pointer is good only while no trigger is added to the image.
    uint8_t* s = b->image.triggers.back().data() + TRIGGER_CONDITIONS + b->trigger_slots * TRIGGER_CONDITION_SIZE;
    size_t i = 1;
    if (extension) {
        if (w.size() < 3) fail(line, "\"extension\" takes KIND3 ID3");
        s[TCOND_KIND] = (uint8_t)number(w[i++], line, 0, 255, "kind3");
        proto_PutU16(s, TCOND_ID, (uint32_t)value(b, w[i++], line));
    } else {
        if (w.size() < 5) fail(line, "\"when\" takes KIND ID KIND2 ID2");
        s[TCOND_KIND] = (uint8_t)number(w[i++], line, 0, 255, "kind");
        proto_PutU16(s, TCOND_ID, (uint32_t)value(b, w[i++], line));
        s[TCOND_KIND2] = (uint8_t)number(w[i++], line, 0, 255, "kind2");
        proto_PutU16(s, TCOND_ID2, (uint32_t)value(b, w[i++], line));
    }
    // Cleared before the trailing words are read, so that afterwards it tells whether this slot,
    // not the previous one, joins a further slot.
    b->trigger_open = false;
    // i stands just past the fixed values. "momentary" may come before or after the joining word,
    // but only one joining word is taken: "and or" fails on "or" because trigger_open is already
    // true.
    for (; i < w.size(); i++) {
        if (w[i] == "momentary" && !extension) {
            s[TCOND_MOMENTARY] = 1;
        } else if (!b->trigger_open) {
            s[TCOND_CONNECTIVE] = connective(w[i], line, extension);
            b->trigger_open = true;
        } else {
            fail(line, "\"" + w[i] + "\" is not understood");
        }
    }
    // Counted only once the whole line is accepted, since the code above uses the old count as
    // this slot's index.
    b->trigger_slots++;
}

// Runs when another block opens and at the end of the source, the only points where it is known
// that no further slot follows. It reports the line that opened the trigger. A trigger with no
// conditions passes here.
void trigger_Close(Builder* b) {
    if (b->block == Builder::TRIGGER && b->trigger_open)
        fail(b->trigger_line, "the trigger's last condition joins a slot that is not there");
}

// Writes one field line into the newest placement. Fields may come in any order, so rules that tie
// several fields together wait for finish_Placement(). Repeating a field such as "type" overwrites
// the earlier value.
void placement_Field(Builder* b, const std::vector<std::string>& w, int line) {
    uint32_t index = (uint32_t)b->image.placements.size() - 1;
    uint8_t* p = b->image.placements.back().data();
    const std::string& f = w[0];
    if (f == "kind") {
        want(w, 2, 2, line);
        static const std::map<std::string, uint8_t> kinds = {
            {"start", PLACE_KIND_START}, {"enemy", PLACE_KIND_ENEMY}, {"friendly", PLACE_KIND_FRIENDLY},
            {"neutral", PLACE_KIND_NEUTRAL}};
        auto k = kinds.find(w[1]);
        if (k == kinds.end()) fail(line, "kind \"" + w[1] + "\" is not start, enemy, friendly or neutral");
        p[PLACE_KIND] = k->second;
        b->placement_kind = true;
    } else if (f == "static") {
        want(w, 1, 1, line);
        p[PLACE_ACTIVE] = 0;
    } else if (f == "class") {
        want(w, 2, 2, line);
        static const std::map<std::string, uint8_t> classes = {
            {"aircraft", PLACE_CLASS_AIRCRAFT}, {"ground", PLACE_CLASS_GROUND},
            {"static-ai", PLACE_CLASS_STATIC_AI}, {"base", PLACE_CLASS_BASE}};
        auto c = classes.find(w[1]);
        if (c == classes.end()) fail(line, "class \"" + w[1] + "\" is not aircraft, ground, static-ai or base");
        p[PLACE_CLASS] = c->second;
    } else if (f == "type") {
        want(w, 2, 2, line);
        p[PLACE_TYPE] = (uint8_t)number(w[1], line, 0, 255, "type");
    } else if (f == "group") {
        want(w, 2, 2, line);
        p[PLACE_GROUP] = (uint8_t)number(w[1], line, 0, MISSION_GROUPS - 1, "group");
    } else if (f == "position") {
        want(w, 3, 3, line);
        proto_PutI32(p, PLACE_X, units(w[1], line, "x"));
        proto_PutI32(p, PLACE_Z, units(w[2], line, "z"));
    } else if (f == "height") {
        want(w, 2, 2, line);
        if (w[1] == "ground") {
            // -1 is the mark for "on the terrain", which is why a written height below 0 is
            // refused further down: a tiny negative one could otherwise turn into the same value.
            proto_PutI32(p, PLACE_HEIGHT, -1);
        } else {
            // The limit is lower than for positions because the shift below adds four more
            // fraction bits: 2047 becomes 2146435072, just under the 2147483648 where the sign bit
            // begins.
            int32_t h = units(w[1], line, "height", 2047.0);
            if (h < 0) fail(line, "a height below 0 is \"height ground\"");
            // Turns 16 fraction bits into 20, so a height of 100 is stored as 104857600. The shift
            // is done unsigned, then cast back.
            proto_PutI32(p, PLACE_HEIGHT, (int32_t)((uint32_t)h << 4));
        }
    } else if (f == "yaw") {
        want(w, 2, 2, line);
        char* end = nullptr;
        double deg = std::strtod(w[1].c_str(), &end);
        if (*end || !std::isfinite(deg)) fail(line, "yaw \"" + w[1] + "\" is not a number");
        // A full turn is 256 steps, so 90 degrees gives 64. Rounding can reach the full turn:
        // 359.9 gives 256, which the next line wraps to 0.
        long turn = std::lround(deg / 360.0 * 256.0);
        // The remainder of a negative number is negative in C++, so 256 is added before the second
        // remainder: -90 degrees gives -64 and ends as 192.
        p[PLACE_YAW] = (uint8_t)(((turn % 256) + 256) % 256);
    } else if (f == "shape") {
        want(w, 2, 2, line);
        // Unlike routes and waypoint lists, shapes are looked up at once and so have to be defined
        // above the placement.
        auto s = b->shapes.find(w[1]);
        if (s == b->shapes.end()) fail(line, "shape \"" + w[1] + "\" is not named by a shape line above");
        proto_PutU16(p, PLACE_SHAPE, s->second);
    } else if (f == "slot") {
        want(w, 2, 2, line);
        uint32_t s = (uint32_t)number(w[1], line, 0, MISSION_START_SLOTS - 1, "start slot");
        // The table covers the whole source, so the slot is refused whether another placement took
        // it or this one names it a second time.
        if (b->start_lines[s]) fail(line, "start slot " + w[1] + " is taken at line " + std::to_string(b->start_lines[s]));
        b->start_lines[s] = line;
        b->placement_slot = true;
        p[PLACE_SLOT] = (uint8_t)s;
    } else if (f == "draw") {
        want(w, 2, 2, line);
        // The written number is stored one bit up, leaving bit 0 clear: 5 is stored as 10, and the
        // top value 127 as 254, which still fills one byte.
        p[PLACE_DRAW_FLAGS] = (uint8_t)(number(w[1], line, 0, 127, "draw flags") << 1);
    } else if (f == "grade") {
        want(w, 2, 2, line);
        // The mark tells a placement with "grade 0" from one with no grade line, as the grade byte
        // is 0 in both.
        p[PLACE_GRADED] = PLACE_GRADED_MARK;
        p[PLACE_GRADE] = (uint8_t)number(w[1], line, 0, 255, "grade");
    } else if (f == "condition") {
        // This checks the word count and fixed words itself instead of calling want(), so that the
        // message can show both full forms.
        if (w.size() != 4 || w[1] != "cv" || (w[3] != "set" && w[3] != "clear"))
            fail(line, "a condition is \"condition cv N set\" or \"condition cv N clear\"");
        p[PLACE_HAS_CV] = 1;
        p[PLACE_CV] = (uint8_t)number(w[2], line, 0, MISSION_CV_COUNT - 1, "campaign variable");
        // The comparison stores 1 for "clear" and 0 for "set".
        p[PLACE_CV_NEGATE] = w[3] == "clear";
    } else if (f == "destroyed") {
        want(w, 2, 2, line);
        proto_PutU32(p, PLACE_DESTROYED, (uint32_t)number(w[1], line, 0, MISSION_DESTROYED_FLAGS - 1, "destroyed flag"));
    } else if (f == "waits" || f == "parked" || f == "airborne" || f == "base-marker") {
        want(w, 1, 1, line);
        p[f == "waits" ? PLACE_WAITS : f == "parked" ? PLACE_PARKED : f == "airborne" ? PLACE_AIRBORNE
                                                                                        : PLACE_BASE_MARKER] = 1;
    } else if (f == "route" || f == "waypoints") {
        want(w, 2, 2, line);
        bool routes = f == "route";
        // The list may be defined further down, so only the name is kept; build() looks it up
        // after the last line. If the field is repeated, both names must exist and the later one
        // is stored.
        b->pending.push_back({index, routes ? PLACE_ROUTE : PLACE_WAYPOINTS, w[1], routes, line});
    } else if (f == "skill") {
        want(w, 2, 2, line);
        p[PLACE_SKILL] = (uint8_t)number(w[1], line, 0, 3, "skill");
    } else if (f == "formation") {
        want(w, 2, 2, line);
        p[PLACE_FORMATION] = (uint8_t)number(w[1], line, 0, 7, "formation");
    } else if (f == "categories") {
        want(w, 7, 7, line);
        for (int i = 0; i < 6; i++) p[PLACE_CATEGORIES + i] = (uint8_t)number(w[1 + i], line, 0, 255, "category");
    } else if (f == "flags") {
        // The words add up, so "flags tally unseen" stores 5. A bare "flags" line is accepted and
        // changes nothing.
        for (size_t i = 1; i < w.size(); i++) {
            if (w[i] == "tally") p[PLACE_FLAGS] |= 1;
            else if (w[i] == "bomb-target") p[PLACE_FLAGS] |= 2;
            else if (w[i] == "unseen") p[PLACE_FLAGS] |= 4;
            else fail(line, "flag \"" + w[i] + "\" is not tally, bomb-target or unseen");
        }
    } else if (f == "map") {
        // The mission map's marker: "map ICON" shows the object, "ring"
        // adds a range ring round it.
        if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && w[2] != "ring"))
            fail(line, "a map marker is \"map ICON\" or \"map ICON ring\"");
        static const std::map<std::string, uint8_t> icons = {
            {"aircraft", 0}, {"helicopter", 1}, {"ship", 2},      {"primary-target", 3},
            {"truck", 4},    {"gun", 5},        {"missile-site", 6}, {"radar", 7},
            {"building", 8}, {"airfield", 9},   {"bridge", 10},   {"target", 11}};
        auto icon = icons.find(w[1]);
        if (icon == icons.end())
            fail(line, "map marker \"" + w[1] +
                           "\" is not aircraft, helicopter, ship, primary-target, truck, gun, missile-site, radar, "
                           "building, airfield, bridge or target");
        p[PLACE_MAP_ICON] = icon->second;
        // Bit 0 shows the marker and bit 2 adds the ring: "map ship" stores 1, "map ship ring"
        // stores 5.
        p[PLACE_MAP_FLAGS] = (uint8_t)(1u | (w.size() == 3 ? 4u : 0u));
    } else if (f == "weapons") {
        want(w, 4, 4, line);
        for (int i = 0; i < 3; i++) p[PLACE_WEAPONS + i] = (uint8_t)number(w[1 + i], line, 0, 255, "weapon count");
    } else {
        fail(line, "\"" + f + "\" is no field of a placement");
    }
}

void header_Field(Builder* b, const std::vector<std::string>& w, int line) {
    uint8_t* h = b->image.header.data();
    const std::string& f = w[0];
    if (f == "region") {
        want(w, 2, 2, line);
        // Written from 1 but stored from 0, so region 1 becomes 0. The time of day below is stored
        // as written, without this shift.
        h[MHDR_REGION] = (uint8_t)(number(w[1], line, 1, MISSION_REGIONS, "region") - 1);
    } else if (f == "time") {
        want(w, 2, 2, line);
        h[MHDR_TIME_OF_DAY] = (uint8_t)number(w[1], line, 1, MISSION_TIMES_OF_DAY, "time of day");
    } else if (f == "campaign" || f == "mission") {
        want(w, 2, 2, line);
        // The campaign and mission numbers are also stored one lower than written. The field word
        // doubles as the name in the error message.
        proto_PutU32(h, f == "campaign" ? MHDR_CAMPAIGN : MHDR_MISSION,
                     (uint32_t)(number(w[1], line, 1, 99, f.c_str()) - 1));
    } else if (f == "stocks" || f == "loadout") {
        want(w, 4, 4, line);
        for (int i = 0; i < 3; i++)
            h[(f == "stocks" ? MHDR_STOCKS : MHDR_LOADOUT) + i] = (uint8_t)number(w[1 + i], line, 0, 255, f.c_str());
    } else {
        fail(line, "\"" + f + "\" is no field of the header");
    }
}

// Reads one line of a route or waypoint list; the open block decides which. Both take leading
// coordinates and then optional words in any order. "patrol", "range" and "cv" are known only to
// waypoints, so on a route they end in the "not understood" message.
void point_Line(Builder* b, const std::vector<std::string>& w, int line) {
    bool waypoint = b->block == Builder::WAYPOINTS;
    if (w[0] != (waypoint ? "waypoint" : "point"))
        fail(line, "\"" + w[0] + "\" is no line of a " + (waypoint ? "waypoint list" : "route"));
    size_t coords = waypoint ? 3 : 2;
    if (w.size() < 1 + coords) fail(line, waypoint ? "\"waypoint\" takes X Y Z" : "\"point\" takes X Z");
    int32_t c[3] = {};
    for (size_t i = 0; i < coords; i++) c[i] = units(w[1 + i], line, "coordinate");
    uint16_t command = 0, argument = 0;
    uint8_t patrol = 0, range = 0, cv_type = 0, cv = 0;
    for (size_t i = 1 + coords; i < w.size(); i++) {
        // Takes the value after an option word and moves the loop's own i onto it, so the loop
        // does not read the value as another option. In "waypoint 10 0 20 cv 5 set", "cv" is word
        // 4; two calls take words 5 and 6, and the loop ends at 7.
        auto next = [&](const char* what) -> const std::string& {
            if (i + 1 >= w.size()) fail(line, std::string("\"") + what + "\" wants a value");
            return w[++i];
        };
        if (w[i] == "command") command = (uint16_t)number(next("command"), line, 0, 65535, "command");
        else if (w[i] == "argument") argument = (uint16_t)number(next("argument"), line, 0, 65535, "argument");
        else if (waypoint && w[i] == "patrol") patrol = 1;
        else if (waypoint && w[i] == "range") range = (uint8_t)number(next("range"), line, 0, 3, "range mode");
        else if (waypoint && w[i] == "cv") {
            cv = (uint8_t)number(next("cv"), line, 0, MISSION_CV_COUNT - 1, "campaign variable");
            const std::string& state = next("cv");
            if (state != "set" && state != "clear") fail(line, "a waypoint's cv is \"set\" or \"clear\"");
            // 0 stays for a waypoint without a condition, which is why "set" is 1 and "clear" 2
            // here, unlike the separate negate byte of a placement.
            cv_type = state == "set" ? 1 : 2;
        } else fail(line, "\"" + w[i] + "\" is not understood");
    }
    if (waypoint) {
        MissionWaypointBytes p = Mission_Waypoint(c[0], c[1], c[2], command, argument);
        p[WAYPOINT_PATROL] = patrol;
        p[WAYPOINT_RANGE] = range;
        p[WAYPOINT_CV_TYPE] = cv_type;
        p[WAYPOINT_CV] = cv;
        b->image.waypoint_lists.back().push_back(p);
    } else {
        b->image.routes.back().push_back(Mission_RoutePoint(c[0], c[1], command, argument));
    }
}

// Checks what can be judged only when all fields of a placement are in. It does nothing unless a
// placement is the open block, so callers need not test that first. Faults are reported at the
// line that opened the placement.
void finish_Placement(Builder* b) {
    if (b->block != Builder::PLACEMENT) return;
    int line = b->placement_lines.back();
    const MissionPlacementBytes& p = b->image.placements.back();
    if (!b->placement_kind) fail(line, "the placement has no kind");
    // The slot is demanded only of active starts; a start marked "static" may go without one.
    if (p[PLACE_ACTIVE] && p[PLACE_KIND] == PLACE_KIND_START && !b->placement_slot)
        fail(line, "a player start has no slot");
    if (p[PLACE_CLASS] == PLACE_CLASS_STATIC_AI && p[PLACE_TYPE] >= MISSION_STATIC_HP_CLASSES)
        fail(line, "a static-ai object's type is a hit-point class 0..5");
}

// Handles one non-empty line. Indented lines go to the open block's handler and return; others
// close the open block and start a new one. w must hold at least one word.
void parse_Line(Builder* b, const std::vector<std::string>& w, bool indented, int line) {
    const std::string& k = w[0];
    bool block_word = k == "header" || k == "shape" || k == "placement" || k == "route" || k == "waypoints" ||
                      k == "trigger" || k == "counter" || k == "message";
    if (!indented && !block_word) fail(line, "\"" + k + "\" is no block word (fields are indented)");
    // Indentation alone decides, not the word: "shape", "route" and "waypoints" are block words at
    // the first column and fields of a placement when indented.
    bool opens = !indented;
    if (!opens) {
        switch (b->block) {
            case Builder::HEADER: return header_Field(b, w, line);
            case Builder::PLACEMENT: return placement_Field(b, w, line);
            case Builder::ROUTE:
            case Builder::WAYPOINTS: return point_Line(b, w, line);
            case Builder::TRIGGER:
                if (k == "when" || k == "extension") return trigger_Slot(b, w, line);
                if (k == "action") {
                    want(w, 5, 5, line);
                    uint8_t* t = b->image.triggers.back().data();
                    proto_PutU16(t, TRIGGER_ACTION, (uint32_t)number(w[1], line, 0, 65535, "action"));
                    // The three arguments are 16-bit values side by side, hence the step of two
                    // bytes from TRIGGER_ARG1.
                    for (int i = 0; i < 3; i++) proto_PutU16(t, TRIGGER_ARG1 + 2 * i, (uint32_t)value(b, w[2 + i], line));
                    return;
                }
                fail(line, "\"" + k + "\" is no line of a trigger");
            case Builder::NONE: fail(line, "\"" + k + "\" stands outside any block");
        }
    }
    // Both closing checks need the block kind and the last record as they were, so they run before
    // block is reset and before anything is appended.
    finish_Placement(b);
    trigger_Close(b);
    // Shape, counter and message lines leave this as it is, so an indented line after one of them
    // is reported as standing outside any block.
    b->block = Builder::NONE;
    if (k == "header") {
        want(w, 1, 1, line);
        if (b->have_header) fail(line, "a second header (the first is at line " + std::to_string(b->header_line) + ")");
        b->have_header = true;
        b->header_line = line;
        b->block = Builder::HEADER;
    } else if (k == "shape") {
        want(w, 2, 2, line);
        // The length must stay below the field size, not equal it, so at least one byte is left
        // over after the name.
        if (w[1].size() >= MISSION_SHAPE_NAME_SIZE) fail(line, "shape name \"" + w[1] + "\" is longer than 15 characters");
        define(&b->shapes, w[1], (uint32_t)b->image.shapes.size(), line, "shape");
        b->image.shapes.push_back(w[1]);
        b->shape_lines.push_back(line);
    } else if (k == "placement") {
        want(w, 1, 2, line);
        if (b->image.placements.size() >= MISSION_MAX_PLACEMENTS) fail(line, "more than 500 placements");
        // The name gets the size of the vector before the push, which is the index the new record
        // is about to take. Shapes, lists and triggers below follow the same order.
        if (w.size() == 2) define(&b->placements, w[1], (uint32_t)b->image.placements.size(), line, "placement");
        // Starts as all zeros, with only the active byte set; the "static" field is what clears it
        // again.
        MissionPlacementBytes p{};
        p[PLACE_ACTIVE] = 1;
        b->image.placements.push_back(p);
        b->placement_lines.push_back(line);
        b->placement_kind = false;
        b->placement_slot = false;
        b->block = Builder::PLACEMENT;
    } else if (k == "route" || k == "waypoints") {
        want(w, 2, 2, line);
        bool routes = k == "route";
        define(routes ? &b->routes : &b->waypoint_lists, w[1],
               (uint32_t)(routes ? b->image.routes.size() : b->image.waypoint_lists.size()), line,
               routes ? "route" : "waypoint list");
        // The record and its source line are appended together, because fault_Line() uses a
        // record's index to find its line. Every section with a line vector depends on the two
        // staying in step.
        if (routes) b->image.routes.emplace_back(), b->route_lines.push_back(line);
        else b->image.waypoint_lists.emplace_back(), b->waypoint_lines.push_back(line);
        b->block = routes ? Builder::ROUTE : Builder::WAYPOINTS;
    } else if (k == "trigger") {
        want(w, 1, 2, line);
        if (w.size() == 2) define(&b->triggers, w[1], (uint32_t)b->image.triggers.size(), line, "trigger");
        b->image.triggers.emplace_back();
        b->trigger_lines.push_back(line);
        b->trigger_slots = 0;
        b->trigger_open = false;
        b->trigger_line = line;
        b->block = Builder::TRIGGER;
    } else if (k == "counter") {
        want(w, 1, 1, line);
        b->image.counters.emplace_back();
        // Only the first counter's line is kept, and a fault in any counter is reported there.
        if (!b->counter_line) b->counter_line = line;
    } else if (k == "message") {
        want(w, 3, 3, line);
        if (w[1].size() >= MISSION_MESSAGE_KEY_SIZE) fail(line, "message key \"" + w[1] + "\" is longer than 31 characters");
        if (w[2].size() >= MISSION_MESSAGE_SOUND_SIZE)
            fail(line, "sound name \"" + w[2] + "\" is longer than 15 characters");
        if (b->image.messages.size() >= 65535) fail(line, "more than 65535 messages");
        b->image.messages.push_back({w[1], w[2]});
        b->message_lines.push_back(line);
    }
}

// The source line of the record a loader fault names.
int fault_Line(const Builder& b, const MissionFault& f) {
    // Picks the line of the faulty record. If the record number is out of range it falls back to
    // the section's first line, and for an empty section to the header's line.
    auto at = [&](const std::vector<int>& lines) {
        return f.record < lines.size() ? lines[f.record] : lines.empty() ? b.header_line : lines.front();
    };
    switch (f.section) {
        case MSEC_SHAPES: return at(b.shape_lines);
        case MSEC_PLACEMENTS: return at(b.placement_lines);
        case MSEC_ROUTES: return at(b.route_lines);
        case MSEC_WAYPOINTS: return at(b.waypoint_lines);
        case MSEC_TRIGGERS: return at(b.trigger_lines);
        case MSEC_COUNTERS: return b.counter_line ? b.counter_line : b.header_line;
        case MSEC_MESSAGES: return at(b.message_lines);
        // Faults in the remaining sections have no block of their own to point at, so the header's
        // line stands in.
        default: return b.header_line;
    }
}

// Runs the whole compile: reads the lines, closes the last block, fills in the list names, writes
// the image to bytes and puts those through the loader's check. Bytes are returned only if every
// step passes; otherwise a Failure is thrown.
std::vector<uint8_t> build(Builder* b, std::istream& in) {
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        // Counted before blank and comment lines are skipped, so that messages give the line as an
        // editor shows it.
        line++;
        std::vector<std::string> w = split(text);
        if (w.empty()) continue;
        // text[0] can be read because a line that gave a word is not empty. A blank line never
        // gets here, so it does not close the open block.
        parse_Line(b, w, text[0] == ' ' || text[0] == '\t', line);
    }
    // No further block word comes to close the last block, so its checks are made here.
    finish_Placement(b);
    trigger_Close(b);
    if (!b->have_header) fail(line ? line : 1, "the source has no header");
    for (const Builder::Pending& p : b->pending) {
        const auto& names = p.routes ? b->routes : b->waypoint_lists;
        auto n = names.find(p.name);
        if (n == names.end())
            fail(p.line, std::string(p.routes ? "route" : "waypoint list") + " \"" + p.name + "\" is not defined");
        // The index is stored in a single byte. The limit applies only to lists that a placement
        // names, so a source may hold more of them: index 255 passes, 256 is refused.
        if (n->second > 255) fail(p.line, "\"" + p.name + "\" is past the 256 lists a placement can name");
        b->image.placements[p.placement][p.offset] = (uint8_t)n->second;
    }
    // The pending names have to be filled in before this, since the bytes are made from the image
    // as it stands now.
    std::vector<uint8_t> bytes = Mission_Write(b->image);
    MissionFault fault;
    // The check runs on the finished bytes, not on the image, so it sees what will be in the file.
    // Its fault names a section and record, which fault_Line() turns back into a source line.
    if (!Level_CheckMission(bytes.data(), (uint32_t)bytes.size(), nullptr, &fault)) fail(fault_Line(*b, fault), fault.text);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: orfbuild SOURCE.txt OUT.ORF\n");
        return 1;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    Builder b;
    b.file = argv[1];
    std::vector<uint8_t> bytes;
    try {
        bytes = build(&b, in);
    } catch (const Failure& f) {
        std::fprintf(stderr, "%s:%d: %s\n", argv[1], f.line, f.text.c_str());
        return 1;
    }
    // Opened only after build() has succeeded, because "wb" empties an existing file; a source
    // with a fault leaves the previous output as it was.
    std::FILE* out = std::fopen(argv[2], "wb");
    // fclose() is part of the test because buffered bytes may reach the disk only then, so a full
    // disk can show up there after fwrite() has reported success.
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
