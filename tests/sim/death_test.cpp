// How a flight ends: crashes on land and water in single-player and network
// games, the wreck orbit and a success withdrawn with it, the explosion in
// the air and the spin, the wait for Enter and the respawn, the ejection
// with its refusals, its parachute and its failures, the fly-by at the end
// of a mission, the server's respawn at a spawn point, and a round that
// ends while an aircraft waits to respawn.
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/math/fixed.h"
#include "render/pak.h"
#include "sim/effects.h"
#include "sim/mission.h"
#include "sim/rules.h"
#include "sim/server.h"
#include "sim/trace.h"
#include "sim/weapons.h"
#include "tests/sim/flight_support.h"

namespace {

using namespace flight_test;

// A one-part model with a few vertices and a frame count.
struct FakeModel {
    ModelMaterial material{};
    std::array<RenderVertex, 4> vertices{};
    ModelMesh mesh{};
    ModelPart part{};
    PakObject object{};
    PakModel model{};
    // Wires the members together by address, model to object to part to mesh to material, so a
    // copy or a move after this call would still point into the old struct. The vertex count may
    // be below the four that are stored, which is how the morph test makes a smaller shape.
    void Make(uint32_t vertex_count = 4) {
        material.frames = 4;
        mesh.material_count = 1;
        mesh.materials = &material;
        mesh.vertex_count = vertex_count;
        mesh.vertices = vertices.data();
        part.mesh = &mesh;
        object.part_count = 1;
        object.parts = &part;
        model.object_count = 1;
        model.objects = &object;
    }
};

// The flight fixture with client pools, a model for each named shape, a start position and an
// event trace of its own. Tests that loop over cases call TearDown and SetUp by hand to get all of
// this fresh for a row, so both must bear being run repeatedly on one object.
struct Death : FlightFixture {
    // Level.named_shapes points into this array, so TearDown clears that table before the fixture
    // and its models go away.
    std::array<FakeModel, LSHAPE_COUNT> models{};
    std::string trace_path;

    void SetUp() override {
        FlightFixture::SetUp();
        Client.pools = DcbPoolSet{};
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbEffect), 700, &Client.pools.pools[CLIENT_POOL_EFFECTS], &Client.pools), 1);
        // The small pool has only eight records. The ejected pilot and his seat come from it, so a
        // test can use it up to make an ejection fail.
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbEffect), 8, &Client.pools.pools[CLIENT_POOL_DEBRIS], &Client.pools), 1);
        for (uint32_t i = 0; i < LSHAPE_COUNT; i++) {
            models[i].Make();
            Level.named_shapes[i] = LevelShape{&models[i].model, i};
        }
        Game.mission_won = 0;
        Game.campaign_result_taken = 0;
        // Values that differ from a zeroed record, so that a respawn that forgot to copy them
        // would show. The yaw is an eighth of a turn, as half a turn is 0x1000000 in these tests.
        Client.start_position[0] = 100 * kUnit;
        Client.start_position[1] = 0;
        Client.start_position[2] = 50 * kUnit;
        Client.start_yaw = 0x400000;
        Client.loadout_kind = 1;
        // Sent hands over the messages gathered since the last call, so this throws away what the
        // set-up itself sent.
        Sent();
        // A file of its own: ctest runs the tests of this suite side by side.
        trace_path = testing::TempDir() + "death_trace_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        // The variable has to be set before Trace_Open, and a trace left open has to be closed
        // first, or the events would not land in the file this test reads.
        setenv("GYRFIN_TRACE", trace_path.c_str(), 1);
        Trace_Close();
        Trace_Open();
    }
    void TearDown() override {
        // The trace is closed before its file is removed, and the base fixture is taken down last
        // because this one was built on top of it.
        Trace_Close();
        unsetenv("GYRFIN_TRACE");
        std::remove(trace_path.c_str());
        for (auto& s : Level.named_shapes) s = LevelShape{};
        Client.pools = DcbPoolSet{};
        FlightFixture::TearDown();
    }
    // The event lines of the trace so far: "KIND A B C".
    std::vector<std::string> TraceEvents() {
        // A line such as "event 120 crashed 1 2 3" is split into its word, its tick and the rest.
        // The rest still starts with the blank after the tick, which substr(1) drops, leaving
        // "crashed 1 2 3". Lines that start with another word are passed over.
        std::ifstream in(trace_path);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            std::istringstream s(line);
            std::string word, tick, rest;
            s >> word >> tick;
            std::getline(s, rest);
            if (word == "event") out.push_back(rest.substr(1));
        }
        return out;
    }
    // The blank added to the kind makes it match as a whole word: asking for "crash" does not find
    // "crashed 1 2 3".
    bool Traced(const std::string& kind) {
        for (const std::string& e : TraceEvents())
            if (e.rfind(kind + " ", 0) == 0) return true;
        return false;
    }
    // Empties the list of sent messages as it reads it. A test that asks about two types must keep
    // the result, since a second call sees only what was sent in between.
    std::vector<uint16_t> SentTypes() {
        std::vector<uint16_t> t;
        for (const SentMessage& m : Sent()) t.push_back(m.type);
        return t;
    }
    static bool Has(const std::vector<uint16_t>& v, uint16_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }
    // Returns the first record in use with this type, or null. It walks the pool itself and not
    // the active list, so it also finds a record that has just been taken and has not joined that
    // list yet.
    static DCB* SmallPoolRecord(uint32_t shape_slot) {
        const DcbPool& p = Client.pools.pools[CLIENT_POOL_DEBRIS];
        for (uint32_t i = 0; i < p.count; i++) {
            DCB* o = Dcb_Record(&p, i);
            if (!o->is_free && o->type == shape_slot) return o;
        }
        return nullptr;
    }
    // Turns the page pointer into a number counted from one, to compare with the PAGE_ constants:
    // a pointer to FlightPages[2] gives 3, and no page gives 0.
    static uint32_t Page() { return FlightDisplay.page ? (uint32_t)(FlightDisplay.page - FlightPages) + 1 : 0; }
    // A zero bit in the map means water, so a zeroed map is water everywhere, and no map at all
    // stands for dry land. The buffer is static because Terrain keeps the bare pointer after this
    // returns.
    void Water(bool wet) {
        static std::vector<uint8_t> water(TERRAIN_WATER_BYTES, 0);
        Terrain.water_map = wet ? water.data() : nullptr;
    }
};

