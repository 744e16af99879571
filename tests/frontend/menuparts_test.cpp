// The kit's parts: hot-spot routing and repeat, button kinds with their
// sounds, label placement and the plain-text fallback, the software
// pointer's clamping and the pixels under it, the dissolve's field and
// timeline, the scroll frame's slides and the popup's text and panel.
#include <algorithm>

#include "tests/frontend/menukit_fixture.h"

namespace menukit_test {
namespace {

// --------------------------------------------------------------- hot spots

std::vector<std::string> g_log;

// A null spot adds a "?" to the entry, so an expected "A1" also shows that the handler was given
// its spot.
void log_A(HotSpot* s, uint32_t arg) { g_log.push_back(std::string("A") + std::to_string(arg) + (s ? "" : "?")); }
void log_B(HotSpot*, uint32_t arg) { g_log.push_back(std::string("B") + std::to_string(arg)); }

// Two overlapping spots in the global MenuHotSpots set, with one logger on each. The tests compare
// the whole log, so an extra call or a changed order fails just as a missing call does.
class MenuHotSpotRouting : public KitFixture {
protected:
    HotSpot* a = nullptr;
    HotSpot* b = nullptr;
    void SetUp() override {
        KitFixture::SetUp();
        g_log.clear();
        hotspot_InitSet(&MenuHotSpots);
        // A on the left, B overlapping its right half; the event codes are
        // the arguments, so the log reads as "A<event>".
        a = hotspot_Create(&MenuHotSpots, 0, 0, 99, 99, nullptr);
        // B is created after A and shares x 50 to 99 with it. The newest spot wins there, so the
        // order of these two creations decides every expectation in the overlap.
        b = hotspot_Create(&MenuHotSpots, 50, 0, 149, 99, nullptr);
        for (uint32_t e : {HS_MOVE, HS_LEFT_DOWN, HS_LEFT_UP, HS_RIGHT_DOWN, HS_ENTER, HS_LEAVE}) {
            hotspot_AddHandler(a, e, log_A, e);
            hotspot_AddHandler(b, e, log_B, e);
        }
    }
};

// One routed event and the complete log it must leave. The steps build on each other, because the
// set remembers the spot last entered from one step to the next.
struct RouteStep {
    uint32_t event;
    int x, y;
    std::vector<std::string> log;
};

// The background neither leaves the current spot nor forgets it. After the step at (300, 300), B
// is still current, so (120, 10) logs only a move and (10, 10) then makes B leave. The point (150,
// 99) is one pixel past B's right edge at 149 and counts as background.
TEST_F(MenuHotSpotRouting, RoutingFollowsTheNewestEnabledSpotUnderThePointer) {
    const std::vector<RouteStep> steps = {
        {HS_MOVE, 10, 10, {"A8192", "A1"}},              // onto A
        {HS_MOVE, 20, 10, {"A1"}},                       // within A
        {HS_MOVE, 60, 10, {"B8192", "A4096", "B1"}},     // the overlap is B's: enter B before leaving A
        {HS_LEFT_DOWN, 60, 10, {"B2"}},
        {HS_MOVE, 300, 300, {}},                          // the background: nothing
        {HS_MOVE, 120, 10, {"B1"}},                      // back on B: no second enter
        {HS_MOVE, 10, 10, {"A8192", "B4096", "A1"}},
        {HS_MOVE, 99, 99, {"B8192", "A4096", "B1"}},     // corners are inclusive
        {HS_MOVE, 150, 99, {}},
    };
    for (const RouteStep& s : steps) {
        // Only the log is emptied between steps; the remembered spot stays, which the later steps
        // rely on.
        g_log.clear();
        hotspot_Route(&MenuHotSpots, s.event, s.x, s.y);
        EXPECT_EQ(g_log, s.log) << "event " << s.event << " at " << s.x << "," << s.y;
    }
}

TEST_F(MenuHotSpotRouting, ADisabledSpotLetsEventsThroughToTheOneBelow) {
    // The point (60, 10) lies in both spots, so with B disabled the search goes on to A. A's enter
    // comes first although the event is a press: a change of spot is noticed on any event, not
    // just on a move.
    hotspot_Disable(b);
    hotspot_Route(&MenuHotSpots, HS_LEFT_DOWN, 60, 10);
    EXPECT_EQ(g_log, (std::vector<std::string>{"A8192", "A2"}));
    g_log.clear();
    hotspot_Enable(b);
    // The same point again, now with B enabled: the press itself makes B enter and A leave before
    // B gets its event 2.
    hotspot_Route(&MenuHotSpots, HS_LEFT_DOWN, 60, 10);
    EXPECT_EQ(g_log, (std::vector<std::string>{"B8192", "A4096", "B2"}));
}

TEST_F(MenuHotSpotRouting, SuspendedRoutingStoresThePositionAndResumingRoutesOneMove) {
    hotspot_Route(&MenuHotSpots, HS_MOVE, 10, 10);
    // Drops A's enter and move from the log but keeps A as the current spot, which is why A's
    // leave (4096) is expected after resuming.
    g_log.clear();
    hotspot_Suspend(&MenuHotSpots, 1);
    hotspot_Route(&MenuHotSpots, HS_LEFT_DOWN, 60, 10);
    // The stored position is the later of the two, (120, 20), so resuming finds B there.
    hotspot_Route(&MenuHotSpots, HS_MOVE, 120, 20);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(MenuHotSpots.last_x, 120);
    EXPECT_EQ(MenuHotSpots.last_y, 20);
    hotspot_Suspend(&MenuHotSpots, 0);
    // The press made during the suspension is dropped, not queued: the log holds B's enter, A's
    // leave and one move, but no "B2".
    EXPECT_EQ(g_log, (std::vector<std::string>{"B8192", "A4096", "B1"}));
}

// With an interval of 10, 35 ticks give repeats at 10, 20 and 30; the next would be due at 40. The
// spare 5 ticks would show a repeat that comes too early.
TEST_F(MenuHotSpotRouting, AHeldButtonRepeatsItsPressEveryInterval) {
    hotspot_Attach();
    SysTimer.tick_count = 1000;
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
    struct Held {
        uint32_t message, buttons;
        const char* press;
    } cases[] = {{WM_LBUTTONDOWN, MK_LBUTTON, "A2"}, {WM_RBUTTONDOWN, MK_RBUTTON, "A8"}};
    for (const Held& h : cases) {
        mouse(h.message, h.buttons, 10, 10);
        // The first press has already been logged by the mouse message, so it is cleared here and
        // only the repeats are counted.
        g_log.clear();
        // The tick count keeps rising from one case to the next, so the interval is restarted to
        // let each button count its ten ticks from its own press.
        hotspot_RestartRepeat(&MenuHotSpots);
        int presses = 0;
        for (int t = 1; t <= 35; t++) {
            SysTimer.tick_count = SysTimer.tick_count + 1;
            hotspot_RepeatTick(&MenuHotSpots);
        }
        for (const std::string& s : g_log) presses += s == h.press;
        EXPECT_EQ(presses, 3) << h.press;
        // Together with the count above, this shows that a repeat sends the press alone, without a
        // move or an enter beside it.
        EXPECT_EQ(g_log.size(), 3u) << h.press;
        // In the Windows message numbers each button's up message follows its down message
        // directly, so adding 1 turns WM_LBUTTONDOWN into WM_LBUTTONUP and does the same for the
        // right button.
        mouse(h.message + 1, 0, 10, 10);  // released: no more repeats
        g_log.clear();
        for (int t = 0; t < 30; t++) {
            SysTimer.tick_count = SysTimer.tick_count + 1;
            hotspot_RepeatTick(&MenuHotSpots);
        }
        EXPECT_TRUE(g_log.empty()) << h.press;
    }
}

// The handlers get the arguments 0 to 7, so a last entry of "A7" shows that they ran in the order
// they were added and that the refused ninth left nothing behind. The spot has no enter handler,
// so routing straight onto it logs exactly eight entries.
TEST_F(MenuHotSpotRouting, ASpotTakesEightHandlersAndNoMore) {
    HotSpot* s = hotspot_Create(&MenuHotSpots, 200, 200, 210, 210, nullptr);
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(hotspot_AddHandler(s, HS_LEFT_UP, log_A, i), 1);
    EXPECT_EQ(hotspot_AddHandler(s, HS_LEFT_UP, log_A, 8), 0);
    EXPECT_EQ(hotspot_AddHandler(nullptr, HS_LEFT_UP, log_A, 0), 0);
    g_log.clear();
    hotspot_Route(&MenuHotSpots, HS_LEFT_UP, 205, 205);
    EXPECT_EQ(g_log.size(), 8u);
    EXPECT_EQ(g_log.back(), "A7");
}

// ----------------------------------------------------------------- buttons

uint32_t g_runs = 0;
// Stands in for a button's routine. It only counts, so a test can tell apart no run, one run and a
// run repeated by mistake.
void on_Run(HotSpot*, uint32_t) { g_runs++; }

class MenuButtons : public KitFixture {
protected:
    // The list functions are given no count, so the end has to show in the entries themselves; the
    // zeroed ones after the first close the list.
    MenuButton list[4]{};
    void SetUp() override {
        KitFixture::SetUp();
        g_runs = 0;
    }
    // The kit entered, and a list of one button of the kind at text 64
    // (420, 170).
    void make(uint32_t kind, uint32_t state = 0, uint32_t repeat = 0) {
        // Tests call make more than once, so the spot pointer, frame and highlight of the previous
        // button are wiped first.
        for (MenuButton& b : list) b = MenuButton{};
        list[0] = MenuButton{64, on_Run, 0, nullptr, kind, 0, 0, 0, state, 0, 0, 0, repeat, 0};
        // Entering the screen loads the fonts and pictures. It is done only while the first font
        // has no sheet, so a second make in the same test reuses them.
        if (!MenuFonts[0].sheet) menu_EnterScreen();
        menu_font = &MenuFonts[MFONT_ERIE15W_];
        // Starts from an empty set; otherwise the spot of an earlier make would still be there
        // beside the new one.
        hotspot_InitSet(&MenuHotSpots);
        ASSERT_EQ(menu_CreateButtonSpots(list), 1);
        button_InstallList(list);
        // Silences what entering the screen may have started, so that the sounds counted later
        // belong to the press.
        stop_sounds();
    }
    // Aims two pixels inside the spot's top left corner, read from the spot because its size
    // depends on the button's kind. The move comes first so that the button is entered before it
    // is pressed. The list needs a spot, so make has to come before this.
    void press() {
        hotspot_Route(&MenuHotSpots, HS_MOVE, list[0].spot->x0 + 2, list[0].spot->y0 + 2);
        hotspot_Route(&MenuHotSpots, HS_LEFT_DOWN, list[0].spot->x0 + 2, list[0].spot->y0 + 2);
    }
};

// The press only marks the button and suspends routing; the routine runs from the first update
// after it. That update shows frame 1, the next four keep it, and the sixth goes back to frame 0
// without a second run.
TEST_F(MenuButtons, APushButtonClicksRunsOnTheNextUpdateAndShowsItsFrameForFourMore) {
    make(0);
    press();
    EXPECT_EQ(list[0].state, BUTTON_PRESSED);
    EXPECT_EQ(playing("BUTTON_CLICK_DOWN"), 1u);
    // While this is set, further mouse events reach no button, so a second press cannot slip in
    // before the routine has run. By the end of the test it is 0 again.
    EXPECT_EQ(MenuHotSpots.suspended, 1u) << "routing waits for the routine";
    EXPECT_EQ(g_runs, 0u);
    button_UpdateList(list);
    EXPECT_EQ(g_runs, 1u);
    EXPECT_EQ(list[0].frame, 1u);
    const uint32_t frames[] = {1, 1, 1, 1, 0, 0};
    for (uint32_t f : frames) {
        button_UpdateList(list);
        EXPECT_EQ(list[0].frame, f);
    }
    EXPECT_EQ(g_runs, 1u);
    EXPECT_EQ(MenuHotSpots.suspended, 0u);
}

TEST_F(MenuButtons, PressesThatDoNothing) {
    // The two flags say whether the routine runs and whether anything sounds; they are
    // independent. Kinds 10 to 13 run silently, kind 14 runs with a sound, and disabled or hidden
    // buttons do neither.
    struct Case {
        uint32_t kind, state;
        bool runs, sound;
    } cases[] = {
        {0, BUTTON_PRESSED, true, false},  // already pressed: the one run already due, no second click
        {0, BUTTON_DISABLED, false, false}, {0, BUTTON_HIDDEN, false, false}, {6, BUTTON_DISABLED, false, false},
        {10, BUTTON_NORMAL, true, false},   {11, BUTTON_NORMAL, true, false}, {12, BUTTON_NORMAL, true, false},
        {13, BUTTON_NORMAL, true, false},   {14, BUTTON_NORMAL, true, true},
    };
    for (const Case& c : cases) {
        g_runs = 0;
        make(c.kind, c.state);
        press();
        // One update is enough for a due routine to run, since a press leaves the run to the
        // update.
        button_UpdateList(list);
        EXPECT_EQ(g_runs, c.runs ? 1u : 0u) << "kind " << c.kind << " state " << c.state;
        EXPECT_EQ(playing_any() > 0, c.sound) << "kind " << c.kind << " state " << c.state;
    }
}

TEST_F(MenuButtons, NoPressWhileTheScreenChanges) {
    make(0);
    // The flag is set by hand, without a real dissolve, and stays on through both the press and
    // the update. It is cleared before the checks so that the global is back to rest whatever they
    // find.
    MenuTransition.active = 1;
    press();
    button_UpdateList(list);
    MenuTransition.active = 0;
    EXPECT_EQ(g_runs, 0u);
    EXPECT_EQ(playing_any(), 0u);
}

// Kind 9 changes state on each press and keeps it: pressed, normal, pressed, with the frame
// following as 1, 0, 1. It clicks both ways, and on_Run is installed but not called.
TEST_F(MenuButtons, AToggleFlipsWithoutRunningItsRoutine) {
    make(9);
    const uint32_t states[] = {BUTTON_PRESSED, BUTTON_NORMAL, BUTTON_PRESSED};
    const uint32_t frames[] = {1, 0, 1};
    for (int i = 0; i < 3; i++) {
        stop_sounds();
        press();
        button_UpdateList(list);
        EXPECT_EQ(list[0].state, states[i]);
        EXPECT_EQ(list[0].frame, frames[i]);
        EXPECT_EQ(playing("BUTTON_CLICK_DOWN"), 1u);
    }
    EXPECT_EQ(g_runs, 0u);
}

TEST_F(MenuButtons, TheInterfaceSoundsPlayTheirOwnTriggers) {
    make(0);
    // The order matches the sound numbers, since names[i] is expected when sound i is played. A
    // new interface sound needs its trigger added here at the same place, as the inner loop
    // indexes up to UI_SOUNDS.
    const char* names[] = {"BUTTON_CLICK_DOWN", "SCREEN_TRANSITION_OUT", "SCREEN_TRANSITION_IN", "SCROLL"};
    for (int i = 0; i < UI_SOUNDS; i++) {
        stop_sounds();
        ui_PlaySound(i);
        for (int j = 0; j < UI_SOUNDS; j++) EXPECT_EQ(playing(names[j]), i == j ? 1u : 0u) << i << " " << names[j];
    }
    stop_sounds();
    // The two numbers just outside the range, below 0 and at UI_SOUNDS, are ignored and play
    // nothing.
    ui_PlaySound(-1);
    ui_PlaySound(UI_SOUNDS);
    EXPECT_EQ(playing_any(), 0u);
}

TEST_F(MenuButtons, HoldingARepeatButtonRepeatsAndLeavingAHoverButtonDisarms) {
    make(0, 0, 1);
    SysTimer.tick_count = 500;
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
    press();
    // press routes its events straight to the set without a mouse message, so the held button has
    // to be entered here for the repeat to go on.
    MenuHotSpots.buttons = 1;  // the left button stays down
    button_UpdateList(list);
    EXPECT_EQ(button_repeat_armed, 1u);
    for (int t = 0; t < 45; t++) {
        SysTimer.tick_count = SysTimer.tick_count + 1;
        // The tick is called only while a button has armed it, and the update follows in the same
        // round because a repeated press also leaves its run to the update. In 45 ticks the
        // repeats come at 10, 20, 30 and 40, which makes five runs with the first press.
        if (button_repeat_armed) hotspot_RepeatTick(&MenuHotSpots);
        button_UpdateList(list);
    }
    EXPECT_EQ(g_runs, 5u) << "one press and a repeat every ten ticks";
    // A hover kind with repeat is armed on entering and disarmed on leaving.
    make(21, 0, 1);
    // Clears what the first half left armed, so the next check can pass only through the enter.
    button_repeat_armed = 0;
    hotspot_Route(&MenuHotSpots, HS_MOVE, list[0].spot->x0 + 1, list[0].spot->y0 + 1);
    EXPECT_EQ(button_repeat_armed, 1u);
    EXPECT_EQ(list[0].highlighted, 1u);
    // A second spot is needed to leave the button at all: moving onto the background sends no
    // leave, as the routing tests show. This one sits in the corner, far from the button.
    HotSpot* other = hotspot_Create(&MenuHotSpots, 0, 0, 10, 10, nullptr);
    ASSERT_NE(other, nullptr);
    hotspot_Route(&MenuHotSpots, HS_MOVE, 5, 5);
    EXPECT_EQ(button_repeat_armed, 0u);
    EXPECT_EQ(list[0].highlighted, 0u);
    EXPECT_EQ(list[0].state, BUTTON_NORMAL);
}

TEST_F(MenuButtons, ARectanglePairOutsideTheTableMakesNoSpotAndFailsTheEntry) {
    make(0);
    // make has already put one spot in the set, so the count is compared with this value and not
    // with zero.
    const int32_t before = MenuHotSpots.count;
    MenuButton bad[2]{};
    // The pair here is 8 and 9. The entry reports 0 and its spot stays null, and no half-made spot
    // is left in the set.
    bad[0] = MenuButton{64, on_Run, 0, nullptr, 0, 0, 0, 8, 0, 9, 0, 0, 0, 0};
    EXPECT_EQ(menu_CreateButtonSpots(bad), 0);
    EXPECT_EQ(bad[0].spot, nullptr);
    EXPECT_EQ(MenuHotSpots.count, before);
    button_InstallList(bad);  // a button without a spot takes no handlers
    EXPECT_EQ(button_CreateSpot(0, 0, 10, 10, 6, 4, nullptr), nullptr);
}

// The spot and the button are plain locals, so only the arithmetic is tested. The size is x1 - x0
// by y1 - y0, 40 by 20, without the extra pixel that inclusive corners would give.
TEST_F(MenuButtons, LabelsArePlacedAroundTheSpot) {
    menu_EnterScreen();
    MenuButton b{};
    HotSpot spot{};
    spot.x0 = 100;
    spot.y0 = 50;
    spot.x1 = 140;  // 40 wide
    spot.y1 = 70;   // 20 high
    b.spot = &spot;
    // Text 30 x 10 with its string-table position at (100, 50).
    const struct {
        // Placement 0 centres the text: 100 + (40 - 30) / 2 = 105 and 50 + (20 - 10) / 2 = 55.
        // Beside the spot there is a gap of 6, as in 100 - 30 - 6 = 64 and 140 + 6 = 146, and the
        // text sits 2 lower at 57. Above and below the gap is 4: 50 - 10 - 4 = 36 and 70 + 4 = 74.
        // Placements 5 and 7 keep the string table's position.
        uint32_t placement;
        int x, y;
    } cases[] = {{0, 105, 55}, {1, 64, 57}, {2, 146, 57}, {3, 105, 36}, {4, 105, 74},
                 {5, 100, 50}, {6, 64, 57},  {7, 100, 50}, {8, 105, 57}, {9, 146, 57}};
    for (const auto& c : cases) {
        b.placement = c.placement;
        int32_t x, y;
        button_LabelPosition(&b, 100, 50, 30, 10, &x, &y);
        EXPECT_EQ(x, c.x) << "placement " << c.placement;
        EXPECT_EQ(y, c.y) << "placement " << c.placement;
    }
}

TEST_F(MenuButtons, AMissingPictureFallsBackToTextButtonsWithoutShiftingKinds) {
    // A game folder whose disk copy of one button picture is damaged.
    file_SetDiskFirst(1);
    // The damaged copy has to be in the folder before make, because make enters the screen and
    // that is when the pictures are read.
    folder.write("upbutt.pcx", "not a picture");
    make(0);
    EXPECT_EQ(button_art_ready, 0u);
    EXPECT_EQ(ButtonKinds[6].image, nullptr) << "the failed kind keeps its slot";
    for (uint32_t k = 0; k < kButtonKinds; k++)
        if (k != 6) {
            EXPECT_NE(ButtonKinds[k].image, nullptr) << "kind " << k;
        }
    // Kind 7 comes right after the failed one; its own frame count and highlight font show that
    // the later entries did not move down a place.
    EXPECT_EQ(ButtonKinds[7].frames, 3u);
    EXPECT_EQ(ButtonKinds[7].highlight_font, &MenuFonts[MFONT_ERIE15R_]);
    // The text spot's release runs the routine at once, and only that.
    const HotSpot* s = list[0].spot;
    ASSERT_NE(s, nullptr);
    // The fallback sizes the spot from the text itself: 6 pixels are added left and right of its
    // width, and 4 above and below its height of 16, so the spot runs from y 166 to 190.
    const int32_t w = Font_TextWidth("QUICK MISSION", menu_font);
    EXPECT_EQ(s->x0, 496 - 6);
    EXPECT_EQ(s->y0, 170 - 4);
    EXPECT_EQ(s->x1, 496 + w + 6);
    EXPECT_EQ(s->y1, 170 + 16 + 4);
    hotspot_Route(&MenuHotSpots, HS_LEFT_DOWN, 501, 175);
    // Gives a deferred run its chance to show: a picture button would run here after its press,
    // the text button must not.
    button_UpdateList(list);
    EXPECT_EQ(g_runs, 0u);
    hotspot_Route(&MenuHotSpots, HS_LEFT_UP, 501, 175);
    EXPECT_EQ(g_runs, 1u);
    // Re-entering the menus loads nothing again: the blocks stay as they were.
    uint32_t blocks, total, wasted;
    mem_GetStats(&blocks, &total, &wasted);
    void* anchor = button_anchor;
    menu_EnterScreen();
    menu_EnterScreen();
    uint32_t blocks2, total2;
    mem_GetStats(&blocks2, &total2, &wasted);
    EXPECT_EQ(blocks2, blocks);
    EXPECT_EQ(total2, total);
    EXPECT_EQ(button_anchor, anchor);
    // Labels in white when highlighted, grey otherwise, at their own position.
    Viewport.frame = display_Lock();
    // A black frame makes every white or grey pixel counted below part of the label just drawn.
    std::memset(Viewport.frame, 0, kMenuFrameBytes);
    list[0].highlighted = 1;
    menu_DrawButtons(list);
    const uint8_t white = Render.named_colors[RENDER_WHITE], grey = Render.named_colors[RENDER_GREY];
    int whites = 0, greys = 0;
    for (int y = 170; y < 190; y++)
        for (int x = 420; x < 420 + w; x++) {
            whites += Viewport.frame[y * 640 + x] == white;
            greys += Viewport.frame[y * 640 + x] == grey;
        }
    // The bound is loose on purpose, so it asks for readable text without fixing the exact shape
    // of the letters; the grey count must be exactly zero.
    EXPECT_GT(whites, 20);
    EXPECT_EQ(greys, 0);
    display_Unlock();
    // The setting is global and would otherwise still apply to files loaded after this test.
    file_SetDiskFirst(0);
}

// ------------------------------------------------------------------ cursor

class MenuPointer : public KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        // The third argument is 0 for full screen and 1 for a window. The software pointer only
        // works in full screen; in a window cursor_Start takes its hooks out.
        display_SetModeWindowedEx(640, 480, 0, 640, 544);
        cursor_Start(nullptr, &MenuHotSpots, nullptr);
        ASSERT_EQ(MenuCursor.active, 1u);
        // The tests below count on this size: a 16 x 16 picture has to fit in the stock one, and
        // pointer positions 9 pixels apart have to overlap.
        ASSERT_GE(MenuCursor.stock_width, 22u);
        ASSERT_GE(MenuCursor.stock_height, 22u);
    }
};

