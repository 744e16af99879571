// The weapons: bomb blasts, missile guidance and its losses (ridges,
// decoys, the seeker cone), when each weapon becomes dangerous, what the
// release routines do with an empty pool, bullets' reach, the player's
// requests, and the server's checks of the gun hits clients report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/math/fixed.h"
#include "engine/math/math3d.h"
#include "render/pak.h"
#include "render/terrain.h"
#include "sim/ai_local.h"
#include "sim/ai_steps.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/object.h"
#include "sim/player.h"
#include "sim/relations.h"
#include "sim/weapons.h"
#include "tests/sim/server_support.h"
#include "sim/trace.h"
#include "tests/support/files.h"
#include "tests/support/scratch.h"

namespace weapons_test {

using namespace server_test;

// One hit an object took.
struct Hit {
    // Compared by address alone, so a hit can be matched to its object even after that object has
    // left the game.
    DCB* object;
    // A copy by value: the caller's record need not outlive the call for the tests to read it
    // later.
    DamageRecord damage;
};
// Global because hit_routine is a plain function pointer and can carry no fixture with it. Tests
// that run several cases clear it between them, or hits from one case would count in the next.
std::vector<Hit> g_hits;
// Records the hit and changes nothing on the object. A target with this routine keeps its hit
// points and can be struck again and again. A null damage record is stored as a blank one.
void rec_Hit(DCB* o, DamageRecord* d) { g_hits.push_back({o, d ? *d : DamageRecord{}}); }

std::vector<std::string> g_sent;
// The line puts the kind before the id, the reverse of the parameters: a heat seeker at object 12
// reads "release 1 12".
void rec_SendRelease(uint32_t target_id, uint32_t kind) {
    g_sent.push_back("release " + std::to_string(kind) + " " + std::to_string(target_id));
}
// Keeps the x coordinate alone, cut to whole units by the shift: a target at x = 10 units reads
// "bomb 3 10 1". The pointer is read without a check, so the caller has to pass a point even for a
// free drop.
void rec_SendBomb(const int32_t target[3], uint32_t kind, uint32_t mode) {
    g_sent.push_back("bomb " + std::to_string(kind) + " " + std::to_string(target[0] >> 16) + " " + std::to_string(mode));
}
void rec_SendLaunch(DCB*) { g_sent.push_back("launch"); }
const WeaponCallTable kWeaponRecorders = {rec_SendRelease, rec_SendBomb, rec_SendLaunch};

// An unchecked downcast: the object must really be a DcbEffect record, as those made by the weapon
// routines are. A null pointer stays null, which the ASSERT_NE after most calls relies on.
DcbEffect* W(DCB* o) { return static_cast<DcbEffect*>(o); }

// A world point at a distance along a heading and elevation from a point.
std::array<int32_t, 3> Along(const int32_t from[3], int32_t yaw, int32_t pitch, double units) {
    // A throwaway object on the stack lets the simulation's own routine turn the angles into a
    // direction, so the tests cannot disagree with it about signs. A full circle is 0x2000000:
    // 0x2AAAAA is 30 degrees and 0x800000 is 90. Yaw 0 points along +z.
    DCB probe{};
    probe.yaw = yaw;
    probe.pitch = pitch;
    Object_DirectionFromAttitude(&probe);
    std::array<int32_t, 3> p;
    // The direction is a 16.16 unit vector, so multiplying it by plain units gives a 16.16 offset:
    // straight ahead at 2000 units adds 2000 * 65536 to z.
    for (int i = 0; i < 3; i++) p[i] = from[i] + (int32_t)std::lround(probe.direction[i] * units);
    return p;
}

// Base of the weapon tests. It gives a flat world, empty records and recorders in place of the
// network sends, then lets a test step a single weapon by hand through Fly instead of running the
// whole server frame.
class WeaponsTest : public ServerFixture {
protected:
    // Shared by the targets, which hold a pointer to it, so it has to live as long as the fixture.
    PakModel model{};  // 8 units across every target
    // Terrain points straight into this buffer. Ridge may rewrite the contents in mid-flight, but
    // resizing the vector would leave that pointer dangling.
    std::vector<uint8_t> heights = std::vector<uint8_t>(TERRAIN_MAP_BYTES, 0);

    void SetUp() override {
        test_InitArenas(8 << 20);
        ServerFixture::SetUp();
        // The records reset from here on are globals that outlive a test, so counters, damage or
        // terrain from an earlier test would otherwise show up in this one.
        Terrain = TerrainRecord{};
        Terrain.height_map = heights.data();
        MissionStats = MissionStatsRecord{};
        OwnAircraft = OwnAircraftState{};
        // From here on the sends of the weapon code end as lines in g_sent rather than in a
        // packet.
        WeaponCalls = kWeaponRecorders;
        Weapon_Init();
        g_hits.clear();
        g_sent.clear();
        model.radius = 8 * kUnit;
    }
    void TearDown() override {
        WeaponCalls = WeaponCallsDefault;
        // The height map belongs to this fixture and goes with it, so the global must not keep
        // pointing there.
        Terrain = TerrainRecord{};
        // PlayerWeaponsTest builds these pools. The global set is blanked so that no later test
        // finds records from this one.
        Client.pools = DcbPoolSet{};
        ServerFixture::TearDown();
    }

