// Effects: sprite lifetimes and frames, explosions and their pieces, debris
// chunks, bomb clusters over land and water, burning wrecks, and what an
// empty pool does.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "engine/memory/mem.h"
#include "render/pak.h"
#include "render/terrain.h"
#include "sim/client.h"
#include "sim/dcb.h"
#include "sim/effects.h"
#include "sim/level.h"
#include "tests/sim/effect_models.h"
#include "tests/support/files.h"

namespace {

// One world unit in 16.16 fixed point.
constexpr int32_t kUnit = 0x10000;

struct Effects : testing::Test {
    // The first allocation of the test. Freeing from it gives back the pools that were allocated
    // after it.
    void* anchor = nullptr;
    EffectModels models;
    uint32_t effect_pool_size = 700;

    void SetUp() override {
        test_InitArenas(8 << 20);
        anchor = mem_Alloc(0, 4, 0, "effects test");
        Client.pools = DcbPoolSet{};
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbEffect), effect_pool_size, &Client.pools.pools[CLIENT_POOL_EFFECTS],
                                 &Client.pools), 1);
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbEffect), 8, &Client.pools.pools[CLIENT_POOL_DEBRIS], &Client.pools), 1);
        Terrain = TerrainRecord{};
        // Four frames for each shape is the default that the timings below count on. A test that
        // needs another number calls Make on that one model.
        models.Install(4);
    }
    // The pools and the shape table are cleared before the memory goes, so no global is left
    // pointing at freed records or at the models of a finished test. The arenas are then set up
    // again with other sizes for whatever runs next.
    void TearDown() override {
        Client.pools = DcbPoolSet{};
        EffectModels::Forget();
        Terrain = TerrainRecord{};
        mem_FreeFromAnchor(anchor);
        test_InitArenas(15728640, 1048576, 1048576);
    }

    // One client tick: new effects join, every live one thinks, the deleted
    // go back to their pools.
    void Tick() {
        static const uint32_t kSlots[] = {CLIENT_POOL_EFFECTS, CLIENT_POOL_DEBRIS};
        Dcb_FlushSet(&Client.pools, kSlots, 2);
        // The next pointer is read before the effect thinks, because thinking can queue it for
        // deletion or make new effects.
        for (DCB* o = Client.pools.active, *next; o; o = next) {
            next = o->active_next;
            if (o->think) o->think(o);
        }
        // The second flush returns what was deleted in this tick, so Used and Gone are right as
        // soon as Tick returns. Smoke made during the loop joins the list here and has its first
        // think in the next tick.
        Dcb_FlushSet(&Client.pools, kSlots, 2);
    }
    // Counts records taken from the pool, including new effects that are still waiting to join the
    // active list.
    static uint32_t Used(uint32_t slot) {
        const DcbPool& p = Client.pools.pools[slot];
        return p.count - Dcb_CountFree(&p);
    }
    static uint32_t Used() { return Used(CLIENT_POOL_EFFECTS) + Used(CLIENT_POOL_DEBRIS); }
    // True for a record already back in its pool and for one only marked to go. It holds just
    // until the record is handed out again, so tests ask right after the tick in question.
    static bool Gone(const DCB* e) { return e->is_free || (e->delete_queued & 1); }
    // The live effects of the effect pool by the named shape they show.
    std::map<uint32_t, std::vector<DcbEffect*>> ByShape() {
        // Scans the records and not the active list, so effects can be counted straight after they
        // are made and before any tick. Each named shape has a model of its own, which makes the
        // shape pointer enough to tell them apart.
        std::map<uint32_t, std::vector<DcbEffect*>> out;
        const DcbPool& p = Client.pools.pools[CLIENT_POOL_EFFECTS];
        for (uint32_t i = 0; i < p.count; i++) {
            DCB* o = Dcb_Record(&p, i);
            if (o->is_free) continue;
            for (uint32_t s = 0; s < LSHAPE_COUNT; s++)
                if (o->shape == &models[s].model) out[s].push_back(static_cast<DcbEffect*>(o));
        }
        return out;
    }
};

const int32_t kPoint[3] = {10 * kUnit, 300 * kUnit, 20 * kUnit};

// ---- Sprites ------------------------------------------------------------------------------