// ---- Crashes ------------------------------------------------------------------------------

TEST_F(Death, ACrashEndsTheFlightByTheGameAndTheGround) {
    struct Case {
        const char* name;
        bool single, water, ejected;
        DcbRoutine think;
        uint32_t lost, page;
        int32_t wreck_life;  // 0: a splash, no burning wreck
    };
    // Single player leads to the circling view and the mission-over page, a network game to the
    // wait for Enter. An aircraft whose pilot has already ejected still leaves a wreck, but gets
    // no think routine, opens no page and is not counted as lost. On land the wreck burns 120000
    // ticks in single player and 200 in a network game.
    const Case cases[] = {
        {"single player, on land", true, false, false, Player_CircleWreck, 1, PAGE_MISSION_OVER, 120000},
        {"single player, into the water", true, true, false, Player_CircleWreck, 1, PAGE_MISSION_OVER, 0},
        {"single player, the pilot ejected", true, false, true, nullptr, 0, 0, 120000},
        {"network game, on land", false, false, false, Player_WaitRespawn, 1, 0, 200},
        {"network game, into the water", false, true, false, Player_WaitRespawn, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs fresh pools, counters and messages. The extra pair stays balanced with
        // the one the test framework runs around the whole test.
        TearDown();
        SetUp();
        GameMode.single_player = c.single;
        FlightDisplay.ejected = c.ejected;
        Water(c.water);
        Airborne(200, 1.0);
        // Called directly instead of flying into the ground, so the row tests the crash alone and
        // not the contact that leads to it.
        Player_GroundCrash(a);
        EXPECT_EQ(a->think, c.think);
        EXPECT_EQ(a->control, nullptr);
        EXPECT_EQ(a->think2, nullptr);
        EXPECT_EQ(a->draw, nullptr);
        EXPECT_EQ(a->hit_points, 0);
        EXPECT_EQ(FlightDisplay.view_keys_enabled, 0u);
        EXPECT_EQ(MissionStats.counters[STAT_AIRCRAFT_LOST], c.lost);
        EXPECT_EQ(Page(), c.page);
        DCB* site = Player_CrashSite();
        ASSERT_NE(site, nullptr);
        if (c.wreck_life) {
            EXPECT_EQ(site->type, LSHAPE_FLAMES);
            EXPECT_EQ(static_cast<DcbEffect*>(site)->lifetime, c.wreck_life);
        } else {
            EXPECT_EQ(site->type, LSHAPE_SPLASH2) << "a splash in the water";
        }
        // Taken once into a variable, because both checks below need the same list and reading it
        // empties it.
        auto sent = SentTypes();
        EXPECT_EQ(Has(sent, MSG_SHOT_DOWN), !c.single) << "the server hears where it went down";
        EXPECT_TRUE(Has(sent, MSG_TRIGGER));
        EXPECT_TRUE(Traced("crashed"));
        // The first crash left the hit points at zero. Calling again must not count a second loss,
        // which matters when ground contact is reported on several ticks.
        Player_GroundCrash(a);
        EXPECT_EQ(MissionStats.counters[STAT_AIRCRAFT_LOST], c.lost) << "a wreck does not crash twice";
        // Terrain is global, so the map is taken away again before other tests run.
        Water(false);
    }
}

TEST_F(Death, TouchingDownWithTheGearUpIsACrashInTheTrace) {
    Airborne(1.0, 0.8);
    // Placed at the exact height where the aircraft rests, with a sink of 0x1000, a sixteenth of a
    // unit per tick, so contact comes within the three ticks and only the gear decides between a
    // landing and a crash.
    a->position[1] = Flight_GroundOffset(a);  // on the runway, gear still up
    a->velocity[1] = -0x1000;
    Ticks(3);
    EXPECT_EQ(a->hit_points, 0);
    EXPECT_EQ(a->draw, nullptr) << "crashed";
    EXPECT_EQ(MissionStats.counters[STAT_AIRCRAFT_LOST], 1u);
    EXPECT_TRUE(Traced("crashed"));
}

TEST_F(Death, AfterASinglePlayerCrashTheWreckIsCircledAndASuccessWithdrawn) {
    // The mission is marked as won before the crash, so that the checks below can see the success
    // being taken back.
    Game.mission_won = 1;
    Game.campaign_result_taken = 1;
    Game.outcome = OUTCOME_SUCCESS;
    Airborne(300, 1.0);
    Player_GroundCrash(a);
    // The first call only prepares the view: it sets the outcome, places the aircraft above the
    // wreck and puts another routine in think. The calls in the loop below run that second
    // routine.
    a->think(a);  // the set-up
    EXPECT_EQ(Game.outcome, OUTCOME_FAILURE);
    EXPECT_EQ(Game.mission_won, 0u) << "the success is withdrawn";
    EXPECT_EQ(Game.campaign_result_taken, 0u) << "with what it would have saved";
    EXPECT_EQ(a->think2, nullptr);
    EXPECT_NE(a->think, Player_CircleWreck) << "it replaced itself";
    EXPECT_EQ(Render.current_view, Camera_View(VIEW_WRECK));
    int32_t h = a->position[1];
    EXPECT_NEAR(h / (double)kUnit, 50.0, 0.01) << "50 above the highest corner of flat ground";
    // The circling adds 0x1000 to the yaw on each tick, so a full turn takes 8192 ticks, and it
    // climbs by more than nothing but at most a quarter of a unit.
    for (int t = 0; t < 100; t++) {
        int32_t yaw = a->yaw, y = a->position[1];
        a->think(a);
        // Compared as unsigned and masked, so that the check still holds when the yaw passes the
        // end of the circle and starts again at zero.
        EXPECT_EQ((uint32_t)a->yaw, ((uint32_t)yaw + 0x1000) & kAngleMask);
        EXPECT_LE(a->position[1] - y, kUnit / 4);
        EXPECT_GT(a->position[1], y);
    }
}

TEST_F(Death, InANetworkGameEnterRespawnsAtTheStartAndTellsTheServer) {
    GameMode.single_player = 0;
    Airborne(200, 1.0);
    Player_GroundCrash(a);
    // Drops the messages of the crash, so that the list read further down holds only those of the
    // respawn.
    Sent();
    // A tick without a command comes first, to show that the respawn waits for the key and does
    // not happen by itself. Command 17 is the one that lets it go on.
    a->command = 0;
    a->think(a);
    EXPECT_EQ(a->think, Player_WaitRespawn) << "waits for Enter";
    a->command = 17;
    a->think(a);
    EXPECT_EQ(a->hit_points, 0x400);
    EXPECT_EQ(a->think, Player_Think);
    EXPECT_EQ(a->control, Controls_FlyAircraft);
    EXPECT_EQ(a->position[0], Client.start_position[0]);
    EXPECT_EQ(a->position[2], Client.start_position[2]);
    EXPECT_EQ(a->yaw, Client.start_yaw);
    EXPECT_EQ(FlightDisplay.view_keys_enabled, 1u);
    // The respawn must also let go of the crash site, or the next crash would start with an old
    // one.
    EXPECT_EQ(Player_CrashSite(), nullptr);
    auto sent = Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().type, MSG_STATUS);
    EXPECT_EQ(sent.back().a, 0xFF) << "repaired, rearmed, respawned";
    EXPECT_TRUE(Traced("respawned"));
}

