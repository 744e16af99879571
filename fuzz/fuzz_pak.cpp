// The model loader on arbitrary bytes given as a ".pak" file: the header
// and its sizes, the model part's offsets, counts and indices, the image
// part with its run-length data, and the texture table they fill. The first
// input byte picks the texture detail; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "fuzz/fuzz_game_setup.h"
#include "platform/platform.h"
#include "render/pak.h"
#include "sim/game.h"

namespace {
// The fatal road returns here: the loader abandons the file.
void stay_Alive() {}
volatile uint32_t g_sink;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Kept for the exit handler, which runs after static objects are gone.
    static const std::string* dir = [] {
        if (!fuzz_OpenGame()) return (const std::string*)nullptr;
        const std::string* d = new std::string(plat_MakeTempDir("gyrfin-fuzz-pak"));
        std::atexit([] { std::filesystem::remove_all(*dir); });
        file_Init();
        pal_Init();
        GameMode = GameModeFlags{};
        GameMode.world_display = 1;
        Pak.fatal_exit = stay_Alive;
        return d;
    }();
    if (!dir || size < 1) return 0;
    // "err.txt" and "MEMSTATS.TXT" land in the scratch folder; the fuzzer's
    // own corpus paths are relative to where it was started, so the folder
    // is current only while the loader runs.
    static const std::string home = std::filesystem::current_path().string();
    plat_SetCurrentDir(*dir);
    Settings.texture_detail = data[0] & 1;
    if (std::FILE* f = std::fopen("in.pak", "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    void* anchor = mem_Alloc(0, 4, 0, "fuzz anchor");
    pak_Reset();
    PakModel* model = pak_Load("in.pak");
    if (model) {
        // Walk what the drawer would walk.
        uint32_t sum = 0;
        for (uint32_t i = 0; i < model->object_count; i++)
            for (uint32_t j = 0; j < model->objects[i].part_count; j++) {
                const ModelMesh* m = model->objects[i].parts[j].mesh;
                for (uint32_t k = 0; k < m->face_count; k++) {
                    const ModelFace& face = m->faces[k];
                    sum += face.material->flags + (uint32_t)face.vertices[0]->model_x +
                           (uint32_t)face.vertices[1]->model_y + (uint32_t)face.vertices[2]->model_z;
                    if (face.normals[0]) sum += (uint32_t)face.normals[0]->x + (uint32_t)face.normals[2]->z;
                    if (face.material->texture) sum += face.material->texture[0];
                }
            }
        g_sink = sum;
    }
    mem_FreeFromAnchor(anchor);
    mem_ScratchReset();
    std::remove("err.txt");
    plat_ClearMessageBoxLog();
    plat_SetCurrentDir(home);
    return 0;
}