// The lower limit is the hot offset and the upper one the frame size less the picture size, with
// or without an offset: 640 - 24 = 616, and 640 - 16 = 624 for the offset case. The value 0xFFFE
// is -2 in a signed 16-bit word, so it goes to the left edge and not to the right.
TEST_F(MenuPointer, ThePositionIsClampedSoThePictureStaysInTheFrame) {
    const struct {
        int x, y, hot_x, hot_y, w, h, ox, oy;
    } cases[] = {
        {100, 100, 0, 0, 24, 24, 100, 100}, {-5, -7, 0, 0, 24, 24, 0, 0},       {639, 479, 0, 0, 24, 24, 616, 456},
        {3, 2, 8, 8, 16, 16, 8, 8},         {630, 470, 8, 8, 16, 16, 624, 464}, {0xFFFE, 50, 0, 0, 24, 24, 0, 50},
    };
    for (const auto& c : cases) {
        // The fields are set directly, past the setters, so that nothing but cursor_Clamp can have
        // changed the position.
        MenuCursor.x = c.x;
        MenuCursor.y = c.y;
        MenuCursor.hot_x = c.hot_x;
        MenuCursor.hot_y = c.hot_y;
        MenuCursor.width = (uint32_t)c.w;
        MenuCursor.height = (uint32_t)c.h;
        cursor_Clamp(640, 480);
        EXPECT_EQ(MenuCursor.x, c.ox) << c.x << "," << c.y;
        EXPECT_EQ(MenuCursor.y, c.oy) << c.x << "," << c.y;
    }
}

