// Page layout over small pages: where runs, pictures and controls land,
// their styles, the title, the refresh, the centring widths, hit testing,
// and pages that ask for more than the records hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lobby/image.h"
#include "lobby/page.h"
#include "tests/support/scratch.h"

namespace {

// Time stands still in these tests, so a refresh after 10 seconds can be checked as exactly g_now
// + 10.
int64_t g_now = 1000000;
int64_t fixed_clock() { return g_now; }

// An 8-bit PCX of w x h pixels: colour 0 in the left column, 1 elsewhere.
void write_pcx(const std::string& path, int w, int h) {
    std::vector<uint8_t> f(128, 0);
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    // The last column and row are stored, so a width of 20 is written as 19, low byte first.
    f[8] = (uint8_t)(w - 1);
    f[9] = (uint8_t)((w - 1) >> 8);
    f[10] = (uint8_t)(h - 1);
    f[11] = (uint8_t)((h - 1) >> 8);
    f[65] = 1;
    // Rows are padded to an even length: a width of 5 gives lines of 6 bytes.
    int line = w + (w & 1);
    f[66] = (uint8_t)line;
    f[67] = (uint8_t)(line >> 8);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < line; x++) f.push_back(x == 0 ? 0 : 1);
    f.push_back(12);
    for (int i = 0; i < 256; i++) {
        f.push_back((uint8_t)(i ? 200 : 0));
        f.push_back((uint8_t)(i ? 40 : 0));
        f.push_back((uint8_t)(i ? 40 : 0));
    }
    std::ofstream(path, std::ios::binary).write((const char*)f.data(), (std::streamsize)f.size());
}

class LobbyLayout : public ::testing::Test {
protected:
    void SetUp() override {
        PlatOptions o;
        o.headless = true;
        o.fast_clock = true;
        ASSERT_TRUE(plat_InitWith(o)) << plat_LastError();
        // Wipes the whole browser state, so the clock has to be set after it.
        std::memset(&Browser, 0, sizeof Browser);
        Browser.clock = fixed_clock;
        // With no page address kept from an earlier test, pictures are looked for in the current
        // folder, which becomes the scratch folder below.
        Url_ResetBases(&PageBases);
        Image_Reset();
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::path(dir_.c_str()));
        write_pcx(dir_ + "/pic.pcx", 20, 10);
    }
    void TearDown() override {
        // The controls and pictures go while the platform layer is still up; plat_Shutdown comes
        // last.
        Form_DestroyControls();
        Image_Reset();
        std::filesystem::current_path(old_dir_);
        plat_Shutdown();
    }
    static void layout(const std::string& html) { Page_Layout(html.data(), (uint32_t)html.size(), 0); }
    // The run holding text (null when none).
    static const PageRun* run(const char* text) {
        // The whole text must match, trailing spaces included, and the first match wins, so the
        // texts looked up in one page should differ. The result points into Page and describes the
        // new page after the next layout.
        for (int32_t i = 0; i < Page.run_count; i++)
            if (std::strcmp(Page.runs[i].text, text) == 0) return &Page.runs[i];
        return nullptr;
    }
    // The height of a run of the default style.
    static int32_t line() {
        int32_t cx = 0, cy = 0;
        // Uses height 120 and no flags, the values that the style test expects of unstyled text.
        plat_GetTextExtent(Page_CreateFont(120, 0), "X", 1, &cx, &cy);
        return cy;
    }
    ScratchDir dir_{"lobby_layout"};
    std::filesystem::path old_dir_;
};

struct Case {
    const char* name;
    std::string page;
    std::function<void()> check;
};

// Lays out and checks the cases in order, each replacing the previous page in the global Page. A
// failed ASSERT inside a check leaves only that check, so the later cases still run; the trace
// adds the case name to each failure.
void run_cases(const std::vector<Case>& cases, const std::function<void(const std::string&)>& lay) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lay(c.page);
        c.check();
    }
}

