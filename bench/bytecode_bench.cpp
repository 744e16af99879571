// One server frame of the behaviour interpreter for 500 AI objects: a mix
// of route flyers, formation keepers, attackers in their approach, aircraft
// in evasive manoeuvres (subroutines and arithmetic), ground sites and
// parked aircraft. The behaviour steps are light scripted ones that finish
// every few frames, so the figure is the interpreter's own share; beside it
// the whole think routine (the run, the frame's bookkeeping, the advance).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sim/aircraft_types.h"
#include "sim/ai_local.h"
#include "sim/bytecode.h"
#include "sim/proto.h"

namespace {

// Three benchmarks time one frame of the behaviour programs over 500 objects. Two build a Scene,
// which puts scripted routines into the global BcSteps, gives the objects a fixed mix of programs
// and runs 64 untimed frames; the timed loop then calls Bc_Run or Bc_Think on each object, and
// Bc_ResetSteps afterwards takes the scripted routines out again. The third builds a FlightScene,
// which resets the steps first and so runs the AI's own. Scenes are built before the timed loop,
// so their setup stays out of the figures.
constexpr uint32_t kObjects = 500;
// Marks an aim angle as not set. Zero is a usable angle, so a scene has to write this value into
// all three aims instead of leaving them cleared.
constexpr int32_t kNone = (int32_t)0x80000000u;

uint32_t g_calls;
// True when the shared count reaches a multiple of 8. The other counting steps advance it too, so
// the number of bench_Step calls between two successes varies.
bool bench_Step(DCB*) { return (++g_calls & 7) == 0; }
void bench_Work(DCB*) { g_calls++; }
// Finishes when the shared count reaches a multiple of 4. It then takes over the aims that are set
// and clears all three, so an axis without an aim keeps its angle.
bool bench_Attitude(DCB* o) {
    DcbAi* a = static_cast<DcbAi*>(o);
    if ((++g_calls & 3) != 0) return false;
    if (a->aim_yaw != kNone) a->yaw = a->aim_yaw;
    if (a->aim_pitch != kNone) a->pitch = a->aim_pitch;
    if (a->aim_roll != kNone) a->roll = a->aim_roll;
    a->aim_yaw = a->aim_pitch = a->aim_roll = kNone;
    return true;
}
bool bench_Level(DCB* o) {
    o->pitch = o->roll = 0;
    return true;
}
DCB* bench_Find(DCB*, int32_t, uint32_t, uint32_t) { return nullptr; }
DCB* bench_Attacker(DCB*) { return nullptr; }
int32_t bench_Ground(const int32_t*) { return 0; }
// A resumption goes back to the manoeuvre, so the evaders keep evading.
void bench_Resume(DCB* o) {
    // Ids are 2 * i + 1 and the evaders are i = 6, 16, 26 and so on, so id & 7 gives 5, 1, 5: the
    // same number that picked their first program in Scene.
    static_cast<DcbAi*>(o)->ai_program = Bc_EvasionStart((int)(o->id & 7));
}

void bench_Steps() {
    // The routines are matched to the fields of BcStepRoutines by position alone. Neighbours of
    // the same signature can change places without a compile error, so a field added or moved
    // there needs the same change here.
    BcSteps = BcStepRoutines{
        bench_Step,  bench_Work, bench_Attitude, bench_Level, bench_Step,   bench_Step,   bench_Step,
        bench_Work,  bench_Work, bench_Step,     bench_Step,  bench_Work,   bench_Work,   bench_Work,
        bench_Resume, bench_Step, bench_Step,    bench_Work,  bench_Step,   bench_Step,   bench_Step,
        bench_Step,  bench_Work, bench_Work,     bench_Work,  bench_Work,   bench_Find,   bench_Attacker,
        bench_Ground,
    };
}

// The objects point at the scene's own pool and target, so a Scene must stay where it was built; a
// copy's objects would still refer to the first one.
struct Scene {
    std::vector<DcbAi> objects = std::vector<DcbAi>(kObjects);
    DcbPool pool{};
    DCB target{};

