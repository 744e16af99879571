// Dialogs from templates driven headless: presses and keys from the input
// script, default and cancel buttons, radio groups and check boxes, a
// modeless dialog changed from another thread, progress bars, animation
// clips, scroll bars (a window's own and a control), edits, combo boxes,
// status bars, timers, message boxes answered by the script, and the
// picture of a dialog compared with the one checked in under
// tests/platform/golden/.
//
// The picture is made by our own drawing. After a change meant to alter
// the look, check the new picture and make it the reference with
// GYRFIN_UPDATE_GOLDEN=1 (the test then writes it instead of comparing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <filesystem>

#include "platform/plat_dialog.h"
#include "platform/plat_display.h"
#include "platform/plat_image.h"
#include "platform/platform.h"
#include "tests/support/scratch.h"

namespace {

// What the dialog procedures saw.
struct Seen {
    std::vector<uint32_t> commands;  // id | code << 16
    std::vector<uint32_t> scrolls;   // WM_VSCROLL wParam
    std::vector<int32_t> scroll_ctl; // WM_VSCROLL lParam
    int inits = 0;
    int timers = 0;
    int sizes = 0;
    PlatHandle dlg = 0;
};
Seen g_seen;

// Ends with 1 on Accept (IDOK), 0 on Cancel (IDCANCEL); other commands are
// only noted.
int32_t agree_proc(const PlatMsg& m) {
    switch (m.message) {
    case WM_INITDIALOG:
        g_seen.inits++;
        g_seen.dlg = m.hwnd;
        return 1;
    case WM_COMMAND:
        g_seen.commands.push_back(m.wParam);
        if ((m.wParam & 0xFFFF) == IDOK) plat_EndDialog(m.hwnd, 1);
        if ((m.wParam & 0xFFFF) == IDCANCEL) plat_EndDialog(m.hwnd, 0);
        return 1;
    case WM_VSCROLL:
        g_seen.scrolls.push_back(m.wParam);
        g_seen.scroll_ctl.push_back(m.lParam);
        return 1;
    case WM_TIMER: g_seen.timers++; return 1;
    default: return 0;
    }
}

std::string long_text() {
    std::string t;
    for (int i = 1; i <= 40; i++)
        t += "Paragraph " + std::to_string(i) + " of the agreement, long enough to be wrapped onto a second line of the box that shows it.\r\n";
    return t;
}
const std::string kAgreement = long_text();

// An agreement: the text, Accept (default) and Cancel.
const PlatDlgItem kAgreeItems[] = {
    {PLAT_CLASS_EDIT, 1020, kAgreement.c_str(), 7, 7, 280, 150, ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
    {PLAT_CLASS_BUTTON, IDOK, "Accept", 170, 166, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {PLAT_CLASS_BUTTON, IDCANCEL, "Cancel", 230, 166, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
};
const PlatDlgTemplate kAgree = {"User Agreement", DS_CENTER, 8, "MS Sans Serif", 294, 189, kAgreeItems, 3};

// A welcome page: picture, texts, a radio group, a check box, progress,
// animation, a scroll bar control and two buttons.
const PlatDlgItem kWelcomeItems[] = {
    {PLAT_CLASS_STATIC, 106, "", 7, 7, 80, 150, SS_BITMAP},
    {PLAT_CLASS_STATIC, 1002, "Welcome to the product Update Wizard.  This process will connect to the update servers.", 95, 7, 190, 30, SS_LEFT},
    {PLAT_CLASS_STATIC, 1005, "1234 bytes will be downloaded.\tTab", 95, 40, 190, 10, SS_LEFT},
    {PLAT_CLASS_STATIC, 1024, "Compress resource?\n(takes longer)", 95, 55, 100, 20, SS_LEFT},
    {PLAT_CLASS_BUTTON, 1022, "Yes", 200, 55, 40, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
    {PLAT_CLASS_BUTTON, 1023, "No", 200, 67, 40, 10, BS_AUTORADIOBUTTON},
    {PLAT_CLASS_BUTTON, 1030, "Log", 245, 55, 40, 10, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP},
    {PLAT_CLASS_BUTTON, 1031, "Other", 245, 67, 40, 10, BS_AUTORADIOBUTTON | WS_GROUP},
    {PLAT_CLASS_PROGRESS, 1010, "", 95, 85, 150, 10, 0},
    {PLAT_CLASS_STATIC, 1011, "40%", 250, 85, 30, 10, SS_RIGHT},
    {PLAT_CLASS_ANIMATE, 1019, "", 95, 100, 40, 20, 0},
    {PLAT_CLASS_SCROLLBAR, 1040, "", 270, 100, 10, 60, SBS_VERT},
    {PLAT_CLASS_BUTTON, 1026, "Next", 170, 204, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {PLAT_CLASS_BUTTON, 1025, "Cancel", 230, 204, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
};
const PlatDlgTemplate kWelcome = {"Update Wizard", DS_CENTER, 8, "MS Sans Serif", 294, 225, kWelcomeItems,
                                  sizeof kWelcomeItems / sizeof kWelcomeItems[0]};

// A picture with a palette: a sky gradient over a hill, and a strip of
// four 20-pixel frames for the clip.
const PlatBitmap& picture() {
    static PlatBitmap b = [] {
        std::vector<uint8_t> px(120 * 240), pal(768);
        for (int i = 0; i < 256; i++) {
            pal[i * 3] = (uint8_t)(i / 2);
            pal[i * 3 + 1] = (uint8_t)(64 + i / 2);
            pal[i * 3 + 2] = (uint8_t)(128 + i / 2);
        }
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 120; x++) px[(size_t)y * 120 + x] = (uint8_t)(y > 160 + (x - 60) * (x - 60) / 90 ? 20 : 255 - y);
        return plat_MakeBitmap8(120, 240, px.data(), pal.data());
    }();
    return b;
}
const PlatBitmap& strip() {
    static PlatBitmap b = [] {
        PlatBitmap s = plat_MakeBitmap32(80, 20);
        for (int f = 0; f < 4; f++)
            for (int y = 0; y < 20; y++)
                for (int x = 0; x < 20; x++) s.rgb[(size_t)y * 80 + f * 20 + x] = (x / 5 == f) ? 0xFF0000u : 0x0000FFu;
        return s;
    }();
    return b;
}
const PlatClip kClip = {&strip(), 20, 4, 100};

struct DialogTest : ::testing::Test {
    void SetUp() override { g_seen = Seen{}; }
    void TearDown() override { plat_Shutdown(); }
    void start(const std::string& script = {}) {
        PlatOptions o;
        o.headless = true;
        o.fast_clock = true;
        ASSERT_TRUE(plat_InitWith(o, script)) << plat_LastError();
    }
    // Runs the queue for ms of platform time.
    static void pump(uint32_t ms) {
        uint32_t end = plat_TimeGetTime() + ms;
        PlatMsg m;
        for (;;) {
            while (plat_PeekMessage(&m)) plat_DispatchMessage(m);
            if (plat_TimeGetTime() >= end) break;
            plat_WaitEvent(std::min<uint32_t>(25, end - plat_TimeGetTime()));
        }
    }
    // Posts a key press to a window (down and up).
    static void key(PlatHandle w, uint32_t vk) {
        plat_PostMessage(w, WM_KEYDOWN, vk, plat_KeyLParam(vk, false, false));
        plat_PostMessage(w, WM_KEYUP, vk, plat_KeyLParam(vk, true, false));
        pump(0);
    }
    static void click_at(PlatHandle top, int32_t x, int32_t y) {
        int32_t lp = (x & 0xFFFF) | (y << 16);
        plat_PostMessage(top, WM_MOUSEMOVE, 0, lp);
        plat_PostMessage(top, WM_LBUTTONDOWN, MK_LBUTTON, lp);
        plat_PostMessage(top, WM_LBUTTONUP, 0, lp);
        pump(0);
    }
    // A control's rectangle in its dialog's client area.
    static void rect_of(PlatHandle ctl, int32_t r[4]) { plat_GetWindowRect(ctl, r); }
};

TEST_F(DialogTest, ControlsSitWhereTheirDialogUnitsSay) {
    start();
    PlatHandle dlg = plat_CreateDialog(kWelcome, 0, agree_proc, 77);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(g_seen.inits, 1);
    EXPECT_EQ(plat_DialogParam(dlg), 77u);
    EXPECT_TRUE(plat_IsDialog(dlg));
    EXPECT_EQ(plat_GetWindowTitle(dlg), "Update Wizard");
    // The units follow the font: 4 horizontal units to its average width.
    int32_t size[4] = {0, 0, 294, 225};
    plat_DialogUnitsToPixels(kWelcome, size);
    EXPECT_GT(size[2], 294);  // more than a pixel a unit at 8 points
    EXPECT_GT(size[3], 225);
    int32_t client[4];
    plat_GetClientRect(dlg, client);
    EXPECT_EQ(client[2], size[2]);
    EXPECT_EQ(client[3], size[3]);
    for (const PlatDlgItem& it : kWelcomeItems) {
        SCOPED_TRACE(it.id);
        PlatHandle c = plat_GetDlgItem(dlg, it.id);
        ASSERT_NE(c, 0u);
        EXPECT_EQ(plat_GetDlgCtrlID(c), it.id);
        EXPECT_EQ(plat_GetParent(c), dlg);
        EXPECT_EQ(plat_GetTopLevel(c), dlg);
        int32_t want[4] = {it.x, it.y, it.cx, it.cy}, got[4];
        plat_DialogUnitsToPixels(kWelcome, want);
        rect_of(c, got);
        EXPECT_EQ(got[0], want[0]);
        EXPECT_EQ(got[1], want[1]);
        EXPECT_EQ(got[2] - got[0], want[2]);
        EXPECT_EQ(got[3] - got[1], want[3]);
    }
    EXPECT_EQ(plat_GetDlgItemText(dlg, 1005), "1234 bytes will be downloaded.\tTab");
    EXPECT_EQ(plat_GetDlgItem(dlg, 4242), 0u);
    // Centred on the desktop.
    int32_t wr[4], desk[4];
    plat_GetWindowRect(dlg, wr);
    plat_GetDesktopRect(desk);
    EXPECT_NEAR((wr[0] + wr[2]) / 2, desk[2] / 2, 8);
    EXPECT_NEAR((wr[1] + wr[3]) / 2, desk[3] / 2, 16);
    // The first control that takes Tab has the focus; the dialog is active.
    EXPECT_EQ(plat_GetFocus(), plat_GetDlgItem(dlg, 1022));
    EXPECT_EQ(plat_GetActiveWindow(), dlg);
}

TEST_F(DialogTest, ModalDialogEndsByScriptPressesAndKeys) {
    struct Row {
        const char* name;
        const char* script;
        int32_t result;
        std::vector<uint32_t> commands;
    } rows[] = {
        {"press Accept", "4 press 1\n", 1, {IDOK}},
        {"press Cancel", "4 press 2\n", 0, {IDCANCEL}},
        // Enter presses the default button; Escape is Cancel.
        {"enter", "4 key 0x0D\n", 1, {IDOK}},
        {"escape", "4 key 0x1B\n", 0, {IDCANCEL}},
        // Tab to Accept, Tab to Cancel, Space presses the focused button.
        {"tab tab space", "4 key 0x09\n5 key 0x09\n6 key 0x20\n", 0, {IDCANCEL}},
        {"tab space", "4 key 0x09\n6 key 0x20\n", 1, {IDOK}},
        // Shift+Tab goes back: from the text, round to Cancel.
        {"shift tab space", "4 down 0x10\n5 key 0x09\n6 up 0x10\n7 key 0x20\n", 0, {IDCANCEL}},
        // A press waits for its control: here the dialog opens at once, the
        // press comes much later.
        {"late press", "400 press 1\n", 1, {IDOK}},
        // The close button is Cancel.
        {"close", "4 close\n", 0, {IDCANCEL}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_seen = Seen{};
        start(r.script);
        int32_t result = plat_DialogBox(kAgree, 0, agree_proc, 0);
        EXPECT_EQ(result, r.result);
        ASSERT_EQ(g_seen.commands.size(), r.commands.size());
        for (size_t i = 0; i < r.commands.size(); i++) EXPECT_EQ(g_seen.commands[i] & 0xFFFF, r.commands[i]);
        EXPECT_FALSE(plat_IsWindow(g_seen.dlg));  // gone when it returns
        plat_Shutdown();
    }
}

TEST_F(DialogTest, TheScriptPhotographsTheOpenDialog) {
    ScratchDir frames("gyrfin_snap");
    PlatOptions o;
    o.headless = true;
    o.fast_clock = true;
    o.frames_dir = frames;
    ASSERT_TRUE(plat_InitWith(o, "2 snap agreement\n4 press 1\n")) << plat_LastError();
    EXPECT_EQ(plat_DialogBox(kAgree, 0, agree_proc, 0), 1);
    std::ifstream in(frames + "/agreement.png", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PlatRgbaImage img;
    std::string error;
    ASSERT_TRUE(plat_DecodePng(bytes, &img, &error)) << error;
    int32_t size[4] = {0, 0, kAgree.cx, kAgree.cy};
    plat_DialogUnitsToPixels(kAgree, size);
    EXPECT_EQ(img.width, size[2]);
    EXPECT_EQ(img.height, size[3]);
}

TEST_F(DialogTest, AModalDialogNobodyAnswersIsCancelled) {
    start("1 key 0x41\n");  // a script that runs out without answering
    int32_t result = plat_DialogBox(kAgree, 0, agree_proc, 0);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_GE(plat_TimeGetTime(), 600000u);
}

TEST_F(DialogTest, RadioGroupsAndCheckBoxes) {
    start();
    PlatHandle dlg = plat_CreateDialog(kWelcome, 0, agree_proc, 0);
    ASSERT_NE(dlg, 0u);
    ASSERT_TRUE(plat_CheckRadioButton(dlg, 1022, 1023, 1022));
    EXPECT_TRUE(plat_IsDlgButtonChecked(dlg, 1022));
    EXPECT_FALSE(plat_IsDlgButtonChecked(dlg, 1023));
    ASSERT_TRUE(plat_CheckDlgButton(dlg, 1031, true));  // another group

    // Clicking No clears Yes but not the radio button of the other group.
    ASSERT_TRUE(plat_ClickDlgItem(dlg, 1023));
    pump(0);
    EXPECT_FALSE(plat_IsDlgButtonChecked(dlg, 1022));
    EXPECT_TRUE(plat_IsDlgButtonChecked(dlg, 1023));
    EXPECT_TRUE(plat_IsDlgButtonChecked(dlg, 1031));
    ASSERT_FALSE(g_seen.commands.empty());
    EXPECT_EQ(g_seen.commands.back(), 1023u | (BN_CLICKED << 16));

    // Arrow keys move within the group, checking as they go, and wrap.
    plat_SetFocus(plat_GetDlgItem(dlg, 1023));
    key(dlg, VK_DOWN);
    EXPECT_TRUE(plat_IsDlgButtonChecked(dlg, 1022));
    EXPECT_FALSE(plat_IsDlgButtonChecked(dlg, 1023));
    EXPECT_EQ(plat_GetFocus(), plat_GetDlgItem(dlg, 1022));
    key(dlg, VK_UP);
    EXPECT_TRUE(plat_IsDlgButtonChecked(dlg, 1023));
    EXPECT_TRUE(plat_IsDlgButtonChecked(dlg, 1031));

    // A check box flips with each click.
    EXPECT_FALSE(plat_IsDlgButtonChecked(dlg, 1030));
    plat_ClickDlgItem(dlg, 1030);
    pump(0);
    EXPECT_TRUE(plat_IsDlgButtonChecked(dlg, 1030));
    plat_ClickDlgItem(dlg, 1030);
    pump(0);
    EXPECT_FALSE(plat_IsDlgButtonChecked(dlg, 1030));

    // A disabled control cannot be clicked, by a press or by the mouse.
    plat_EnableWindow(plat_GetDlgItem(dlg, 1022), false);
    EXPECT_FALSE(plat_ClickDlgItem(dlg, 1022));
    int32_t r[4];
    rect_of(plat_GetDlgItem(dlg, 1022), r);
    size_t before = g_seen.commands.size();
    click_at(dlg, (r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
    EXPECT_EQ(g_seen.commands.size(), before);
    EXPECT_FALSE(plat_IsDlgButtonChecked(dlg, 1022));
    // A press released outside the button does not click it.
    PlatHandle next = plat_GetDlgItem(dlg, 1026);
    rect_of(next, r);
    plat_PostMessage(dlg, WM_LBUTTONDOWN, MK_LBUTTON, ((r[0] + 2) & 0xFFFF) | ((r[1] + 2) << 16));
    plat_PostMessage(dlg, WM_MOUSEMOVE, MK_LBUTTON, 2 | (2 << 16));
    plat_PostMessage(dlg, WM_LBUTTONUP, 0, 2 | (2 << 16));
    pump(0);
    EXPECT_EQ(g_seen.commands.size(), before);
}

TEST_F(DialogTest, AModelessDialogChangedFromAnotherThread) {
    start();
    PlatHandle dlg = plat_CreateDialog(kWelcome, 0, agree_proc, 0);
    ASSERT_NE(dlg, 0u);
    PlatHandle bar = plat_GetDlgItem(dlg, 1010);
    PlatHandle clip = plat_GetDlgItem(dlg, 1019);
    std::thread worker([&] {
        plat_ProgressSetRange(bar, 0, 100);
        plat_ProgressSetPos(bar, 40);
        plat_SetDlgItemText(dlg, 1011, "40%");
        plat_SetDlgItemText(dlg, 1005, "Downloading new files.");
        plat_EnableWindow(plat_GetDlgItem(dlg, 1026), false);
        plat_AnimateOpen(clip, &kClip);
        plat_AnimatePlay(clip, 0, -1, -1);
    });
    worker.join();
    // Nothing happens until the main thread pumps; then all of it, in order.
    EXPECT_EQ(plat_GetDlgItemText(dlg, 1005), "1234 bytes will be downloaded.\tTab");
    pump(0);
    EXPECT_EQ(plat_ProgressGetPos(bar), 40);
    EXPECT_EQ(plat_GetDlgItemText(dlg, 1005), "Downloading new files.");
    EXPECT_FALSE(plat_IsWindowEnabled(plat_GetDlgItem(dlg, 1026)));
    EXPECT_TRUE(plat_AnimatePlaying(clip));
    std::thread ender([&] { plat_EndDialog(dlg, 5); });
    ender.join();
    pump(0);
    EXPECT_FALSE(plat_IsWindow(dlg));
    EXPECT_FALSE(plat_IsWindow(clip));
}

TEST_F(DialogTest, ProgressBarsKeepWithinTheirRange) {
    start();
    PlatHandle dlg = plat_CreateDialog(kWelcome, 0, agree_proc, 0);
    PlatHandle bar = plat_GetDlgItem(dlg, 1010);
    struct Step {
        const char* what;
        int32_t a, b;
        int32_t pos;
    } steps[] = {
        {"range", 0, 100, 0}, {"pos", 150, 0, 100}, {"pos", -5, 0, 0},   {"step", 30, 0, 0},
        {"stepit", 0, 0, 30}, {"stepit", 0, 0, 60}, {"stepit", 0, 0, 90}, {"stepit", 0, 0, 20},  // past the end: wraps
        {"range", 10, 50, 20}, {"range", 30, 40, 30}, {"range", 9, 2, 30},  // an empty range is refused
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.what) + " " + std::to_string(s.a));
        if (!std::strcmp(s.what, "range")) plat_ProgressSetRange(bar, s.a, s.b);
        else if (!std::strcmp(s.what, "pos")) plat_ProgressSetPos(bar, s.a);
        else if (!std::strcmp(s.what, "step")) plat_ProgressSetStep(bar, s.a);
        else plat_ProgressStepIt(bar);
        EXPECT_EQ(plat_ProgressGetPos(bar), s.pos);
    }
    // The calls of one control refuse another kind of control.
    EXPECT_FALSE(plat_ProgressSetPos(plat_GetDlgItem(dlg, 1005), 3));
    EXPECT_FALSE(plat_AnimatePlay(bar, 0, -1, -1));
}

TEST_F(DialogTest, AnimationClipsPlayOnTheirTimer) {
    start();
    PlatHandle dlg = plat_CreateDialog(kWelcome, 0, agree_proc, 0);
    PlatHandle clip = plat_GetDlgItem(dlg, 1019);
    EXPECT_FALSE(plat_AnimatePlay(clip, 0, -1, -1));  // nothing open
    ASSERT_TRUE(plat_AnimateOpen(clip, &kClip));
    ASSERT_TRUE(plat_AnimatePlay(clip, 0, -1, -1));
    EXPECT_EQ(plat_AnimateFrame(clip), 0);
    pump(250);
    EXPECT_EQ(plat_AnimateFrame(clip), 2);
    pump(200);
    EXPECT_EQ(plat_AnimateFrame(clip), 0);  // for ever: round again
    ASSERT_TRUE(plat_AnimateStop(clip));
    pump(500);
    EXPECT_EQ(plat_AnimateFrame(clip), 0);
    EXPECT_FALSE(plat_AnimatePlaying(clip));
    // Twice over frames 1..2, then it stays on the last.
    ASSERT_TRUE(plat_AnimatePlay(clip, 1, 2, 2));
    pump(1000);
    EXPECT_FALSE(plat_AnimatePlaying(clip));
    EXPECT_EQ(plat_AnimateFrame(clip), 2);
    // The frame shown is the strip's part for it.
    PlatRgbFrame f;
    ASSERT_TRUE(plat_GetWindowFrame(dlg, &f));
    int32_t r[4];
    rect_of(clip, r);
    EXPECT_EQ(f.pixels[(size_t)(r[1] + 5) * f.width + r[0] + 12], 0xFF0000u);  // frame 2: red in x 10..14
    EXPECT_EQ(f.pixels[(size_t)(r[1] + 5) * f.width + r[0] + 2], 0x0000FFu);
    // Closing the clip stops it.
    ASSERT_TRUE(plat_AnimatePlay(clip, 0, -1, -1));
    plat_AnimateOpen(clip, nullptr);
    EXPECT_FALSE(plat_AnimatePlaying(clip));
}

TEST_F(DialogTest, AMultiLineEditScrollsByKeysAndItsBar) {
    start();
    PlatHandle dlg = plat_CreateDialog(kAgree, 0, agree_proc, 0);
    PlatHandle edit = plat_GetDlgItem(dlg, 1020);
    ASSERT_EQ(plat_GetFocus(), edit);
    int32_t lines = plat_EditLineCount(edit);
    EXPECT_GE(lines, 80);  // each paragraph wrapped onto two lines
    PlatScrollInfo si = plat_GetScrollInfo(edit, SB_VERT);
    EXPECT_EQ(si.max, lines - 1);
    ASSERT_GT(si.page, 2u);
    int32_t page = (int32_t)si.page;
    // The bar takes its width from the client area.
    int32_t wr[4], cr[4];
    rect_of(edit, wr);
    plat_GetClientRect(edit, cr);
    EXPECT_EQ(cr[2], wr[2] - wr[0] - 4 - 16);

    key(dlg, VK_DOWN);
    EXPECT_EQ(plat_EditFirstVisibleLine(edit), 1);
    key(dlg, VK_NEXT);
    EXPECT_EQ(plat_EditFirstVisibleLine(edit), 1 + page);
    key(dlg, VK_END);
    EXPECT_EQ(plat_EditFirstVisibleLine(edit), lines - page);
    key(dlg, VK_NEXT);  // already at the end
    EXPECT_EQ(plat_EditFirstVisibleLine(edit), lines - page);
    key(dlg, VK_HOME);
    EXPECT_EQ(plat_EditFirstVisibleLine(edit), 0);
    key(dlg, VK_UP);
    EXPECT_EQ(plat_EditFirstVisibleLine(edit), 0);

    // The bar: the lower arrow scrolls a line, the track below the thumb a
    // page, and dragging the thumb to the bottom shows the last page.
    int32_t bar_x = wr[2] - 2 - 8;
    click_at(dlg, bar_x, wr[3] - 2 - 4);
    EXPECT_EQ(plat_EditFirstVisibleLine(edit), 1);
    click_at(dlg, bar_x, wr[3] - 2 - 30);
    EXPECT_EQ(plat_EditFirstVisibleLine(edit), 1 + page);
    key(dlg, VK_HOME);
    int32_t grip_y = wr[1] + 2 + 16 + 3;  // inside the thumb at the top of the track
    plat_PostMessage(dlg, WM_LBUTTONDOWN, MK_LBUTTON, (bar_x & 0xFFFF) | (grip_y << 16));
    plat_PostMessage(dlg, WM_MOUSEMOVE, MK_LBUTTON, (bar_x & 0xFFFF) | ((wr[3] + 50) << 16));
    pump(0);
    EXPECT_EQ(plat_EditFirstVisibleLine(edit), lines - page);
    plat_PostMessage(dlg, WM_MOUSEMOVE, MK_LBUTTON, (bar_x & 0xFFFF) | ((grip_y - 50) << 16));
    plat_PostMessage(dlg, WM_LBUTTONUP, 0, (bar_x & 0xFFFF) | ((grip_y - 50) << 16));
    pump(0);
    EXPECT_EQ(plat_EditFirstVisibleLine(edit), 0);
    // A multi-line read-only edit takes no typing.
    std::string before = plat_GetDlgItemText(dlg, 1020);
    plat_PostMessage(dlg, WM_CHAR, 'x', 1);
    pump(0);
    EXPECT_EQ(plat_GetDlgItemText(dlg, 1020), before);
}

TEST_F(DialogTest, AScrollBarControlTellsItsDialog) {
    start();
    PlatHandle dlg = plat_CreateDialog(kWelcome, 0, agree_proc, 0);
    PlatHandle sb = plat_GetDlgItem(dlg, 1040);
    PlatScrollInfo si;
    si.min = 0;
    si.max = 9;
    si.page = 2;
    si.pos = 20;
    plat_SetScrollInfo(sb, SB_CTL, si, true);
    EXPECT_EQ(plat_GetScrollPos(sb, SB_CTL), 8);  // the last position shows the last page
    EXPECT_EQ(plat_SetScrollPos(sb, SB_CTL, -3, true), 8);
    EXPECT_EQ(plat_GetScrollPos(sb, SB_CTL), 0);
    int32_t r[4];
    rect_of(sb, r);
    int32_t x = (r[0] + r[2]) / 2;
    click_at(dlg, x, r[1] + 3);  // the upper arrow
    click_at(dlg, x, r[3] - 3);  // the lower arrow
    ASSERT_EQ(g_seen.scrolls.size(), 4u);
    EXPECT_EQ(g_seen.scrolls[0], (uint32_t)SB_LINEUP);
    EXPECT_EQ(g_seen.scrolls[1], (uint32_t)SB_ENDSCROLL);
    EXPECT_EQ(g_seen.scrolls[2], (uint32_t)SB_LINEDOWN);
    EXPECT_EQ(g_seen.scrolls[3], (uint32_t)SB_ENDSCROLL);
    for (int32_t c : g_seen.scroll_ctl) EXPECT_EQ((PlatHandle)c, sb);
    // Dragging the thumb reports where it is; the dialog decides the position.
    g_seen.scrolls.clear();
    int32_t thumb_y = r[1] + 16 + 2;
    plat_PostMessage(dlg, WM_LBUTTONDOWN, MK_LBUTTON, (x & 0xFFFF) | (thumb_y << 16));
    plat_PostMessage(dlg, WM_MOUSEMOVE, MK_LBUTTON, (x & 0xFFFF) | ((r[3] + 40) << 16));
    plat_PostMessage(dlg, WM_LBUTTONUP, 0, (x & 0xFFFF) | ((r[3] + 40) << 16));
    pump(0);
    ASSERT_EQ(g_seen.scrolls.size(), 3u);
    EXPECT_EQ(g_seen.scrolls[0], (uint32_t)SB_THUMBTRACK | (8u << 16));
    EXPECT_EQ(g_seen.scrolls[1], (uint32_t)SB_THUMBPOSITION | (8u << 16));
    EXPECT_EQ(g_seen.scrolls[2], (uint32_t)SB_ENDSCROLL);
    EXPECT_EQ(plat_GetScrollPos(sb, SB_CTL), 0);
}

// A plain child window with both bars, as a browser's content window.
Seen g_content;
int32_t content_proc(const PlatMsg& m) {
    if (m.message == WM_VSCROLL || m.message == WM_HSCROLL) g_content.scrolls.push_back(m.message << 16 | (m.wParam & 0xFFFF));
    if (m.message == WM_SIZE) g_content.sizes++;
    if (m.message == WM_LBUTTONDOWN) g_content.commands.push_back((uint32_t)m.lParam);
    if (m.message == WM_TIMER) g_content.timers++;
    return plat_DefWindowProc(m);
}

TEST_F(DialogTest, AChildWindowWithItsOwnScrollBarsAndAStatusBar) {
    start();
    g_content = Seen{};
    ASSERT_TRUE(plat_RegisterClass("Frame", [](const PlatMsg& m) { return plat_DefWindowProc(m); }));
    ASSERT_TRUE(plat_RegisterClass("Content", content_proc));
    PlatHandle frame = plat_CreateWindow("Frame", "Browser - ", 0, 0, 400, 300);
    PlatHandle status = plat_CreateStatusBar(frame, "Ready", 1);
    ASSERT_NE(status, 0u);
    int32_t sr[4];
    rect_of(status, sr);
    EXPECT_EQ(sr[3], 300);  // along the bottom, the whole width
    EXPECT_EQ(sr[2] - sr[0], 400);
    EXPECT_EQ(plat_StatusGetText(status, 0), "Ready");
    PlatHandle content = plat_CreateChildWindow("Content", "CHILD", WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 0, 0, 400,
                                                sr[1], frame, 2);
    ASSERT_NE(content, 0u);
    int32_t c[4];
    plat_GetClientRect(content, c);
    EXPECT_EQ(c[2], 400);  // no bar until there is a range
    plat_SetScrollRange(content, SB_VERT, 0, 500, true);
    plat_GetClientRect(content, c);
    EXPECT_EQ(c[2], 400 - plat_GetSystemMetric(SM_CXVSCROLL));
    EXPECT_EQ(c[3], sr[1]);
    EXPECT_EQ(g_content.sizes, 1);  // the client area changed
    plat_SetScrollRange(content, SB_VERT, 0, 0, true);
    plat_GetClientRect(content, c);
    EXPECT_EQ(c[2], 400);

    plat_SetScrollRange(content, SB_VERT, 0, 500, true);
    click_at(frame, 400 - 8, sr[1] - 4);  // the lower arrow
    ASSERT_EQ(g_content.scrolls.size(), 2u);
    EXPECT_EQ(g_content.scrolls[0], (WM_VSCROLL << 16) | SB_LINEDOWN);
    EXPECT_EQ(g_content.scrolls[1], (WM_VSCROLL << 16) | SB_ENDSCROLL);
    // A click in the client area arrives in client coordinates.
    click_at(frame, 30, 40);
    ASSERT_EQ(g_content.commands.size(), 1u);
    EXPECT_EQ(g_content.commands[0], 30u | (40u << 16));

    int32_t parts[2] = {100, -1};
    ASSERT_TRUE(plat_StatusSetParts(status, parts, 2));
    ASSERT_TRUE(plat_StatusSetText(status, 1, "Loading: file://startup.htm"));
    EXPECT_EQ(plat_StatusGetText(status, 1), "Loading: file://startup.htm");
    EXPECT_FALSE(plat_StatusSetText(status, 2, "no such part"));

    // A window timer: one WM_TIMER waits at a time however long nobody pumps.
    ASSERT_TRUE(plat_SetTimer(content, 9, 100));
    plat_AdvanceClock(1000);
    pump(0);
    EXPECT_EQ(g_content.timers, 1);
    pump(300);
    EXPECT_EQ(g_content.timers, 4);
    ASSERT_TRUE(plat_KillTimer(content, 9));
    pump(300);
    EXPECT_EQ(g_content.timers, 4);
    EXPECT_FALSE(plat_KillTimer(content, 9));

    // Destroying the frame takes its children.
    plat_DestroyWindow(frame);
    EXPECT_FALSE(plat_IsWindow(content));
    EXPECT_FALSE(plat_IsWindow(status));
}

TEST_F(DialogTest, SingleLineEditAndComboBox) {
    start();
    static Seen notes;
    notes = Seen{};
    ASSERT_TRUE(plat_RegisterClass("Form", [](const PlatMsg& m) {
        if (m.message == WM_COMMAND) notes.commands.push_back(m.wParam);
        return plat_DefWindowProc(m);
    }));
    PlatHandle form = plat_CreateWindow("Form", "form", 0, 0, 300, 200);
    PlatHandle edit = plat_CreateChildWindow(PLAT_CLASS_EDIT, "ab", WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 120,
                                             22, form, 3);
    PlatHandle pass = plat_CreateChildWindow(PLAT_CLASS_EDIT, "", WS_VISIBLE | WS_BORDER | ES_PASSWORD, 10, 40, 120, 22,
                                             form, 4);
    PlatHandle combo = plat_CreateChildWindow(PLAT_CLASS_COMBOBOX, "", WS_VISIBLE | CBS_DROPDOWNLIST, 10, 70, 120,
                                              1000, form, 2);
    ASSERT_NE(edit, 0u);
    ASSERT_NE(combo, 0u);
    plat_EditSetLimit(edit, 5);
    plat_SetFocus(edit);
    for (char ch : std::string("cdefg")) plat_PostMessage(form, WM_CHAR, (uint8_t)ch, 1);
    pump(0);
    EXPECT_EQ(plat_GetWindowTitle(edit), "abcde");  // at most 5
    plat_PostMessage(form, WM_KEYDOWN, VK_LEFT, 0);
    plat_PostMessage(form, WM_KEYDOWN, VK_LEFT, 0);
    plat_PostMessage(form, WM_CHAR, 8, 1);  // backspace before the caret
    plat_PostMessage(form, WM_KEYDOWN, VK_DELETE, 0);
    plat_PostMessage(form, WM_CHAR, 'X', 1);
    pump(0);
    EXPECT_EQ(plat_GetWindowTitle(edit), "abXe");
    size_t changes = 0;
    for (uint32_t c : notes.commands)
        if (c == (3u | (EN_CHANGE << 16))) changes++;
    EXPECT_EQ(changes, 6u);

    // A password field keeps the text and shows stars.
    plat_SetFocus(pass);
    for (char ch : std::string("pw")) plat_PostMessage(form, WM_CHAR, (uint8_t)ch, 1);
    pump(0);
    EXPECT_EQ(plat_GetWindowTitle(pass), "pw");

    // The combo box is one field high whatever height it was made with.
    int32_t r[4];
    rect_of(combo, r);
    EXPECT_LT(r[3] - r[1], 40);
    EXPECT_EQ(plat_ComboAddString(combo, "Deathmatch"), 0);
    EXPECT_EQ(plat_ComboAddString(combo, "Capture the flag"), 1);
    EXPECT_EQ(plat_ComboAddString(combo, "Co-op"), 2);
    EXPECT_EQ(plat_ComboGetCurSel(combo), -1);
    ASSERT_TRUE(plat_ComboSetCurSel(combo, 0));
    EXPECT_FALSE(plat_ComboSetCurSel(combo, 3));
    EXPECT_EQ(plat_GetWindowTitle(combo), "Deathmatch");
    notes.commands.clear();
    // Open it, then click the third item of the list below it.
    click_at(form, (r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
    PlatTextMetrics tm;
    plat_GetTextMetrics(plat_DialogFont(), &tm);
    click_at(form, r[0] + 20, r[3] + 1 + 2 * tm.height + tm.height / 2);
    EXPECT_EQ(plat_ComboGetCurSel(combo), 2);
    EXPECT_EQ(plat_ComboGetItemText(combo, 2), "Co-op");
    ASSERT_EQ(notes.commands.size(), 1u);
    EXPECT_EQ(notes.commands[0], 2u | (CBN_SELCHANGE << 16));
    // Keys move the choice; opening and closing with no choice changes nothing.
    plat_PostMessage(form, WM_KEYDOWN, VK_UP, 0);
    pump(0);
    EXPECT_EQ(plat_ComboGetCurSel(combo), 1);
    click_at(form, (r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
    click_at(form, 280, 190);  // outside: closes
    EXPECT_EQ(plat_ComboGetCurSel(combo), 1);
    EXPECT_EQ(notes.commands.size(), 2u);
}

TEST_F(DialogTest, MessageBoxesTakeTheScriptsAnswersInOrder) {
    start("0 answer no\n0 answer ok\n0 answer yes\n");
    pump(0);
    // A Yes/No box skips the OK answer meant for an OK box; an OK box takes
    // only an OK.
    EXPECT_EQ(plat_MessageBoxEx(0, "Cancel?", "Wizard", MB_YESNO | MB_ICONWARNING), IDNO);
    EXPECT_EQ(plat_MessageBoxEx(0, "Again?", "Wizard", MB_YESNO), IDYES);
    EXPECT_EQ(plat_MessageBoxEx(0, "Done", "Wizard", MB_OK), IDOK);
    // With no answers left: the default button.
    EXPECT_EQ(plat_MessageBoxEx(0, "A", "Wizard", MB_YESNO), IDYES);
    EXPECT_EQ(plat_MessageBoxEx(0, "B", "Wizard", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(plat_MessageBoxEx(0, "C", "Wizard", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    // From another thread too.
    int32_t from_worker = 0;
    plat_QueueBoxAnswer(IDCANCEL);
    std::thread t([&] { from_worker = plat_MessageBoxEx(0, "D", "Wizard", MB_OKCANCEL); });
    t.join();
    EXPECT_EQ(from_worker, IDCANCEL);
    const std::vector<PlatBoxRecord>& log = plat_MessageBoxLog();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].text, "Cancel?");
    EXPECT_EQ(log[0].caption, "Wizard");
    EXPECT_EQ(log[0].type, (uint32_t)(MB_YESNO | MB_ICONWARNING));
    EXPECT_EQ(log[0].answer, IDNO);
    EXPECT_EQ(log[6].answer, IDCANCEL);
}

TEST(DialogScript, PressAndAnswerVerbs) {
    std::vector<PlatScriptEvent> ev;
    std::string err;
    ASSERT_TRUE(plat_ParseInputScript("1 press 1026\n2 answer yes\n3 answer cancel\n4 press 0xFFFF\n", &ev, &err)) << err;
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].verb, PlatScriptEvent::Press);
    EXPECT_EQ(ev[0].a, 1026u);
    EXPECT_EQ(ev[1].verb, PlatScriptEvent::Answer);
    EXPECT_EQ(ev[1].a, (uint32_t)IDYES);
    EXPECT_EQ(ev[2].a, (uint32_t)IDCANCEL);
    EXPECT_EQ(ev[3].a, 0xFFFFu);
    const struct {
        const char* script;
        const char* error;
    } bad[] = {
        {"1 press\n", "bad number"},
        {"1 press 65536\n", "bad number"},
        {"1 answer\n", "answer needs"},
        {"1 answer maybe\n", "answer needs"},
        {"1 answer yes no\n", "too many"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(plat_ParseInputScript(b.script, &ev, &err)) << b.script;
        EXPECT_NE(err.find(b.error), std::string::npos) << b.script << " -> " << err;
    }
}

TEST(Drawing, FontsAndTheirMetrics) {
    PlatFontId regular = plat_CreateFont("Times New Roman", -16, 400, false, false, false);
    PlatFontId again = plat_CreateFont("Times New Roman", -16, 400, false, false, false);
    PlatFontId bold = plat_CreateFont("Times New Roman", -16, 700, false, false, false);
    PlatFontId sans = plat_CreateFont("Arial", -16, 400, false, false, false);
    PlatFontId big = plat_CreateFont("Times New Roman", -32, 400, false, false, false);
    ASSERT_NE(regular, 0u);
    EXPECT_EQ(again, regular);  // the same font is made once
    EXPECT_NE(bold, regular);
    EXPECT_EQ(plat_CreateFont("Times New Roman", 5000, 400, false, false, false), 0u);
    const char text[] = "Hexmarrow lobby";
    int32_t w = 0, h = 0, wb = 0, ws = 0, wbig = 0;
    plat_GetTextExtent(regular, text, sizeof text - 1, &w, &h);
    plat_GetTextExtent(bold, text, sizeof text - 1, &wb, nullptr);
    plat_GetTextExtent(sans, text, sizeof text - 1, &ws, nullptr);
    plat_GetTextExtent(big, text, sizeof text - 1, &wbig, nullptr);
    EXPECT_GT(w, 0);
    EXPECT_GT(wb, w);  // bold is wider
    EXPECT_NE(ws, w);  // another face
    EXPECT_NEAR(wbig, 2 * w, w / 10);  // twice the size, give or take the rounding of each glyph
    // Widths add up: a run measures as the sum of its parts.
    int32_t a = 0, b = 0;
    plat_GetTextExtent(regular, "Hexmarrow", 9, &a, nullptr);
    plat_GetTextExtent(regular, " lobby", 6, &b, nullptr);
    EXPECT_EQ(a + b, w);
    int32_t zero = -1;
    plat_GetTextExtent(regular, "", 0, &zero, nullptr);
    EXPECT_EQ(zero, 0);
    PlatTextMetrics tm;
    ASSERT_TRUE(plat_GetTextMetrics(regular, &tm));
    EXPECT_EQ(h, tm.height);
    EXPECT_EQ(tm.height, tm.ascent + tm.descent);
    EXPECT_GE(tm.height, 16);  // the character height, plus the leading inside the cell
    EXPECT_EQ(tm.internal_leading, tm.height - 16);
    EXPECT_GT(tm.ave_char_width, 0);
    EXPECT_GE(tm.max_char_width, tm.ave_char_width);
    // A positive height asks for the cell.
    PlatFontId cell = plat_CreateFont("Times New Roman", 20, 400, false, false, false);
    PlatTextMetrics ctm;
    ASSERT_TRUE(plat_GetTextMetrics(cell, &ctm));
    EXPECT_NEAR(ctm.height, 20, 1);
    EXPECT_FALSE(plat_GetTextMetrics(0, &ctm));
}

TEST(Drawing, BlitsTextAndClipsIntoABitmap) {
    PlatBitmap target = plat_MakeBitmap32(8, 4);
    std::fill(target.rgb.begin(), target.rgb.end(), 0x00F0F0F0u);
    const uint8_t pal[768] = {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x0F, 0x0F, 0x0F};
    const uint8_t px[4] = {0, 1, 2, 1};
    PlatBitmap src = plat_MakeBitmap8(2, 2, px, pal);
    EXPECT_EQ(plat_BitmapPixel(src, 1, 0), 0xFF0000u);
    EXPECT_EQ(plat_BitmapPixel(src, 2, 0), 0u);  // outside
    PlatDC* dc = plat_CreateBitmapDC(&target);
    ASSERT_NE(dc, nullptr);
    plat_BitBlt(dc, 0, 0, 2, 2, src, 0, 0, SRCCOPY);
    plat_BitBlt(dc, 2, 0, 2, 2, src, 0, 0, SRCAND);
    plat_BitBlt(dc, 4, 0, 2, 2, src, 0, 0, SRCPAINT);
    plat_BitBlt(dc, 7, 3, 5, 5, src, 0, 0, SRCCOPY);  // mostly outside: only (7,3) is written
    plat_BitBlt(dc, -1, -1, 2, 2, src, 0, 0, 0x12345678);  // an unknown operation does nothing
    const uint32_t want[4][8] = {
        {0x000000, 0xFF0000, 0x000000, 0xF00000, 0xF0F0F0, 0xFFF0F0, 0xF0F0F0, 0xF0F0F0},
        {0x0F0F0F, 0xFF0000, 0x000000, 0xF00000, 0xFFFFFF, 0xFFF0F0, 0xF0F0F0, 0xF0F0F0},
        {0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 0xF0F0F0},
        {0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 0x000000},
    };
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++) EXPECT_EQ(target.rgb[(size_t)y * 8 + x], want[y][x]) << x << "," << y;
    plat_DeleteDC(dc);
    // An 8-bit bitmap cannot be drawn into.
    EXPECT_EQ(plat_CreateBitmapDC(&src), nullptr);

    // Text: opaque mode fills the cell, transparent leaves the background;
    // an underline runs under the text.
    PlatFontId font = plat_CreateFont("Arial", -20, 400, false, false, false);
    PlatFontId under = plat_CreateFont("Arial", -20, 400, false, true, false);
    PlatTextMetrics tm;
    ASSERT_TRUE(plat_GetTextMetrics(font, &tm));
    for (int mode : {PLAT_OPAQUE, PLAT_TRANSPARENT}) {
        PlatBitmap page = plat_MakeBitmap32(120, 40);
        PlatDC* d = plat_CreateBitmapDC(&page);
        plat_SelectFont(d, font);
        plat_SetTextColor(d, plat_RGB(0, 0, 255));
        plat_SetBkColor(d, plat_RGB(255, 255, 0));
        plat_SetBkMode(d, mode);
        plat_TextOut(d, 2, 2, "Join", 4);
        bool blue = false;
        for (uint32_t c : page.rgb) blue |= c == 0x0000FFu;
        EXPECT_TRUE(blue);
        EXPECT_EQ(page.rgb[(size_t)3 * 120 + 3] == 0xFFFF00u, mode == PLAT_OPAQUE);
        EXPECT_EQ(page.rgb[(size_t)30 * 120 + 100], 0u);  // outside the cell
        plat_DeleteDC(d);
    }
    PlatBitmap line = plat_MakeBitmap32(120, 40);
    PlatDC* d = plat_CreateBitmapDC(&line);
    plat_SelectFont(d, under);
    plat_SetTextColor(d, plat_RGB(255, 255, 255));
    plat_SetBkMode(d, PLAT_TRANSPARENT);
    plat_TextOut(d, 0, 0, "____ - ____", 11);
    int32_t row = tm.ascent + 1;
    int32_t lit = 0;
    for (int x = 0; x < 120; x++) lit += line.rgb[(size_t)row * 120 + x] == 0xFFFFFFu;
    int32_t wide = 0;
    plat_GetTextExtent(under, "____ - ____", 11, &wide, nullptr);
    EXPECT_EQ(lit, std::min(wide, 120));  // one unbroken line under all of it
    plat_DeleteDC(d);
}

TEST(Drawing, TextIsLaidOutInItsRectangle) {
    PlatFontId font = plat_CreateFont("Arial", -12, 400, false, false, false);
    PlatTextMetrics tm;
    ASSERT_TRUE(plat_GetTextMetrics(font, &tm));
    int32_t space = 0;
    plat_GetTextExtent(font, "Contacting update", 17, &space, nullptr);
    const struct {
        const char* text;
        uint32_t flags;
        int32_t width;
        int32_t lines;
    } rows[] = {
        {"Contacting update server.\n\nPlease wait.", DT_WORDBREAK, 400, 3},
        {"Contacting update server.\r\n\r\nPlease wait.", DT_WORDBREAK, 400, 3},
        {"Contacting update server.", DT_WORDBREAK, space + 2, 2},   // wrapped at the space
        {"Contacting update server.", 0, space + 2, 1},              // not without DT_WORDBREAK
        {"Contacting update server.", DT_SINGLELINE, 10, 1},
        {"Unbreakableverylongword", DT_WORDBREAK, 30, 0},            // cut where it must be: several lines
        {"", DT_WORDBREAK, 100, 1},
    };
    PlatBitmap page = plat_MakeBitmap32(400, 300);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        PlatDC* d = plat_CreateBitmapDC(&page);
        plat_SelectFont(d, font);
        int32_t rect[4] = {0, 0, r.width, 300};
        int32_t h = plat_DrawText(d, r.text, std::strlen(r.text), rect, r.flags);
        if (r.lines) {
            EXPECT_EQ(h, r.lines * tm.height);
        } else {
            EXPECT_GT(h, 2 * tm.height);
        }
        plat_DeleteDC(d);
    }
    // Tabs go to stops of eight average widths.
    PlatDC* d = plat_CreateBitmapDC(&page);
    std::fill(page.rgb.begin(), page.rgb.end(), 0u);
    plat_SelectFont(d, font);
    plat_SetTextColor(d, plat_RGB(255, 255, 255));
    plat_SetBkMode(d, PLAT_TRANSPARENT);
    int32_t rect[4] = {0, 0, 400, 300};
    plat_DrawText(d, "\tX", 2, rect, DT_EXPANDTABS | DT_SINGLELINE);
    int32_t first = -1;
    for (int x = 0; x < 400 && first < 0; x++)
        for (int y = 0; y < tm.height; y++)
            if (page.rgb[(size_t)y * 400 + x]) {
                first = x;
                break;
            }
    EXPECT_NEAR(first, 8 * tm.ave_char_width, 2);
    plat_DeleteDC(d);
}

bool updating() {
    const char* v = std::getenv("GYRFIN_UPDATE_GOLDEN");
    return v && *v && std::string(v) != "0";
}

TEST_F(DialogTest, TheWelcomePageLooksAsItDid) {
    start();
    PlatHandle dlg = plat_CreateDialog(kWelcome, 0, agree_proc, 0);
    ASSERT_NE(dlg, 0u);
    plat_SetPicture(plat_GetDlgItem(dlg, 106), &picture());
    plat_CheckRadioButton(dlg, 1022, 1023, 1022);
    plat_CheckDlgButton(dlg, 1030, true);
    plat_ProgressSetPos(plat_GetDlgItem(dlg, 1010), 40);
    plat_AnimateOpen(plat_GetDlgItem(dlg, 1019), &kClip);
    PlatScrollInfo si;
    si.max = 9;
    si.page = 3;
    si.pos = 4;
    plat_SetScrollInfo(plat_GetDlgItem(dlg, 1040), SB_CTL, si, true);
    plat_EnableWindow(plat_GetDlgItem(dlg, 1025), false);
    plat_SetFocus(plat_GetDlgItem(dlg, 1026));
    pump(0);
    PlatRgbFrame f;
    ASSERT_TRUE(plat_GetWindowFrame(dlg, &f));
    const std::string golden = std::string(GYRFIN_SOURCE_DIR) + "/tests/platform/golden/dialog_welcome.png";
    if (updating()) {
        ASSERT_TRUE(plat_WriteWindowPng(dlg, golden));
        return;
    }
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << "no picture " << golden << " (make it with GYRFIN_UPDATE_GOLDEN=1)";
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PlatRgbaImage img;
    std::string error;
    ASSERT_TRUE(plat_DecodePng(bytes, &img, &error)) << error;
    ASSERT_EQ(img.width, f.width);
    ASSERT_EQ(img.height, f.height);
    size_t differ = 0;
    for (size_t i = 0; i < f.pixels.size(); i++) {
        uint32_t want = ((uint32_t)img.rgba[i * 4] << 16) | ((uint32_t)img.rgba[i * 4 + 1] << 8) | img.rgba[i * 4 + 2];
        if (want != f.pixels[i]) differ++;
    }
    EXPECT_EQ(differ, 0u) << "pixels differ from " << golden;
    // The picture shows what the controls hold: the sky of the picture at
    // its top-left, the progress blocks filled to 40 %.
    PlatHandle pic = plat_GetDlgItem(dlg, 106);
    int32_t r[4];
    rect_of(pic, r);
    EXPECT_EQ(f.pixels[(size_t)r[1] * f.width + r[0]], plat_BitmapPixel(picture(), 0, 0));
    PlatHandle bar = plat_GetDlgItem(dlg, 1010);
    rect_of(bar, r);
    int32_t mid = (r[1] + r[3]) / 2, inner = r[2] - r[0] - 4;
    EXPECT_EQ(f.pixels[(size_t)mid * f.width + r[0] + 3], 0x000080u);
    EXPECT_NE(f.pixels[(size_t)mid * f.width + r[0] + 2 + inner * 6 / 10], 0x000080u);
}

// On a real screen: the sdl backend shows the dialog's picture, and the
// script's press reaches it.
void on_screen_main(void* arg) {
    setenv("DISPLAY", ((std::string*)arg)->c_str(), 1);
    PlatOptions o;
    o.headless = false;
    o.fast_clock = true;
    if (!plat_InitWith(o, "8 press 1\n")) {
        std::printf("no screen: %s\n", plat_LastError().c_str());
        std::fflush(stdout);
        std::_Exit(1);
    }
    PlatHandle dlg = plat_CreateDialog(kWelcome, 0, agree_proc, 0);
    DialogTest::pump(100);
    PlatRgbFrame f;
    bool framed = plat_GetWindowFrame(dlg, &f);
    std::printf("modeless %d %d %d\n", framed ? 1 : 0, f.width, f.height);
    plat_EndDialog(dlg, 0);
    DialogTest::pump(0);
    int32_t r = plat_DialogBox(kAgree, 0, agree_proc, 0);
    std::printf("modal %d %d\n", r, plat_IsWindow(dlg) ? 1 : 0);
    std::fflush(stdout);
    plat_Shutdown();
    std::_Exit(0);
}

TEST(DialogOnScreen, DialogsUnderAVirtualDisplay) {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb here";
    PlatChild x = plat_SpawnProcess({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                                    {}, "");
    ASSERT_GT(x.pid, 0);
    std::string number;
    ASSERT_TRUE(plat_ReadChildLine(x, 20000, &number)) << "Xvfb did not start";
    std::string display = ":" + number;
    PlatChild c = plat_ForkChild(on_screen_main, &display);
    ASSERT_GT(c.pid, 0);
    std::string line, all;
    std::string modeless, modal;
    while (plat_ReadChildLine(c, 30000, &line)) {
        all += line + "\n";
        if (line.rfind("modeless", 0) == 0) modeless = line;
        if (line.rfind("modal ", 0) == 0) modal = line;
    }
    PlatProcessResult r = plat_WaitProcess(c, 30000);
    plat_SignalProcess(x, SIGTERM);
    plat_WaitProcess(x, 10000);
    EXPECT_TRUE(r.exited && r.exit_code == 0) << all << r.output;
    int32_t size[4] = {0, 0, kWelcome.cx, kWelcome.cy};
    plat_DialogUnitsToPixels(kWelcome, size);
    EXPECT_EQ(modeless, "modeless 1 " + std::to_string(size[2]) + " " + std::to_string(size[3])) << all;
    EXPECT_EQ(modal, "modal 1 0") << all;
}

}  // namespace
