// A whole level load of the largest shipped mission: the server's (mission
// file, region files, shapes, objects) and a network client's from the
// level block (region files, the same shapes, sounds), each freed again
// between its markers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/proto.h"
#include "sim/server.h"

namespace {

// Times a complete level load and release, once as the server and once as a network client. The
// fixture sets up the arenas and archive once and picks the mission; both benchmarks then reset
// the global records, select that mission, load it, and free the memory between the level's start
// and end markers. The client run first does an untimed server load, from which it builds the
// level block that its timed loads read. The global records carry the state between these steps,
// so resets, loads and releases must keep their order.
struct LevelFixture {
    std::string mission;  // the largest shipped mission file
    bool network = false;
    PffArchive* archive = nullptr;
    LevelFixture() {
        PlatOptions o;
        o.fast_clock = true;
        plat_InitWith(o, "");
        SysMgr.main_arena_size = 32 << 20;
        SysMgr.scratch_arena_size = 1 << 20;
        SysMgr.system_arena_size = 1 << 20;
        mem_Init();
        mem_InitScratch();
        mem_InitSystem();
        file_Init();
        plat_SetCurrentDir(GYRFIN_GAME_DIR);
        archive = pff_Open("gyrfin.pff");
        file_SetArchive(archive);
        uintmax_t largest = 0;
        std::error_code ec;
        // With the error code overload, a folder that can't be opened yields no entries; the
        // mission name then stays empty and both benchmarks skip.
        for (const auto& e : std::filesystem::directory_iterator(GYRFIN_GAME_DIR, ec)) {
            // The extension must match in upper case. Among files of equal size the first one met
            // stays, and an empty file is never picked, since 0 <= 0 skips it.
            if (e.path().extension() != ".ORF" || e.file_size() <= largest) continue;
            largest = e.file_size();
            mission = e.path().filename().string();
        }
        // rfind with position 0 is a prefix test: names that begin with DM or CTF count as network
        // missions, which changes the mode flags and adds a REF name.
        network = mission.rfind("DM", 0) == 0 || mission.rfind("CTF", 0) == 0;
    }
    // Starts from a fresh record, so nothing of an earlier selection survives. Callers check first
    // that a mission was found.
    void Select() {
        LevelSelect = LevelSelectRecord{};
        std::snprintf(LevelSelect.orf_name, sizeof LevelSelect.orf_name, "%s", mission.c_str());
        // The name is cut at its first dot, so DM01.ORF would give DM01.REF. A dot is sure to
        // exist, because the scan accepts only names with an extension.
        if (network)
            std::snprintf(LevelSelect.ref_name, sizeof LevelSelect.ref_name, "%.*s.REF",
                          (int)mission.find('.'), mission.c_str());
    }
};

LevelFixture& fixture() {
    static LevelFixture f;
    return f;
}

void BM_LevelLoadServer(benchmark::State& state) {
    LevelFixture& f = fixture();
    if (f.mission.empty()) {
        state.SkipWithError("no mission in the game folder");
        return;
    }
    for (auto _ : state) {
        // The mode and records are set anew on each pass, so that a load does not start from what
        // the last one left behind.
        GameMode = f.network ? GameModeFlags{1, 1, 0, 1, 1, 0} : GameModeFlags{1, 1, 1, 0, 1, 0};
        Game = GameRecord{};
        Server = ServerRecord{};
        f.Select();
        if (!level_LoadServer()) {
            state.SkipWithError("the mission did not load");
            break;
        }
        // The markers live in Server, so the range must be freed before the next pass resets that
        // record. The release is part of the measured time.
        mem_FreeRange(Server.level_mem_start, Server.level_mem_end);
        level_ForgetAll();
    }
    state.SetLabel(f.mission);
}
BENCHMARK(BM_LevelLoadServer)->Unit(benchmark::kMillisecond);

void BM_LevelLoadClient(benchmark::State& state) {
    LevelFixture& f = fixture();
    if (f.mission.empty()) {
        state.SkipWithError("no mission in the game folder");
        return;
    }
    // The block the server sends for it.
    GameMode = f.network ? GameModeFlags{1, 1, 0, 1, 1, 0} : GameModeFlags{1, 1, 1, 0, 1, 0};
    Server = ServerRecord{};
    f.Select();
    if (!level_LoadServer()) {
        state.SkipWithError("the mission did not load");
        return;
    }
    // One header followed by a fixed-size entry per mission shape; the vector starts zeroed, so
    // bytes not written below stay 0.
    std::vector<uint8_t> block(PKT_LEVEL_HEADER_SIZE + PKT_LEVEL_SHAPE_SIZE * Level.mission_shape_count);
    proto_PutU32(block.data(), LEVEL_VERSION, PROTO_VERSION);
    proto_PutU16(block.data(), LEVEL_SHAPE_COUNT, (uint16_t)Level.mission_shape_count);
    block[LEVEL_REGION] = (uint8_t)LevelSelect.region;
    block[LEVEL_TIME_OF_DAY] = (uint8_t)LevelSelect.time_of_day;
    std::memcpy(block.data() + LEVEL_REF_NAME, LevelSelect.ref_name, 15);
    // Entry i starts at the header size plus i entry sizes. Mission shapes are numbered from
    // mission_shape_base in the level's table, but from 0 in the block.
    for (uint32_t i = 0; i < Level.mission_shape_count; i++)
        std::memcpy(block.data() + PKT_LEVEL_HEADER_SIZE + i * PKT_LEVEL_SHAPE_SIZE,
                    level_ShapeName(Level.mission_shape_base + i), 15);
    // The server's level goes only now, after its shape count and names have been copied into the
    // block; the client loads need nothing but the block.
    mem_FreeRange(Server.level_mem_start, Server.level_mem_end);
    level_ForgetAll();
    for (auto _ : state) {
        GameMode = GameModeFlags{0, 0, 0, 1, 1, 0};
        Client = ClientRecord{};
        if (!level_LoadClient(block.data(), (uint32_t)block.size())) {
            state.SkipWithError("the level block did not load");
            break;
        }
        // A client load records its range in Client, not Server, so these are the markers to free
        // by.
        mem_FreeRange(Client.level_mem_start, Client.level_mem_end);
        level_ForgetAll();
    }
    state.SetLabel(f.mission);
}
BENCHMARK(BM_LevelLoadClient)->Unit(benchmark::kMillisecond);

}  // namespace
