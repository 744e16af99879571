// The six display pages of the cockpit and the map scopes' pieces.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/draw/circle.h"
#include "engine/draw/font.h"
#include "engine/draw/textfmt.h"
#include "engine/files/strtab.h"
#include "engine/math/atan.h"
#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "engine/system/app.h"
#include "engine/system/sysmgr.h"
#include "render/camera.h"
#include "render/cockpit_local.h"
#include "render/hud.h"
#include "render/render.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"
#include "sim/proto.h"
#include "sim/relations.h"
#include "sim/weapons.h"

namespace {

constexpr int32_t kQuarterTurn = 0x800000;
// A twelfth of the 0x2000000 turn, rounded down: twelve of them fall 8 steps short, far less than
// a pixel on the compass.
constexpr int32_t kTwelfthTurn = 0x2AAAAA;
// More objects than any list holds: a list that runs on is cut here.
constexpr int32_t kMaxListWalk = 4096;
// Bounds the walk over the waypoint records, whatever count the aircraft carries.
constexpr uint32_t kMaxRoute = 255;
constexpr uint32_t kWaypointSize = 20;

// Side flags.
enum : uint8_t { SIDE_PLAYER = 2, SIDE_ENEMY = 4, SIDE_FRIEND = 8, SIDE_VARIANT = 0x10, SIDE_NEUTRAL = 0x20 };
// State flags as the scopes read them.
enum : uint8_t { STATE_AIRBORNE = 1, STATE_GROUND = 2, STATE_SAM = 4, STATE_WEAPON = 8 };

// The dispenser's flares (0) and chaff (1), at most three digits.
int32_t decoys_Left(int32_t which) {
    // The cap keeps the number within the three columns of the "%3d" that the radar and stores
    // pages print it with.
    return (int32_t)std::min<uint32_t>(which == 0 ? WeaponBay.flares : WeaponBay.chaff, 999);
}

uint8_t white() { return cockpit_Colour(RENDER_WHITE); }
uint8_t cyan() { return cockpit_Colour(RENDER_CYAN); }
uint8_t black() { return cockpit_Colour(RENDER_BLACK); }
uint8_t red() { return cockpit_Colour(RENDER_RED); }
uint8_t yellow() { return cockpit_Colour(RENDER_YELLOW); }
uint8_t light_green() { return cockpit_Colour(RENDER_LIGHT_GREEN); }

// The page's background over its clip rectangle (the small panels keep
// their shaded backdrop).
void page_Background(uint32_t index) {
    // The small panels leave here without painting, so their pages draw straight over what is
    // already in the frame.
    if (CockpitState.panel) return;
    // The clip rectangle's right and bottom edges are exclusive and the fill's are inclusive,
    // hence the less one. The mask keeps the index inside the eight backgrounds.
    cockpit_FillRect(Viewport.clip[0], Viewport.clip[1], Viewport.clip[2] - 1, Viewport.clip[3] - 1,
                     CockpitState.background[index & 7]);
}

// Position of a text's entry, as page coordinates.
int32_t entry_X(int32_t number) {
    // With no text table or no such entry the position falls back to 0, so the text lands at the
    // page's edge and nothing is read through a null pointer.
    const StringTableEntry* e = Game.text_table ? StrTab_Entry(number, Game.text_table) : nullptr;
    return cockpit_Scale(e ? e->x : 0);
}
int32_t entry_Y(int32_t number) {
    const StringTableEntry* e = Game.text_table ? StrTab_Entry(number, Game.text_table) : nullptr;
    return cockpit_Scale(e ? e->y : 0);
}

// What every turned part of a scope subtracts from its own angle. A north-up map gives 0, so
// symbols and marks keep their world heading there.
int32_t own_Yaw() {
    const DCB* a = CockpitState.aircraft;
    return CockpitState.north_up || !a ? 0 : a->yaw;
}

// The failure line: what pages 3 to 6 show while the displays are out.
bool page_FailureLine(uint32_t page) {
    // A true result tells the page to stop: the line stands in for everything it would have drawn
    // over its background.
    if (!cockpit_Damaged(DAMAGE_DISPLAYS)) return false;
    CockpitStateRecord& s = CockpitState;
    // The line moves once for each page drawn, not by the clock, and the pages share one position.
    // Page 3 takes speed 0 and page 6 speed 3; the added 4 keeps the line moving at speed 0.
    s.failure_y += s.failure_speed[(page - 3) & 3] + 4;
    // Stepping back by 450 rather than to a fixed row keeps the overshoot: 468 plus 4 is 472,
    // which becomes 22.
    if (s.failure_y > 470) s.failure_y -= 450;
    const int32_t y = s.failure_y;
    const uint8_t dark = cockpit_Colour(RENDER_DARK_GREEN);
    Line_Draw(10, y, 620, y, dark);
    Line_Draw(10, y + 1, 620, y + 1, light_green());
    Line_Draw(10, y + 2, 620, y + 2, dark);
    return true;
}

// ---- Contacts ------------------------------------------------------------------

uint8_t side_Colour(uint8_t side) {
    // The order decides when several flags are set: neutral wins over enemy, and enemy over
    // friend. The variant flag alters just the last two, so 0x14 gives purple and 0x18 yellow.
    if (side & SIDE_NEUTRAL) return cyan();
    if (side & SIDE_ENEMY) return side & SIDE_VARIANT ? cockpit_Colour(RENDER_PURPLE) : red();
    if (side & SIDE_FRIEND) return side & SIDE_VARIANT ? yellow() : light_green();
    return cyan();
}

// Unlike side_Colour this tests friend before enemy and ignores the variant flag, so a ground
// object with both sides set shows as a friend.
uint8_t ground_Colour(uint8_t side) {
    if (side & SIDE_NEUTRAL) return cyan();
    if (side & SIDE_FRIEND) return light_green();
    if (side & SIDE_ENEMY) return red();
    return cyan();
}

// The place in the radar's contact list, or -1 when it is not there. The pages print it plus one,
// so a contact carries the same number on the scope, the missile scale and the altitude scale.
int32_t radar_Index(const DCB* o) {
    const uint32_t n = std::min(RadarContacts.count, RADAR_CONTACTS);
    for (uint32_t i = 0; i < n; i++)
        if (RadarContacts.contacts[i] == o) return (int32_t)i;
    return -1;
}

// The radar sees it: the side alert link, or the radar on and the object
// inside the radar's cone.
bool radar_Sees(const DCB* o) {
    // The link flag lets any object through without a look at the radar. Without it, a missing
    // aircraft or a radar_mode of 0 hides the object, and draw_Aircraft then draws it just when it
    // is the target.
    if (OwnAircraft.link_flag) return true;
    const DcbPlayer* p = cockpit_Aircraft();
    if (!p || !p->radar_mode) return false;
    return !Target_LineOfSight(p, o) && Target_InViewCone(p, o);
}

void draw_Aircraft(const DCB* o, int32_t x, int32_t y, bool is_target) {
    if (!radar_Sees(o) && !is_target) return;
    const uint8_t colour = o->identified ? side_Colour(o->side_flags) : CockpitState.unidentified_colour;
    // The heading relative to the map: on a scope turned with the aircraft, a contact flying the
    // same way as the own aircraft gets 0 and points up the page.
    const int32_t a = fx_Sub(o->yaw, own_Yaw());
    // Turns a point given in layout units, across and along the contact's heading, and moves it to
    // the contact. Along is negated because rows count downwards while ahead is up.
    auto at = [&](int32_t across, int32_t along, int32_t* px, int32_t* py) {
        cockpit_Turn(cockpit_Scale(across), cockpit_Scale(-along), a, px, py);
        *px += x;
        *py += y;
    };
    if (cockpit_FullPage()) {
        // The white disc goes down first and is one unit larger than the contact's disc, so it
        // remains as a rim around the symbol.
        if (is_target) cockpit_Disc(x, y, cockpit_Scale(4), white());
        int32_t x0, y0, x1, y1, x2, y2, x3, y3;
        // The shape tells the kind apart as well as the colour: a square of two triangles for an
        // unidentified contact, a triangle pointing along its heading for an enemy, a disc for the
        // rest.
        if (!o->identified) {
            at(-3, 3, &x0, &y0);
            at(3, 3, &x1, &y1);
            at(3, -3, &x2, &y2);
            at(-3, -3, &x3, &y3);
            cockpit_FillTriangle(x0, y0, x1, y1, x2, y2, colour);
            cockpit_FillTriangle(x0, y0, x2, y2, x3, y3, colour);
        } else if (o->side_flags & SIDE_ENEMY) {
            at(0, 3, &x0, &y0);
            at(3, -3, &x1, &y1);
            at(-3, -3, &x2, &y2);
            cockpit_FillTriangle(x0, y0, x1, y1, x2, y2, colour);
        } else {
            cockpit_Disc(x, y, cockpit_Scale(3), colour);
        }
        // The line ahead grows with speed: a speed of 0x10000, about 378 knots, gives 6 layout
        // units. The clamp stops a negative speed from drawing it backwards and a huge one from
        // running far off the page.
        const int32_t len = (int32_t)(((int64_t)o->speed * 3) >> 15);
        at(0, std::clamp(len, 0, 400), &x0, &y0);
        Line_Draw(x, y, x0, y0, colour);
    } else {
        int32_t x0, y0, x1, y1;
        // Small pages get a plain stick with a crossbar, as the filled shapes and numbers are kept
        // for the full page.
        at(0, 8, &x0, &y0);
        Line_Draw(x, y, x0, y0, colour);
        at(-4, 0, &x0, &y0);
        at(4, 0, &x1, &y1);
        Line_Draw(x0, y0, x1, y1, colour);
    }
    const DcbPlayer* p = cockpit_Aircraft();
    const int32_t index = radar_Index(o);
    // With lock_mode 0 each listed contact is ringed; in other modes the ring is left to the
    // target, which gets it even when the radar list does not hold it. A number needs a list
    // index, so such a target has none.
    if ((p && p->lock_mode == 0 && index >= 0) || is_target) {
        cockpit_Circle(x, y, cockpit_Scale(4), is_target ? white() : cyan());
        if (cockpit_FullPage() && index >= 0) {
            char n[8];
            Str_Format("%d", n, sizeof n, index + 1);
            cockpit_DrawCentred(n, LFONT_SMALL, x, y - cockpit_Scale(4) - 9, is_target ? black() : white());
        }
    }
    if (CockpitState.north_up) {
        char name[TEXT_SCRATCH_SIZE], line[TEXT_SCRATCH_SIZE];
        Target_ObjectName(o, name, sizeof name);
        Str_Format("~0%s", line, sizeof line, name);
        cockpit_DrawCentred(line, LFONT_ARIAL11, x, y + cockpit_Scale(5), yellow(), black());
    }
}

void draw_Sam(const DCB* o, int32_t x, int32_t y) {
    const DcbPlayer* p = cockpit_Aircraft();
    // Every site is drawn with the own aircraft's radar_range, a 16.16 factor on 3800 world units,
    // and with 1.0 when there is no aircraft.
    const int32_t range = p ? p->radar_range : 0x10000;
    const int64_t whole = ((int64_t)3800 * range) >> 16;
    // Whole units times map_scale need a shift of 16 to become pixels, where 16.16 distances need
    // 32. With factor 1.0 and a map_scale of 0x800, 3800 units give a radius of 118. The cap
    // bounds the circle at high zoom.
    const int32_t r = (int32_t)std::min<int64_t>((whole * CockpitState.map_scale) >> 16, 2000);
    const uint8_t colour = o->side_flags & SIDE_FRIEND ? cyan() : red();
    cockpit_Circle(x, y, r, colour);
    cockpit_Circle(x, y, 2, colour);
}

void draw_Contact(const DCB* o, bool is_target) {
    int32_t x, y;
    if (!cockpit_Project(o->position, &x, &y)) return;
    const uint8_t state = o->state_flags;
    // The first matching state wins, so an object flagged both SAM and ground gets the range
    // circle and not the small ground mark. One with none of the four flags draws nothing.
    if (state & STATE_SAM) {
        draw_Sam(o, x, y);
    } else if (state & STATE_AIRBORNE) {
        draw_Aircraft(o, x, y, is_target);
    } else if (state & STATE_GROUND) {
        cockpit_Circle(x, y, 2, ground_Colour(o->side_flags));
        if (is_target) cockpit_Circle(x, y, 3, white());
    } else if (state & STATE_WEAPON) {
        // The line first, so that the missile's own pixel stays white.
        if (CockpitState.aircraft && o->target == CockpitState.aircraft) {
            int32_t ox, oy;
            if (cockpit_Project(CockpitState.aircraft->position, &ox, &oy)) Line_Draw(x, y, ox, oy, red());
        }
        cockpit_FillRect(x, y, x, y, white());
    }
}

void contacts_FromList(DCB* head) {
    const DCB* own = CockpitState.aircraft;
    const DCB* target = own ? own->target : nullptr;
    int32_t walked = 0;
    for (DCB* o = head; o && walked < kMaxListWalk; o = o->active_next, walked++) {
        // The target is left out here because Cockpit_DrawContacts draws it after both lists,
        // which puts it on top of the others and keeps it from being drawn twice.
        if (o == own || o == target) continue;
        // An object needs a bit in common with both masks. With the navigation page's 0x01 and
        // 0x0E, an airborne enemy passes and a weapon of the same side does not.
        if (!(o->state_flags & CockpitState.state_mask) || !(o->side_flags & CockpitState.side_mask)) continue;
        draw_Contact(o, false);
    }
}

// A missing list comes back with a count of 0, so callers can loop without testing the pointer.
// The count is also held to the size of the list.
DCB* const* level_List(uint32_t which, uint32_t* count) {
    *count = Level.level_lists[which] ? std::min(Level.level_list_counts[which], LEVEL_LIST_OBJECTS) : 0;
    return Level.level_lists[which];
}

// ---- Compass -------------------------------------------------------------------

const char* const kCardinal[12] = {"N", "", "", "E", "", "", "S", "", "", "W", "", ""};
// Headings in tens of degrees, one label for each twelfth of a turn: index 4 is 120 degrees and
// reads 12.
const char* const kFullCompass[12] = {"N", "03", "06", "E", "12", "15", "S", "21", "24", "W", "30", "33"};

void draw_Compass(int32_t compass_radius, const char* const* labels) {
    if (!cockpit_FullPage()) return;
    const int32_t limit = cockpit_Scale(compass_radius);
    const int32_t distances[4] = {59280, 29640, 15200, 7600};
    int32_t r = 0;
    // Takes the first, and so the largest, distance whose halved radius fits the limit. With a
    // map_scale of 0x800 and a limit of 240 pixels the radii run 926, 463, 237, and 237 is kept.
    // If none fits, the last one stays.
    for (int32_t d : distances) {
        r = (int32_t)((((int64_t)d * CockpitState.map_scale) >> 16) / 2);
        if (r <= limit) break;
    }
    const int32_t cx = CockpitState.centre_x, cy = CockpitState.centre_y;
    for (int32_t i = 0; i < 12; i++) {
        // Taking off the own heading puts the mark for the current course at the top: at a yaw of
        // 0x800000 the fourth mark, E, comes within a few steps of angle 0.
        const int32_t a = fx_Sub(i * kTwelfthTurn, own_Yaw());
        int32_t x0, y0, x1, y1, lx, ly;
        cockpit_Turn(0, -r, a, &x0, &y0);
        cockpit_Turn(0, -(r - 6), a, &x1, &y1);
        Line_Draw(cx + x1, cy + y1, cx + x0, cy + y0, white());
        // Unnamed marks keep their tick and get no text.
        if (labels[i][0]) {
            cockpit_Turn(0, -(r - 10), a, &lx, &ly);
            // The label is centred on its row by half the height of the N glyph, or by nothing
            // when the font has no glyphs loaded.
            const int32_t h = FlightFonts[LFONT_SMALL].glyphs ? FlightFonts[LFONT_SMALL].glyphs[(uint8_t)'N'].height : 0;
            cockpit_DrawCentred(labels[i], LFONT_SMALL, cx + lx, cy + ly - h / 2, white());
        }
    }
}

// ---- Data blocks ------------------------------------------------------------------

void draw_TargetBlock(int32_t page_x, int32_t page_y) {
    const DCB* own = CockpitState.aircraft;
    const DCB* t = own ? own->target : nullptr;
    // An unidentified target gives no data at all, not even its name.
    if (!cockpit_FullPage() || !t || !t->identified) return;
    int32_t x = cockpit_Scale(page_x), y = cockpit_Scale(page_y);
    char line[TEXT_SCRATCH_SIZE];
    auto put = [&](const char* text) {
        cockpit_DrawText(text, LFONT_SMALL, x, y, white());
        // The step is taken after a line is drawn, so a line whose format text is missing leaves
        // no gap.
        y += 8;
    };
    Target_ObjectName(t, line, sizeof line);
    put(line);
    // One world unit is 16 feet, so a 16.16 height shifted by 12 is in feet. The page prints
    // thousands and hundreds: 16450 shows as 16.4.
    const int32_t feet = t->position[1] >> 12;
    const int64_t dx = (int64_t)t->position[0] - own->position[0], dz = (int64_t)t->position[2] - own->position[2];
    // The squares are taken as doubles because two far corners of the world differ by up to 32
    // bits, whose square would not fit in 64.
    const double dist = std::sqrt((double)dx * dx + (double)dz * dz);
    // A speed of 0x10000 comes out as 378 knots, and the next line makes it 6 tenths of Mach,
    // printed 0.6, counting 610 knots to Mach 1.
    const int32_t knots = (int32_t)((((int64_t)t->speed << 4) * 0x17AF28) >> 32);
    const int32_t mach10 = knots * 10 / 610;
    // An enemy gets height, bearing, distance, Mach number and closure; a friend just height and
    // Mach number. Targets of neither side show the name alone.
    if (t->side_flags & SIDE_ENEMY) {
        if (const char* f = cockpit_Text(0xF9)) Str_Format(f, line, sizeof line, feet / 1000, feet % 1000 / 100), put(line);
        const int32_t bearing = Target_Heading(own, t) & 0x1FFFFFF;
        // The shift by 9 brings the turn down to 16 bits, so that times 360 it fits easily:
        // 0x800000 becomes 0x4000 and then 90 degrees.
        if (const char* f = cockpit_Text(0xFA)) Str_Format(f, line, sizeof line, ((bearing >> 9) * 360) >> 16), put(line);
        // A nautical mile is 380 world units of 16 feet, so 3800 units print as 10.
        if (const char* f = cockpit_Text(0xFB)) Str_Format(f, line, sizeof line, (int32_t)(dist / 380 / 65536)), put(line);
        if (const char* f = cockpit_Text(0xFC)) Str_Format(f, line, sizeof line, mach10 / 10, mach10 % 10), put(line);
        if (const char* f = cockpit_Text(0xFD)) Str_Format(f, line, sizeof line, Cockpit_ClosureRate(own, t)), put(line);
    } else if (t->side_flags & SIDE_FRIEND) {
        Str_Format("%d.%d", line, sizeof line, feet / 1000, feet % 1000 / 100);
        put(line);
        Str_Format("%d.%dM", line, sizeof line, mach10 / 10, mach10 % 10);
        put(line);
    }
}

// Missile minimum and maximum ranges, whole units.
bool missile_Range(uint32_t weapon, int32_t* minimum, int32_t* maximum) {
    // At 380 units to the nautical mile this is 6 to 20 miles, and weapon 2 has 24 to 40. For
    // other weapons neither range is written, so the caller must test the result before using
    // them.
    if (weapon == 1) return *minimum = 2280, *maximum = 7600, true;
    if (weapon == 2) return *minimum = 9120, *maximum = 15200, true;
    return false;
}

int32_t distance_Whole(const DCB* a, const DCB* b) {
    // The coordinates become doubles before they are subtracted, so points far apart cannot wrap
    // around. Height counts here, unlike the distance in the target block.
    const double dx = (double)b->position[0] - a->position[0], dy = (double)b->position[1] - a->position[1];
    const double dz = (double)b->position[2] - a->position[2];
    return (int32_t)std::min(std::sqrt(dx * dx + dy * dy + dz * dz) / 65536.0, 2.0e9);
}

void draw_MissileScale() {
    const DcbPlayer* p = cockpit_Aircraft();
    int32_t minimum, maximum;
    if (!cockpit_FullPage() || !p || !missile_Range(p->weapon, &minimum, &maximum)) return;
    Line_Draw(488, 140, 488, 340, white());
    Line_Draw(480, 140, 488, 140, white());
    Line_Draw(480, 340, 488, 340, white());
    // Pixels per world unit in 16.16, the maximum range spanning the 200 rows from 340 up to 140.
    // For weapon 1 it is 1724, which puts the minimum range of 2280 at 59 rows, on row 281.
    const int64_t scale = ((int64_t)200 << 16) / maximum;
    const int32_t ym = (int32_t)(340 - ((minimum * scale) >> 16));
    Line_Draw(480, ym, 480, 340, white());
    Line_Draw(480, ym, 488, ym, white());
    // With gear 0 the empty scale is left standing and no contacts are marked on it.
    if (p->gear == 0) return;
    const uint32_t n = std::min(RadarContacts.count, RADAR_CONTACTS);
    for (uint32_t i = 0; i < n; i++) {
        const DCB* c = RadarContacts.contacts[i];
        if (!c) continue;
        const int32_t d = distance_Whole(p, c);
        // Contacts at or past the maximum range are skipped, which keeps the marks from rising
        // above the top of the scale.
        if (d >= maximum) continue;
        const int32_t y = (int32_t)(340 - ((d * scale) >> 16));
        const uint8_t colour = c == p->target ? white() : cyan();
        Line_Draw(472, y, 476, y, colour);
        char num[8];
        Str_Format("%d", num, sizeof num, (int32_t)i + 1);
        cockpit_DrawText(num, LFONT_SMALL, 466, y - 3, colour);
    }
}

int32_t altitude_Y(int32_t world_y) {
    // 625 world units are 10000 feet, which take 16 layout units on the scale. At a page_scale of
    // 2.0, 20000 feet lie 64 pixels above the base. The clamp limits the result before it is
    // narrowed to 32 bits.
    const int64_t v = ((int64_t)(world_y / 625) * 16 * CockpitState.page_scale) >> 32;
    return cockpit_Y(10) - (int32_t)std::clamp<int64_t>(v, -4000, 4000);
}

void draw_AltitudeScale() {
    const DcbPlayer* p = cockpit_Aircraft();
    if (!p) return;
    const int32_t x = cockpit_X(-90), base = cockpit_Y(10);
    Line_Draw(x, base, x, base - cockpit_Scale(16 * 7), white());
    // Eight marks, one each 10000 feet, so the printed 1 to 7 are tens of thousands. The 0 has no
    // number.
    for (int32_t i = 0; i < 8; i++) {
        const int32_t y = base - cockpit_Scale(16 * i);
        Line_Draw(x, y, cockpit_X(-85), y, white());
        if (i > 0 && cockpit_FullPage()) {
            char n[4];
            Str_Format("%d", n, sizeof n, i);
            cockpit_DrawText(n, LFONT_SMALL, cockpit_X(-84), y - 3, white());
        }
    }
    const int32_t own = altitude_Y(p->position[1]);
    Line_Draw(cockpit_X(-78), own, x, own, white());
    // Draws a contact's arrowhead against the scale and hands back its row, which the target's
    // extra circle needs. An index of -1 leaves out the number.
    auto caret = [&](const DCB* c, int32_t index) {
        const int32_t y = altitude_Y(c->position[1]);
        Line_Draw(x - 4, y - 3, x - 1, y, red());
        Line_Draw(x - 4, y + 3, x - 1, y, red());
        if (cockpit_FullPage() && index >= 0) {
            char n[4];
            Str_Format("%d", n, sizeof n, index + 1);
            cockpit_DrawText(n, LFONT_SMALL, x - 11, y - 3, red());
        }
        return y;
    };
    const uint32_t n = std::min(RadarContacts.count, RADAR_CONTACTS);
    // With another lock_mode just the target keeps its caret. It is skipped in this loop because
    // it gets its own below, with the circle.
    if (p->lock_mode == 0)
        for (uint32_t i = 0; i < n; i++)
            if (RadarContacts.contacts[i] && RadarContacts.contacts[i] != p->target)
                caret(RadarContacts.contacts[i], (int32_t)i);
    if (p->target) {
        const int32_t y = caret(p->target, radar_Index(p->target));
        cockpit_Circle(x - 2, y, 2, red());
    }
}

// The map scopes' common part; false when the failure line replaced it.
bool page_Scope(uint32_t page, bool centre_down, int32_t compass_radius, const char* const* labels,
                uint32_t state_mask, uint32_t side_mask) {
    page_Background(page - 1);
    if (page_FailureLine(page)) return false;
    // Moves the centre down a quarter of the clip height, 120 rows of 480, to show more of what
    // lies ahead. It changes the shared centre that the rings, compass and contacts read, so it
    // must come before them all.
    if (centre_down) CockpitState.centre_y += (Viewport.clip[3] - Viewport.clip[1]) / 4;
    cockpit_UpdateMapScale();
    cockpit_DrawScope();
    cockpit_DrawRangeRings();
    draw_Compass(compass_radius, labels);
    // Left in the shared state for Cockpit_DrawContacts, which the page calls after this returns
    // true.
    CockpitState.state_mask = state_mask;
    CockpitState.side_mask = side_mask;
    return true;
}

// ---- Stores page ---------------------------------------------------------------

// A station of the table: its row below the plan view, then its place
// across (the second value runs both ways from the centre line).
struct Station {
    int8_t y, x;
};
// One row for each weapon kind. Stores fill the entries from the front, so with n left they stand
// at entries 0 to n - 1, and the last of these is the next to go.
const Station kStations[3][8] = {
    {{10, 40}, {10, -8}, {20, 8}, {20, -24}, {19, 24}, {19, -40}, {18, 40}, {18, -6}},
    {{30, 6}, {30, -18}, {30, 18}, {30, -30}, {29, 30}, {29, -42}, {28, 42}, {28, -8}},
    {{40, 8}, {40, -24}, {40, 24}, {40, -40}, {39, 40}, {39, -52}, {38, 52}, {38, 0}},
};
const int32_t kStationRadius[3] = {3, 4, 5};

void draw_Dial(int32_t dx, int32_t dy, int32_t value, int32_t throttle) {
    const int32_t cx = cockpit_X(dx), cy = cockpit_Y(dy), r = cockpit_Scale(12);
    cockpit_Circle(cx, cy, r, yellow());
    // The scale's zero mark on the left.
    cockpit_FillRect(cx - r - cockpit_Scale(3), cy - 1, cx - r - 1, cy + 1, black());
    Line_Draw(cx - r - cockpit_Scale(3), cy - cockpit_Scale(3), cx - r, cy - cockpit_Scale(2), yellow());
    Line_Draw(cx - r - cockpit_Scale(3), cy + cockpit_Scale(3), cx - r, cy + cockpit_Scale(2), yellow());
    // Gives a point at distance len from the centre along a dial angle, moved sideways by across.
    // Dial angles have 512 steps, so the shift by 16 turns 128 into 0x800000, a quarter turn.
    auto point = [&](int32_t angle512, int32_t len, int32_t across, int32_t* x, int32_t* y) {
        // Clockwise from straight up.
        int32_t tx, ty;
        cockpit_Turn(across, -len, -(angle512 << 16), &tx, &ty);
        *x = cx + tx;
        *y = cy + ty;
    };
    const int32_t a = Cockpit_DialAngle(value);
    const uint8_t colour = value > 100 ? white() : yellow();
    int32_t tx, ty, bx0, by0, bx1, by1;
    point(a, r, 0, &tx, &ty);
    Line_Draw(cx, cy, tx, ty, colour);
    // The needle is a triangle with its tip on the ring and its base two thirds out. The least
    // width of 1 keeps it from collapsing on small dials, where a radius of 5 divided by 6 gives
    // 0.
    point(a, r * 2 / 3, -std::max(1, r / 6), &bx0, &by0);
    point(a, r * 2 / 3, std::max(1, r / 6), &bx1, &by1);
    cockpit_FillTriangle(tx, ty, bx0, by0, bx1, by1, colour);
    // The throttle pointer sits outside the ring with its tip touching it, so it stays readable
    // beside the needle. At 0 or below it is not drawn.
    if (throttle > 0) {
        const int32_t t = Cockpit_DialAngle(throttle);
        point(t, r, 0, &tx, &ty);
        point(t, r + std::max(2, r / 4), -std::max(2, r / 5), &bx0, &by0);
        point(t, r + std::max(2, r / 4), std::max(2, r / 5), &bx1, &by1);
        cockpit_FillTriangle(tx, ty, bx0, by0, bx1, by1, throttle > 100 ? white() : yellow());
    }
}

}  // namespace