TEST_F(Effects, ASpriteShowsEachFrameForItsTicksAndLeavesAfterAll) {
    struct Case {
        const char* name;
        DcbEffect* (*make)(const int32_t*);
        uint32_t shape;
        uint8_t frames;
        uint32_t ticks_per_frame;
        uint16_t flash;
    };
    const Case cases[] = {
        {"small explosion", Fx_SmallExplosion, LSHAPE_EXPLOSION1, 4, 8, 190},
        {"flak burst", Fx_FlakBurst, LSHAPE_FLAK, 8, 8, 95},
        {"ground impact", Fx_GroundImpact, LSHAPE_SPLASH1, 2, 8, 0},
        {"water splash", Fx_WaterSplash, LSHAPE_SPLASH3, 16, 8, 0},
        {"crash splash", Fx_Splash, LSHAPE_SPLASH2, 1, 8, 0},
        {"a model without frames counts as one", Fx_SmallExplosion, LSHAPE_EXPLOSION1, 0, 8, 190},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame count must be in place before the effect is made and while it runs, since the
        // length of its life depends on it.
        models[c.shape].Make(c.frames);
        DcbEffect* e = c.make(kPoint);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->shape, &models[c.shape].model);
        EXPECT_EQ(e->flash_radius, c.flash);
        // A model with no frames is timed as if it had one: it lives 8 ticks and shows frame 0.
        uint32_t n = c.frames ? c.frames : 1;
        uint32_t life = n * c.ticks_per_frame;
        std::map<uint32_t, uint32_t> shown;
        // Four frames of 8 ticks make a life of 32. The sprite must be there after each of the
        // ticks 1 to 31 and be gone after tick 32.
        for (uint32_t t = 1; t < life; t++) {
            Tick();
            ASSERT_FALSE(Gone(e)) << "tick " << t;
            shown[e->frame]++;
        }
        // The last frame is left out of this check because it is seen one tick less: in 31 ticks,
        // three frames show 8 times and the fourth 7 times, as the sprite goes away in tick 32.
        for (uint32_t f = 0; f + 1 < n; f++) EXPECT_EQ(shown[f], c.ticks_per_frame) << "frame " << f;
        EXPECT_EQ(shown.rbegin()->first, n - 1) << "no frame past the last";
        Tick();
        EXPECT_TRUE(Gone(e)) << "gone after " << life << " ticks";
        EXPECT_EQ(Used(), 0u);
    }
}

TEST_F(Effects, SpritesOnTheGroundSitLevelOnItsHeight) {
    std::vector<uint8_t> heights(512 * 512, 10);  // 40 units everywhere
    Terrain.height_map = heights.data();
    for (auto make : {Fx_GroundImpact, Fx_WaterSplash, Fx_Splash, Fx_SplashSmall}) {
        DcbEffect* e = make(kPoint);
        ASSERT_NE(e, nullptr);
        // The point given is 300 units high and the ground 40, so these two checks together show
        // that the height was taken from the terrain and not from the caller.
        EXPECT_EQ(e->position[1], Terrain_GetHeight(kPoint));
        EXPECT_NE(e->position[1], kPoint[1]);
        EXPECT_EQ(e->yaw | e->pitch | e->roll, 0);
    }
    // The terrain still points at the local vector, which is gone before TearDown runs.
    Terrain.height_map = nullptr;
}

TEST_F(Effects, SmokeTrailPuffsGrowEveryTick) {
    DCB smoker{};
    for (int i = 0; i < 3; i++) smoker.position[i] = kPoint[i];
    DcbEffect* e = Fx_SmokeTrail(&smoker);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->shape, &models[LSHAPE_SMOKE].model);
    EXPECT_EQ(e->scale, 0x2000);
    int32_t last = e->scale;
    // Four frames of 4 ticks give a life of 16, so the puff is seen growing on ticks 1 to 15 and
    // is gone on the next one.
    for (int t = 1; t < 16; t++) {  // 4 frames of 4 ticks
        Tick();
        ASSERT_FALSE(Gone(e));
        EXPECT_GT(e->scale, last);
        last = e->scale;
    }
    Tick();
    EXPECT_TRUE(Gone(e));
}

// ---- Explosions ------------------------------------------------------------------------------