    Scene() {
        pool.record_size = sizeof(DcbAi);
        bench_Steps();
        for (uint32_t i = 0; i < kObjects; i++) {
            DcbAi& a = objects[i];
            a.pool = &pool;
            a.id = 2 * i + 1;
            a.type = AircraftTypes[i % 8];
            a.skill = (uint8_t)(i & 3);
            a.aim_yaw = a.aim_pitch = a.aim_roll = kNone;
            a.speed = a.type->cruise_speed;
            a.position[1] = 500 << 16;
            a.think = Bc_Think;
            uint32_t name;
            // The last digit of i picks the program: digits 0 to 2 make 150 route flyers, 3 and 4
            // make 100 in formation, 8 and 9 make 100 that wait.
            uint32_t slot = i % 10;
            if (slot < 3) {
                name = BC_ROUTE;
            } else if (slot < 5) {
                name = BC_FORMATION;
            } else if (slot == 5) {
                name = BC_ATTACK;
                a.target = &target;
            } else if (slot == 6) {
                name = BC_EVADE_TURN + (a.id & 7);
            } else if (slot == 7) {
                name = i & 1 ? BC_AAA : BC_SAM;
            } else {
                name = BC_WAIT;
            }
            a.ai_program = Bc_ProgramStart(name);
        }
        // Past the programs' first frames.
        for (int f = 0; f < 64; f++) run();
    }
    void run() {
        for (DcbAi& a : objects) Bc_Run(&a);
    }
    void think() {
        for (DcbAi& a : objects) Bc_Think(&a);
    }
};

void BM_BytecodeRun500(benchmark::State& state) {
    Scene scene;
    uint64_t steps = 0;
    for (auto _ : state) {
        // Written out instead of calling scene.run(), because BcState.step_count has to be read
        // after each object's run.
        for (DcbAi& a : scene.objects) {
            Bc_Run(&a);
            steps += BcState.step_count;
        }
        benchmark::ClobberMemory();
    }
    state.counters["instr_per_run"] =
        benchmark::Counter((double)steps / (double)(state.iterations() * kObjects));
    state.SetItemsProcessed(state.iterations() * kObjects);
    Bc_ResetSteps();
}
BENCHMARK(BM_BytecodeRun500);

void BM_BytecodeThink500(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.think();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    Bc_ResetSteps();
}
BENCHMARK(BM_BytecodeThink500);

// The same frame with the AI's own steps: 150 flight leaders flying a
// square route, 350 wingmen keeping formation on them (three or four to a
// leader), all airborne over flat ground.
struct FlightScene {
    static constexpr uint32_t kLeaders = 150;
    std::vector<DcbAi> objects = std::vector<DcbAi>(kObjects);
    uint8_t route[4 * 20] = {};
    DcbPool pool{};
    DcbPoolSet set{};

    FlightScene() {
        Bc_ResetSteps();
        pool.record_size = sizeof(DcbAi);
        pool.set = &set;
        const int32_t corner[4][2] = {{0, 0}, {0, 8000}, {8000, 8000}, {8000, 0}};
        // Each waypoint takes 20 bytes: three 32-bit coordinates in 16.16 units, then two 16-bit
        // fields; its last 4 bytes stay zero.
        for (uint32_t k = 0; k < 4; k++) {
            uint8_t* w = route + 20 * k;
            proto_PutU32(w, 0, (uint32_t)(corner[k][0] << 16));
            proto_PutU32(w, 4, (uint32_t)(600 << 16));
            proto_PutU32(w, 8, (uint32_t)(corner[k][1] << 16));
            proto_PutU16(w, 12, k == 3 ? 1 : 0);  // the last goes back to the first
            proto_PutU16(w, 14, 0);
        }
        for (uint32_t i = 0; i < kObjects; i++) {
            DcbAi& a = objects[i];
            bool leader = i < kLeaders;
            a.pool = &pool;
            a.id = 2 * i + 1;
            // A wingman gets its leader's group: for i = 420, (420 - 150) % 150 = 120 is the
            // leader, and 120 % 100 = 20 is the group of both.
            a.group = (uint8_t)(leader ? i % 100 : (i - kLeaders) % kLeaders % 100);
            a.type = AircraftTypes[i % 8];
            a.skill = (uint8_t)(i & 3);
            a.hit_points = 512;
            a.aim_yaw = a.aim_pitch = a.aim_roll = kNone;
            a.state_flags = AI_ON_AIRBORNE;
            a.side_flags = AI_SIDE_ENEMY;
            a.target_mask = AI_SIDE_FRIENDLY | AI_SIDE_PLAYER;
            a.activity = AI_ACTIVE;
            a.ai_kind = AI_KIND_AIRCRAFT;
            a.speed = a.type->cruise_speed;
            a.frame_counter = i & 63;
            a.position[0] = (int32_t)((i * 37) % 8000) << 16;
            a.position[1] = 600 << 16;
            a.position[2] = (int32_t)((i * 91) % 8000) << 16;
            a.waypoints = route;
            a.waypoint_count = 4;
            a.waypoint_current = i & 3;
            if (leader) {
                a.ai_state = AI_STATE_WAYPOINT;
                a.ai_program = Bc_ProgramStart(BC_ROUTE);
            } else {
                a.wingman_flag = 1;
                a.leader = &objects[(i - kLeaders) % kLeaders];
                a.formation = 3;
                // Slots go up by rounds of 150: i = 150 to 299 get 1, 300 to 449 get 2 and 450 to
                // 499 get 3, so leaders 0 to 49 have three wingmen and the others two.
                a.flight_slot = (uint8_t)(1 + (i - kLeaders) / kLeaders);
                a.ai_state = AI_STATE_FOLLOWING;
                a.ai_program = Bc_ProgramStart(BC_FORMATION);
            }
        }
        for (int f = 0; f < 64; f++) run();
    }
    void run() {
        for (DcbAi& a : objects) Bc_Run(&a);
    }
};

void BM_BytecodeFlights500(benchmark::State& state) {
    FlightScene scene;
    for (auto _ : state) {
        scene.run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_BytecodeFlights500);

}  // namespace