// ---- Shared pieces of the scopes ---------------------------------------------------

bool cockpit_Project(const int32_t point[3], int32_t* x, int32_t* y) {
    const DCB* own = CockpitState.aircraft;
    // A north-up map is laid out about map_centre, a turned scope about the aircraft. Without an
    // aircraft map_centre serves for both.
    const int32_t* origin = CockpitState.north_up || !own ? CockpitState.map_centre : own->position;
    const int64_t ms = CockpitState.map_scale;
    // Widening before the subtraction keeps points at opposite ends of the world from wrapping.
    // After the shift the offsets are pixels in 16.16, and the fraction is kept for the turn
    // below.
    const int64_t wx = ((int64_t)point[0] - origin[0]) * ms >> 16;
    const int64_t wz = ((int64_t)point[2] - origin[2]) * ms >> 16;
    int64_t sx = wx, sy = -wz;
    if (!CockpitState.north_up && own) {
        // The cosine is the sine a quarter turn further on. At a yaw of 0x800000 the sine is 1 and
        // the cosine 0, so a point lying toward positive x comes out straight ahead.
        const int64_t s = Math_Sin(own->yaw), c = Math_Sin(fx_Add(own->yaw, kQuarterTurn));
        const int64_t right = (wx * c - wz * s) >> 16, ahead = (wx * s + wz * c) >> 16;
        sx = right;
        sy = -ahead;
    }
    sx >>= 16;
    sy >>= 16;
    // Tested while still 64 bits wide, so that a distant point is refused rather than cut down to
    // a wrong place near the page. On false x and y are left unwritten.
    if (sx > 8000 || sx < -8000 || sy > 8000 || sy < -8000) return false;
    *x = CockpitState.centre_x + (int32_t)sx;
    *y = CockpitState.centre_y + (int32_t)sy;
    return true;
}

