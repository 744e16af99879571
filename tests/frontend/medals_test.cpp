// The medals screen: which medals a career has earned, the award visit
// (its film, the medal song played once, the pilot saved, the menu song
// back) shown only once, pointing at and clicking medals, and golden frames.
#include <filesystem>

#include "engine/display/movie.h"
#include "frontend/options.h"
#include "frontend/pilot.h"
#include "sim/game.h"
#include "tests/frontend/menukit_fixture.h"

namespace menukit_test {
namespace {

// The frame most recently presented; the golden comparisons read both its pixels and its palette.
const PlatFrame& shown() { return plat_LastFrame(); }

// Gives each test a blank pilot in slot 1 at stage 1. Pilot is a global that outlives a test, so
// the old record is kept in SetUp and put back in TearDown.
class MedalsScreen : public KitFixture {
protected:
    PilotRecord saved_pilot{};
    void SetUp() override {
        KitFixture::SetUp();
        saved_pilot = Pilot;
        Pilot = PilotRecord{};
        Pilot.slot = 1;
        std::strcpy(Pilot.name, "ANNA VOSS");
        Pilot.stage = 1;
        Pilot.mission = 1;
        GameMode = GameModeFlags{};
        // Cleared so that a test can read an empty string afterwards as no film played.
        medals_last_movie[0] = 0;
        PilotSaveRequests = 0;
        move(5, 5);
    }
    void TearDown() override {
        Pilot = saved_pilot;
        KitFixture::TearDown();
    }
    static void tick() {
        medals_Update();
        medals_Draw();
        // The clock is moved on by hand, so one update and draw make exactly one tick.
        SysTimer.tick_count = SysTimer.tick_count + 1;
    }
    static void enter() {
        medals_Enter();
        // Runs the entry transition to its end; the limit of 200 keeps one that never ends from
        // hanging the test. When no transition is active after medals_Enter, not one tick runs,
        // which is why tests that need a drawn frame call tick themselves.
        for (int i = 0; i < 200 && MenuTransition.active; i++) tick();
    }
    static void point_At(uint32_t medal) {
        const MedalEntry& m = Medals[medal];
        // The middle of the medal's box, so a box that is moved or resized in the table still gets
        // hit.
        const int x = (m.x0 + m.x1) / 2, y = (m.y0 + m.y1) / 2;
        move(x, y);
        cursor_MoveTo(x, y);
    }
};

// Stage n means n - 1 finished campaigns, so stage 3 earns medals 1 and 2 (bits 0 and 1, 0x03) and
// stage 6 earns five (0x1F). Stage 0 must give none rather than wrap below zero, and campaign_done
// gives the full set even at stage 1.
TEST_F(MedalsScreen, EveryFinishedCampaignEarnsItsMedal) {
    struct Case {
        uint16_t stage;
        uint8_t done;
        uint32_t earned;  // bit per medal
    } cases[] = {{1, 0, 0x00}, {0, 0, 0x00}, {2, 0, 0x01}, {3, 0, 0x03},
                 {5, 0, 0x0F}, {6, 0, 0x1F}, {1, 1, 0x1F}, {6, 1, 0x1F}};
    for (const Case& c : cases) {
        Pilot.stage = c.stage;
        Pilot.campaign_done = c.done;
        enter();
        uint32_t earned = 0, spots = 0;
        for (uint32_t i = 0; i < kMedals; i++) {
            earned |= Medals[i].earned << i;
            // The text table in use has the medal boxes, so here a hot spot exists exactly when
            // the medal is earned.
            EXPECT_EQ(Medals[i].spot != nullptr, Medals[i].earned != 0) << "stage " << c.stage << " medal " << i + 1;
            spots += Medals[i].spot != nullptr;
        }
        EXPECT_EQ(earned, c.earned) << "stage " << c.stage << " done " << (int)c.done;
        EXPECT_EQ(medals_new, 0u);
        EXPECT_EQ(medal_movie[0], 0) << "an ordinary visit plays nothing";
        medals_Leave();
    }
}

// The visit becomes an award because campaign_advanced is set; entering clears it, so the second
// visit is ordinary. The film's number follows the stage, not the medal: stage 3 has just earned
// medal 2 and plays camp3.kdv.
TEST_F(MedalsScreen, TheAwardPlaysTheFilmAndTheSongOnceSavesThePilotAndIsShownOnce) {
    Settings.music_on = 1;
    Pilot.stage = 3;
    Pilot.campaign_advanced = 1;
    // Zeroed so that a width after the visit can only come from a film opened during it.
    AnimPlayer.width = 0;
    enter();
    EXPECT_EQ(medals_new, 1u);
    EXPECT_EQ(Pilot.campaign_advanced, 0u);
    EXPECT_STREQ(medals_last_movie, "camp3.kdv") << "the film of the last medal earned";
    EXPECT_NE(AnimPlayer.width, 0u) << "the film was found and played";
    ASSERT_EQ(Midi.initialised.load(), 1u);
    ASSERT_NE(Midi.player, nullptr);
    EXPECT_EQ(Midi.player->state.load(), MIDI_PLAYING);
    EXPECT_EQ(Midi.loop.load(), 0u) << "the medal song plays once";
    tick();
    // A player is playing both before and after leaving, so the file pointer is what tells the
    // medal song from the menu song.
    const MidiFile* medal_song = Midi.player->file;
    medals_Leave();
    EXPECT_EQ(PilotSaveRequests, 1u);
    EXPECT_EQ(Midi.loop.load(), 1u) << "the menu song comes back, looping";
    EXPECT_EQ(Midi.player->state.load(), MIDI_PLAYING);
    EXPECT_NE(Midi.player->file, medal_song);

    // The next visit is an ordinary one.
    medals_last_movie[0] = 0;
    enter();
    EXPECT_EQ(medals_new, 0u);
    EXPECT_EQ(medals_last_movie[0], 0);
    medals_Leave();
}

TEST_F(MedalsScreen, WithoutTheMedalSongOrAnyMedalTheAwardStaysQuiet) {
    // The song the award plays is the medal song: without its file, nothing plays.
    std::filesystem::remove(folder.dir + "/gmedal1.mid");
    Settings.music_on = 1;
    Pilot.stage = 2;
    Pilot.campaign_advanced = 1;
    enter();
    EXPECT_STREQ(medals_last_movie, "camp2.kdv");
    EXPECT_TRUE(!Midi.player || Midi.player->state.load() != MIDI_PLAYING);
    medals_Leave();
    EXPECT_EQ(PilotSaveRequests, 1u);
    // A pilot still in the first campaign has no medal: no film either.
    Pilot.stage = 1;
    // Set again because the first visit has already used the flag up.
    Pilot.campaign_advanced = 1;
    medals_last_movie[0] = 0;
    enter();
    // The award follows the flag, not the medals: the visit still counts as new although there is
    // nothing to show.
    EXPECT_EQ(medals_new, 1u);
    EXPECT_EQ(medal_movie[0], 0);
    EXPECT_EQ(medals_last_movie[0], 0);
    medals_Leave();
}

TEST_F(MedalsScreen, AMedalWithoutItsBoxInTheTableIsEarnedButNeitherDrawnNorClickable) {
    // The game's own text table has no "MEDALS" section.
    Game.text_table = StrTab_Load("Q47GAME.BIN");
    ASSERT_NE(Game.text_table, nullptr);
    // Makes sure the table really lacks the boxes, or the null spots below would prove nothing.
    ASSERT_EQ(StrTab_FindEntry(Game.text_table, "MEDALS", "MD_BOX1_UL"), nullptr);
    Pilot.stage = 6;
    // medals_LoadMedals is called directly here, without medals_Enter, so the hot spot set has to
    // be prepared by hand.
    hotspot_InitSet(&MenuHotSpots);
    medals_LoadMedals();
    for (uint32_t i = 0; i < kMedals; i++) {
        EXPECT_EQ(Medals[i].earned, 1u) << i;
        EXPECT_EQ(Medals[i].spot, nullptr) << i;
        EXPECT_EQ(Medals[i].image, nullptr) << i;
    }
}

// The film and the saved pilot do not depend on the music setting, and neither entering nor
// leaving may start the MIDI player.
TEST_F(MedalsScreen, WithMusicOffTheAwardShowsTheFilmButPlaysNoSong) {
    Settings.music_on = 0;
    Pilot.stage = 2;
    Pilot.campaign_advanced = 1;
    enter();
    EXPECT_STREQ(medals_last_movie, "camp2.kdv");
    EXPECT_EQ(Midi.initialised.load(), 0u);
    medals_Leave();
    EXPECT_EQ(Midi.initialised.load(), 0u);
    EXPECT_EQ(PilotSaveRequests, 1u);
}

TEST_F(MedalsScreen, PointingAndClickingReachOnlyEarnedMedals) {
    Pilot.stage = 4;  // medals 1 to 3
    enter();
    // Medals count from 0 here, so medal 0 plays camp2.kdv and medal 2 plays camp4.kdv. Stage 4
    // has earned indexes 0 to 2; 3 and 4 must act like empty screen, with -1 pointed at and no
    // film.
    struct Case {
        uint32_t medal;
        int32_t pointed;
        const char* film;  // after a click; empty: none
    } cases[] = {{0, 0, "camp2.kdv"}, {2, 2, "camp4.kdv"}, {3, -1, ""}, {4, -1, ""}};
    for (const Case& c : cases) {
        medals_last_movie[0] = 0;
        point_At(c.medal);
        tick();
        EXPECT_EQ(medals_pointed, c.pointed) << "medal " << c.medal + 1;
        const int x = (Medals[c.medal].x0 + Medals[c.medal].x1) / 2, y = (Medals[c.medal].y0 + Medals[c.medal].y1) / 2;
        left_down(x, y);
        left_up(x, y);
        tick();
        EXPECT_STREQ(medals_last_movie, c.film) << "medal " << c.medal + 1;
    }
    // Away from the medals nothing is pointed at.
    cursor_MoveTo(600, 20);
    tick();
    EXPECT_EQ(medals_pointed, -1);
    // Unknown text numbers play nothing.
    medals_last_movie[0] = 0;
    medals_OnMedal(nullptr, 424);
    EXPECT_EQ(medals_last_movie[0], 0);
    medals_Leave();
}

// Wraps each description in the small font at a width of 545 and compares the line count with the
// number of lines the screen allows, so a longer text in the table fails here.
TEST_F(MedalsScreen, TheDescriptionFitsItsArea) {
    Pilot.campaign_done = 1;
    enter();
    EXPECT_GT(medals_max_lines, 0u);
    for (uint32_t i = 0; i < kMedals; i++) {
        const StringTableEntry* e = StrTab_GetEntry(Game.text_table, (int32_t)Medals[i].description);
        ASSERT_NE(e, nullptr);
        TextBlock block{};
        char lines[768];
        block.lines = lines;
        block.lines_size = sizeof lines;
        block.max_width = 545;
        Font_WrapText(e->text, &MenuFonts[MFONT_SMALL640], &block);
        EXPECT_LE(block.line_count, medals_max_lines) << "medal " << i + 1 << "'s description is cut short";
    }
    medals_Leave();
}

// Two pictures: an ordinary visit at stage 4 with the pointer on the second medal, which is
// earned, and an award visit at stage 5 with the pointer away from the medals.
TEST_F(MedalsScreen, TheScreenLooksRight) {
    Pilot.stage = 4;
    enter();
    point_At(1);
    tick();
    tick();
    golden_Compare(shown().pixels.data(), shown().palette.data(), "medals");
    medals_Leave();
    Pilot.stage = 5;
    Pilot.campaign_advanced = 1;
    enter();
    cursor_MoveTo(600, 20);
    tick();
    tick();
    golden_Compare(shown().pixels.data(), shown().palette.data(), "medals_award");
    medals_Leave();
}

}  // namespace
}  // namespace menukit_test
