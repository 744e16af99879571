// The options pages: the option records' stepping, the sliders' knobs and
// arrows from the stored values, knob moves by arrow and by dragging, the
// values written when a page is left (clamped to their ranges), the
// display mode and the music switched at once, the keys, and golden frames.
#include "frontend/options.h"

#include "tests/frontend/menukit_fixture.h"

namespace menukit_test {
namespace {

// The frame last presented, returned by reference, so a value needed for a later comparison is
// copied out first, as the music test does with the present count.
const PlatFrame& shown() { return plat_LastFrame(); }

// Drives the two pages without the module loop: a test calls a page's enter, update, draw and
// leave routines itself, in that order. A test that enters a page also has to leave it, since
// leaving is what writes the page 2 choices back and limits damaged values.
class Options : public KitFixture {
protected:
    // Gives the options a known start, so that a case only has to set the fields it is about. The
    // detail distance of 28 is deliberate: it lies above the slider's end value of 26.
    void SetUp() override {
        KitFixture::SetUp();
        Settings.sound_volume = 196;
        Settings.music_volume = 40000;
        Settings.detail_distance = 28;
        Settings.texture_detail = 2;
        Settings.music_on = 0;
        Settings.joystick = 1;
        Settings.joystick_alt_buttons = 0;
        Settings.throttle_axis = 0;
        Settings.rudder_axis = 0;
        Settings.rudder_steering = 0;
        Settings.gload_effects = 0;
        Settings.ground_effect = 1;
        Settings.no_roll_coupling = 0;
        Settings.auto_lock = 1;
        Settings.realistic_gear = 0;
        // The pointer starts from one fixed place in every test, the golden frames included.
        move(10, 10);
    }
    // One frame of a page. The draw shows the state the update has just left, and the clock is
    // moved on by hand. The update's return value is dropped; a test that needs it calls the
    // update directly.
    static void tick(uint32_t (*update)(), void (*draw)()) {
        update();
        draw();
        SysTimer.tick_count = SysTimer.tick_count + 1;
    }
    // Enters a page and lets the dissolve from the page before end.
    static void enter(void (*routine)(), uint32_t (*update)(), void (*draw)()) {
        routine();
        // The limit of 200 ticks keeps a dissolve that does not end from hanging the test.
        for (int i = 0; i < 200 && MenuTransition.active; i++) tick(update, draw);
    }
    // Buttons are looked up by text number, not by index: on page 1, 107 and 108 are the sound
    // slider's decrease and increase arrows.
    static MenuButton* page1(uint32_t text) { return button_Find(text, Page1Buttons); }
    static MenuButton* page2(uint32_t text) { return button_Find(text, Page2Buttons); }
    // A click on a button's spot as the player makes it, then the ticks
    // that run its routine.
    void click(MenuButton* b, uint32_t (*update)(), void (*draw)()) {
        // A failed ASSERT returns from this helper only; the calling test goes on to its own
        // checks.
        ASSERT_NE(b, nullptr);
        ASSERT_NE(b->spot, nullptr);
        const int x = (b->spot->x0 + b->spot->x1) / 2, y = (b->spot->y0 + b->spot->y1) / 2;
        move(x, y);
        left_down(x, y);
        // Press and release each get a tick, so an update sees the button down before it comes up
        // again.
        tick(update, draw);
        left_up(x, y);
        tick(update, draw);
    }
};

// ------------------------------------------------------- option records

TEST(OptionRecords, SteppingWrapsAtBothEndsAndTwoChoicesToggle) {
    // The fifth button and the third record stay zeroed. The functions are given no counts, so a
    // zeroed entry marks the end of each list.
    MenuButton buttons[5] = {};
    auto none = [](HotSpot*, uint32_t) {};
    for (uint32_t i = 0; i < 4; i++) buttons[i] = MenuButton{10 + i, none, 0, nullptr, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    OptionRecord records[3] = {};
    // Binding matches a record's first text to its back button and its second to its forward
    // button: 10 and 11 give buttons[0] and buttons[1]. The third choice, 20, has no button of its
    // own.
    records[0] = OptionRecord{{10, 11, 20}, 3, 0, nullptr, nullptr, 0, 0, 10, 10, nullptr};
    records[1] = OptionRecord{{12, 13}, 2, 0, nullptr, nullptr, 0, 0, 10, 10, nullptr};
    mopt_BindOptionButtons(records, buttons);
    ASSERT_EQ(records[0].back_button, &buttons[0]);
    ASSERT_EQ(records[1].forward_button, &buttons[3]);
    // With three choices, forward from 2 wraps to 0 and back from 0 wraps to 2. With two, back and
    // forward both toggle: buttons[2] and buttons[3] each take record 1 from 0 to 1 and from 1 to
    // 0.
    struct Case {
        uint32_t record, start, button;  // button index pressed
        uint32_t expect;
    } cases[] = {
        {0, 2, 1, 0}, {0, 0, 1, 1}, {0, 1, 1, 2}, {0, 0, 0, 2}, {0, 2, 0, 1},
        {1, 0, 2, 1}, {1, 1, 2, 0}, {1, 0, 3, 1}, {1, 1, 3, 0},
    };
    for (const Case& c : cases) {
        records[0].current = records[1].current = 0;
        records[c.record].current = c.start;
        const uint32_t other = records[1 - c.record].current;
        // Cleared for each case, so the 1 checked below comes from this step and not from an
        // earlier one.
        menu_redraw = 0;
        mopt_StepOption(&buttons[c.button], records);
        EXPECT_EQ(records[c.record].current, c.expect) << "record " << c.record << " from " << c.start;
        EXPECT_EQ(records[1 - c.record].current, other) << "the other record moved";
        EXPECT_EQ(menu_redraw, 1u);
    }
    // Nothing for a null button or table, and a button of no record steps nothing.
    MenuButton stranger{99, none, 0, nullptr, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Starting in the middle makes a wrong step visible in either direction, as it would leave 0
    // or 2.
    records[0].current = 1;
    mopt_StepOption(nullptr, records);
    mopt_StepOption(&stranger, records);
    mopt_StepOption(&buttons[0], nullptr);
    EXPECT_EQ(records[0].current, 1u);
}

// The search returns the index of the record whose first text matches: 12 gives 1. Text 11 is in
// the table, but as a second choice, so it gives -1, as do an unknown text, a table with only a
// zeroed record, and a null table.
TEST(OptionRecords, FindOptionLooksAtTheFirstChoiceOnly) {
    OptionRecord records[3] = {};
    records[0] = OptionRecord{{10, 11}, 2, 0, nullptr, nullptr, 0, 0, 0, 0, nullptr};
    records[1] = OptionRecord{{12, 13}, 2, 0, nullptr, nullptr, 0, 0, 0, 0, nullptr};
    OptionRecord empty[1] = {};
    struct Case {
        const OptionRecord* table;
        uint32_t text;
        int32_t expect;
    } cases[] = {{records, 10, 0}, {records, 12, 1}, {records, 11, -1}, {records, 99, -1},
                 {empty, 10, -1},  {nullptr, 10, -1}};
    for (const Case& c : cases) EXPECT_EQ(mopt_FindOption(c.table, c.text), c.expect) << c.text;
}

// ---------------------------------------------------------------- sliders

TEST_F(Options, KnobsAndArrowsFollowTheStoredValuesAndAnUntouchedPageKeepsThem) {
    // The knob travels 165 pixels, from 377 to 542, in proportion to the value: sound 196 gives
    // 196 * 165 / 255 = 126, so 503. Values above the slider's range stop at 548 instead. An arrow
    // is off only with the knob at its own end, so at 548 both stay enabled. Detail 28 lies past
    // the slider's 26 yet survives the leave, while the damaged values come back limited.
    struct Case {
        const char* name;
        int32_t* field;
        int32_t stored;
        uint32_t slider;
        int32_t knob;
        uint32_t decrease, increase;  // texts of its arrows
        bool decrease_off, increase_off;
        int32_t after_leave;
    } cases[] = {
        {"sound 0", &Settings.sound_volume, 0, SLIDER_SOUND, 377, 107, 108, true, false, 0},
        {"sound 255", &Settings.sound_volume, 255, SLIDER_SOUND, 542, 107, 108, false, true, 255},
        {"sound 196", &Settings.sound_volume, 196, SLIDER_SOUND, 503, 107, 108, false, false, 196},
        {"sound damaged", &Settings.sound_volume, 0x7FFFFFFF, SLIDER_SOUND, 548, 107, 108, false, false, 255},
        {"music 65535", &Settings.music_volume, 65535, SLIDER_MUSIC, 542, 104, 105, false, true, 65535},
        {"music 0", &Settings.music_volume, 0, SLIDER_MUSIC, 377, 104, 105, true, false, 0},
        {"music 40000", &Settings.music_volume, 40000, SLIDER_MUSIC, 477, 104, 105, false, false, 40000},
        {"detail 26", &Settings.detail_distance, 26, SLIDER_DETAIL, 542, 119, 120, false, true, 26},
        {"detail 28", &Settings.detail_distance, 28, SLIDER_DETAIL, 548, 119, 120, false, false, 28},
        {"detail 0", &Settings.detail_distance, 0, SLIDER_DETAIL, 377, 119, 120, true, false, 0},
        {"detail damaged", &Settings.detail_distance, -5, SLIDER_DETAIL, 377, 119, 120, true, false, 0},
    };
    for (const Case& c : cases) {
        *c.field = c.stored;
        // The field must be set before the page is entered, because entering places the knobs and
        // sets the arrows from it.
        mopt_Enter();
        EXPECT_EQ(Page1Sliders[c.slider].knob_x, c.knob) << c.name;
        EXPECT_EQ(page1(c.decrease)->state == BUTTON_DISABLED, c.decrease_off) << c.name;
        EXPECT_EQ(page1(c.increase)->state == BUTTON_DISABLED, c.increase_off) << c.name;
        // Leaving without a move must not recompute the value from the knob. Pixels are coarser
        // than values: 126 pixels of 165 would turn sound 196 into 194 or 195.
        mopt_Leave();
        EXPECT_EQ(*c.field, c.after_leave) << c.name;
    }
}

// The upper stop applies to the increase arrow: from 548, one step up lands on 542, while one step
// down gives 543, still a pixel past the end, so the increase arrow stays enabled. The values
// match a scale of 256 over 165 pixels, cut down: 5 * 256 / 165 is 7 and 160 * 256 / 165 is 248,
// with the full travel held to 255.
TEST_F(Options, ArrowsMoveTheKnobFivePixelsAndStopAtTheEnds) {
    struct Case {
        const char* name;
        int32_t* field;
        int32_t stored;
        uint32_t slider;
        uint32_t arrow;
        int presses;
        int32_t knob;
        int32_t value;
        uint32_t other_arrow;  // enabled again after the move
        bool arrow_off;
    } cases[] = {
        // The detail distance's default lies above its slider: one step up
        // brings it to the slider's end.
        {"detail 28 up", &Settings.detail_distance, 28, SLIDER_DETAIL, 120, 1, 542, 26, 119, true},
        {"detail 28 down", &Settings.detail_distance, 28, SLIDER_DETAIL, 119, 1, 543, 26, 120, false},
        {"sound 0 up", &Settings.sound_volume, 0, SLIDER_SOUND, 108, 1, 382, 7, 107, false},
        {"sound 0 up 40", &Settings.sound_volume, 0, SLIDER_SOUND, 108, 40, 542, 255, 107, true},
        {"sound 255 down", &Settings.sound_volume, 255, SLIDER_SOUND, 107, 1, 537, 248, 108, false},
        {"music 3 down", &Settings.music_volume, 3, SLIDER_MUSIC, 104, 1, 377, 0, 105, true},
        {"music 65535 down", &Settings.music_volume, 65535, SLIDER_MUSIC, 104, 2, 532, 61564, 105, false},
    };
    for (const Case& c : cases) {
        *c.field = c.stored;
        mopt_Enter();
        MenuButton* arrow = page1(c.arrow);
        // The routine is called directly, so it runs even on a disabled arrow. Music 3 already
        // puts the knob at 377, and the press leaves it there but stores 0. Of the 40 presses from
        // sound 0, 33 cover the 165 pixels and the other seven change nothing.
        for (int i = 0; i < c.presses; i++) arrow->routine(arrow->spot, arrow->argument);
        EXPECT_EQ(Page1Sliders[c.slider].knob_x, c.knob) << c.name;
        EXPECT_EQ(*c.field, c.value) << c.name << ": stored after every move";
        EXPECT_EQ(arrow->state == BUTTON_DISABLED, c.arrow_off) << c.name;
        EXPECT_NE(page1(c.other_arrow)->state, (uint32_t)BUTTON_DISABLED) << c.name;
        EXPECT_EQ(MenuHotSpots.repeat_interval, 1u) << c.name;
        mopt_Leave();
        EXPECT_EQ(*c.field, c.value) << c.name;
    }
}

// Takes the whole path from the mouse through the hot spot to the arrow's routine, which the
// direct calls above skip. The dissolve has to end before the click.
TEST_F(Options, ClickingAnArrowWithTheMouseMovesItsKnob) {
    Settings.sound_volume = 0;
    enter(mopt_Enter, mopt_Update, mopt_Draw);
    click(page1(108), mopt_Update, mopt_Draw);
    EXPECT_EQ(Page1Sliders[SLIDER_SOUND].knob_x, 382);
    EXPECT_EQ(Settings.sound_volume, 7);
    // Entering with sound 0 disabled the decrease arrow; the first move away from the end enables
    // it again.
    EXPECT_EQ(page1(107)->state, (uint32_t)BUTTON_NORMAL);
    mopt_Leave();
}

TEST_F(Options, DraggingAKnobFollowsThePointerAndStopsAtTheTrack) {
    Settings.sound_volume = 100;
    mopt_Enter();
    tick(mopt_Update, mopt_Draw);
    HotSpot* track = Page1Sliders[SLIDER_SOUND].spot;
    ASSERT_NE(track, nullptr);
    const int y = Page1Sliders[SLIDER_SOUND].y + 10;
    // knob_x is the knob's left edge, while a drag holds the knob by its middle. To put the knob
    // at 460, the pointer therefore goes to 460 + half.
    const int half = mopt_knob_width >> 1;
    // A press on the track brings the knob straight to the pointer. Near either end of the track
    // it stops at 377 or 542, and the arrow for that end is disabled.
    struct Case {
        int x;
        int32_t knob;
        int32_t value;
        bool decrease_off, increase_off;
    } cases[] = {
        {track->x0 + 1, 377, 0, true, false},
        {track->x1 - 1, 542, 255, false, true},
        {460 + half, 460, 128, false, false},
    };
    for (const Case& c : cases) {
        move(c.x, y, MK_LBUTTON);
        left_down(c.x, y);
        // The checks come after this one tick and before the release: knob, stored value and
        // arrows all change while the button is still held.
        tick(mopt_Update, mopt_Draw);
        EXPECT_EQ(Page1Sliders[SLIDER_SOUND].knob_x, c.knob) << c.x;
        EXPECT_EQ(Settings.sound_volume, c.value) << c.x;
        EXPECT_EQ(page1(107)->state == BUTTON_DISABLED, c.decrease_off) << c.x;
        EXPECT_EQ(page1(108)->state == BUTTON_DISABLED, c.increase_off) << c.x;
        left_up(c.x, y);
        tick(mopt_Update, mopt_Draw);
    }
    // Held down, the knob follows the pointer along the track.
    move(400 + half, y);
    left_down(400 + half, y);
    tick(mopt_Update, mopt_Draw);
    // No second press is made here, only a move with the button held, so the knob can reach 420
    // only by following the pointer.
    move(420 + half, y, MK_LBUTTON);
    for (int i = 0; i < 3; i++) tick(mopt_Update, mopt_Draw);
    EXPECT_EQ(Page1Sliders[SLIDER_SOUND].knob_x, 420);
    left_up(420 + half, y);
    mopt_Leave();
}

// ---------------------------------------------------------- page 1 choices

TEST_F(Options, TextureDetailStepsAndIsStoredAtOnce) {
    // Arrow 112 steps forward and 113 back through three choices. The damaged 7 is first limited
    // to the last choice, 2, and then wraps to 0; stepping from 7 itself and wrapping 8 by three
    // would give 2.
    struct Case {
        int32_t stored;
        uint32_t arrow;
        int32_t expect;
    } cases[] = {{2, 112, 0}, {0, 112, 1}, {0, 113, 2}, {1, 113, 0}, {7, 112, 0}};
    for (const Case& c : cases) {
        Settings.texture_detail = c.stored;
        mopt_Enter();
        MenuButton* b = page1(c.arrow);
        b->routine(b->spot, b->argument);
        EXPECT_EQ(Settings.texture_detail, c.expect) << c.stored << " by " << c.arrow;
        mopt_Leave();
        EXPECT_EQ(Settings.texture_detail, c.expect);
    }
}

// Arrow 101 chooses the window, 100 the full screen, and 130 puts the menus in a window. In the
// last case full_screen stays 1 while the display is windowed, because the page being shown is
// itself a menu.
TEST_F(Options, TheDisplayOptionsSwitchTheModeAtOnceAndKeepTheKeys) {
    struct Case {
        uint32_t arrow;
        int32_t full_screen, in_window;  // before
        int32_t full_after, window_after;
        uint32_t windowed_after;
    } cases[] = {
        {101, 1, 0, 0, 0, 1},
        {100, 0, 0, 1, 0, 0},
        {130, 1, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        Settings.full_screen = c.full_screen;
        Settings.menus_in_window = c.in_window;
        // The case before leaves its own display mode behind, so the mode is reset after the new
        // settings are written and before the page is entered.
        menu_ForceModeReset();
        enter(mopt_Enter, mopt_Update, mopt_Draw);
        MenuButton* b = page1(c.arrow);
        b->routine(b->spot, b->argument);
        EXPECT_EQ(Settings.full_screen, c.full_after) << c.arrow;
        EXPECT_EQ(Settings.menus_in_window, c.window_after) << c.arrow;
        EXPECT_EQ(Display.windowed, c.windowed_after) << c.arrow;
        EXPECT_EQ(Page1Options[2].current, (uint32_t)c.full_after) << "the choice shown";
        EXPECT_EQ(Page1Options[3].current, (uint32_t)c.window_after) << "the choice shown";
        // Cleared so that the module found below was chosen by this key press.
        ModuleRunner.next = nullptr;
        key(13);
        tick(mopt_Update, mopt_Draw);
        EXPECT_EQ(ModuleRunner.next, &Options2Module);
        // Enter has already asked the page to leave. Withdrawing that request lets the same page
        // take Escape as well.
        menu_leave_now = 0;
        key(27);
        tick(mopt_Update, mopt_Draw);
        EXPECT_EQ(ModuleRunner.next, &MainMenuModule);
        mopt_Leave();
    }
}

TEST_F(Options, MusicSwitchedOnStartsTheMenuSongAndSwitchedOffStopsThePlayer) {
    Settings.music_on = 0;
    mopt_Enter();
    tick(mopt_Update, mopt_Draw);
    MenuButton* on = page1(126);
    on->routine(on->spot, on->argument);
    EXPECT_EQ(Settings.music_on, 1);
    ASSERT_EQ(Midi.initialised.load(), 1u);
    // The player is dereferenced on the next line, so a null one has to end the test here.
    ASSERT_NE(Midi.player, nullptr);
    EXPECT_EQ(Midi.player->state.load(), MIDI_PLAYING);
    EXPECT_EQ(Midi.loop.load(), 1u);

    // Both counts are taken before the music is switched off, because that call itself presents
    // the page and then waits for the player to stop.
    const uint32_t frames = shown().presents;
    const uint32_t ticks = SysTimer.tick_count;
    MenuButton* off = page1(125);
    off->routine(off->spot, off->argument);
    EXPECT_EQ(Settings.music_on, 0);
    EXPECT_EQ(Midi.initialised.load(), 0u);
    EXPECT_GT(shown().presents, frames) << "the page is shown before the wait";
    // The wait may take at most 41 ticks. The unsigned difference stays right even if the tick
    // count wraps.
    EXPECT_LE(SysTimer.tick_count - ticks, 41u);
    mopt_Leave();
    EXPECT_EQ(Settings.music_on, 0);
}

// ------------------------------------------------------------------ page 2

TEST_F(Options, Page2ShowsTheStoredValuesAndWritesThemOnlyWhenLeft) {
    // Each choice is stepped forward once by a real click; the last choice wraps to 0, as throttle
    // 2 does. The damaged 9 in a field of two choices is shown as 1, so one step on gives 0.
    struct Case {
        const char* name;
        int32_t* field;
        uint32_t record;
        uint32_t forward;  // the arrow that steps it on
        int32_t before, after;
    } cases[] = {
        {"throttle", &Settings.throttle_axis, 1, 216, 0, 1},
        {"throttle 1", &Settings.throttle_axis, 1, 216, 1, 2},
        {"throttle 2", &Settings.throttle_axis, 1, 216, 2, 0},
        {"rudder axis", &Settings.rudder_axis, 2, 209, 0, 1},
        {"rudder steering", &Settings.rudder_steering, 3, 212, 1, 0},
        {"g-load", &Settings.gload_effects, 4, 200, 0, 1},
        {"ground effect", &Settings.ground_effect, 5, 203, 1, 0},
        {"roll coupling", &Settings.no_roll_coupling, 6, 206, 0, 1},
        {"automatic lock", &Settings.auto_lock, 7, 222, 1, 0},
        {"realistic gear", &Settings.realistic_gear, 8, 225, 0, 1},
        {"damaged", &Settings.realistic_gear, 8, 225, 9, 0},
    };
    for (const Case& c : cases) {
        *c.field = c.before;
        enter(mopt2_Enter, mopt2_Update, mopt2_Draw);
        const uint32_t shown_choice = Page2Options[c.record].current;
        EXPECT_EQ(shown_choice, (uint32_t)std::min<int32_t>(c.before, Page2Options[c.record].count - 1)) << c.name;
        click(page2(c.forward), mopt2_Update, mopt2_Draw);
        // Until the page is left, the new choice lives only in Page2Options. This differs from
        // page 1, where a change is stored at once.
        EXPECT_EQ(*c.field, c.before) << c.name << ": written before the page was left";
        mopt2_Leave();
        EXPECT_EQ(*c.field, c.after) << c.name;
    }
}

// Two stored fields make one choice of three: 0 for no joystick, 1 for the joystick, 2 for the
// joystick with the other button layout. A stored layout without a joystick, {0, 1}, is shown as
// 2, and leaving then turns the joystick on. Stepping forward from 2 wraps to 0 and clears both
// fields.
TEST_F(Options, TheJoystickChoiceMapsToTheStickAndItsButtonLayout) {
    struct Case {
        int32_t joystick, alt;  // stored
        uint32_t choice;        // shown
        uint32_t steps;         // forward presses
        int32_t joystick_after, alt_after;
    } cases[] = {
        {0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 1, 0}, {1, 1, 2, 0, 1, 1}, {0, 1, 2, 0, 1, 1},
        {0, 0, 0, 2, 1, 1}, {1, 1, 2, 1, 0, 0}, {1, 0, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        Settings.joystick = c.joystick;
        Settings.joystick_alt_buttons = c.alt;
        mopt2_Enter();
        EXPECT_EQ(Page2Options[0].current, c.choice) << c.joystick << "," << c.alt;
        MenuButton* b = page2(220);
        for (uint32_t i = 0; i < c.steps; i++) b->routine(b->spot, b->argument);
        mopt2_Leave();
        EXPECT_EQ(Settings.joystick, c.joystick_after) << c.joystick << "," << c.alt << " +" << c.steps;
        EXPECT_EQ(Settings.joystick_alt_buttons, c.alt_after) << c.joystick << "," << c.alt << " +" << c.steps;
    }
}

// The keys work the other way round from page 1, where Enter leads to the other page and Escape to
// the main menu.
TEST_F(Options, Page2EscapeGoesBackToPage1AndEnterToTheMainMenu) {
    struct Case {
        uint32_t vk;
        const ModuleRecord* next;
    } cases[] = {{27, &OptionsModule}, {13, &MainMenuModule}};
    for (const Case& c : cases) {
        enter(mopt2_Enter, mopt2_Update, mopt2_Draw);
        ModuleRunner.next = nullptr;
        key(c.vk);
        // The update is called directly here for its return value: 1 tells the caller that the
        // page is to be left, and the next module must already be set by then.
        EXPECT_EQ(mopt2_Update(), 1u) << c.vk;
        EXPECT_EQ(ModuleRunner.next, c.next) << c.vk;
        mopt2_Leave();
    }
}

// ----------------------------------------------------------------- golden

TEST_F(Options, BothPagesLookRight) {
    // These values keep the three knobs away from both ends, so the picture has every slider arrow
    // enabled: music 30000, for example, puts its knob at 377 + 75 = 452.
    Settings.sound_volume = 196;
    Settings.music_volume = 30000;
    Settings.detail_distance = 20;
    Settings.texture_detail = 1;
    mopt_Enter();
    tick(mopt_Update, mopt_Draw);
    golden_Compare(shown().pixels.data(), shown().palette.data(), "options_page1");
    mopt_Leave();
    // Page 1 is left first, and only then are its hot spots detached and the kit released, so that
    // page 2 is entered without what page 1 had set up.
    hotspot_Detach();
    menu_ReleaseKit();
    kit_Forget();
    // With the joystick already on from SetUp, this shows the third joystick choice; throttle 2 is
    // likewise the last of its three.
    Settings.joystick_alt_buttons = 1;
    Settings.throttle_axis = 2;
    mopt2_Enter();
    tick(mopt2_Update, mopt2_Draw);
    golden_Compare(shown().pixels.data(), shown().palette.data(), "options_page2");
    mopt2_Leave();
}

}  // namespace
}  // namespace menukit_test