TEST_F(LobbyLayout, LinesBlankLinesAndHeadings) {
    const int32_t h = line();
    run_cases(
        {
            {"a P at the top adds no blank line", "<P>Top", [&] { EXPECT_EQ(run("Top")->y, 0); }},
            {"a P between texts leaves one empty line", "One<P>Two",
             [&] {
                 EXPECT_EQ(run("One")->y, 0);
                 // The P ends the first line and adds an empty one of the same height, so the
                 // second text starts two lines down.
                 EXPECT_EQ(run("Two")->y, 2 * h);
                 EXPECT_EQ(run("Two")->x, 0);
             }},
            {"a BR starts the next line", "One<BR>Two", [&] { EXPECT_EQ(run("Two")->y, h); }},
            {"texts without tags share the line", "<B>One</B>Two",
             [&] {
                 EXPECT_EQ(run("Two")->y, 0);
                 EXPECT_EQ(run("Two")->x, run("One")->width);
             }},
            {"a heading is followed by one empty line", "<H3>Head</H3>Body",
             [&] {
                 const PageRun* head = run("Head");
                 EXPECT_EQ(head->y, 0);
                 // The empty line after a heading is as high as the heading, not as high as a
                 // default line.
                 EXPECT_EQ(run("Body")->y, 2 * head->height);
             }},
            {"a heading after text starts a line and a blank one", "Text<H4>Head</H4>",
             [&] { EXPECT_EQ(run("Head")->y, h + run("Head")->height); }},
            {"white space at the start of a line is dropped", "One<BR>   \r\n<BR>Two",
             [&] {
                 // The spaces between the two BRs make no run, but both BRs still count, which
                 // gives two lines.
                 EXPECT_EQ(Page.run_count, 2);
                 EXPECT_EQ(run("Two")->y, 2 * h);
             }},
            {"line ends inside a text are not drawn", "a\r\n\tb",
             [&] {
                 ASSERT_EQ(Page.run_count, 1);
                 EXPECT_EQ(Page.runs[0].text[0], 'a');
                 EXPECT_EQ(std::strpbrk(Page.runs[0].text, "\r\n\t"), nullptr);
             }},
        },
        layout);
}