TEST_F(MenuPointer, ThePixelsUnderThePointerComeBackExactlyWithColourZeroAmongThem) {
    uint8_t* frame = display_Lock();
    ASSERT_NE(frame, nullptr);
    // Mixes colour 0 with colours 40 to 48. If the saved pixels were put back with 0 treated as
    // transparent, parts of the pointer would stay on the screen.
    for (uint32_t i = 0; i < kMenuFrameBytes; i++) frame[i] = (uint8_t)((i * 7 + i / 640) % 5 == 0 ? 0 : 40 + i % 9);
    std::vector<uint8_t> before(frame, frame + kMenuFrameBytes);
    display_Unlock();
    // The positions are (100, 80), (109, 85) and (118, 90). Each overlaps the one before, so
    // pixels left from the previous round or saved too late would be noticed.
    for (int pos : {0, 1, 2}) {
        const int x = 100 + pos * 9, y = 80 + pos * 5;
        cursor_MoveTo(x, y);
        // The two calls form a pair around each present: the first saves the pixels and draws the
        // pointer, the second puts them back. Skipping the second would let the next save pick up
        // the pointer itself.
        cursor_PrePresent(640, 480);
        frame = display_Lock();
        EXPECT_NE(std::memcmp(frame, before.data(), kMenuFrameBytes), 0) << "the pointer was drawn";
        display_Unlock();
        cursor_PostPresent(640, 480);
        frame = display_Lock();
        EXPECT_EQ(std::memcmp(frame, before.data(), kMenuFrameBytes), 0) << "pixels left behind at " << x << "," << y;
        display_Unlock();
    }
}