void cockpit_DrawScope() {
    const int32_t cx = CockpitState.centre_x, cy = CockpitState.centre_y;
    // Two rays at 45 degrees to either side of straight ahead; 283 across and up make each about
    // 400 pixels long.
    Line_Draw(cx, cy, cx - 283, cy - 283, white());
    Line_Draw(cx, cy, cx + 283, cy - 283, white());
    // The symbol stays at angle 0 because on these scopes the world turns about the aircraft.
    cockpit_DrawSymbol(kOwnSymbol, cx, cy, 0, cyan());
}

void cockpit_DrawRangeRings() {
    static const int32_t kDistance[4] = {3800, 7600, 14820, 29640};
    static const int32_t kLabel[4] = {10, 20, 40, 80};
    int32_t labels[4];
    const int32_t n = Cockpit_RingLabels(CockpitState.map_zoom, labels);
    const BitmapFont& font = FlightFonts[LFONT_SMALL];
    for (int32_t i = 0; i < n; i++) {
        // Finds the world distance that belongs to the label. The search stops at the last entry,
        // so an unknown label would take the largest ring.
        int32_t k = 0;
        while (k < 3 && kLabel[k] != labels[i]) k++;
        const int32_t r = (int32_t)std::min<int64_t>(((int64_t)kDistance[k] * CockpitState.map_scale) >> 16, 4000);
        cockpit_Circle(CockpitState.centre_x, CockpitState.centre_y, r, white());
        if (cockpit_FullPage()) {
            char text[8];
            Str_Format("%2d", text, sizeof text, labels[i]);
            // The label stands at the top of its ring, on a black box that keeps the ring's line
            // from running through the digits.
            cockpit_DrawCentred(text, LFONT_SMALL, CockpitState.centre_x, CockpitState.centre_y - r - font.baseline,
                                white(), black());
        }
    }
}