// ---- In the air ------------------------------------------------------------------------------

TEST_F(Death, AnExplosionInTheAirSpinsTheAircraftDownUntilItHits) {
    Airborne(300, 1.0);
    a->pitch = 0;
    Player_Explode(a);
    EXPECT_EQ(a->think, Player_Spin);
    EXPECT_EQ(a->hit_points, 0);
    // This read also empties the list, so the same question after the second explosion sees only
    // what that second call sent.
    EXPECT_TRUE(Has(SentTypes(), MSG_CRASHED));
    EXPECT_GT(Dcb_CountFree(&Client.pools.pools[CLIENT_POOL_EFFECTS]), 0u);
    EXPECT_LT(Dcb_CountFree(&Client.pools.pools[CLIENT_POOL_EFFECTS]), 700u) << "the explosion shows";
    Player_Explode(a);
    EXPECT_FALSE(Has(SentTypes(), MSG_CRASHED)) << "a wreck does not explode twice";
    int32_t pitch = a->pitch;
    Tick();
    // The pitch starts at zero and turns downwards, so the plain numbers may wrap from zero to the
    // top of the circle. fx_AngleDiff gives the short way round, and the limit of 0x6590 + 0x20000
    // is about 1.7 degrees in one tick.
    int32_t turned = fx_AngleDiff(a->pitch, pitch);
    EXPECT_NE(turned, 0);
    EXPECT_LE(std::abs(turned), 0x6590 + 0x20000) << "the nose goes down step by step";
    int t = 0;
    // Player_Spin replaces itself when the aircraft hits the ground. The limit of 5000 ticks turns
    // a spin that never ends into a failed check instead of a hanging test.
    while (a->think == Player_Spin && t < 5000) {
        Tick();
        t++;
    }
    EXPECT_LT(t, 5000) << "it reached the ground";
    EXPECT_TRUE(Traced("crashed"));
    EXPECT_TRUE(Traced("exploded"));
}