TEST_F(MenuPointer, ASmallerPictureAndAHotPointAndBack) {
    // Larger than the stock picture is expected to be, so that the size is cut in both directions.
    std::vector<uint8_t> big(40 * 40, 9);
    cursor_SetImage(big.data(), 40, 40);
    EXPECT_EQ(MenuCursor.width, MenuCursor.stock_width) << "cut to the stock picture";
    EXPECT_EQ(MenuCursor.height, MenuCursor.stock_height);
    std::vector<uint8_t> small(16 * 16, 7);
    cursor_SetImage(small.data(), 16, 16);
    cursor_SetHotOffset(8, 8);
    cursor_MoveTo(200, 150);
    uint8_t* frame = display_Lock();
    // Colour 1 everywhere leaves 7 to the pointer alone, so counting sevens measures exactly what
    // was drawn.
    std::memset(frame, 1, kMenuFrameBytes);
    display_Unlock();
    cursor_PrePresent(640, 480);
    frame = display_Lock();
    int sevens = 0, x0 = 640, y0 = 480;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            if (frame[y * 640 + x] == 7) {
                sevens++;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
            }
    display_Unlock();
    cursor_PostPresent(640, 480);
    // All 16 x 16 = 256 pixels arrive, and the hot offset moves the corner up and left: 200 - 8 =
    // 192 and 150 - 8 = 142.
    EXPECT_EQ(sevens, 256);
    EXPECT_EQ(x0, 192);
    EXPECT_EQ(y0, 142);
    cursor_RestoreImage();
    cursor_ClearHotOffset();
    EXPECT_EQ(MenuCursor.width, MenuCursor.stock_width);
    EXPECT_EQ(std::memcmp(MenuCursor.image, MenuCursor.stock, MenuCursor.stock_width * MenuCursor.stock_height), 0);
}

