// Mission event triggers: matching and evaluation, counters and their
// timers, the actions and the checks of their arguments, re-entrant raises
// and message completions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/files/strtab.h"
#include "engine/input/key.h"
#include "engine/net/net.h"
#include "engine/system/module.h"
#include "engine/memory/mem.h"
#include "engine/sound/sndtrig.h"
#include "platform/platform.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/goal.h"
#include "sim/mission.h"
#include "sim/mission_write.h"
#include "sim/proto.h"
#include "sim/level.h"
#include "sim/server.h"
#include "sim/trace.h"
#include "sim/trigger.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"
#include "tests/support/scratch.h"

namespace {

// One condition slot: an event key, or with `extension` the third pair of
// the slot before.
struct Cond {
    // The first two pairs of the event key; the order of the fields lets the tables below write a
    // slot as {kind, id, kind2, id2, connective, momentary}.
    uint8_t kind;
    uint16_t id;
    uint8_t kind2 = 0;
    uint16_t id2 = 0;
    // Joins this slot to the one after it, so "A and B" puts TCOND_AND on A's slot. The default
    // ends the list.
    uint8_t connective = TCOND_END;
    // A momentary condition counts in the frame it was matched; an ordinary one stays met until
    // the triggers are reset.
    bool momentary = false;
};

// Builds the raw bytes of one mission trigger. The array starts zeroed, so the slots left unused
// and the run-time bytes (state, met flag, match frame) begin clear.
MissionTriggerBytes Trig(const std::vector<Cond>& conds, uint16_t action, uint16_t a1, uint16_t a2, uint16_t a3) {
    MissionTriggerBytes t{};
    // Conditions beyond TRIGGER_CONDITION_SLOTS are dropped without a word, so a longer list would
    // test something other than what it spells out.
    for (size_t i = 0; i < conds.size() && i < TRIGGER_CONDITION_SLOTS; i++) {
        uint8_t* s = t.data() + TRIGGER_CONDITIONS + i * TRIGGER_CONDITION_SIZE;
        s[TCOND_KIND] = conds[i].kind;
        s[TCOND_MOMENTARY] = conds[i].momentary;
        proto_PutU16(s, TCOND_ID, conds[i].id);
        s[TCOND_KIND2] = conds[i].kind2;
        proto_PutU16(s, TCOND_ID2, conds[i].id2);
        s[TCOND_CONNECTIVE] = conds[i].connective;
    }
    proto_PutU16(t.data(), TRIGGER_ACTION, action);
    proto_PutU16(t.data(), TRIGGER_ARG1, a1);
    proto_PutU16(t.data(), TRIGGER_ARG2, a2);
    proto_PutU16(t.data(), TRIGGER_ARG3, a3);
    return t;
}

// A trigger whose action adds one to stock 0: a visible effect that needs
// nothing else of the game.
MissionTriggerBytes Marker(const std::vector<Cond>& conds) { return Trig(conds, TACT_STOCK, 0, 0, 1); }

// What the triggers called, in order.
std::vector<std::string> g_log;
// What rec_Play answers. The default -1 is a sound that could not be played, which finishes a
// message at once, inside the action that sent it; a positive value leaves it waiting for its
// completion.
int32_t g_play_result = -1;
// What rec_Start answers; false stands for a flight that cannot be started, and the trigger then
// stays unfired.
bool g_start_result = true;
// A copy of the request last given to rec_Play, through which a test can run the completion by
// hand.
SoundEvent g_last_request;
// Ids 0 to 7 have a record here. Tests use 6 as the object that does not exist, by leaving its
// g_present entry false.
constexpr uint32_t kObjects = 8;
DCB g_objects[kObjects];
// Which objects rec_Find admits to. Flight actions take their leader from Game.objects_by_id
// instead, so a test that mixes both kinds of action sets up both tables.
bool g_present[kObjects];

// Pointer difference gives the index, so &g_objects[3] is 3; it holds just for pointers into
// g_objects.
uint32_t object_Index(const DCB* o) { return (uint32_t)(o - g_objects); }
// The bound is tested first, so an id of 8 or more gives null without reading past g_present.
DCB* rec_Find(uint32_t id) { return id < kObjects && g_present[id] ? &g_objects[id] : nullptr; }
// Logs before it answers, so a refused start appears in g_log as well.
bool rec_Start(DCB* o) {
    g_log.push_back("start " + std::to_string(object_Index(o)));
    return g_start_result;
}
void rec_Activate(DCB* o) { g_log.push_back("activate " + std::to_string(object_Index(o))); }
void rec_Stop(DCB* o) { g_log.push_back("stop " + std::to_string(object_Index(o))); }
void rec_Route(DCB* o, uint32_t list, uint32_t entry) {
    g_log.push_back("route " + std::to_string(object_Index(o)) + " " + std::to_string(list) + " " + std::to_string(entry));
}
void rec_Side(DCB* o, bool friendly) {
    g_log.push_back("side " + std::to_string(object_Index(o)) + (friendly ? " friendly" : " hostile"));
}
void rec_Escort(DCB* a, DCB* b) {
    g_log.push_back("escort " + std::to_string(object_Index(a)) + " " + std::to_string(object_Index(b)));
}
void rec_StopEscort(DCB* o) { g_log.push_back("unescort " + std::to_string(object_Index(o))); }
void rec_Static(const DCB* o, uint32_t value) {
    g_log.push_back("static " + std::to_string(object_Index(o)) + " " + std::to_string(value));
}
void rec_Text(const char* text) { g_log.push_back(std::string("text ") + text); }
// Copies the request by value, so that a test can inspect it after the raise has returned.
int32_t rec_Play(const char* name, const SoundEvent* request) {
    g_log.push_back(std::string("sound ") + name);
    g_last_request = *request;
    return g_play_result;
}

// A test fills in image, calls Load to turn it into a loaded mission, raises events and then reads
// the result from the mission bytes, g_log and the game records. Table-driven tests call SetUp
// again for each case, since fired states, stocks and outcome would otherwise carry over.
struct TriggerTest : testing::Test {
    // Owns the bytes Mission.mission points at. The triggers keep their run-time state in these
    // same bytes, so the buffer must live as long as it is the loaded mission.
    std::vector<uint8_t> file;
    // SetUp refills shapes, counters, messages and waypoint lists but leaves triggers alone, which
    // is why the case loops assign or clear image.triggers themselves.
    MissionImage image;
    // Storage behind Goals.lists, which holds pointers into it; TearDown empties Goals before the
    // fixture goes.
    GoalEntry goal_entries[GOAL_LISTS][2] = {};
    void SetUp() override {
        // These records are globals shared by the whole test program, so whatever an earlier test
        // left is wiped first.
        Game = GameRecord{};
        Goals = GoalRecord{};
        Mission = MissionRecord{};
        MissionTally = MissionTallyRecord{};
        // The ~0u means no session has been won; it cannot be mistaken for session 7 set below.
        TriggerState = TriggerStateRecord{0, 0, nullptr, 0, 0, ~0u};
        EventKey = EventKeyRecord{};
        // A frame other than 0, the value a reset writes into the slots' match frames, so a real
        // match can be told from a cleared slot.
        Server.frame = 1000;
        Server.session_id = 7;
        g_log.clear();
        g_play_result = -1;
        g_start_result = true;
        g_last_request = SoundEvent{};
        for (uint32_t i = 0; i < kObjects; i++) {
            g_objects[i] = DCB{};
            // The id equals the index, so a number in g_log can be read directly as the id given
            // in a trigger's argument.
            g_objects[i].trigger_id = (uint16_t)i;
            g_present[i] = false;
        }
        // Replaces the routines through which triggers act on the game, so that actions end up as
        // lines in g_log. TearDown puts the usual ones back for tests that play a real mission.
        TriggerCalls = TriggerRoutines{rec_Find, rec_Start, rec_Activate, rec_Stop,   rec_Route, rec_Side,
                                       rec_Escort, rec_StopEscort, rec_Static, rec_Text, rec_Play};
        // Two goals in every list, both shown.
        for (uint32_t k = 0; k < GOAL_LISTS; k++) {
            for (GoalEntry& e : goal_entries[k]) e = GoalEntry{GOAL_OPEN, 1};
            Goals.lists[k] = GoalList{goal_entries[k], 2, 2, 2, k};
        }
        Mission_SetHeader(&image, 0, 0, 0, 1);
        image.shapes = {"fgt_a.pak"};
        // Counters 0 and 1 exist; 2 is the first number out of range.
        image.counters.resize(2);
        image.messages = {{"NULLMSG", "CLICK"}, {"HELLO", "HELLO_SND"}};
        MissionWaypointBytes w = Mission_Waypoint(0, 0, 0, 0, 0);
        // List 0 has one waypoint and list 1 has two. Hence 0x0101 is a good route (list 1, entry
        // 1), while 0x0001, 0x0102 and 0x0200 each lie one past an end.
        image.waypoint_lists = {{w}, {w, w}};
    }
    void TearDown() override {
        Trigger_ResetRoutines();
        // Mission still points into file, which is freed with the fixture, so the pointer is
        // dropped here.
        Mission = MissionRecord{};
        Game = GameRecord{};
        Goals = GoalRecord{};
        MissionTally = MissionTallyRecord{};
        Server.frame = 0;
        Server.session_id = 0;
    }
    // The image becomes the loaded mission, and the triggers are reset.
    void Load() {
        // Writing may move the buffer, so Mission.mission is set after it and not before.
        file = Mission_Write(image);
        Mission.mission = file.data();
        MissionFault fault;
        // The check is also handed Mission.layout to fill in, so it has to come before the reset,
        // which walks the mission's triggers and counters.
        ASSERT_EQ(Level_CheckMission(file.data(), (uint32_t)file.size(), &Mission.layout, &fault), 1) << fault.text;
        // A reset can fire triggers by itself: it tests the counter conditions and raises an event
        // for each clear campaign variable. A test may therefore find triggers fired straight
        // after Load.
        Trigger_Reset();
    }
    static bool Fired(uint32_t t) { return Level_Trigger(t)[TRIGGER_STATE] == TRIGGER_FIRED; }
    // Counters are read as 16 bits without sign, so one below zero reads as 65535.
    static uint32_t Counter(uint32_t c) { return proto_U16(Level_Counter(c), COUNTER_VALUE); }
    // Address of slot s of trigger t inside the loaded mission, for looking at the met flag and
    // match frame that evaluation writes there.
    static const uint8_t* Slot(uint32_t t, uint32_t s) {
        return Level_Trigger(t) + TRIGGER_CONDITIONS + s * TRIGGER_CONDITION_SIZE;
    }
};

constexpr uint16_t kEntered = 4;  // {6, 0, 4, 0}: the player entered the mission
void RaiseEntered() { Trigger_RaiseEvent(TEV_PLAYER, 0, kEntered, 0); }

// ---- Matching and evaluation ----------------------------------------------------------

struct Raise {
    // The server frame the event is raised in, which decides whether a momentary match still
    // counts.
    uint32_t frame;
    // Kept as 16-bit values so that a case can raise a kind such as 0x300, whose low byte is 0.
    // The third pair travels through EventKey, not through the arguments of Trigger_RaiseEvent.
    uint16_t kind, id, kind2, id2, kind3 = 0, id3 = 0;
};

// "A or B and C" is read as (A or B) and C. With A alone that is true and then false for want of
// C; if "and" bound tighter, A alone would have fired it. The table also covers matching of key
// widths and of extended conditions.
TEST_F(TriggerTest, ConditionsCombineLeftToRightAndMomentaryOnesCountOnlyInTheirFrame) {
    const Raise A{1000, 0, 1, 0, 0}, B{1000, 0, 2, 0, 0}, C{1000, 0, 3, 0, 0};
    // Gives a copy of a raise moved to another frame; A, B and C themselves all happen in frame
    // 1000.
    auto at = [](Raise r, uint32_t frame) {
        r.frame = frame;
        return r;
    };
    // In the case that matches A again, A is met in frame 1000 and stale when B comes in 1001. B
    // is not momentary and stays met, so A in 1002 completes the pair. In the and-not case B stays
    // met in the same way, and a later A can no longer fire the trigger.
    struct Case {
        const char* name;
        std::vector<Cond> conds;
        std::vector<Raise> raises;
        bool fires;
    } cases[] = {
        {"A and-not B, only A", {{0, 1, 0, 0, TCOND_AND_NOT, true}, {0, 2}}, {A}, true},
        {"A and-not B, B before A", {{0, 1, 0, 0, TCOND_AND_NOT, true}, {0, 2}}, {B, A}, false},
        {"A or B and C: B, C", {{0, 1, 0, 0, TCOND_OR}, {0, 2, 0, 0, TCOND_AND}, {0, 3}}, {B, C}, true},
        {"A or B and C: A alone (no precedence)", {{0, 1, 0, 0, TCOND_OR}, {0, 2, 0, 0, TCOND_AND}, {0, 3}}, {A}, false},
        {"A or B and C: C alone", {{0, 1, 0, 0, TCOND_OR}, {0, 2, 0, 0, TCOND_AND}, {0, 3}}, {C}, false},
        {"momentary A and B in other frames", {{0, 1, 0, 0, TCOND_AND, true}, {0, 2}}, {A, at(B, 1001)}, false},
        {"momentary A matched again in B's frame",
         {{0, 1, 0, 0, TCOND_AND, true}, {0, 2}},
         {A, at(B, 1001), at(A, 1002)},
         true},
        {"kind bytes compare low bytes only", {{0, 1, 0, 0}}, {{1000, 0x300, 1, 0x500, 0}}, true},
        {"ids compare whole words", {{0, 1, 0, 0}}, {{1000, 0, 0x101, 0, 0}}, false},
        {"extended condition, matching third pair", {{0, 5, 8, 0, TCOND_EXTENDED}, {0, 9}}, {{1000, 0, 5, 8, 0, 0, 9}}, true},
        {"extended condition, other attacker", {{0, 5, 8, 0, TCOND_EXTENDED}, {0, 9}}, {{1000, 0, 5, 8, 0, 0, 8}}, false},
        {"extension joined on by and",
         {{0, 5, 8, 0, TCOND_EXTENDED}, {0, 9, 0, 0, TCOND_AND}, {0, 2}},
         {{1000, 0, 5, 8, 0, 0, 9}, B},
         true},
        {"extension joined on by and, second missing",
         {{0, 5, 8, 0, TCOND_EXTENDED}, {0, 9, 0, 0, TCOND_AND}, {0, 2}},
         {{1000, 0, 5, 8, 0, 0, 9}},
         false},
        {"four conditions all met",
         {{0, 1, 0, 0, TCOND_AND}, {0, 2, 0, 0, TCOND_AND}, {0, 3, 0, 0, TCOND_AND}, {0, 4}},
         {A, B, C, {1000, 0, 4, 0, 0}},
         true},
    };
    for (const Case& c : cases) {
        SetUp();
        image.triggers = {Marker(c.conds)};
        Load();
        for (const Raise& r : c.raises) {
            Server.frame = r.frame;
            // The third pair must be in place before the raise, because matching an extended
            // condition reads it from EventKey. It is written for plain events too, so that the
            // pair of an earlier raise does not linger.
            EventKey.kind3 = r.kind3;
            EventKey.id3 = r.id3;
            Trigger_RaiseEvent(r.kind, r.id, r.kind2, r.id2);
        }
        EXPECT_EQ(Fired(0), c.fires) << c.name;
        // The stock shows that the action ran, and ran once, where the fired state alone would not
        // tell one run from two.
        EXPECT_EQ(Game.campaign_work.stocks[0], c.fires ? 1u : 0u) << c.name;
    }
}

// The first raise marks slot 0 of trigger 0 and fires triggers 1 and 2, giving a stock of 2. The
// second raise marks slot 1 of trigger 0, which fires and makes it 3.
TEST_F(TriggerTest, AnEventMarksOneConditionOfEachTriggerAndFiredTriggersStayFired) {
    image.triggers = {
        Marker({{0, 1, 0, 0, TCOND_AND}, {0, 1}}),  // the same key twice
        Marker({{0, 1}}),
        Marker({{0, 1}}),
    };
    Load();
    Trigger_RaiseEvent(0, 1, 0, 0);
    EXPECT_FALSE(Fired(0)) << "one raise marks one of its two conditions";
    EXPECT_TRUE(Fired(1));
    EXPECT_TRUE(Fired(2)) << "every trigger gets its match";
    EXPECT_EQ(Game.campaign_work.stocks[0], 2u);
    Trigger_RaiseEvent(0, 1, 0, 0);
    EXPECT_TRUE(Fired(0));
    EXPECT_EQ(Game.campaign_work.stocks[0], 3u) << "a fired trigger does not run again";
    // Besides the fired states, a reset must clear the met flag and match frame of every slot, or
    // an old match would count towards the next run.
    Trigger_Reset();
    for (uint32_t t = 0; t < 3; t++) {
        EXPECT_FALSE(Fired(t));
        for (uint32_t s = 0; s < TRIGGER_CONDITION_SLOTS; s++) {
            EXPECT_EQ(Slot(t, s)[TCOND_MET], 0) << t << " " << s;
            EXPECT_EQ(proto_U32(Slot(t, s), TCOND_FRAME), 0u);
        }
    }
}

// Trigger 0 waits for trigger 1, the reverse of their order in the mission. It fires although the
// walk has already passed it, because firing raises an event of its own that starts a new walk.
TEST_F(TriggerTest, AFiredTriggerIsAnEventThatChains) {
    image.triggers = {
        Trig({{TEV_TRIGGER, 1}}, TACT_MESSAGE, 0, 0, 0),  // after trigger 1
        Trig({{TEV_PLAYER, 0, kEntered, 0}}, TACT_MESSAGE, 1, 0, 0),
    };
    image.messages = {{"NULLMSG", "SECOND"}, {"NULLMSG", "FIRST"}};
    Load();
    RaiseEntered();
    EXPECT_TRUE(Fired(0));
    EXPECT_TRUE(Fired(1));
    EXPECT_EQ(g_log, (std::vector<std::string>{"sound FIRST", "sound SECOND"}));
}

// ---- Counters ----------------------------------------------------------------------------

TEST_F(TriggerTest, ACounterConditionIsTestedAtResetAndWhenTheCounterChanges) {
    // In a counter condition id is the counter, kind2 the comparison (0 equal, 1 greater, 2 less)
    // and id2 the value to compare with.
    image.triggers = {
        Marker({{TEV_COUNTER, 1, 0, 0}}),  // counter 1 equals 0: met at reset
        Marker({{TEV_COUNTER, 0, 1, 1}}),  // counter 0 greater than 1
        Marker({{TEV_COUNTER, 0, 2, 0}}),  // counter 0 less than 0: never
        Marker({{TEV_COUNTER, 0, 0, 0xFFFF}}),  // counter 0 equals 65535
    };
    Load();
    EXPECT_TRUE(Fired(0));
    EXPECT_FALSE(Fired(1));
    EXPECT_FALSE(Fired(3));
    Trigger_CounterChanged(0, 2);
    EXPECT_TRUE(Fired(1));
    // The jump from 2 to 65535 meets the equality, so the comparison uses the whole 16-bit value.
    Trigger_CounterChanged(0, 0xFFFF);
    EXPECT_TRUE(Fired(3));
    // Read as signed, 65535 would be -1 and this less-than-0 condition would have been met.
    EXPECT_FALSE(Fired(2));
}

// Sub-code 0 clears, 1 takes one away and 2 adds one. So {1, 1, 2} goes from 0 to 0xFFFF, 0xFFFE
// and back to 0xFFFF.
TEST_F(TriggerTest, CounterActionsChangeTheValueWithSixteenBitWrap) {
    struct Case {
        std::vector<uint16_t> subs;  // counter action sub-codes on counter 1, in order
        uint32_t value;
    } cases[] = {
        {{2, 2, 2}, 3}, {{1}, 0xFFFF}, {{2, 2, 0}, 0}, {{1, 1, 2}, 0xFFFF},
    };
    for (const Case& c : cases) {
        SetUp();
        image.triggers.clear();
        // One trigger per step, each on its own event id, because a trigger that has fired does
        // not run a second time.
        for (size_t i = 0; i < c.subs.size(); i++) image.triggers.push_back(Trig({{0, (uint16_t)i}}, TACT_COUNTER, 1, c.subs[i], 0));
        Load();
        for (size_t i = 0; i < c.subs.size(); i++) Trigger_RaiseEvent(0, (uint32_t)i, 0, 0);
        EXPECT_EQ(Counter(1), c.value) << c.subs.size();
        EXPECT_EQ(Counter(0), 0u);
    }
}

// The timers share one 40-frame cycle that does not restart when a timer does. The first second
// therefore comes 1 to 40 ticks after the start, and 30 seconds take 29 * 40 + 1 = 1161 to 1200
// ticks.
TEST_F(TriggerTest, ATimedCounterCountsSecondsOfFortyFramesWhereverTheCycleStands) {
    for (uint32_t phase : {0u, 1u, 17u, 39u, 40u, 77u}) {
        SetUp();
        image.triggers = {
            Trig({{TEV_PLAYER, 0, kEntered, 0}}, TACT_COUNTER, 1, 3, 0),  // start counter 1's timer
            Marker({{TEV_COUNTER, 1, 1, 29}}),                               // counter 1 > 29
        };
        Load();
        // Moves the shared cycle on before the timer starts, so that the start falls at a
        // different point of it.
        for (uint32_t i = 0; i < phase; i++) Trigger_Tick();
        RaiseEntered();
        uint32_t frames = 0;
        // The bound of 2000 ends the loop if the timer never gets there; the upper limit below
        // then fails instead of the test hanging.
        while (!Fired(1) && frames < 2000) {
            Trigger_Tick();
            frames++;
        }
        EXPECT_GE(frames, 1200u - 39u) << "phase " << phase;
        EXPECT_LE(frames, 1200u) << "phase " << phase;
        EXPECT_EQ(Counter(1), 30u);
        EXPECT_EQ(Counter(0), 0u) << "a counter without its timer stays";
    }
}

TEST_F(TriggerTest, AStoppedTimerHoldsItsValue) {
    image.triggers = {
        Trig({{TEV_PLAYER, 0, kEntered, 0}}, TACT_COUNTER, 0, 3, 0),
        Trig({{TEV_COUNTER, 0, 0, 2}}, TACT_COUNTER, 0, 4, 0),  // stops at 2 seconds
    };
    Load();
    RaiseEntered();
    // Ten seconds of ticks, far beyond the two at which the second trigger stops the timer, so a
    // timer still running would show clearly in the value.
    for (uint32_t i = 0; i < 40 * 10; i++) Trigger_Tick();
    EXPECT_EQ(Counter(0), 2u);
    EXPECT_EQ(Level_Counter(0)[COUNTER_RUNNING], 0);
}

TEST_F(TriggerTest, AnExtensionSlotIsNeverReadAsACounterCondition) {
    // Slot 1 extends slot 0; its kind3 byte 3 and id3 0 look like a
    // condition on counter 0.
    image.triggers = {Marker({{0, 5, 8, 0, TCOND_EXTENDED}, {TEV_COUNTER, 0, 0, 0}})};
    Load();
    // The counter is 0 at the reset and in this change, so "counter 0 equals 0" would hold if the
    // slot were read as a condition, and its met flag would be set.
    Trigger_CounterChanged(0, 0);
    EXPECT_EQ(Slot(0, 1)[TCOND_MET], 0);
    EXPECT_FALSE(Fired(0));
}

// ---- Actions --------------------------------------------------------------------------------

TEST_F(TriggerTest, EachActionCallsItsPartOfTheGameWithItsArguments) {
    struct Case {
        // For object and flight actions a2 is the sub-code. A route packs a3 as list << 8 | entry,
        // so 0x0101 gives "route 4 1 1" and 0x0100 gives "route 3 1 0".
        uint16_t action, a1, a2, a3;
        std::vector<std::string> log;
        // Whether the trigger ends up fired. Activating or stopping a missing object leaves it
        // waiting, whereas a route for a missing object, or a flight order without a leader, is
        // skipped and counts as done.
        bool done;
    } cases[] = {
        {TACT_OBJECT, 3, 0, 0, {"start 3"}, true},  // the leader of group 3
        {TACT_FLIGHT, 3, 0, 0, {"start 3"}, true},
        {TACT_OBJECT, 4, 1, 0, {"activate 4", "static 4 0"}, true},
        {TACT_OBJECT, 4, 2, 0x0101, {"route 4 1 1"}, true},
        {TACT_OBJECT, 6, 2, 0x0101, {}, true},  // no such object: skipped
        {TACT_OBJECT, 4, 3, 0, {"stop 4", "static 4 1"}, true},
        {TACT_OBJECT, 6, 1, 0, {}, false},  // no object to activate
        {TACT_OBJECT, 6, 3, 0, {}, false},
        {TACT_FLIGHT, 3, 1, 0x0100, {"route 3 1 0"}, true},
        {TACT_FLIGHT, 6, 1, 0x0100, {}, true},  // no leader
        {TACT_FLIGHT, 3, 2, 0, {"side 3 friendly"}, true},
        {TACT_FLIGHT, 3, 3, 0, {"side 3 hostile"}, true},
        {TACT_FLIGHT, 3, 4, 5, {"escort 3 5"}, true},
        {TACT_FLIGHT, 3, 4, 6, {}, true},  // nothing to escort
        {TACT_FLIGHT, 3, 5, 0, {"unescort 3"}, true},
        {TACT_FLIGHT, 3, 7, 0, {}, true},
        {TACT_MESSAGE, 0, 0, 0, {"sound CLICK"}, true},
    };
    for (const Case& c : cases) {
        SetUp();
        // Objects 3, 4 and 5 can be found by id, but just 3 and 5 are entered as group leaders
        // below; 6 is in neither table.
        g_present[3] = g_present[4] = g_present[5] = true;
        Game.objects_by_id[3] = &g_objects[3];
        Game.objects_by_id[5] = &g_objects[5];
        image.triggers = {Trig({{0, 1}}, c.action, c.a1, c.a2, c.a3)};
        Load();
        Trigger_RaiseEvent(0, 1, 0, 0);
        EXPECT_EQ(g_log, c.log) << c.action << " " << c.a1 << " " << c.a2;
        EXPECT_EQ(Fired(0), c.done) << c.action << " " << c.a1 << " " << c.a2;
    }
}

TEST_F(TriggerTest, AFlightThatWasNotWaitingIsNotStartedAndItsTriggerWaits) {
    // The leader is entered here and g_present stays false, which is enough because a flight's
    // leader is not looked up through rec_Find.
    Game.objects_by_id[3] = &g_objects[3];
    image.triggers = {Trig({{0, 1, 0, 0, TCOND_OR, true}, {0, 2}}, TACT_FLIGHT, 3, 0, 0)};
    Load();
    g_start_result = false;  // already taxiing
    Trigger_RaiseEvent(0, 1, 0, 0);
    EXPECT_FALSE(Fired(0));
    g_start_result = true;
    Trigger_RaiseEvent(0, 1, 0, 0);  // its next match tries again
    EXPECT_TRUE(Fired(0));
    EXPECT_EQ(g_log, (std::vector<std::string>{"start 3", "start 3"}));
}

// A stock action takes the stock in a2 and the amount in a3. A variable action takes the variable
// in a1, with a2 0 to set it and 1 to clear it, and raises a TEV_CV event whose kind2 uses the
// same 0 and 1.
TEST_F(TriggerTest, StocksAndCampaignVariablesChangeTheWorkingState) {
    image.triggers = {
        Trig({{0, 1}}, TACT_STOCK, 0, 2, 5),
        Trig({{0, 1}}, TACT_STOCK, 0, 3, 5),  // no such stock: nothing
        Trig({{0, 1}}, TACT_CV, 200, 0, 0),   // set 200
        Trig({{0, 2}}, TACT_CV, 200, 1, 0),   // clear it
        Marker({{TEV_CV, 200, 0, 0, TCOND_END, true}}),  // each time 200 is set
        Marker({{TEV_CV, 200, 1, 0}}),                  // 200 cleared
    };
    // Five more than 0xFFFFFFFE wraps to 3. It is set before Load, so the result also shows that a
    // reset leaves the campaign's working state alone.
    Game.campaign_work.stocks[2] = 0xFFFFFFFEu;
    Load();
    EXPECT_TRUE(Fired(5)) << "reset raises every clear variable";
    Trigger_RaiseEvent(0, 1, 0, 0);
    EXPECT_EQ(Game.campaign_work.stocks[2], 3u) << "unsigned wrap";
    // Trigger 5 added one when the reset raised the clear variable 200, and trigger 4 added one
    // when trigger 2 set it.
    EXPECT_EQ(Game.campaign_work.stocks[0], 2u) << "the set event and the reset's clear event";
    EXPECT_EQ(Game.campaign_work.cv[200], 1);
    // An unknown stock number changes nothing, yet the action counts as done, unlike the refused
    // arguments tested further down.
    EXPECT_TRUE(Fired(1));
    Trigger_RaiseEvent(0, 2, 0, 0);
    EXPECT_EQ(Game.campaign_work.cv[200], 0);
}

TEST_F(TriggerTest, GoalsDecideTheOutcomeOnceAndTheBonusIsTallied) {
    struct Case {
        // Completing list 0 wins the mission, a single mark in list 3 loses it although that list
        // has two goals, and list 2 feeds the bonus tally.
        std::vector<uint16_t> goals;  // list << 8 | index, marked in order
        uint32_t outcome, won, bonus;
    } cases[] = {
        {{0x0000, 0x0001}, OUTCOME_SUCCESS, 1, 0},
        {{0x0000}, OUTCOME_OPEN, 0, 0},
        {{0x0300, 0x0000, 0x0001}, OUTCOME_FAILURE, 0, 0},  // failure first: no success after
        {{0x0000, 0x0001, 0x0300}, OUTCOME_SUCCESS, 1, 0},   // success first: no failure after
        {{0x0200, 0x0200, 0x0201}, OUTCOME_OPEN, 0, 2},      // the same bonus twice counts once
        {{0x0000, 0x0000}, OUTCOME_OPEN, 0, 0},              // the same goal twice
    };
    for (const Case& c : cases) {
        SetUp();
        image.triggers.clear();
        for (size_t i = 0; i < c.goals.size(); i++) image.triggers.push_back(Trig({{0, (uint16_t)i}}, TACT_GOAL, 0, 0, c.goals[i]));
        Load();
        for (size_t i = 0; i < c.goals.size(); i++) {
            Trigger_RaiseEvent(0, (uint32_t)i, 0, 0);
            // The trigger counts as fired even when its goal was already marked or the outcome
            // already decided.
            EXPECT_TRUE(Fired((uint32_t)i));
        }
        EXPECT_EQ(Game.outcome, c.outcome) << c.goals.size() << " " << c.goals[0];
        EXPECT_EQ(Game.mission_won, c.won) << c.goals[0];
        // A win records Server.session_id, which SetUp made 7; without a win the value stays at
        // ~0u.
        EXPECT_EQ(TriggerState.won_session, c.won ? 7u : ~0u);
        EXPECT_EQ(MissionTally.counters[TALLY_BONUS_GOALS], c.bonus);
    }
}

TEST_F(TriggerTest, ArgumentsThatNameNothingOfTheMissionChangeNothing) {
    struct Case {
        const char* name;
        uint16_t action, a1, a2, a3;
    } cases[] = {
        {"variable 256", TACT_CV, 256, 0, 0},
        {"variable 65535", TACT_CV, 65535, 1, 0},
        {"counter 2 of 2", TACT_COUNTER, 2, 2, 0},
        {"counter 65535", TACT_COUNTER, 65535, 3, 0},
        {"counter sub-code 5", TACT_COUNTER, 0, 5, 0},
        {"message 2 of 2", TACT_MESSAGE, 2, 0, 0},
        {"goal list 4", TACT_GOAL, 0, 0, 0x0400},
        {"goal list 255", TACT_GOAL, 0, 0, 0xFF00},
        {"goal 2 of 2", TACT_GOAL, 0, 0, 0x0002},
        {"waypoint list 2 of 2", TACT_FLIGHT, 3, 1, 0x0200},
        {"waypoint 1 of list 0", TACT_FLIGHT, 3, 1, 0x0001},
        {"object route to waypoint 2 of list 1", TACT_OBJECT, 4, 2, 0x0102},
        {"flight group 128", TACT_FLIGHT, 128, 0, 0},
        {"flight group 65535", TACT_FLIGHT, 65535, 2, 0},
        {"escorted group 128", TACT_FLIGHT, 3, 4, 128},
        {"object sub-code 4", TACT_OBJECT, 4, 4, 0},
        {"flight sub-code 9", TACT_FLIGHT, 3, 9, 0},
        {"action 2", 2, 0, 0, 0},
        {"action 6", 6, 0, 0, 0},
        {"action 9", 9, 0, 0, 0},
        {"action 0xFFFF", 0xFFFF, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        // The object and the leader exist, so a refusal comes from the argument under test and not
        // from something missing.
        g_present[3] = g_present[4] = true;
        Game.objects_by_id[3] = &g_objects[3];
        image.triggers = {Trig({{0, 1}}, c.action, c.a1, c.a2, c.a3)};
        Load();
        // Taken after Load, so that what the reset itself changes is not counted against the
        // action.
        CampaignState before = Game.campaign_work;
        std::vector<uint8_t> mission_before = file;
        Trigger_RaiseEvent(0, 1, 0, 0);
        // The condition is met, but a refused action leaves its trigger unfired.
        EXPECT_FALSE(Fired(0)) << c.name;
        EXPECT_TRUE(g_log.empty()) << c.name << ": " << g_log.front();
        EXPECT_EQ(std::memcmp(&before, &Game.campaign_work, sizeof before), 0) << c.name;
        EXPECT_EQ(Game.outcome, OUTCOME_OPEN) << c.name;
        for (uint32_t k = 0; k < GOAL_LISTS; k++) EXPECT_EQ(Goals.lists[k].remaining, 2u) << c.name;
        // Only the condition's own run-time bytes changed in the file.
        const uint8_t* slot0 = Slot(0, 0);
        size_t met = (size_t)(slot0 - file.data()) + TCOND_MET;
        for (size_t i = 0; i < file.size(); i++) {
            // The bytes passed over are the met flag and, from met + 3, the four bytes of the
            // match frame. The trigger's state byte is not excused, so a trigger wrongly marked as
            // fired fails here as well.
            if (i == met || (i >= met + 3 && i < met + 7)) continue;
            ASSERT_EQ(file[i], mission_before[i]) << c.name << " byte " << i;
        }
    }
}

// ---- Re-entrant raises -------------------------------------------------------------------------

TEST_F(TriggerTest, ARaiseInsideAnActionLeavesTheKeyAndTheWalkAsTheyWere) {
    // The first action raises the message event while the walk for the entered event is still at
    // trigger 0. Trigger 1 runs inside that raise, and trigger 2 must still match the outer key
    // afterwards, hence S0, S1, S2.
    image.triggers = {
        Trig({{TEV_PLAYER, 0, kEntered, 0}}, TACT_MESSAGE, 0, 0, 0),  // its sound fails: {5, 0} at once
        Trig({{TEV_MESSAGE, 0}}, TACT_MESSAGE, 1, 0, 0),
        Trig({{TEV_PLAYER, 0, kEntered, 0}}, TACT_MESSAGE, 2, 0, 0),  // later in the walk, same key
    };
    image.messages = {{"NULLMSG", "S0"}, {"NULLMSG", "S1"}, {"NULLMSG", "S2"}};
    Load();
    // Values that the nested raises would not leave behind by chance, so the checks below show
    // that the third pair is restored too.
    EventKey.kind3 = 1;
    EventKey.id3 = 77;
    RaiseEntered();
    EXPECT_EQ(g_log, (std::vector<std::string>{"sound S0", "sound S1", "sound S2"}));
    EXPECT_TRUE(Fired(0) && Fired(1) && Fired(2));
    EXPECT_EQ(EventKey.kind, TEV_PLAYER);
    EXPECT_EQ(EventKey.kind2, kEntered);
    EXPECT_EQ(EventKey.id2, 0);
    EXPECT_EQ(EventKey.kind3, 1);
    EXPECT_EQ(EventKey.id3, 77);
    // Depth counts the raises still in progress, so it is back at 0 once the outermost one
    // returns.
    EXPECT_EQ(TriggerState.depth, 0u);
}

// In both cases the action raises the very event its trigger waits for. The "or" with {0, 1} lets
// the test start it from outside.
TEST_F(TriggerTest, ATriggerNeverRunsAgainFromInsideItsOwnAction) {
    struct Case {
        const char* name;
        MissionTriggerBytes trigger;
    } cases[] = {
        // Setting the variable raises {7, 9, 0, 0}, its own momentary condition.
        {"variable", Trig({{TEV_CV, 9, 0, 0, TCOND_OR, true}, {0, 1}}, TACT_CV, 9, 0, 0)},
        // The sound cannot be played: {5, 0} at once, its own condition.
        {"message", Trig({{TEV_MESSAGE, 0, 0, 0, TCOND_OR, true}, {0, 1}}, TACT_MESSAGE, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SetUp();
        image.triggers = {c.trigger, Marker({{TEV_TRIGGER, 0}})};
        Load();
        Trigger_RaiseEvent(0, 1, 0, 0);
        EXPECT_TRUE(Fired(0)) << c.name;
        EXPECT_EQ(Game.campaign_work.stocks[0], 1u) << c.name << ": fired once";
        // The variable case logs nothing and the message case logs one sound; a second run of the
        // action would add another.
        EXPECT_LE(g_log.size(), 1u) << c.name;
        EXPECT_EQ(TriggerState.depth, 0u);
        // A trigger that kept setting itself off would run into the nesting bound, and the raise
        // refused there would be counted in dropped.
        EXPECT_EQ(TriggerState.dropped, 0u) << c.name << ": no runaway raises";
    }
}

TEST_F(TriggerTest, AChainDeeperThanTheNestingBoundStopsInsteadOfOverflowing) {
    // Has to stay above TRIGGER_MAX_DEPTH, or the chain would end by itself before reaching the
    // bound.
    constexpr uint16_t kChain = 300;
    for (uint16_t i = 0; i < kChain; i++)
        image.triggers.push_back(i == 0 ? Marker({{0, 1}}) : Marker({{TEV_TRIGGER, (uint16_t)(i - 1)}}));
    Load();
    Trigger_RaiseEvent(0, 1, 0, 0);
    EXPECT_EQ(TriggerState.depth, 0u);
    // Trigger i waits for trigger i - 1, so the raises nest one inside the other. The first raise
    // past the bound is dropped, and as nothing fires after it there is no second.
    EXPECT_EQ(TriggerState.dropped, 1u);
    uint32_t fired = 0;
    for (uint32_t i = 0; i < kChain; i++) fired += Fired(i);
    EXPECT_EQ(fired, TRIGGER_MAX_DEPTH);
    EXPECT_EQ(Game.campaign_work.stocks[0], TRIGGER_MAX_DEPTH);
}

// ---- Messages ---------------------------------------------------------------------------------------

TEST_F(TriggerTest, AMessageWaitsForItsSoundUnlessTheBankRefusesIt) {
    struct Case {
        // The value the sound call returns: above 0 the message waits for its completion, while at
        // 0 or -1 it finishes within the action.
        int32_t play;
        bool at_once;
    } cases[] = {{5, false}, {0, true}, {-1, true}};
    for (const Case& c : cases) {
        SetUp();
        g_play_result = c.play;
        image.triggers = {Trig({{0, 1}}, TACT_MESSAGE, 0, 0, 0), Marker({{TEV_MESSAGE, 0}})};
        Load();
        Trigger_RaiseEvent(0, 1, 0, 0);
        EXPECT_TRUE(Fired(0));
        EXPECT_EQ(Fired(1), c.at_once) << c.play;
        EXPECT_EQ(g_last_request.volume, 255u);
        EXPECT_EQ(g_last_request.voice, -1);
        EXPECT_EQ(g_last_request.flags, (uint32_t)SNDTRIG_NOTIFY);
        EXPECT_EQ(g_last_request.routine, Trigger_MessageDone);
        if (!c.at_once) {
            // Plays the part of the sound code: calls the routine with the argument that came in
            // the request, which names the message to finish.
            g_last_request.routine(g_last_request.arg);
            EXPECT_TRUE(Fired(1)) << "the completion finishes it";
        }
    }
}

// The argument of a completion has to tell more than the message number: here it is used after a
// reset, with no mission loaded, and with another mission in place, and must then do nothing.
TEST_F(TriggerTest, ACompletionOfAnEarlierSessionOrAnUnloadedMissionIsDropped) {
    enum Then { NOTHING, RESET, UNLOAD, OTHER_MISSION };
    struct Case {
        Then then;
        bool finishes;
    } cases[] = {{NOTHING, true}, {RESET, false}, {UNLOAD, false}, {OTHER_MISSION, false}};
    for (const Case& c : cases) {
        SetUp();
        g_play_result = 3;
        image.triggers = {Trig({{0, 1}}, TACT_MESSAGE, 1, 0, 0), Marker({{TEV_MESSAGE, 1}})};
        Load();
        Trigger_RaiseEvent(0, 1, 0, 0);
        uintptr_t arg = g_last_request.arg;
        // Declared outside the branch so that the copy is still alive when the completion runs
        // against it.
        std::vector<uint8_t> other;
        if (c.then == RESET) Trigger_Reset();
        if (c.then == UNLOAD) Mission.mission = nullptr;
        if (c.then == OTHER_MISSION) {
            // The copy has the same bytes, so just the address of the mission differs from the one
            // the message was sent in.
            other = file;
            Mission.mission = other.data();
        }
        Trigger_MessageDone(arg);
        // Fired reads through Mission.mission, which may now be null or point at the copy.
        Mission.mission = file.data();
        EXPECT_EQ(Fired(1), c.finishes) << c.then;
    }
}

TEST_F(TriggerTest, AMessageShowsItsTextUnlessItHasNone) {
    TestFolder folder;
    test_InitArenas(1 << 20, 65536, 65536);
    file_Init();
    folder.write("camp.txt",
                 "[MISS 1 TEXT]\nHELLO = Tower: cleared to taxi.\nNULLMSG = never shown\nnullmsg = a key like any other\n"
                 "[MISS 2 TEXT]\nOTHER = other mission\n");
    // Turns the text source into the binary table that StrTab_Load reads, using the project's own
    // tool, with the test folder as its working directory.
    PlatProcessResult r =
        plat_RunProcess({std::string(GYRFIN_TOOLS_DIR) + "/strtab", "camp.txt", "camp.bin"}, {}, folder.dir, 20000);
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.output;
    Game.campaign_text = StrTab_Load("camp.bin");
    ASSERT_NE(Game.campaign_text, nullptr);
    // Texts are looked up in this section. OTHER stands in MISS 2 TEXT alone, so message 2 plays
    // its sound without showing a text.
    std::strcpy(Goals.text_section, "MISS 1 TEXT");
    // The name for "no text" is compared with its case: NULLMSG shows nothing even though the
    // section has a line for it, while nullmsg is looked up like any key.
    image.messages = {{"NULLMSG", "A"}, {"HELLO", "B"}, {"OTHER", "C"}, {"nullmsg", "D"}};
    for (uint16_t i = 0; i < 4; i++) image.triggers.push_back(Trig({{0, i}}, TACT_MESSAGE, i, 0, 0));
    Load();
    for (uint16_t i = 0; i < 4; i++) Trigger_RaiseEvent(0, i, 0, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"sound A", "text Tower: cleared to taxi.", "sound B", "sound C",
                                               "text a key like any other", "sound D"}));
    // Dropped before the arenas are set up again, so that nothing goes on using a table loaded
    // under the old ones.
    Game.campaign_text = nullptr;
    test_InitArenas(15728640, 1048576, 1048576);
}

// ---- A shipped mission played through the local game ---------------------------------------

// The trigger names of a mission source, by index.
std::map<std::string, int> TriggerIndexes(const std::string& source) {
    std::ifstream in(source);
    std::map<std::string, int> out;
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string word, name;
        words >> word;
        // The word must stand at the very start of the line and be complete, so an indented line
        // or a longer word beginning the same way is not counted.
        if (line.rfind("trigger", 0) != 0 || word != "trigger") continue;
        if (words >> name) out[name] = n;
        // Counted outside the test for a name, so a trigger without one still takes up its index
        // and those after it keep the right number.
        n++;
    }
    return out;
}

// One line of the trace. For a trigger a is its index; for a goal a, b and c are the list, the
// goal and how many of the list are left.
struct TraceEvent {
    long long at;
    std::string kind;
    long long a, b, c;
};

// Runs a mission through the local client and server with the usual trigger routines. What
// happened is read from the trace file afterwards, so a test plays first, closes the trace and
// then calls events.
struct TriggerPlay : testing::Test {
    TestGameFolder folder;
    ScratchDir scratch{"gyrfin-trigger"};
    PffArchive* archive = nullptr;
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        test_StartClock();
        // The arenas come before the file system and the archive, which are set up on top of them.
        test_InitArenas(15728640, 1048576, 1048576);
        file_Init();
        archive = pff_Open((std::string(GYRFIN_GAME_DIR) + "/gyrfin.pff").c_str());
        file_SetArchive(archive);
        plat_ClearMessageBoxLog();
        Net = NetState{};
        Game = GameRecord{};
        Client = ClientRecord{};
        Server = ServerRecord{};
        Level = LevelRecord{};
        Loopback = LoopbackLink{};
        LevelSelect = LevelSelectRecord{};
        GameMode = GameModeFlags{1, 1, 1, 0, 1, 0};
        ModuleRunner = ModuleRunnerState{};
        // Keys left over from an earlier test must not reach the game played here.
        key_FlushEvents();
        ::setenv("GYRFIN_TRACE", (static_cast<const std::string&>(scratch) + "/trace.txt").c_str(), 1);
        // The variable naming the trace file is set just around this call, so that a trace opened
        // by a later test does not write to this folder.
        Trace_Open();
        ::unsetenv("GYRFIN_TRACE");
    }
    void TearDown() override {
        // Needed even though the test closes the trace itself, since a failed assertion can end
        // the test before it gets there.
        Trace_Close();
        // The file system lets go of the archive before it is closed, so it is not left holding a
        // closed one.
        file_SetArchive(nullptr);
        if (archive) pff_Close(archive);
        test_Close();
    }
    // Stops at the first tick that returns nonzero, so true means that all the ticks were played.
    bool run(uint32_t ticks) {
        for (uint32_t i = 0; i < ticks; i++)
            if (Local_Tick() != 0) return false;
        return true;
    }
    std::vector<TraceEvent> events() {
        std::ifstream in(static_cast<const std::string&>(scratch) + "/trace.txt");
        std::vector<TraceEvent> out;
        for (std::string line; std::getline(in, line);) {
            std::istringstream f(line);
            std::string word;
            // Zeroed, so a line with fewer than three numbers leaves the rest at 0.
            TraceEvent e{};
            f >> word >> e.at >> e.kind >> e.a >> e.b >> e.c;
            if (word == "event" && (e.kind == "trigger" || e.kind == "goal")) out.push_back(e);
        }
        return out;
    }
};