void cockpit_DrawRoute() {
    const DCB* a = CockpitState.aircraft;
    if (!a || !a->waypoints) return;
    const uint32_t n = std::min(a->waypoint_count, kMaxRoute);
    int32_t px = 0, py = 0;
    bool have = false;
    for (uint32_t i = 0; i < n; i++) {
        // Each waypoint is a 20-byte record with x, y and z at bytes 0, 4 and 8 and its kind at
        // 12.
        const uint8_t* w = a->waypoints + (size_t)i * kWaypointSize;
        const int32_t p[3] = {proto_I32(w, 0), proto_I32(w, 4), proto_I32(w, 8)};
        const uint16_t kind = proto_U16(w, 12);
        int32_t x, y;
        if (!cockpit_Project(p, &x, &y)) {
            // A waypoint out of reach breaks the line: the next visible one starts afresh instead
            // of being joined to a point two or more back.
            have = false;
            continue;
        }
        if (have) Line_Draw(px, py, x, y, cyan());
        const uint8_t colour = i == a->waypoint_current ? white() : cyan();
        // The place in the route is tested before the kind, so the first point is a star and the
        // last a circle whatever they are. A route of one point shows the star.
        if (i == 0)
            cockpit_DrawSymbol(kStar, x, y, 0, colour);
        else if (i + 1 == n)
            cockpit_Circle(x, y, cockpit_Scale(4), colour);
        else if (kind == 3 || kind == 4 || kind == 6 || kind == 7 || kind == 8)
            cockpit_DrawSymbol(kTriangle, x, y, 0, colour);
        else
            cockpit_DrawSymbol(kSquare, x, y, 0, colour);
        if (cockpit_FullPage()) {
            char num[8];
            Str_Format("%d", num, sizeof num, (int32_t)i + 1);
            cockpit_DrawText(num, LFONT_SMALL, x + cockpit_Scale(4), y + cockpit_Scale(5), cyan());
        }
        px = x, py = y, have = true;
    }
}