TEST_F(MenuPointer, SwitchingToAWindowRemovesTheHooksAndBackInstallsThem) {
    // Showing the system pointer raises its display count and returns the new value, so one less
    // is the count before the call. The hide that follows takes the step back, and each reading
    // needs that pair. The pointer is visible from a count of 0 upwards.
    const int base = mouse_ShowCursor() - 1;
    mouse_HideCursor();
    ASSERT_NE(Display.pre_present_hook, nullptr);
    EXPECT_LT(base, 0) << "full screen hides the system pointer";
    display_SetModeWindowedEx(640, 480, 1, 640, 544);
    // cursor_Start is called again after each mode change; the hooks and the visible flag are
    // checked only after both calls.
    cursor_Start(nullptr, &MenuHotSpots, nullptr);
    EXPECT_EQ(Display.pre_present_hook, nullptr);
    EXPECT_EQ(Display.post_present_hook, nullptr);
    EXPECT_EQ(MenuCursor.visible, 0u);
    EXPECT_GE(mouse_ShowCursor() - 1, 0) << "the window shows the system pointer";
    mouse_HideCursor();
    display_SetModeWindowedEx(640, 480, 0, 640, 544);
    cursor_Start(nullptr, &MenuHotSpots, nullptr);
    EXPECT_NE(Display.pre_present_hook, nullptr);
    EXPECT_NE(Display.post_present_hook, nullptr);
    EXPECT_EQ(MenuCursor.visible, 1u);
    EXPECT_LT(mouse_ShowCursor() - 1, 0);
    mouse_HideCursor();
}