TEST_F(TriggerPlay, TheFirstMissionsTriggersFireInOrderAndItsGoalsFollowThem) {
    // Indexes are taken from the mission source by name, so adding or moving a trigger there does
    // not upset the checks below.
    std::map<std::string, int> t = TriggerIndexes(std::string(GYRFIN_SOURCE_DIR) + "/data/missions/C1M1.txt");
    // Guards against a source that could not be read, which would leave the map empty and turn the
    // lookups by name into index 0.
    ASSERT_GT(t.size(), 10u);
    std::strcpy(LevelSelect.orf_name, "C1M1");
    Local_Init();
    // Long enough for the level to load and for the tower's clock, up to 400 frames, to bring the
    // clearance before the patrol is reported.
    ASSERT_TRUE(run(500));
    ASSERT_EQ(Client.level_loaded, 1u);
    uint32_t stock_before = Game.campaign_work.stocks[0];
    // The player's aircraft reports the last waypoint of the patrol box, and
    // then its landing, as its client does in flight.
    Client_SendTrigger(2, 3);
    // Gives the client's message time to reach the server and its triggers time to run before the
    // landing is sent.
    ASSERT_TRUE(run(20));
    Client_SendTrigger(3, 0);
    ASSERT_TRUE(run(20));
    EXPECT_EQ(Game.outcome, OUTCOME_SUCCESS);
    EXPECT_EQ(Game.mission_won, 1u);
    EXPECT_EQ(Game.campaign_work.stocks[0], stock_before + 2) << "the patrol's reward";
    Local_Shutdown();
    // Closed before events reads the file, so that the last lines have been written out.
    Trace_Close();

    std::vector<TraceEvent> ev = events();
    std::string seen;  // for the failure messages
    for (const TraceEvent& e : ev)
        seen += e.kind + " " + std::to_string(e.at) + " " + std::to_string(e.a) + " " + std::to_string(e.b) + "\n";
    // Index of the trigger's first line among the kept events, or -1 if it did not fire.
    auto position = [&](const std::string& name) {
        for (size_t i = 0; i < ev.size(); i++)
            if (ev[i].kind == "trigger" && ev[i].a == t[name]) return (int)i;
        return -1;
    };
    // Valid only for a trigger that fired, since -1 would index far outside ev; the loop below
    // asserts this for the names used later.
    auto fired_at = [&](const std::string& name) { return ev[(size_t)position(name)].at; };
    const char* order[] = {"patrol_friendly", "radio_check", "tower_clock", "cleared", "tower_clock_stop",
                           "patrol_done",    "home_call",   "patrol_safe", "patrol_reward", "landed"};
    int last = -1;
    for (const char* name : order) {
        // Positions must rise strictly, though other triggers and goal lines may stand between
        // them.
        int p = position(name);
        ASSERT_GE(p, 0) << name << " never fired; the trace has:\n" << seen;
        EXPECT_GT(p, last) << name << " out of order";
        last = p;
    }
    for (const char* never : {"bandit_go", "scout_down", "lost", "scout_hostile"}) EXPECT_EQ(position(never), -1) << never;
    // The clearance comes on the tower's clock: more than nine seconds of
    // 40 frames after it started, at most ten.
    EXPECT_GT(fired_at("cleared") - fired_at("tower_clock"), 9 * 40);
    // Ten seconds on the shared 40-frame cycle span 361 to 400 frames, depending on where in the
    // cycle the clock was started.
    EXPECT_LE(fired_at("cleared") - fired_at("tower_clock"), 10 * 40);
    // Each goal line follows the trigger that marked it: list, goal, then
    // what is left of the list.
    auto goal_after = [&](const std::string& name, long long list, long long goal, long long left) {
        // The goal is marked by the action and the trigger is traced once that is done, so the
        // goal's line is the entry just before the trigger's. Position 0 would leave nothing
        // before it, hence the assertion.
        size_t p = (size_t)position(name);
        ASSERT_GT(p, 0u);
        const TraceEvent& g = ev[p - 1];
        EXPECT_EQ(g.kind, "goal") << name;
        EXPECT_EQ(g.a, list) << name;
        EXPECT_EQ(g.b, goal) << name;
        EXPECT_EQ(g.c, left) << name;
    };
    // The first of two primary goals leaves one; the landing then marks the second, leaves none
    // and so decides the success checked above.
    goal_after("patrol_done", GOAL_PRIMARY, 0, 1);
    goal_after("patrol_safe", GOAL_BONUS, 0, 0);
    goal_after("landed", GOAL_PRIMARY, 1, 0);
    // An error shown to the player during the run would have been logged here instead of appearing
    // on screen.
    EXPECT_TRUE(plat_MessageBoxLog().empty()) << plat_MessageBoxLog().front().text;
}

}  // namespace