TEST_F(LobbyLayout, StylesFontsAndColours) {
    run_cases(
        {
            {"the default style", "x",
             [&] {
                 EXPECT_EQ(run("x")->style.height, 120);
                 EXPECT_EQ(run("x")->style.size_index, 2);
                 EXPECT_EQ(run("x")->style.color, 0u);
             }},
            {"FONT SIZE=+3 on the default size gives the largest", "<FONT SIZE=+3>x</FONT>",
             [&] {
                 // Sizes are steps 0 to 5 and the default is step 2. A signed SIZE is added to the
                 // current step, so +3 gives 5.
                 EXPECT_EQ(run("x")->style.size_index, 5);
                 EXPECT_EQ(run("x")->style.height, 240);
             }},
            {"FONT SIZE=1 gives the smallest", "<FONT SIZE=1>x</FONT>y",
             [&] {
                 // An unsigned SIZE counts from 1, so 1 means step 0.
                 EXPECT_EQ(run("x")->style.size_index, 0);
                 EXPECT_EQ(run("x")->style.height, 80);
                 EXPECT_EQ(run("y")->style.size_index, 2);  // the closing tag restores it
             }},
            {"FONT SIZE=-5 stops at the smallest", "<FONT SIZE=-5>x</FONT>",
             [&] { EXPECT_EQ(run("x")->style.size_index, 0); }},
            {"FONT SIZE=9 stops at the largest", "<FONT SIZE=9>x</FONT>",
             [&] { EXPECT_EQ(run("x")->style.size_index, 5); }},
            {"a colour is red in the low byte", "<FONT COLOR=\"#102030\">x</FONT>",
             [&] { EXPECT_EQ(run("x")->style.color, 0x302010u); }},
            {"a colour not in #RRGGBB form leaves the colour as it was", "<FONT COLOR=\"#102030\"><FONT COLOR=red>x",
             [&] { EXPECT_EQ(run("x")->style.color, 0x302010u); }},
            {"BODY TEXT colours the text, LINK the links",
             "<BODY TEXT=\"#00FF00\" LINK=\"#0000FF\">t<A HREF=\"l.htm\">l</A>u",
             [&] {
                 // Leaving the link returns to the BODY text colour, not to black.
                 EXPECT_EQ(run("t")->style.color, 0x00FF00u);
                 EXPECT_EQ(run("l")->style.color, 0xFF0000u);
                 EXPECT_EQ(run("u")->style.color, 0x00FF00u);
             }},
            {"a link is underlined and keeps its address", "<A HREF=\"next.htm\">go</A>stay",
             [&] {
                 EXPECT_STREQ(run("go")->link, "next.htm");
                 EXPECT_EQ(run("go")->style.flags & STYLE_LINK, STYLE_LINK);
                 EXPECT_EQ(run("go")->style.color, 0xFF0000u);  // blue
                 EXPECT_STREQ(run("stay")->link, "");
                 EXPECT_EQ(run("stay")->style.flags & STYLE_LINK, 0u);
             }},
            {"bold and italic nest", "<B>b<I>bi</I></B>n",
             [&] {
                 EXPECT_EQ(run("b")->style.flags, STYLE_BOLD);
                 // The inner style adds its flag to the outer one, and the closing tags take both
                 // away again.
                 EXPECT_EQ(run("bi")->style.flags, STYLE_BOLD | STYLE_ITALIC);
                 EXPECT_EQ(run("n")->style.flags, 0u);
             }},
            {"headings take their size and bold", "<H1>a</H1><H6>b</H6>",
             [&] {
                 EXPECT_EQ(run("a")->style.height, 240);
                 EXPECT_EQ(run("b")->style.height, 80);
                 EXPECT_EQ(run("b")->style.flags, STYLE_BOLD);
             }},
            {"a style left open in a table does not end with the table",
             "<TABLE><TR><TD><FONT COLOR=\"#FF0000\">in</TD></TR></TABLE>out",
             [&] { EXPECT_EQ(run("out")->style.color, 0x0000FFu); }},
        },
        layout);
}

TEST_F(LobbyLayout, TablesPlaceCellsByTheirColumns) {
    run_cases(
        {
            {"columns follow one another from x 2",
             "<TABLE><TR><TH WIDTH=100>a</TH><TH WIDTH=-50>b</TH><TH WIDTH=30>c</TH></TR>"
             "<TR><TD>d</TD><TD>e</TD></TR></TABLE>",
             [&] {
                 // Each column starts where the one before ends: 2, then 2 + 100 = 102, then 102 +
                 // 50 = 152, and the table ends at 152 + 30 = 182. A negative width counts by its
                 // size. The TD cells of the second row take the columns set by the TH cells.
                 EXPECT_EQ(run("a")->x, 2);
                 EXPECT_EQ(run("b")->x, 102);
                 EXPECT_EQ(run("c")->x, 152);
                 EXPECT_EQ(run("d")->x, 2);
                 EXPECT_EQ(run("e")->x, 102);
                 EXPECT_GT(run("d")->y, run("a")->y);
                 EXPECT_EQ(Page.table_widths[0], 182);
             }},
            {"two texts in one cell are drawn at the same x",
             "<TABLE><TR><TH WIDTH=80>x</TH><TH WIDTH=80><B>one</B>two</TH></TR></TABLE>",
             [&] {
                 EXPECT_EQ(run("one")->x, 82);
                 // Unlike text outside a table, a second run in a cell does not move right by the
                 // width of the first; its x is the column's, 2 + 80.
                 EXPECT_EQ(run("two")->x, 82);
                 EXPECT_EQ(run("two")->y, run("one")->y);
             }},
            {"each table centres by its own width",
             "<CENTER><TABLE><TR><TH WIDTH=100>a</TH></TR></TABLE>"
             "<TABLE><TR><TH WIDTH=300>b</TH><TH WIDTH=20>c</TH></TR></TABLE></CENTER>line",
             [&] {
                 EXPECT_EQ(run("a")->table, 0);
                 // The centring width includes the 2 pixels before the first column: 2 + 100 here
                 // and 2 + 300 + 20 for the second table. Every run of a table shares it, so the
                 // columns shift together.
                 EXPECT_EQ(run("a")->centre_width, 102);
                 EXPECT_EQ(run("b")->table, 1);
                 EXPECT_EQ(run("b")->centre_width, 322);
                 EXPECT_EQ(run("c")->centre_width, 322);
                 // Text outside a table carries -1 as its table number.
                 EXPECT_EQ(run("line")->table, -1);
                 EXPECT_EQ(run("a")->centre, 1);
             }},
            {"a row clears bold but not the colour",
             "<TABLE><TR><TD><FONT COLOR=\"#00FF00\"><B>a</TD></TR><TR><TD>b</TD></TR></TABLE>",
             [&] {
                 // Neither FONT nor B is closed in the first row; the new row drops the bold flag
                 // while the colour stays.
                 EXPECT_EQ(run("a")->style.flags, STYLE_BOLD);
                 EXPECT_EQ(run("b")->style.flags, 0u);
                 EXPECT_EQ(run("b")->style.color, 0x00FF00u);
             }},
        },
        layout);
}

