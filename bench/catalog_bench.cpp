// The mission catalogue's build over every shipped campaign: the campaign
// tables from the resource archive, the mission headers from the game
// folder, as the first main menu builds it.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "frontend/catalog.h"

namespace {

bool catalog_BenchOpen() {
    static int state = 0;  // 0 not yet, 1 ready, 2 failed
    if (state) return state == 1;
    state = 2;
    app_InitToolServices(16u << 20);
    std::error_code ec;
    std::filesystem::current_path(GYRFIN_GAME_DIR, ec);
    if (ec) return false;
    PffArchive* archive = pff_Open("gyrfin.pff");
    if (!archive) return false;
    file_SetArchive(archive);
    file_SetDiskFirst(1);
    state = 1;
    return true;
}

void BM_CatalogBuild(benchmark::State& state) {
    if (!catalog_BenchOpen()) {
        state.SkipWithError("the game folder or its archive cannot be opened");
        return;
    }
    Settings.best_campaign = 63;
    Settings.best_mission = 15;
    for (auto _ : state) {
        qckmis_ResetCatalog();
        qckmis_BuildCatalog();
        benchmark::DoNotOptimize(MissionCatalog.visible_count);
    }
    if (MissionCatalog.visible_count == 0) state.SkipWithError("no mission was catalogued");
    state.counters["missions"] = (double)MissionCatalog.visible_count;
}
BENCHMARK(BM_CatalogBuild)->Unit(benchmark::kMillisecond);

}  // namespace
