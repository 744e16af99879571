// The mouse: messages through the game's window procedure into the
// position, the button word and the handler's event codes; the handler's
// suppression; the forced cursor steps against the display count.
#include <gtest/gtest.h>

#include <vector>

#include "engine/input/mouse.h"
#include "platform/plat_input.h"
#include "tests/support/headless.h"

namespace {

struct Call {
    uint32_t event, buttons;
    bool operator==(const Call&) const = default;
};
std::vector<Call> g_calls;
void record(uint32_t event, uint32_t buttons) { g_calls.push_back({event, buttons}); }

class MouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        g_calls.clear();
        mouse_SetHandler(record);
    }
    void TearDown() override {
        mouse_SetHandler(nullptr);
        test_Close();
    }
    static void send(uint32_t msg, uint32_t wparam, int32_t x, int32_t y) {
        plat_SendMessage(SysMgr.main_window, msg, wparam, plat_MouseLParam(x, y));
    }
};

TEST_F(MouseTest, MessagesGiveEventCodesPositionAndButtons) {
    struct Row {
        uint32_t msg, wparam;
        int32_t x, y;
        Call call;
        uint32_t stored_x, stored_y, stored_buttons;
    } rows[] = {
        {WM_MOUSEMOVE, 0, 100, 200, {1, 0}, 100, 200, 0},
        {WM_LBUTTONDOWN, MK_LBUTTON, 101, 201, {2, MK_LBUTTON}, 101, 201, MK_LBUTTON},
        {WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON | MK_SHIFT, 102, 202, {8, 7}, 102, 202, 7},
        {WM_RBUTTONUP, MK_LBUTTON, 103, 203, {16, MK_LBUTTON}, 103, 203, MK_LBUTTON},
        {WM_LBUTTONUP, MK_CONTROL, 639, 479, {4, MK_CONTROL}, 639, 479, MK_CONTROL},
        // Captured and left of the window: the low 16 bits read negative.
        {WM_MOUSEMOVE, 0, -5, 10, {1, 0}, 0xFFFB, 10, 0},
    };
    for (const Row& r : rows) {
        g_calls.clear();
        send(r.msg, r.wparam, r.x, r.y);
        ASSERT_EQ(g_calls.size(), 1u) << std::hex << r.msg;
        EXPECT_EQ(g_calls[0], r.call) << std::hex << r.msg;
        EXPECT_EQ(Mouse.x, r.stored_x) << std::hex << r.msg;
        EXPECT_EQ(Mouse.y, r.stored_y) << std::hex << r.msg;
        EXPECT_EQ(Mouse.buttons, r.stored_buttons) << std::hex << r.msg;
        EXPECT_EQ(Mouse.shifted_x, Mouse.x);
        EXPECT_EQ(Mouse.shifted_y, Mouse.y);
    }
    EXPECT_EQ((int16_t)Mouse.x, -5);
}

TEST_F(MouseTest, NonClientPressesKeepThePositionAndSetTheirBits) {
    send(WM_MOUSEMOVE, 0, 40, 50);
    g_calls.clear();
    // Non-client messages carry screen coordinates.
    send(WM_NCLBUTTONDOWN, 0x2 /* hit-test code */, 900, 700);
    send(WM_NCRBUTTONDOWN, 0x2, 901, 701);
    EXPECT_EQ(Mouse.buttons, MK_LBUTTON | MK_RBUTTON);
    send(WM_NCLBUTTONUP, 0x2, 902, 702);
    send(WM_NCRBUTTONUP, 0x2, 903, 703);
    EXPECT_EQ(g_calls, (std::vector<Call>{{2, 1}, {8, 3}, {4, 2}, {16, 0}}));
    EXPECT_EQ(Mouse.x, 40u);
    EXPECT_EQ(Mouse.y, 50u);
    EXPECT_EQ(Mouse.buttons, 0u);
}

TEST_F(MouseTest, SuppressedOrRemovedHandlerIsNotCalledButPositionMoves) {
    mouse_SetHandlerSuppressed(1);
    send(WM_MOUSEMOVE, 0, 7, 8);
    send(WM_LBUTTONDOWN, MK_LBUTTON, 9, 10);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(Mouse.x, 9u);
    EXPECT_EQ(Mouse.y, 10u);
    EXPECT_EQ(Mouse.buttons, MK_LBUTTON);
    mouse_SetHandlerSuppressed(0);
    mouse_SetHandler(nullptr);
    send(WM_MOUSEMOVE, 0, 11, 12);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(Mouse.x, 11u);
    mouse_SetHandler(record);
    send(WM_MOUSEMOVE, 0, 13, 14);
    EXPECT_EQ(g_calls, (std::vector<Call>{{1, 0}}));
}

TEST_F(MouseTest, InitClearsTheBlock) {
    send(WM_LBUTTONDOWN, MK_LBUTTON, 30, 40);
    mouse_SetHandlerSuppressed(1);
    mouse_Init();
    EXPECT_EQ(Mouse.x, 0u);
    EXPECT_EQ(Mouse.buttons, 0u);
    EXPECT_EQ(Mouse.handler_suppressed, 0u);
    EXPECT_EQ(Mouse.handler, nullptr);
}

TEST(MouseCursor, ForcedStepsStopAtTheSignOfTheCount) {
    // From any count: forced hide ends at -1, forced show from there at 0.
    mouse_ForceHideCursor();
    ASSERT_EQ(mouse_ForceShowCursor(), 0);
    // Already visible: a forced show still makes one step.
    EXPECT_EQ(mouse_ForceShowCursor(), 1);
    EXPECT_EQ(mouse_HideCursor(), 0);
    EXPECT_EQ(mouse_HideCursor(), -1);
    EXPECT_EQ(mouse_HideCursor(), -2);
    EXPECT_EQ(mouse_HideCursor(), -3);
    // Already hidden at -3: one step, to -4.
    EXPECT_EQ(mouse_ForceHideCursor(), -4);
    EXPECT_EQ(mouse_ShowCursor(), -3);
    // One forced show undoes any number of single hides.
    EXPECT_EQ(mouse_ForceShowCursor(), 0);
    EXPECT_EQ(mouse_HideCursor(), -1);
    EXPECT_EQ(mouse_HideCursor(), -2);
    EXPECT_EQ(mouse_HideCursor(), -3);
    EXPECT_EQ(mouse_ForceShowCursor(), 0);
    EXPECT_EQ(mouse_ShowCursor(), 1);
    EXPECT_EQ(mouse_ForceHideCursor(), -1);
    mouse_ForceShowCursor();
}

}  // namespace
