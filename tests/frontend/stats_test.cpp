// The statistics screen: the rows filled from a known pilot, the values as
// they are written (times, pairs and their ratios), where Back leads, and
// the screen's golden frame.
#include <string>

#include "frontend/options.h"
#include "frontend/pilot.h"
#include "sim/game.h"
#include "tests/frontend/menukit_fixture.h"

namespace menukit_test {
namespace {

const PlatFrame& shown() { return plat_LastFrame(); }

// Takes a byte offset into the career, whose counters of 4 bytes start at offset 4: offset 12 is
// counter (12 - 4) / 4 = 2. An offset below 4 would wrap round to a huge index.
void set_Career(uint32_t offset, uint32_t value) { Pilot.career.counters[(offset - 4) / 4] = value; }

// A pilot with every career counter different.
void known_Pilot() {
    Pilot = PilotRecord{};
    Pilot.slot = 1;
    std::strcpy(Pilot.name, "ANNA VOSS");
    Pilot.stage = 2;
    Pilot.flight_time = 125;
    const uint32_t offsets[] = {4, 8, 12, 16, 24, 28, 48, 52, 60, 64, 72, 76, 80, 84};
    // Values run from 10 in list order, so offset 48 holds 16 and offset 84 holds 23. The rows
    // test relies on these numbers to tell which counter each row reads, so changing the list
    // changes its expectations.
    for (uint32_t i = 0; i < 14; i++) set_Career(offsets[i], 10 + i);
    // These four calls must follow the loop, which has already written other values there. 40
    // fired with 10 hits gives an even ratio of 25, and the zero pair covers a weapon never used.
    set_Career(12, 40);  // missiles fired
    set_Career(16, 10);  // missiles that hit
    set_Career(24, 0);   // no rockets fired
    set_Career(28, 0);
}

// The table ends at a row with label 0, so that label cannot be looked up. An unknown label gives
// nullptr, which callers check before use.
const StatsRow* row_Of(uint32_t label) {
    for (const StatsRow* r = StatsRows; r->label; r++)
        if (r->label == label) return r;
    return nullptr;
}

class Stats : public KitFixture {
protected:
    PilotRecord saved_pilot{};
    void SetUp() override {
        KitFixture::SetUp();
        // Pilot is a global shared with other tests, so it is copied before being replaced and put
        // back in TearDown.
        saved_pilot = Pilot;
        known_Pilot();
    }
    void TearDown() override {
        Pilot = saved_pilot;
        KitFixture::TearDown();
    }
};

TEST_F(Stats, TheRowsComeFromTheKnownPilot) {
    stats_FillRows();
    struct Case {
        uint32_t label;
        uint32_t kind;
        uint32_t a, b;
        const char* text;  // the value written for a text row
    } cases[] = {
        {434, STATS_VALUE, 0, 0, "ANNA VOSS"},
        {447, STATS_TIME, 125, 0, nullptr},
        {435, STATS_VALUE, 10, 0, nullptr},
        {436, STATS_VALUE, 11, 0, nullptr},
        {443, STATS_VALUE, 20, 0, nullptr},
        {444, STATS_VALUE, 21, 0, nullptr},
        {445, STATS_VALUE, 22, 0, nullptr},
        {437, STATS_PAIR, 40, 10, nullptr},
        {440, STATS_PAIR, 0, 0, nullptr},
        {442, STATS_PAIR, 18, 19, nullptr},
        {441, STATS_PAIR, 16, 17, nullptr},
        {446, STATS_VALUE, 23, 0, nullptr},
    };
    uint32_t rows = 0;
    for (const StatsRow* r = StatsRows; r->label; r++) rows++;
    // Twelve rows are listed above and the campaign status, label 449, has its own test. The count
    // catches a row added without an expectation.
    EXPECT_EQ(rows, 13u);
    for (const Case& c : cases) {
        const StatsRow* r = row_Of(c.label);
        ASSERT_NE(r, nullptr) << c.label;
        EXPECT_EQ(r->kind, c.kind) << c.label;
        EXPECT_EQ(r->a, c.a) << c.label;
        EXPECT_EQ(r->b, c.b) << c.label;
        if (c.text) {
            EXPECT_STREQ(r->text, c.text) << c.label;
        }
    }
}

TEST_F(Stats, TheCampaignStatusAndANameFillingItsFieldAreShownWhole) {
    struct Case {
        uint8_t done;
        uint32_t text;
    } cases[] = {{0, 451}, {1, 450}};
    for (const Case& c : cases) {
        Pilot.campaign_done = c.done;
        stats_FillRows();
        const StatsRow* r = row_Of(449);
        ASSERT_NE(r, nullptr);
        const StringTableEntry* e = StrTab_GetEntry(Game.text_table, (int32_t)c.text);
        ASSERT_NE(e, nullptr);
        // Compares addresses, not letters: the row has to point at the string table's own text.
        EXPECT_EQ(r->text, e->text) << (int)c.done;
    }
    // A name of all 32 characters, without a terminator in the record.
    std::memset(Pilot.name, 'W', sizeof Pilot.name);
    stats_FillRows();
    // The name fills its field with no terminator, so the row must supply one itself; reading the
    // field as a plain C string would run on into what follows it.
    EXPECT_EQ(std::string(row_Of(434)->text), std::string(32, 'W'));
}

// Times are minutes and seconds with no hours, so 6001 is 100 * 60 + 1, or 100:01. The ratio is b
// * 100 / a rounded down: 2 * 100 / 3 gives 66. A zero a gives 0 instead of a division by zero,
// and 50000000 * 100 does not fit in 32 bits. The pair labelled 441 has no ratio.
TEST(StatsFormat, ValuesTimesPairsAndRatios) {
    struct Case {
        StatsRow row;
        const char *a, *b, *ratio;
    } cases[] = {
        {{447, STATS_TIME, 125, 0, nullptr, 1}, "02:05", "", ""},
        {{447, STATS_TIME, 0, 0, nullptr, 1}, "00:00", "", ""},
        {{447, STATS_TIME, 6001, 0, nullptr, 1}, "100:01", "", ""},
        {{437, STATS_PAIR, 0, 7, nullptr, 1}, "0", "7", "0"},
        {{437, STATS_PAIR, 40, 10, nullptr, 1}, "40", "10", "25"},
        {{442, STATS_PAIR, 3, 2, nullptr, 1}, "3", "2", "66"},
        {{440, STATS_PAIR, 1, 50000000, nullptr, 1}, "1", "50000000", "5000000000"},
        {{441, STATS_PAIR, 8, 4, nullptr, 1}, "8", "4", ""},
        {{446, STATS_VALUE, 4294967295u, 0, nullptr, 1}, "4294967295", "", ""},
        {{434, STATS_VALUE, 0, 0, "ACE", 0}, "ACE", "", ""},
        {{434, STATS_VALUE, 0, 0, nullptr, 0}, "", "", ""},
    };
    for (const Case& c : cases) {
        char a[48], b[48], ratio[48];
        // One size is passed for all three buffers, so they must be equally large.
        stats_FormatRow(&c.row, a, b, ratio, sizeof a);
        EXPECT_STREQ(a, c.a) << c.row.label << " " << c.row.a;
        EXPECT_STREQ(b, c.b) << c.row.label << " " << c.row.a;
        EXPECT_STREQ(ratio, c.ratio) << c.row.label << " " << c.row.a;
    }
    // A short buffer is never overrun.
    char a[4], b[4], ratio[4];
    const StatsRow big{446, STATS_VALUE, 4294967295u, 0, nullptr, 1};
    stats_FormatRow(&big, a, b, ratio, sizeof a);
    // Ten digits into four bytes: three are kept and the last byte is the terminator.
    EXPECT_STREQ(a, "429");
}

TEST_F(Stats, BackLeadsToTheBriefingOrWhenTheCampaignIsDoneToTheRoster) {
    struct Case {
        uint8_t done;
        uint32_t vk;
        const ModuleRecord* next;
    } cases[] = {{0, 27, &MisBriefModule}, {1, 27, &ContCampModule}, {0, 13, &MisBriefModule}, {1, 13, &ContCampModule}};
    for (const Case& c : cases) {
        Pilot.campaign_done = c.done;
        stats_Enter();
        // Any transition is played out before the key is sent, with a limit so that one that never
        // ends cannot hang the test.
        for (int i = 0; i < 200 && MenuTransition.active; i++) {
            stats_Update();
            stats_Draw();
        }
        // Cleared just before the key, so the screen found afterwards can only come from this
        // press.
        ModuleRunner.next = nullptr;
        key(c.vk);
        EXPECT_EQ(stats_Update(), 1u);
        EXPECT_EQ(ModuleRunner.next, c.next) << (int)c.done << " " << c.vk;
        // Already leaving: a second press changes nothing.
        ModuleRunner.next = nullptr;
        // Called directly after the screen has begun to leave; next was emptied first, so a second
        // request would show up as a screen set again.
        stats_OnBack();
        EXPECT_EQ(ModuleRunner.next, nullptr);
        StatsModule.leave();
    }
}

TEST_F(Stats, TheScreenLooksRight) {
    stats_Enter();
    stats_Update();
    // One update and one draw, so the golden picture is the first frame after entering.
    stats_Draw();
    golden_Compare(shown().pixels.data(), shown().palette.data(), "stats");
    StatsModule.leave();
}

}  // namespace
}  // namespace menukit_test