    // An AI object on the server's target list.
    DCB* Target(int32_t x, int32_t y, int32_t z, uint8_t state = TSTATE_AIRBORNE, uint8_t side = TSIDE_ENEMY) {
        // The coordinates are whole units. A test that needs a finer position, such as one 16.16
        // step inside a blast edge, writes position itself afterwards.
        DCB* o = Object(SERVER_POOL_AI, x, y, z, state);
        if (!o) return nullptr;
        o->shape = &model;
        o->side_flags = side;
        o->hit_routine = rec_Hit;
        // Registration is what lets weapons find the object. Tests that make several cases in one
        // world take it off again with Rel_Release or Gone, or an old target could be struck or
        // chosen later.
        Rel_Register(o, &Server.pools);
        return o;
    }
    // An AI aircraft that launches, heading along +z by default.
    DcbAi* Launcher(int32_t x, int32_t y, int32_t z, DCB* target, uint8_t armed = AI_WEAPON_LONG) {
        // Unlike Target, this does not register the object, so the weapon's search and hit tests
        // are not offered the launcher by this helper.
        DcbAi* a = static_cast<DcbAi*>(Object(SERVER_POOL_AI, x, y, z));
        if (!a) return nullptr;
        a->target = target;
        a->armed_weapon = armed;
        a->speed = 2 * kUnit;
        return a;
    }
    // Runs a weapon's think routine until it goes (or the frame limit).
    int Fly(DCB* w, int frames, const std::function<void(int)>& each = {}) {
        // Returns how many times think ran. A weapon that ends during its 200th step is noticed at
        // the top of pass 201, which returns 200. The server frame has by then moved on by 201,
        // one more than the steps flown.
        for (int f = 1; f <= frames; f++) {
            Server.frame++;
            // The end is seen through the delete flag, before any flush, so the record is still
            // there and the caller can read its last position.
            if (!w->think || (w->delete_queued & 1)) return f - 1;
            w->think(w);
            // Called after the weapon's step, also for the step in which it ends. A callback that
            // cares has to test the delete flag itself.
            if (each) each(f);
        }
        return frames;
    }
    // An object of the fixture leaves the game and its record is free.
    void Gone(DCB* o) {
        // Null is allowed because a weapon may have no owner, as the flak burst in the arming
        // test.
        if (!o) return;
        // The object must be off the active list and the target list before its record returns to
        // the pool, since the next Dcb_Take may hand out the same memory. The caller's pointer is
        // stale after this.
        Dcb_Unlink(&Server.pools.active, o);
        Rel_Release(o);
        Dcb_Free(o->pool, o);
    }
    void Ridge(uint32_t first_row, uint32_t last_row, uint8_t height) {
        // Both rows are included and the ridge spans the full width in x, so a missile flying
        // along z cannot pass round it. last_row must stay below TERRAIN_SIZE. Height 0 flattens
        // the rows again.
        for (uint32_t z = first_row; z <= last_row; z++)
            for (uint32_t x = 0; x < TERRAIN_SIZE; x++) heights[z * TERRAIN_SIZE + x] = height;
    }
};

// ---- Bombs ---------------------------------------------------------------------------

TEST_F(WeaponsTest, BombBlastFallsOffToAQuarterAndEndsAt32Units) {
    // The edge is exclusive: "within 32 units" means nearer than 32, as the
    // impact radius of every other weapon is.
    struct Case {
        const char* what;
        int32_t distance;  // 16.16
        // A 16.16 share of the full damage, 0x10000 being the whole. Zero means that the object
        // must not be struck at all.
        int32_t multiplier;
    } cases[] = {
        {"on the target", 0, 0x10000},
        {"16 units off: 0.625", 16 * kUnit, 0xA000},
        {"just inside the edge: a quarter", 32 * kUnit - 1, 0x4000},
        {"8 units: 0.8125", 8 * kUnit, 0xD000},
        {"on the edge: nothing", 32 * kUnit, 0},
        {"beyond", 40 * kUnit, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected values lie on a line from 1 at the centre to a quarter at the edge: 1 -
        // 0.75 * d / 32. At 16 units that is 0.625, or 0xA000. One 16.16 step inside the edge the
        // excess over a quarter is too small to show, hence exactly 0x4000.
        EXPECT_EQ(Weapon_BombFalloff(c.distance), c.multiplier);
    }

    // The same numbers reach the objects a bomb lands among.
    DcbPlayer* bomber = static_cast<DcbPlayer*>(Object(SERVER_POOL_PLAYERS, 1000, 300, 1000));
    std::vector<DCB*> targets;
    for (const Case& c : cases) {
        DCB* t = Target(0, 0, 0, TSTATE_ON_GROUND);
        // Set in 16.16 because two of the distances differ by a single step, which the whole units
        // taken by Target cannot express.
        t->position[0] = 2000 * kUnit + c.distance;
        t->position[2] = 2000 * kUnit;
        targets.push_back(t);
    }
    DcbEffect* bomb = W(Weapon_DropBomb(bomber));
    ASSERT_NE(bomb, nullptr);
    // The fall is skipped: the bomb is put on the ground at the centre of the row of targets and
    // burst by a direct call.
    bomb->position[0] = bomb->position[2] = 2000 * kUnit;
    bomb->position[1] = 0;
    Weapon_BombImpact(bomb);
    for (size_t i = 0; i < targets.size(); i++) {
        SCOPED_TRACE(cases[i].what);
        // -1 stands for no hit record. It keeps an object left alone apart from one struck with
        // multiplier 0, and the latter would fail here.
        int32_t got = -1;
        for (const Hit& h : g_hits)
            if (h.object == targets[i]) got = h.damage.multiplier;
        EXPECT_EQ(got, cases[i].multiplier == 0 ? -1 : cases[i].multiplier);
    }
    for (const Hit& h : g_hits) {
        // The base damage is the same at any distance; the falloff travels separately in the
        // multiplier. At 16 units the two give 24576 * 0.625 = 15360.
        EXPECT_EQ(h.damage.damage, 24576u);
        EXPECT_EQ(h.damage.attacker, bomber);
        EXPECT_EQ(h.damage.weapon_id, bomb->id);
    }
    EXPECT_EQ(bomb->delete_queued & 1, 1) << "the bomb is gone";
    g_hits.clear();
    // The record has not been flushed yet, so the pointer still holds. The second call must see
    // that the bomb is already queued for deletion and do nothing.
    Weapon_BombImpact(bomb);
    EXPECT_TRUE(g_hits.empty()) << "a bomb bursts once";
}

TEST_F(WeaponsTest, AFallingBombSinksFasterEachFrameAndBurstsAtTheGround) {
    DCB* bomber = Object(SERVER_POOL_AI, 1000, 200, 1000);
    // The bomb takes over its carrier's step, so this one unit a frame is the forward motion
    // checked at the end.
    bomber->step[2] = kUnit;
    DCB* t = Target(1000, 0, 1000, TSTATE_ON_GROUND);
    DcbEffect* bomb = W(Weapon_DropBomb(bomber));
    ASSERT_NE(bomb, nullptr);
    int32_t last_y = bomb->position[1], last_drop = 0;
    int frames = Fly(bomb, 1000, [&](int) {
        // In the frame of the burst the bomb may stop at the ground, so its last drop need not
        // follow the rule.
        if (bomb->delete_queued & 1) return;
        int32_t drop = last_y - bomb->position[1];
        // The drop grows by 0x52, or 82/65536 of a unit, each frame, starting from nothing at
        // release.
        EXPECT_EQ(drop - last_drop, 0x52);
        last_drop = drop;
        last_y = bomb->position[1];
    });
    // Falling 200 units at that rate takes about 565 frames, since 82 * n * (n + 1) / 2 has to
    // reach 200 * 65536. The limit of 1000 leaves ample room.
    EXPECT_LT(frames, 1000);
    EXPECT_TRUE(bomb->delete_queued & 1);
    EXPECT_TRUE(g_hits.empty()) << "it fell forward, away from the target below its release";
    // The target stands at the z of the release, so this difference is the distance flown forward.
    // It has to match the number of steps at one unit each.
    EXPECT_NEAR((bomb->position[2] - t->position[2]) / 65536.0, frames, 2.0) << "one unit a frame forward";
    EXPECT_EQ(QueuedTypes(), std::vector<uint16_t>{EV_BOMB_IMPACT});
}

TEST_F(WeaponsTest, AGuidedBombsAimPointFromAClientStaysInsideTheWorld) {
    DcbPlayer* bomber = static_cast<DcbPlayer*>(Object(SERVER_POOL_PLAYERS, 1000, 500, 1000));
    struct Case {
        const char* what;
        int32_t point[3];
        // The height the bomb must end up aiming at. Heights are held between 0 and 6250 units,
        // while x is expected back unchanged, even the raw -5.
        int32_t y;
    } cases[] = {
        {"on the ground", {3000 * kUnit, 0, 3000 * kUnit}, 0},
        {"far above the ceiling", {3000 * kUnit, INT32_MAX, 3000 * kUnit}, 6250 * kUnit},
        {"below the world", {-5, INT32_MIN, INT32_MIN}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t p[3] = {c.point[0], c.point[1], c.point[2]};
        Weapon_ReleaseBomb(bomber, WEAPON_BOMB, p, 1, &Server.pools);
        ASSERT_EQ(Server.pools.pools[SERVER_POOL_WEAPONS].add_queue != nullptr, true);
        // A new weapon waits on the pool's add queue until the next flush, and the release returns
        // nothing used here, so the queue is where the test finds it.
        DcbEffect* b = W(Server.pools.pools[SERVER_POOL_WEAPONS].add_queue);
        EXPECT_EQ(b->guidance, 1);
        EXPECT_EQ(b->aim_point[1], c.y);
        EXPECT_EQ(b->aim_point[0], c.point[0]);
        // It flies without fault whatever the point.
        Fly(b, 50);
        // Moves the bomb off the add queue, so that the head seen in the next case is that case's
        // own bomb.
        Flush();
    }
}

// ---- Missiles: guidance and its losses -----------------------------------------------

TEST_F(WeaponsTest, AMissileLosesItsTargetBehindARidgeAtTheNextSightTest) {
    // The same flight is made with and without the ridge, which pins the loss on the ridge and not
    // on the flight itself.
    for (bool ridge : {false, true}) {
        SCOPED_TRACE(ridge ? "a ridge rises" : "open ground");
        // Clears what an earlier pass may have raised, so that the launch has open sight.
        Ridge(10, 40, 0);
        DCB* target = Target(1000, 500, 9000);
        DcbAi* launcher = Launcher(1000, 500, 1000, target);
        launcher->shot_counter = 0;
        DcbEffect* m = W(Weapon_AiLaunchMissile(launcher));
        ASSERT_NE(m, nullptr);
        // The launch raises the counter to 1, and the missile puts it back to 0 when it loses its
        // target or hits. A counter left at 1 would keep the AI from firing again.
        EXPECT_EQ(launcher->shot_counter, 1) << "the AI waits for its missile";
        // Launch phase and the climb to top speed over open ground.
        Fly(m, 200);
        ASSERT_EQ(m->target, target);
        ASSERT_GE(m->speed, 5 * kUnit);
        // Sight is tested when the age reaches a multiple of 16. Stepping off such an age removes
        // the doubt whether its test has already run, and leaves between 1 and 15 frames to the
        // next.
        if (m->age % 16 == 0) Fly(m, 1);
        if (ridge) Ridge(30, 34, 250);  // 1000 units high, between the two
        int lost_at = -1;
        // With an age of 200, 200 % 16 is 8, so the loss must come exactly 8 frames later. It is
        // worked out after the extra step above, which changes the age.
        uint32_t ages_left = 16 - m->age % 16;
        // Forty frames take in at least two sight tests, so over open ground the missile has to
        // pass more than one of them.
        for (uint32_t f = 1; f <= 40 && lost_at < 0; f++) {
            Fly(m, 1);
            if (!m->target) lost_at = (int)f;
        }
        if (ridge) {
            EXPECT_EQ(lost_at, (int)ages_left) << "lost at the next test, not before";
            EXPECT_EQ(launcher->shot_counter, 0) << "the AI may fire again";
        } else {
            EXPECT_EQ(lost_at, -1);
            EXPECT_EQ(launcher->shot_counter, 1);
        }
        Flush();
    }
}

TEST_F(WeaponsTest, GuidanceTurnsTowardTheTargetWithinTheConeAndTheTurnRate) {
    struct Case {
        const char* what;
        // In angle units of 0x2000000 to the circle. The seeker cone is 45 degrees, or 0x400000:
        // 0x2AAAAA is 30 degrees and inside, while 0x500000 is 56.25 degrees and outside.
        int32_t bearing, elevation;  // of the target from the missile's nose
        bool kept;
    } cases[] = {
        {"right ahead", 0, 0, true},
        {"30 degrees right", 0x2AAAAA, 0, true},
        {"30 degrees left", -0x2AAAAA, 0, true},
        {"above", 0, 0x200000, true},
        {"below", 0, -0x200000, true},
        {"outside the cone to the side", 0x500000, 0, false},
        {"outside the cone above", 0, 0x500000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t from[3] = {5000 * kUnit, 2000 * kUnit, 5000 * kUnit};
        auto at = Along(from, c.bearing, c.elevation, 2000);
        DCB* target = Target(0, 0, 0);
        for (int i = 0; i < 3; i++) target->position[i] = at[i];
        DcbAi* launcher = Launcher(5000, 2000, 5000, target);
        DcbEffect* m = W(Weapon_AiLaunchMissile(launcher));
        ASSERT_NE(m, nullptr);
        // Already powered at top speed, right at the launch point.
        m->weapon_flags = 2;
        m->lifetime = 3000;
        m->speed = 5 * kUnit;
        // Keeps the single step away from an age divisible by 16, so the sight test plays no part
        // in the result.
        m->age = 1;
        for (int i = 0; i < 3; i++) m->position[i] = from[i];
        // With the nose along +z, the table's angles are exactly the target's offset from the
        // nose.
        m->yaw = m->pitch = 0;
        Fly(m, 1);
        EXPECT_EQ(m->target != nullptr, c.kept);
        if (c.kept) {
            // One frame's turn: toward the target, no more than the turn rate.
            int32_t dy = fx_AngleDiff(m->yaw, 0), dp = fx_AngleDiff(m->pitch, 0);
            EXPECT_LE(std::abs(dy), m->turn_rate);
            EXPECT_LE(std::abs(dp), m->turn_rate);
            // The two sign checks together also cover the target dead ahead: with a bearing of 0
            // neither may hold, so the turn must be exactly zero.
            EXPECT_EQ(dy > 0, c.bearing > 0);
            EXPECT_EQ(dy < 0, c.bearing < 0);
            EXPECT_EQ(dp > 0, c.elevation > 0);
            EXPECT_EQ(dp < 0, c.elevation < 0);
        }
        Flush();
    }
}

TEST_F(WeaponsTest, AGuidedMissileClosesOnAStraightFlyingTarget) {
    struct Case {
        const char* what;
        uint32_t armed;
        int32_t distance;
    } cases[] = {
        {"long range at 3000 units", AI_WEAPON_LONG, 3000},
        {"short range at 1500 units", AI_WEAPON_SHORT, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_hits.clear();
        DCB* target = Target(6000, 1500, 6000 + c.distance);
        target->yaw = 0x800000;  // crossing from left to right
        target->speed = kUnit;
        // The direction has to be recomputed after yaw is written by hand, or the target would go
        // on moving along its old heading.
        Object_DirectionFromAttitude(target);
        DcbAi* launcher = Launcher(6000, 1500, 6000, target, (uint8_t)c.armed);
        DcbEffect* m = W(Weapon_AiLaunchMissile(launcher));
        ASSERT_NE(m, nullptr);
        // Fly steps nothing but the missile, so the callback moves the target one frame after each
        // of the missile's steps.
        int frames = Fly(m, 1500, [&](int) { Object_Advance(target); });
        EXPECT_LT(frames, 1500);
        ASSERT_EQ(g_hits.size(), 1u);
        EXPECT_EQ(g_hits[0].object, target);
        EXPECT_EQ(g_hits[0].damage.damage, 768u);
        EXPECT_EQ(g_hits[0].damage.attacker, launcher);
        // A proximity hit keeps more than three quarters of the damage: 0xC000 is 0.75, so out of
        // 768 more than 576 gets through.
        EXPECT_GE(g_hits[0].damage.multiplier, 0xC001);
        EXPECT_LE(g_hits[0].damage.multiplier, 0x10000);
        EXPECT_EQ(launcher->shot_counter, 0);
        Flush();
    }
}

TEST_F(WeaponsTest, AShortRangeMissileWithoutLockTakesTheNearestAirborneObjectButNotItsLauncher) {
    struct Case {
        const char* what;
        // The offset ahead comes first and the sideways one second, which is why the call to
        // Target below takes o[1] for x and o[0] for z.
        std::vector<std::array<int32_t, 4>> objects;  // z offset, x offset, state, side
        int expect;  // index of the object taken, -1 none
    } cases[] = {
        {"a foe ahead", {{300, 0, TSTATE_AIRBORNE, TSIDE_ENEMY}}, 0},
        {"a friend just as well", {{300, 0, TSTATE_AIRBORNE, TSIDE_FRIENDLY}}, 0},
        {"the nearer of two", {{400, 0, TSTATE_AIRBORNE, TSIDE_ENEMY}, {250, 40, TSTATE_AIRBORNE, TSIDE_FRIENDLY}}, 1},
        {"nothing beyond 480 units", {{520, 0, TSTATE_AIRBORNE, TSIDE_ENEMY}}, -1},
        {"nothing on the ground", {{300, 0, TSTATE_ON_GROUND, TSIDE_ENEMY}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DcbPlayer* shooter = static_cast<DcbPlayer*>(Object(SERVER_POOL_PLAYERS, 3000, 1000, 3000));
        // The shooter goes on the target list on purpose. Being airborne and at distance zero it
        // would be the nearest object, so the missile must pass it over for another reason than
        // distance.
        Rel_Register(shooter, &Server.pools);
        std::vector<DCB*> objects;
        for (auto& o : c.objects) {
            objects.push_back(Target(3000 + o[1], 1000, 3000 + o[0], (uint8_t)o[2], (uint8_t)o[3]));
            objects.back()->shape = nullptr;  // cannot be hit: the search alone is looked at
        }
        WeaponRelease.lock_state = 0;
        Weapon_SetType(WEAPON_SHORT_RANGE);
        DcbEffect* m = W(Weapon_CreateMissile(shooter));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->target, nullptr);
        m->weapon_flags = 2, m->lifetime = 1000, m->speed = 4 * kUnit;
        for (int i = 0; i < 3; i++) m->position[i] = shooter->position[i];
        // Fly raises the frame to 32 before the think routine runs, which makes the one step a
        // search step.
        Server.frame = 31;  // the next frame is a search frame
        Fly(m, 1);
        // In the case of two objects, the second is about 253 units off and the first 400, so
        // neither list order nor being straight ahead may decide it.
        EXPECT_EQ(m->target, c.expect < 0 ? nullptr : objects[(size_t)c.expect]);
        // The objects stay in the world but leave the target list, so the search in the next case
        // cannot find them.
        for (DCB* o : objects) Rel_Release(o);
        Rel_Release(shooter);
        Flush();
    }
}

TEST_F(WeaponsTest, AFlareOrChaffAwayFromTheTargetInsideTheConeDrawsTheSeekerOff) {
    // The cone is 45 degrees; against a player's aircraft the separation
    // that draws the missile off is half of it.
    struct Case {
        const char* what;
        uint32_t type;
        uint8_t target_side;
        // Measured from the nose, while the target sits 20 degrees to the left. The separation is
        // therefore this plus 20: 0x2AAAAA is 30 degrees right, 50 from the target, and 0x0E38E3
        // is 10 right, 30 from it. Thirty is below the 45 needed against an AI object but above
        // the 22.5 that suffices against a player.
        int32_t decoy_bearing;
        double decoy_units;
        bool flare;
        bool lost;
    } cases[] = {
        {"a flare 50 degrees from the target", WEAPON_SHORT_RANGE, TSIDE_ENEMY, 0x2AAAAA, 300, true, true},
        {"a flare 30 degrees from the target", WEAPON_SHORT_RANGE, TSIDE_ENEMY, 0x0E38E3, 300, true, false},
        {"the same flare against a player", WEAPON_SHORT_RANGE, TSIDE_PLAYER | TSIDE_FRIENDLY, 0x0E38E3, 300, true, true},
        {"a flare outside the seeker cone", WEAPON_SHORT_RANGE, TSIDE_ENEMY, 0x555555, 300, true, false},
        {"a flare beyond 1140 units", WEAPON_SHORT_RANGE, TSIDE_ENEMY, 0x2AAAAA, 1200, true, false},
        {"chaff does not fool a heat seeker", WEAPON_SHORT_RANGE, TSIDE_ENEMY, 0x2AAAAA, 300, false, false},
        {"chaff fools a radar missile", WEAPON_LONG_RANGE, TSIDE_ENEMY, 0x2AAAAA, 300, false, true},
        {"a flare does not fool a radar missile", WEAPON_LONG_RANGE, TSIDE_ENEMY, 0x2AAAAA, 300, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the decoy lists, or the decoy of the previous case would still draw the seeker.
        Weapon_ResetCounters();
        int32_t from[3] = {8000 * kUnit, 2000 * kUnit, 8000 * kUnit};
        auto t_at = Along(from, -0x1C71C7, 0, 1500);  // 20 degrees left
        DCB* target = Target(0, 0, 0, TSTATE_AIRBORNE, c.target_side);
        for (int i = 0; i < 3; i++) target->position[i] = t_at[i];
        DcbAi* launcher = Launcher(8000, 2000, 8000, target);
        // The lock state and the type are globals read by Weapon_CreateMissile, so both must be
        // set before the call. State 2 hands over the launcher's target.
        WeaponRelease.lock_state = 2;
        Weapon_SetType(c.type);
        DcbEffect* m = W(Weapon_CreateMissile(launcher));
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->target, target);
        // From age 15 the one step below reaches 16, an age at which the missile makes its
        // periodic tests.
        m->weapon_flags = 2, m->lifetime = 1000, m->speed = WeaponTypes[c.type].top_speed, m->age = 15;
        for (int i = 0; i < 3; i++) m->position[i] = from[i];
        m->yaw = m->pitch = 0;
        auto d_at = Along(from, c.decoy_bearing, 0, c.decoy_units);
        // The release calls take no arguments: position and pool are left in WeaponRelease for
        // them to pick up.
        for (int i = 0; i < 3; i++) WeaponRelease.decoy_position[i] = d_at[i];
        WeaponRelease.decoy_pool = &Server.pools.pools[SERVER_POOL_WEAPONS];
        WeaponRelease.decoy_silent = 1;
        ASSERT_NE(c.flare ? Weapon_ReleaseFlare() : Weapon_ReleaseChaff(), nullptr);
        Fly(m, 1);
        EXPECT_EQ(m->target == nullptr, c.lost);
        Flush();
    }
}

TEST_F(WeaponsTest, DecoysLeaveTheirListAfter200FramesAndARestartEmptiesIt) {
    WeaponRelease.decoy_pool = &Server.pools.pools[SERVER_POOL_WEAPONS];
    WeaponRelease.decoy_silent = 1;
    DCB* a = Weapon_ReleaseFlare();
    DCB* b = Weapon_ReleaseFlare();
    DCB* c = Weapon_ReleaseChaff();
    ASSERT_TRUE(a && b && c);
    // The newest decoy goes to the head, so b stands before a. Flares and chaff are kept in
    // separate lists, and c does not count among the flares.
    EXPECT_EQ(WeaponFlares.head, b);
    EXPECT_EQ(WeaponFlares.count, 2u);
    EXPECT_EQ(WeaponChaff.head, c);
    Flush();
    // Only b is stepped, so it ends alone after 200 frames and must unlink itself from the head,
    // leaving a there with no predecessor.
    EXPECT_EQ(Fly(b, 300), 200);
    EXPECT_EQ(WeaponFlares.head, a);
    EXPECT_EQ(WeaponFlares.count, 1u);
    EXPECT_EQ(W(a)->decoy_prev, nullptr);
    // After a restart the old decoys belong to no list: their end leaves the
    // new list alone.
    Weapon_ResetCounters();
    WeaponRelease.decoy_pool = &Server.pools.pools[SERVER_POOL_WEAPONS];
    DCB* d = Weapon_ReleaseFlare();
    ASSERT_NE(d, nullptr);
    // Both still carry links from before the restart. If their end unlinked them as usual, it
    // could replace the head or lower the count, and d would be lost from the new list.
    Fly(a, 300);
    Fly(c, 300);
    EXPECT_EQ(WeaponFlares.head, d);
    EXPECT_EQ(WeaponFlares.count, 1u);
    EXPECT_EQ(WeaponChaff.head, nullptr);
}

// ---- Arming ------------------------------------------------------------------------------

TEST_F(WeaponsTest, EachWeaponIsDangerousOnlyWhenItShouldBe) {
    struct Case {
        const char* what;
        std::function<DCB*(DCB* target)> make;
        // Whether the weapon is dangerous in the frame just stepped.
        std::function<bool(const DcbEffect* w)> dangerous;
    };
    const Case cases[] = {
        {"a surface-to-air missile, only from its top speed",
         [&](DCB* t) {
             // The site needs its target before the launch, since Weapon_LaunchSam is given
             // nothing but the site.
             DCB* site = Object(SERVER_POOL_AI, 4000, 100, 4000, TSTATE_ON_GROUND);
             site->target = t;
             return Weapon_LaunchSam(site);
         },
         [](const DcbEffect* w) { return w->speed >= 4 * kUnit; }},
        {"an aircraft's missile, from its release",
         [&](DCB* t) { return Weapon_AiLaunchMissile(Launcher(4000, 1000, 4000, t)); },
         [](const DcbEffect*) { return true; }},
        {"flak, in its last three frames",
         [&](DCB*) {
             int32_t p[3] = {4000 * kUnit, 1000 * kUnit, 4000 * kUnit};
             DCB* w = Weapon_FlakBurst(nullptr, p);
             // Fixing the draw gives each burst the same course, with a harmless phase long enough
             // to be seen.
             if (w) W(w)->lifetime = 7;  // the longest a burst lasts, whatever the draw
             return w;
         },
         [](const DcbEffect* w) { return w->lifetime >= 1 && w->lifetime <= 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int safe = 0, dangerous = 0;
        // Tries one arrival frame at a time with a fresh weapon, so the dangerous phase is mapped
        // frame by frame over the first 50.
        for (int arrive = 1; arrive <= 50; arrive++) {
            SCOPED_TRACE(arrive);
            g_hits.clear();
            // Thousands of units away from the launch, so nothing can be struck before the target
            // is moved onto the weapon.
            DCB* target = Target(9000, 3000, 9000);
            DcbEffect* w = W(c.make(target));
            ASSERT_NE(w, nullptr);
            Fly(w, arrive - 1);
            ASSERT_TRUE(g_hits.empty());
            // A short-lived weapon such as flak is gone before the later arrival frames. Those
            // passes check nothing and just give their objects back.
            if (w->delete_queued & 1) {
                Gone(target);
                Gone(w->owner);
                Flush();
                continue;
            }
            // The target sits on the weapon for one frame.
            for (int i = 0; i < 3; i++) target->position[i] = w->position[i];
            Fly(w, 1);
            // Judged after the step, from the speed or lifetime the weapon has now, because that
            // is the state it had to act on.
            bool expected = c.dangerous(w);
            (expected ? dangerous : safe)++;
            EXPECT_EQ(g_hits.size(), expected ? 1u : 0u);
            // Target and launcher are freed in each pass; fifty passes for each weapon would
            // otherwise pile up objects in the AI pool and on the target list.
            Gone(target);
            Gone(w->owner);
            Flush();
        }
        EXPECT_GT(dangerous, 0);
        // Picks out the aircraft's missile by the second letter of its label, "an aircraft's...",
        // since it has no harmless phase. The other labels have a space or an l there, so
        // rewording a label can change which case is exempt.
        if (c.what[1] != 'n') {
            EXPECT_GT(safe, 0) << "a harmless phase was seen";
        }
    }
}

// ---- Flight ------------------------------------------------------------------------------

TEST_F(WeaponsTest, WeaponsFlyTheirReachAndEnd) {
    struct Case {
        const char* what;
        std::function<DCB*()> make;
        // -2 marks the flak, whose life is drawn at random and is checked as a range from 4 to 7.
        int frames;    // frames flown before it ends
        double reach;  // units from the release point at the end, -1 not checked
    };
    DCB* shooter = Object(SERVER_POOL_AI, 3000, 3000, 3000);
    const Case cases[] = {
        {"a round: 380 steps of 2 units, two a frame", [&] { return Weapon_CreateBullet(shooter); }, 190, 758},
        {"a radar missile: 20 frames falling, 3600 powered",
         [&] {
             WeaponRelease.lock_state = 0;
             Weapon_SetType(WEAPON_LONG_RANGE);
             return Weapon_CreateMissile(shooter);
         },
         20 + 3600, -1},
        {"flak: four to seven frames",
         [&] {
             int32_t p[3] = {0, 1000 * kUnit, 0};
             return Weapon_FlakBurst(shooter, p);
         },
         -2, -1},
        {"a flare: 200 frames",
         [&] {
             WeaponRelease.decoy_pool = &Server.pools.pools[SERVER_POOL_WEAPONS];
             return Weapon_ReleaseFlare();
         },
         200, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DCB* w = c.make();
        ASSERT_NE(w, nullptr);
        int32_t start[3] = {w->position[0], w->position[1], w->position[2]};
        // The limit lies above the longest life in the table, the radar missile's 20 + 3600 = 3620
        // frames, so a count of 5000 would mean a weapon that does not end.
        int flown = Fly(w, 5000);
        if (c.frames == -2) {
            EXPECT_GE(flown, 4);
            EXPECT_LE(flown, 7);
        } else {
            EXPECT_EQ(flown, c.frames);
        }
        if (c.reach > 0) {
            double d = std::hypot(std::hypot((w->position[0] - start[0]) / 65536.0, (w->position[1] - start[1]) / 65536.0),
                                  (w->position[2] - start[2]) / 65536.0);
            // Two steps of 2 units a frame make 4 units a frame, about 760 in 190 frames. The
            // tolerance is one frame's flight.
            EXPECT_NEAR(d, c.reach, 4.0);
        }
        Flush();
    }
}

TEST_F(WeaponsTest, AMissileThatClimbsPastTheCeilingEnds) {
    DcbAi* l = Launcher(3000, 6000, 3000, nullptr);
    // 0x600000 is 67.5 degrees. From 6000 units only 250 remain to the ceiling at 6250, so the end
    // must come long before the missile's time runs out.
    l->pitch = 0x600000;  // steeply up
    WeaponRelease.lock_state = 0;
    Weapon_SetType(WEAPON_LONG_RANGE);
    DCB* m = Weapon_CreateMissile(l);
    ASSERT_NE(m, nullptr);
    int flown = Fly(m, 4000);
    EXPECT_LT(flown, 200);
    EXPECT_GT(m->position[1], 6250 * kUnit);
}

TEST_F(WeaponsTest, ALaunchFollowsTheLockAndSparesSquadronMates) {
    GameMode.single_player = 0;
    PlayerSlot* a = JoinRemote(0x101, "Alpha");
    PlayerSlot* b = JoinRemote(0x102, "Bravo");
    Enter(a);
    Enter(b);
    DCB* foe = Target(100, 100, 100);
    struct Case {
        const char* what;
        DCB* target;
        uint32_t lock;
        // -1 means no squadron. Two players who both have -1 must not be taken for mates, though
        // their values are equal.
        int32_t squadron_a, squadron_b;
        // Firing at a squadron mate makes no missile at all, even without a lock. An unlocked
        // launch with another target does make one, but it follows nothing.
        bool made;
        DCB* takes;
    } cases[] = {
        {"locked: the launcher's target", foe, 2, -1, -1, true, foe},
        {"not locked: none", foe, 0, -1, -1, true, nullptr},
        {"a player of another squadron", b->aircraft, 2, 1, 2, true, b->aircraft},
        {"a player of no squadron", b->aircraft, 2, -1, -1, true, b->aircraft},
        {"a squadron mate", b->aircraft, 2, 3, 3, false, nullptr},
        {"a squadron mate, even unlocked", b->aircraft, 0, 3, 3, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a->squadron = c.squadron_a;
        b->squadron = c.squadron_b;
        a->aircraft->target = c.target;
        WeaponRelease.lock_state = c.lock;
        Weapon_SetType(WEAPON_LONG_RANGE);
        DCB* m = Weapon_CreateMissile(a->aircraft);
        EXPECT_EQ(m != nullptr, c.made);
        if (m) {
            EXPECT_EQ(m->target, c.takes);
        }
        Flush();
    }
}

// ---- Empty pools and vanished objects -------------------------------------------------------

TEST_F(WeaponsTest, WithTheWeaponPoolEmptyNothingIsMadeAndNothingBreaks) {
    DcbPool* pool = &Server.pools.pools[SERVER_POOL_WEAPONS];
    // Takes records until the pool returns null and drops them, so that no weapon can be made from
    // here on. The objects below come from other pools and are not affected.
    while (Dcb_Take(pool)) {
    }
    DCB* target = Target(500, 500, 800);
    DcbAi* ai = Launcher(500, 500, 500, target);
    DcbPlayer* player = static_cast<DcbPlayer*>(Object(SERVER_POOL_PLAYERS, 500, 500, 500));
    player->target = target;
    int32_t p[3] = {1, 2, 3};
    struct Case {
        const char* what;
        std::function<DCB*()> make;
    } cases[] = {
        {"missile", [&] { return Weapon_CreateMissile(player); }},
        {"AI missile", [&] { return Weapon_AiLaunchMissile(ai); }},
        {"SAM", [&] { return Weapon_LaunchSam(ai); }},
        {"AI gun", [&] { return Weapon_AiGun(ai); }},
        {"AAA", [&] { return Weapon_AaaSalvo(ai, 0, 0x100000); }},
        {"flak", [&] { return Weapon_FlakBurst(ai, p); }},
        {"bomb", [&] { return Weapon_DropBomb(player); }},
        {"guided bomb", [&] { return Weapon_DropGuidedBomb(player, p); }},
        {"AI bomb", [&] { return Weapon_AiDropBomb(ai); }},
        {"AI flare", [&] { return Weapon_AiReleaseFlare(ai); }},
        {"AI chaff", [&] { return Weapon_AiReleaseChaff(ai); }},
        {"a decoy with no pool named",
         [&] {
             // Has to come last or set the pool again: this writes the global that decoy releases
             // read.
             WeaponRelease.decoy_pool = nullptr;
             return Weapon_ReleaseFlare();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ai->shot_counter = 0;
        EXPECT_EQ(c.make(), nullptr);
        // The counter may be raised only once the missile exists, because it is the missile that
        // lowers it again. Raised too early, it would stay at 1 for good.
        EXPECT_EQ(ai->shot_counter, 0) << "the AI does not wait for a missile that was never made";
    }
    EXPECT_EQ(WeaponFlares.head, nullptr);
    EXPECT_EQ(Server.event_queue, nullptr) << "no launch was announced";
    // The server's release handlers go the same way.
    Weapon_Release(player, WEAPON_SHORT_RANGE, target, &Server.pools);
    Weapon_Release(player, WEAPON_KIND_FLARE, nullptr, &Server.pools);
    Weapon_ReleaseBomb(player, WEAPON_BOMB, p, 1, &Server.pools);
    // An empty add queue shows that neither a missile, a flare nor a bomb was made by the three
    // calls.
    EXPECT_EQ(pool->add_queue, nullptr);
}

TEST_F(WeaponsTest, AWeaponNeverFollowsATargetOrOwnerWhoseRecordWasTakenAgain) {
    DCB* target = Target(2000, 1000, 4000);
    DcbAi* launcher = Launcher(2000, 1000, 2000, target);
    DcbEffect* m = W(Weapon_AiLaunchMissile(launcher));
    ASSERT_NE(m, nullptr);
    Fly(m, 100);
    ASSERT_EQ(m->target, target);
    // Both go, and their records come back as new objects at once.
    Dcb_Unlink(&Server.pools.active, target);
    Rel_Release(target);
    Dcb_Free(target->pool, target);
    Dcb_Unlink(&Server.pools.active, launcher);
    Dcb_Free(launcher->pool, launcher);
    // Two records were freed and two are taken, so the order in which the pool hands them out does
    // not matter. The assertion below makes sure that the target's memory really is in use again.
    DCB* again = Dcb_Take(&Server.pools.pools[SERVER_POOL_AI]);
    DCB* again2 = Dcb_Take(&Server.pools.pools[SERVER_POOL_AI]);
    ASSERT_TRUE(again == target || again2 == target);
    // The pointer is valid memory again and equal to the old one, so comparing addresses cannot
    // show the change. The missile has to recognise the new object by something else.
    m->target = target;  // the stale pointer is still held
    // A marker in the reused record: losing the target normally sets the owner's counter to 0, so
    // a 7 that survives shows that the missile left the new object alone.
    static_cast<DcbAi*>(launcher)->shot_counter = 7;
    Fly(m, 1);
    EXPECT_EQ(m->target, nullptr) << "the new object is not chased";
    EXPECT_EQ(static_cast<DcbAi*>(launcher)->shot_counter, 7) << "nor is the new owner told";
    // Its hit names no attacker that has gone.
    DCB* victim = Target(0, 0, 0);
    // After losing its target the missile still flies and can strike what it meets. The victim is
    // put on it to see which attacker the hit names.
    for (int i = 0; i < 3; i++) victim->position[i] = m->position[i];
    Fly(m, 1);
    ASSERT_EQ(g_hits.size(), 1u);
    EXPECT_EQ(g_hits[0].damage.attacker, nullptr);
}

// ---- The player's weapons ----------------------------------------------------------------------

class PlayerWeaponsTest : public WeaponsTest {
protected:
    // The client's own aircraft, taken from the client's pool. The aircraft on the server is a
    // different object.
    DcbPlayer* a = nullptr;
    void SetUp() override {
        WeaponsTest::SetUp();
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbPlayer), 2, &Client.pools.pools[CLIENT_POOL_PLAYER], &Client.pools), 1);
        // Sixteen effect records, shared by rounds, decoys and the copies of remote objects; the
        // gun test counts the free ones to see how many rounds were made.
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbEffect), 16, &Client.pools.pools[CLIENT_POOL_EFFECTS], &Client.pools), 1);
        a = static_cast<DcbPlayer*>(Dcb_Take(&Client.pools.pools[CLIENT_POOL_PLAYER]));
        ASSERT_NE(a, nullptr);
        a->position[1] = 1000 * kUnit;
        a->gun_rounds = 480;
        // Indexed by weapon number less one, because weapon 0 is the gun and keeps its rounds in
        // gun_rounds.
        a->stores[0] = 2, a->stores[1] = 2, a->stores[2] = 2;
        Level.player = a;
        Client.frame = 100;
    }
    void TearDown() override {
        // Cleared before the base fixture blanks the client pools from which the aircraft came.
        Level.player = nullptr;
        WeaponsTest::TearDown();
    }
};

TEST_F(PlayerWeaponsTest, TheGunFiresEveryFifthTickWhileRoundsLast) {
    Weapon_Select(a, 0);
    ASSERT_EQ(a->fire_override, Weapon_PlayerGun);
    a->gun_rounds = 3;
    std::vector<uint32_t> fired;
    // Thirty ticks would allow six shots at one in five, so stopping after ticks 0, 5 and 10 is
    // due to the three rounds.
    for (uint32_t t = 0; t < 30; t++) {
        Client.frame = 100 + t;
        uint16_t before = a->gun_rounds;
        a->fire_override(a);
        if (a->gun_rounds != before) fired.push_back(t);
    }
    EXPECT_EQ(fired, (std::vector<uint32_t>{0, 5, 10}));
    EXPECT_EQ(g_sent, (std::vector<std::string>{"launch", "launch", "launch"}));
    EXPECT_EQ(MissionStats.counters[STAT_GUN_BURSTS], 3u);
    // Of 16 effect records three are now rounds, one for each shot, and 13 remain.
    EXPECT_EQ(Dcb_CountFree(&Client.pools.pools[CLIENT_POOL_EFFECTS]), 13u);
}

TEST_F(PlayerWeaponsTest, TheBayOpensOnTheTriggerAndTheWeaponGoesWhenItIsOpen) {
    struct Case {
        const char* what;
        uint8_t weapon;
        // 2 stands for a lock. With 1 the missile still goes but names target 0, although the
        // aircraft holds a target.
        uint8_t cue;
        DCB* target;
        std::vector<std::string> sent;
        uint32_t stat;
    };
    DCB* foe = Target(10, 1000, 900);
    const Case cases[] = {
        {"a heat seeker at a locked target", 1, 2, foe, {"release 1 " + std::to_string(foe->id)}, STAT_STORE1_FIRED},
        {"a radar missile without lock", 2, 1, foe, {"release 2 0"}, STAT_STORE2_FIRED},
        {"a bomb at the locked target", 3, 2, foe, {"bomb 3 10 1"}, STAT_BOMBS_DROPPED},
        {"a bomb dropped free", 3, 0, nullptr, {"bomb 3 0 0"}, STAT_BOMBS_DROPPED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_sent.clear();
        MissionStats = MissionStatsRecord{};
        // Cleared with the doors below, so that the release in one case cannot hold back the next.
        WeaponBay.missile_tick = 0;
        a->stores[c.weapon - 1] = 1;
        a->bays = 0, a->bay_motion = 0;
        a->bomb_cue = c.cue;
        a->target = c.target;
        Weapon_Select(a, c.weapon);
        // Missiles and bombs do not go through fire_override as the gun does. Their trigger is
        // Weapon_ReleaseRequest, and Weapon_BayStep does the actual release.
        EXPECT_EQ(a->fire_override, nullptr);
        Weapon_ReleaseRequest(a);
        EXPECT_EQ(a->bay_motion, 1) << "the doors open";
        Weapon_BayStep(a);
        EXPECT_TRUE(g_sent.empty()) << "nothing goes before they are open";
        // 0x20 is fully open. The test sets it directly instead of running the doors through their
        // travel.
        a->bays = 0x20;
        Weapon_BayStep(a);
        EXPECT_EQ(g_sent, c.sent);
        EXPECT_EQ(a->bay_motion, -1) << "and they close";
        EXPECT_EQ(a->stores[c.weapon - 1], 0);
        EXPECT_EQ(MissionStats.counters[c.stat], 1u);
        // Empty: the trigger does not even open the doors.
        a->bays = 0, a->bay_motion = 0;
        // With the store at 0 after the release above, the request must be refused before the
        // doors move, not once they are open.
        Weapon_ReleaseRequest(a);
        EXPECT_EQ(a->bay_motion, 0);
    }
}

TEST_F(PlayerWeaponsTest, SelectingStepsBackFromTheGunToTheBombs) {
    struct Case {
        uint8_t from;
        // WEAPON_PREVIOUS steps down by one and wraps from the gun, 0, to the bombs, 3. Other
        // values name a weapon, and 7, above the last one, ends at 3.
        uint32_t value;
        uint8_t to;
    } cases[] = {{1, WEAPON_PREVIOUS, 0}, {0, WEAPON_PREVIOUS, 3}, {3, WEAPON_PREVIOUS, 2}, {2, 1, 1}, {0, 7, 3}};
    for (const Case& c : cases) {
        a->weapon = c.from;
        Weapon_SelectC(a, c.value);
        EXPECT_EQ(a->weapon, c.to) << (int)c.from << " " << c.value;
        // The weapon field was written directly, so fire_override still holds what the last case
        // left. Selecting has to install the gun routine or clear it, whichever applies.
        EXPECT_EQ(a->fire_override != nullptr, c.to == 0);
    }
}

TEST_F(PlayerWeaponsTest, DecoysGoWhileTheDispenserWorksAndHasSome) {
    struct Case {
        const char* what;
        bool flare;
        uint32_t left;
        bool damaged;
        bool goes;
    } cases[] = {
        {"a flare", true, 5, false, true},
        {"chaff", false, 5, false, true},
        {"the last flare", true, 1, false, true},
        {"no flares left", true, 0, false, false},
        {"a damaged dispenser", false, 5, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Comes before the stock and the damage are set, because it resets the weapon counters and
        // empties both decoy lists.
        Weapon_ResetCounters();
        g_sent.clear();
        (c.flare ? WeaponBay.flares : WeaponBay.chaff) = c.left;
        OwnAircraft.damage[DAMAGE_DISPENSER] = c.damaged;
        if (c.flare)
            Weapon_PlayerFlare(a);
        else
            Weapon_PlayerChaff(a);
        const WeaponDecoyList& list = c.flare ? WeaponFlares : WeaponChaff;
        EXPECT_EQ(list.count, c.goes ? 1u : 0u);
        // The stock goes down only when a decoy was really released; a damaged dispenser costs
        // nothing.
        EXPECT_EQ((c.flare ? WeaponBay.flares : WeaponBay.chaff), c.goes ? c.left - 1 : c.left);
        if (c.goes) {
            EXPECT_EQ(list.head->pool, &Client.pools.pools[CLIENT_POOL_EFFECTS]);
            EXPECT_GT(list.head->position[1], a->position[1]) << "released above the centre";
            // The kind is 4 for a flare and 5 for chaff, and the target id is 0 as a decoy has
            // none.
            EXPECT_EQ(g_sent, std::vector<std::string>{std::string("release ") + (c.flare ? "4" : "5") + " 0"});
        } else {
            EXPECT_TRUE(g_sent.empty());
        }
        Flush();
    }
}

TEST_F(PlayerWeaponsTest, ThePlayersRoundHitsWhatTheClientSeesAndCountsIt) {
    // A remote copy ahead of the aircraft on the client's target list.
    DCB* copy = Dcb_Take(&Client.pools.pools[CLIENT_POOL_EFFECTS]);
    ASSERT_NE(copy, nullptr);
    copy->position[1] = 1000 * kUnit;
    copy->position[2] = 40 * kUnit;
    copy->hit_points = 10;
    copy->shape = &model;
    copy->side_flags = TSIDE_ENEMY;
    copy->hit_routine = rec_Hit;
    Rel_Register(copy, &Client.pools);
    Weapon_Select(a, 0);
    a->fire_override(a);
    ASSERT_EQ(g_sent.size(), 1u);
    DCB* round = Client.pools.pools[CLIENT_POOL_EFFECTS].add_queue;
    ASSERT_NE(round, nullptr);
    EXPECT_NE(round->net_id, 0u) << "the server knows it by its network id";
    // The near side of the copy is about 32 units away, 40 less its radius of 8. At 4 units a
    // frame the round gets there in roughly 8 frames.
    int flown = Fly(round, 100);
    EXPECT_LT(flown, 20);
    ASSERT_EQ(g_hits.size(), 1u);
    EXPECT_EQ(g_hits[0].object, copy);
    EXPECT_EQ(g_hits[0].damage.damage, 64u);
    EXPECT_EQ(g_hits[0].damage.attacker, a);
    // The hit is counted twice, once as a hit and once as a hit on an enemy, because the copy
    // carries the enemy flag.
    EXPECT_EQ(MissionStats.counters[STAT_GUN_HITS], 1u);
    EXPECT_EQ(MissionStats.counters[STAT_GUN_ENEMY_HITS], 1u);
}

// ---- A fight, read back through the trace ---------------------------------------------------------

PlayerSlot* g_fight_slot = nullptr;
// What the client sends goes straight into the server's packet reader.
void fight_Send(uint16_t type, const std::function<void(uint8_t*)>& fill) {
    // Goes up by 2 for each message and stays odd, so no two messages of the fight share an id.
    static uint32_t id = 0x5001;
    Packet p;
    // One past the last frame the server took from this slot, so that the packet is not treated as
    // an old one.
    p.State(g_fight_slot, g_fight_slot->last_frame + 1);
    fill(p.Msg(type, id += 2));
    Read(p, g_fight_slot);
}
void fight_SendHit(DCB* copy, DamageRecord*) {
    // Sends the id and no damage. The copy was given the id of the server's target, which is how
    // the server finds the real object.
    fight_Send(MSG_HIT, [&](uint8_t* m) { proto_PutU32(m, 8, copy->id); });
}
void fight_SendRelease(uint32_t target_id, uint32_t kind) {
    fight_Send(MSG_RELEASE, [&](uint8_t* m) { proto_PutU32(m, 8, target_id), proto_PutU16(m, 12, kind); });
}
void fight_TakeHit(DCB* o, DamageRecord* d) {
    // Applies the 16.16 multiplier and stops at zero, so that a last blow larger than what is left
    // cannot make the hit points negative.
    o->hit_points = (int16_t)std::max<int64_t>(0, o->hit_points - (((int64_t)d->damage * d->multiplier) >> 16));
}

// Runs both sides in one loop: the client's round strikes its copy, the copy's hit routine sends a
// message, and the server checks it and strikes the real target. The missile goes the other way
// round, asked for by a message and flown by the server. The trace file then tells what struck and
// in which order.
TEST_F(PlayerWeaponsTest, GunsAndAMissileShootDownATargetFlyingStraightAhead) {
    ScratchDir dir("weapons");
    const std::string trace = dir + "/trace.txt";
    // Set before Trace_Open so that the trace goes into the scratch directory, and unset at the
    // end because the environment outlasts the test.
    setenv("GYRFIN_TRACE", trace.c_str(), 1);
    Trace_Open();
    GameMode.single_player = 1;
    GameMode.multiplayer = 0;
    g_fight_slot = JoinLocal();
    Enter(g_fight_slot);
    DCB* own = g_fight_slot->aircraft;
    ServerCalls.release = Weapon_Release;
    // Replaces only the release recorder, so gun launches still go into g_sent.
    WeaponCalls.send_release = fight_SendRelease;

    // The player's aircraft flies north at 2 units a tick; the target, 300
    // units ahead at its height, at 1 unit a tick.
    a->position[0] = a->position[2] = 6000 * kUnit;
    a->velocity[2] = a->speed = 2 * kUnit;
    DCB* target = Target(6000, 1000, 6300);
    // Chosen so that both weapons are needed. Ten rounds at the server's 80 take at most 800,
    // which leaves at least 100, and the missile does more than 576.
    target->hit_points = 900;
    target->hit_routine = fight_TakeHit;
    target->speed = kUnit;
    Object_DirectionFromAttitude(target);
    // The client's copy of it.
    DCB* copy = Dcb_Take(&Client.pools.pools[CLIENT_POOL_EFFECTS]);
    ASSERT_NE(copy, nullptr);
    copy->id = target->id;
    copy->shape = &model;
    copy->side_flags = TSIDE_ENEMY;
    copy->hit_routine = fight_SendHit;
    Rel_Register(copy, &Client.pools);

    int16_t after_guns = -1;
    for (uint32_t t = 0; t < 700; t++) {
        Client.frame++;
        for (int i = 0; i < 3; i++) a->position[i] += a->velocity[i];
        // The server's aircraft is kept on the client's, since the server judges reported hits by
        // the distance from its own aircraft.
        for (int i = 0; i < 3; i++) own->position[i] = a->position[i], own->step[i] = a->velocity[i];
        own->speed = a->speed;
        Object_Advance(target);
        // Copied after the target has moved, so client and server see it in the same place during
        // this tick.
        for (int i = 0; i < 3; i++) copy->position[i] = target->position[i];
        copy->hit_points = target->hit_points;
        // Ten rounds, then the radar missile at the locked target.
        if (t < 50) {
            Weapon_Select(a, 0);
            a->fire_override(a);
        }
        if (t == 200) {
            // Read before the missile is asked for, at a time when the rounds have long ended
            // their flight.
            after_guns = target->hit_points;
            a->target = copy;
            a->bomb_cue = 2;
            Weapon_Select(a, 2);
            Weapon_ReleaseRequest(a);
        }
        // The test moves the doors itself, one step a tick, so the missile leaves 32 ticks into
        // the opening. The clamp keeps them within 0 and 0x20 in both directions.
        if (a->bay_motion) a->bays = (uint8_t)std::clamp(a->bays + a->bay_motion, 0, 0x20);
        Weapon_BayStep(a);
        // The client's rounds, then the server's frame.
        static const uint32_t effects[] = {CLIENT_POOL_EFFECTS};
        // Brings rounds fired in this tick from the add queue to the active list, where the loop
        // below steps them.
        Dcb_FlushSet(&Client.pools, effects, 1);
        DCB* next = nullptr;
        for (DCB* o = Client.pools.active; o; o = next) {
            // Fetched before think runs, because an object may leave the list during its own step.
            next = o->active_next;
            if (o->think) o->think(o);
        }
        Server.frame++;
        Server_StepObjects();
    }
    // The file must be closed before it is read back, or its last lines might still be in a
    // buffer.
    Trace_Close();
    unsetenv("GYRFIN_TRACE");

    std::ifstream in(trace);
    std::vector<std::array<long long, 4>> hits;  // tick, type, object, damage
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string event, kind;
        std::array<long long, 4> h{};
        f >> event >> h[0] >> kind >> h[1] >> h[2] >> h[3];
        // Lines of other events, or with too few numbers, fail one of these tests and are passed
        // over.
        if (f && event == "event" && kind == "hit") hits.push_back(h);
    }
    int gun = 0, missile = 0;
    for (const auto& h : hits) {
        EXPECT_EQ(h[2], (long long)target->id) << "nothing else was struck";
        if (h[1] == WEAPON_GUN) {
            gun++;
            // The trace is in order of time, so a missile counted before a round would mean that
            // the sequence was broken.
            EXPECT_EQ(missile, 0) << "the rounds arrive first";
        }
        if (h[1] == WEAPON_LONG_RANGE) missile++;
    }
    EXPECT_EQ(gun, 10) << "every round struck";
    EXPECT_EQ(missile, 1);
    EXPECT_GT(after_guns, 0) << "the guns alone did not bring it down";
    EXPECT_LT(after_guns, 900);
    EXPECT_EQ(target->hit_points, 0) << "the missile finished it";
    EXPECT_EQ(MissionStats.counters[STAT_GUN_HITS], 10u);
    EXPECT_EQ(MissionStats.counters[STAT_STORE2_FIRED], 1u);
    EXPECT_EQ(MissionStats.counters[STAT_STORE2_HITS], 1u);
    EXPECT_EQ(MissionStats.counters[STAT_STORE2_ENEMY_HITS], 1u);
}

// ---- The server's check of the hits clients report -------------------------------------------------

class HostileHitTest : public WeaponsTest {};

TEST_F(HostileHitTest, OnlyHitsItsGunCouldHaveMadeAreApplied) {
    PlayerSlot* s = JoinRemote(0x101, "Alpha");
    Enter(s);
    for (int i = 0; i < 3; i++) s->aircraft->position[i] = 5000 * kUnit;
    DCB* near_target = Target(5000, 5000, 5500);
    DCB* far_target = Target(5000, 5000, 7000);
    auto hit = [&](uint32_t id) {
        Packet p;
        p.State(s, s->last_frame + 1);
        // The id is built from the last frame the server took, which goes up with each packet.
        // Each hit thus gets a new id and is not dropped as a repeat.
        proto_PutU32(p.Msg(MSG_HIT, 0x901 + 2 * (s->last_frame & 0xFFFF)), 8, id);
        Read(p, s);
    };
    struct Case {
        const char* what;
        // These frames build up the allowance, so the cases depend on their order: the third
        // follows a burst that used it all.
        uint32_t frames_before;  // server frames since the last case
        std::function<uint32_t()> id;
        int sent, applied;
    } cases[] = {
        {"an object within a round's flight", 100, [&] { return near_target->id; }, 1, 1},
        {"a burst in one packet: only what was saved up", 100, [&] { return near_target->id; }, 10, 4},
        {"the next one too soon", 1, [&] { return near_target->id; }, 1, 0},
        {"one gun interval later", 5, [&] { return near_target->id; }, 1, 1},
        {"an object 2000 units away", 100, [&] { return far_target->id; }, 1, 0},
        {"an id nobody has", 100, [] { return 0x7777777u; }, 1, 0},
        {"the sender's own aircraft", 100, [&] { return s->aircraft->id; }, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_hits.clear();
        // A hundred frames are twenty gun intervals, yet only four of the ten hits pass. The
        // allowance stops growing at four.
        Server.frame += c.frames_before;
        for (int n = 0; n < c.sent; n++) hit(c.id());
        EXPECT_EQ(g_hits.size(), (size_t)c.applied);
        for (const Hit& h : g_hits) {
            EXPECT_EQ(h.damage.attacker, s->aircraft);
            // The message names an object and nothing more, so the damage is the server's own
            // figure.
            EXPECT_EQ(h.damage.damage, 80u);
        }
    }
    // A flood: no more hits than gun intervals, with a small saving.
    g_hits.clear();
    Server.frame += 1000;
    for (int n = 0; n < 50; n++) hit(near_target->id);
    // Even 1000 frames of waiting, 200 intervals, may not save up more than four hits.
    EXPECT_LE(g_hits.size(), 4u);
    EXPECT_GE(g_hits.size(), 1u);
    g_hits.clear();
    for (int f = 0; f < 100; f++) {
        Server.frame++;
        hit(near_target->id);
    }
    // The flood has used up the saving, so only what grows during the loop counts: 100 frames at
    // one hit in five make exactly 20.
    EXPECT_EQ(g_hits.size(), 20u) << "one every five frames";
}

// A hit on a static object, which the client names by its position, is held
// to the same reach and the same gun rate, and the two kinds of hit draw on
// one allowance.
TEST_F(HostileHitTest, KeyedHitsOnStaticsAreHeldToTheSameReachAndRate) {
    PlayerSlot* s = JoinRemote(0x101, "Alpha");
    Enter(s);
    s->aircraft->side_flags = TSIDE_PLAYER | TSIDE_FRIENDLY;
    for (int i = 0; i < 3; i++) s->aircraft->position[i] = 5000 * kUnit;
    auto place = [&](int32_t x, int32_t y, int32_t z) {
        DCB* o = Static(x, z);
        // Static is given no height, so it is written here. The position is also the key by which
        // the client names the object.
        o->position[1] = y * kUnit;
        o->side_flags = TSIDE_ENEMY;
        o->hit_routine = rec_Hit;
        return o;
    };
    // Offset by 400 in x and 300 in z, which makes exactly 500 units, the same distance as
    // near_target.
    DCB* near_static = place(5400, 5000, 5300);
    DCB* far_static = place(5000, 5000, 7000);
    DCB* high_static = place(5000, 6000, 5000);  // straight below the key, 1000 units down
    DCB* near_target = Target(5000, 5000, 5500);
    auto keyed = [&](const DCB* o) {
        Packet p;
        p.State(s, s->last_frame + 1);
        uint8_t* m = p.Msg(MSG_HIT_KEYED, 0x901 + 2 * (s->last_frame & 0xFFFF));
        // The key is the position in 16.16, with x, y and z at offsets 12, 16 and 20.
        proto_PutI32(m, 12, o->position[0]);
        proto_PutI32(m, 16, o->position[1]);
        proto_PutI32(m, 20, o->position[2]);
        Read(p, s);
    };
    auto hit = [&](const DCB* o) {
        Packet p;
        p.State(s, s->last_frame + 1);
        proto_PutU32(p.Msg(MSG_HIT, 0x901 + 2 * (s->last_frame & 0xFFFF)), 8, o->id);
        Read(p, s);
    };
    struct Case {
        const char* what;
        uint32_t frames_before;
        const DCB* object;
        int gun_hits, keyed_hits;  // sent in this order, one packet each
        int applied;
    } cases[] = {
        {"a static within a round's flight", 100, near_static, 0, 1, 1},
        {"a burst in one go: only what was saved up", 100, near_static, 0, 10, 4},
        {"the next one too soon", 1, near_static, 0, 1, 0},
        {"one gun interval later", 5, near_static, 0, 1, 1},
        {"a static 2000 units away", 100, far_static, 0, 1, 0},
        {"a static 1000 units below the sender", 100, high_static, 0, 1, 0},
        {"gun hits first use up the saving", 100, near_static, 4, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_hits.clear();
        Server.frame += c.frames_before;
        // The gun hits go first, within the same server frame. In the last case four of them use
        // up the allowance, so the keyed hit after them finds nothing left.
        for (int n = 0; n < c.gun_hits; n++) hit(near_target);
        for (int n = 0; n < c.keyed_hits; n++) keyed(c.object);
        // Counts both kinds together, since near_target and the statics record into the same list.
        EXPECT_EQ(g_hits.size(), (size_t)c.applied);
        for (const Hit& h : g_hits) {
            EXPECT_EQ(h.damage.attacker, s->aircraft);
            EXPECT_EQ(h.damage.damage, 80u);
        }
    }
    // A position where no static stands, and a sender without an aircraft.
    g_hits.clear();
    // Refills the allowance, so that the empty result below comes from the position and not from
    // the rate.
    Server.frame += 100;
    Packet p;
    p.State(s, s->last_frame + 1);
    uint8_t* m = p.Msg(MSG_HIT_KEYED, 0x7F01);
    // One unit beside near_static in x: a key close to an object does not name it.
    proto_PutI32(m, 12, 5401 * kUnit);
    proto_PutI32(m, 20, 5300 * kUnit);
    Read(p, s);
    EXPECT_TRUE(g_hits.empty());
    DCB* own = s->aircraft;
    // The slot stays joined while it has no aircraft, so the packet is still read and the hit has
    // to be refused for want of a shooter. The pointer is put back right after, for the fixture's
    // teardown.
    s->aircraft = nullptr;
    keyed(near_static);
    s->aircraft = own;
    EXPECT_TRUE(g_hits.empty()) << "no aircraft, no hit";
}

}  // namespace weapons_test