TEST_F(LobbyLayout, CentringWidthsAndTheContentSize) {
    layout("<CENTER>left <B>bold</B></CENTER>second line<BR>third");
    const PageRun* left = run("left ");
    const PageRun* bold = run("bold");
    ASSERT_TRUE(left && bold);
    EXPECT_EQ(left->centre, 1);
    // All runs of a centred line hold the width of the whole line, so they move by the same shift
    // and keep their places beside each other.
    EXPECT_EQ(left->centre_width, left->width + bold->width);
    EXPECT_EQ(bold->centre_width, left->width + bold->width);
    EXPECT_EQ(run("second line")->centre, 0);
    EXPECT_EQ(Page.content_width, run("second line")->width);
    EXPECT_EQ(Page.content_height, run("third")->y + run("third")->height);
    // Hit testing a centred link where it is drawn, not where it was laid out.
    layout("<CENTER><A HREF=\"go.htm\">Go on</A></CENTER>");
    // The earlier pointers left and bold refer to records that this second layout has filled
    // again, so they must not be used from here on.
    const PageRun* go = run("Go on");
    int32_t shift = Page_CentreShift(400, go->centre_width);
    // Both halves are rounded down separately: a width of 61 in 400 gives 200 - 30 = 170, where
    // (400 - 61) / 2 would give 169.
    EXPECT_EQ(shift, 200 - go->width / 2);
    EXPECT_STREQ(Page_HitTest(shift + 1, 2, 400, 0, 0), "go.htm");
    // The link was laid out at x 0, but nothing is drawn there once the line is centred.
    EXPECT_EQ(Page_HitTest(1, 2, 400, 0, 0), nullptr);
    // Scrolling right by 10 moves the link 10 pixels left in the window, so this is the same point
    // of the page as in the first check.
    EXPECT_STREQ(Page_HitTest(shift + 1 - 10, 2, 400, 10, 0), "go.htm");  // scrolled
    EXPECT_EQ(Page_CentreShift(100, 400), 0);                           // never to the left
}

