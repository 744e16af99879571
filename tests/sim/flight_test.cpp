// The flight model of the player's aircraft: its tables, scripted flights
// checked through the aircraft's state (take-off, climb, turns, the
// autopilot, fuel), the edge cases of its formulas, the ground contact
// (lift-off, landing, crashes), and the game program flown headless from a
// script and read back through its flight trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/math/fixed.h"
#include "render/model.h"
#include "render/pak.h"
#include "render/stars.h"
#include "sim/mission.h"
#include "platform/platform.h"
#include "tests/sim/flight_support.h"

namespace flight_test {
namespace {

constexpr int32_t kTurn = 0x2000000;
constexpr int32_t kStep = kTurn / 512;  // one angle-of-attack step

// ---- Tables ----------------------------------------------------------------------

TEST(FlightTables, EntriesAtTheEdgesOfEachRun) {
    struct Case {
        const char* what;
        int32_t got, want;
    } cases[] = {
        {"lift at -42 steps (stalled)", Flight_LiftCoefficient(-42), 0},
        {"lift at -41 steps", Flight_LiftCoefficient(-41), -76677},  // -1.17
        {"lift at -2 steps", Flight_LiftCoefficient(-2), 0},
        {"lift at 0 steps", Flight_LiftCoefficient(0), 3932},        // 0.06
        {"lift at 68 steps", Flight_LiftCoefficient(68), 137626},    // 2.10
        {"lift at 69 steps (stalled)", Flight_LiftCoefficient(69), 0},
        {"induced drag 0", InducedDragCurve[0], 0},
        {"induced drag 1", InducedDragCurve[1], 26},                 // 0.0004
        {"induced drag 50", InducedDragCurve[50], 65536},
        {"induced drag 100", InducedDragCurve[100], 262144},
        {"induced drag 128", InducedDragCurve[128], 429497},
        {"induced drag 129", InducedDragCurve[129], 429497},
        {"induced drag 256", InducedDragCurve[256], 429497},
        {"control 10", ControlEffect[10], 39},
        {"control 11", ControlEffect[11], 234},
        {"control 55", ControlEffect[55], 62244},
        {"control 56", ControlEffect[56], 65536},
        {"control 121", ControlEffect[121], 65536},
        {"control 122", ControlEffect[122], 64643},
        {"control 124", ControlEffect[124], 64643},
        {"control 125", ControlEffect[125], 63758},
        {"control 162", ControlEffect[162], 57769},
        {"control 163", ControlEffect[163], 56943},
        {"control 167", ControlEffect[167], 56943},
        {"control 168", ControlEffect[168], 56124},
        {"control 173", ControlEffect[173], 56124},
        {"control 174", ControlEffect[174], 55313},
        {"control 199", ControlEffect[199], 37438},
        {"thrust 60", EngineThrust[60], 0},
        {"thrust 61", EngineThrust[61], 9},
        {"thrust 62", EngineThrust[62], 17},
        {"thrust 63", EngineThrust[63], 26},
        {"thrust 99", EngineThrust[99], 332},
        {"thrust 100", EngineThrust[100], 354},
        {"thrust 101", EngineThrust[101], 512},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // The control effect only rises to 1.0 and falls after it.
    for (uint32_t i = 1; i < 122; i++) EXPECT_LE(ControlEffect[i - 1], ControlEffect[i]) << i;
    for (uint32_t i = 122; i < CONTROL_EFFECT_ENTRIES; i++) EXPECT_GE(ControlEffect[i - 1], ControlEffect[i]) << i;
}

// ---- Scripted flights ---------------------------------------------------------------

struct Flight : FlightFixture {
    // Full military power from a standstill; at 150 knots the stick comes
    // back until the wheels leave the ground. Returns the tick of the
    // lift-off (-1 when it never came).
    int TakeOff(int max_ticks = 1500) {
        Press('0');
        for (int t = 0; t < max_ticks; t++) {
            bool pull = OwnAircraft.ias >= (150 << 16);
            Keyboard.ext_key_down[VK_DOWN] = pull;
            Tick();
            if (!a->on_ground) {
                Keyboard.ext_key_down[VK_DOWN] = 0;
                return t;
            }
            if (!a->think) return -1;
        }
        return -1;
    }
};

TEST_F(Flight, FullThrottleOnTheRunwayLiftsOffWithinItsDistance) {
    const int32_t start_z = a->position[2];
    Tick();
    EXPECT_EQ(a->fuel, FLIGHT_FULL_FUEL) << "the first rest on the ground fills the tanks";
    Sent();
    int t = TakeOff();
    ASSERT_GE(t, 0) << "no lift-off; speed " << Speed() << " on the ground " << int(a->on_ground);
    double run = (a->position[2] - start_z) / (double)kUnit;
    double knots = OwnAircraft.ias / 65536.0;
    RecordProperty("takeoff_ticks", t);
    RecordProperty("takeoff_run_units", (int)run);
    RecordProperty("takeoff_ias", (int)knots);
    // Take-off speed and run of a jet: about 140..190 knots, and no more
    // than 3000 ft (190 units) of runway.
    EXPECT_GT(knots, 140) << run;
    EXPECT_LT(knots, 190) << run;
    EXPECT_GT(run, 40);
    EXPECT_LT(run, 190);
    EXPECT_EQ(a->state_flags, 1);
    std::vector<std::pair<uint16_t, uint16_t>> triggers = Triggers();
    EXPECT_NE(std::find(triggers.begin(), triggers.end(), std::make_pair<uint16_t, uint16_t>(5, 0)), triggers.end())
        << "the take-off event";
    // With the stick held back a while longer it climbs away from the runway.
    Keyboard.ext_key_down[VK_DOWN] = 1;
    Ticks(40);
    Keyboard.ext_key_down[VK_DOWN] = 0;
    Ticks(60);
    double h = Height();
    Ticks(50);
    EXPECT_EQ(a->on_ground, 0);
    EXPECT_GT(h, 0.5);
    EXPECT_GT(Height(), h + 0.3);
    EXPECT_GT(a->hit_points, 0);
}

TEST_F(Flight, HandsOffLevelFlightHoldsItsHeight) {
    struct Case {
        double height, speed;
        uint8_t throttle;
    } cases[] = {{1000, 0.8, 80}, {300, 0.6, 70}, {2500, 1.0, 100}};
    for (const Case& c : cases) {
        Airborne(c.height, c.speed, c.throttle);
        double low = 1e9, high = -1e9;
        for (int t = 0; t < 400; t++) {
            Tick();
            low = std::min(low, Height()), high = std::max(high, Height());
        }
        EXPECT_GT(low, c.height - 5.0) << c.height;
        EXPECT_LT(high, c.height + 5.0) << c.height;
        EXPECT_LT(std::abs(fx_AngleDiff(a->roll, 0)), kTurn / 360) << c.height;
    }
}

TEST_F(Flight, PullingUpClimbsAndLosesSpeed) {
    Airborne(1000, 0.8);
    Tick();
    double h0 = Height(), v0 = Speed();
    Keyboard.ext_key_down[VK_DOWN] = 1;
    Ticks(60);
    Keyboard.ext_key_down[VK_DOWN] = 0;
    Ticks(60);
    double climb = Height() - h0;
    double rate = a->velocity[1] / (double)kUnit;  // units per tick
    RecordProperty("climb_rate_ft_per_min", (int)(rate * 16 * 40 * 60));
    EXPECT_GT(climb, 8.0);
    EXPECT_GT(rate, 0.1);
    EXPECT_LT(Speed(), v0 - 0.05);
    EXPECT_GT(fx_AngleDiff(a->pitch, 0), 0) << "nose above the horizon";
}

TEST_F(Flight, PushingOverDivesAndGainsSpeed) {
    Airborne(1000, 0.7);
    Tick();
    double h0 = Height(), v0 = Speed();
    Keyboard.ext_key_down[VK_UP] = 1;
    Ticks(40);
    Keyboard.ext_key_down[VK_UP] = 0;
    Ticks(80);
    EXPECT_LT(Height(), h0 - 5.0);
    EXPECT_LT(a->velocity[1], -kUnit / 20);
    EXPECT_GT(Speed(), v0 + 0.05);
}

TEST_F(Flight, RollingTurnsTheHeadingBothWays) {
    struct Case {
        uint32_t key;
        int sign;  // of the heading change
    } cases[] = {{VK_LEFT, -1}, {VK_RIGHT, 1}};
    for (const Case& c : cases) {
        Airborne(1000, 0.8);
        Tick();
        int32_t yaw0 = a->yaw;
        Keyboard.ext_key_down[c.key] = 1;
        Ticks(8);
        Keyboard.ext_key_down[c.key] = 0;
        int32_t bank = fx_AngleDiff(a->roll, 0);
        // Hold the nose up in the bank for a while: the lift turns the aircraft.
        Keyboard.ext_key_down[VK_DOWN] = 1;
        Ticks(60);
        Keyboard.ext_key_down[VK_DOWN] = 0;
        int32_t turned = fx_AngleDiff(a->yaw, yaw0);
        EXPECT_NE(bank, 0) << c.key;
        EXPECT_GT(turned * c.sign, kTurn / 64) << c.key << " bank " << bank;
    }
}

TEST_F(Flight, GearFlapsAndAirbrakeAddDrag) {
    struct Case {
        const char* what;
        uint8_t gear, flaps, airbrake;
    } cases[] = {
        {"gear down", 0, 0, 0},
        {"flaps down", FLIGHT_GEAR_UP, FLIGHT_FLAPS_DOWN, 0},
        {"airbrake out", FLIGHT_GEAR_UP, 0, FLIGHT_AIRBRAKE_OUT},
    };
    auto drag_of = [&](uint8_t gear, uint8_t flaps, uint8_t airbrake) {
        // Fast, low and light, so that the small terms show through the
        // model's integer steps.
        Airborne(100, 2.0);
        a->fuel = kUnit;
        a->control = nullptr;  // no pilot input
        a->gear = gear;
        a->flaps = flaps;
        a->airbrake = airbrake;
        Flight_Step(a);
        return FlightModel.drag;
    };
    int32_t clean = drag_of(FLIGHT_GEAR_UP, 0, 0);
    EXPECT_GT(clean, 0);
    for (const Case& c : cases) EXPECT_GT(drag_of(c.gear, c.flaps, c.airbrake), clean) << c.what;
    // Rolling on the runway the wheels drag, and with the airbrake out they brake.
    auto ground_drag = [&](uint8_t airbrake) {
        Player_Reset(a);
        a->velocity[2] = kUnit / 4;
        a->airbrake = airbrake;
        a->control = nullptr;
        Flight_Step(a);
        return FlightModel.drag;
    };
    EXPECT_EQ(ground_drag(0), 0x20 >> 1) << "at taxi speed only the wheels";
    EXPECT_GE(ground_drag(FLIGHT_AIRBRAKE_OUT), (0x20 + 0x80) >> 1);
}

TEST_F(Flight, FlapsShiftTheLiftAndDragCurves) {
    // At the same angle of attack the flaps read the lift curve 5 steps on.
    auto lift_at = [&](int32_t steps, uint8_t flaps) {
        Airborne(500, 1.0, 0);
        a->control = nullptr;
        a->flaps = flaps;
        // The velocity below the nose by the angle: alpha = steps.
        double angle = steps * 2 * M_PI / 512;
        a->velocity[1] = (int32_t)(-std::sin(angle) * kUnit);
        a->velocity[2] = (int32_t)(std::cos(angle) * kUnit);
        Flight_Step(a);
        return FlightModel.lift;
    };
    EXPECT_GT(lift_at(2, FLIGHT_FLAPS_DOWN), lift_at(2, 0));
    EXPECT_GT(lift_at(0, FLIGHT_FLAPS_DOWN), 0);
    // Beyond the curve's ends there is no lift: the stall.
    EXPECT_EQ(lift_at(70, 0), 0);
    EXPECT_EQ(lift_at(-44, 0), 0);
    EXPECT_EQ(lift_at(66, FLIGHT_FLAPS_DOWN), 0);
    EXPECT_GT(lift_at(60, 0), 0);
}

TEST_F(Flight, ThinAirAndHeightLimits) {
    struct Case {
        const char* what;
        double height;
        bool rho_zero, thrust_zero;
        int32_t gravity;  // per tick
    } cases[] = {
        {"low", 100, false, false, FLIGHT_GRAVITY},
        {"above 4000: gravity three times", 4100, false, false, FLIGHT_GRAVITY + 0xA4},
        {"above 4400: no thrust", 4450, false, true, FLIGHT_GRAVITY + 0xA4},
        {"from 4600: no air", 4600, true, true, FLIGHT_GRAVITY + 0xA4},
        {"far above", 6000, true, true, FLIGHT_GRAVITY + 0xA4},
    };
    for (const Case& c : cases) {
        Airborne(c.height, 0.0, 100);
        a->control = nullptr;
        Flight_Step(a);
        EXPECT_EQ(FlightModel.rho == 0, c.rho_zero) << c.what;
        EXPECT_EQ(FlightModel.thrust == 0, c.thrust_zero) << c.what;
        if (c.rho_zero) {
            EXPECT_EQ(FlightModel.lift, 0) << c.what;
            // Nothing but gravity (and no thrust): straight down.
            EXPECT_EQ(a->velocity[1], -c.gravity) << c.what;
            EXPECT_EQ(a->velocity[0], 0) << c.what;
        }
    }
}

TEST_F(Flight, DamagedEnginesLoseAQuarterOfTheThrustEach) {
    auto thrust_with = [&](uint32_t left, uint32_t right) {
        Airborne(500, 0.5, 100);
        OwnAircraft.damage[DAMAGE_LEFT_ENGINE] = left;
        OwnAircraft.damage[DAMAGE_RIGHT_ENGINE] = right;
        Flight_Step(a);
        return FlightModel.thrust;
    };
    int32_t full = thrust_with(0, 0), one = thrust_with(1, 0), both = thrust_with(1, 1);
    EXPECT_GT(full, 0);
    EXPECT_NEAR(one, full * 3 / 4, 2);
    EXPECT_NEAR(both, full / 2, 2);
    EXPECT_EQ(thrust_with(0, 1), one);
}

TEST_F(Flight, TheEngineSpoolsFromMilitaryToAfterburnerInAbout110Steps) {
    Airborne(1000, 0.8, 60);
    a->control = nullptr;
    a->throttle = 110;
    int steps = 0;
    while ((a->engine_speed >> 8) < 101 && steps < 1000) {
        Flight_Step(a);
        steps++;
    }
    EXPECT_NEAR(steps, (101 - 60) * 256 / 96, 2);
    EXPECT_EQ(FlightModel.engine_percent, 101);
}

TEST_F(Flight, FuelBurnsFasterInAfterburnerAndWithALeak) {
    auto burn = [&](uint8_t throttle, uint32_t leak) {
        Airborne(1000, 0.8, throttle);
        a->control = nullptr;
        OwnAircraft.damage[DAMAGE_FUEL_LEAK] = leak;
        int32_t before = a->fuel;
        Flight_Step(a);
        return before - a->fuel;
    };
    int32_t military = burn(100, 0);
    EXPECT_EQ(military, (354 * 0x4000) >> 9);
    EXPECT_EQ(burn(110, 0), ((512 * 0x4000) >> 9) * 3);
    EXPECT_EQ(burn(100, 1), military * 8);
    EXPECT_EQ(burn(110, 1), ((512 * 0x4000) >> 9) * 24);
}

TEST_F(Flight, RunningOutOfFuelStopsTheEngine) {
    Airborne(2000, 0.9, 100);
    a->fuel = 40 * ((354 * 0x4000) >> 9);  // 40 steps of military power
    Ticks(39);
    EXPECT_GT(a->fuel, 0);
    EXPECT_EQ(a->engine_flags & 1, 1);
    Ticks(2);
    EXPECT_EQ(a->fuel, 0);
    Tick();
    EXPECT_EQ(a->throttle, 0);
    EXPECT_EQ(a->engine_speed, 0);
    EXPECT_EQ(FlightModel.thrust, 0);
    EXPECT_EQ(a->engine_flags & 1, 0);
    // The throttle keys do not start a dry engine.
    Press('0');
    Ticks(3);
    EXPECT_EQ(a->engine_speed, 0);
    EXPECT_EQ(FlightModel.thrust, 0);
    // Gliding it comes down.
    double h = Height();
    Ticks(200);
    EXPECT_LT(Height(), h);
}

TEST_F(Flight, TheEngineFlagKeepsTheSmokeBit) {
    Airborne(1000, 0.8, 80);
    a->engine_flags = 2;  // smoking
    Flight_Step(a);
    EXPECT_EQ(a->engine_flags, 3);
    a->fuel = 0;
    Flight_Step(a);
    EXPECT_EQ(a->engine_flags, 2);
}

// ---- The autopilot ---------------------------------------------------------------------

TEST_F(Flight, TheWaypointAutopilotHoldsTheWaypointsHeight) {
    // One waypoint far ahead at 1000 units.
    uint8_t wp[MISSION_WAYPOINT_SIZE] = {};
    proto_PutI32(wp, WAYPOINT_X, 0);
    proto_PutI32(wp, WAYPOINT_Y, 1000 * kUnit);
    proto_PutI32(wp, WAYPOINT_Z, 30000 * kUnit);
    a->waypoints = wp;
    a->waypoint_count = 1;
    struct Case {
        double start;
        double low, high;  // the band it keeps
        double reach;      // a height it must reach on its way
    } cases[] = {
        {1000, 995, 1005, 1000},
        {900, 880, 1150, 995},   // climbs to it (and swings past)
        {1100, 990, 1110, 1025}, // comes down to it
    };
    for (const Case& c : cases) {
        Airborne(c.start, 0.9, 100);
        a->waypoint_current = 0;
        a->autopilot = 2;
        double low = 1e9, high = -1e9;
        bool reached = false;
        for (int t = 0; t < 1600; t++) {
            Tick();
            low = std::min(low, Height()), high = std::max(high, Height());
            reached = reached || (c.start <= 1000 ? Height() >= c.reach : Height() <= c.reach);
        }
        EXPECT_EQ(a->autopilot, 2) << c.start;
        EXPECT_EQ(a->throttle, 90) << c.start << ": the autopilot flies at 90";
        EXPECT_TRUE(reached) << c.start;
        EXPECT_GT(low, c.low) << c.start;
        EXPECT_LT(high, c.high) << c.start;
        EXPECT_LT(std::abs(fx_AngleDiff(a->roll, 0)), kTurn / 72) << c.start << ": wings level";
    }
    a->waypoints = nullptr;
    a->waypoint_count = 0;
}

TEST_F(Flight, TheWaypointAutopilotTurnsTowardItsWaypoint) {
    struct Case {
        int32_t x, z;  // the waypoint, units
    } cases[] = {{20000, 0}, {-20000, 0}, {-8000, -20000}};
    for (const Case& c : cases) {
        uint8_t wp[MISSION_WAYPOINT_SIZE] = {};
        proto_PutI32(wp, WAYPOINT_X, c.x * kUnit);
        proto_PutI32(wp, WAYPOINT_Y, 1000 * kUnit);
        proto_PutI32(wp, WAYPOINT_Z, c.z * kUnit);
        a->waypoints = wp;
        a->waypoint_count = 1;
        a->waypoint_current = 0;
        Airborne(1000, 0.9, 90);
        a->autopilot = 2;
        Ticks(2400);
        // The bearing from where it is now, with the heading convention:
        // 0 along +z, a quarter turn along +x.
        double dx = c.x - a->position[0] / (double)kUnit, dz = c.z - a->position[2] / (double)kUnit;
        int32_t bearing = (int32_t)(std::atan2(dx, dz) / (2 * M_PI) * kTurn);
        int32_t off = fx_AngleDiff(a->yaw, bearing);
        EXPECT_LT(std::abs(off), kTurn / 120) << c.x << "," << c.z << ": off by " << off;
        EXPECT_LT(std::abs(fx_AngleDiff(a->roll, 0)), kTurn / 72) << c.x << "," << c.z;
        EXPECT_GT(a->hit_points, 0);
    }
    a->waypoints = nullptr;
    a->waypoint_count = 0;
}

TEST_F(Flight, TheAutopilotLetsGoOnTheGroundAndWhenTheStickMoves) {
    a->autopilot = 1;
    Tick();
    EXPECT_EQ(a->autopilot, 0) << "on the ground";
    Airborne(1000, 0.8);
    a->autopilot = 1;
    Ticks(5);
    EXPECT_EQ(a->autopilot, 1);
    Keyboard.ext_key_down[VK_LEFT] = 1;
    Ticks(2);
    Keyboard.ext_key_down[VK_LEFT] = 0;
    EXPECT_EQ(a->autopilot, 0);
}

TEST_F(Flight, TheLevelAutopilotLevelsTheWingsAndClimbsOverTerrainAhead) {
    // A ridge 600 units high across the path, from 1536 units ahead.
    std::vector<uint8_t> heights(TERRAIN_MAP_BYTES, 0);
    for (uint32_t z = 12; z < 17; z++)
        for (uint32_t x = 0; x < TERRAIN_SIZE; x++) heights[z * TERRAIN_SIZE + x] = 150;
    Terrain.height_map = heights.data();
    Airborne(500, 0.9, 100);
    a->roll = kTurn / 12;  // 30 degrees of bank
    a->autopilot = 1;
    double lowest_clearance = 1e9;
    for (int t = 0; t < 3000 && a->hit_points > 0 && a->think; t++) {
        Tick();
        double ground = Terrain_GetHeight(a->position) / (double)kUnit;
        lowest_clearance = std::min(lowest_clearance, Height() - ground);
    }
    EXPECT_GT(a->position[2], 17 * 128 * kUnit) << "flew past the ridge";
    EXPECT_GT(lowest_clearance, 2.0) << "cleared it";
    EXPECT_LT(std::abs(fx_AngleDiff(a->roll, 0)), kTurn / 72);
    EXPECT_GT(a->hit_points, 0);
    EXPECT_EQ(a->autopilot, 1);
    Terrain.height_map = nullptr;
    // Over flat ground the same autopilot only levels the wings.
    Airborne(500, 0.9, 100);
    a->roll = kTurn / 12;
    a->autopilot = 1;
    Ticks(200);
    EXPECT_LT(std::abs(fx_AngleDiff(a->roll, 0)), kTurn / 72);
    EXPECT_LT(std::abs(fx_AngleDiff(a->pitch, 0)), kTurn / 72);
}

// ---- Load factor, blackout, overspeed ------------------------------------------------------

TEST_F(Flight, SustainedHighGBlacksOutAndControlComesBack) {
    // A hard pull held in one attitude: the state is put back every step.
    auto pull = [&] {
        a->position[1] = 500 * kUnit;
        a->velocity[0] = 0;
        a->velocity[1] = -(int32_t)(0.35 * kUnit);
        a->velocity[2] = (int32_t)(1.4 * kUnit);
        a->pitch = a->roll = a->yaw = 0;
        a->pitch_input = 100;
        Flight_Step(a);
    };
    Airborne(500, 1.4, 0);
    a->think = Player_Think;
    Controls.pitch_axis = 1023;
    int t = 0;
    for (; t < 400 && a->control; t++) pull();
    EXPECT_EQ(a->gload_state, 1);
    EXPECT_GE(a->gload, 8 << 16);
    EXPECT_EQ(a->control, nullptr) << "lost after " << t << " steps, blackout " << a->blackout;
    EXPECT_GT(a->blackout, 0x2000);
    EXPECT_LE(a->blackout, 0x206C);
    // Level again: the stress drains and the pilot is back.
    Controls.pitch_axis = 0;
    Airborne(500, 0.8, 80);
    a->think = Player_Think;
    for (t = 0; t < 400 && !a->control; t++) Flight_Step(a);
    EXPECT_EQ(a->control, Controls_FlyAircraft);
    EXPECT_LE(a->blackout, 0x2000);
    for (t = 0; t < 1000 && a->gload_state; t++) Flight_Step(a);
    EXPECT_EQ(a->gload_state, 0);
    EXPECT_EQ(a->blackout, 0);
}

TEST_F(Flight, WithoutGEffectsThereIsNoBlackout) {
    Game.gload_effects = 0;
    Airborne(500, 1.4, 0);
    a->gload = 9 << 16;
    for (int t = 0; t < 50; t++) {
        a->velocity[1] = -(int32_t)(0.35 * kUnit);
        a->velocity[2] = (int32_t)(1.4 * kUnit);
        a->pitch = 0;
        Flight_Step(a);
    }
    EXPECT_EQ(a->blackout, 0);
    EXPECT_NE(a->control, nullptr);
}

TEST_F(Flight, OverspeedDestroysTheAircraft) {
    Airborne(100, 2.0, 110);
    a->control = nullptr;
    Flight_Step(a);
    EXPECT_LE(OwnAircraft.ias, 848 << 16) << "2.0 units a tick is about 758 knots";
    EXPECT_GT(a->hit_points, 0);
    Airborne(100, 2.5, 110);
    a->control = nullptr;
    Flight_Step(a);
    EXPECT_GT(OwnAircraft.ias, 848 << 16);
    EXPECT_EQ(a->hit_points, 0);
}

TEST_F(Flight, FlyingBackwardsStaysInsideTheTables) {
    // Angles of attack and sideslip near half a turn read the ends of the
    // tables (the sanitizers watch every read).
    int32_t velocities[][3] = {{0, 0, -kUnit}, {0, -1, -kUnit}, {0, 1, -kUnit}, {kUnit, 0, 0}, {-kUnit, 0, 0},
                               {0, kUnit, 0},  {0, -kUnit, 0}, {1, 1, -kUnit}};
    for (auto& v : velocities) {
        for (uint8_t flaps : {uint8_t(0), uint8_t(FLIGHT_FLAPS_DOWN)}) {
            Airborne(500, 0, 80);
            a->flaps = flaps;
            for (int i = 0; i < 3; i++) a->velocity[i] = v[i];
            Flight_Step(a);
            EXPECT_GE(FlightModel.drag, 0);
            EXPECT_GE(FlightModel.alpha, -kTurn / 2);
            EXPECT_LE(FlightModel.alpha, kTurn / 2);
        }
    }
}

// ---- Inputs ------------------------------------------------------------------------------

TEST_F(Flight, GearDownLimitsThePitchInputAndCentresTheNozzle) {
    Airborne(1000, 0.8);
    a->gear = FLIGHT_GEAR_UP;
    Controls.pitch_axis = 1023;
    a->pitch_input = 0;
    Flight_Step(a);
    EXPECT_EQ(a->pitch_input, (127 - 0) >> 2) << "gear up: a quarter of the way per step";
    EXPECT_NE(a->nozzle, 0);
    a->gear = 0;
    int16_t nozzle = a->nozzle;
    Flight_Step(a);
    EXPECT_EQ(a->pitch_input, 112) << "gear down: at once, (1023 >> 3) x 0.885";
    EXPECT_EQ(a->nozzle, nozzle - (nozzle >> 2));
    Controls.pitch_axis = 60;  // inside the gear-up dead band
    a->gear = FLIGHT_GEAR_UP;
    Flight_Step(a);
    EXPECT_EQ(a->pitch_input, 0);
}

TEST_F(Flight, GroundSteeringHasADeadBand) {
    // The nose wheel follows the roll input, which the gear-down step
    // halves first, or the rudder with rudder steering.
    struct Case {
        bool rudder;
        int16_t input;
        bool turns;
    } cases[] = {{false, 31, false}, {false, -30, false}, {false, 32, true}, {false, -31, true}, {false, 100, true},
                 {true, 15, false},  {true, -15, false},  {true, 16, true},  {true, -16, true}};
    for (const Case& c : cases) {
        Settings.rudder_steering = c.rudder;
        Player_Reset(a);
        a->velocity[2] = kUnit / 4;
        Controls.roll_axis = c.rudder ? 0 : (int16_t)-c.input;
        Controls.rudder_axis = c.rudder ? (int16_t)-c.input : 0;
        Controls_ApplyToAircraft(a);
        a->yaw_rate = 0;
        Flight_Step(a);
        EXPECT_EQ(a->yaw_rate != 0, c.turns) << c.rudder << " " << c.input;
        if (c.turns) {
            EXPECT_EQ(a->yaw_rate < 0, c.input > 0) << c.rudder << " " << c.input;
        }
    }
    Settings.rudder_steering = 0;
}

TEST_F(Flight, ControlDamageWeakensTheInputs) {
    Airborne(1000, 0.8);
    OwnAircraft.damage[DAMAGE_RUDDER] = 1;
    OwnAircraft.damage[DAMAGE_AILERONS] = 1;
    OwnAircraft.roll_drift = 0x1234;
    Controls.rudder_axis = 100;
    Controls.roll_axis = -100;
    Controls_ApplyToAircraft(a);
    int32_t roll = a->roll;
    Flight_Step(a);
    EXPECT_EQ(a->rudder_input, 100 >> 2);
    EXPECT_EQ(a->roll_input, 100 >> 1);
    // The drift turns the roll before the rates do.
    EXPECT_EQ(fx_AngleDiff(a->roll, roll), 0x1234);
    OwnAircraft.link_flag = 0;
    Flight_Step(a);
    EXPECT_EQ(OwnAircraft.damage[DAMAGE_LINK], 1u);
    OwnAircraft.link_flag = 1;
    Flight_Step(a);
    EXPECT_EQ(OwnAircraft.damage[DAMAGE_LINK], 0u);
}

TEST_F(Flight, WithoutAControlRoutineTheAircraftStillFalls) {
    Airborne(1000, 0.5, 0);
    a->control = nullptr;
    a->pitch_input = 50;
    a->roll_input = 50;
    double h = Height();
    for (int i = 0; i < 100; i++) Flight_Step(a);
    EXPECT_EQ(a->pitch_input, 0);
    EXPECT_EQ(a->roll_input, 0);
    EXPECT_LT(Height(), h - 5.0);
}

// ---- The aircraft's systems each tick -------------------------------------------------------

TEST_F(Flight, TheGunCountOnlyFallsBetweenReloads) {
    Tick();  // the first rest on the ground fills the gun
    ASSERT_EQ(a->gun_rounds, 480);
    Airborne(500, 2.5);
    struct Case {
        const char* what;
        uint16_t written;  // the count before the tick (0xFFFF: a reload instead)
        uint16_t after;
    };
    const Case cases[] = {
        {"a full gun stays full", 480, 480},
        {"a count raised past full goes back", 9999, 480},
        {"rounds fired stay fired", 300, 300},
        {"a count raised after firing goes back", 480, 300},
        {"a count raised by one goes back", 301, 300},
        {"more rounds fired", 12, 12},
        {"a reload fills it again", 0xFFFF, 480},
        {"and rounds fired after it stay fired", 100, 100},
    };
    for (const Case& c : cases) {
        if (c.written == 0xFFFF) Player_ReloadC();
        else a->gun_rounds = c.written;
        Tick();
        EXPECT_EQ(a->gun_rounds, c.after) << c.what;
    }
    // A new aircraft starts with no rounds; its first rest fills the gun.
    Player_Reset(a);
    a->side_flags = 0xA;
    EXPECT_EQ(a->gun_rounds, 0);
    Tick();
    EXPECT_EQ(a->gun_rounds, 480);
}

TEST_F(Flight, UnderHighLoadTheAircraftLeavesVapourTrails) {
    // A model whose second level of detail holds the wingtips (vectors 30
    // and 31) and an effect pool for the segments.
    std::vector<ModelVector> vectors(32, ModelVector{0, 0, 0});
    vectors[30] = ModelVector{-20 * kUnit, 0, 0};
    vectors[31] = ModelVector{20 * kUnit, 0, 0};
    ModelMesh meshes[2]{};
    meshes[1].vector_count = 32;
    meshes[1].vectors = vectors.data();
    ModelPart parts[2]{};
    PakObject lods[2]{};
    for (int i = 0; i < 2; i++) {
        parts[i].mesh = &meshes[i];
        lods[i].part_count = 1;
        lods[i].parts = &parts[i];
    }
    PakModel model{};
    model.object_count = 2;
    model.objects = lods;
    a->shape = &model;
    DcbPoolSet saved = Client.pools;
    Client.pools = DcbPoolSet{};
    ASSERT_EQ(Dcb_CreatePool(sizeof(DcbEffect), 16, &Client.pools.pools[CLIENT_POOL_EFFECTS], &Client.pools), 1);

    struct Case {
        const char* what;
        bool airborne;
        double gload;  // before the tick; the step eases it toward the lift's
        bool trails;
    };
    const Case cases[] = {
        {"a hard pull in the air", true, 9.0, true},
        {"a gentle one", true, 2.0, false},
        {"on the wheels the load is 1 g", false, 9.0, false},
    };
    for (const Case& c : cases) {
        a->trails[0] = a->trails[1] = nullptr;
        if (c.airborne) {
            Airborne(500, 2.5);
        } else {
            Player_Reset(a);
            a->shape = &model;
            a->side_flags = 0xA;
        }
        a->gload = (int32_t)(c.gload * kUnit);
        a->think(a);
        for (int side = 0; side < 2; side++) {
            if (!c.trails) {
                EXPECT_EQ(a->trails[side], nullptr) << c.what << " side " << side;
                continue;
            }
            ASSERT_NE(a->trails[side], nullptr) << c.what << " side " << side;
            EXPECT_EQ(a->trails[side]->owner, a) << c.what;
            EXPECT_EQ(a->trails[side]->think, Trail_SegmentLife) << c.what;
        }
        if (c.trails) {
            // The two segments sit at the two wingtips (the model's
            // half-size vectors, 40 units apart).
            int64_t dx = (int64_t)a->trails[1]->position[0] - a->trails[0]->position[0];
            EXPECT_NEAR(dx, 20LL * kUnit, kUnit) << c.what;
        }
    }
    a->shape = nullptr;
    a->trails[0] = a->trails[1] = nullptr;
    Client.pools = saved;
}

// ---- Ground contact ------------------------------------------------------------------------

struct Ground : FlightFixture {
    // The aircraft just above the runway, descending: a touchdown this tick.
    void Approach(double speed, int32_t pitch = 0, int32_t roll = 0, uint8_t gear = 0) {
        Airborne(0, speed, 60);
        a->gear = gear;
        a->pitch = pitch & (kTurn - 1);
        a->roll = roll & (kTurn - 1);
        a->velocity[1] = -kUnit / 16;
        a->position[1] = -kUnit / 64;  // the wheels just touch
        a->position[2] = 150 * kUnit;
    }
    // The flight is over: no control, no ground contact, nothing drawn, no
    // hit points (a single-player crash goes on to circle the wreck).
    bool Crashed() const {
        return a->control == nullptr && a->think2 == nullptr && a->draw == nullptr && a->hit_points == 0;
    }
};

// A wingman waiting on the ground (AI state 0) is told once, when the
// leader's wheels leave the runway; one already flying is left alone.
std::vector<DCB*> woken;
void RecordTakeOff(DCB* wingman) { woken.push_back(wingman); }

TEST_F(Ground, ALiftOffTellsAWaitingWingman) {
    ASSERT_EQ(Dcb_CreatePool(sizeof(DcbAi), 1, &set.pools[1], &set), 1);
    ASSERT_EQ(Dcb_CreatePool(sizeof(DcbEffect), 1, &set.pools[2], &set), 1);
    DcbAi* ai = static_cast<DcbAi*>(Dcb_Take(&set.pools[1]));
    DCB* small = Dcb_Take(&set.pools[2]);
    ASSERT_NE(ai, nullptr);
    ASSERT_NE(small, nullptr);
    PlayerCalls.wingman_take_off = RecordTakeOff;
    struct Case {
        const char* what;
        DCB* wingman;
        uint8_t state;
        size_t told;
    };
    const Case cases[] = {
        {"waiting", ai, 0, 1},
        {"already following its leader", ai, 4, 0},
        {"taking off on its own", ai, 2, 0},
        {"no wingman", nullptr, 0, 0},
        {"not an AI record", small, 0, 0},
    };
    for (const Case& c : cases) {
        woken.clear();
        Player_Reset(a);
        a->side_flags = 0xA;
        a->wingman = c.wingman;
        ai->ai_state = c.state;
        Tick();  // at rest on the runway: nobody is told
        EXPECT_TRUE(woken.empty()) << c.what;
        a->position[1] = 10 * kUnit;  // the wheels leave the ground
        Tick();
        ASSERT_EQ(a->on_ground, 0) << c.what;
        Ticks(5);  // and stay off it: the lift-off is told once
        ASSERT_EQ(woken.size(), c.told) << c.what;
        if (c.told) {
            EXPECT_EQ(woken[0], ai) << c.what;
        }
    }
    a->wingman = nullptr;
    PlayerCalls = PlayerSystemCallsDefault;
}

TEST_F(Ground, ATouchdownLandsOrCrashes) {
    std::vector<uint8_t> water(TERRAIN_WATER_BYTES, 0);  // all water
    struct Case {
        const char* what;
        double speed;
        int32_t pitch, roll;
        uint8_t gear;
        bool far, wet;
        bool crash;
    } cases[] = {
        {"a good landing", 0.5, 0x100000, 0, 0, false, false, false},
        {"gear up", 0.5, 0x100000, 0, FLIGHT_GEAR_UP, false, false, true},
        {"gear still moving", 0.5, 0x100000, 0, 1, false, false, true},
        {"over water", 0.5, 0x100000, 0, 0, false, true, true},
        {"rolled 19 degrees right", 0.5, 0, 0x1B0000, 0, false, false, false},
        {"rolled 20 degrees right", 0.5, 0, 0x1C8000, 0, false, false, true},
        {"rolled 7 degrees left", 0.5, 0, -0xA0000, 0, false, false, false},
        {"rolled 8 degrees left", 0.5, 0, -0xB0000, 0, false, false, true},
        {"nose up 33 degrees", 0.5, 0x2F0000, 0, 0, false, false, false},
        {"nose up 34 degrees", 0.5, 0x310000, 0, 0, false, false, true},
        {"nose down 2.8 degrees", 0.5, -0x40000, 0, 0, false, false, false},
        {"nose down 3 degrees", 0.5, -0x48000, 0, 0, false, false, true},
        {"too fast", 1.02, 0, 0, 0, false, false, true},
        {"no friendly base near", 0.5, 0, 0, 0, true, false, true},
    };
    for (const Case& c : cases) {
        Approach(c.speed, c.pitch, c.roll, c.gear);
        a->think = Player_Think;
        a->think2 = Player_Think2;
        a->hit_points = 0x400;
        if (c.far) a->position[2] = 800 * kUnit;
        Terrain.water_map = c.wet ? water.data() : nullptr;
        FlightModel.landed_once = 0;
        Sent();
        Player_GroundContact(a);
        EXPECT_EQ(Crashed(), c.crash) << c.what;
        if (!c.crash) {
            EXPECT_EQ(a->on_ground, 1) << c.what;
            EXPECT_EQ(a->state_flags, 2) << c.what;
            EXPECT_EQ(a->position[1], 0) << c.what;
            EXPECT_EQ(a->velocity[1], 0) << c.what;
            std::vector<std::pair<uint16_t, uint16_t>> t = Triggers();
            EXPECT_NE(std::find(t.begin(), t.end(), std::make_pair<uint16_t, uint16_t>(3, 0)), t.end()) << c.what;
        }
    }
    Terrain.water_map = nullptr;
}

TEST_F(Ground, TheTouchdownIsCountedOnceIn200Ticks) {
    Approach(0.5, 0x100000);
    Player_GroundContact(a);
    EXPECT_EQ(MissionStats.counters[STAT_LANDINGS], 1u);
    // A bounce 100 ticks later: no second event or count.
    Client.frame += 100;
    Approach(0.5, 0x100000);
    Sent();
    Player_GroundContact(a);
    EXPECT_EQ(MissionStats.counters[STAT_LANDINGS], 1u);
    EXPECT_TRUE(Triggers().empty());
    Client.frame += 100;
    Approach(0.5, 0x100000);
    Player_GroundContact(a);
    EXPECT_EQ(MissionStats.counters[STAT_LANDINGS], 2u);
}

TEST_F(Ground, RollingTooFastOrOntoWaterCrashes) {
    struct Case {
        const char* what;
        double speed;
        bool wet;
        bool crash;
    } cases[] = {{"taxiing", 0.5, false, false},
                 {"at 0.92", 0.92, false, false},
                 {"faster than 0xEC86", 0.93, false, true},
                 {"off the runway into water", 0.2, true, true}};
    std::vector<uint8_t> water(TERRAIN_WATER_BYTES, 0);
    for (const Case& c : cases) {
        Player_Reset(a);
        a->velocity[2] = (int32_t)(c.speed * kUnit);
        a->speed = a->velocity[2];
        Terrain.water_map = c.wet ? water.data() : nullptr;
        Player_GroundContact(a);
        EXPECT_EQ(Crashed(), c.crash) << c.what;
    }
    Terrain.water_map = nullptr;
}

TEST_F(Ground, OnTheGroundTheRollLevelsAndTheWheelsHoldTheAircraft) {
    Player_Reset(a);
    a->roll = 0x100000;
    a->velocity[1] = -0x1000;
    a->position[1] = -0x800;
    Player_GroundContact(a);
    EXPECT_EQ(a->roll, 0x100000 - 0x100000 / 4);
    EXPECT_EQ(a->velocity[1], 0);
    EXPECT_EQ(a->position[1], 0);
    // Climbing out of the contact: a lift-off, told once.
    Sent();
    a->position[1] = kUnit;
    Player_GroundContact(a);
    EXPECT_EQ(a->on_ground, 0);
    EXPECT_EQ(a->state_flags, 1);
    Player_GroundContact(a);
    std::vector<std::pair<uint16_t, uint16_t>> t = Triggers();
    EXPECT_EQ(std::count(t.begin(), t.end(), std::make_pair<uint16_t, uint16_t>(5, 0)), 1);
}

TEST_F(Ground, TheResetPutsTheAircraftOnTheGroundReadyToStart) {
    std::vector<uint8_t> heights(TERRAIN_MAP_BYTES, 10);  // 40 units everywhere
    Terrain.height_map = heights.data();
    a->fuel = 123;
    a->throttle = 90;
    a->gear = 0x40;
    a->velocity[2] = kUnit;
    a->position[1] = 500 * kUnit;
    Player_Reset(a);
    EXPECT_EQ(a->position[1], 40 * kUnit);
    EXPECT_EQ(a->on_ground, 1);
    EXPECT_EQ(a->state_flags, 2);
    EXPECT_EQ(a->gear, 0);
    EXPECT_EQ(a->flaps, FLIGHT_FLAPS_DOWN);
    EXPECT_EQ(a->throttle, 0);
    EXPECT_EQ(a->fuel, 0);
    EXPECT_EQ(a->velocity[2], 0);
    EXPECT_EQ(a->weapon, 3);
    EXPECT_EQ(a->radar_mode, 1);
    EXPECT_EQ(a->control, Controls_FlyAircraft);
    EXPECT_EQ(a->think, Player_Think);
    EXPECT_EQ(a->hit_points, 0x400);
    // At rest the first contact fills the tanks.
    Tick();
    EXPECT_EQ(a->fuel, FLIGHT_FULL_FUEL);
    Terrain.height_map = nullptr;
}

// ---- A recorded sortie -------------------------------------------------------------------

// Take-off, climb, a turn and a dive, sampled every 40 ticks (speed,
// height, angle of attack, pitch, heading, as raw words), against the
// recording in tests/sim/golden/flight_sortie.txt. A deliberate change of
// the model records it again:
//   GYRFIN_UPDATE_GOLDEN=1 ./tests/gyrfin_tests --gtest_filter='Flight.ARecordedSortieFliesTheSameWay'
TEST_F(Flight, ARecordedSortieFliesTheSameWay) {
    std::ostringstream got;
    Tick();
    Press('0');
    for (int t = 0; t < 2000; t++) {
        Keyboard.ext_key_down[VK_DOWN] = (t >= 620 && t < 720) || (t >= 1100 && t < 1300);
        Keyboard.ext_key_down[VK_LEFT] = t >= 1080 && t < 1090;
        Keyboard.ext_key_down[VK_RIGHT] = t >= 1400 && t < 1410;
        Keyboard.ext_key_down[VK_UP] = t >= 1600 && t < 1640;
        if (t == 800) Press('G');
        if (t == 900) Press(VK_BACK);  // afterburner
        Tick();
        if (t % 40 == 0)
            got << t << " " << a->speed << " " << a->position[1] << " " << FlightModel.alpha << " " << a->pitch << " "
                << a->yaw << "\n";
    }
    std::string path = std::string(GYRFIN_SOURCE_DIR) + "/tests/sim/golden/flight_sortie.txt";
    if (const char* update = std::getenv("GYRFIN_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path) << got.str();
        GTEST_SKIP() << "recorded " << path;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in) << path << " (record it with GYRFIN_UPDATE_GOLDEN=1)";
    std::stringstream want;
    want << in.rdbuf();
    std::istringstream g(got.str()), w(want.str());
    std::string gl, wl;
    int line = 0;
    while (std::getline(w, wl)) {
        ASSERT_TRUE(std::getline(g, gl)) << "short at line " << line;
        ASSERT_EQ(gl, wl) << "line " << line << " (tick speed height alpha pitch yaw)";
        line++;
    }
    EXPECT_FALSE(std::getline(g, gl)) << "longer than the recording";
    EXPECT_GT(a->hit_points, 0);
}

// ---- The game, flown from a script ---------------------------------------------------------

struct TraceTick {
    long long tick, x, y, z, agl, knots, heading, pitch, roll, throttle, gear, flaps, damage;
};

std::vector<TraceTick> ReadTicks(const std::string& path) {
    std::ifstream in(path);
    std::vector<TraceTick> out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("tick ", 0) != 0) continue;
        std::istringstream s(line.substr(5));
        TraceTick t{};
        s >> t.tick >> t.x >> t.y >> t.z >> t.agl >> t.knots >> t.heading >> t.pitch >> t.roll >> t.throttle >>
            t.gear >> t.flaps >> t.damage;
        if (s) out.push_back(t);
    }
    return out;
}

TEST(FlightProgram, TakesOffClimbsTurnsAndComesBack) {
    TestGameFolder dir;
    // Full power; the stick back at speed; gear and flaps up and a climb;
    // a left bank held round with the stick back in steps until the nose
    // points back down the runway; then the wings-level autopilot flies
    // home over the field.
    std::string script =
        "20 key 0x30\n"      // throttle 100
        "630 down 0x28\n"    // rotate
        "700 up 0x28\n"
        "760 key 0x47\n"     // gear and flaps up
        "800 down 0x28\n"    // climb
        "850 up 0x28\n"
        "1000 down 0x25\n"   // bank left
        "1010 up 0x25\n";
    for (int t = 1020; t < 1700; t += 25)
        script += std::to_string(t) + " down 0x28\n" + std::to_string(t + 15) + " up 0x28\n";
    script += "1720 key 0x4C\n"  // wings level
              "2100 close\n";
    dir.write("input.txt", test_ShiftScript(script, kMissionRoadTicks));
    std::vector<std::string> env = {"GYRFIN_BACKEND=headless", "GYRFIN_CLOCK=fast", "GYRFIN_MISSION=C1M1",
                                    "GYRFIN_INPUT=input.txt", "GYRFIN_TRACE=trace.txt"};
    PlatProcessResult r = plat_RunProcess({dir.dir + "/gyrfin"}, env, dir.dir, 240000);
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::vector<TraceTick> ticks = ReadTicks(dir.dir + "/trace.txt");
    ASSERT_GT(ticks.size(), 2000u);
    const TraceTick& start = ticks.front();
    auto at = [&](long long tick) -> const TraceTick& {
        for (const TraceTick& t : ticks)
            if (t.tick >= tick) return t;
        return ticks.back();
    };
    // At rest on the runway with the engine winding up, then rolling.
    EXPECT_EQ(at(100).agl, start.agl);
    EXPECT_EQ(at(100).knots, 0);
    EXPECT_EQ(at(100).throttle, 100);
    EXPECT_EQ(at(100).gear, 1);
    EXPECT_EQ(at(100).flaps, 64);
    EXPECT_GT(at(600).knots, 120);
    EXPECT_EQ(at(600).agl, start.agl);
    // Off the ground after the rotation, on the runway's line.
    long long liftoff = -1;
    for (const TraceTick& t : ticks)
        if (t.agl > start.agl + 8) {
            liftoff = t.tick;
            break;
        }
    ASSERT_GT(liftoff, 600);
    EXPECT_LT(liftoff, 800);
    EXPECT_EQ(at(liftoff).x, start.x);
    long long run_units = (at(liftoff).z - start.z) >> 16;
    EXPECT_GT(run_units, 40);
    EXPECT_LT(run_units, 190);
    // Gear and flaps up, climbing.
    EXPECT_EQ(at(900).gear, 0);
    EXPECT_EQ(at(900).flaps, 0);
    EXPECT_GT(at(1000).agl, at(800).agl + 150);
    // The turn brings the nose round to fly back down the runway's line.
    long long h0 = at(990).heading, h1 = at(2000).heading;
    long long turned = ((h0 - h1) % 360 + 360) % 360;  // left turns lower the heading
    EXPECT_GT(turned, 150) << h0 << " -> " << h1;
    EXPECT_LT(turned, 210) << h0 << " -> " << h1;
    // Coming back toward the field, wings level, well above it.
    auto away = [&](const TraceTick& t) { return (double)(t.z - start.z) / 65536.0; };
    double farthest = 0;
    for (const TraceTick& t : ticks) farthest = std::max(farthest, away(t));
    EXPECT_GT(farthest, 300.0);
    EXPECT_LT(away(ticks.back()), farthest - 250.0);
    EXPECT_LT(away(ticks.back()), away(at(1900)));
    EXPECT_LT(std::abs(ticks.back().roll), 3);
    EXPECT_GT(ticks.back().agl, 500);
    for (const TraceTick& t : ticks) ASSERT_EQ(t.damage, 0) << "tick " << t.tick;
}


// The trace's event lines of one kind: their three numbers.
std::vector<std::array<long long, 3>> ReadEvents(const std::string& path, const std::string& kind) {
    std::ifstream in(path);
    std::vector<std::array<long long, 3>> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string word, k;
        long long t = 0;
        std::array<long long, 3> v{};
        if (s >> word >> t >> k >> v[0] >> v[1] >> v[2] && word == "event" && k == kind) out.push_back(v);
    }
    return out;
}

// A whole circuit of the first mission's field, flown by a script recorded
// from a pilot's inputs: take-off to the north, a climbing left turn onto
// the downwind leg, a second left turn onto the final approach, gear down,
// a shallow descent and a flare onto the runway, and the roll-out.
TEST(FlightProgram, FliesACircuitAndLandsBackOnTheField) {
    TestGameFolder dir;
    // The recording was flown with nothing on the hardpoints: this folder's
    // copy of the mission gives no stores (the weight of the default
    // loadout would change every climb and turn of it).
    std::string orf = test_ReadFile(std::string(GYRFIN_GAME_DIR) + "/C1M1.ORF");
    ASSERT_GT(orf.size(), (size_t)MISSION_HEADER_SIZE);
    for (int k = 0; k < 3; k++) orf[MHDR_LOADOUT + k] = 0;
    std::filesystem::remove(dir.dir + "/C1M1.ORF");
    dir.write("C1M1.ORF", orf);
    std::string script = test_ReadFile(std::string(GYRFIN_SOURCE_DIR) + "/tests/sim/scripts/c1m1_circuit.txt");
    ASSERT_FALSE(script.empty());
    script += "10400 close\n";
    dir.write("input.txt", test_ShiftScript(script, kMissionRoadTicks));
    std::vector<std::string> env = {"GYRFIN_BACKEND=headless", "GYRFIN_CLOCK=fast", "GYRFIN_MISSION=C1M1",
                                    "GYRFIN_INPUT=input.txt", "GYRFIN_TRACE=trace.txt"};
    PlatProcessResult r = plat_RunProcess({dir.dir + "/gyrfin"}, env, dir.dir, 600000);
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::string trace = dir.dir + "/trace.txt";
    std::vector<TraceTick> ticks = ReadTicks(trace);
    ASSERT_GT(ticks.size(), 10000u);
    const TraceTick& start = ticks.front();
    EXPECT_TRUE(ReadEvents(trace, "crashed").empty());
    EXPECT_TRUE(ReadEvents(trace, "collided").empty());
    for (const TraceTick& t : ticks) ASSERT_EQ(t.damage, 0) << "tick " << t.tick;

    // Up to circuit height, and round through two half turns.
    long long highest = 0, turned = 0;
    for (size_t i = 1; i < ticks.size(); i++) {
        highest = std::max(highest, ticks[i].agl - start.agl);
        turned += ((ticks[i - 1].heading - ticks[i].heading) % 360 + 540) % 360 - 180;  // left turns count up
    }
    EXPECT_GT(highest, 700);
    EXPECT_GT(turned, 320) << "two left half turns";
    EXPECT_LT(turned, 400);

    // One landing, on the runway's line, near the field's middle, and the
    // aircraft then rolls on the ground, slowing down.
    std::vector<std::array<long long, 3>> landed = ReadEvents(trace, "landed");
    ASSERT_EQ(landed.size(), 1u);
    long long field_x = 9152, field_z = 25984;
    EXPECT_LT(std::abs(landed[0][0] - field_x), 60) << "off the runway's line";
    EXPECT_LT(std::abs(landed[0][1] - field_z), 512);
    EXPECT_LT(landed[0][2], 200) << "touchdown speed in knots";
    const TraceTick& last = ticks.back();
    EXPECT_LE(last.agl, start.agl + 2) << "on the ground at the end";
    EXPECT_LT(last.knots, landed[0][2]);
    EXPECT_EQ(last.gear, 1);
}

}  // namespace
}  // namespace flight_test