// Later steps cover earlier ones: moving objects, the target, then SAM sites, base markers and
// runways. The page's masks must be set before, although they govern just the two object lists.
void Cockpit_DrawContacts() {
    contacts_FromList(Client.remote_list);
    contacts_FromList(Client.pools.active);
    const DCB* own = CockpitState.aircraft;
    // Passes by the masks, so the target stays visible on a page that filters out its side or
    // state.
    if (own && own->target && own->target != own) draw_Contact(own->target, true);
    uint32_t count;
    DCB* const* sams = level_List(LEVEL_LIST_SAM, &count);
    for (uint32_t i = 0; i < count; i++) {
        const DCB* s = sams[i];
        int32_t x, y;
        if (s && (s->list_flags & 2) && cockpit_Project(s->position, &x, &y)) draw_Sam(s, x, y);
    }
    DCB* const* bases = level_List(LEVEL_LIST_BASE_MARKERS, &count);
    for (uint32_t i = 0; i < count; i++) {
        const DCB* b = bases[i];
        int32_t x, y;
        if (b && cockpit_Project(b->position, &x, &y))
            cockpit_DrawSymbol(kBaseMarker, x, y, 0, b->side_flags & SIDE_FRIEND ? cyan() : red());
    }
    const uint32_t landing = std::min(Level.landing_base_count, LEVEL_LIST_OBJECTS);
    for (uint32_t i = 0; i < landing; i++) {
        const DCB* b = Level.landing_bases[i];
        int32_t x, y;
        // Runways are shown for friendly bases alone and turned with the map, so their direction
        // can be read against the own heading.
        if (b && (b->side_flags & SIDE_FRIEND) && cockpit_Project(b->position, &x, &y))
            cockpit_DrawSymbol(kRunway, x, y, fx_Sub(b->yaw, own_Yaw()), white());
    }
}