TEST_F(LobbyLayout, TitleRefreshAndBackground) {
    run_cases(
        {
            {"a page without TITLE", "x", [&] { EXPECT_STREQ(Page.title, "Skyfabric 2.10 - []"); }},
            {"the title text goes in brackets and is not drawn", "<TITLE>Squadron Room</TITLE>x",
             [&] {
                 EXPECT_STREQ(Page.title, "Skyfabric 2.10 - [Squadron Room]");
                 EXPECT_EQ(Page.run_count, 1);
             }},
            {"a META with CONTENT sets the refresh", "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"10\" URL=\"/games\">",
             [&] {
                 // CONTENT is a delay, stored as a point in time by adding the current clock.
                 EXPECT_EQ(Page.refresh_time, g_now + 10);
                 EXPECT_STREQ(Page.refresh_url, "/games");
             }},
            {"any META with CONTENT counts", "<META CONTENT=\"3; whatever\">",
             [&] { EXPECT_EQ(Page.refresh_time, g_now + 3); }},
            {"no META, no refresh", "x", [&] {
                 EXPECT_EQ(Page.refresh_time, PAGE_NEVER);
                 EXPECT_STREQ(Page.refresh_url, "");
             }},
            {"BODY BGCOLOR", "<BODY BGCOLOR=\"#141C28\">", [&] { EXPECT_EQ(Page.background, 0x281C14u); }},
            {"the background is white again on the next page", "x", [&] { EXPECT_EQ(Page.background, 0xFFFFFFu); }},
            {"a background picture that loads", "<BODY BACKGROUND=\"pic.pcx\">",
             [&] { EXPECT_GE(Page.background_cache, 0); }},
            {"a background picture that does not", "<BODY BACKGROUND=\"none.pcx\">",
             [&] { EXPECT_EQ(Page.background_cache, -1); }},
        },
        layout);
}

TEST_F(LobbyLayout, PicturesAndTheirMapAreas) {
    layout("<MAP NAME=\"m\"><AREA COORDS=\"0,0,10,10\" HREF=\"a.htm\"><AREA COORDS=\"10,0,20,10\" HREF=\"b.htm\">"
           "<AREA COORDS=\"1,1,2\" HREF=\"short.htm\"><AREA HREF=\"nocoords.htm\"></MAP>"
           "<MAP NAME=\"M\"><AREA COORDS=\"0,0,20,20\" HREF=\"c.htm\"></MAP>"
           "<AREA COORDS=\"0,0,20,20\" HREF=\"outside.htm\">"
           "Text<IMG SRC=\"pic.pcx\" USEMAP=\"#m\"><IMG SRC=\"missing.pcx\">");
    EXPECT_EQ(Page.area_count, 3);  // two of m, one of M; malformed and outside areas are left out
    ASSERT_EQ(Page.image_count, 2);
    const PageImage& img = Page.images[0];
    // A picture follows the text on the same line, starting where the text ends.
    EXPECT_EQ(img.x, run("Text")->width);
    EXPECT_EQ(img.y, 0);
    EXPECT_EQ(img.width, 20);
    EXPECT_EQ(img.height, 10);
    EXPECT_STREQ(img.map, "m");
    EXPECT_EQ(img.area_count, 2);  // the map names must match exactly
    // A picture that cannot be loaded still takes a record, with -1 as its cache number.
    EXPECT_EQ(Page.images[1].cache, -1);
    // Area coordinates count from the picture's corner: x 5 falls in the area from 0 to 10 and x
    // 15 in the one from 10 to 20.
    EXPECT_STREQ(Page_HitTest(img.x + 5, 5, 600, 0, 0), "a.htm");
    EXPECT_STREQ(Page_HitTest(img.x + 15, 5, 600, 0, 0), "b.htm");
    // This point lies below both areas of m but inside the one of M, so it also shows that M's
    // area is not used for this picture.
    EXPECT_EQ(Page_HitTest(img.x + 5, 15, 600, 0, 0), nullptr);
    // A centred picture is hit where it is drawn.
    layout("<CENTER><IMG SRC=\"pic.pcx\" USEMAP=\"#m\"></CENTER><MAP NAME=\"m\"><AREA COORDS=\"0,0,10,10\" HREF=\"a.htm\"></MAP>");
    EXPECT_EQ(Page.images[0].centre, 1);
    // The picture is 20 wide in a view of 400, so it is drawn from 200 - 10 = 190. Its MAP comes
    // after it in the page here, so areas must be matched to pictures regardless of which comes
    // first.
    EXPECT_STREQ(Page_HitTest(190 + 5, 5, 400, 0, 0), "a.htm");
    EXPECT_EQ(Page_HitTest(5, 5, 400, 0, 0), nullptr);
    // The blank line before a picture is at least 16 pixels high.
    layout("Line<P><IMG SRC=\"pic.pcx\">");
    // The picture starts below the text line and the blank line; the sum holds as long as a
    // default line is no higher than 16.
    EXPECT_EQ(Page.images[0].y, line() + 16);
}