TEST_F(Effects, ExplosionsMakeFireballsDebrisAndThreeFlashesThatAllBurnOut) {
    struct Case {
        const char* name;
        DcbEffect* (*make)(const int32_t*);
        bool upward;
        uint32_t most_debris;
    };
    const Case cases[] = {{"large explosion (a crash)", Fx_LargeExplosion, true, 11},
                          {"explosion in the air", Fx_Explosion, false, 19}};
    for (const Case& c : cases) {
        // The numbers of pieces are drawn at random within limits, so each kind is made 20 times.
        // A round ends with an empty pool, and the next one therefore starts from the same state.
        for (int round = 0; round < 20; round++) {
            SCOPED_TRACE(c.name);
            ASSERT_NE(c.make(kPoint), nullptr);
            auto made = ByShape();
            // The flying debris uses the smoke shape, the same as the puffs it leaves behind. It
            // has to be counted before the first tick, while no puff exists yet.
            size_t fireballs = made[LSHAPE_EXPLOSION5].size(), debris = made[LSHAPE_SMOKE].size();
            EXPECT_GE(fireballs, 3u);
            EXPECT_LE(fireballs, 10u);
            EXPECT_GE(debris, 4u);
            EXPECT_LE(debris, c.most_debris);
            EXPECT_EQ(made[LSHAPE_EXPLOSION2].size(), 3u);
            for (DcbEffect* f : made[LSHAPE_EXPLOSION2]) EXPECT_EQ(f->flash_radius, 190);
            if (c.upward) {
                for (DcbEffect* e : made[LSHAPE_EXPLOSION5]) EXPECT_GE(e->effect_velocity[1], 0x200);
                for (DcbEffect* e : made[LSHAPE_SMOKE]) EXPECT_GE(e->effect_velocity[1], 0x200);
            }
            // Pieces leave smoke as they fly; everything is gone in the end.
            uint32_t most = 0;
            for (int t = 0; t < 400; t++) {
                Tick();
                most = std::max(most, Used());
            }
            // The explosion began with its fireballs, its debris and three flashes. A higher
            // number in use can only come from effects made later, while the pieces were flying.
            EXPECT_GT(most, fireballs + debris + 3) << "the pieces left smoke behind";
            EXPECT_EQ(Used(), 0u) << "nothing left in the pool";
        }
    }
}

TEST_F(Effects, FireballsFallAndSlowDown) {
    ASSERT_NE(Fx_LargeExplosion(kPoint), nullptr);
    auto made = ByShape();
    ASSERT_FALSE(made[LSHAPE_EXPLOSION5].empty());
    DcbEffect* f = made[LSHAPE_EXPLOSION5][0];
    int32_t vy = f->effect_velocity[1], vx = f->effect_velocity[0];
    int32_t y = f->position[1];
    Tick();
    // Position moves by the old speed, and gravity then takes 0x52 off the vertical speed. The
    // horizontal speed loses a 128th: 2048 would become 2032. The shift rounds down, so a small
    // negative speed still shrinks, from -100 to -99.
    EXPECT_EQ(f->effect_velocity[1], vy - 0x52) << "gravity";
    EXPECT_EQ(f->effect_velocity[0], vx - (vx >> 7)) << "air drag on the horizontal";
    EXPECT_EQ(f->position[1], y + vy);
}

TEST_F(Effects, AnEmptyPoolMakesNothingAndFailsNothing) {
    const DcbPool& p = Client.pools.pools[CLIENT_POOL_EFFECTS];
    // Takes records without giving them back until Dcb_Take returns null, so both pools are empty
    // for the calls below.
    while (Dcb_Take(&Client.pools.pools[CLIENT_POOL_EFFECTS])) {
    }
    while (Dcb_Take(&Client.pools.pools[CLIENT_POOL_DEBRIS])) {
    }
    DCB smoker{};
    EXPECT_EQ(Fx_LargeExplosion(kPoint), nullptr);
    EXPECT_EQ(Fx_Explosion(kPoint), nullptr);
    EXPECT_EQ(Fx_BombCluster(kPoint), nullptr);
    EXPECT_EQ(Fx_Debris(kPoint, 5), nullptr);
    EXPECT_EQ(Fx_SmokeTrail(&smoker), nullptr);
    EXPECT_EQ(Fx_BurningWreck(kPoint), nullptr);
    EXPECT_EQ(Fx_BurningWreckSmall(kPoint), nullptr);
    EXPECT_EQ(Fx_SplashSmall(kPoint), nullptr);
    EXPECT_EQ(Fx_SmallExplosion(nullptr), nullptr);
    EXPECT_EQ(Dcb_CountFree(&p), 0u);
    // Nothing waits to join either, so no effect was queued without a record behind it.
    EXPECT_EQ(p.add_queue, nullptr);
}