// ---- The pages -------------------------------------------------------------------

void Cockpit_PageDamage() {
    page_Background(0);
    // The full-screen view gets the readable list; textures and small panels go on to the bars
    // below, which stand in for its text.
    if (!CockpitState.texture_mode && (Render.view_flags & VIEW_COCKPIT_PAGE)) {
        dmglist_Draw();
        return;
    }
    // The same seed at each drawing gives the same speckles, so the bars do not flicker from frame
    // to frame.
    uint32_t x = 0x0D1CFACE;
    const uint8_t blank = black();
    const int32_t left = Viewport.clip[0], top = Viewport.clip[1];
    for (int32_t r = 0; r < DAMAGE_LINES; r++) {
        const char* label = cockpit_Text(DamageLines[r].label);
        // The bar imitates the label at half its text width. The limit of 60 leaves a gap before
        // the state bar, which starts at 72; a missing label gives no bar but still its state.
        const int32_t width = std::min(label ? Font_TextWidth(label, &FlightFonts[LFONT_ARIAL11]) / 2 : 0, 60);
        const uint8_t state = cockpit_Damaged(DamageLines[r].flag) ? red() : light_green();
        for (int32_t row = 0; row < 4; row++) {
            // Four rows out of each five are painted, which leaves a blank row between lines. The
            // fourteenth line ends on row 76 below the top.
            const int32_t y = top + 8 + 5 * r + row;
            auto plot = [&](int32_t px, uint8_t colour) {
                // The noise steps once for each pixel, and a pixel goes blank when the low two
                // bits are 0, about one in four.
                x = ((x << 7) | (x >> 25)) + x;
                x = ((x << 4) | (x >> 28)) + 1;
                cockpit_FillRect(px, y, px, y, (x & 3) == 0 ? blank : colour);
            };
            for (int32_t i = 0; i < width; i++) plot(left + i, light_green());
            for (int32_t i = 0; i < 10; i++) plot(left + 72 + i, state);
        }
    }
}