TEST_F(LobbyLayout, PagesThatAskForMoreThanTheRecordsHold) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += s;
        return out;
    };
    std::string runs;
    // Numbered texts show which run each record ends up with.
    for (int i = 0; i < 300; i++) runs += "<B>r" + std::to_string(i) + "</B>";
    std::string columns = "<TABLE><TR>" + repeat("<TH WIDTH=1>c</TH>", 600) + "</TR></TABLE>";
    run_cases(
        {
            {"runs past the 256th replace the last", runs,
             [&] {
                 EXPECT_EQ(Page.run_count, PAGE_RUN_MAX);
                 // Records 0 to 254 keep r0 to r254; r255 and every later run overwrite the last
                 // record in turn, so r299 remains there.
                 EXPECT_STREQ(Page.runs[PAGE_RUN_MAX - 1].text, "r299");
                 EXPECT_STREQ(Page.runs[PAGE_RUN_MAX - 2].text, "r254");
             }},
            {"a text longer than a run holds is cut", std::string(600, 'w'),
             [&] { EXPECT_EQ(std::strlen(Page.runs[0].text), PAGE_RUN_TEXT_MAX); }},
            {"tables past the 32nd are not recorded", repeat("<TABLE><TR><TH WIDTH=5>t</TH></TR></TABLE>", 40),
             [&] {
                 EXPECT_EQ(Page.table_count, PAGE_TABLE_MAX);
                 // Runs of the tables past the limit must not carry a table number for which there
                 // is no record.
                 for (int32_t i = 0; i < Page.run_count; i++) EXPECT_LT(Page.runs[i].table, PAGE_TABLE_MAX);
             }},
            {"columns past the 512th are not defined", columns,
             [&] {
                 // Each column is 1 wide and 512 are kept, so the table ends at 2 + 512 = 514. The
                 // cells beyond them are placed at that right edge.
                 EXPECT_EQ(Page.table_widths[0], 2 + PAGE_COLUMN_MAX);
                 EXPECT_EQ(Page.runs[Page.run_count - 1].x, 2 + PAGE_COLUMN_MAX);
             }},
            {"nested FONTs past the stack's depth", repeat("<FONT SIZE=+1>", 300) + "deep" + repeat("</FONT>", 300) + "flat",
             [&] {
                 // The size stops at step 5 after three of the 300 tags. The matching closing tags
                 // must still lead back to step 2, even though the nesting went deeper than the
                 // stack.
                 EXPECT_EQ(run("deep")->style.size_index, 5);
                 EXPECT_EQ(run("flat")->style.size_index, 2);
             }},
            {"more closing than opening tags", repeat("</FONT></B></H1>", 20) + "x",
             [&] { EXPECT_EQ(run("x")->style.height, 120); }},
            {"areas past the 32nd are left out",
             "<MAP NAME=\"m\">" + repeat("<AREA COORDS=\"0,0,1,1\" HREF=\"a\">", 40) + "</MAP><IMG SRC=\"pic.pcx\" USEMAP=\"#m\">",
             [&] {
                 EXPECT_EQ(Page.area_count, PAGE_AREA_MAX);
                 // The picture can only refer to areas that were recorded, so its count stops at
                 // the same limit as the page's.
                 EXPECT_EQ(Page.images[0].area_count, PAGE_AREA_MAX);
             }},
            {"pictures past the 64th replace the last", repeat("<IMG SRC=\"pic.pcx\">", 70),
             [&] { EXPECT_EQ(Page.image_count, PAGE_IMAGE_MAX); }},
        },
        layout);
}

}  // namespace