// -------------------------------------------------------------- transition

class MenuDissolve : public KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        display_SetModeWindowedEx(640, 480, 0, 640, 544);
        trans_Init();
        ASSERT_EQ(MenuTransition.allocated, 1u);
        // The dissolve calls this routine to get the new screen, so it has to be set before any
        // test begins one.
        trans_SetDrawRoutine(draw_New);
        button_LoadKit();  // the menu bank with the transition sounds
    }
    // Fills the screen with the single colour 77, so a finished dissolve can be checked by
    // counting pixels.
    static void draw_New() {
        if (Viewport.frame) std::memset(Viewport.frame, 77, kMenuFrameBytes);
    }
    // Paints the old screen in one colour and releases the frame before starting the dissolve from
    // it. The colour should differ from 77, or old and new could not be told apart.
    void begin_From(uint8_t colour) {
        uint8_t* f = display_Lock();
        std::memset(f, colour, kMenuFrameBytes);
        display_Unlock();
        trans_Begin();
    }
    // Draws one frame of the dissolve. Viewport.frame is set first because draw_New writes through
    // it, and it is valid only until the unlock.
    void frame() {
        Viewport.frame = display_Lock();
        trans_Frame();
        display_Unlock();
    }
};

TEST_F(MenuDissolve, TheFieldStartsWithTheKnownWords) {
    const uint8_t* f = MenuTransition.field;
    const uint32_t words[3] = {0x2AAA98CBu, 0xFB879103u, 0xC07D86F9u};
    for (int i = 0; i < 3; i++) {
        // Puts the word together from its bytes, lowest first, so the check does not depend on the
        // byte order of the machine.
        const uint32_t w = f[i * 4] | (uint32_t)f[i * 4 + 1] << 8 | (uint32_t)f[i * 4 + 2] << 16 |
                           (uint32_t)f[i * 4 + 3] << 24;
        EXPECT_EQ(w, words[i]) << "word " << i + 1;
    }
}

