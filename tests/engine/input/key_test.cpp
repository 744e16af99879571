// The keyboard: key messages through the game's window procedure into the
// held tables and the event queue; the queue's order, full ring and lock;
// characters; Num Lock through the platform's keyboard state.
#include <gtest/gtest.h>

#include <vector>

#include "engine/input/key.h"
#include "platform/plat_input.h"
#include "tests/support/headless.h"

namespace {

// Most tests send real window messages, so the window procedure, the held tables and the queue are
// exercised together.
class KeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        key_Init();
    }
    void TearDown() override { test_Close(); }

    // The extended bit is first cleared and then set from ext, so the caller decides it whatever
    // plat_KeyLParam chooses for the key. That allows VK_UP to be sent both as the arrow and as
    // the keypad's 8.
    static int32_t data(uint32_t vk, bool ext, bool up) {
        int32_t d = plat_KeyLParam(vk, up, false) & ~KF_EXTENDED_BIT;
        return ext ? d | KF_EXTENDED_BIT : d;
    }
    static void down(uint32_t vk, bool ext = false) {
        plat_SendMessage(SysMgr.main_window, WM_KEYDOWN, vk, data(vk, ext, false));
    }
    static void up(uint32_t vk, bool ext = false) {
        plat_SendMessage(SysMgr.main_window, WM_KEYUP, vk, data(vk, ext, true));
    }
    static void chr(uint32_t c) { plat_SendMessage(SysMgr.main_window, WM_CHAR, c, 1); }
    // Reads until the zero event that stands for an empty queue, so a later call returns just the
    // newer events.
    static std::vector<KeyEvent> drain() {
        std::vector<KeyEvent> v;
        while (KeyEvent e = key_GetEvent()) v.push_back(e);
        return v;
    }
};

// A code is the virtual key with 0x80 for extended, 0x100 for Shift and 0x400 for Ctrl laid over
// it. Right Ctrl is 0x11 | 0x80 | 0x400 = 0x491. A modifier's own press already carries its flag,
// so the held table must be updated before the event is built.
TEST_F(KeyTest, MessagesSetHeldTablesAndEventFlags) {
    enum Kind { Down, Up };
    struct Step {
        Kind kind;
        uint32_t vk;
        bool ext;
    };
    // The two tables are checked apart: ext_table picks the one for extended keys. Right Ctrl is
    // the case that must appear in both.
    struct Held {
        bool ext_table;
        uint32_t index;
        uint8_t value;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<uint32_t> codes;  // virtual key with the flags laid over it
        std::vector<Held> held;
    } cases[] = {
        {"left Ctrl then A",
         {{Down, VK_CONTROL, false}, {Down, 'A', false}},
         {0x411, 0x441},
         {{false, VK_CONTROL, 1}, {false, 'A', 1}, {true, VK_CONTROL, 0}}},
        {"right Ctrl holds both Ctrl entries",
         {{Down, VK_CONTROL, true}},
         {0x491},
         {{true, VK_CONTROL, 1}, {false, VK_CONTROL, 1}}},
        {"right Ctrl up clears both",
         {{Down, VK_CONTROL, true}, {Up, VK_CONTROL, true}, {Down, 'B', false}},
         {0x491, 0x42},
         {{true, VK_CONTROL, 0}, {false, VK_CONTROL, 0}}},
        {"arrow is extended only",
         {{Down, VK_UP, true}},
         {0xA6},
         {{true, VK_UP, 1}, {false, VK_UP, 0}}},
        {"keypad 8 without Num Lock is the plain Up",
         {{Down, VK_UP, false}},
         {0x26},
         {{false, VK_UP, 1}, {true, VK_UP, 0}}},
        {"Shift and Ctrl add up",
         {{Down, VK_SHIFT, false}, {Down, VK_CONTROL, false}, {Down, VK_BACK, false}},
         {0x110, 0x511, 0x508},
         {}},
        {"code 0xBA keeps its own entry",
         {{Down, 0xBA, false}},
         {0xBA},
         {{false, 0xBA, 1}, {false, 0x3A, 0}}},
        // Codes of 128 and above must not alias lower ones.
        {"held Scroll Lock is not Ctrl",
         {{Down, VK_SCROLL, false}, {Down, 'V', false}},
         {0x91, 0x56},
         {{false, VK_SCROLL, 1}, {false, VK_CONTROL, 0}}},
        {"Scroll Lock up leaves a real Ctrl held",
         {{Down, VK_CONTROL, false}, {Down, VK_SCROLL, false}, {Up, VK_SCROLL, false}, {Down, 'V', false}},
         {0x411, 0x491, 0x456},
         {{false, VK_CONTROL, 1}}},
        {"Num Lock is not Shift",
         {{Down, VK_NUMLOCK, true}, {Down, 'T', false}},
         {0x90 | 0x80, 0x54},
         {{true, VK_NUMLOCK, 1}, {false, VK_SHIFT, 0}}},
        {"key up queues nothing",
         {{Down, 'A', false}, {Up, 'A', false}},
         {0x41},
         {{false, 'A', 0}}},
    };
    for (const Case& c : cases) {
        // Several cases end with keys still held. Without a fresh start their Ctrl or Shift flag
        // would show up in the codes of the next case.
        key_Init();
        for (const Step& s : c.steps) (s.kind == Down ? down : up)(s.vk, s.ext);
        std::vector<uint32_t> got;
        for (KeyEvent e : drain()) got.push_back(key_EventCode(e));
        EXPECT_EQ(got, c.codes) << c.name;
        for (const Held& h : c.held) {
            const uint8_t* table = h.ext_table ? Keyboard.ext_key_down : Keyboard.key_down;
            EXPECT_EQ(table[h.index], h.value) << c.name << ": entry 0x" << std::hex << h.index;
        }
    }
}

