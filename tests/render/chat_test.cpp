// The chat line: the word filter's squeezing and its word list (the list
// the game ships, blocking across case, punctuation and doubled letters,
// and never reading past a 128-byte field); the exact phrases that run as
// commands and only for the game they belong to; the page's editing,
// its length limit and what Enter sends; and its golden frame.
#include "render/chat.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/campaign.h"
#include "sim/dcb.h"
#include "sim/player.h"
#include "platform/plat_session.h"
#include "tests/render/page_fixture.h"
#include "tests/support/scratch.h"

namespace page_test {
namespace {

// Checks chat from the inside out: text squeezing and word matching on plain strings, then the
// page driven by key presses, then whole programs talking over a local connection. Page tests type
// a line and read the outcome from the send queue, the HUD messages and the game record. The last
// test can only see the traces the programs write, where a message appears as a length and a hash.
// The word list is global and stays loaded, so each filter test sets its own before asking.
std::string Squeeze(const std::string& text) {
    char out[256];
    chat_SqueezeText(text.c_str(), text.size() + 1, out, sizeof out);
    return out;
}

// A letter is compared with the last one kept before its case is changed, which is why "aA" stays
// two letters. Skipped characters do not reset that comparison, so "b.b" gives a single B.
TEST(ChatFilter, SqueezingKeepsLettersOnceInARowAndUpperCasesThem) {
    struct Case {
        const char* text;
        const char* squeezed;
    } cases[] = {
        {"b.b", "B"},                      // punctuation between does not part two letters
        {"aA", "AA"},                      // a repeat is the same letter in the same case
        {"Hello, World", "HELOWORLD"},
        {"1 2 3 ...", ""},
        {"", ""},
        {"zzz top", "ZTOP"},
        {"\xE9t\xE9", "\xC9T\xC9"},        // accented letters are letters too
    };
    for (const Case& c : cases) EXPECT_EQ(Squeeze(c.text), c.squeezed) << c.text;
    // At most 255 letters are taken, the output always ends.
    std::string alternating;
    // Two alternating letters never repeat in a row, so nothing is squeezed out and only the limit
    // can shorten the 400 characters.
    for (int i = 0; i < 400; i++) alternating += (i & 1) ? 'a' : 'b';
    EXPECT_EQ(Squeeze(alternating).size(), 255u);
    char small[4];
    // Four bytes hold three letters and the end mark; the result counts the letters only.
    EXPECT_EQ(chat_SqueezeText("abcdef", 7, small, sizeof small), 3u);
    EXPECT_STREQ(small, "ABC");
}

// The shipped list is read from the game's archive, so this group needs the page fixture, while
// the other filter tests pass their lists in as text.
class ChatFilterList : public PageFixture {};

TEST_F(ChatFilterList, TheShippedListBlocksAcrossCasePunctuationAndDoubledLetters) {
    // Stops here on failure, because the rows below say nothing when no list is loaded.
    ASSERT_TRUE(chat_LoadWordFilter()) << CHAT_WORD_FILE << " is in the archive";
    // The texts carry the sender's prefix as a sent line does, and the unblocked rows show that
    // the prefix alone does not trigger a match.
    struct Case {
        const char* text;
        bool blocked;
    } cases[] = {
        {"ALPHA ONE ~0- nice shot", false},
        {"ALPHA ONE ~0- check six, bandit low", false},
        {"ALPHA ONE ~0- shoot him", false},
        {"ALPHA ONE ~0- shift left", false},
        {"ALPHA ONE ~0- fuck", true},
        {"ALPHA ONE ~0- FuCk", true},
        {"ALPHA ONE ~0- f.u.c.k", true},
        {"ALPHA ONE ~0- f u c k", true},
        {"ALPHA ONE ~0- f1u2c3k", true},
        {"ALPHA ONE ~0- fuuuuuck", true},
        {"ALPHA ONE ~0- sssshhiiit", true},
        {"ALPHA ONE ~0- bullshit", true},     // inside a word
        {"ALPHA ONE ~0- you a-s-s-hole", true},
        {"ALPHA ONE ~0- son of a b!tch", false},  // '!' is no letter: "BTCH"
        {"ALPHA ONE ~0- BITCH", true},
        {"ALPHA ONE ~0- cunt", true},
    };
    for (const Case& c : cases) EXPECT_EQ(chat_IsBlocked(c.text), c.blocked) << c.text;
}

TEST(ChatFilter, ALoadedListIsSqueezedAndSkipsCommentsAndBlankLines) {
    // Mixes both line endings, a comment, an empty line and one of spaces only, and ends without a
    // line break: three words count. They are squeezed like the text, so "BaLLoon" is stored as
    // BALON and is found in REDBALON.
    const std::string list = "# words\r\n\r\nspoon\r\nBaLLoon\n  \nKnife";
    EXPECT_EQ(chat_SetWordFilter(list.data(), list.size()), 3u);
    EXPECT_TRUE(chat_FindBlockedWord("ASPONFUL"));   // "spoon" squeezed
    EXPECT_TRUE(chat_FindBlockedWord("REDBALON"));   // "BaLLoon" squeezed
    EXPECT_TRUE(chat_IsBlocked("nice knife work"));
    EXPECT_FALSE(chat_FindBlockedWord("SPO"));        // no more than the word's start
    EXPECT_FALSE(chat_IsBlocked("check six"));
    // The size given is the end, whatever follows.
    EXPECT_EQ(chat_SetWordFilter("one\ntwo\nthree", 7), 2u);
    EXPECT_FALSE(chat_IsBlocked("three"));
    EXPECT_EQ(chat_SetWordFilter("", 0), 0u);
    EXPECT_FALSE(chat_IsBlocked("one"));
}

TEST(ChatFilter, AnUnendedFieldIsReadNoFurtherThanItsSize) {
    const std::string list = "target";
    chat_SetWordFilter(list.data(), list.size());
    // 128 bytes with no end, a word right behind them: ASan stops a read past
    // the block, and the word behind it is not seen.
    std::vector<char> field(CHAT_LINE_SIZE, 'x');
    EXPECT_FALSE(chat_IsBlocked(field.data()));
    std::vector<char> longer(CHAT_LINE_SIZE + 8, 'x');
    std::memcpy(longer.data() + CHAT_LINE_SIZE, "target", 6);
    EXPECT_FALSE(chat_IsBlocked(longer.data()));
    // Moves the word into the last six bytes of the field, which shows that the limit does not cut
    // the search short either.
    std::memcpy(longer.data() + CHAT_LINE_SIZE - 6, "target", 6);
    EXPECT_TRUE(chat_IsBlocked(longer.data()));
    EXPECT_FALSE(chat_IsBlocked(nullptr));
}

// ---- Commands and the page -------------------------------------------------------------------------

class ChatPage : public PageFixture {
protected:
    // Level.player has to be a complete player record that points to its pool, so both live in the
    // fixture as long as the test does.
    DcbPool pool{};
    DcbPlayer air{};
    void SetUp() override {
        PageFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be asked
        // for here before building on it.
        if (HasFatalFailure()) return;
        ASSERT_EQ(DllList_Create(sizeof(ClientEvent), CLIENT_EVENT_POOL, &Client.event_pool), 1);
        std::snprintf(Settings.player_name, sizeof Settings.player_name, "%s", "ALPHA ONE");
        OwnAircraft = OwnAircraftState{};
        pool.record_size = sizeof(DcbPlayer);
        air.pool = &pool;
        Level.player = &air;
        // Makes the answer to "fast lane" the same on every machine; the toggle test turns it on
        // itself.
        SysMgr.has_mmx = 0;
    }
    void TearDown() override {
        OwnAircraft = OwnAircraftState{};
        PageFixture::TearDown();
    }
    // Walks the messages waiting to be sent and keeps the chat ones, whose text starts at byte 12
    // and whose team is at byte 8. With several messages team holds that of the last one, and
    // without a message it is left untouched.
    std::vector<std::string> Sent(uint32_t* team = nullptr) const {
        std::vector<std::string> out;
        for (const DllElement* e = Client.send_queue ? &Client.send_queue->link : nullptr; e; e = e->next) {
            // The list links elements through the link at the start of each event, which is what
            // makes this cast from element to event valid.
            const ClientEvent* m = reinterpret_cast<const ClientEvent*>(e);
            if (proto_U16(m->message, 0) != MSG_CHAT) continue;
            out.emplace_back(reinterpret_cast<const char*>(m->message + 12));
            if (team) *team = proto_U16(m->message, 8);
        }
        return out;
    }
    // T (or Shift+T), the page drawn once, the text typed, then Enter.
    void Say(const std::string& text, bool squadron = false) {
        Press('T', squadron ? 'T' : 't', squadron ? (uint32_t)KEY_FLAG_SHIFT : 0u);
        ASSERT_TRUE(FlightDisplay_PageIs(PAGE_CHAT));
        // The page ignores characters until it has been drawn once, so without this call the whole
        // text would be lost.
        DrawPage();
        for (char c : text) Type(c);
        Press(VK_RETURN, 13);
    }
    // Forgets the queued messages: a fresh pool.
    void Drain() {
        // The queued events belong to the old pool, so the queue must let go of them before a new
        // pool replaces it.
        Client.send_queue = nullptr;
        ASSERT_EQ(DllList_Create(sizeof(ClientEvent), CLIENT_EVENT_POOL, &Client.event_pool), 1);
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < HudRepeater.count; i++) out.emplace_back(HudRepeater.lines[i]);
        return out;
    }
};

// A command phrase is never sent as chat, even in a network game where it has no effect. The match
// is exact: a capital letter or a trailing space makes it ordinary text, which goes out in a
// network game and nowhere in single player.
TEST_F(ChatPage, PhrasesRunExactlyAndOnlyInTheGameTheyBelongTo) {
    struct Case {
        const char* line;
        bool single_player;
        bool command;                         // not sent in multiplayer
        std::vector<std::string> messages;    // on the HUD, in order
        uint32_t invulnerable, cant_be_hit, outcome;
    } cases[] = {
        {"green hills bend away", true, true, {"~5Invulnerable: ON"}, 1, 0, 0},
        {"green hills bend away", false, true, {}, 0, 0, 0},
        {"Green hills bend away", false, false, {}, 0, 0, 0},
        {"green hills bend away ", true, false, {}, 0, 0, 0},
        {"pale moons drift along", true, true, {"~5Can't be hit: ON"}, 0, 1, 0},
        {"pale moons drift along", false, true, {}, 0, 0, 0},
        {"sun melts the snow", true, true, {"~5Thou is healed"}, 0, 0, 0},
        {"sun melts the snow", false, true, {}, 0, 0, 0},
        {"fast lane", false, true, {"~5No MMX on this machine"}, 0, 0, 0},
        {"we've got it made", true, true, {}, 0, 0, OUTCOME_SUCCESS},
        {"we've got it made", false, true, {}, 0, 0, 0},
        {"you're early", false, true, {}, 0, 0, 0},
        {"hush now", false, true, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.single_player ? " (single player)" : " (network)"));
        Game = GameRecord{};
        // Clearing the game record also dropped its text table, so it is loaded again for each
        // row.
        Game.text_table = StrTab_Load("Q47GAME.BIN");
        GameMode.single_player = c.single_player;
        // Both entries start damaged, so the healing phrase has something to clear and the other
        // rows show that they leave damage alone.
        OwnAircraft.damage[3] = OwnAircraft.damage[13] = 1;
        hudrep_Clear();
        Drain();
        Say(c.line);
        EXPECT_FALSE(FlightDisplay.page) << "Enter closes the page";
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(Game.cheat_invulnerable, c.invulnerable);
        EXPECT_EQ(Game.cheat_cant_be_hit, c.cant_be_hit);
        EXPECT_EQ(Game.outcome, c.outcome);
        EXPECT_EQ(Game.mission_won, c.outcome ? 1u : 0u);
        const bool healed = std::string(c.line) == "sun melts the snow" && c.single_player;
        EXPECT_EQ(OwnAircraft.damage[3], healed ? 0u : 1u);
        EXPECT_EQ(OwnAircraft.damage[13], healed ? 0u : 1u);
        std::vector<std::string> sent = Sent();
        // Exactly one message goes out for ordinary text in a network game, none in the other
        // combinations.
        const size_t expected = (!c.command && !c.single_player) ? 1 : 0;
        ASSERT_EQ(sent.size(), expected);
        if (expected) {
            EXPECT_EQ(sent.back(), std::string("ALPHA ONE ~0- ") + c.line);
        }
    }
}

