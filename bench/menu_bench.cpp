// A menu frame: the full redraw of a screen (backdrop, screen picture and
// three buttons) and a frame of the dissolve between screens, each with the
// software pointer drawn and taken away again as the present hooks do.
// The art is the game's own, from the resource archive.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "frontend/menukit.h"
#include "sim/game.h"

namespace {

void on_Nothing(HotSpot*, uint32_t) {}

struct MenuBenchRecord {
    bool open = false, failed = false;
    std::vector<uint8_t> frame = std::vector<uint8_t>(640 * 544, 0);
    MenuButton list[4]{};
};
MenuBenchRecord g_bench;

void draw_Screen() {
    menu_DrawBackground();
    menu_DrawButtons(g_bench.list);
}

bool bench_Open() {
    MenuBenchRecord& b = g_bench;
    if (b.open) return !b.failed;
    b.open = true;
    app_InitToolServices(48u << 20);
    file_SetErrorBoxes(0);
    PffArchive* archive = pff_Open(GYRFIN_GAME_DIR "/gyrfin.pff");
    if (!archive) return !(b.failed = true);
    file_SetArchive(archive);
    // The frame is the windowed display's buffer, so the pointer's hooks
    // lock it as they lock the screen.
    Display.windowed = 1;
    Display.frame_buffer = b.frame.data();
    Viewport.frame = b.frame.data();
    viewport_Set(0, 0, 640, 480, 640, 480);
    Game.text_table = StrTab_Load("Q47MENU.BIN");
    trans_Init();
    cursor_Load(nullptr);
    MenuCursor.active = MenuCursor.visible = 1;
    button_LoadKit();
    menu_LoadFonts();
    menu_SetupPalette(-1);
    if (!Game.text_table || !MenuTransition.allocated || !button_art_ready || !MenuCursor.save_under)
        return !(b.failed = true);
    menu_background = pcx_LoadImage("mainmnu.pcx");
    menu_font = &MenuFonts[MFONT_ERIE15W_];
    hotspot_InitSet(&MenuHotSpots);
    const uint32_t texts[3] = {64, 65, 66};
    for (int i = 0; i < 3; i++) b.list[i] = MenuButton{texts[i], on_Nothing, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (!menu_CreateButtonSpots(b.list)) return !(b.failed = true);
    button_InstallList(b.list);
    b.list[1].highlighted = 1;
    trans_SetDrawRoutine(draw_Screen);
    cursor_MoveTo(480, 220);
    return true;
}

void BM_MenuFrameFullRedraw(benchmark::State& state) {
    if (!bench_Open()) {
        state.SkipWithError("the game folder's archive or menu art is missing");
        return;
    }
    for (auto _ : state) {
        draw_Screen();
        cursor_PrePresent(640, 480);
        cursor_PostPresent(640, 480);
        benchmark::DoNotOptimize(g_bench.frame.data());
    }
}
BENCHMARK(BM_MenuFrameFullRedraw);

void BM_MenuFrameDissolve(benchmark::State& state) {
    if (!bench_Open()) {
        state.SkipWithError("the game folder's archive or menu art is missing");
        return;
    }
    draw_Screen();
    for (auto _ : state) {
        if (!MenuTransition.active) trans_Begin();
        trans_Tick();
        trans_Frame();
        trans_CopyPixels(g_bench.frame.data(), MenuTransition.page, kMenuFrameBytes);
        cursor_PrePresent(640, 480);
        cursor_PostPresent(640, 480);
        benchmark::DoNotOptimize(g_bench.frame.data());
    }
}
BENCHMARK(BM_MenuFrameDissolve);

}  // namespace