TEST_F(Effects, ANearlyFullPoolTakesWhatFitsAndNoMore) {
    DcbPool* p = &Client.pools.pools[CLIENT_POOL_EFFECTS];
    // Leaves five of the 700 records free. An explosion wants at least ten, for three fireballs,
    // four pieces of debris and three flashes, so it runs out halfway, still returns an effect and
    // leaves the pool empty. Writing i + 5 < count keeps the unsigned sum from going below zero.
    for (uint32_t i = 0; i + 5 < p->count; i++) ASSERT_NE(Dcb_Take(p), nullptr);
    ASSERT_NE(Fx_LargeExplosion(kPoint), nullptr);
    EXPECT_EQ(Dcb_CountFree(p), 0u);
}

// ---- Debris chunks -------------------------------------------------------------------------

TEST_F(Effects, DebrisChunksSlowToAStopAndSpinUntilTheirTimeIsUp) {
    DcbEffect* first = Fx_Debris(kPoint, 6);
    ASSERT_NE(first, nullptr);
    auto made = ByShape();
    ASSERT_EQ(made[LSHAPE_DEBRIS].size(), 6u);
    DcbEffect* c = first;
    EXPECT_EQ(c->speed, 0x6000);
    EXPECT_EQ(c->lifetime, 160);
    // The two lowest bits of the random size choose one of four looks, so the frame is fixed by
    // the scale and does not follow the animation.
    EXPECT_EQ(c->frame, (uint8_t)(c->scale & 3)) << "its variant";
    EXPECT_GE(c->scale, 0x18000);
    EXPECT_LT(c->scale, 0x38000);
    struct Check {
        int tick;
        int32_t speed;
    };
    // Tick n takes 2n off the speed, so after n ticks n * (n + 1) is gone: 2, 6, and 10100 after
    // 100. After 156 ticks 24492 of 24576 is gone and 84 is left. Tick 157 would take 314, so the
    // speed stops at 0 and does not turn negative.
    const Check checks[] = {{1, 0x6000 - 2}, {2, 0x6000 - 6}, {100, 0x6000 - 100 * 101}, {156, 84}, {157, 0}, {159, 0}};
    int t = 0;
    for (const Check& k : checks) {
        // The tick count carries on from one row to the next, so the rows must be in rising order.
        for (; t < k.tick; t++) {
            int32_t yaw = c->yaw;
            Tick();
            ASSERT_FALSE(Gone(c)) << "tick " << t + 1;
            EXPECT_EQ((uint32_t)c->yaw, ((uint32_t)yaw + 0x140000) & 0x1FFFFFF) << "spins at tick " << t + 1;
        }
        EXPECT_EQ(c->speed, k.speed) << "tick " << k.tick;
    }
    Tick();
    EXPECT_TRUE(Gone(c)) << "gone at tick 160";
    EXPECT_EQ(Used(), 0u);
}

// ---- Bomb clusters -------------------------------------------------------------------------