void Cockpit_PageAttitude() {
    page_Background(1);
    const DCB* a = CockpitState.aircraft;
    if (!a) return;
    const int32_t cx = CockpitState.centre_x, cy = CockpitState.centre_y;
    const int32_t x0 = Viewport.clip[0], y0 = Viewport.clip[1], x1 = Viewport.clip[2] - 1, y1 = Viewport.clip[3] - 1;
    const uint32_t pitch = (uint32_t)a->pitch & 0x1FFFFFF;
    double lx, ly, rx, ry;  // the horizon's left and right ends
    // From 45 to 135 degrees nose up the horizon is taken as out of view. Its line is laid along
    // the top edge from right to left, which swaps the colours and fills the page with sky; nose
    // down it runs left to right and gives ground.
    if (pitch > 0x400000 && pitch < 0xC00000) {
        lx = x1, ly = y0, rx = x0, ry = y0;
    } else if (pitch > 0x1400000 && pitch < 0x1C00000) {
        lx = x0, ly = y0, rx = x1, ry = y0;
    } else {
        const double k = 3.14159265358979323846 * 2 / 0x2000000;
        // The shift by 7 moves the angle's top bit into the sign, so 0x1C00000 becomes -0x400000,
        // which is 45 degrees down. The division undoes the shift.
        const double p = (int32_t)(pitch << 7) / 128.0 * k, r = (int32_t)((uint32_t)a->roll << 7) / 128.0 * k;
        const double f = Viewport.focal > 0 ? Viewport.focal : 256;
        auto project = [&](double x, double* sx, double* sy) {
            // The horizon is taken 100 units ahead. With a focal length of 256 and no roll, 30
            // degrees nose up puts it about 148 rows below the centre. The floor of 1 on z
            // prevents a division by zero.
            const double y = -100.0 * std::sin(p), z = std::max(1.0, std::fabs(100.0 * std::cos(p)));
            const double xr = x * std::cos(r) - y * std::sin(r), yr = x * std::sin(r) + y * std::cos(r);
            *sx = cx + f * xr / z;
            *sy = cy - f * yr / z;
        };
        project(-100.0, &lx, &ly);
        project(100.0, &rx, &ry);
    }
    // Sky above a line running left to right; the colours swap when it runs
    // the other way.
    const double dx = rx - lx, dy = ry - ly;
    const uint8_t sky = cyan(), ground = black();
    auto paint = [](int32_t x, int32_t y, int32_t n, uint8_t colour) {
        // Colour 0 is left unpainted here and in the columns, so what was in the frame before
        // shows through.
        if (colour != 0 && n > 0) cockpit_FillRect(x, y, x + n - 1, y, colour);
    };
    // A column of rows ya..yb - 1 (inside the clip rectangle and the frame).
    const int32_t fy0 = std::max(y0, 0), fy1 = std::min(y1 + 1, Viewport.height);
    auto column = [fy0, fy1](int32_t x, int32_t ya, int32_t yb, uint8_t colour) {
        // The column writes straight into the frame, so it makes its own checks: the width and the
        // clip edges here, the rows in the two lines below.
        if (colour == 0 || x < 0 || x >= Viewport.pitch || x < Viewport.clip[0] || x >= Viewport.clip[2]) return;
        ya = std::max(ya, fy0);
        yb = std::min(yb, fy1);
        uint8_t* p = Viewport.frame + (int64_t)ya * Viewport.pitch + x;
        for (int32_t y = ya; y < yb; y++, p += Viewport.pitch) *p = colour;
    };
    // A flat line is split column by column and a steep one row by row. The division is then by
    // the larger difference, and the line crosses each column or row just once.
    if (std::fabs(dx) >= std::fabs(dy) && dx != 0) {
        const uint8_t above = dx > 0 ? sky : ground, below = dx > 0 ? ground : sky;
        for (int32_t x = x0; x <= x1; x++) {
            const double b = ly + dy * (x - lx) / dx;
            // Rounding up gives the first row on or below the line: 120.3 splits at 121, so row
            // 120 is still above. The clamp comes before the conversion, as a steep line can run
            // beyond the int range.
            const int32_t split = (int32_t)std::clamp(std::ceil(b), (double)y0, (double)y1 + 1);
            column(x, y0, split, above);
            column(x, split, y1 + 1, below);
        }
    } else if (dy != 0) {
        for (int32_t y = y0; y <= y1; y++) {
            const double b = lx + dx * (y - ly) / dy;
            const int32_t split = (int32_t)std::clamp(std::ceil(b), (double)x0, (double)x1 + 1);
            // The row-wise form of the same rule: a line running downwards has the sky on its
            // right, one running upwards has it on its left.
            const uint8_t left = dy > 0 ? ground : sky, right = dy > 0 ? sky : ground;
            paint(x0, y, split - x0, left);
            paint(split, y, x1 + 1 - split, right);
        }
    }
    // The head-up display's pitch ladder, projected about the page centre
    // (without its labels and its own window in textures and panels).
    if (!(Render.view_flags & (VIEW_ZERO_OFFSETS | VIEW_PAGE_TEXTURES))) {
        // The ladder reads its colour, mode and centre from shared state, so all four values are
        // saved, replaced for the one call and put back. Otherwise the outside view would keep the
        // page's settings.
        const uint8_t colour = Hud.colour, mode = Hud.panel_mode;
        const int32_t px = Viewport.centre_x, py = Viewport.centre_y;
        // The viewport holds its centre in 128ths of a pixel: 160 goes in as 20480.
        Viewport.centre_x = cx << 7;
        Viewport.centre_y = cy << 7;
        Hud.colour = white();
        Hud.panel_mode = CockpitState.texture_mode;
        Hud_DrawPitchLadder();
        Hud.colour = colour;
        Hud.panel_mode = mode;
        Viewport.centre_x = px;
        Viewport.centre_y = py;
    }
    cockpit_DrawSymbol(kAttitudeCross, cx, cy, 0, white());
    if (CockpitState.texture_mode) return;
    char text[16];
    const int32_t boxes[3][4] = {{-68, -4, -44, 4}, {44, -4, 68, 4}, {-10, -48, 10, -40}};
    // Airspeed on the left, height in feet on the right and heading in degrees at the top. For the
    // heading, 0x800000 shifted by 9 is 0x4000, which makes 90.
    const int32_t values[3] = {OwnAircraft.ias >> 16, a->position[1] >> 12,
                               (((a->yaw >> 9) & 0xFFFF) * 360) >> 16};
    const int32_t centres[3][2] = {{-56, -2}, {56, -2}, {0, -46}};
    for (int32_t i = 0; i < 3; i++) {
        cockpit_Box(boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3], black(), white());
        Str_Format("%d", text, sizeof text, values[i]);
        cockpit_DrawCentred(text, LFONT_SMALL, cockpit_X(centres[i][0]), cockpit_Y(centres[i][1]), cyan());
    }
}

void Cockpit_PageRadar() {
    // State mask 0x0D takes airborne objects, SAM sites and weapons. Side mask 0x46 leaves out the
    // friend flag, so contacts marked friend alone are missing here, unlike on pages 4 and 5.
    if (!page_Scope(3, false, 120, kCardinal, 0x0D, 0x46)) return;
    Cockpit_DrawContacts();
    cockpit_Box(-82, 72, -58, 86, -1, white());
    cockpit_Box(-52, 72, -28, 86, -1, white());
    if (!cockpit_FullPage()) return;
    const int32_t texts[2] = {0xEF, 0xF1};
    for (int32_t i = 0; i < 2; i++) {
        // The count stands under its label: the column comes from the text's table entry, the row
        // is fixed.
        const int32_t x = entry_X(texts[i]);
        cockpit_DrawCentred(cockpit_Text(texts[i]), LFONT_SMALL, x, entry_Y(texts[i]), white());
        char n[8];
        Str_Format("%3d", n, sizeof n, decoys_Left(i));
        cockpit_DrawCentred(n, LFONT_SMALL, x, cockpit_Scale(200), white());
    }
}

void Cockpit_PageNavigation() {
    // Airborne objects alone, of the player's, enemy and friendly sides, so weapons do not clutter
    // the route.
    if (!page_Scope(4, true, 168, kFullCompass, 0x01, 0x0E)) return;
    cockpit_DrawRoute();
    Cockpit_DrawContacts();
    draw_TargetBlock(64, 178);
}

void Cockpit_PageAttack() {
    // State mask 0x09 adds weapons to the airborne objects. Sites flagged SAM come through the
    // level's own list instead.
    if (!page_Scope(5, true, 150, kCardinal, 0x09, 0x0E)) return;
    Cockpit_DrawContacts();
    draw_MissileScale();
    draw_AltitudeScale();
    draw_TargetBlock(70, 178);
}

