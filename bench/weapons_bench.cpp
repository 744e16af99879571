// One server frame of a heavy fight: 200 gun rounds and 20 guided missiles
// flying among 200 aircraft on the target list, over hilly ground. Every
// weapon runs its frame (motion, guidance with its sight and decoy tests
// every 16 frames, the impact test against the whole target list and the
// static objects of its cell); after the frame each weapon is put back
// where it started, so every frame measures the same work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "render/pak.h"
#include "render/terrain.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/object.h"
#include "sim/relations.h"
#include "sim/server.h"
#include "sim/weapons.h"

namespace {

constexpr int32_t kUnit = 0x10000;
constexpr uint32_t kTargets = 200, kRounds = 200, kMissiles = 20;

struct Saved {
    DCB* weapon;
    int32_t position[3];
    int32_t yaw, pitch;
};

struct FightScene {
    std::vector<uint8_t> heights = std::vector<uint8_t>(TERRAIN_MAP_BYTES);
    std::vector<DCB*> grid = std::vector<DCB*>(OBJECT_GRID_CELLS);
    PakModel model{};
    std::vector<Saved> saved;
    uint32_t seed = 0x2545F491;

    int32_t random(int32_t span) {
        seed = seed * 1103515245u + 12345u;
        return (int32_t)((seed >> 8) % (uint32_t)span);
    }

    FightScene() {
        SysMgr.main_arena_size = 16 << 20;
        SysMgr.scratch_arena_size = 1 << 20;
        SysMgr.system_arena_size = 1 << 20;
        mem_Init();
        mem_InitScratch();
        mem_InitSystem();
        GameMode = GameModeFlags{};
        GameMode.server = 1;
        Server.pools = DcbPoolSet{};
        Dcb_CreatePool(sizeof(DcbAi), kTargets + 1, &Server.pools.pools[SERVER_POOL_AI], &Server.pools);
        Dcb_CreatePool(sizeof(DcbEffect), 500, &Server.pools.pools[SERVER_POOL_WEAPONS], &Server.pools);
        Terrain_Clear();
        for (uint32_t i = 0; i < TERRAIN_MAP_BYTES; i++) heights[i] = (uint8_t)((i * 7 + (i >> 9) * 13) % 40);
        Terrain.height_map = heights.data();
        Terrain.world_grid = grid.data();
        model.radius = 6 * kUnit;
        Weapon_Init();

        // Aircraft spread over a box 4000 units wide, 1500 to 2500 high.
        std::vector<DCB*> targets;
        for (uint32_t i = 0; i < kTargets; i++) {
            DCB* t = Dcb_Take(&Server.pools.pools[SERVER_POOL_AI]);
            t->position[0] = (20000 + random(4000)) * kUnit;
            t->position[1] = (1500 + random(1000)) * kUnit;
            t->position[2] = (20000 + random(4000)) * kUnit;
            t->state_flags = 1;
            t->side_flags = 4;
            t->hit_points = 100;
            t->shape = &model;
            Rel_Register(t, &Server.pools);
            targets.push_back(t);
        }
        DCB* shooter = Dcb_Take(&Server.pools.pools[SERVER_POOL_AI]);
        shooter->position[0] = shooter->position[2] = 22000 * kUnit;
        shooter->position[1] = 3000 * kUnit;  // above them all
        shooter->speed = 2 * kUnit;
        for (uint32_t i = 0; i < kRounds; i++) {
            shooter->yaw = random(0x2000000);
            shooter->pitch = 0x100000 + random(0x100000);  // climbing away
            DCB* w = Weapon_CreateBullet(shooter);
            saved.push_back({w, {w->position[0], w->position[1], w->position[2]}, w->yaw, w->pitch});
        }
        for (uint32_t i = 0; i < kMissiles; i++) {
            shooter->target = targets[i * 7];
            shooter->yaw = random(0x2000000);
            shooter->pitch = 0;
            WeaponRelease.lock_state = 2;
            Weapon_SetType(i % 2 ? WEAPON_LONG_RANGE : WEAPON_SHORT_RANGE);
            DcbEffect* m = static_cast<DcbEffect*>(Weapon_CreateMissile(shooter));
            // Powered, at top speed, guiding.
            m->weapon_flags = 2;
            m->speed = WeaponTypes[m->weapon_type].top_speed;
            m->turn_rate = WeaponTypes[m->weapon_type].top_turn_rate;
            m->lifetime = 1000;
            saved.push_back({m, {m->position[0], m->position[1], m->position[2]}, m->yaw, m->pitch});
        }
        // Some decoys in the air for the missiles to look at.
        WeaponRelease.decoy_pool = &Server.pools.pools[SERVER_POOL_WEAPONS];
        WeaponRelease.decoy_silent = 1;
        for (int i = 0; i < 8; i++) {
            for (int k = 0; k < 3; k++) WeaponRelease.decoy_position[k] = targets[(size_t)i * 11]->position[k];
            WeaponRelease.decoy_position[1] += 200 * kUnit;
            if (i % 2)
                Weapon_ReleaseFlare();
            else
                Weapon_ReleaseChaff();
        }
        static const uint32_t weapons[] = {SERVER_POOL_WEAPONS};
        Dcb_FlushSet(&Server.pools, weapons, 1);
    }
};

void BM_WeaponsFrame(benchmark::State& state) {
    static FightScene scene;
    uint32_t ended = 0;
    for (auto _ : state) {
        Server.frame++;
        for (Saved& s : scene.saved) {
            DCB* w = s.weapon;
            if (w->think) w->think(w);
            ended += w->delete_queued & 1;
            // Back to the start for the next frame.
            for (int i = 0; i < 3; i++) w->position[i] = s.position[i];
            w->yaw = s.yaw;
            w->pitch = s.pitch;
            static_cast<DcbEffect*>(w)->lifetime = 1000;
        }
        benchmark::ClobberMemory();
    }
    if (ended) state.SkipWithError("a weapon ended during the measured frames");
    state.SetItemsProcessed(state.iterations() * (kRounds + kMissiles));
}
BENCHMARK(BM_WeaponsFrame);

}  // namespace
