// The model loader: files made by the writer core, loaded headless.
#include "render/pak.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"
#include "render/pak_write.h"
#include "sim/game.h"
#include "sim/proto.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"

namespace {

int g_fatal_calls = 0;
void count_Fatal() { g_fatal_calls++; }

// Screen palette: entry i is grey level i. Image palettes map index k to
// grey 255 - k, so a remapped pixel k reads 255 - k (and a second remap
// would give k back).
void set_GreyPalette() {
    for (int i = 0; i < 256; i++) Palette.rgb[i * 3] = Palette.rgb[i * 3 + 1] = Palette.rgb[i * 3 + 2] = (uint8_t)i;
}
void set_InvertedPalette(uint8_t* palette) {
    for (int k = 0; k < 256; k++) palette[k * 3] = palette[k * 3 + 1] = palette[k * 3 + 2] = (uint8_t)(255 - k);
}

// Without PAKMAT_TEXTURED the loader matches the three bytes to an entry of the screen palette.
// Under the grey palette of SetUp equal bytes find their own number, so (50, 50, 50) becomes entry
// 50.
PakMaterialDesc colour_Material(uint8_t r, uint8_t g, uint8_t b, uint16_t flags = 0) {
    PakMaterialDesc m;
    m.rgb[0] = r;
    m.rgb[1] = g;
    m.rgb[2] = b;
    m.flags = flags;
    return m;
}

// The textured flag is always set here, so callers pass just the extra flags. The cast is needed
// because | on two uint16_t values gives an int.
PakMaterialDesc texture_Material(const std::string& name, uint16_t flags = 0) {
    PakMaterialDesc m;
    m.name = name;
    m.flags = (uint16_t)(PAKMAT_TEXTURED | flags);
    return m;
}

// A mesh of three vertices, one normal, one vector, the materials given and
// faces faces over the three vertices (all with material 0).
PakMeshDesc small_Mesh(uint32_t faces, std::vector<PakMaterialDesc> materials = {colour_Material(50, 50, 50)}) {
    PakMeshDesc m;
    m.radius = 0x40000;
    m.materials = std::move(materials);
    // Fields are x, y, z, u, v as they stand in the file. The three positions share no number, so
    // a swapped axis or a mixed up vertex shows in a comparison after the load.
    m.vertices = {{1, 2, 3, 0x10000, 0x8000}, {4, 5, 6, 0, 0}, {7, 8, 9, 0, 0x10000}};
    m.normals = {{10, 20, 30}};
    m.vectors = {{-1, -2, -3}};
    for (uint32_t i = 0; i < faces; i++) {
        PakFaceDesc f;
        // The face's own index serves as its flags, which lets a test tell faces apart. It is cut
        // to a byte, so in a mesh of 600 faces the values start again from 0 at face 256.
        f.flags = (uint8_t)i;
        f.vertex[0] = 0;
        f.vertex[1] = 1;
        f.vertex[2] = 2;
        m.faces.push_back(f);
    }
    return m;
}

// Builds the smallest complete model, one level of detail holding one part. Tests then change or
// extend the returned description before saving it. The distances are file units: the loader
// halves the model's radius, its base height and the switch distance, but not the radius of the
// mesh.
PakModelDesc one_Part(PakMeshDesc mesh, const std::string& name = "box") {
    PakModelDesc d;
    d.name = name;
    d.radius = 0x100000;
    d.base_height = 0x20000;
    PakLodDesc lod;
    lod.switch_distance = 0x200000;
    PakPartDesc part;
    part.mesh = std::move(mesh);
    lod.parts.push_back(part);
    d.lods.push_back(lod);
    return d;
}

// The callback is asked row by row, so pixel (x, y) lands at y * w + x. With a palette the image
// gets the inverted grey ramp, which makes a remap visible in the pixels; without one the loader
// keeps the pixels as coded.
PakImageDesc image_Of(const std::string& name, uint32_t w, uint32_t h, bool palette,
                      const std::function<uint8_t(uint32_t, uint32_t)>& pixel) {
    PakImageDesc img;
    img.name = name;
    img.width = w;
    img.height = h;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) img.pixels.push_back(pixel(x, y));
    img.has_palette = palette;
    if (palette) set_InvertedPalette(img.palette);
    return img;
}

// Tests take this number just before a load and again after a refusal or a free; equal numbers
// mean that no block was left behind. Take it after pak_Reset and after saving, so that just the
// load lies between the two readings.
uint32_t main_Blocks() {
    uint32_t blocks = 0, total = 0, wasted = 0;
    mem_GetStats(&blocks, &total, &wasted);
    return blocks;
}

// A CRT table whose every bucket lists one colour.
std::vector<uint8_t> one_Colour_Table(uint8_t colour) {
    std::vector<uint8_t> t(kCrtHeaderSize + 2);
    // The header is a row of 4 byte offsets, one per bucket. They all point to the same list right
    // behind the header: a count byte of 1, then the colour. Whatever colour is searched for, the
    // bucket search can answer with this entry alone.
    for (uint32_t k = 0; k < kCrtBuckets; k++) proto_PutU32(t.data(), 4 * k, kCrtHeaderSize);
    t[kCrtHeaderSize] = 1;
    t[kCrtHeaderSize + 1] = colour;
    return t;
}

