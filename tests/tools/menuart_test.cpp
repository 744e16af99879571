// The menu pictures in the built game: every picture a screen loads is
// there, at the size the screen draws it, on the menu palette, and opaque
// wherever the screen restores its own areas from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/files/pff_write.h"
#include "tests/support/files.h"

namespace {

// Compares three views of the menu pictures: the names written in the screens' sources, a table of
// what the screens need, and the members of the built archive. Names pass through this ASCII-only
// lowering first, so case never causes a mismatch. The archive is read once and shared, and the
// pictures go through a decoder of the file's own, which reports damage as text. A last test
// proves that decoder on a small picture made by hand.
std::string lower(std::string s) {
    for (char& c : s) c = (char)((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    return s;
}

// An 8-bit PCX picture, decoded with every length checked.
struct Pcx {
    int w = 0, h = 0;
    // px holds w * h indices with no row padding, and rgb the 768 palette bytes. Both are filled
    // only on success; an empty error is the sign of that.
    std::vector<uint8_t> px, rgb;
    std::string error;
};

// Works from both ends of the file: a 128-byte header in front, and behind the pixels a mark byte
// of 12 with 768 bytes of colour. The first test also guarantees the length that the fixed offsets
// below rely on, so it has to come first.
Pcx pcx_Decode(const std::vector<uint8_t>& d) {
    Pcx p;
    auto u16 = [&](size_t at) { return (int)(d[at] | (d[at + 1] << 8)); };
    if (d.size() < 128 + 769 || d[0] != 10 || d[2] != 1 || d[3] != 8 || d[65] != 1) {
        p.error = "not an 8-bit run-length PCX picture";
        return p;
    }
    // The header stores the first and last pixel, both included: 0 and 639 make a width of 640.
    p.w = u16(8) - u16(4) + 1;
    p.h = u16(10) - u16(6) + 1;
    const int pitch = u16(66);
    // A row may be stored wider than the picture, never narrower, or the copy at the end would
    // read into the next row.
    if (p.w <= 0 || p.h <= 0 || pitch < p.w || d[d.size() - 769] != 12) {
        p.error = "bad size, pitch or palette mark";
        return p;
    }
    std::vector<uint8_t> rows((size_t)pitch * p.h);
    size_t at = 128, out = 0;
    const size_t end = d.size() - 769;
    // Rows are unpacked as one stream, so a run may cross from one row to the next. The loop stops
    // when the buffer is full, and both reads are checked against the start of the palette mark.
    while (out < rows.size()) {
        if (at >= end) {
            p.error = "the pixels run past the palette";
            return p;
        }
        uint8_t b = d[at++], n = 1;
        // With the two top bits set, the low six are a count and the next byte is the colour:
        // 0xC2, 7 gives two pixels of 7. A count of 0 writes nothing but still uses up two bytes,
        // so the loop always moves on.
        if (b >= 0xC0) {
            n = b & 0x3F;
            if (at >= end) {
                p.error = "a run without its colour";
                return p;
            }
            b = d[at++];
        }
        // A run longer than the space left is cut off at the end of the buffer.
        for (; n && out < rows.size(); n--) rows[out++] = b;
    }
    p.px.resize((size_t)p.w * p.h);
    // Drops the padding: only the first w bytes of each stored row are kept.
    for (int y = 0; y < p.h; y++)
        std::copy_n(rows.begin() + (ptrdiff_t)y * pitch, p.w, p.px.begin() + (ptrdiff_t)y * p.w);
    p.rgb.assign(d.end() - 768, d.end());
    return p;
}

// x1 and y1 lie just outside: {526, 432, 604, 464} is 78 x 32 pixels.
struct Rect {
    int x0, y0, x1, y1;
};

// The pictures of the menus as the screens use them. w, h 0: any size the
// screen can place (fits). Opaque: areas the screen copies back from the
// picture with colour 0 left out, so a see-through pixel there would keep
// whatever was drawn before.
struct Wanted {
    const char* name;
    int w, h;
    // Given in the picture's own coordinates, not the screen's.
    std::vector<Rect> opaque;
    // Rows of the table that stop early take these defaults. For loadout2.pcx placed at (357, 238)
    // the limits are exact: 357 + 256 = 613 and 238 + 162 = 400.
    int max_x = 640, max_y = 480;  // where the screen puts its right/bottom edge at most
    int at_x = 0, at_y = 0;        // where the screen puts it
};

const Rect kAcceptArea = {526, 432, 604, 464};
const Rect kSessionList = {49, 225, 313, 393};

// Built on the first call and then shared by reference. Names have to be in lower case, since they
// are looked up among lowered archive names.
const std::vector<Wanted>& wanted() {
    static const std::vector<Wanted> table = {
        // Backdrop and screen pictures, full screen.
        {"eagle.pcx", 640, 480, {{0, 0, 640, 480}}},
        {"mainmnu.pcx", 640, 480, {}},
        {"misbrief.pcx", 640, 480, {}},
        {"gyrldscr.pcx", 640, 480, {}},
        {"quikmis.pcx", 640, 480, {}},
        {"missmap.pcx", 640, 480, {{512, 0, 640, 480}}},
        {"loadout.pcx", 640, 480, {}},
        {"setmnu1.pcx", 640, 480, {}},
        {"setmnu2.pcx", 640, 480, {}},
        {"medals.pcx", 640, 480, {{40, 290, 605, 425}}},
        {"stats.pcx", 640, 480, {}},
        {"newcamp.pcx", 640, 480, {kAcceptArea}},
        {"contcamp.pcx", 640, 480, {kAcceptArea}},
        {"mltiply1.pcx", 640, 480, {kSessionList}},
        {"mltiply2.pcx", 640, 480, {kSessionList}},
        {"mltiply3.pcx", 640, 480, {kSessionList}},
        {"mltiply4.pcx", 640, 480, {kSessionList}},
        {"mltiply5.pcx", 640, 480, {}},
        {"mltiply6.pcx", 640, 480, {}},
        {"host1.pcx", 640, 480, {{40, 352, 260, 372}, {455, 92, 592, 392}, {62, 233, 232, 317}, kAcceptArea}},
        {"host2.pcx", 0, 0, {}},
        {"waitscrn.pcx", 640, 480, {}},
        {"password.pcx", 640, 480, {{136, 432, 268, 464}}},
        {"squadron.pcx", 640, 480, {}},
        {"cred1.pcx", 640, 480, {}},
        {"cred2.pcx", 640, 480, {}},
        {"cred3.pcx", 640, 480, {}},
        {"cred4.pcx", 640, 480, {}},
        {"cred5.pcx", 640, 480, {}},
        {"cred6.pcx", 640, 480, {}},
        {"cred7.pcx", 640, 480, {}},
        {"cred8.pcx", 640, 480, {}},
        {"cred9.pcx", 640, 480, {}},
        // Pieces the screens place themselves.
        {"loadout2.pcx", 256, 162, {{12, 14, 244, 154}}, 613, 400, 357, 238},
        {"q47front.pcx", 0, 0, {}, 640, 480, 28, 65},
        {"editplt.pcx", 0, 0, {}, 640, 480, 28, 327},
        // The lists' two pages stacked: each page as wide as the list.
        {"loscroll.pcx", 320, 320, {}},
        {"qkmisplt.pcx", 246, 400, {}},
        {"mb_scrol.pcx", 266, 440, {}},
        {"slider.pcx", 0, 0, {}, 640, 100},
        {"hslider.pcx", 0, 0, {}, 640, 100},
        {"lock.pcx", 0, 0, {}},
        {"cursor.pcx", 0, 0, {}},
        {"center.pcx", 0, 0, {}},
        {"ritebutt.pcx", 0, 0, {}},
        {"leftbutt.pcx", 0, 0, {}},
        {"upbutt.pcx", 0, 0, {}},
        {"downbutt.pcx", 0, 0, {}},
        {"ovlbutt.pcx", 0, 0, {}},
        {"panleft.pcx", 0, 0, {}},
        {"panup.pcx", 0, 0, {}},
        {"panrite.pcx", 0, 0, {}},
        {"pandown.pcx", 0, 0, {}},
        {"wayleft.pcx", 0, 0, {}},
        {"wayrite.pcx", 0, 0, {}},
        {"waydot.pcx", 0, 0, {}},
        {"zoommin.pcx", 0, 0, {}},
        {"zoompls.pcx", 0, 0, {}},
        {"zoomdot.pcx", 0, 0, {}},
        {"icons_r.pcx", 0, 0, {}},
        {"icons_b.pcx", 0, 0, {}},
        {"icons_rl.pcx", 0, 0, {}},
        {"icons_bl.pcx", 0, 0, {}},
        {"smpip.pcx", 0, 0, {}},
        {"medpip.pcx", 0, 0, {}},
        {"bigpip.pcx", 0, 0, {}},
        // The medals fit their boxes (100 x 140).
        {"medal1.pcx", 0, 0, {}, 100, 140},
        {"medal2.pcx", 0, 0, {}, 100, 140},
        {"medal3.pcx", 0, 0, {}, 100, 140},
        {"medal4.pcx", 0, 0, {}, 100, 140},
        {"medal5.pcx", 0, 0, {}, 100, 140},
        // The map's pointers, named by number at run time.
        {"cur0.pcx", 16, 16, {}},
        {"cur1.pcx", 16, 16, {}},
        {"cur2.pcx", 16, 16, {}},
        {"cur3.pcx", 16, 16, {}},
        {"cur4.pcx", 16, 16, {}},
        {"cur5.pcx", 16, 16, {}},
        {"cur6.pcx", 16, 16, {}},
        {"cur7.pcx", 16, 16, {}},
        {"cur8.pcx", 22, 22, {}},
        {"cur9.pcx", 22, 22, {}},
    };
    return table;
}

// Pictures the screens load that other tools make: the fonts and the
// palette.
bool made_Elsewhere(const std::string& name) {
    // The whole name must match, in lower case: erie12w.pcx and erie15r_.pcx do, while
    // small320.pcx does not and would have to be in the table.
    static const std::regex fonts("(erie[0-9]+[rw]_?|small640)\\.pcx");
    return std::regex_match(name, fonts) || name == "pal.pcx";
}

struct GameData {
    std::map<std::string, std::vector<uint8_t>> members;  // by lower-case name
    std::vector<uint8_t> menu_rgb;
    std::string error;
};

// The archive is read on the first call only, and both tests then use the same data. Failures are
// kept in error, which callers check before anything else.
const GameData& game_Data() {
    static GameData g = [] {
        GameData d;
        std::vector<PffMember> members;
        std::string why;
        if (!pff_ReadArchive((std::string(GYRFIN_GAME_DIR) + "/gyrfin.pff").c_str(), &members, &why)) {
            d.error = "cannot read gyrfin.pff: " + why;
            return d;
        }
        // The data is moved, not copied. If two names differ only in case, the later member
        // replaces the earlier.
        for (PffMember& m : members) d.members[lower(m.name)] = std::move(m.data);
        const std::string pal = test_ReadFile(std::string(GYRFIN_GAME_DIR) + "/pal.pcx");
        const Pcx p = pcx_Decode(std::vector<uint8_t>(pal.begin(), pal.end()));
        // A palette picture that fails to decode leaves menu_rgb empty, with the reason in error.
        if (!p.error.empty()) d.error = "pal.pcx: " + p.error;
        d.menu_rgb = p.rgb;
        return d;
    }();
    return g;
}

// Expects the name already in lower case. A folder that cannot be opened yields no entries, so the
// answer is false.
bool in_GameFolder(const std::string& name) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(GYRFIN_GAME_DIR, ec))
        if (lower(e.path().filename().string()) == name) return true;
    return false;
}

// Every "name.pcx" written in the screens' sources.
std::set<std::string> pictures_InScreens() {
    std::set<std::string> names;
    const std::regex literal("\"([A-Za-z0-9_]+\\.[Pp][Cc][Xx])\"");
    for (const auto& e : std::filesystem::directory_iterator(std::string(GYRFIN_SOURCE_DIR) + "/frontend")) {
        if (e.path().extension() != ".cpp") continue;
        const std::string text = test_ReadFile(e.path().string());
        for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
            names.insert(lower((*it)[1].str()));
    }
    return names;
}

TEST(MenuArt, EveryPictureTheScreensNameIsBuilt) {
    const GameData& g = game_Data();
    ASSERT_TRUE(g.error.empty()) << g.error;
    std::set<std::string> listed;
    for (const Wanted& w : wanted()) listed.insert(w.name);
    const std::set<std::string> named = pictures_InScreens();
    // With no names found the loop below would pass without checking anything.
    ASSERT_GT(named.size(), 20u) << "the screens' sources were not found";
    for (const std::string& n : named) {
        if (made_Elsewhere(n)) {
            EXPECT_TRUE(g.members.count(n) || in_GameFolder(n)) << n << " is named by a screen but not in the game";
            continue;
        }
        EXPECT_TRUE(listed.count(n)) << n << " is named by a screen: draw it in menuart and list it here";
    }
    // The other direction: whatever the table lists must be in the archive, even if no source
    // spells out its name.
    for (const Wanted& w : wanted()) EXPECT_TRUE(g.members.count(w.name)) << w.name << " is not in gyrfin.pff";
}

TEST(MenuArt, PicturesHaveTheScreensSizesPaletteAndOpaqueAreas) {
    const GameData& g = game_Data();
    ASSERT_TRUE(g.error.empty()) << g.error;
    ASSERT_EQ(g.menu_rgb.size(), 768u);
    for (const Wanted& w : wanted()) {
        SCOPED_TRACE(w.name);
        const auto it = g.members.find(w.name);
        if (it == g.members.end()) continue;  // reported by the test above
        const Pcx p = pcx_Decode(it->second);
        ASSERT_TRUE(p.error.empty()) << p.error;
        // A width of 0 leaves the size open; the picture must then only fit between its place and
        // the limits.
        if (w.w) {
            EXPECT_EQ(p.w, w.w);
            EXPECT_EQ(p.h, w.h);
        }
        EXPECT_LE(w.at_x + p.w, w.max_x) << "reaches past where the screen has room";
        EXPECT_LE(w.at_y + p.h, w.max_y) << "reaches past where the screen has room";
        EXPECT_TRUE(p.rgb == g.menu_rgb) << "not on the menu palette";
        EXPECT_TRUE(std::any_of(p.px.begin(), p.px.end(), [](uint8_t c) { return c != 0; })) << "nothing drawn";
        for (const Rect& r : w.opaque) {
            long holes = 0;
            // Cut to the picture's real size, so that one smaller than wanted, already reported
            // above, is not read past its end.
            for (int y = r.y0; y < std::min(r.y1, p.h); y++)
                for (int x = r.x0; x < std::min(r.x1, p.w); x++) holes += p.px[(size_t)y * p.w + x] == 0;
            EXPECT_EQ(holes, 0) << "see-through pixels in the area the screen restores from it (" << r.x0 << ", "
                                << r.y0 << ")-(" << r.x1 << ", " << r.y1 << ")";
        }
    }
}

TEST(MenuArt, DecoderRefusesDamagedPictures) {
    // The checks above must not pass on a picture they cannot read.
    std::vector<uint8_t> good(128, 0);
    good[0] = 10, good[2] = 1, good[3] = 8, good[65] = 1;
    good[8] = 1, good[10] = 0, good[66] = 2;  // 2 x 1, pitch 2
    good.push_back(0xC2), good.push_back(7);
    good.push_back(12);
    good.resize(good.size() + 768, 3);
    const Pcx ok = pcx_Decode(good);
    ASSERT_TRUE(ok.error.empty()) << ok.error;
    EXPECT_EQ(ok.w, 2);
    EXPECT_EQ(ok.h, 1);
    EXPECT_EQ(ok.px, (std::vector<uint8_t>{7, 7}));
    std::vector<uint8_t> short_run = good;
    // That leaves 897 bytes, just enough to pass the length test, so it is the pixel loop that has
    // to notice the missing data.
    short_run.erase(short_run.begin() + 128, short_run.begin() + 130);  // no pixels at all
    EXPECT_FALSE(pcx_Decode(short_run).error.empty());
    std::vector<uint8_t> no_mark = good;
    // The mark stands 769 bytes before the end, here at byte 130.
    no_mark[no_mark.size() - 769] = 0;
    EXPECT_FALSE(pcx_Decode(no_mark).error.empty());
    EXPECT_FALSE(pcx_Decode(std::vector<uint8_t>(100, 10)).error.empty());
}

}  // namespace