void Cockpit_PageStores() {
    page_Background(5);
    if (page_FailureLine(6)) return;
    DcbPlayer* p = cockpit_Aircraft();
    cockpit_Box(-64, 60, -32, 72, -1, white());
    cockpit_Box(32, 60, 64, 72, -1, white());
    cockpit_Box(-16, -4, 16, 4, -1, white());
    cockpit_DrawSymbol(kPlanView, CockpitState.centre_x, CockpitState.centre_y, 0, cyan());
    if (!p) return;
    const uint32_t selected = p->weapon;
    // The range test on the weapon comes before the stores are read, because the weapon less one
    // is the index and 0 would reach before the array.
    const bool armed = p->gear != 0 && selected >= 1 && selected <= 3 && p->stores[selected - 1] > 0;
    if (armed) cockpit_Box(-48, -26, 48, -14, black(), white());
    char text[TEXT_SCRATCH_SIZE];
    if (cockpit_FullPage()) {
        const int32_t labels[2] = {0xF0, 0xF2};
        for (int32_t i = 0; i < 2; i++) {
            const int32_t x = entry_X(labels[i]);
            cockpit_DrawCentred(cockpit_Text(labels[i]), LFONT_SMALL, x, entry_Y(labels[i]), white());
            Str_Format("%3d", text, sizeof text, decoys_Left(i));
            cockpit_DrawCentred(text, LFONT_SMALL, x, cockpit_Scale(184), white());
        }
        if (const char* f = cockpit_Text(0xF3)) {
            Str_Format(f, text, sizeof text, (int32_t)p->gun_rounds);
            cockpit_DrawText(text, LFONT_SMALL, entry_X(0xF3), entry_Y(0xF3), white());
        }
        cockpit_DrawText(cockpit_Text(0xF6), LFONT_SMALL, entry_X(0xF6), entry_Y(0xF6), white());
        if (armed) {
            const int32_t names[3] = {0xEE, 0xED, 0xF4};
            cockpit_DrawCentred(cockpit_Text(names[selected - 1]), LFONT_SMALL, CockpitState.centre_x,
                                cockpit_Y(-23), white());
        }
    }
    // Engines: a failed one gives three quarters.
    const int32_t engine = p->engine_speed >> 8;
    // Whole-number arithmetic: 100 percent becomes 75 and 90 becomes 67. The dial and the printed
    // number below use the same value.
    const int32_t left = cockpit_Damaged(DAMAGE_LEFT_ENGINE) ? engine * 3 / 4 : engine;
    const int32_t right = cockpit_Damaged(DAMAGE_RIGHT_ENGINE) ? engine * 3 / 4 : engine;
    draw_Dial(-32, -56, left, p->throttle);
    draw_Dial(32, -56, right, p->throttle);
    if (cockpit_FullPage()) {
        const int32_t values[2] = {left, right}, xs[2] = {128, 192};
        for (int32_t i = 0; i < 2; i++) {
            Str_Format(values[i] < 100 ? "%2d" : "%3d", text, sizeof text, values[i]);
            cockpit_DrawCentred(text, LFONT_SMALL, cockpit_Scale(xs[i]), cockpit_Scale(50), yellow(), black());
        }
    }
    // The stores at their stations.
    for (uint32_t kind = 1; kind <= 3; kind++) {
        // Held to eight, the number of stations in the table for each kind.
        const int32_t n = std::min<int32_t>(p->stores[kind - 1], 8);
        const ShapeCommand* symbol = kind == 3 ? kStoreLarge : kStoreSmall;
        const bool is_selected = kind == selected && p->gear != 0;
        for (int32_t i = 0; i < n; i++) {
            const int32_t x = cockpit_X(kStations[kind - 1][i].x), y = cockpit_Y(kStations[kind - 1][i].y);
            cockpit_DrawSymbol(symbol, x, y, 0, cyan());
            const int32_t r = cockpit_Scale(kStationRadius[kind - 1]);
            // Drawn after the symbol so that the disc covers its middle. The selected kind has its
            // colours reversed, while gear is not 0.
            cockpit_Disc(x, y, r, is_selected ? white() : black());
            cockpit_Circle(x, y, r, is_selected ? black() : white());
        }
    }
    // The weapon bay: a frame opening out from the store to go, then the
    // released store falling away.
    CockpitStateRecord& s = CockpitState;
    if (selected >= 1 && selected <= 3) {
        const int32_t count = std::min<int32_t>(p->stores[selected - 1], 8);
        if (p->bays && p->bay_motion == 1 && count > 0) {
            // The last filled station is the next to be emptied, so the frame opens from there.
            const Station st = kStations[selected - 1][count - 1];
            const int32_t sx = cockpit_X(st.x), sy = cockpit_Y(st.y);
            // The frame starts about halfway out and reaches the clip edges when bays is 16. At
            // bays 1, from column 160 toward 319, it stands at 160 + 159 * 17 / 32 = 244.
            const int32_t k = std::min<int32_t>(p->bays + 16, 32);
            auto toward = [k](int32_t from, int32_t to) { return from + (to - from) * k / 32; };
            cockpit_Outline(toward(sx, Viewport.clip[0]), toward(sy, Viewport.clip[1]),
                            toward(sx, Viewport.clip[2] - 1), toward(sy, Viewport.clip[3] - 1), cyan());
            // Cleared so that the next release notes its own station and start time.
            s.release_kind = 0;
        } else if (p->bay_motion == -1) {
            // Done once for each release, on the first drawing with bay_motion -1. The count is
            // taken as already lowered, so with 3 left entry 3, the fourth, is the one that fell.
            // The limit of 7 guards the end of the table.
            if (s.release_kind == 0) {
                const Station st = kStations[selected - 1][std::min(count, 7)];
                s.release_kind = selected;
                s.release_tick = SysTimer.tick_count;
                s.release_x = st.x;
                s.release_y = st.y;
            }
            // Unsigned subtraction stays right when the tick counter wraps round.
            const uint32_t ticks = SysTimer.tick_count - s.release_tick;
            // The store falls half a layout unit for each tick: 60 ticks at a page_scale of 2.0
            // are 60 pixels. Past the clip's lower edge it is no longer drawn.
            const int32_t fall = (int32_t)std::min<int64_t>(((int64_t)ticks * s.page_scale) >> 17, 2000);
            const int32_t x = cockpit_X(s.release_x), y = cockpit_Y(s.release_y) + fall;
            if (y < Viewport.clip[3])
                cockpit_DrawSymbol(s.release_kind == 3 ? kStoreLarge : kStoreSmall, x, y, 0, cyan());
        } else {
            s.release_kind = 0;
        }
    }
}
