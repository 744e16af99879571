// The lobby browser's page work: tokenizing a full 128 KB lobby page (a
// game list of tables, links, pictures and forms).
#include <benchmark/benchmark.h>

#include <string>

#include "lobby/html.h"
#include "lobby/page.h"
#include "platform/plat_dialog.h"

namespace {

// A game list as the lobby serves it, repeated up to the page size.
std::string lobby_page() {
    std::string p =
        "<HTML><HEAD><TITLE>Lobby</TITLE>\r\n"
        "<META HTTP-EQUIV=\"REFRESH\" CONTENT=\"10\" URL=\"list.htm\"></HEAD>\r\n"
        "<BODY BGCOLOR=#102030 TEXT=#ffffff LINK=#ffff00 BACKGROUND=\"tile.gif\">\r\n"
        "<CENTER><H1 ALIGN=center>Games open now</H1><TABLE>\r\n";
    int row = 0;
    while (p.size() < HTML_PAGE_MAX - 400) {
        p += "<TR><TH ALIGN=left WIDTH=200><FONT SIZE=3 COLOR=#ffcc00>Squadron " + std::to_string(row) +
             "</FONT></TH>\r\n  <TD><A HREF=\"join.htm?g=" + std::to_string(row) +
             "\">Join &amp; fly</A></TD><TD><IMG SRC=\"flag.gif\" USEMAP=#m" + std::to_string(row % 9) +
             "></TD>\r\n  <TD><!-- slot " + std::to_string(row) + " -->4&nbsp;of&nbsp;8 pilots</TD></TR>\r\n";
        ++row;
    }
    p += "</TABLE><FORM ACTION=\"/cgi/join\" METHOD=POST><INPUT TYPE=text NAME=user MAXLENGTH=12>"
         "<INPUT TYPE=submit VALUE=\"Fly\"></FORM></CENTER></BODY></HTML>\r\n";
    return p;
}

HtmlToken g_token;

void BM_Lobby_TokenizePage(benchmark::State& state) {
    const std::string page = lobby_page();
    uint64_t tokens = 0;
    for (auto _ : state) {
        uint32_t pos;
        Html_Begin(&pos);
        while (Html_NextToken(page.data(), (uint32_t)page.size(), &pos, &g_token)) ++tokens;
        benchmark::DoNotOptimize(g_token.code);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)page.size());
    state.counters["tokens"] = benchmark::Counter((double)tokens, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Lobby_TokenizePage);

// The layout measures text through the platform's fonts: a headless
// platform, made once.
bool platform_ready() {
    static bool ready = [] {
        PlatOptions o;
        o.headless = true;
        return plat_InitWith(o);
    }();
    return ready;
}

// Layout of the same page into runs, tables and form controls (records
// only, no windows).
void BM_Lobby_LayoutPage(benchmark::State& state) {
    if (!platform_ready()) {
        state.SkipWithError("no headless platform");
        return;
    }
    const std::string page = lobby_page();
    for (auto _ : state) {
        Page_Layout(page.data(), (uint32_t)page.size(), 0);
        benchmark::DoNotOptimize(Page.run_count);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)page.size());
    state.counters["runs"] = (double)Page.run_count;
}
BENCHMARK(BM_Lobby_LayoutPage);

// Painting the laid-out page (its 256 runs) into a window-sized picture.
void BM_Lobby_PaintPage(benchmark::State& state) {
    if (!platform_ready()) {
        state.SkipWithError("no headless platform");
        return;
    }
    const std::string page = lobby_page();
    Page_Layout(page.data(), (uint32_t)page.size(), 0);
    PlatBitmap target = plat_MakeBitmap32(640, 480);
    PlatDC* dc = plat_CreateBitmapDC(&target);
    for (auto _ : state) {
        Page_Paint(dc, 640, 480, 0, 0);
        benchmark::DoNotOptimize(target.rgb.data());
    }
    plat_DeleteDC(dc);
}
BENCHMARK(BM_Lobby_PaintPage);

}  // namespace
