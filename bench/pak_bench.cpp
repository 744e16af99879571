// Loading a level's shape list: every model of the game folder (or, while
// it holds fewer than 40, 60 generated ones of fighter size), with
// their textures decoded, matched to the screen palette and entered in the
// texture table, as a level load does after pak_Reset.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"
#include "render/pak.h"
#include "render/pak_write.h"
#include "sim/game.h"

namespace {

// A fighter-sized model: three levels of detail of 300, 120 and 40 faces,
// a 64 x 64 texture with its palette, a few colours.
PakModelDesc generated_Model(int index) {
    PakModelDesc d;
    d.name = "bench" + std::to_string(index);
    const uint32_t faces[] = {300, 120, 40};
    for (uint32_t n : faces) {
        PakLodDesc lod;
        lod.switch_distance = (int32_t)(n * 0x10000);
        PakPartDesc part;
        PakMeshDesc& m = part.mesh;
        PakMaterialDesc skin;
        // Sixty models share twenty skin names, so models 3, 23 and 43 all use SKIN3. The image
        // added at the end is named by the same formula and has to stay in step with it.
        skin.name = "SKIN" + std::to_string(index % 20);
        skin.flags = PAKMAT_TEXTURED;
        m.materials.push_back(skin);
        for (int c = 0; c < 3; c++) {
            PakMaterialDesc colour;
            colour.rgb[0] = (uint8_t)(60 * c + index);
            colour.rgb[1] = (uint8_t)(90 + c);
            colour.rgb[2] = (uint8_t)(200 - c);
            m.materials.push_back(colour);
        }
        // A closed triangle mesh with n faces has n / 2 + 2 vertices, so 300 faces get 152.
        uint32_t vertices = n / 2 + 2;
        for (uint32_t v = 0; v < vertices; v++)
            m.vertices.push_back({(int32_t)(v * 0x3000), (int32_t)(v * 0x1100), (int32_t)(v * 0x700), 0, 0});
        for (uint32_t v = 0; v < vertices; v++) m.normals.push_back({0x8000, 0, 0});
        for (uint32_t f = 0; f < n; f++) {
            PakFaceDesc face;
            // Material 0 is the skin and 1 to 3 are the plain colours, so a quarter of the faces
            // are textured: 75 of 300.
            face.material = f % 4;
            // The modulo keeps the indices inside the vertex list: with 152 vertices, face 151
            // uses 151, 0 and 1. There are as many normals as vertices, so the same indices serve
            // for both.
            face.vertex[0] = f % vertices;
            face.vertex[1] = (f + 1) % vertices;
            face.vertex[2] = (f + 2) % vertices;
            face.normal[0] = face.vertex[0];
            face.normal[1] = face.vertex[1];
            face.normal[2] = face.vertex[2];
            m.faces.push_back(face);
        }
        // push_back copies the part, and m refers to the local one, so the mesh has to be complete
        // by this point.
        lod.parts.push_back(part);
        d.lods.push_back(lod);
    }
    PakImageDesc img;
    img.name = "SKIN" + std::to_string(index % 20);
    img.width = img.height = 64;
    // Tiles of 8 x 8 pixels step by 16 along both axes, from 1 at the top left to (7 + 7) * 16 + 1
    // = 225, so index 0 does not occur.
    for (uint32_t i = 0; i < 64 * 64; i++) img.pixels.push_back((uint8_t)((i / 64 / 8 + i % 64 / 8) * 16 + 1));
    img.has_palette = true;
    for (uint32_t k = 0; k < PAK_PALETTE_SIZE; k++) img.palette[k] = (uint8_t)(k * 7);
    d.images.push_back(img);
    return d;
}

// Holds what both benchmark arguments share: the engine set-up, two palettes and the list of model
// files. A non-null table implies that region has been filled, because the table is loaded just
// after the picture's palette is copied.
struct Fixture {
    std::string dir;
    std::vector<std::string> files;
    bool shipped = false;
    uint8_t grey[768];
    uint8_t region[768];
    uint8_t* table = nullptr;  // region 1's candidate table A, when the game folder has it
    Fixture() {
        // The arena sizes are written before the mem_ calls that set the arenas up.
        SysMgr.main_arena_size = 32 << 20;
        SysMgr.scratch_arena_size = 1 << 20;
        SysMgr.system_arena_size = 1 << 20;
        mem_Init();
        mem_InitScratch();
        mem_InitSystem();
        file_Init();
        pal_Init();
        for (int i = 0; i < 256; i++) grey[i * 3] = grey[i * 3 + 1] = grey[i * 3 + 2] = (uint8_t)i;
        std::string game = GYRFIN_GAME_DIR;
        if (uint8_t* picture = pcx_LoadImage((game + "/pal0101.pcx").c_str())) {
            std::memcpy(region, LoadedImage.palette, sizeof region);
            mem_Free(picture);
            table = pal_LoadCandidateTable((game + "/pal0101a.crt").c_str());
        }
        GameMode = GameModeFlags{};
        GameMode.world_display = 1;
        Settings.texture_detail = 1;
        // With an error code the iterator's constructor does not throw on a missing folder. The
        // list then stays empty and the generated models are used.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(GYRFIN_GAME_DIR, ec))
            if (e.path().extension() == ".pak") files.push_back(e.path().string());
        // Directory order is unspecified, and sorting makes the load order repeatable.
        std::sort(files.begin(), files.end());
        shipped = files.size() >= 40;
        // Below 40 files the ones found are dropped, so a run never mixes shipped and generated
        // models.
        if (!shipped) {
            files.clear();
            dir = plat_MakeTempDir("gyrfin-bench-pak");
            std::string error;
            for (int i = 0; i < 60; i++) {
                std::string path = dir + "/m" + std::to_string(i) + ".pak";
                if (pak_SaveModel(generated_Model(i), path.c_str(), &error)) files.push_back(path);
            }
        }
    }
    ~Fixture() {
        // dir is set on the generated path alone, so with shipped models nothing is deleted.
        if (!dir.empty()) plat_RunProcess({"/bin/rm", "-rf", dir}, {}, "", 10000);
    }
};

Fixture& fixture() {
    // Built on the first call, which the benchmark makes before its timed loop, and kept until the
    // process exits.
    static Fixture f;
    return f;
}

// Argument 0: the exhaustive colour search on a grey palette; 1: the bucket
// search through region 1's table on its palette, as a level load has it.
void BM_PakLoadShapeList(benchmark::State& state) {
    Fixture& f = fixture();
    bool buckets = state.range(0) == 1;
    if (buckets && !f.table) {
        state.SkipWithError("no pal0101.pcx and pal0101a.crt in the game folder");
        return;
    }
    // The palette, candidate table and match mode are global state that the loads below depend on,
    // so they are set together. The table and mode are put back after the loop.
    std::memcpy(Palette.rgb, buckets ? f.region : f.grey, sizeof Palette.rgb);
    pal_SetCandidateTable(buckets ? f.table : nullptr);
    pal_SetMatchMode(buckets ? 1 : 0);
    uint32_t loaded = 0;
    for (auto _ : state) {
        // The anchor is allocated ahead of the models and handed to mem_FreeFromAnchor at the end,
        // so that the models' memory does not pile up over the iterations.
        void* anchor = mem_Alloc(0, 4, 0, "bench anchor");
        pak_Reset();
        // Counting restarts on each pass, so the label gives the models of one pass and not a
        // running total.
        loaded = 0;
        for (const std::string& name : f.files)
            if (pak_Load(name.c_str())) loaded++;
        benchmark::DoNotOptimize(PakTexture.count);
        mem_FreeFromAnchor(anchor);
    }
    state.SetLabel(std::to_string(loaded) + " of " + std::to_string(f.files.size()) +
                   (f.shipped ? " shipped models" : " generated models") +
                   (buckets ? ", candidate table" : ", exhaustive colour search"));
    state.counters["models"] = (double)loaded;
    pal_SetCandidateTable(nullptr);
    pal_SetMatchMode(0);
}
BENCHMARK(BM_PakLoadShapeList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
