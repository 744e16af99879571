// Stand-in models for the effects: every named shape of the level a
// one-part model whose first material has a chosen frame count, so that
// effects can be made, animated and timed without a shape file.
#pragma once

#include <array>
#include <cstdint>

#include "render/pak.h"
#include "sim/level.h"

// A one-part model whose first material has the given frame count.
struct FakeModel {
    ModelMaterial material{};
    ModelMesh mesh{};
    ModelPart part{};
    PakObject object{};
    PakModel model{};
    void Make(uint8_t frames) {
        material.frames = frames;
        mesh.material_count = 1;
        mesh.materials = &material;
        part.mesh = &mesh;
        object.part_count = 1;
        object.parts = &part;
        model.object_count = 1;
        model.objects = &object;
    }
};

// One model for each named shape, installed in the level's table.
struct EffectModels {
    std::array<FakeModel, LSHAPE_COUNT> models{};
    void Install(uint8_t frames) {
        for (uint32_t i = 0; i < LSHAPE_COUNT; i++) {
            models[i].Make(frames);
            Level.named_shapes[i] = LevelShape{&models[i].model, i};
        }
    }
    static void Forget() {
        for (auto& s : Level.named_shapes) s = LevelShape{};
    }
    FakeModel& operator[](uint32_t i) { return models[i]; }
};