TEST_F(Death, AShotDownAircraftWithARespawnComingFliesAgainAfterItsDelay) {
    GameMode.single_player = 0;
    // High enough that the aircraft is still in the air when the delay ends. Nearer the ground it
    // might crash first and leave Player_RespawnThink that way.
    Airborne(2000, 1.0);
    a->hit_points = 0;
    a->think = Player_RespawnThink;
    a->counter = 200;
    // A counter of 200 means 200 ticks of waiting and a respawn on tick 201. The messages are
    // dropped in between, so the status found below comes from that last tick.
    for (int t = 0; t < 200; t++) Tick();
    EXPECT_EQ(a->think, Player_RespawnThink) << "still falling";
    Sent();
    Tick();
    EXPECT_EQ(a->think, Player_Think);
    EXPECT_EQ(a->hit_points, 0x400);
    EXPECT_TRUE(Has(SentTypes(), MSG_STATUS));
}

TEST_F(Death, ARoundThatEndsWhileAnAircraftWaitsToRespawnLeavesNothingHalfDone) {
    GameMode.single_player = 0;
    struct Case {
        const char* name;
        DcbRoutine think;
    };
    const Case cases[] = {{"respawn timer", Player_RespawnThink}, {"falling", Player_LostAircraftThink},
                          {"waiting for Enter", Player_WaitRespawn}, {"flying", Player_Think}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Airborne(2000, 1.0);
        a->think = c.think;
        // Both ways to a respawn are made ready: a counter of 5 would run out within the 50 ticks
        // below, and command 17 is the Enter that Player_WaitRespawn waits for. Only Player_Stop
        // keeps them from happening.
        a->counter = 5;
        a->command = 17;
        Player_Stop(a);
        EXPECT_EQ(a->speed, 0);
        Sent();
        for (int t = 0; t < 50; t++) {
            // Called by hand, and only if set, since Player_Stop takes the routine away.
            if (a->think) a->think(a);
        }
        EXPECT_FALSE(Has(SentTypes(), MSG_STATUS)) << "no respawn into the countdown";
        EXPECT_EQ(a->think, nullptr);
        EXPECT_EQ(a->control, nullptr);
    }
}

