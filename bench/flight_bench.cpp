// The flight model of the player's aircraft: one step per aircraft in a
// climbing turn at full power, one step rolling on the runway, and the
// aircraft's whole per-tick routine (ground contact, flight step, angular
// rates and its systems) with the control routine before it. Each figure is
// the time of one aircraft's tick.
#include <benchmark/benchmark.h>

#include "engine/input/key.h"
#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "render/terrain.h"
#include "sim/flight_local.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"

namespace {

constexpr int32_t kUnit = 0x10000;

struct FlightBenchFixture {
    DcbPoolSet set{};
    DcbPlayer* aircraft = nullptr;
    FlightBenchFixture() {
        SysMgr.main_arena_size = 4 << 20;
        SysMgr.scratch_arena_size = 1 << 20;
        SysMgr.system_arena_size = 1 << 20;
        mem_Init();
        mem_InitScratch();
        mem_InitSystem();
        settings_SetDefaults();
        Settings.joystick = Settings.throttle_axis = Settings.rudder_axis = 0;
        key_Init();
        Terrain = TerrainRecord{};
        GameMode = GameModeFlags{};
        GameMode.single_player = 1;
        Game.gload_effects = 1;
        Dcb_CreatePool(sizeof(DcbPlayer), 2, &set.pools[0], &set);
        aircraft = Player_Aircraft(Dcb_Take(&set.pools[0]));
        Level.player = aircraft;
        Controls_Reset();
        Player_Reset(aircraft);
    }
    // In the air at 1000 units, 0.9 units a tick, full power, stick back
    // and rolling: every force of the model is at work.
    void Airborne() {
        DcbPlayer& a = *aircraft;
        Player_Reset(&a);
        a.position[1] = 1000 * kUnit;
        a.velocity[2] = (int32_t)(0.9 * kUnit);
        a.on_ground = 0;
        a.state_flags = 1;
        a.gear = FLIGHT_GEAR_UP;
        a.flaps = 0;
        a.fuel = FLIGHT_FULL_FUEL;
        a.throttle = 100;
        a.engine_speed = 100 << 8;
        Controls.pitch_axis = 1023;
        Controls.roll_axis = 60;
    }
};

FlightBenchFixture& Fixture() {
    static FlightBenchFixture f;
    return f;
}

void BM_FlightStepInTheAir(benchmark::State& state) {
    FlightBenchFixture& f = Fixture();
    f.Airborne();
    uint32_t n = 0;
    for (auto _ : state) {
        // A new start every 200 steps keeps the aircraft in its turn.
        if (++n % 200 == 0) f.Airborne();
        f.aircraft->roll_input = -Controls.roll_axis;
        Flight_Step(f.aircraft);
        benchmark::DoNotOptimize(f.aircraft->velocity);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FlightStepInTheAir);

void BM_FlightStepOnTheRunway(benchmark::State& state) {
    FlightBenchFixture& f = Fixture();
    Player_Reset(f.aircraft);
    f.aircraft->fuel = FLIGHT_FULL_FUEL;
    f.aircraft->throttle = 100;
    Controls.pitch_axis = Controls.roll_axis = 0;
    uint32_t n = 0;
    for (auto _ : state) {
        if (++n % 400 == 0) {
            Player_Reset(f.aircraft);
            f.aircraft->fuel = FLIGHT_FULL_FUEL;
            f.aircraft->throttle = 100;
        }
        Flight_Step(f.aircraft);
        benchmark::DoNotOptimize(f.aircraft->velocity);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FlightStepOnTheRunway);

void BM_AircraftTick(benchmark::State& state) {
    FlightBenchFixture& f = Fixture();
    f.Airborne();
    uint32_t n = 0;
    for (auto _ : state) {
        if (++n % 200 == 0) f.Airborne();
        Controls_ApplyToAircraft(f.aircraft);
        Player_Think(f.aircraft);
        Player_Think2(f.aircraft);
        benchmark::DoNotOptimize(f.aircraft->position);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AircraftTick);

}  // namespace