// An event holds the virtual key in its low byte, the character in the next byte and the flags in
// the upper half. The first one here is 0xBA | 0x3B << 8 = 0x3BBA.
TEST_F(KeyTest, EventKeepsWholeVirtualKeyAndCharacter) {
    down(0xBA);
    chr(';');
    down('A');
    chr('a');
    std::vector<KeyEvent> got = drain();
    // Four messages make two events, because a character is filled into the event of its press and
    // does not queue one of its own.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], 0xBAu | (uint32_t)';' << 8);
    EXPECT_EQ(key_EventVirtualKey(got[1]), 65u);
    EXPECT_EQ(key_EventChar(got[1]), 97u);
    EXPECT_EQ(key_EventFlags(got[1]), 0u);
}

TEST_F(KeyTest, CharacterGoesOnlyToThePressThatQueuedIt) {
    // Before any event the character has nowhere to go.
    chr('x');
    EXPECT_EQ(key_GetEvent(), 0u);
    // A press while the queue is locked queues nothing, and its character
    // does not land on the unread event queued before the lock.
    down('A');
    chr('a');
    // The unread event of A is still the newest in the queue. If the locked press did not cut the
    // link to it, the b would overwrite its a.
    key_SetQueueLock(1);
    down('B');
    chr('b');
    key_SetQueueLock(0);
    std::vector<KeyEvent> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(key_EventChar(got[0]), (uint32_t)'a');
    EXPECT_EQ(Keyboard.key_down['B'], 1) << "a locked queue still follows the held keys";
}

TEST_F(KeyTest, QueueKeepsOrderAcrossTheWrap) {
    // Reading as we go: the ring wraps many times and nothing is lost.
    uint32_t next_expected = 0;
    for (uint32_t i = 0; i < 1000; i++) {
        // The queue is emptied after every third push, so it stays nearly empty while its
        // positions travel round. A thousand pushes go round a ring of 128 seven times and start
        // an eighth.
        key_PushEvent(0x30 + i % 64, 0);
        if (i % 3 == 2) {
            while (KeyEvent e = key_GetEvent()) {
                EXPECT_EQ(key_EventVirtualKey(e), 0x30 + next_expected % 64) << next_expected;
                next_expected++;
            }
        }
    }
    // The last push, i = 999, falls just after the emptying at 998, so one event is still waiting
    // here.
    while (KeyEvent e = key_GetEvent()) {
        EXPECT_EQ(key_EventVirtualKey(e), 0x30 + next_expected % 64);
        next_expected++;
    }
    // The order alone would not show events missing at the end; the total does.
    EXPECT_EQ(next_expected, 1000u);
}

TEST_F(KeyTest, FullQueueKeepsItsEventsAndDropsTheNewOne) {
    // One slot has to stay free to tell a full ring from an empty one, so 127 events fit. The
    // codes begin at 1 because a zero event would end the drain early.
    for (uint32_t i = 0; i < 127; i++) key_PushEvent(i + 1, 0);
    // The 128th unread press would make the ring read as empty.
    down('Z');
    chr('z');  // the dropped press's character must not land on event 127
    std::vector<KeyEvent> got = drain();
    ASSERT_EQ(got.size(), 127u);
    // Compares whole events, so a stray character or flag on any of them, above all on the last,
    // would show.
    for (uint32_t i = 0; i < 127; i++) EXPECT_EQ(got[i], i + 1) << i;
    EXPECT_EQ(Keyboard.key_down['Z'], 1);
    // Once read, the queue takes presses again.
    down('Y');
    EXPECT_EQ(key_EventCode(key_GetEvent()), (uint32_t)'Y');
}