// Fixture for the loader tests. It gives each test a temporary folder, fresh arenas, a grey screen
// palette and an empty texture table, and redirects the fatal exit. A typical test describes a
// model, saves it, loads it with pak_Load and then inspects the model, the texture table, the
// message box log and the block count.
struct PakLoad : testing::Test {
    TestFolder folder;
    SettingsRecord settings{};
    void SetUp() override {
        // Copied before anything can fail: googletest runs TearDown even after a failed assertion
        // in SetUp, and TearDown writes this copy back over Settings.
        settings = Settings;
        ASSERT_TRUE(test_OpenGameWindow());
        // The first size is the one the two NoRoom tests cut down to make a load run out of
        // memory; 4 MB leaves room for the models of the other tests.
        test_InitArenas(4u << 20, 1u << 20, 65536);
        file_Init();
        pal_Init();
        // Colours are matched here without the bucket search. The test of the colour tables
        // switches to mode 1 after installing its own table.
        pal_SetMatchMode(0);
        set_GreyPalette();
        GameMode = GameModeFlags{};
        // With this flag at 0 the loader sets up neither textures nor materials, and most checks
        // below would find an empty table.
        GameMode.world_display = 1;
        // Detail 1 keeps images at full size; at 0 they are halved unless the image carries
        // PAKIMG_KEEP_SIZE.
        Settings.texture_detail = 1;
        pak_Reset();
        Pak.alternate_table = nullptr;
        Pak.fatal_exit = count_Fatal;
        g_fatal_calls = 0;
        plat_ClearMessageBoxLog();
    }
    // Undoes what would reach into later tests. The two colour tables are cleared because a test
    // may have pointed them at its own vectors, which are destroyed by the time this runs.
    void TearDown() override {
        Pak.fatal_exit = sys_FatalExit;
        Pak.alternate_table = nullptr;
        pal_SetCandidateTable(nullptr);
        pal_SetMatchMode(0);
        GameMode = GameModeFlags{};
        Settings = settings;
        pak_Reset();
        test_Close();
        test_InitArenas(15728640, 1048576, 1048576);  // the game's, as other tests expect
    }
    // A failed ASSERT in a helper returns from the helper, not from the test. The test goes on to
    // load a file that was not written, so look at the first failure reported.
    void save(const PakModelDesc& d, const char* name) {
        std::string error;
        ASSERT_TRUE(pak_SaveModel(d, name, &error)) << error;
    }
    // Writes the bytes without passing them through the writer, which is how altered files get to
    // disk. The string is built from the range, so zero bytes inside the file are kept.
    void save_Bytes(const std::vector<uint8_t>& bytes, const char* name) {
        folder.write(name, std::string(bytes.begin(), bytes.end()));
    }
    // Uses EXPECT because ASSERT can't be used in a function that returns a value. Callers read
    // offsets from the result, so after a failure here the following lines work on an empty
    // vector.
    std::vector<uint8_t> bytes_Of(const PakModelDesc& d) {
        std::string error;
        std::vector<uint8_t> b = pak_WriteModel(d, &error);
        EXPECT_FALSE(b.empty()) << error;
        return b;
    }
    // Gives the newest box as "caption: text", or an empty string if none was shown. For refused
    // files the caption is the file name; the two out of room errors that end in the fatal exit
    // use a fixed caption instead.
    static std::string last_Box() {
        const auto& log = plat_MessageBoxLog();
        return log.empty() ? std::string() : log.back().caption + ": " + log.back().text;
    }
};

// ---------------------------------------------------------------------------

TEST_F(PakLoad, RoundTripResolvesEveryRecordAndTurnsTheAxes) {
    // The blanks at the end of the name are part of the test: the loaded name is expected without
    // them, while the blank between the two words stays.
    PakModelDesc d = one_Part(small_Mesh(2), "Box model    ");
    d.radius = 0x80000003;  // halved as an unsigned word
    // An odd height shows the rounding: 7 halves to 3. In the same way the switch distance 0x30001
    // below becomes 0x18000, losing its low bit.
    d.base_height = 7;
    d.lods[0].switch_distance = 0x30001;
    PakPartDesc& part = d.lods[0].parts[0];
    part.yaw = 0x123456;
    part.pitch = -5;
    part.roll = 9;
    part.jitter = 3;
    part.frame = 2;
    PakLodDesc far;
    far.switch_distance = 0x1000000;
    PakPartDesc p2;
    p2.mesh = small_Mesh(1, {colour_Material(1, 2, 3), colour_Material(4, 5, 6)});
    // The far face uses material 1 and runs through the vertices as 2, 1, 0, the reverse of the
    // near mesh. A loader that took index 0 by default, or resolved against the first mesh, would
    // fail the pointer checks at the end.
    p2.mesh.faces[0].material = 1;
    p2.mesh.faces[0].vertex[0] = 2;
    p2.mesh.faces[0].vertex[2] = 0;
    far.parts.push_back(p2);
    d.lods.push_back(far);
    save(d, "box.pak");
    std::vector<uint8_t> file = bytes_Of(d);

    PakModel* m = pak_Load("box.pak");
    ASSERT_NE(m, nullptr) << last_Box();
    EXPECT_STREQ(m->name, "Box model");
    EXPECT_EQ(m->radius, 0x40000001u);
    EXPECT_EQ(m->height_offset, 3u);
    ASSERT_EQ(m->object_count, 2u);
    EXPECT_EQ(m->objects[0].switch_distance, 0x18000u);
    EXPECT_EQ(m->objects[1].switch_distance, 0x800000u);

    // The model part is kept as read, in one block named with the file name.
    uint32_t model_size = proto_U32(file.data(), 60);
    // Word 60 of the header is the byte size of the model part, and the image part starts there.
    ASSERT_EQ(m->file_size, model_size);
    // The kept bytes equal the file even though the axes were turned and offsets became pointers,
    // so those results live outside m->file. Code that changes the kept bytes in place breaks this
    // check.
    EXPECT_EQ(std::memcmp(m->file, file.data(), model_size), 0);
    EXPECT_STREQ(mem_BlockName(m->file), "box.pak");

    const PakObject& o = m->objects[0];
    ASSERT_EQ(o.part_count, 1u);
    const ModelPart& p = o.parts[0];
    EXPECT_EQ(p.yaw, 0x123456);
    EXPECT_EQ(p.pitch, -5);
    EXPECT_EQ(p.roll, 9);
    EXPECT_EQ(p.jitter, 3);
    EXPECT_EQ(p.frame, 2);
    const ModelMesh& mesh = *p.mesh;
    EXPECT_EQ(mesh.radius, 0x40000);  // the mesh radius stays as stored
    ASSERT_EQ(mesh.vertex_count, 3u);
    ASSERT_EQ(mesh.face_count, 2u);
    struct Axis {
        int32_t x, y, z;
    };
    // Positions (x, y, z) of the file become (x, z, -y). Vertex 0 is stored as (1, 2, 3) and reads
    // (1, 3, -2). Normals and vectors turn the same way, so (10, 20, 30) gives (10, 30, -20).
    const Axis vertices[] = {{1, 3, -2}, {4, 6, -5}, {7, 9, -8}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mesh.vertices[i].model_x, vertices[i].x);
        EXPECT_EQ(mesh.vertices[i].model_y, vertices[i].y);
        EXPECT_EQ(mesh.vertices[i].model_z, vertices[i].z);
    }
    // Texture coordinates take no part in the turn and keep their stored values.
    EXPECT_EQ(mesh.vertices[0].u, 0x10000);
    EXPECT_EQ(mesh.vertices[0].v, 0x8000);
    ASSERT_EQ(mesh.normal_count, 1u);
    EXPECT_EQ(mesh.normals[0].x, 10);
    EXPECT_EQ(mesh.normals[0].y, 30);
    EXPECT_EQ(mesh.normals[0].z, -20);
    ASSERT_EQ(mesh.vector_count, 1u);
    EXPECT_EQ(mesh.vectors[0].x, -1);
    EXPECT_EQ(mesh.vectors[0].y, -3);
    EXPECT_EQ(mesh.vectors[0].z, 2);
    EXPECT_EQ(mesh.faces[1].flags, 1);
    EXPECT_EQ(mesh.faces[1].material, &mesh.materials[0]);
    // Offsets in the file have become pointers into the mesh's own arrays, so comparing addresses
    // proves both the right index and the right array.
    EXPECT_EQ(mesh.faces[1].vertices[2], &mesh.vertices[2]);
    EXPECT_EQ(mesh.faces[1].normals[0], &mesh.normals[0]);

    // The far level of detail's own mesh, with its own indices.
    const ModelMesh& far_mesh = *m->objects[1].parts[0].mesh;
    ASSERT_NE(&far_mesh, &mesh);
    EXPECT_EQ(far_mesh.faces[0].material, &far_mesh.materials[1]);
    EXPECT_EQ(far_mesh.faces[0].vertices[0], &far_mesh.vertices[2]);
    EXPECT_EQ(far_mesh.faces[0].vertices[2], &far_mesh.vertices[0]);
    EXPECT_EQ(far_mesh.materials[1].colour, 5);  // grey (4, 5, 6) is entry 5

    // Read before the free, because the loaded model has no images and holds a single block.
    // Freeing it must lower the count by exactly one.
    uint32_t blocks = main_Blocks();
    pak_Free(m);
    EXPECT_EQ(main_Blocks(), blocks - 1);
    EXPECT_EQ(g_fatal_calls, 0);
}