TEST_F(ChatPage, TheInvulnerableToggleAlternatesAndFastLaneSwitchesTheSpans) {
    GameMode.single_player = 1;
    for (const char* want : {"~5Invulnerable: ON", "~5Invulnerable: OFF", "~5Invulnerable: ON"}) {
        hudrep_Clear();
        EXPECT_TRUE(chat_RunCommand("green hills bend away"));
        EXPECT_EQ(Messages(), std::vector<std::string>{want});
    }
    // With MMX reported present the phrase toggles instead of refusing. The first answer is OFF,
    // so the setting was on, and four rounds leave it as it was found.
    SysMgr.has_mmx = 1;
    for (const char* want : {"~5MMX: OFF", "~5MMX: ON", "~5MMX: OFF", "~5MMX: ON"}) {
        hudrep_Clear();
        EXPECT_TRUE(chat_RunCommand("fast lane"));
        EXPECT_EQ(Messages(), std::vector<std::string>{want});
    }
    EXPECT_FALSE(chat_RunCommand("fast lane."));
    EXPECT_FALSE(chat_RunCommand(""));
    EXPECT_FALSE(chat_RunCommand(nullptr));
}

TEST_F(ChatPage, TheOpeningKeyIsNotTypedAndEscapeSendsNothing) {
    GameMode.single_player = 0;
    Press('T', 't');
    ASSERT_TRUE(FlightDisplay_PageIs(PAGE_CHAT));
    Type('x');  // before the first draw: not part of the line
    EXPECT_STREQ(ChatLine.text, "");
    DrawPage();
    EXPECT_EQ(ChatLine.active, 1);
    for (char c : std::string("hello")) Type(c);
    Press(VK_BACK, 8);
    Press(VK_TAB, 9);
    EXPECT_STREQ(ChatLine.text, "hell");
    // Five presses for four letters, so the last one meets an empty line.
    Press(VK_BACK, 8), Press(VK_BACK, 8), Press(VK_BACK, 8), Press(VK_BACK, 8), Press(VK_BACK, 8);
    EXPECT_STREQ(ChatLine.text, "") << "backspace on an empty line does nothing";
    Type('o'), Type('k');
    Press(VK_ESCAPE, 27);
    EXPECT_FALSE(FlightDisplay.page);
    EXPECT_EQ(ChatLine.active, 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_STREQ(ChatLine.text, "ok") << "the text stays until the page opens again";
    Press('T', 't');
    EXPECT_STREQ(ChatLine.text, "");
}

// The sent line holds 127 characters. The name takes 20 and the " ~0- " after it 5, which leaves
// 102 to type; the squadron form spends 8 more and leaves 94.
TEST_F(ChatPage, TheLineStopsWhereTheSentLineWouldPassItsLength) {
    GameMode.single_player = 0;
    std::snprintf(Settings.player_name, sizeof Settings.player_name, "%s", "ABCDEFGHIJKLMNOPQRST");  // 20 characters
    struct Case {
        bool squadron;
        size_t typed;  // of narrow characters
        uint32_t team;
    } cases[] = {{false, 102, 0}, {true, 94, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.squadron ? "squadron" : "everybody");
        Drain();
        // Dots are narrow enough for the character limit to be reached before the pixel limit.
        Say(std::string(150, '.'), c.squadron);
        // Neither expected team is 99, so a value that was never filled in cannot pass.
        uint32_t team = 99;
        std::vector<std::string> sent = Sent(&team);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(std::strlen(ChatLine.text), c.typed);
        EXPECT_EQ(sent[0].size(), 127u) << "the longest line the message holds: " << sent[0];
        EXPECT_EQ(team, c.team);
    }
    // Wide characters stop it sooner: at the 620 pixels of the line.
    Drain();
    Say(std::string(150, 'W'));
    ASSERT_EQ(Sent().size(), 1u);
    const size_t typed = std::strlen(ChatLine.text);
    EXPECT_LT(typed, 102u);
    // The last character was taken while the line was still narrower.
    const std::string line = Sent()[0];
    // The width is tested before a character is added, so the line may pass 620 pixels by its last
    // character but not by more.
    EXPECT_LT(Font_TextWidth(line.substr(0, line.size() - 1).c_str(), &FlightFonts[LFONT_KEY11]), 620);
    EXPECT_GE(Font_TextWidth(line.c_str(), &FlightFonts[LFONT_KEY11]), 620);
}

// The name field is filled to its last byte, so the formatter has to stop at the field's size and
// not at an end mark. The second call limits the output instead: 16 bytes give 15 characters and
// the end.
TEST_F(ChatPage, ALongPilotNameIsCutToItsField) {
    std::memset(Settings.player_name, 'N', sizeof Settings.player_name);  // no end in the field
    char line[256];
    Chat_FormatLine("hi", 0, line, sizeof line);
    EXPECT_EQ(std::string(line), std::string(sizeof Settings.player_name - 1, 'N') + " ~0- hi");
    Chat_FormatLine("hi", 1, line, 16);
    EXPECT_EQ(std::strlen(line), 15u);
}

TEST_F(ChatPage, GoldenFrameOfTheSquadronLine) {
    GameMode.single_player = 0;
    Press('T', 'T', KEY_FLAG_SHIFT);
    DrawPage();
    for (char c : std::string("Bandits at angels 12, follow me in")) Type(c);
    // The first draw made the page accept characters; this second one puts the typed text into the
    // frame that is compared.
    DrawPage();
    Compare("chat");
    Press(VK_ESCAPE, 27);
    EXPECT_FALSE(FlightDisplay.page);
}

// ---- Two pilots talking through a dedicated server ------------------------------------------------
//
// Real programs: a dedicated server and two clients, each in a copy of the
// game folder. ALPHA ONE types two lines on the chat page; the trace of
// each pilot's head-up messages shows what reached whom.

struct Pilot {
    // One running program with its own folder. The thread uses dir and writes result, so a Pilot
    // must stay in place while it runs, and the destructor joins before the members go; destroying
    // a thread that is still joinable would also end the test program.
    ScratchDir dir;
    std::string name;
    PlatProcessResult result;
    std::thread thread;
    Pilot(const char* prefix, const char* pilot) : dir(prefix), name(pilot) {}
    ~Pilot() {
        if (thread.joinable()) thread.join();
    }
    void Start(const std::string& script) {
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before the program starts.
        std::ofstream(dir + "/input.txt") << script;
        thread = std::thread([this] {
            // The program runs inside its own folder, so the relative input and trace names lead
            // to separate files for each pilot.
            result = plat_RunProcess({dir + "/gyrfin", "/LAUNCH"},
                                     {"GYRFIN_BACKEND=headless", "GYRFIN_INPUT=input.txt", "GYRFIN_TRACE=trace.txt",
                                      "GYRFIN_NETDRIVER=linkmux"},
                                     dir, 30000);
        });
    }
    void Wait() {
        if (thread.joinable()) thread.join();
    }
    // The head-up messages of the trace: {length, hash}.
    std::vector<std::pair<long long, long long>> Messages() const {
        std::vector<std::pair<long long, long long>> out;
        std::ifstream in(dir + "/trace.txt");
        for (std::string l; std::getline(in, l);) {
            std::istringstream s(l);
            std::string word, kind;
            long long t, a, b;
            if (s >> word >> t >> kind >> a >> b && word == "event" && kind == "message") out.emplace_back(a, b);
        }
        return out;
    }
    std::string Trace() const {
        std::ifstream in(dir + "/trace.txt");
        std::string out;
        // Leaves out the tick lines, so that a failure report shows only the events.
        for (std::string l; std::getline(in, l);)
            if (l.rfind("tick", 0) != 0) out += l + "\n";
        return out;
    }
    // The trace has no text, so the expected text is reduced to the same length and hash. It must
    // therefore match in full, including the colour codes in front.
    bool Heard(const std::string& text) const {
        const std::pair<long long, long long> want{(long long)text.size(), chat_TextHash(text.c_str())};
        for (const auto& m : Messages())
            if (m == want) return true;
        return false;
    }
};

// Script lines that open the chat page at tick t, type the text and send it
// with Enter. The page takes characters only once it has been drawn, and a
// loaded machine may run several ticks between two frames: the text comes
// half a second after the page opens and Enter half a second after that.
std::string SayScript(uint32_t t, const std::string& text) {
    std::ostringstream s;
    s << t << " key 0x54\n" << t << " char 0x74\n";
    for (char c : text) {
        // Letters are sent with the code of their capital, so 'b' (0x62) becomes key 0x42. The
        // full stop has a key code of its own, and other characters, such as the space, use theirs
        // unchanged.
        uint32_t vk = (c >= 'a' && c <= 'z') ? (uint32_t)(c - 'a' + 'A') : c == '.' ? 0xBEu : (uint32_t)(uint8_t)c;
        // The number base stays set on the stream, so each tick has to switch back to decimal
        // after the hexadecimal code before it.
        s << std::dec << t + 20 << " key 0x" << std::hex << vk << "\n";
        s << std::dec << t + 20 << " char 0x" << std::hex << (uint32_t)(uint8_t)c << std::dec << "\n";
    }
    s << t + 40 << " key 0x0D\n" << t + 40 << " char 0x0D\n";
    return s.str();
}

// Escape asks to leave, and Y one tick later confirms it.
std::string LeaveScript(uint32_t t) {
    std::ostringstream s;
    s << t << " key 0x1B\n" << t + 1 << " key 0x59\n" << t + 1 << " char 0x79\n";
    return s.str();
}

TEST(ChatRig, ALineReachesTheOtherPilotAndAFilteredOneOnlyComesBackRefused) {
    uint16_t port = plat_PickFreePort();
    ASSERT_NE(port, 0);
    const std::string addr = "127.0.0.1:" + std::to_string(port);
    Pilot server("gyrfin-chat-server", ""), alpha("gyrfin-chat-alpha", "ALPHA ONE"), bravo("gyrfin-chat-bravo", "BRAVO TWO");
    // settings_SetDefaults writes to the global settings, so these are put aside, the defaults
    // copied, and the old values restored for the tests that follow.
    SettingsRecord saved = Settings;
    settings_SetDefaults();
    const SettingsRecord defaults = Settings;
    Settings = saved;
    auto write_settings = [](const std::string& dir, const SettingsRecord& s) {
        uint8_t sav[SETTINGS_FILE_SIZE];
        settings_Encode(s, sav);
        std::ofstream(dir + "/gyrfin.sav", std::ios::binary).write((const char*)sav, sizeof sav);
    };
    // Each program writes its own files, so each gets a full copy of the game folder. The server
    // finds its address in its settings, the clients get theirs through launch.cfg.
    for (Pilot* p : {&server, &alpha, &bravo}) {
        PlatProcessResult c = plat_RunProcess({"/bin/cp", "-r", std::string(GYRFIN_GAME_DIR) + "/.", p->dir}, {}, "", 30000);
        ASSERT_EQ(c.exit_code, 0) << c.output;
        SettingsRecord s = defaults;
        if (p == &server) {
            std::snprintf(s.tcp_address, sizeof s.tcp_address, "%s", addr.c_str());
            std::ofstream(p->dir + "/launch.cfg", std::ios::binary) << "[CONNECT]\r\nSERVER=1\r\n";
        } else {
            std::snprintf(s.player_name, sizeof s.player_name, "%s", p->name.c_str());
            std::ofstream(p->dir + "/launch.cfg", std::ios::binary)
                << "[CONNECT]\r\nSERVER=0\r\nCLIENT=1\r\nADDR=" << addr << "\r\n";
        }
        write_settings(p->dir, s);
    }
    // The server starts first so that it is there when the clients connect, and its script leaves
    // 80 ticks after theirs, so it is still running when they go.
    server.Start(LeaveScript(540));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The first line is sent at tick 290, before the page opens again at 300. The second goes out
    // at 340, which leaves 120 ticks for the answer to arrive before the pilots leave.
    alpha.Start(SayScript(250, "hello bravo") + SayScript(300, "what the f.u.c.k") + LeaveScript(460));
    bravo.Start(LeaveScript(460));
    // Results and traces may be read only after all three threads have been joined.
    alpha.Wait();
    bravo.Wait();
    server.Wait();
    const std::string outputs = "\n--- server:\n" + server.result.output + "\n--- alpha:\n" + alpha.result.output +
                                "\n--- bravo:\n" + bravo.result.output;
    ASSERT_TRUE(alpha.result.exited && bravo.result.exited && server.result.exited) << outputs;

    // On the HUD the line appears with "~5" in front of what was sent, and the hash covers that as
    // well.
    const std::string said = "~5ALPHA ONE ~0- hello bravo";
    const std::string filtered = "~5ALPHA ONE ~0- what the f.u.c.k";
    const std::string refused = "~5~4CHAT TEXT NOT ACCEPTED DUE TO CONTENT";
    EXPECT_TRUE(bravo.Heard(said)) << outputs << "\n--- alpha's trace:\n" << alpha.Trace() << "\n--- bravo's trace:\n"
                                   << bravo.Trace() << "\n--- alpha's script:\n" << test_ReadFile(alpha.dir + "/input.txt");
    EXPECT_TRUE(alpha.Heard(said)) << "the line comes back to its sender too";
    EXPECT_TRUE(alpha.Heard(refused)) << outputs;
    EXPECT_FALSE(bravo.Heard(refused)) << "the refusal goes to the sender only";
    EXPECT_FALSE(bravo.Heard(filtered));
    // The sender does not see the filtered line either: the refusal is the only sign of what
    // became of it.
    EXPECT_FALSE(alpha.Heard(filtered));
}

}  // namespace
}  // namespace page_test