TEST_F(KeyTest, FlushEmptiesQueueAndKillFocusClearsHeldKeys) {
    down(VK_CONTROL);
    down(VK_LEFT, true);
    down('Q');
    // Losing the focus must let go of the keys, since their key-up messages go to another window
    // and they would stay held.
    plat_SendMessage(SysMgr.main_window, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(Keyboard.key_down[VK_CONTROL], 0);
    EXPECT_EQ(Keyboard.key_down['Q'], 0);
    EXPECT_EQ(Keyboard.ext_key_down[VK_LEFT], 0);
    // The queue survives the focus change...
    EXPECT_EQ(key_EventCode(key_GetEvent()), 0x411u);
    // ...and a flush empties it.
    key_FlushEvents();
    EXPECT_EQ(key_GetEvent(), 0u);
    down('R');  // no Ctrl after the focus loss
    EXPECT_EQ(key_EventCode(key_GetEvent()), (uint32_t)'R');
}

// Keys pressed with Alt arrive as WM_SYSKEYDOWN and must be handled like the others. Alt adds no
// flag to the code: X comes out as plain 0x58, unlike a key pressed with Ctrl or Shift.
TEST_F(KeyTest, SystemKeysReachTheQueueToo) {
    int32_t alt = plat_KeyLParam('X', false, true);
    plat_SendMessage(SysMgr.main_window, WM_SYSKEYDOWN, VK_MENU, plat_KeyLParam(VK_MENU, false, true));
    plat_SendMessage(SysMgr.main_window, WM_SYSKEYDOWN, 'X', alt);
    EXPECT_EQ(Keyboard.key_down[VK_MENU], 1);
    plat_SendMessage(SysMgr.main_window, WM_SYSKEYUP, VK_MENU, plat_KeyLParam(VK_MENU, true, true));
    EXPECT_EQ(Keyboard.key_down[VK_MENU], 0);
    std::vector<uint32_t> got;
    for (KeyEvent e : drain()) got.push_back(key_EventCode(e));
    EXPECT_EQ(got, (std::vector<uint32_t>{VK_MENU, 'X'}));
}

TEST_F(KeyTest, NumLockIsWrittenIntoTheKeyboardState) {
    uint8_t keys[256];
    ASSERT_TRUE(plat_GetKeyboardState(keys));
    // Every byte gets its own index as its value, so a write to a wrong place or a reset of the
    // whole block would be seen. The Num Lock byte alone may change, from 0x90 to 0.
    for (int i = 0; i < 256; i++) keys[i] = (uint8_t)i;
    ASSERT_TRUE(plat_SetKeyboardState(keys));
    EXPECT_EQ(key_SetNumLock(0), 1);
    uint8_t after[256];
    ASSERT_TRUE(plat_GetKeyboardState(after));
    for (int i = 0; i < 256; i++) EXPECT_EQ(after[i], i == VK_NUMLOCK ? 0 : i) << i;
    // The result is 1 again, as it was for switching off: it reports success, not the state that
    // was set or the one before.
    EXPECT_EQ(key_SetNumLock(1), 1);
    ASSERT_TRUE(plat_GetKeyboardState(after));
    EXPECT_EQ(after[VK_NUMLOCK], 1);
}

// Without the fixture no window is opened, and the shutdown makes sure that no platform state is
// left. The call must then return 0.
TEST(KeyNumLock, FailsWithoutAKeyboardState) {
    plat_Shutdown();
    EXPECT_EQ(key_SetNumLock(0), 0);
}

TEST_F(KeyTest, ScriptedKeysAndCharactersArriveAsSent) {
    // The script is handed over when the window is opened, so the window from SetUp has to be
    // closed first.
    test_Close();
    // A headless game driven by an input script sees exactly its key
    // events and characters.
    ASSERT_TRUE(test_OpenGameWindow("1 key 0x41\n1 char 0x61\n"
                                    "2 down 0x11\n2 key 0x56\n2 char 0x16\n2 up 0x11\n"
                                    "3 key 0x26\n3 key 0xBF\n3 char 0x2F\n"
                                    "4 down 0x10\n4 key 0x09\n4 up 0x10\n"
                                    "5 key 0x1B\n5 char 0x1B\n"));
    key_Init();
    test_StartClock();
    std::vector<KeyEvent> got;
    // The script ends at tick 5; eight rounds leave room for its last messages to arrive. The
    // clock is moved before each pump so that the events that have come due are delivered in it.
    for (int tick = 0; tick < 8; tick++) {
        plat_AdvanceClock(25);
        sys_PumpMessages();
        while (KeyEvent e = key_GetEvent()) got.push_back(e);
    }
    // Builds the raw event as the queue stores it, with the flags moved into the upper half:
    // Ctrl's 0x400 becomes 0x04000000.
    auto ev = [](uint32_t vk, uint32_t c, uint32_t flags) { return vk | c << 8 | flags << 16; };
    // The ups queue nothing, so eight events remain. Ctrl and Shift are sent as their own presses
    // and mark the keys that follow until released. The character of Ctrl+V is the control code
    // 0x16, and the arrow comes with the extended flag.
    std::vector<KeyEvent> want = {
        ev('A', 'a', 0),         ev(VK_CONTROL, 0, 0x400), ev('V', 0x16, 0x400), ev(VK_UP, 0, 0x80),
        ev(0xBF, '/', 0),        ev(VK_SHIFT, 0, 0x100),   ev(VK_TAB, 0, 0x100), ev(VK_ESCAPE, 27, 0),
    };
    EXPECT_EQ(got, want);
}

}  // namespace