// Two parts may name the same mesh record, and the loader has to build and turn it once. The
// description gives each part a mesh of its own, so the sharing is made by patching the written
// bytes.
TEST_F(PakLoad, PartsSharingOneMeshTurnItsAxesOnce) {
    PakModelDesc d = one_Part(small_Mesh(2));
    PakPartDesc second;
    second.mesh = small_Mesh(1);
    d.lods[0].parts.push_back(second);
    std::vector<uint8_t> b = bytes_Of(d);
    // Word 76 is the offset of the first object record. Its part records follow after 12 bytes,
    // each 44 bytes long and starting with the offset of the mesh.
    uint32_t obj = proto_U32(b.data(), 76);
    proto_PutU32(b.data(), obj + 12 + 44, proto_U32(b.data(), obj + 12));  // part 1 names part 0's mesh
    save_Bytes(b, "shared.pak");

    PakModel* m = pak_Load("shared.pak");
    ASSERT_NE(m, nullptr) << last_Box();
    // The second mesh is still in the file, but no part names it any more, so it isn't counted.
    EXPECT_EQ(m->mesh_count, 1u);
    ASSERT_EQ(m->objects[0].parts[0].mesh, m->objects[0].parts[1].mesh);
    const RenderVertex& v = m->objects[0].parts[0].mesh->vertices[0];
    // Turning twice would take (1, 2, 3) to (1, 3, -2) and then to (1, -2, -3). Finding 3 and -2
    // here shows a single turn.
    EXPECT_EQ(v.model_y, 3);
    EXPECT_EQ(v.model_z, -2);
    EXPECT_EQ(PakTexture.count, 1u);  // its one colour material set up once
}

TEST_F(PakLoad, TrimNameCutsOnlyTrailingBlanks) {
    // A blank counts as trailing just when nothing but blanks follow it. Blanks at the front or
    // between letters stay, a tab is not a blank, and a text made of blanks alone ends up empty.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"FGT   ", "FGT"}, {"   ", ""}, {"", ""}, {"a b ", "a b"}, {" lead", " lead"}, {"tab\t", "tab\t"}};
    for (const Case& c : cases) {
        // The function cuts the text in place, so the literal is first copied into a writable
        // buffer.
        char text[40];
        std::snprintf(text, sizeof text, "%s", c.in);
        pak_TrimName(text);
        EXPECT_STREQ(text, c.out) << "'" << c.in << "'";
    }
}

// The limit is 900 faces, summed over the parts of one level of detail and not over the model. So
// 600 and 600 in two levels load, while 450 and 451 in one level make 901 and are refused. The
// message names the level that went over.
TEST_F(PakLoad, FaceLimitCountsEachLevelOfDetail) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint32_t>> lods;  // faces per part, per level of detail
        const char* message;                      // null: loads
    } cases[] = {
        {"two600.pak", {{600}, {600}}, nullptr},
        {"exact.pak", {{900}}, nullptr},
        {"f901.pak", {{901}}, "f901.pak: Face count of 901 exceeds limit [Object 0]"},
        {"parts.pak", {{450, 451}}, "parts.pak: Face count of 901 exceeds limit [Object 0]"},
        {"second.pak", {{10}, {500, 500}}, "second.pak: Face count of 1000 exceeds limit [Object 1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PakModelDesc d;
        d.name = "faces";
        for (const auto& parts : c.lods) {
            PakLodDesc lod;
            for (uint32_t n : parts) {
                PakPartDesc part;
                // The textured material, its image and the colour material give the load entries
                // to make, so the count of 0 checked after a refusal means something.
                part.mesh = small_Mesh(n, {texture_Material("SKIN"), colour_Material(9, 9, 9)});
                lod.parts.push_back(part);
            }
            d.lods.push_back(lod);
        }
        d.images.push_back(image_Of("SKIN", 8, 8, true, [](uint32_t x, uint32_t) { return (uint8_t)x; }));
        save(d, c.name);
        // A texture kept from the case before would satisfy this one by name. Emptying the table
        // first makes each case stand alone.
        pak_Reset();
        plat_ClearMessageBoxLog();
        g_fatal_calls = 0;
        uint32_t blocks = main_Blocks();
        PakModel* m = pak_Load(c.name);
        if (!c.message) {
            EXPECT_NE(m, nullptr) << last_Box();
            EXPECT_EQ(g_fatal_calls, 0);
            pak_Free(m);
            continue;
        }
        EXPECT_EQ(m, nullptr);
        // Going over the limit takes the fatal exit as well as showing a box, unlike a damaged
        // file, which just shows a box and returns null.
        EXPECT_EQ(g_fatal_calls, 1);
        EXPECT_EQ(last_Box(), c.message);
        // The abandoned load leaves neither its block nor its textures.
        EXPECT_EQ(main_Blocks(), blocks);
        EXPECT_EQ(PakTexture.count, 0u);
    }
}