TEST_F(MenuDissolve, TwoDissolvesRevealThePixelsInTheSameOrder) {
    std::vector<std::vector<uint8_t>> pages;
    for (int run = 0; run < 2; run++) {
        begin_From(5);
        // Six ticks stop in the middle of the first phase. The page is compared there, because at
        // the end both runs would match whatever the order.
        for (int k = 0; k < 6; k++) {
            trans_Tick();
            frame();
        }
        pages.emplace_back(MenuTransition.page, MenuTransition.page + kMenuFrameBytes);
        // Lets the dissolve finish, so that the second run starts from rest as the first did.
        while (MenuTransition.active) {
            trans_Tick();
            frame();
        }
    }
    EXPECT_EQ(pages[0], pages[1]);
    const long fives = std::count(pages[0].begin(), pages[0].end(), (uint8_t)5);
    EXPECT_GT(fives, 0) << "part of the old screen is still there";
    EXPECT_LT(fives, (long)kMenuFrameBytes) << "part of the backdrop shows";
}

TEST_F(MenuDissolve, ATransitionSoundsOutThenInAndEndsOnTheNewScreen) {
    begin_From(5);
    // Comes after the start, so the outgoing sound has to come from the first tick to be counted.
    stop_sounds();
    int draws[2] = {0, 0};
    bool out_first = false, in_at_phase1 = false;
    // The limit of 100 is above the 33 + 33 ticks allowed below; it ends the loop if a dissolve
    // does not finish.
    for (int t = 0; t < 100 && MenuTransition.active; t++) {
        // Phase and step are read before the tick, because the tick may move them on. Phase 0 goes
        // to the backdrop and phase 1 to the new screen, and draws has one counter for each.
        const uint32_t phase = MenuTransition.phase;
        const uint8_t step = MenuTransition.step;
        trans_Tick();
        if (t == 0) out_first = playing("SCREEN_TRANSITION_OUT") == 1 && playing("SCREEN_TRANSITION_IN") == 0;
        if (phase == 1 && step == 0) in_at_phase1 = playing("SCREEN_TRANSITION_IN") == 1;
        draws[phase]++;
        frame();
    }
    EXPECT_TRUE(out_first);
    EXPECT_TRUE(in_at_phase1);
    EXPECT_EQ(MenuTransition.active, 0u);
    EXPECT_LE(draws[0], 33);
    EXPECT_LE(draws[1], 33);
    EXPECT_GT(draws[0], 1);
    EXPECT_GT(draws[1], 1);
    const long news = std::count(MenuTransition.page, MenuTransition.page + kMenuFrameBytes, (uint8_t)77);
    EXPECT_EQ(news, (long)kMenuFrameBytes);
}

TEST_F(MenuDissolve, AMissingBackdropDissolvesThroughBlack) {
    // SetUp has already loaded the good backdrop, so it is released first; trans_Init then has to
    // read the damaged copy.
    trans_Free();
    file_SetDiskFirst(1);
    folder.write("eagle.pcx", "broken");
    trans_Init();
    file_SetDiskFirst(0);
    ASSERT_EQ(MenuTransition.allocated, 1u);
    ASSERT_NE(MenuTransition.backdrop, nullptr);
    begin_From(5);
    // Stops as soon as phase 0 is over, leaving the dissolve halfway.
    while (MenuTransition.active && MenuTransition.phase == 0) {
        trans_Tick();
        frame();
    }
    // The backdrop step ended: the new screen is captured, the page was black.
    EXPECT_EQ(MenuTransition.backdrop[12345], 0);
    // The plain menu background follows the same rule: without a picture the whole frame is filled
    // with colour 0.
    menu_background = nullptr;
    Viewport.frame = display_Lock();
    menu_DrawBackground();
    EXPECT_EQ(std::count(Viewport.frame, Viewport.frame + kMenuFrameBytes, (uint8_t)0), (long)kMenuFrameBytes);
    display_Unlock();
}

// ------------------------------------------------------------ scroll frame

class MenuScrollFrame : public KitFixture {
protected:
    std::vector<uint8_t> buffer;
    // A two-page frame of width w and page height h without a picture.
    void make(uint32_t w, uint32_t h) {
        // MenuScroll keeps raw pointers into this buffer, so it belongs to the fixture, and all
        // the pointers are set again after each new allocation.
        buffer.assign((size_t)w * h * 2, 0);
        ScrollFrame& s = MenuScroll;
        s = ScrollFrame{};
        s.buffer = s.first_page = s.view = s.view_forward = buffer.data();
        s.last_page = s.view_backward = buffer.data() + (size_t)w * h;
        s.pages = 2;
        s.width = w;
        s.page_height = h;
        scroll_SetSpeed(50);
    }
};

TEST_F(MenuScrollFrame, APageSlideLandsExactlyOnTheOtherPage) {
    make(246, 170);
    scroll_SetDirection(1);
    int calls = 0;
    std::vector<size_t> rows;
    while (MenuScroll.direction && calls < 20) {
        scroll_AnimatePage();
        rows.push_back((size_t)(MenuScroll.view_forward - MenuScroll.buffer) / 246);
        calls++;
    }
    // At 50 rows a call a page of 170 passes 50, 100 and 150. The fourth step would reach 200, so
    // the slide ends there: the view lands on the last page and view_forward returns to row 0.
    EXPECT_EQ(rows, (std::vector<size_t>{50, 100, 150, 0}));
    EXPECT_EQ(MenuScroll.view, MenuScroll.last_page);
    EXPECT_EQ(MenuScroll.view_forward, MenuScroll.first_page) << "ready for the next slide";
    EXPECT_EQ(MenuScroll.animating, 0u);
    scroll_SetDirection(2);
    while (MenuScroll.direction) scroll_AnimatePage();
    EXPECT_EQ(MenuScroll.view, MenuScroll.first_page);
    EXPECT_EQ(MenuScroll.view_backward, MenuScroll.last_page);
}