// ---- Ejection ---------------------------------------------------------------------------------

TEST_F(Death, EjectionIsRefusedOnTheGroundTwiceInNetworkGamesAndWithoutAPilotRecord) {
    // Each row sets exactly one flag, so each reason to refuse is tested while the other
    // conditions for an ejection are met.
    struct Case {
        const char* name;
        bool on_ground, again, network, pool_empty;
    };
    const Case cases[] = {{"on the ground", true, false, false, false},
                          {"already ejected", false, true, false, false},
                          {"in a network game", false, false, true, false},
                          {"no record for the pilot", false, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        GameMode.single_player = !c.network;
        Airborne(500, 1.0);
        if (c.on_ground) {
            a->on_ground = 1;
            a->position[1] = 0;
        }
        // The first ejection has to succeed. The values saved below are then those after it, and
        // the second call must leave them as they are.
        if (c.again) {
            Player_Eject(a);
            ASSERT_EQ(FlightDisplay.ejected, 1);
        }
        if (c.pool_empty)
            while (Dcb_Take(&Client.pools.pools[CLIENT_POOL_DEBRIS])) {
            }
        // Saved after the row is set up and just before the call under test, so any difference
        // afterwards comes from the refused ejection. With an empty pool this number is 0 and must
        // stay 0.
        uint32_t free_records = Dcb_CountFree(&Client.pools.pools[CLIENT_POOL_DEBRIS]);
        uint32_t ejections = MissionStats.counters[STAT_EJECTIONS];
        DcbRoutine think = a->think, control = a->control;
        uint32_t page = Page();
        Player_Eject(a);
        EXPECT_EQ(Dcb_CountFree(&Client.pools.pools[CLIENT_POOL_DEBRIS]), free_records) << "no second pilot";
        EXPECT_EQ(MissionStats.counters[STAT_EJECTIONS], ejections);
        EXPECT_EQ(a->think, think);
        EXPECT_EQ(a->control, control);
        EXPECT_EQ(Page(), page);
        EXPECT_EQ(FlightDisplay.ejected, c.again ? 1 : 0);
        // After an earlier ejection the keys are already off, so 0 is the unchanged value in that
        // row. In the other rows a refusal must not have switched them off.
        EXPECT_EQ(FlightDisplay.view_keys_enabled, c.again ? 0u : 1u) << "nothing half done";
    }
}

TEST_F(Death, AnEjectedPilotFallsOpensHisChuteLandsAndStands) {
    Airborne(600, 1.0);
    Player_Eject(a);
    DCB* pilot = Player_EjectedPilot();
    ASSERT_NE(pilot, nullptr);
    EXPECT_EQ(pilot->pool, &Client.pools.pools[CLIENT_POOL_DEBRIS]);
    EXPECT_EQ(FlightDisplay.ejected, 1);
    EXPECT_EQ(Page(), (uint32_t)PAGE_EJECTED);
    EXPECT_EQ(MissionStats.counters[STAT_EJECTIONS], 1u);
    EXPECT_EQ(a->think, Player_Spin) << "the aircraft flies on without him";
    EXPECT_EQ(a->control, nullptr);
    EXPECT_EQ(Render.current_view, Camera_View(VIEW_WRECK));
    EXPECT_EQ(Camera_View(VIEW_WRECK)->subject, pilot);
    EXPECT_TRUE(Traced("ejected"));
    auto* p = static_cast<DcbEffect*>(pilot);
    EXPECT_GT(p->pilot_velocity[1], 0) << "kicked out of the top";

    std::vector<DcbRoutine> phases;
    DCB* seat = nullptr;
    // Only the pilot and the seat are moved, by calling their think routines directly. The
    // aircraft stays where it is, so its own crash cannot open a page or set the outcome during
    // the descent.
    for (int t = 0; t < 8000 && pilot->think != Pilot_Standing; t++) {
        // Notes the routine before each step and only when it has changed, which gives the order
        // of the phases without their lengths. Pilot_Standing ends the loop before it is noted, so
        // it is missing from the expected list.
        if (phases.empty() || phases.back() != pilot->think) phases.push_back(pilot->think);
        pilot->think(pilot);
        // The seat has no record of its own until it separates from the pilot, so the search is
        // repeated until it turns up. From then on it is stepped along with him.
        if (!seat) seat = SmallPoolRecord(LSHAPE_SEAT);
        if (seat && seat->think) seat->think(seat);
        if (pilot->think == Pilot_UnderCanopy) {
            // 0x42AA is about 0.26 units per tick, and 200 more is allowed for the steps by which
            // the speed settles.
            EXPECT_GE(p->pilot_velocity[1], -0x42AA - 200) << "the canopy holds the fall";
        }
    }
    const std::vector<DcbRoutine> expected = {Pilot_SeatPhase, Pilot_ChuteOpening, Pilot_UnderCanopy, Pilot_Touchdown,
                                              Pilot_Collapse};
    EXPECT_EQ(phases, expected);
    EXPECT_EQ(pilot->think, Pilot_Standing);
    ASSERT_NE(seat, nullptr) << "the seat fell away when the chute opened";
    // The seat gets many more ticks than its fall needs, which also shows that it stays on the
    // ground once it is there instead of sinking through.
    for (int t = 0; t < 6000; t++) seat->think(seat);
    EXPECT_NEAR(seat->position[1] / (double)kUnit, 0.125, 1.0) << "the seat lies on the ground";
    EXPECT_EQ(Page(), (uint32_t)PAGE_MISSION_OVER);
    EXPECT_EQ(Game.outcome, OUTCOME_OPEN) << "a safe landing decides nothing";
    EXPECT_TRUE(Traced("parachute"));
    EXPECT_TRUE(Traced("pilot_landed"));
}

TEST_F(Death, APilotWhoMeetsTheGroundStillInHisSeatFailsTheMission) {
    struct Case {
        const char* name;
        double height;
        int32_t roll, pitch;
    };
    // Half a turn of roll points the kick of the seat at the ground, and a quarter turn of pitch
    // points it sideways. From these heights there is no time left for the chute to open.
    const Case cases[] = {{"upside down near the ground", 60, 0x1000000, 0},
                          {"upside down, lower still", 20, 0x1000000, 0},
                          {"nose straight up, low", 30, 0, 0x800000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Game.mission_won = 1;
        Game.campaign_result_taken = 1;
        Airborne(c.height, 0.5);
        a->roll = c.roll;
        a->pitch = c.pitch;
        Player_Eject(a);
        DCB* pilot = Player_EjectedPilot();
        ASSERT_NE(pilot, nullptr);
        // Stops at the first change of routine, which must lead straight to Pilot_Landed. A pilot
        // who reached Pilot_ChuteOpening would stop the loop too and fail the next check.
        for (int t = 0; t < 3000 && pilot->think == Pilot_SeatPhase; t++) pilot->think(pilot);
        EXPECT_EQ(pilot->think, Pilot_Landed);
        EXPECT_EQ(pilot->draw, Pilot_DrawOnGround);
        EXPECT_EQ(Game.outcome, OUTCOME_FAILURE);
        EXPECT_EQ(Game.mission_won, 0u);
        EXPECT_EQ(Page(), (uint32_t)PAGE_MISSION_OVER);
        EXPECT_EQ(SmallPoolRecord(LSHAPE_SEAT), nullptr) << "no chute, no seat separation";
    }
}

TEST_F(Death, ThePilotShapeIsAMorphOfTwoShapes) {
    FakeModel target, from, to;
    target.Make(4);
    from.Make(4);
    to.Make(3);  // the smallest: the fourth vertex is left alone
    for (int i = 0; i < 4; i++) {
        from.vertices[i] = RenderVertex{};
        from.vertices[i].model_x = 100 * i;
        from.vertices[i].model_y = -200;
        // The loop also fills the fourth vertex of this shape, but its count is 3, so the morph
        // must not read it. The 7777 in the target shows whether that vertex was written.
        to.vertices[i].model_x = 100 * i + 256;
        to.vertices[i].model_y = 600;
        target.vertices[i].model_x = 7777;
    }
    struct Case {
        int32_t t;
        int32_t dx, y;
    };
    // The blend runs from 0 to 256. At 128 the height is -200 + 800 * 128 / 256 = 200 and x has
    // moved half of 256. Values outside the range are held at its ends, so -50 acts as 0 and 999
    // as 256.
    const Case cases[] = {{0, 0, -200}, {128, 128, 200}, {256, 256, 600}, {-50, 0, -200}, {999, 256, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        Pilot_Morph(&target.model, &from.model, &to.model, c.t);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(target.vertices[i].model_x, 100 * i + c.dx);
            EXPECT_EQ(target.vertices[i].model_y, c.y);
        }
        EXPECT_EQ(target.vertices[3].model_x, 7777);
    }
    Pilot_Morph(&target.model, nullptr, &to.model, 128);  // a missing shape changes nothing
    // 256 is what the last row of the table left in the first vertex, so the call with a null
    // shape returned without touching the target.
    EXPECT_EQ(target.vertices[0].model_x, 0 + 256);
}

// ---- The end of a mission ------------------------------------------------------------------

TEST_F(Death, TheEndOfMissionFlyByTakesTheAircraftHighAndEnterLeaves) {
    Airborne(300, 2.0);
    // The nose starts raised, so that the level pitch checked below is the work of
    // Player_EndMission and not the starting value.
    a->pitch = 0x100000;
    Player_EndMission();
    EXPECT_EQ(a->position[1], 1024 * kUnit);
    EXPECT_EQ(a->speed, kUnit + kUnit / 2);
    EXPECT_EQ(a->throttle, 40);
    EXPECT_EQ(a->gear, FLIGHT_GEAR_UP);
    EXPECT_EQ(a->pitch, 0);
    EXPECT_EQ(a->control, nullptr);
    EXPECT_EQ(a->think, Player_FlyBy);
    EXPECT_EQ(Render.current_view, Camera_View(VIEW_END));
    EXPECT_EQ(FlightDisplay.view_keys_enabled, 0u);
    // The mission-over view hides every page: the debrief page that opens
    // with the fly-by would never be seen.
    EXPECT_EQ(FlightDisplay.mission_over_view, 0u);
    int32_t z = a->position[2];
    // Without a command the fly-by goes on and the mission keeps running; only command 17 ends it.
    a->command = 0;
    a->think(a);
    EXPECT_NE(a->position[2], z) << "it flies along its nose";
    EXPECT_EQ(Game.mission_end, MISSION_RUNNING);
    a->command = 17;
    a->think(a);
    EXPECT_EQ(Game.mission_end, MISSION_LEAVE);
}

// ---- The server's respawn ---------------------------------------------------------------------

TEST_F(Death, TheServersRespawnPutsTheAircraftOnItsSpawnPointAndAsksTheRules) {
    PlayerSlot slots[SERVER_SLOTS] = {};
    // Server is global and is about to point at a local array, so the old pointers are kept and
    // put back at the end. For that reason the checks here are EXPECT, which do not leave the
    // function early.
    PlayerSlot* saved_slots = Server.slots;
    const GameRules* saved_rules = Server.rules;
    Server.slots = slots;
    slots[1].in_use = 1;
    slots[1].aircraft = a;
    // Ties the aircraft to its slot from both sides: the slot points at the aircraft, and the
    // aircraft carries the number of the slot.
    a->slot_byte = 1;
    Settings.dm_store1 = 3;
    Server.rules = &DmRules;
    Airborne(500, 1.0);
    // A wreck with a think routine, a turn rate and an empty store, so that each reset below has
    // something to change. The store count of 3 comes from dm_store1 by way of the rules.
    a->hit_points = 0;
    a->think = Player_Think;
    a->yaw_rate = 99;
    *Weapon_StoreCount(a, 1) = 0;
    Player_RespawnAtSpawnPoint(a);
    EXPECT_EQ(a->hit_points, 0x400);
    EXPECT_EQ(a->think, nullptr) << "the client flies it";
    EXPECT_EQ(a->think2, nullptr);
    EXPECT_EQ(a->yaw_rate, 0);
    EXPECT_EQ(a->speed, 0);
    EXPECT_EQ(a->state_flags, 2) << "on the ground";
    EXPECT_EQ(*Weapon_StoreCount(a, 1), 3) << "rearmed";
    EXPECT_EQ(a->invulnerable, RULES_SPAWN_PROTECTION) << "protected";
    Server.slots = saved_slots;
    Server.rules = saved_rules;
}

}  // namespace