TEST_F(Effects, ABombClusterMixesExplosionsAndSplashesByTheSurfaceUnderEachPoint) {
    // Land from tile column 100 on (world x 12800), water west of it; the
    // bombs fall on the shore line.
    std::vector<uint8_t> water(TERRAIN_WATER_BYTES, 0);
    // The map has one bit for each tile, 64 bytes to a row, with the highest bit for the westmost
    // tile; a set bit is land. Tile 100 is byte 12 and bit 0x80 >> 4, which is 0x08.
    for (uint32_t z = 0; z < 512; z++)
        for (uint32_t x = 100; x < 512; x++) water[z * 64 + (x >> 3)] |= (uint8_t)(0x80 >> (x & 7));
    Terrain.water_map = water.data();
    const int32_t shore[3] = {100 * 128 * kUnit, 0, 200 * 128 * kUnit};
    ASSERT_NE(Fx_BombCluster(shore), nullptr);
    auto made = ByShape();
    const auto& booms = made[LSHAPE_EXPLOSION1];
    const auto& splashes = made[LSHAPE_SPLASH3];
    EXPECT_EQ(booms.size() + splashes.size(), 64u);
    // The bombs scatter at random, so only the total of 64 is exact. About half should fall on
    // each side, and a bound of 8 leaves plenty of room for chance.
    EXPECT_GT(booms.size(), 8u);
    EXPECT_GT(splashes.size(), 8u);
    for (DcbEffect* e : booms) {
        EXPECT_GE(e->position[0], shore[0]) << "explosions on land";
        // The spread is 32 units and a tile is 128 wide, so the explosions stay within the first
        // column of land.
        EXPECT_LE(std::abs((int64_t)e->position[0] - shore[0]), 32 * kUnit);
    }
    for (DcbEffect* e : splashes) EXPECT_LT(e->position[0], shore[0]) << "splashes in the water";
    // Each waits its turn (up to 31 ticks) before it animates: none moves on
    // at first, and all are done within the wait plus their animation.
    Tick();
    uint32_t animating = 0;
    // A booked explosion runs another routine while it waits and changes to Fx_Animate when its
    // turn comes, so this counts the ones already started.
    for (DcbEffect* e : booms) animating += e->think == Fx_Animate;
    EXPECT_LT(animating, booms.size());
    // The longest wait of 31 ticks and four frames of 8 ticks make 63, after which the pool must
    // be empty.
    for (int t = 0; t < 31 + 32; t++) Tick();
    EXPECT_EQ(Used(), 0u);
    Terrain.water_map = nullptr;
}

// ---- Burning wrecks ------------------------------------------------------------------------

TEST_F(Effects, ABurningWreckSmokesEveryThirtyTicksWithTheWindAndBurnsOut) {
    DcbEffect* w = Fx_BurningWreck(kPoint);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->lifetime, FX_WRECK_LIFETIME);
    // Shortened from the full lifetime so that the test sees the wreck burn out: smoke at ticks
    // 30, 60 and 90, and the end at tick 100.
    w->lifetime = 100;
    for (int t = 0; t < 29; t++) Tick();
    EXPECT_TRUE(ByShape()[LSHAPE_SMOKE].empty());
    Tick();
    // Copied out of the map, which is a temporary and gone at the end of this line.
    auto smoke = ByShape()[LSHAPE_SMOKE];
    ASSERT_EQ(smoke.size(), 1u);
    DcbEffect* s = smoke[0];
    EXPECT_EQ(s->lifetime, 512);
    EXPECT_GE(s->drift_x, 5);
    EXPECT_LE(s->drift_x, 20);
    EXPECT_GE(s->drift_z, 5);
    EXPECT_LE(s->drift_z, 20);
    for (int t = 0; t < 60; t++) Tick();
    // The first puff lives 512 ticks, so after 90 ticks it is still there together with the two
    // that followed.
    EXPECT_EQ(ByShape()[LSHAPE_SMOKE].size(), 3u);
    EXPECT_GT(s->position[0], kPoint[0]);
    EXPECT_GT(s->position[2], kPoint[2]);
    EXPECT_GT(s->position[1], kPoint[1]) << "smoke rises";
    for (int t = 0; t < 10; t++) Tick();
    EXPECT_TRUE(Gone(w)) << "the wreck burnt out";
    // The last puff came at tick 90 and needs 512 ticks from there, so this many after the end of
    // the wreck is enough for the smoke to clear.
    for (int t = 0; t < 512; t++) Tick();
    EXPECT_EQ(Used(), 0u) << "its smoke went with it";
}

TEST_F(Effects, TheSmallPoolServesTheSmallWreckAndSplash) {
    DcbEffect* w = Fx_BurningWreckSmall(kPoint);
    DcbEffect* s = Fx_SplashSmall(kPoint);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(w->pool, &Client.pools.pools[CLIENT_POOL_DEBRIS]);
    EXPECT_EQ(s->pool, &Client.pools.pools[CLIENT_POOL_DEBRIS]);
    // Both must come out of the small pool alone, so that they can still be made when explosions
    // have used up the large one.
    EXPECT_EQ(Used(CLIENT_POOL_EFFECTS), 0u);
}

}  // namespace