TEST_F(MenuScrollFrame, ARowSlideFinishesOnItsTarget) {
    // The last call of a slide is cut to what is left. Direction 2 from row 40 goes 28, 16, 10;
    // direction 3 ignores the row count and goes 28, 16, 4, 0. A request for 500 rows stops at row
    // 100, where the second page begins: eight calls of 12 make 96 and the ninth adds 4.
    const struct {
        uint32_t direction, speed, rows, start_row, end_row, calls;
    } cases[] = {
        {1, 12, 30, 0, 30, 3},   // 12 + 12, then the last 6
        {1, 10, 30, 0, 30, 3},   // an exact multiple
        {2, 12, 30, 40, 10, 3},
        {3, 12, 0, 40, 0, 4},
        {2, 12, 30, 0, 0, 1},    // already at the top: the slide ends
        {1, 12, 500, 0, 100, 9}, // never past the last page
    };
    for (const auto& c : cases) {
        make(64, 100);
        scroll_SetSpeed(c.speed);
        // Both pointers start on the same row, since the slide moves them together and must leave
        // them equal.
        MenuScroll.view = MenuScroll.view_forward = MenuScroll.buffer + (size_t)c.start_row * 64;
        scroll_SetDirection(c.direction);
        uint32_t calls = 0;
        while (MenuScroll.direction && calls < 50) {
            scroll_AnimateRows(c.rows);
            calls++;
        }
        EXPECT_EQ((size_t)(MenuScroll.view - MenuScroll.buffer), (size_t)c.end_row * 64)
            << "direction " << c.direction << " rows " << c.rows;
        EXPECT_EQ(MenuScroll.view_forward, MenuScroll.view);
        EXPECT_EQ(calls, c.calls) << "direction " << c.direction << " rows " << c.rows;
        EXPECT_EQ(MenuScroll.animating, 0u);
    }
}

// ------------------------------------------------------------------ popup

class MenuPopupBox : public KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        display_SetModeWindowedEx(640, 480, 0, 640, 544);
        menu_EnterScreen();
        // The frame stays locked for the whole test, because the tests draw into it and read it
        // directly. Colour 3 is the background that the pixel counts look for.
        Viewport.frame = display_Lock();
        std::memset(Viewport.frame, 3, kMenuFrameBytes);
    }
    void TearDown() override {
        // Releases the frame that SetUp locked before the kit itself is taken down.
        display_Unlock();
        KitFixture::TearDown();
    }
};

TEST_F(MenuPopupBox, PlainWhiteTextOrShadowedTextInItsColour) {
    popup_SetText("MISSION COMPLETE");
    popup_SetFont(&MenuFonts[MFONT_ERIE15W]);
    const uint8_t white = Render.named_colors[RENDER_WHITE], cyan = Render.named_colors[RENDER_CYAN];
    // A colour of -1 selects white text without a shadow; a real colour brings the shadow with it.
    struct Case {
        int32_t colour;
        uint8_t ink;
        bool shadow;
    } cases[] = {{-1, white, false}, {cyan, cyan, true}};
    for (const Case& c : cases) {
        std::memset(Viewport.frame, 3, kMenuFrameBytes);
        popup_SetColour(c.colour);
        popup_Center(320, 240);
        popup_Draw();
        int ink = 0, shadow = 0;
        for (int y = 200; y < 280; y++)
            for (int x = 100; x < 540; x++) {
                if (Viewport.frame[y * 640 + x] != c.ink) continue;
                ink++;
                const uint8_t below = Viewport.frame[(y + 1) * 640 + x + 1];
                // A shadow lies one pixel down and to the right, so a pixel there that is neither
                // ink nor background counts as shadow. More than a quarter of the ink must have
                // one, which leaves room for the places where letters cover it.
                if (below != c.ink && below != 3) shadow++;
            }
        EXPECT_GT(ink, 50) << c.colour;
        EXPECT_EQ(shadow > ink / 4, c.shadow) << c.colour << ": " << shadow << " of " << ink;
    }
}

TEST_F(MenuPopupBox, ThePanelStaysInsideTheFrameWhateverTheText) {
    popup_SetFont(&MenuFonts[MFONT_ERIE21W]);
    popup_SetColour(-1);
    // Far wider than the frame in this font. It is a named string because the table below holds
    // pointers into it.
    std::string longer(200, 'W');
    const struct {
        const char* text;
        int x, y;
    } cases[] = {{"SHORT", 448, 400}, {longer.c_str(), 448, 400}, {longer.c_str(), -300, -40}, {"X", 630, 470}};
    for (const auto& c : cases) {
        popup_SetText(c.text);
        MenuPopup.x = c.x;
        MenuPopup.y = c.y;
        int32_t x, y, w, h;
        // A return of 0 means there is no panel and no rectangle to check; the drawing below is
        // tried in either case.
        if (popup_Rect(&x, &y, &w, &h)) {
            EXPECT_GE(x, 0);
            EXPECT_GE(y, 0);
            EXPECT_LE(x + w, 640);
            EXPECT_LE(y + h, 480);
        }
        std::vector<uint8_t> background(kMenuFrameBytes, 9);
        popup_DrawOver(background.data(), 640);  // under the sanitizers: nothing outside the frame
    }
    popup_SetFont(nullptr);
    popup_SetText("NO FONT");
    popup_Center(320, 240);
    // Without a font there is no text to measure, so centring falls back to a box of 120 x 20 and
    // subtracts half of it.
    EXPECT_EQ(MenuPopup.x, 320 - 60);
    EXPECT_EQ(MenuPopup.y, 240 - 10);
    int32_t x, y, w, h;
    EXPECT_EQ(popup_Rect(&x, &y, &w, &h), 0) << "no font: no panel";
}

}  // namespace
}  // namespace menukit_test