// The cases sit on both edges of the accepted range: 0x2001 and 0x10000 load, 0x2000 and 0x10001
// don't. The model carries an image, so that a refusal is also checked for a texture entry or a
// scratch block left behind.
TEST_F(PakLoad, VersionsOutsideTheRangeAreRefusedWithoutLeaks) {
    struct Case {
        uint32_t version;
        bool loads;
    } cases[] = {{0x2000, false}, {0x10001, false}, {0, false}, {0xFFFFFFFF, false}, {0x2001, true}, {0x10000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        PakModelDesc d = one_Part(small_Mesh(1, {texture_Material("SKIN")}));
        d.images.push_back(image_Of("SKIN", 4, 4, true, [](uint32_t, uint32_t) { return (uint8_t)3; }));
        // Replaces the description's default version; the writer saves whatever number is given,
        // refused ones included.
        d.version = c.version;
        save(d, "ver.pak");
        pak_Reset();
        plat_ClearMessageBoxLog();
        uint32_t blocks = main_Blocks();
        PakModel* m = pak_Load("ver.pak");
        if (c.loads) {
            EXPECT_NE(m, nullptr) << last_Box();
            EXPECT_TRUE(plat_MessageBoxLog().empty());
            pak_Free(m);
            continue;
        }
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(last_Box(), "ver.pak: This PAK file is an incompatible version.");
        EXPECT_EQ(main_Blocks(), blocks);
        EXPECT_EQ(PakTexture.count, 0u);
        // Nothing was left in the scratch arena either: it still holds one
        // block the size of the whole arena's free room.
        void* all = mem_ScratchAlloc(MemArenas[MEM_SCRATCH].size - 64);
        EXPECT_NE(all, nullptr);
        mem_ScratchFree(all);
    }
}

// Byte positions of the fixture below, read from the file itself.
struct Layout {
    // Points to the case's own copy of the bytes, which is why the const methods can still change
    // them. Positions are looked up afresh on each call, so after a put on a size or offset word
    // the methods built on that word answer with the new value.
    std::vector<uint8_t>* b;
    uint32_t get(uint32_t off) const { return proto_U32(b->data(), off); }
    void put(uint32_t off, uint32_t v) const { proto_PutU32(b->data(), off, v); }
    uint32_t size() const { return (uint32_t)b->size(); }
    // Serves both as the size of the model part and as the position of the image part, whose first
    // word is the number of images.
    uint32_t model() const { return get(60); }
    uint32_t object() const { return get(76); }
    // An object record is 12 bytes, with its part count at byte 4, and the 44 byte part records
    // stand right behind it.
    uint32_t part(uint32_t j) const { return object() + 12 + 44 * j; }
    uint32_t mesh() const { return get(part(0)); }
    uint32_t count(int k) const { return mesh() + 44 + 4 * k; }  // 0 materials .. 4 vectors
    // The array offsets follow the same order as the counts. Record sizes used by the cases are 28
    // bytes for a material, 44 for a vertex, 32 for a face and 16 for a normal.
    uint32_t array(int k) const { return get(mesh() + 68 + 4 * k); }
    // In a face record the material offset is at byte 4, the three vertex offsets at 8, 12 and 16,
    // and the last normal offset at 28.
    uint32_t face(uint32_t i) const { return array(2) + 32 * i; }
    uint32_t image(uint32_t i) const {  // record i of the image part
        uint32_t at = model() + 4;
        // Image records vary in length, so record i is found by walking over those before it: 28
        // bytes of fields, the coded data whose size is at byte 24, and 768 bytes of palette (256
        // times 3) if the word at byte 12 is set. An image with 50 coded bytes and a palette takes
        // 846 bytes.
        for (uint32_t k = 0; k < i; k++) at += 28 + get(at + 24) + (proto_U16(b->data(), at + 12) ? 768 : 0);
        return at;
    }
};

TEST_F(PakLoad, DamagedFilesAreRefusedWithoutLeaks) {
    // Two materials (one textured), three vertices, two faces, one normal,
    // one vector; two images: with and without a palette.
    PakModelDesc d = one_Part(small_Mesh(2, {colour_Material(7, 7, 7), texture_Material("SKIN")}));
    // Now each material is used by a face, and material 1 is the last one. That is why a request
    // for a following material, or for 2 animation frames starting at it, runs past the array.
    d.lods[0].parts[0].mesh.faces[1].material = 1;
    d.images.push_back(image_Of("SKIN", 8, 8, true, [](uint32_t x, uint32_t y) { return (uint8_t)(x * y); }));
    d.images.push_back(image_Of("PLAIN", 4, 4, false, [](uint32_t x, uint32_t) { return (uint8_t)x; }));
    const std::vector<uint8_t> good = bytes_Of(d);

    // Each damage alters a copy of the same good file, mostly in one word. Several sit exactly on
    // the edge: the mesh has three vertices, so array(1) + 3 * 44 is the first offset past the
    // last one, and array(1) + 2 lies inside the array but not at the start of a record.
    struct Case {
        const char* what;
        std::function<void(const Layout&)> damage;
    } cases[] = {
        {"sound file", [](const Layout&) {}},
        {"empty file", [](const Layout& l) { l.b->clear(); }},
        {"shorter than the header", [](const Layout& l) { l.b->resize(71); }},
        {"model part smaller than the header", [](const Layout& l) { l.put(60, 40); }},
        {"model part past the file", [](const Layout& l) { l.put(60, l.size() + 1); }},
        {"image part ending before its start", [](const Layout& l) { l.put(64, l.model() - 1); }},
        {"image part past the file", [](const Layout& l) { l.put(64, l.size() + 1); }},
        {"object table past the model part", [](const Layout& l) { l.put(44, 0x10000000); }},
        {"object record past the model part", [](const Layout& l) { l.put(76, l.model() - 8); }},
        {"part table past the model part",
         [](const Layout& l) {
             // The moved object record leaves 32 bytes before the end of the model part. The
             // record itself takes 12 of them, and the remaining 20 can't hold a part record of
             // 44.
             l.put(76, l.model() - 32);
             // This is byte 4 of the moved record, its part count. It is set to 1 so that the
             // refusal is due to the part table and not to whatever bytes stood there.
             l.put(l.model() - 28, 1);
         }},
        {"more parts than the drawer places", [](const Layout& l) { l.put(l.object() + 4, 65); }},
        {"mesh record past the model part", [](const Layout& l) { l.put(l.part(0), l.model() - 50); }},
        {"material count past the model part", [](const Layout& l) { l.put(l.count(0), 0x1000000); }},
        {"vertex count past the model part", [](const Layout& l) { l.put(l.count(1), 0x1000000); }},
        {"face count past the model part", [](const Layout& l) { l.put(l.count(2), 0x8000000); }},
        {"normal count past the model part", [](const Layout& l) { l.put(l.count(3), 0x1000000); }},
        {"vector count past the model part", [](const Layout& l) { l.put(l.count(4), 0x1000000); }},
        {"vertex array past the model part", [](const Layout& l) { l.put(l.mesh() + 72, l.model() - 44); }},
        {"vector array past the model part", [](const Layout& l) { l.put(l.mesh() + 84, 0xFFFFFFF0); }},
        {"face vertex past the vertex count", [](const Layout& l) { l.put(l.face(1) + 16, l.array(1) + 3 * 44); }},
        {"face vertex between two records", [](const Layout& l) { l.put(l.face(0) + 8, l.array(1) + 2); }},
        {"face vertex before the vertex array", [](const Layout& l) { l.put(l.face(0) + 12, l.array(1) - 44); }},
        {"face material past the materials", [](const Layout& l) { l.put(l.face(0) + 4, l.array(0) + 2 * 28); }},
        {"face normal past the normal count", [](const Layout& l) { l.put(l.face(1) + 28, l.array(3) + 16); }},
        {"back faces naming a material past the last",
         [](const Layout& l) { (*l.b)[l.array(0) + 28 + 26] = PAKMAT_BACK_NEXT; }},
        {"animation frames past the last material", [](const Layout& l) { (*l.b)[l.array(0) + 28 + 25] = 2; }},
        {"image count past the records", [](const Layout& l) { l.put(l.model(), 3); }},
        {"image data past the image part", [](const Layout& l) { l.put(l.image(1) + 24, 100000); }},
        {"image too large for its coded data", [](const Layout& l) { l.put(l.image(0) + 20, 64); }},
        {"image palette past the image part", [](const Layout& l) { (*l.b)[l.image(1) + 12] = 1; }},
        {"image of width 0", [](const Layout& l) { l.put(l.image(0) + 16, 0); }},
        {"image wider than the table holds", [](const Layout& l) { l.put(l.image(1) + 16, 0x10001); }},
        {"image of 4 gigapixels", [](const Layout& l) {
             // Neither side reaches the 0x10001 of the case before, but together they ask for
             // 4,294,836,225 pixels, just under 2 to the power of 32, from a record coded for 16.
             l.put(l.image(1) + 16, 0xFFFF);
             l.put(l.image(1) + 20, 0xFFFF);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = good;
        c.damage(Layout{&b});
        save_Bytes(b, "bad.pak");
        pak_Reset();
        plat_ClearMessageBoxLog();
        uint32_t blocks = main_Blocks();
        PakModel* m = pak_Load("bad.pak");
        // The undamaged case is known by its bytes. A new damage has to change at least one byte,
        // or it takes this branch and its refusal is not checked.
        if (b == good) {
            ASSERT_NE(m, nullptr) << last_Box();
            // The second image gets its entry although no material names it: images of the file
            // are added whether used or not.
            EXPECT_EQ(PakTexture.count, 3u);  // two images and one colour
            pak_Free(m);
            continue;
        }
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(last_Box(), "bad.pak: This PAK file is damaged.");
        EXPECT_EQ(main_Blocks(), blocks);
        EXPECT_EQ(PakTexture.count, 0u);
        // The counter isn't zeroed inside the loop, so this holds for the cases so far taken
        // together: damage is reported without the fatal exit.
        EXPECT_EQ(g_fatal_calls, 0);
    }
}

TEST_F(PakLoad, WithoutWorldDisplayNoTextureOrMaterialIsSetUp) {
    GameMode.world_display = 0;
    // No image and no picture file carries this name. With the world display on it would be
    // written to err.txt; here the log must stay empty because textures aren't looked up at all.
    PakModelDesc d = one_Part(small_Mesh(2, {texture_Material("NOFILE"), colour_Material(80, 80, 80)}));
    d.lods[0].parts[0].flags = PAKPART_LIGHTS;
    d.lods[0].parts[0].rgb[0] = 60;
    d.lods[0].parts[0].rgb[1] = 62;
    d.lods[0].parts[0].rgb[2] = 64;
    d.images.push_back(image_Of("SKIN", 8, 8, true, [](uint32_t, uint32_t) { return (uint8_t)1; }));
    save(d, "server.pak");
    PakModel* m = pak_Load("server.pak");
    ASSERT_NE(m, nullptr) << last_Box();
    EXPECT_EQ(PakTexture.count, 0u);
    const ModelMesh& mesh = *m->objects[0].parts[0].mesh;
    EXPECT_EQ(mesh.materials[0].texture, nullptr);
    EXPECT_EQ(mesh.materials[1].colour, 80);  // still the file's red byte, unmatched
    // Turning the axes and resolving the pointers don't depend on the display flag, so the
    // geometry is complete either way.
    EXPECT_EQ(mesh.vertices[0].model_y, 3);
    EXPECT_EQ(mesh.vertices[0].model_z, -2);
    EXPECT_EQ(mesh.faces[0].vertices[1], &mesh.vertices[1]);
    EXPECT_EQ(m->objects[0].parts[0].colour, 62);  // light points are recoloured all the same
    EXPECT_TRUE(folder.read("err.txt").empty());
    EXPECT_TRUE(plat_MessageBoxLog().empty());
}

// Just one of the four combinations halves the 64 by 64 image: detail 0 without the flag that
// keeps its size.
TEST_F(PakLoad, ImagesAreHalvedAtLowDetailUnlessKeptFullSize) {
    struct Case {
        int32_t detail;
        uint8_t match_flags;
        uint32_t side;
    } cases[] = {{0, 0, 32}, {0, PAKIMG_KEEP_SIZE, 64}, {1, 0, 64}, {1, PAKIMG_KEEP_SIZE, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "detail " << c.detail << " flags " << (int)c.match_flags);
        PakModelDesc d = one_Part(small_Mesh(1, {texture_Material("BIG")}));
        // No palette: the pixels stay as coded, so the halving is visible.
        PakImageDesc img = image_Of("BIG", 64, 64, false, [](uint32_t x, uint32_t y) { return (uint8_t)(x + 64 * (y & 3)); });
        img.match_flags = c.match_flags;
        d.images.push_back(img);
        save(d, "big.pak");
        pak_Reset();
        // The detail is read during the load, so it has to be set before pak_Load; the entry made
        // then keeps the size it got.
        Settings.texture_detail = c.detail;
        PakModel* m = pak_Load("big.pak");
        ASSERT_NE(m, nullptr) << last_Box();
        ASSERT_EQ(PakTexture.count, 1u);
        const PakTextureEntry& e = PakTexture.entries[0];
        EXPECT_EQ(e.width, c.side);
        EXPECT_EQ(e.height, c.side);
        const ModelMaterial& mat = m->objects[0].parts[0].mesh->materials[0];
        // The material shares the pixels of the table entry and holds no copy. Its sides are
        // stored as powers of two, 5 for a side of 32 and 6 for 64.
        EXPECT_EQ(mat.texture, e.pixels);
        EXPECT_EQ(1u << mat.width_log2, c.side);
        EXPECT_EQ(1u << mat.height_log2, c.side);
        // Is 2 for a halved image and 1 for a full one. Halving takes every second pixel without
        // averaging: pixel (3, 1) of the small image is pixel (6, 2) of the coded one, 6 + 64 * 2
        // = 134.
        uint32_t step = 64 / c.side;
        // Pixel (x, y) of the kept image is pixel (step x, step y) of the coded one.
        for (uint32_t y : {0u, 1u, 5u, c.side - 1})
            for (uint32_t x : {0u, 3u, c.side - 1})
                EXPECT_EQ(e.pixels[y * c.side + x], (uint8_t)(step * x + 64 * ((step * y) & 3))) << x << "," << y;
        pak_Free(m);
    }
}

// Three images go through the three ways of fitting: matched to the screen palette, turned into
// shade levels, or left alone for want of a palette.
TEST_F(PakLoad, ImagesFitTheScreenPalette) {
    PakModelDesc d = one_Part(small_Mesh(1, {texture_Material("REMAP"), texture_Material("SHADE"),
                                              texture_Material("RAW")}));
    d.images.push_back(image_Of("REMAP", 4, 4, true, [](uint32_t x, uint32_t y) { return (uint8_t)(x + 4 * y); }));
    PakImageDesc shade = image_Of("SHADE", 4, 4, true, [](uint32_t x, uint32_t) { return (uint8_t)(x * 64 + 7); });
    shade.flags = PAKIMG_SHADE;
    d.images.push_back(shade);
    d.images.push_back(image_Of("RAW", 4, 4, false, [](uint32_t x, uint32_t) { return (uint8_t)(x + 100); }));
    save(d, "fit.pak");
    PakModel* m = pak_Load("fit.pak");
    ASSERT_NE(m, nullptr) << last_Box();
    ASSERT_EQ(PakTexture.count, 3u);
    const uint8_t* remap = pak_FindTexture("REMAP");
    const uint8_t* shaded = pak_FindTexture("SHADE");
    const uint8_t* raw = pak_FindTexture("RAW");
    ASSERT_TRUE(remap && shaded && raw);
    EXPECT_EQ(remap[0], 0);  // colour 0 stays 0
    // Pixel i has the value i, its palette entry is grey 255 - i, and the screen palette holds
    // that grey at index 255 - i.
    for (uint32_t i = 1; i < 16; i++) EXPECT_EQ(remap[i], 255 - i) << i;
    // A shade image keeps its pixel values as levels and drops the low three bits, so 7, 71, 135
    // and 199 become 0, 8, 16 and 24. Its palette is not used: a remap first would have turned 7
    // into 248 and then 31.
    for (uint32_t x = 0; x < 4; x++) EXPECT_EQ(shaded[x], (x * 64 + 7) >> 3) << x;
    for (uint32_t x = 0; x < 4; x++) EXPECT_EQ(raw[x], x + 100) << x;  // no palette: left as coded
}

TEST_F(PakLoad, TexturesAreSharedByExactName) {
    // Model A brings "SKIN"; model B brings its own "SKIN" (other pixels) and
    // names "Skin", which is another texture.
    PakModelDesc a = one_Part(small_Mesh(1, {texture_Material("SKIN")}), "a");
    a.images.push_back(image_Of("SKIN", 4, 4, true, [](uint32_t x, uint32_t) { return (uint8_t)(x + 1); }));
    PakModelDesc b = one_Part(small_Mesh(1, {texture_Material("SKIN"), texture_Material("Skin")}), "b");
    b.images.push_back(image_Of("SKIN", 4, 4, true, [](uint32_t, uint32_t) { return (uint8_t)99; }));
    b.images.push_back(image_Of("Skin", 2, 2, true, [](uint32_t, uint32_t) { return (uint8_t)50; }));
    // The order of loading decides: the entry made first under a name stays, and a later image of
    // that name is left out. Model A therefore has to be loaded before B.
    save(a, "a.pak");
    save(b, "b.pak");
    PakModel* ma = pak_Load("a.pak");
    ASSERT_NE(ma, nullptr) << last_Box();
    ASSERT_EQ(PakTexture.count, 1u);
    uint8_t* skin = PakTexture.entries[0].pixels;
    PakModel* mb = pak_Load("b.pak");
    ASSERT_NE(mb, nullptr) << last_Box();
    // B brings two images but adds one entry, "Skin", which differs from "SKIN" in case alone.
    EXPECT_EQ(PakTexture.count, 2u);
    const ModelMesh& mesh = *mb->objects[0].parts[0].mesh;
    EXPECT_EQ(mesh.materials[0].texture, skin);
    EXPECT_EQ(mesh.materials[0].width_log2, 2);
    EXPECT_EQ(ma->objects[0].parts[0].mesh->materials[0].texture, skin);
    // Remapped once: pixel k became 255 - k and stayed so.
    for (uint32_t x = 0; x < 4; x++) EXPECT_EQ(skin[x], 254 - x) << x;
    ASSERT_NE(mesh.materials[1].texture, skin);
    // B's own pixel value 50 matched once, 255 - 50.
    EXPECT_EQ(mesh.materials[1].texture[0], 205);
    EXPECT_EQ(mesh.materials[1].width_log2, 1);
    EXPECT_TRUE(folder.read("err.txt").empty());
}

// Names of 12, 11 and 1 characters. The stored name is compared as well as the pointer, because a
// name cut the same way in the material and in the image would still find its match.
TEST_F(PakLoad, TwelveCharacterNamesAreKeptWhole) {
    struct Case {
        const char* name;
    } cases[] = {{"Q47TOPLT.PCX"}, {"Q47SCRBT.PCX"}, {"A"}, {"ELEVEN.CHRS"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pak_Reset();
        PakModelDesc d = one_Part(small_Mesh(1, {texture_Material(c.name)}));
        d.images.push_back(image_Of(c.name, 2, 2, false, [](uint32_t, uint32_t) { return (uint8_t)77; }));
        save(d, "names.pak");
        PakModel* m = pak_Load("names.pak");
        ASSERT_NE(m, nullptr) << last_Box();
        ASSERT_EQ(PakTexture.count, 1u);
        EXPECT_STREQ(PakTexture.entries[0].name, c.name);
        EXPECT_EQ(m->objects[0].parts[0].mesh->materials[0].texture, PakTexture.entries[0].pixels);
        EXPECT_TRUE(folder.read("err.txt").empty());
        pak_Free(m);
    }
}

TEST_F(PakLoad, TexturesComeFromPcxFilesOnceAndMissingOnesAreLogged) {
    // A 32 x 16 picture whose palette inverts the grey ramp.
    LoadedImage.width = 32;
    // pcx_SaveImage is given just the pixels; the size and the palette of the picture are set in
    // LoadedImage beforehand.
    LoadedImage.height = 16;
    set_InvertedPalette(LoadedImage.palette);
    std::vector<uint8_t> pixels(32 * 16, 10);
    ASSERT_EQ(pcx_SaveImage("CRATE.PCX", pixels.data()), 0);

    // The file carries no images, so the loader turns to picture files for these names. The first
    // exists, and the other two fall back to the shared defaults, each with an entry of its own.
    PakModelDesc d = one_Part(small_Mesh(1, {texture_Material("CRATE.PCX"), texture_Material("NOPE.PCX"),
                                              texture_Material("NOPE2.PCX", PAKMAT_SHADE)}));
    save(d, "one.pak");
    PakModel* m = pak_Load("one.pak");
    ASSERT_NE(m, nullptr) << last_Box();
    const ModelMesh& mesh = *m->objects[0].parts[0].mesh;
    ASSERT_EQ(PakTexture.count, 3u);
    EXPECT_STREQ(PakTexture.entries[0].name, "CRATE.PCX");
    EXPECT_EQ(mesh.materials[0].texture, PakTexture.entries[0].pixels);
    EXPECT_EQ(mesh.materials[0].width_log2, 5);
    EXPECT_EQ(mesh.materials[0].height_log2, 4);
    // Stored pixel 10 has grey 255 - 10 in the inverted palette, which is screen entry 245.
    EXPECT_EQ(mesh.materials[0].texture[0], 245);
    // The checkered default; for a shade material, as shade levels.
    EXPECT_EQ(mesh.materials[1].texture, PakDefaultTexture);
    EXPECT_EQ(mesh.materials[2].texture, PakDefaultShadeTexture);
    for (int k : {1, 2}) {
        EXPECT_EQ(mesh.materials[k].width_log2, 4) << k;
        EXPECT_EQ(mesh.materials[k].height_log2, 4) << k;
    }
    // The shared defaults are never remapped or shaded in place.
    EXPECT_EQ(PakDefaultTexture[0], 1);
    EXPECT_EQ(PakDefaultTexture[15], 255);
    // The shade version is the default shifted right by three: 1 becomes 0 and 255 becomes 31.
    EXPECT_EQ(PakDefaultShadeTexture[0], 0);
    EXPECT_EQ(PakDefaultShadeTexture[15], 31);
    EXPECT_EQ(folder.read("err.txt"), "NOPE.PCX\r\nNOPE2.PCX\r\n");

    // A second model naming the same textures: neither the file nor the log
    // is touched again, even with the picture gone.
    ASSERT_EQ(std::remove("CRATE.PCX"), 0);
    PakModelDesc d2 = one_Part(small_Mesh(1, {texture_Material("NOPE.PCX"), texture_Material("CRATE.PCX")}), "two");
    save(d2, "two.pak");
    PakModel* m2 = pak_Load("two.pak");
    ASSERT_NE(m2, nullptr) << last_Box();
    EXPECT_EQ(PakTexture.count, 3u);
    EXPECT_EQ(m2->objects[0].parts[0].mesh->materials[1].texture, mesh.materials[0].texture);
    EXPECT_EQ(mesh.materials[0].texture[0], 245);
    EXPECT_EQ(folder.read("err.txt"), "NOPE.PCX\r\nNOPE2.PCX\r\n");
}

// Control characters and bytes outside plain ASCII are written as question marks, one for one. A
// name holding a line break therefore still takes a single line of the log.
TEST_F(PakLoad, MissingNamesAreLoggedAsPlainText) {
    struct Case {
        const char* name;
        const char* line;
    } cases[] = {
        {"plain.pcx", "plain.pcx\r\n"},
        {"a\nb\rc", "a?b?c\r\n"},
        {"x\x7f\xe9", "x??\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The log is appended to, so it is removed before each case to leave just that case's
        // line.
        std::remove("err.txt");
        pak_LogMissingTexture(c.name);
        EXPECT_EQ(folder.read("err.txt"), c.line);
    }
}

TEST_F(PakLoad, ColourMaterialsAndLightPointsMatchTheirTables) {
    // Bucket search: the normal table offers only colour 10, the alternate
    // table only colour 20.
    std::vector<uint8_t> normal = one_Colour_Table(10), alternate = one_Colour_Table(20);
    // The two tables give different answers to the same search, so the resulting colour tells
    // which one was used. The vectors own the bytes and have to outlive the load.
    pal_SetCandidateTable(normal.data());
    pal_SetMatchMode(1);
    Pak.alternate_table = alternate.data();
    LoadedImage.width = 2;
    LoadedImage.height = 2;
    set_InvertedPalette(LoadedImage.palette);
    std::vector<uint8_t> pixels(4, 9);
    ASSERT_EQ(pcx_SaveImage("ALT.PCX", pixels.data()), 0);
    ASSERT_EQ(pcx_SaveImage("NORM.PCX", pixels.data()), 0);

    PakModelDesc d = one_Part(small_Mesh(1, {colour_Material(200, 200, 200), colour_Material(200, 200, 200, PAKMAT_ALTERNATE),
                                              colour_Material(100, 0, 0, PAKMAT_SHADE), texture_Material("IMGALT"),
                                              texture_Material("IMGNORM"), texture_Material("ALT.PCX", PAKMAT_ALTERNATE),
                                              texture_Material("NORM.PCX")}));
    PakPartDesc& part = d.lods[0].parts[0];
    // This flag asks for the part's own colour to be matched. Light points go through the
    // alternate table, hence the 20 expected below.
    part.flags = PAKPART_LIGHTS;
    part.rgb[0] = 255;
    PakImageDesc img_alt = image_Of("IMGALT", 2, 2, true, [](uint32_t, uint32_t) { return (uint8_t)5; });
    img_alt.match_flags = PAKIMG_ALTERNATE;
    d.images.push_back(img_alt);
    d.images.push_back(image_Of("IMGNORM", 2, 2, true, [](uint32_t, uint32_t) { return (uint8_t)5; }));
    save(d, "tables.pak");
    PakModel* m = pak_Load("tables.pak");
    ASSERT_NE(m, nullptr) << last_Box();
    const ModelMesh& mesh = *m->objects[0].parts[0].mesh;
    // The shade colour shows that such a material uses neither table: its red byte 100 is shifted
    // to 12. For images the flag of the image record chooses the table, while for picture files
    // the flag of the material does.
    struct Want {
        const char* what;
        uint8_t got, want;
    } wants[] = {
        {"colour", mesh.materials[0].colour, 10},
        {"colour through the alternate table", mesh.materials[1].colour, 20},
        {"shade colour", mesh.materials[2].colour, 100 >> 3},
        {"image with the alternate flag", mesh.materials[3].texture[0], 20},
        {"image", mesh.materials[4].texture[0], 10},
        {"picture of an alternate material", mesh.materials[5].texture[0], 20},
        {"picture", mesh.materials[6].texture[0], 10},
        {"light points", m->objects[0].parts[0].colour, 20},
    };
    for (const Want& w : wants) EXPECT_EQ(w.got, w.want) << w.what;
    // The load switches to the alternate table for some of the matches. It has to put the normal
    // one back, or later matches elsewhere would use the wrong colours.
    EXPECT_EQ(Palette.candidates, normal.data());  // the normal table is current again
    // Four textures and three nameless colour entries.
    EXPECT_EQ(PakTexture.count, 7u);
    // Colour entries are the ones that point to a material, which tells them apart from textures
    // in the shared table.
    uint32_t colours = 0;
    for (uint32_t i = 0; i < PakTexture.count; i++)
        if (PakTexture.entries[i].material) colours++;
    EXPECT_EQ(colours, 3u);
}

TEST_F(PakLoad, ColourEntriesAnswerToNoName) {
    // A textured material without a name behind a colour material: the
    // second load finds the first one's default entry, not the colour's.
    save(one_Part(small_Mesh(1, {colour_Material(30, 30, 30), texture_Material("")})), "blank.pak");
    PakModel* a = pak_Load("blank.pak");
    ASSERT_NE(a, nullptr) << last_Box();
    PakModel* b = pak_Load("blank.pak");
    ASSERT_NE(b, nullptr) << last_Box();
    EXPECT_EQ(b->objects[0].parts[0].mesh->materials[1].texture, PakDefaultTexture);
    EXPECT_EQ(folder.read("err.txt"), "\r\n");  // logged once
    // The second load reuses the default entry but adds a colour entry again, since those belong
    // to one material and aren't shared between loads.
    EXPECT_EQ(PakTexture.count, 3u);              // colour, default, colour
}

// The last entry may be used: 2998 + 2 makes exactly 3000 and loads, while 2999 + 2 is one too
// many.
TEST_F(PakLoad, TheTableHoldsThreeThousandEntries) {
    struct Case {
        uint32_t used;      // entries taken before the model
        uint32_t colours;   // colour materials of the model
        bool fatal;
    } cases[] = {{0, 5, false}, {2998, 2, false}, {2999, 1, false}, {2999, 2, true}, {3000, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.used << " + " << c.colours);
        pak_Reset();
        // Sets the count directly instead of loading thousands of materials; the entries below it
        // are not filled in.
        PakTexture.count = c.used;
        plat_ClearMessageBoxLog();
        g_fatal_calls = 0;
        std::vector<PakMaterialDesc> mats;
        // The colours are equal on purpose: each material still takes an entry, so five of them
        // raise the count by five.
        for (uint32_t i = 0; i < c.colours; i++) mats.push_back(colour_Material(40, 40, 40));
        save(one_Part(small_Mesh(1, mats)), "limit.pak");
        uint32_t blocks = main_Blocks();
        PakModel* m = pak_Load("limit.pak");
        if (!c.fatal) {
            EXPECT_NE(m, nullptr) << last_Box();
            EXPECT_EQ(PakTexture.count, c.used + c.colours);
            EXPECT_EQ(g_fatal_calls, 0);
            pak_Free(m);
            continue;
        }
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(g_fatal_calls, 1);
        EXPECT_EQ(last_Box(), "PAK Loader: Material Limited exceeded!");
        // In the case 2999 + 2 the first colour still had room. The abandoned load must give that
        // entry back too, so the count returns to where it began.
        EXPECT_EQ(PakTexture.count, c.used);
        EXPECT_EQ(main_Blocks(), blocks);
    }
}

TEST_F(PakLoad, NoRoomForAnImageIsFatal) {
    // Lays out the arenas again with 256 KB in the first, too little for the 1024 by 1024 image,
    // whose pixels need 1 MB.
    test_InitArenas(256u << 10, 1u << 20, 65536);
    PakModelDesc d = one_Part(small_Mesh(1, {texture_Material("HUGE")}));
    d.images.push_back(image_Of("HUGE", 1024, 1024, false, [](uint32_t, uint32_t) { return (uint8_t)4; }));
    save(d, "huge.pak");
    PakModel* m = pak_Load("huge.pak");
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(g_fatal_calls, 1);
    EXPECT_EQ(last_Box(), "pak_AddPcxImages: Out of memory!");
    // Running out of memory for an image also leaves a memory report in the folder, next to the
    // box and the fatal exit.
    EXPECT_FALSE(folder.read("MEMSTATS.TXT").empty());
    EXPECT_EQ(PakTexture.count, 0u);
}

TEST_F(PakLoad, NoRoomForTheModelIsRefused) {
    // With 16 KB in the first arena the load must fail: 600 faces of 32 bytes are 19,200 bytes on
    // their own.
    test_InitArenas(16u << 10, 1u << 20, 65536);
    save(one_Part(small_Mesh(600)), "large.pak");  // about 20 KB of model part
    uint32_t blocks = main_Blocks();
    EXPECT_EQ(pak_Load("large.pak"), nullptr);
    EXPECT_EQ(last_Box(), "large.pak: Not enough memory for this PAK file.");
    EXPECT_EQ(main_Blocks(), blocks);
    // A lack of room for the model itself is an ordinary refusal, while a lack of room for an
    // image, tested above, is fatal.
    EXPECT_EQ(g_fatal_calls, 0);
}

TEST_F(PakLoad, ResetMakesTheCheckeredDefault) {
    // SetUp has already called pak_Reset, so the count and both textures are spoiled first.
    // Otherwise the checks could pass on what that earlier call left.
    PakTexture.count = 12;
    std::memset(PakDefaultTexture, 0, sizeof PakDefaultTexture);
    std::memset(PakDefaultShadeTexture, 0, sizeof PakDefaultShadeTexture);
    pak_Reset();
    EXPECT_EQ(PakTexture.count, 0u);
    // The squares are 8 pixels wide, and the cases take their corners. Colour 1 stands where x / 8
    // + y / 8 is even: (7, 7) gives 0 and (8, 8) gives 2, while (8, 0) gives 1 and so 255.
    struct Case {
        uint32_t x, y;
        uint8_t colour;
    } cases[] = {{0, 0, 1}, {7, 7, 1}, {8, 0, 255}, {15, 7, 255}, {0, 8, 255}, {7, 15, 255}, {8, 8, 1}, {15, 15, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(PakDefaultTexture[c.y * 16 + c.x], c.colour) << c.x << "," << c.y;
        EXPECT_EQ(PakDefaultShadeTexture[c.y * 16 + c.x], c.colour >> 3) << c.x << "," << c.y;
    }
}

TEST_F(PakLoad, FindTextureComparesNamesExactly) {
    PakModelDesc d = one_Part(small_Mesh(1, {texture_Material("Wood")}));
    d.images.push_back(image_Of("Wood", 8, 4, false, [](uint32_t, uint32_t) { return (uint8_t)1; }));
    save(d, "wood.pak");
    ASSERT_NE(pak_Load("wood.pak"), nullptr) << last_Box();
    struct Case {
        const char* name;
        bool found;
    } cases[] = {{"Wood", true}, {"WOOD", false}, {"wood", false}, {"Woo", false}, {"Wood ", false}, {"", false}};
    for (const Case& c : cases) {
        // A found texture reports its size through LoadedImage. Zeroing the fields first shows
        // that the 8 and 4 come from this call and not from an earlier one.
        LoadedImage.width = LoadedImage.height = 0;
        uint8_t* p = pak_FindTexture(c.name);
        EXPECT_EQ(p != nullptr, c.found) << c.name;
        if (p) {
            EXPECT_EQ(LoadedImage.width, 8u);
            EXPECT_EQ(LoadedImage.height, 4u);
        }
    }
}

}  // namespace
