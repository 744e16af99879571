// A tick of a 16-player deathmatch with the effect pool full: every effect
// thinks (fireballs, debris pieces and chunks, puffs, wrecks and their
// smoke), explosions keep the pool at its 700 records, and the rules mark
// 200 moving objects for each of the 16 players as the near-object blocks
// do; the rules' frame hook runs once.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "render/pak.h"
#include "render/terrain.h"
#include "sim/client.h"
#include "sim/dcb.h"
#include "sim/effects.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/rules.h"
#include "sim/server.h"
#include "tests/sim/effect_models.h"

namespace {

constexpr int32_t kUnit = 0x10000;
// The players' aircraft are part of the 200 objects: entries 0 to 15 are theirs and the other 184
// come from the AI pool.
constexpr uint32_t kPlayers = 16, kObjects = 200;

// Builds its world in the engine's global records, so one instance at a time can exist.
// Server.slots points into the slots member, which means the scene must stay at its address while
// it is in use.
struct DeathmatchScene {
    EffectModels models;
    std::array<PlayerSlot, SERVER_SLOTS> slots{};
    DCB* objects[kObjects] = {};
    uint32_t explosions = 0;

    DeathmatchScene() {
        SysMgr.main_arena_size = 16 << 20;
        SysMgr.scratch_arena_size = 1 << 20;
        SysMgr.system_arena_size = 1 << 20;
        mem_Init();
        mem_InitScratch();
        mem_InitSystem();
        settings_SetDefaults();
        GameMode = GameModeFlags{};
        GameMode.server = 1;
        GameMode.multiplayer = 1;
        Terrain = TerrainRecord{};
        Client.pools = DcbPoolSet{};
        Dcb_CreatePool(sizeof(DcbEffect), 700, &Client.pools.pools[CLIENT_POOL_EFFECTS], &Client.pools);
        Dcb_CreatePool(sizeof(DcbEffect), 8, &Client.pools.pools[CLIENT_POOL_DEBRIS], &Client.pools);
        Server.pools = DcbPoolSet{};
        Dcb_CreatePool(sizeof(DcbPlayer), kPlayers, &Server.pools.pools[SERVER_POOL_PLAYERS], &Server.pools);
        Dcb_CreatePool(sizeof(DcbAi), kObjects, &Server.pools.pools[SERVER_POOL_AI], &Server.pools);
        models.Install(8);
        Server.slots = slots.data();
        // The rules are installed before the loop below hands them each player's aircraft.
        Rules_Install(&DmRules);
        for (uint32_t i = 0; i < kPlayers; i++) {
            PlayerSlot& s = slots[i];
            s.in_use = 1;
            s.index = i;
            // Sixteen players over four squadrons gives four in each.
            s.squadron = (int32_t)(i % 4);
            s.aircraft = Dcb_Take(&Server.pools.pools[SERVER_POOL_PLAYERS]);
            // The link runs both ways: the slot holds the aircraft, and the aircraft carries the
            // slot's index.
            s.aircraft->slot_byte = (uint8_t)i;
            DmRules.player_aircraft(&s, s.aircraft);
        }
        for (uint32_t i = 0; i < kObjects; i++) {
            objects[i] = i < kPlayers ? slots[i].aircraft : Dcb_Take(&Server.pools.pools[SERVER_POOL_AI]);
            // Sides alternate by index, even objects getting 8 and odd ones 4, so the marking
            // meets both values for each player.
            objects[i]->side_flags = (uint8_t)(i & 1 ? 4 : 8);
            objects[i]->state_flags = 1;
        }
        // Fill the pool: wrecks burning, and explosions until nothing fits.
        for (int i = 0; i < 8; i++) Fx_BurningWreck(Point(i));
        while (Dcb_CountFree(&Client.pools.pools[CLIENT_POOL_EFFECTS]) > 0) Fx_LargeExplosion(Point(explosions++));
        // These ticks run before any timing, so the effects are already at mixed ages when
        // measurement begins.
        for (int t = 0; t < 64; t++) Tick();
    }
    ~DeathmatchScene() {
        // The slots array dies with the scene, so the global pointer to it is cleared first.
        Server.slots = nullptr;
        EffectModels::Forget();
    }
    // Returns one static buffer that the next call overwrites, so a caller has to use the point
    // before asking for another.
    static const int32_t* Point(uint32_t n) {
        static int32_t p[3];
        // The multipliers scatter points over a square of 1000 units: n = 30 gives x = 110 and z =
        // 730. The sequence repeats after 1000 points.
        p[0] = (int32_t)((n * 37) % 1000) * kUnit;
        p[1] = 200 * kUnit;
        p[2] = (int32_t)((n * 91) % 1000) * kUnit;
        return p;
    }
    void Tick() {
        static const uint32_t kSlots[] = {CLIENT_POOL_EFFECTS, CLIENT_POOL_DEBRIS};
        Dcb_FlushSet(&Client.pools, kSlots, 2);
        for (DCB* o = Client.pools.active, *next; o; o = next) {
            // The successor is read before think runs, so the walk keeps its place if the effect
            // unlinks itself.
            next = o->active_next;
            if (o->think) o->think(o);
        }
        Dcb_FlushSet(&Client.pools, kSlots, 2);
        // Whatever burnt out comes back as a new explosion.
        if (Dcb_CountFree(&Client.pools.pools[CLIENT_POOL_EFFECTS]) > 30) Fx_LargeExplosion(Point(explosions++));
        // Only byte 23 is set before the rules see the record. It is written again for each pair,
        // so marks made for one player do not carry over to the next of the 3200 calls.
        uint8_t record[32];
        for (uint32_t p = 0; p < kPlayers; p++)
            for (uint32_t i = 0; i < kObjects; i++) {
                record[23] = objects[i]->side_flags;
                DmRules.object_marks(objects[i], slots[p].aircraft, record);
                benchmark::DoNotOptimize(record[23]);
            }
        DmRules.frame();
    }
};

void BM_DeathmatchTickWithEveryEffect(benchmark::State& state) {
    // The scene is static because the library may call this function several times to settle on an
    // iteration count. Later calls go on with the same warmed-up pool, and construction stays
    // outside the timed loop.
    static DeathmatchScene scene;
    for (auto _ : state) scene.Tick();
    // The 700 repeats the effect pool's size from the constructor, and the two have to change
    // together.
    state.counters["effects"] = (double)(700 - Dcb_CountFree(&Client.pools.pools[CLIENT_POOL_EFFECTS]));
}
BENCHMARK(BM_DeathmatchTickWithEveryEffect)->Unit(benchmark::kMicrosecond);

}  // namespace
