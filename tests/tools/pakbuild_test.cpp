// The PAK writer core (byte layout, refusals, run-length coding, reading
// back), the pakbuild tool run as a program, and the shipped models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"
#include "render/pak.h"
#include "render/pak_write.h"
#include "sim/game.h"
#include "sim/proto.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"

namespace {

// ---------------------------------------------------------------------------
// Writer core.

PakModelDesc tiny_Model() {
    // Fields get values that differ from their neighbours, so a field written to the wrong place
    // or in the wrong order shows in the golden bytes. The model has one level with one part, and
    // that part has one triangle.
    PakModelDesc m;
    m.name = "tiny";
    // The radius is set by hand here and comes out unchanged. The radius test further down leaves
    // it unset to have it worked out from the vertices.
    m.radius = 0x30000;
    m.base_height = 0x8000;
    m.animation = 3;
    PakLodDesc lod;
    lod.switch_distance = 0x40000;
    PakPartDesc part;
    part.yaw = 1, part.pitch = 2, part.roll = 3;
    part.flags = 0x12;
    part.rgb[0] = 9, part.rgb[1] = 8, part.rgb[2] = 7;
    part.jitter = 4;
    part.frame = 5;
    PakMeshDesc& mesh = part.mesh;
    mesh.radius = 0x20000;
    PakMaterialDesc mat;
    mat.rgb[0] = 200, mat.rgb[1] = 100, mat.rgb[2] = 50;
    mat.flags = 0x40;
    mat.fixed_shade = 128;
    mat.highlight_gain = 2;
    mat.highlight_power = 1;
    mesh.materials.push_back(mat);
    // Position first, then the texture coordinates in 16.16 fixed point, where 0x10000 is the
    // whole width of the texture and 0x8000 half its height.
    mesh.vertices.push_back({1, 2, 3, 0x10000, 0x8000});
    mesh.vertices.push_back({4, 5, 6, 0, 0});
    mesh.vertices.push_back({7, 8, 9, 0, 0});
    PakFaceDesc face;
    face.flags = 1;
    face.vertex[0] = 0, face.vertex[1] = 1, face.vertex[2] = 2;
    mesh.faces.push_back(face);
    mesh.normals.push_back({0, 0x8000, 0});
    mesh.vectors.push_back({10, 20, 30});
    lod.parts.push_back(part);
    m.lods.push_back(lod);
    PakImageDesc img;
    img.name = "TEX.PCX";
    img.width = 2, img.height = 2;
    // Two rows of two texels: a run, then a value of 0xC0 or more that needs a run code of its
    // own, then a plain value.
    img.pixels = {1, 1, 0xC5, 2};
    img.flags = 0x80;
    img.match_flags = 0x04;
    img.has_palette = true;
    // One mark near the start and one on the last byte, so a palette that is shifted or cut by a
    // byte is noticed. With the palette at 485 they land at 488 and 1252.
    img.palette[3] = 0xAA;
    img.palette[767] = 0x55;
    m.images.push_back(img);
    return m;
}

TEST(PakWriterCore, GoldenBytesOfATinyModel) {
    std::string error;
    std::vector<uint8_t> got = pak_WriteModel(tiny_Model(), &error);
    ASSERT_FALSE(got.empty()) << error;

    // Laid out by hand: header 0, object table 72, object 80 (one part at
    // 92), mesh 136, material 228, vertices 256/300/344, face 388, normal
    // 420, vector 436, image part 448, image record 452, palette 485.
    std::vector<uint8_t> want(1253, 0);
    auto u32 = [&](uint32_t at, uint32_t v) { proto_PutU32(want.data(), at, v); };
    u32(4, 0x2100);
    // The name field is 36 bytes, filled up with spaces and not with zeros.
    std::memset(&want[8], ' ', 36);
    std::memcpy(&want[8], "tiny", 4);
    u32(44, 1);
    u32(48, 0x30000);
    u32(52, 0x8000);
    u32(56, 3);
    // The first of these two is where the model part ends and the image part begins, the second is
    // the end of the whole file. Both are byte offsets from the start.
    u32(60, 448);
    u32(64, 1253);
    // An entry of the object table is a switch distance and the file offset of its object.
    u32(72, 0x40000);
    u32(76, 80);
    u32(84, 1);
    u32(92, 136);
    u32(96, 1), u32(100, 2), u32(104, 3);
    want[108] = 0x12, want[109] = 9, want[110] = 8, want[111] = 7;
    want[118] = 4, want[123] = 5;
    u32(152, 0x20000);
    // Five counts and then five file offsets, both in the order materials, vertices, faces,
    // normals, vectors.
    u32(180, 1), u32(184, 3), u32(188, 1), u32(192, 1), u32(196, 1);
    u32(204, 228), u32(208, 256), u32(212, 388), u32(216, 420), u32(220, 436);
    want[243] = 128, want[244] = 200, want[245] = 100, want[246] = 50;
    want[248] = 2, want[249] = 1, want[250] = 0x40;
    u32(256, 1), u32(260, 2), u32(264, 3), u32(288, 0x10000), u32(292, 0x8000);
    u32(300, 4), u32(304, 5), u32(308, 6);
    u32(344, 7), u32(348, 8), u32(352, 9);
    want[388] = 1;
    // A face holds file offsets, not indices: its material at 228, its vertices at 256, 300 and
    // 344, which are 44 bytes apart, and three times the only normal. The writer turns the
    // description's indices into these.
    u32(392, 228), u32(396, 256), u32(400, 300), u32(404, 344), u32(408, 420), u32(412, 420), u32(416, 420);
    u32(424, 0x8000);
    u32(436, 10), u32(440, 20), u32(444, 30);
    u32(448, 1);
    std::memcpy(&want[452], "TEX.PCX", 7);
    want[464] = 1, want[466] = 0x80, want[467] = 0x04;
    u32(468, 2), u32(472, 2), u32(476, 5);
    // Row one is a run of two, C2 01. In row two C5 would itself read as a run code, so it is
    // written as a run of one, C1 C5, and 02 stands alone.
    const uint8_t coded[5] = {0xC2, 0x01, 0xC1, 0xC5, 0x02};
    std::memcpy(&want[480], coded, 5);
    want[488] = 0xAA, want[1252] = 0x55;

    ASSERT_EQ(got.size(), want.size());
    // Compares byte by byte and stops at the first difference, so a failure names the offset to
    // look up in the layout above.
    for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(got[i], want[i]) << "byte " << i;
}

TEST(PakWriterCore, WorksOutRadiiFromTheVertices) {
    // A root part and a second part placed at the root's vector 0: the
    // model's radius reaches the far corner of the placed part.
    PakModelDesc m;
    PakLodDesc lod;
    PakPartDesc root, arm;
    // The root alone reaches 0x40000, but the arm sits 0x100000 out along x and reaches 0x10000
    // further, which gives 0x110000. No radius is set anywhere, so the writer has to work them
    // out.
    root.mesh.vertices = {{0x30000, 0, 0, 0, 0}, {0, 0x40000, 0, 0, 0}};
    root.mesh.vectors = {{0x100000, 0, 0}};
    arm.mesh.vertices = {{0x10000, 0, 0, 0, 0}};
    lod.parts = {root, arm};
    m.lods = {lod};
    std::string error;
    std::vector<uint8_t> bytes = pak_WriteModel(m, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    EXPECT_EQ(proto_I32(bytes.data(), PAK_HDR_RADIUS), 0x110000);
    PakModelDesc back;
    ASSERT_TRUE(pak_ReadModel(bytes.data(), (uint32_t)bytes.size(), &back, &error)) << error;
    EXPECT_EQ(back.lods[0].parts[0].mesh.radius, 0x110000);  // the root's covers the whole level
    // A part other than the root keeps the reach of its own vertices, measured from its own origin
    // and not from the model's.
    EXPECT_EQ(back.lods[0].parts[1].mesh.radius, 0x10000);
}

TEST(PakWriterCore, RefusesWhatTheFileCannotHold) {
    // Each case breaks one thing in a fresh copy of the tiny model. The lambdas capture nothing,
    // which is what lets them be stored as plain function pointers.
    struct Case {
        const char* what;
        void (*spoil)(PakModelDesc&);
        const char* says;
    };
    const Case cases[] = {
        {"long model name", [](PakModelDesc& m) { m.name = std::string(37, 'x'); }, "36"},
        {"long material name", [](PakModelDesc& m) { m.lods[0].parts[0].mesh.materials[0].name = "ABCDEFGHI.PCX"; }, "12"},
        {"material index", [](PakModelDesc& m) { m.lods[0].parts[0].mesh.faces[0].material = 1; }, "material index"},
        {"vertex index", [](PakModelDesc& m) { m.lods[0].parts[0].mesh.faces[0].vertex[2] = 3; }, "vertex index"},
        {"normal index", [](PakModelDesc& m) { m.lods[0].parts[0].mesh.faces[0].normal[1] = 1; }, "normal index"},
        {"long image name", [](PakModelDesc& m) { m.images[0].name = "ABCDEFGHI.PCX"; }, "12 characters"},
        {"empty image name", [](PakModelDesc& m) { m.images[0].name.clear(); }, "12 characters"},
        {"pixel count", [](PakModelDesc& m) { m.images[0].pixels.pop_back(); }, "pixel count"},
        {"zero width", [](PakModelDesc& m) { m.images[0].width = 0; }, "size"},
    };
    for (const Case& c : cases) {
        PakModelDesc m = tiny_Model();
        c.spoil(m);
        std::string error;
        EXPECT_TRUE(pak_WriteModel(m, &error).empty()) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
    // A twelve-character image name fills its field without a terminator.
    PakModelDesc m = tiny_Model();
    m.images[0].name = "Q47SCRLT.PCX";
    std::string error;
    std::vector<uint8_t> bytes = pak_WriteModel(m, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    // The length is given because the name fills the 12 bytes from 452 to 463 and no zero follows
    // it.
    EXPECT_EQ(std::string((const char*)&bytes[452], 12), "Q47SCRLT.PCX");
    EXPECT_EQ(bytes[464], 1);  // the palette flag follows at once
}

TEST(PakWriterCore, RunLengthCodingDecodesWithTheGamesDecoder) {
    // Expected sizes follow from the coding: a byte with its top two bits set is a run count of at
    // most 63 and the next byte is the value. Sixty-four sevens need one full run and a single, 2
    // + 1 = 3 bytes; the ramp has 192 plain values and 64 that take two bytes each, 320 in all.
    struct Case {
        const char* what;
        std::vector<uint8_t> row;
        size_t coded;  // bytes expected
    };
    std::vector<uint8_t> long_run(64, 7);
    std::vector<uint8_t> ramp(256);
    for (int i = 0; i < 256; i++) ramp[(size_t)i] = (uint8_t)i;
    const Case cases[] = {
        {"singles below 0xC0 stand alone", {1, 2, 3}, 3},
        {"a single 0xC0 needs a count", {0xC0}, 2},
        {"runs stop at 63", long_run, 3},
        {"every value once", ramp, 192 + 64 * 2},
        {"run then single", {5, 5, 5, 9}, 3},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> coded;
        pak_EncodeRle(c.row.data(), (uint32_t)c.row.size(), 1, coded);
        EXPECT_EQ(coded.size(), c.coded) << c.what;
        // The filler differs from the decoded data in most cases, so bytes the decoder leaves out
        // are seen in the comparison.
        std::vector<uint8_t> back(c.row.size(), 0xEE);
        EXPECT_EQ(pcx_UnpackRle(coded.data(), (uint32_t)coded.size(), back.data(), (uint32_t)back.size()), c.row.size())
            << c.what;
        EXPECT_EQ(back, c.row) << c.what;
    }
    // Runs do not cross rows.
    std::vector<uint8_t> two_rows = {4, 4, 4, 4, 4, 4};
    std::vector<uint8_t> coded;
    pak_EncodeRle(two_rows.data(), 3, 2, coded);
    // Six equal texels would fit one run, C6 04, but a row end also ends the run, so the three
    // texels of either row are coded by themselves.
    EXPECT_EQ(coded, (std::vector<uint8_t>{0xC3, 4, 0xC3, 4}));
}

PakModelDesc two_Level_Model() {
    PakModelDesc m = tiny_Model();
    // A full copy, so the changes below leave the first level as it was. The larger distance keeps
    // the levels in order from near to far.
    PakLodDesc far = m.lods[0];
    far.switch_distance = 0x400000;
    PakPartDesc second = far.parts[0];
    second.mesh.materials[0].flags = PAKMAT_TEXTURED | PAKMAT_TRANSPARENT;
    second.mesh.materials[0].name = "TEX.PCX";
    // An animated material is a row of records, and the first one counts them. The second record,
    // a copy of the first, has its count set to 0 below because it only continues the row.
    second.mesh.materials[0].frames = 2;
    second.mesh.materials.push_back(second.mesh.materials[0]);
    second.mesh.materials[1].frames = 0;
    second.mesh.faces.push_back(second.mesh.faces[0]);
    // Gives the second face the second material and another first vertex, so that reading back
    // must restore indices other than the defaults.
    second.mesh.faces[1].material = 1;
    second.mesh.faces[1].vertex[0] = 2;
    far.parts.push_back(second);
    m.lods.push_back(far);
    PakImageDesc big;
    big.name = "BIG.PCX";
    big.width = 64, big.height = 4;
    // Runs of five texels that do not line up with the rows of 64, with values up to 153, so run
    // codes occur only for real runs. The image has no palette, unlike the first one.
    for (uint32_t i = 0; i < 256; i++) big.pixels.push_back((uint8_t)(i / 5 * 3));
    m.images.push_back(big);
    return m;
}

TEST(PakWriterCore, ReadsBackWhatItWrote) {
    PakModelDesc m = two_Level_Model();
    std::string error;
    std::vector<uint8_t> bytes = pak_WriteModel(m, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    PakModelDesc back;
    ASSERT_TRUE(pak_ReadModel(bytes.data(), (uint32_t)bytes.size(), &back, &error)) << error;
    EXPECT_EQ(back.name, "tiny");
    EXPECT_EQ(back.version, PAK_VERSION);
    EXPECT_EQ(back.animation, 3u);
    ASSERT_EQ(back.lods.size(), 2u);
    EXPECT_EQ(back.lods[1].switch_distance, 0x400000);
    ASSERT_EQ(back.lods[1].parts.size(), 2u);
    const PakMeshDesc& mesh = back.lods[1].parts[1].mesh;
    ASSERT_EQ(mesh.faces.size(), 2u);
    // The file stores offsets, so the reader has to turn them back into indices. Here it has to
    // find material 1 and vertex 2 again.
    EXPECT_EQ(mesh.faces[1].material, 1u);
    EXPECT_EQ(mesh.faces[1].vertex[0], 2u);
    EXPECT_EQ(mesh.materials[0].name, "TEX.PCX");
    EXPECT_EQ(mesh.materials[0].frames, 2);
    EXPECT_EQ(mesh.materials[0].flags, PAKMAT_TEXTURED | PAKMAT_TRANSPARENT);
    EXPECT_EQ(back.lods[1].parts[0].yaw, 1);
    EXPECT_EQ(back.lods[1].parts[0].frame, 5);
    ASSERT_EQ(back.images.size(), 2u);
    EXPECT_EQ(back.images[1].name, "BIG.PCX");
    EXPECT_EQ(back.images[1].pixels, m.images[1].pixels);
    EXPECT_FALSE(back.images[1].has_palette);
    EXPECT_EQ(back.images[0].palette[767], 0x55);
    // The same bytes again.
    EXPECT_EQ(pak_WriteModel(back, &error), bytes);
}

TEST(PakWriterCore, ReaderRefusesDamagedFiles) {
    std::string error;
    const std::vector<uint8_t> good = pak_WriteModel(two_Level_Model(), &error);
    ASSERT_FALSE(good.empty()) << error;
    const uint32_t model_size = proto_U32(good.data(), PAK_HDR_MODEL_SIZE);
    // Follows the file's own offsets to the second level. The table starts at 72 with entries of 8
    // bytes, so its second entry has its offset at 84. From the object at obj1 the part count is
    // at +4 and the first part's mesh offset at +12.
    const uint32_t obj1 = proto_U32(good.data(), 72 + 8 + 4);
    const uint32_t mesh = proto_U32(good.data(), obj1 + 12);
    const uint32_t face = proto_U32(good.data(), mesh + 76);
    // Damage is one 32-bit value overwritten at an offset, or, when keep is set, the file cut to
    // that many bytes.
    struct Case {
        const char* what;
        uint32_t at;
        uint32_t value;
        uint32_t keep;  // bytes kept (0: all)
    };
    // A face's offsets must hit the start of a record in the right table. Adding 4 to a vertex
    // offset lands inside a 44-byte vertex, and the table's start plus 44 x 3 is one past the last
    // of three vertices; both have to be refused although they lie inside the file.
    const Case cases[] = {
        {"shorter than the header", 0, 0, 40},
        {"model part below the header", PAK_HDR_MODEL_SIZE, 71, 0},
        {"model part past the file", PAK_HDR_MODEL_SIZE, (uint32_t)good.size() + 1, 0},
        {"image end before the model part", PAK_HDR_IMAGE_END, model_size - 1, 0},
        {"image end past the file", PAK_HDR_IMAGE_END, (uint32_t)good.size() + 1, 0},
        {"object table past the model part", PAK_HDR_OBJECTS, 0x10000000, 0},
        {"object past the model part", 72 + 8 + 4, model_size, 0},
        {"part count past the model part", obj1 + 4, 0x01000000, 0},
        {"mesh past the model part", obj1 + 12, model_size - 10, 0},
        {"vertex count past the model part", mesh + 48, 0x00100000, 0},
        {"face material not a material", face + 4, proto_U32(good.data(), face + 4) + 2, 0},
        {"face vertex between vertices", face + 8, proto_U32(good.data(), face + 8) + 4, 0},
        {"face vertex past the table", face + 12, proto_U32(good.data(), mesh + 72) + 44 * 3, 0},
        {"face normal outside", face + 20, 0, 0},
        {"image count too large", model_size, 9, 0},
        {"image wider than its data", model_size + 4 + 16, 200, 0},
        {"image coded size past the end", model_size + 4 + 24, 0x7FFFFFFF, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        if (c.keep)
            bad.resize(c.keep);
        else
            proto_PutU32(bad.data(), c.at, c.value);
        PakModelDesc out;
        EXPECT_FALSE(pak_ReadModel(bad.data(), (uint32_t)bad.size(), &out, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    PakModelDesc out;
    // The undamaged bytes still load, so the refusals above come from the damage and not from the
    // model.
    EXPECT_TRUE(pak_ReadModel(good.data(), (uint32_t)good.size(), &out, &error)) << error;
}

PakModelDesc faces_Model(const std::vector<uint32_t>& faces_per_level, const std::vector<std::string>& textures,
                         uint32_t colours) {
    // Builds a model for the limit checks only: faces and materials are counted and their contents
    // stay at the defaults, so the result has no real shape.
    PakModelDesc m;
    m.name = "limits";
    for (uint32_t n : faces_per_level) {
        PakLodDesc lod;
        PakPartDesc part;
        part.mesh.vertices.resize(3);
        part.mesh.normals.resize(1);
        part.mesh.faces.resize(n);
        part.mesh.materials.resize(1);
        lod.parts.push_back(part);
        m.lods.push_back(lod);
    }
    PakMeshDesc& mesh = m.lods[0].parts[0].mesh;
    // This replaces the single default material of the first level, so a colours value of 0 leaves
    // only the textures added below.
    mesh.materials.resize(colours);
    for (const std::string& t : textures) {
        PakMaterialDesc mat;
        mat.name = t;
        mat.flags = PAKMAT_TEXTURED;
        mesh.materials.push_back(mat);
    }
    return m;
}

TEST(PakWriterCore, LimitsCountFacesPerLevelAndSharedTextures) {
    struct Case {
        const char* what;
        std::vector<PakModelDesc> models;
        bool ok;
    };
    std::vector<std::string> many;
    for (int i = 0; i < 1500; i++) many.push_back("T" + std::to_string(i));
    // Plain colours count one by one, texture names once over the whole set. Two models with the
    // same 1500 names make 1500 entries, not 3000. The limit case is 1500 names + 700 colours + 1
    // name + 799 colours = 3000, and one more colour breaks it. Faces are limited per level, so
    // 600 + 600 passes.
    const Case cases[] = {
        {"two levels of 600 faces", {faces_Model({600, 600}, {}, 1)}, true},
        {"900 faces", {faces_Model({900}, {}, 1)}, true},
        {"901 faces", {faces_Model({10, 901}, {}, 1)}, false},
        {"shared names count once", {faces_Model({1}, many, 0), faces_Model({1}, many, 0)}, true},
        {"3000 entries", {faces_Model({1}, many, 700), faces_Model({1}, {"A"}, 799)}, true},
        {"3001 entries", {faces_Model({1}, many, 700), faces_Model({1}, {"A"}, 800)}, false},
    };
    for (const Case& c : cases) {
        std::vector<const PakModelDesc*> set;
        for (const PakModelDesc& m : c.models) set.push_back(&m);
        // An empty text means that the set keeps the limits; otherwise it says which one is
        // broken.
        std::string why = pak_CheckLimits(set);
        EXPECT_EQ(why.empty(), c.ok) << c.what << ": " << why;
    }
    // Levels are numbered from 0 in the message, so the 901 faces of the second level are reported
    // for level 1.
    EXPECT_NE(pak_CheckLimits({&cases[2].models[0]}).find("level 1 has 901 faces"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The tool.

PlatProcessResult pakbuild(const TestFolder& f, std::vector<std::string> args) {
    // The tool runs in the test's folder, so sources, includes, pictures and outputs are named
    // relative to it.
    args.insert(args.begin(), std::string(GYRFIN_TOOLS_DIR) + "/pakbuild");
    return plat_RunProcess(args, {}, f.dir, 60000);
}

bool load_File(const std::string& path, PakModelDesc* m, std::string* error) {
    // test_ReadFile hands back a string, and an empty one is reported here as unreadable, so an
    // empty file and a missing one give the same error. Otherwise the error text comes from the
    // reader.
    std::string bytes = test_ReadFile(path);
    if (bytes.empty()) {
        *error = "cannot read " + path;
        return false;
    }
    return pak_ReadModel((const uint8_t*)bytes.data(), (uint32_t)bytes.size(), m, error);
}

// Holds points as well as directions. The conversion below divides by 8192 and turns the axes: the
// file's z becomes the game's height y, and the file's y becomes the game's z with its sign
// changed. A distance of 16 feet is 131072 in the file.
struct G3 {
    double x, y, z;
};
// A file point in the game's axes, in feet.
G3 game_Feet(int32_t x, int32_t y, int32_t z) { return {x / 8192.0, z / 8192.0, -y / 8192.0}; }

// A small model that touches most statements: a texture made in two frames through %d, a fixed
// shade, a back colour, a named vector, a placed part, a row of lights and a second level of
// detail.
const char* kSmallSource =
    "# a test model\n"
    "model crate\n"
    "animation 1\n"
    "texture CRATE%d.PCX 8 8 solids 806040 a08060 frames 2\n"
    "texture CRATE.PCX 16 16 checker 806040 402010 2 keep\n"
    "material wood texture CRATE.PCX\n"
    "material blink texture CRATE%d.PCX fixed 128\n"
    "material dark colour 202020\n"
    "material twin colour 804020 back dark\n"
    "lod 400\n"
    "use wood\n"
    "box 16 16 16 at 0 8 0\n"
    "vector 7 0 4 2\n"
    "part at 0 16 0\n"
    "use blink\n"
    "sprite 4 4\n"
    "part lights ff0000 night nodraw\n"
    "lights\n"
    "  row -8 0 0 8 0 0 3\n"
    "end\n"
    "lod 8000\n"
    "use twin\n"
    "box 16 16 16 at 0 8 0\n";

TEST(PakbuildTool, CompilesASource) {
    TestFolder f;
    f.write("crate.txt", kSmallSource);
    PlatProcessResult r = pakbuild(f, {"crate.txt", "crate.pak"});
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.output;
    PakModelDesc m;
    std::string error;
    ASSERT_TRUE(load_File(f.dir + "/crate.pak", &m, &error)) << error;
    EXPECT_EQ(m.name, "crate");
    EXPECT_EQ(m.animation, 1u);
    // The box is 16 feet high and centred 8 feet up, so it stands exactly on the origin.
    EXPECT_EQ(m.base_height, 0);  // nothing below the origin
    ASSERT_EQ(m.lods.size(), 2u);
    // 400 feet are 25 world units, stored doubled.
    EXPECT_EQ(m.lods[0].switch_distance, 50 << 16);
    // 8000 feet are 500 world units, doubled to 1000.
    EXPECT_EQ(m.lods[1].switch_distance, 1000 << 16);
    ASSERT_EQ(m.lods[0].parts.size(), 3u);
    const PakMeshDesc& box = m.lods[0].parts[0].mesh;
    // Six sides of two triangles each.
    EXPECT_EQ(box.faces.size(), 12u);
    // Every side carries the whole texture.
    for (const PakFaceDesc& face : box.faces)
        for (int k = 0; k < 3; k++) {
            const PakVertexDesc& v = box.vertices[face.vertex[k]];
            EXPECT_TRUE(v.u == 0 || v.u == 0x10000) << v.u;
            EXPECT_TRUE(v.v == 0 || v.v == 0x10000) << v.v;
        }
    // Vector 7 at (0, 4, 2) feet; part 1 sits at vector 0, part 2 at vector 1.
    ASSERT_EQ(box.vectors.size(), 8u);
    G3 eye = game_Feet(box.vectors[7].x, box.vectors[7].y, box.vectors[7].z);
    EXPECT_NEAR(eye.y, 4, 1e-3);
    EXPECT_NEAR(eye.z, 2, 1e-3);
    // This is the place given by "part at 0 16 0", read back from the root's vector and not from
    // the part itself.
    G3 top = game_Feet(box.vectors[0].x, box.vectors[0].y, box.vectors[0].z);
    EXPECT_NEAR(top.y, 16, 1e-3);
    // Material frames: two records, the first counting them.
    const PakMeshDesc& card = m.lods[0].parts[1].mesh;
    ASSERT_EQ(card.materials.size(), 2u);
    EXPECT_EQ(card.materials[0].frames, 2);
    EXPECT_EQ(card.materials[0].name, "CRATE0.PCX");
    EXPECT_EQ(card.materials[1].name, "CRATE1.PCX");
    EXPECT_EQ(card.materials[0].fixed_shade, 128);
    // Light points: three vertices, no faces.
    const PakPartDesc& lights = m.lods[0].parts[2];
    // The three flags come from the words "lights", "night" and "nodraw" of the part and its
    // block.
    EXPECT_EQ(lights.flags, PAKPART_LIGHTS | PAKPART_LIGHTS_NIGHT | PAKPART_NOT_DRAWN);
    EXPECT_EQ(lights.rgb[0], 0xFF);
    EXPECT_EQ(lights.mesh.vertices.size(), 3u);
    EXPECT_TRUE(lights.mesh.faces.empty());
    // The back-face pair: the record for back faces follows.
    const PakMeshDesc& far = m.lods[1].parts[0].mesh;
    ASSERT_EQ(far.materials.size(), 2u);
    EXPECT_EQ(far.materials[0].back, PAKMAT_BACK_NEXT);
    EXPECT_EQ(far.materials[1].rgb[0], 0x20);
    // Faces refer to the front record only. The back colour is found as the record after it, so
    // the order of the two must be kept.
    for (const PakFaceDesc& face : far.faces) EXPECT_EQ(face.material, 0u);
    // Only the textures in use travel with the model, sized as made.
    std::set<std::string> names;
    for (const PakImageDesc& img : m.images) names.insert(img.name);
    // Nothing with another name may travel along. The pattern CRATE%d.PCX has turned into two
    // images, one per frame.
    EXPECT_EQ(names, (std::set<std::string>{"CRATE.PCX", "CRATE0.PCX", "CRATE1.PCX"}));
    for (const PakImageDesc& img : m.images)
        if (img.name == "CRATE.PCX") {
            EXPECT_EQ(img.width, 16u);
            EXPECT_EQ(img.match_flags, PAKIMG_KEEP_SIZE);
        }
}

// Front or back as the game's rasteriser decides: screen positions of the
// three corners (y down); front when (x0-x1)(y0-y2) - (y0-y1)(x0-x2) <= 0.
bool front_Facing(const PakMeshDesc& mesh, const PakFaceDesc& face, G3 eye) {
    // Projects the corners as the viewer at eye sees them and looks at the direction in which they
    // run round on the screen. All corners must lie ahead of the eye, since the coordinates are
    // divided by their depth.
    double sx[3], sy[3];
    for (int k = 0; k < 3; k++) {
        const PakVertexDesc& v = mesh.vertices[face.vertex[k]];
        G3 p = game_Feet(v.x, v.y, v.z);
        double z = p.z - eye.z;  // the viewer looks along +z
        // The factor 320 only sets the scale of the picture; being positive and the same in both
        // directions, it cannot change the sign of the result.
        sx[k] = (p.x - eye.x) / z * 320;
        // Heights grow upward in the game and downward on the screen, hence the minus. Without it
        // front and back would be swapped.
        sy[k] = -(p.y - eye.y) / z * 320;
    }
    // Corners that run counter-clockwise on the screen are in front: (0,0), (0,1), (1,0) give 0 -
    // 1 = -1. In the other order, (0,0), (1,0), (0,1), the result is +1. A triangle seen exactly
    // edge-on gives 0 and counts as front.
    return (sx[0] - sx[1]) * (sy[0] - sy[2]) - (sy[0] - sy[1]) * (sx[0] - sx[2]) <= 0;
}

TEST(PakbuildTool, FacesTowardTheViewerAreFrontFacesAndNormalsPointOut) {
    TestFolder f;
    f.write("shapes.txt",
            "include shared.inc\n"
            "lod 100\n"
            "box 10 10 10 at 0 0 100\n"
            "cyl 4 10 at 30 0 100 sides 8\n"
            "hull sides 6\n"
            "  section 90 0 0\n"
            "  section 95 4 3\n"
            "  section 105 4 3\n"
            "end\n"
            "plate thick 1 at -30 0 100\n"
            "  point 0 -5\n  point 5 5\n  point -5 5\n"
            "end\n"
            "sphere 5 at 0 20 100\n"
            "box 10 10 10 at -30 20 100 mirror\n");
    // The shapes take their material from this included file; without "use grey" the first box
    // would be refused for having no material.
    f.write("shared.inc", "material grey colour 808080\nuse grey\n");
    PlatProcessResult r = pakbuild(f, {"shapes.txt", "shapes.pak"});
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.output;
    PakModelDesc m;
    std::string error;
    ASSERT_TRUE(load_File(f.dir + "/shapes.pak", &m, &error)) << error;
    const PakMeshDesc& mesh = m.lods[0].parts[0].mesh;
    ASSERT_GT(mesh.faces.size(), 40u);
    // Seen from the origin, looking along +z at shapes about z = 100: a face
    // is front facing exactly when its normal points back at the viewer.
    const G3 eye{0, 0, 0};
    size_t fronts = 0, backs = 0;
    for (const PakFaceDesc& face : mesh.faces) {
        const PakVec3& n = mesh.normals[face.normal[0]];
        // Only the first corner's normal is looked at. The conversion turns it into the game's
        // axes but also divides it by 8192, which the next line undoes: a stored length of 0x8000
        // is 4 after the conversion and 32768 again after the product.
        G3 g = game_Feet(n.x, n.y, n.z);
        double len = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z) * 8192.0;
        EXPECT_NEAR(len, 32768.0, 40.0);  // half-length unit vectors
        const PakVertexDesc& v = mesh.vertices[face.vertex[0]];
        G3 p = game_Feet(v.x, v.y, v.z);
        // The dot product of the normal with the direction from the face to the viewer, positive
        // when the normal points toward the viewer. For a box front at z = 95 with normal (0, 0,
        // -4) it is 380.
        double toward = -(g.x * (p.x - eye.x) + g.y * (p.y - eye.y) + g.z * (p.z - eye.z));
        // The product of this distance and the normal's length is the largest value toward can
        // have, so the test below leaves out faces whose normal is more than 60 degrees off the
        // line of sight. The box front needs about 190 and has 380, so it is checked.
        double dist = std::sqrt((p.x - eye.x) * (p.x - eye.x) + (p.y - eye.y) * (p.y - eye.y) + (p.z - eye.z) * (p.z - eye.z));
        // Smooth normals lean from their faces: leave out faces seen nearly
        // edge-on.
        if (std::fabs(toward) < 0.5 * dist * len / 8192.0) continue;
        bool front = front_Facing(mesh, face, eye);
        EXPECT_EQ(front, toward > 0);
        (front ? fronts : backs)++;
    }
    // Both kinds must occur in number; otherwise a source whose faces were nearly all skipped, or
    // all turned one way, would pass the loop above.
    EXPECT_GT(fronts, 10u);
    EXPECT_GT(backs, 10u);
}

TEST(PakbuildTool, BadSourcesNameTheLine) {
    // The line named is that of the statement at fault. For a block it is the opening line when
    // the whole block is wrong, as with a missing "end" or an outline that is not convex, and the
    // inner line when one entry is, as with sections out of order.
    struct Case {
        const char* source;
        const char* says;
    };
    const Case cases[] = {
        {"lod 100\nbox 1 1 1\n", "src.txt:2: no material chosen"},
        {"material m colour 808080\nuse m\nbox 1 1 1\n", "src.txt:3: geometry before the first \"lod\""},
        {"lod 100\nlod 50\n", "src.txt:2: levels of detail go from near to far"},
        {"material m colour 80808\n", "src.txt:1: bad colour"},
        {"material m colour 808080\nmaterial m colour 808080\n", "src.txt:2: material \"m\" defined twice"},
        {"texture ABCDEFGHI.PCX 8 8 solid 808080\n", "src.txt:1: texture name \"ABCDEFGHI.PCX\" is longer than 12"},
        {"texture A.PCX 12 8 solid 808080\n", "src.txt:1: texture sizes must be powers of two"},
        {"texture A.PCX 8 8 plaid 808080\n", "src.txt:1: no texture kind \"plaid\""},
        {"material m texture NONE.PCX\n", "src.txt:1: no texture \"NONE.PCX\""},
        {"material m colours 101010 202020 303030\n", "src.txt:1: the number of frames must be a power of two"},
        {"material m colour 808080\nuse m\nlod 100\nbox 1 1 1 spin 3\n", "src.txt:4: unknown word \"spin\""},
        {"material m colour 808080\nuse m\nlod 100\nbox 1 x 1\n", "src.txt:4: bad number \"x\""},
        {"material m colour 808080\nuse m\nlod 100\nhull\n  section 0 1 1\n", "src.txt:4: block without its \"end\""},
        {"material m colour 808080\nuse m\nlod 100\nhull\n  section 5 1 1\n  section 0 1 1\nend\n",
         "src.txt:6: sections go from back to front"},
        {"material m colour 808080\nuse m\nlod 100\nplate\n  point 0 0\n  point 2 0\n  point 1 1\n  point 1 0.2\nend\n",
         "src.txt:4: a plate's outline must be convex"},
        {"lod 100\npart at 1 2 3\n", "src.txt:2: the first part has no \"at\""},
        {"lod 100\nvector 7 0 0 0\npart at 1 0 0\npart\npart\npart\npart\npart\npart\npart at 0 1 0\n",
         "src.txt:10: part 8 sits at vector 7"},
        {"animation 9\n", "src.txt:1: animation must be 0 to 7"},
        {"include missing.inc\n", "cannot read"},
        {"frobnicate\n", "src.txt:1: unknown statement \"frobnicate\""},
        {"material m colour 808080\n", "no level of detail"},
    };
    TestFolder f;
    for (const Case& c : cases) {
        // The same source file is written again for each case, so the messages always start with
        // src.txt.
        f.write("src.txt", c.source);
        PlatProcessResult r = pakbuild(f, {"src.txt", "out.pak"});
        EXPECT_TRUE(r.exited) << c.source;
        EXPECT_EQ(r.exit_code, 1) << c.source;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.source << "\ngot: " << r.output;
    }
}

// An 8-bit PCX file as drawing programs write it: window x0..x0+w-1,
// y0..y0+h-1, `pad` spare bytes at the end of each coded row, the palette
// behind its marker.
std::string pcx_File(uint32_t w, uint32_t h, const std::vector<uint8_t>& pixels, const uint8_t* palette,
                     uint32_t x0 = 0, uint32_t y0 = 0, uint32_t pad = 0) {
    // The header is 128 bytes, and what is not set below stays zero.
    std::string out(128, '\0');
    auto put16 = [&](size_t at, uint32_t v) {
        out[at] = (char)(v & 0xFF);
        out[at + 1] = (char)(v >> 8);
    };
    // The usual PCX signature, the version, run-length coding and 8 bits per pixel.
    out[0] = 10, out[1] = 5, out[2] = 1, out[3] = 8;
    // The window's corners are inclusive: 16 columns starting at 5 end at 20. The fields are 16
    // bits with the low byte first.
    put16(4, x0), put16(6, y0), put16(8, x0 + w - 1), put16(10, y0 + h - 1);
    out[65] = 1;
    // The row length on file includes the padding, so a reader has to step by this value and not
    // by the window's width.
    put16(66, w + pad);
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) rows.push_back(pixels[y * w + x]);
        // The filler stands out from the picture, so a reader that took the padding for texels
        // would give a different image.
        for (uint32_t k = 0; k < pad; k++) rows.push_back(0xEE);
    }
    std::vector<uint8_t> coded;
    // The padded row is the unit of coding, so a run may go on into the padding but does not cross
    // into the next row.
    pak_EncodeRle(rows.data(), w + pad, h, coded);
    out.append((const char*)coded.data(), coded.size());
    // The marker and the 768 palette bytes make up the last 769 bytes of the file, which is how
    // the tests below find them.
    out += '\x0C';
    out.append((const char*)palette, 768);
    return out;
}

// Texels with one byte each, row after row, and a palette of 256 colours with three bytes each.
struct TestPicture {
    std::vector<uint8_t> pixels;
    uint8_t palette[768];
};
// 16 x 8: long runs, single texels at and above 0xC0 (which need a run
// code of their own) and colour 0.
TestPicture test_Picture() {
    TestPicture p;
    for (uint32_t y = 0; y < 8; y++)
        for (uint32_t x = 0; x < 16; x++) p.pixels.push_back(y < 2 ? 0xD7 : (uint8_t)((x * 37 + y * 11) % 256));
    // Texel 40 is x = 8, y = 2. The formula gives 62 there, so colour 0 is put in by hand.
    p.pixels[40] = 0;
    for (int i = 0; i < 768; i++) p.palette[i] = (uint8_t)(i * 5 + 3);
    return p;
}

// The %s stands for the picture's file name and is filled in by picture_Source. The sizes 16 and 8
// must match the picture that the tests write.
const char* kPictureSource =
    "model board\n"
    "texture PANEL.PCX 16 8 picture %s keep\n"
    "material face texture PANEL.PCX fixed 128\n"
    "lod 100\n"
    "use face\n"
    "sprite 4 2\n";

std::string picture_Source(const std::string& file) {
    // Works on a copy, so the template can be used again. Only the first %s is replaced, and the
    // constant always holds one.
    std::string s = kPictureSource;
    return s.replace(s.find("%s"), 2, file);
}

TEST(PakbuildTool, ImportsPicturesAsTheyAre) {
    TestPicture pic = test_Picture();
    // The window's place and the padding differ between the cases, but the picture is the same, so
    // all cases must end in identical texels.
    struct Case {
        const char* what;
        std::vector<std::string> args;  // before the source and output names
        uint32_t x0, y0, pad;
    };
    const Case cases[] = {
        {"beside the source", {}, 0, 0, 0},
        {"from the pictures folder", {"--pictures", "pics"}, 0, 0, 0},
        {"a window away from the origin, padded rows", {"--pictures", "pics"}, 5, 9, 2},
        {"with statistics", {"--stats", "--pictures", "pics"}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so a picture left beside the source by the first case cannot
        // stand in for one that should come from the pictures folder.
        TestFolder f;
        std::filesystem::create_directories(f.dir + "/pics");
        std::string file = pcx_File(16, 8, pic.pixels, pic.palette, c.x0, c.y0, c.pad);
        // Without arguments the picture lies beside the source. Otherwise it exists only in pics,
        // and the tool can find it only through --pictures.
        f.write(c.args.empty() ? "art.pcx" : "pics/art.pcx", file);
        f.write("board.txt", picture_Source("art.pcx"));
        std::vector<std::string> args = c.args;
        args.push_back("board.txt");
        args.push_back("board.pak");
        PlatProcessResult r = pakbuild(f, args);
        ASSERT_TRUE(r.exited && r.exit_code == 0) << c.what << ": " << r.output;
        PakModelDesc m;
        std::string error;
        ASSERT_TRUE(load_File(f.dir + "/board.pak", &m, &error)) << c.what << ": " << error;
        ASSERT_EQ(m.images.size(), 1u) << c.what;
        const PakImageDesc& img = m.images[0];
        EXPECT_EQ(img.name, "PANEL.PCX") << c.what;
        EXPECT_EQ(img.width, 16u) << c.what;
        EXPECT_EQ(img.height, 8u) << c.what;
        // Neither the padding nor the window's offset may leave a trace, and the texels are
        // compared as palette indices, so no colour matching may have changed them.
        EXPECT_EQ(img.pixels, pic.pixels) << c.what;
        ASSERT_TRUE(img.has_palette) << c.what;
        EXPECT_EQ(std::memcmp(img.palette, pic.palette, 768), 0) << c.what;
        EXPECT_EQ(img.match_flags, PAKIMG_KEEP_SIZE) << c.what;
        const PakMaterialDesc& mat = m.lods[0].parts[0].mesh.materials[0];
        EXPECT_EQ(mat.name, "PANEL.PCX") << c.what;
        // The material stores its texture's size as powers of two: 16 is 2 to the 4th, 8 is 2 to
        // the 3rd.
        EXPECT_EQ(mat.width_log2, 4) << c.what;
        EXPECT_EQ(mat.height_log2, 3) << c.what;
    }
}

TEST(PakbuildTool, RefusesPicturesItCannotCarry) {
    TestPicture pic = test_Picture();
    const std::string good = pcx_File(16, 8, pic.pixels, pic.palette);
    // The copies that follow differ from the good file in as little as it takes to break one rule:
    // bits per pixel at byte 3, planes at 65, the palette marker, the window, or the row length at
    // 66.
    std::string four_bit = good;
    four_bit[3] = 4;
    std::string planes = good;
    planes[65] = 3;
    std::string no_marker = good;
    // The marker stands just before the 768 palette bytes, 769 bytes from the end.
    no_marker[good.size() - 769] = 0;
    std::string inverted = good;
    inverted[8] = 0, inverted[9] = 0, inverted[4] = 3;  // x1 below x0
    std::string narrow_rows = good;
    // Eight bytes per row cannot hold a window of 16 columns.
    narrow_rows[66] = 8;
    struct Case {
        const char* what;
        std::string file;  // art.pcx, or nothing written when empty
        const char* line;  // the texture statement
        const char* says;
    };
    const std::string tex = "texture PANEL.PCX 16 8 picture art.pcx";
    // The cut file keeps the header and 20 coded bytes and gets its marker and palette back, so
    // the only thing wrong with it is that the rows end too soon.
    const Case cases[] = {
        {"missing", "", "", "src.txt:2: cannot read the picture"},
        {"another size", pcx_File(8, 8, std::vector<uint8_t>(64, 3), pic.palette), "",
         "src.txt:2: the picture art.pcx is 8 x 8, not 16 x 8"},
        {"not a PCX file", std::string(2000, 'x'), "", "src.txt:2: the picture art.pcx is not a run-length coded PCX"},
        {"shorter than a header and palette", good.substr(0, 600), "", "is not a run-length coded PCX"},
        {"4 bits", four_bit, "", "src.txt:2: the picture art.pcx is not 8 bits in one plane"},
        {"three planes", planes, "", "is not 8 bits in one plane"},
        {"window inside out", inverted, "", "src.txt:2: the picture art.pcx has a broken header"},
        {"rows shorter than the window", narrow_rows, "", "has a broken header"},
        {"palette marker missing", no_marker, "", "src.txt:2: the picture art.pcx has no palette"},
        {"coded rows cut off", good.substr(0, 128 + 20) + good.substr(good.size() - 769), "",
         "src.txt:2: the picture art.pcx is cut short"},
        {"frames", good, "texture P%d.PCX 16 8 picture art.pcx frames 2", "src.txt:2: a picture has no frames"},
        {"no file named", good, "texture PANEL.PCX 16 8 picture", "src.txt:2: picture takes one file name"},
        {"two files named", good, "texture PANEL.PCX 16 8 picture art.pcx b.pcx", "picture takes one file name"},
        {"name too long", good, "texture ABCDEFGHI.PCX 16 8 picture art.pcx", "is longer than 12 characters"},
    };
    for (const Case& c : cases) {
        TestFolder f;
        if (!c.file.empty()) f.write("art.pcx", c.file);
        std::string line = *c.line ? c.line : tex;
        f.write("src.txt", "model board\n" + line + "\nmaterial m colour 808080\nuse m\nlod 100\nsprite 1 1\n");
        PlatProcessResult r = pakbuild(f, {"src.txt", "out.pak"});
        EXPECT_TRUE(r.exited) << c.what;
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << "\ngot: " << r.output;
        // A refused source must leave no model file behind.
        EXPECT_FALSE(std::filesystem::exists(f.dir + "/out.pak")) << c.what;
    }
    // A pictures folder without its name is a usage error.
    TestFolder f;
    EXPECT_EQ(pakbuild(f, {"src.txt", "out.pak", "--pictures"}).exit_code, 2);
    EXPECT_EQ(pakbuild(f, {"--pictures"}).exit_code, 2);
    EXPECT_EQ(pakbuild(f, {"--pictures", "", "src.txt", "out.pak"}).exit_code, 2);
}

TEST(PakbuildTool, RefusesModelsOverTheLoadersLimits) {
    TestFolder f;
    // 8 x 60 segments make 960 faces in one level of detail.
    std::string src = "material m colour 808080\nuse m\nlod 100\nhull sides 8 nocaps\n";
    // From 0 to 60 there are 61 sections and so 60 segments. With 8 sides of two triangles each
    // that makes 960 faces, and "nocaps" adds none, which is over the limit of 900 for one level.
    for (int i = 0; i <= 60; i++) src += "  section " + std::to_string(i) + " 1 1\n";
    src += "end\n";
    f.write("big.txt", src);
    PlatProcessResult r = pakbuild(f, {"big.txt", "big.pak"});
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("level 0 has 960 faces"), std::string::npos) << r.output;
    // The limit is checked before anything is left on disk.
    EXPECT_FALSE(std::filesystem::exists(f.dir + "/big.pak"));
}

TEST(PakbuildTool, WritesPreviews) {
    TestFolder f;
    f.write("crate.txt", kSmallSource);
    ASSERT_EQ(pakbuild(f, {"crate.txt", "crate.pak"}).exit_code, 0);
    const std::string png_signature("\x89PNG\r\n\x1a\n", 8);
    // A preview can be made from a source or from a compiled model, and the same option has to
    // accept both.
    for (const char* input : {"crate.txt", "crate.pak"}) {
        // Removes the picture of the round before; otherwise a run that wrote nothing could pass
        // on the old file.
        std::filesystem::remove(f.dir + "/view.png");
        PlatProcessResult r = pakbuild(f, {"--preview", "view.png", input});
        ASSERT_EQ(r.exit_code, 0) << input << ": " << r.output;
        std::string png = f.read("view.png");
        ASSERT_GT(png.size(), 1000u) << input;
        EXPECT_EQ(png.substr(0, 8), png_signature) << input;
    }
    // A damaged model file is refused with its reason.
    std::string bytes = f.read("crate.pak");
    // The header is 72 bytes long, so these 100 bytes pass for a model at first and break off
    // behind it.
    f.write("broken.pak", bytes.substr(0, 100));
    PlatProcessResult r = pakbuild(f, {"--preview", "broken.png", "broken.pak"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("broken.pak"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(f.dir + "/broken.png"));
    // Wrong arguments.
    EXPECT_EQ(pakbuild(f, {}).exit_code, 2);
    // A single name without --preview lacks the output file, which is a usage error and not a bad
    // source.
    EXPECT_EQ(pakbuild(f, {"only.txt"}).exit_code, 2);
}

// ---------------------------------------------------------------------------
// The shipped models.

struct Shipped {
    // The models by file name, with the read errors of all files gathered in one text, a line for
    // each.
    std::map<std::string, PakModelDesc> models;
    std::string error;
};

const Shipped& shipped() {
    // The folder is read once, on the first call, and the result is kept for the tests that
    // follow. It is handed out as const because they all share it.
    static Shipped s = [] {
        Shipped out;
        for (const auto& e : std::filesystem::directory_iterator(GYRFIN_GAME_DIR)) {
            std::string name = e.path().filename().string();
            if (e.path().extension() != ".pak") continue;
            PakModelDesc m;
            std::string error;
            // A file that fails to read is noted and still entered in the map, so one bad model
            // does not hide the others. Only the test that checks the error text reports it.
            if (!load_File(e.path().string(), &m, &error)) out.error += name + ": " + error + "\n";
            out.models[name] = std::move(m);
        }
        return out;
    }();
    return s;
}

const PakModelDesc* model(const std::string& name) {
    // Gives nullptr for a name that is not there, so callers must check before use. The pointer
    // leads into the shared map, which is not changed after it is built, and therefore stays
    // valid.
    auto it = shipped().models.find(name);
    return it == shipped().models.end() ? nullptr : &it->second;
}

TEST(ShippedModels, EveryModelKeepsTheFormatsRules) {
    const Shipped& s = shipped();
    EXPECT_TRUE(s.error.empty()) << s.error;
    ASSERT_GE(s.models.size(), 60u);
    std::vector<const PakModelDesc*> all;
    for (const auto& [name, m] : s.models) {
        all.push_back(&m);
        EXPECT_GE(m.version, 0x2001u) << name;
        EXPECT_LE(m.version, 0x10000u) << name;
        EXPECT_LE(name.size(), 12u) << name;  // 8.3
        ASSERT_FALSE(m.lods.empty()) << name;
        EXPECT_GT(m.radius, 0) << name;
        for (size_t l = 0; l < m.lods.size(); l++) {
            const PakLodDesc& lod = m.lods[l];
            if (l > 0) {
                // Distances must rise strictly, since two levels with the same distance would
                // leave one without a range of its own.
                EXPECT_GT(lod.switch_distance, m.lods[l - 1].switch_distance) << name;
            }
            EXPECT_LE(lod.parts.size(), 64u) << name;
            if (lod.parts.size() > 1) {
                // Only a level with several parts places them by the root's vectors, so the bound
                // is not asked of a level with one part.
                EXPECT_LE(lod.parts[0].mesh.vectors.size(), 63u) << name;
            }
            for (const PakPartDesc& p : lod.parts)
                for (const PakMaterialDesc& mat : p.mesh.materials) {
                    EXPECT_LE(mat.name.size(), 12u) << name;
                    if (mat.frames > 1) {
                        // True for powers of two only: 4 & 3 is 0, while 6 & 5 is 4.
                        EXPECT_EQ(mat.frames & (mat.frames - 1), 0) << name;
                    }
                }
        }
        for (const PakImageDesc& img : m.images) EXPECT_LE(img.name.size(), 12u) << name;
    }
    // Faces per level of detail, and the texture table over the whole set
    // (more than any level loads at once).
    EXPECT_EQ(pak_CheckLimits(all), "");
    // The loader shares textures by name: one name must mean one picture in
    // every model that carries it.
    std::map<std::string, std::pair<std::string, const PakImageDesc*>> first;
    for (const auto& [name, m] : s.models)
        for (const PakImageDesc& img : m.images) {
            // emplace leaves an existing entry alone, so the map keeps the first model that
            // carried the name, and later ones are compared with that.
            auto [it, fresh] = first.emplace(img.name, std::make_pair(name, &img));
            if (fresh) continue;
            const PakImageDesc& other = *it->second.second;
            EXPECT_TRUE(img.width == other.width && img.height == other.height && img.pixels == other.pixels &&
                        std::memcmp(img.palette, other.palette, PAK_PALETTE_SIZE) == 0)
                << img.name << " differs between " << it->second.first << " and " << name;
        }
}

TEST(ShippedModels, EveryShapeTheLevelLoaderNamesIsThere) {
    const char* const names[] = {
        "sidewind.pak", "amraam.pak",   "strail.pak",   "husk1.pak",    "husk2.pak",    "husk3.pak",
        "husk4.pak",    "flames.pak",   "fsmoke.pak",   "debris.pak",   "bullet.pak",   "jdam.pak",
        "chaff.pak",    "flare.pak",    "ex1.pak",      "ex2.pak",      "ex5.pak",      "ex4.pak",
        "ex6.pak",      "splash1.pak",  "splash2.pak",  "splash3.pak",  "flak.pak",     "seat.pak",
        "par_h00a.pak", "par_h00b.pak", "par_h01.pak",  "par_h02.pak",  "par_h03.pak",  "par_h04.pak",
        "par_h05.pak",  "par_h06.pak",  "par_h07.pak",  "par_h08.pak",  "par_h09.pak",  "splat.pak",
        "sun.pak",      "moon.pak",     "gyrfin.pak"};
    for (const char* n : names) EXPECT_NE(model(n), nullptr) << n;
}

TEST(ShippedModels, SunAndMoonCarryFourFrames) {
    for (const char* n : {"sun.pak", "moon.pak"}) {
        const PakModelDesc* m = model(n);
        ASSERT_NE(m, nullptr) << n;
        const PakMeshDesc& mesh = m->lods[0].parts[0].mesh;
        ASSERT_FALSE(mesh.faces.empty()) << n;
        // Goes through the first face to its material, since the frames need not start at record
        // 0.
        const PakMaterialDesc& first = mesh.materials[mesh.faces[0].material];
        EXPECT_EQ(first.frames, 4) << n;
        // The frames are consecutive records that start with this one, so there must be room for
        // four from its index on.
        EXPECT_GE(mesh.materials.size(), mesh.faces[0].material + 4u) << n;
    }
}

TEST(ShippedModels, AnimatedEffectsHaveFrames) {
    // The effect's lifetime comes from its first material's frame count.
    const std::map<std::string, int> least = {{"ex1.pak", 4},    {"ex2.pak", 4},     {"ex6.pak", 4},
                                              {"fsmoke.pak", 4}, {"flak.pak", 4},    {"splash1.pak", 4},
                                              {"splash2.pak", 4}, {"splash3.pak", 4}, {"flames.pak", 4},
                                              {"debris.pak", 4},  {"strail.pak", 2}};
    for (const auto& [n, frames] : least) {
        const PakModelDesc* m = model(n);
        ASSERT_NE(m, nullptr) << n;
        const PakMeshDesc& mesh = m->lods[0].parts[0].mesh;
        ASSERT_FALSE(mesh.materials.empty()) << n;
        // A lower bound, so an effect may have more frames than listed. Only debris is held to an
        // exact number, below.
        EXPECT_GE(mesh.materials[0].frames, frames) << n;
    }
    EXPECT_EQ(model("debris.pak")->lods[0].parts[0].mesh.materials[0].frames, 4);
}

TEST(ShippedModels, PlayerAircraftHasEyePointsWingtipsAndAnimatedParts) {
    const PakModelDesc* m = model("gyrfin.pak");
    ASSERT_NE(m, nullptr);
    ASSERT_GE(m->lods.size(), 3u);
    EXPECT_EQ(m->animation, 3u);
    // Eye points 1..8 in the first level: inside the airframe's radius,
    // above the fuselage centre line; the internal view's (8) ahead of the
    // origin.
    const PakMeshDesc& cockpit = m->lods[0].parts[0].mesh;
    ASSERT_GE(cockpit.vectors.size(), 8u);
    // Eye point n is vector n - 1, so index 7 is the eighth point, the internal view.
    for (size_t i = 0; i < 8; i++) {
        G3 e = game_Feet(cockpit.vectors[i].x, cockpit.vectors[i].y, cockpit.vectors[i].z);
        EXPECT_GT(e.y, 0.5) << i;
        EXPECT_LT(std::fabs(e.x), 2.0) << i;
        // The point is in feet and the radius in file units, so the length is multiplied by 8192
        // before the two are compared.
        EXPECT_LT(std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z) * 8192.0, m->radius) << i;
    }
    G3 pilot = game_Feet(cockpit.vectors[7].x, cockpit.vectors[7].y, cockpit.vectors[7].z);
    EXPECT_GT(pilot.z, 5.0);
    // The first level is chosen only from inside the cockpit: its switch
    // distance lies beyond the pilot's eye and within the aircraft.
    double pilot_file = std::sqrt(pilot.x * pilot.x + pilot.y * pilot.y + pilot.z * pilot.z) * 8192.0;
    EXPECT_GT(m->lods[0].switch_distance, pilot_file);
    EXPECT_LT(m->lods[0].switch_distance, m->radius);
    // Wingtips: vectors 30 (left) and 31 (right) of the second level.
    const PakMeshDesc& second = m->lods[1].parts[0].mesh;
    ASSERT_GE(second.vectors.size(), 32u);
    G3 left = game_Feet(second.vectors[30].x, second.vectors[30].y, second.vectors[30].z);
    G3 right = game_Feet(second.vectors[31].x, second.vectors[31].y, second.vectors[31].z);
    // The left tip has negative x and lies more than 12 feet from the centre line. The right one
    // must mirror it, with the same place along the fuselage.
    EXPECT_LT(left.x, -12.0);
    EXPECT_NEAR(right.x, -left.x, 1e-3);
    EXPECT_NEAR(right.z, left.z, 1e-3);
    // The part animations move parts up to 29 of levels 1 and 2.
    EXPECT_GE(m->lods[1].parts.size(), 30u);
    EXPECT_GE(m->lods[2].parts.size(), 30u);
    // The six cockpit screens: named textures at least 128 x 111, kept whole.
    for (const char* n : {"Q47TOPS.PCX", "Q47TOPLT.PCX", "Q47SCRS.PCX", "Q47SCRN.PCX", "Q47SCRLT.PCX", "Q47SCRBT.PCX"}) {
        const PakImageDesc* found = nullptr;
        for (const PakImageDesc& img : m->images)
            if (img.name == n) found = &img;
        ASSERT_NE(found, nullptr) << n;
        EXPECT_EQ(found->width, 128u) << n;
        EXPECT_GE(found->height, 111u) << n;
        EXPECT_TRUE(found->match_flags & PAKIMG_KEEP_SIZE) << n;
        bool used = false;
        // It is not enough that the image is in the file: a material of the cockpit's own mesh has
        // to name it, or it would never appear on a screen.
        for (const PakMaterialDesc& mat : cockpit.materials) used |= mat.name == n;
        EXPECT_TRUE(used) << n << " on a screen of the cockpit";
    }
}

TEST(ShippedModels, CockpitScreensCarryCockpitgensPictures) {
    // The screens in the player's aircraft are the pictures cockpitgen drew
    // into the game folder, texel for texel and with their palette: the
    // model's own images win over loose files, so anything else here would
    // hide the bezels and buttons.
    const PakModelDesc* m = model("gyrfin.pak");
    ASSERT_NE(m, nullptr);
    for (const char* n : {"Q47TOPS.PCX", "Q47TOPLT.PCX", "Q47SCRS.PCX", "Q47SCRN.PCX", "Q47SCRLT.PCX", "Q47SCRBT.PCX"}) {
        std::string file = test_ReadFile(std::string(GYRFIN_GAME_DIR) + "/" + n);
        // More than the 128-byte header and the 769 bytes of marker and palette, so the length
        // computed for the coded rows below cannot fall under zero.
        ASSERT_GT(file.size(), 128u + 769u) << n;
        const uint8_t* bytes = (const uint8_t*)file.data();
        ASSERT_EQ(proto_U16(bytes, 66), 128u) << n;  // rows of exactly the width
        std::vector<uint8_t> drawn(128 * 128);
        // The coded rows are what is left between the header and the last 769 bytes. They must
        // fill the 128 x 128 texels exactly.
        ASSERT_EQ(pcx_UnpackRle(bytes + 128, (uint32_t)file.size() - 128 - 769, drawn.data(), 128 * 128), 128u * 128u)
            << n;
        const PakImageDesc* found = nullptr;
        for (const PakImageDesc& img : m->images)
            if (img.name == n) found = &img;
        ASSERT_NE(found, nullptr) << n;
        ASSERT_EQ(found->width, 128u) << n;
        ASSERT_EQ(found->height, 128u) << n;
        EXPECT_EQ(found->pixels, drawn) << n;
        ASSERT_TRUE(found->has_palette) << n;
        // The palette is the last 768 bytes of the file.
        EXPECT_EQ(std::memcmp(found->palette, bytes + file.size() - 768, 768), 0) << n;
        // Bezel, buttons and glass: many colours, and never colour 0.
        std::set<uint8_t> colours(drawn.begin(), drawn.end());
        EXPECT_GE(colours.size(), 6u) << n;
        EXPECT_EQ(colours.count(0), 0u) << n;
    }
}

TEST(ShippedModels, PilotShapesMorphIntoEachOther) {
    // The pilot's shape is rewritten from pairs of these: the same
    // vertices in the same order, the same faces.
    const PakModelDesc* base = model("par_h00a.pak");
    ASSERT_NE(base, nullptr);
    // The first shape is the reference, and the others are compared with it and not with one
    // another.
    const PakMeshDesc& a = base->lods[0].parts[0].mesh;
    ASSERT_GT(a.vertices.size(), 20u);
    for (const char* n : {"par_h00b.pak", "par_h01.pak", "par_h02.pak", "par_h03.pak", "par_h04.pak", "par_h05.pak",
                          "par_h06.pak", "par_h07.pak", "par_h08.pak", "par_h09.pak"}) {
        const PakModelDesc* m = model(n);
        ASSERT_NE(m, nullptr) << n;
        const PakMeshDesc& b = m->lods[0].parts[0].mesh;
        EXPECT_EQ(b.vertices.size(), a.vertices.size()) << n;
        ASSERT_EQ(b.faces.size(), a.faces.size()) << n;
        ASSERT_EQ(b.materials.size(), a.materials.size()) << n;
        for (size_t i = 0; i < a.faces.size(); i++) {
            for (int k = 0; k < 3; k++) ASSERT_EQ(b.faces[i].vertex[k], a.faces[i].vertex[k]) << n << " face " << i;
            // Compared by the name of the texture that the face reaches through its material, so
            // the records themselves may be numbered differently.
            ASSERT_EQ(b.materials[b.faces[i].material].name, a.materials[a.faces[i].material].name) << n << " face " << i;
        }
    }
}

// Counts calls to the loader's fatal hook. The hook is a plain function pointer, so the count has
// to live outside the test, and the test sets it to 0 before it loads.
int g_fatal_calls = 0;
void count_Fatal() { g_fatal_calls++; }

TEST(ShippedModels, AllLoadTogetherThroughTheGamesLoader) {
    // Every shipped model at once, as a level would load its shapes, with
    // the world drawn (textures and materials set up) and the day palette.
    ASSERT_TRUE(test_OpenGameWindow());
    test_InitArenas(32u << 20, 4u << 20, 65536);
    file_Init();
    pal_Init();
    pal_SetMatchMode(0);
    for (int i = 0; i < 256; i++) {
        // Red alone already differs for all 256 entries, so no two colours are equal, while green
        // and blue wrap round at 256.
        Palette.rgb[i * 3] = (uint8_t)i;
        Palette.rgb[i * 3 + 1] = (uint8_t)(i * 7);
        Palette.rgb[i * 3 + 2] = (uint8_t)(i * 13);
    }
    // Mode and settings are globals of the whole test program. They are saved here and put back at
    // the end, so later tests find them as they were.
    GameModeFlags saved_mode = GameMode;
    SettingsRecord saved_settings = Settings;
    GameMode = GameModeFlags{};
    GameMode.world_display = 1;
    Settings.texture_detail = 0;  // halve what may be halved
    pak_Reset();
    // Replaces the hook that would end the program, so a loader failure becomes a number to check.
    // It is set after pak_Reset and given back to sys_FatalExit at the end.
    Pak.fatal_exit = count_Fatal;
    g_fatal_calls = 0;
    plat_ClearMessageBoxLog();

    std::vector<PakModel*> loaded;
    for (const auto& [name, desc] : shipped().models) {
        std::string path = std::string(GYRFIN_GAME_DIR) + "/" + name;
        PakModel* m = pak_Load(path.c_str());
        EXPECT_NE(m, nullptr) << name;
        if (!m) continue;
        loaded.push_back(m);
        EXPECT_EQ(m->object_count, desc.lods.size()) << name;
        // The file holds the radius doubled, and the loader halves it: 0x30000 becomes 0x18000.
        EXPECT_EQ(m->radius, (uint32_t)desc.radius >> 1) << name;
        // Bounded by both counts, so a mismatch reported just above does not lead to an index past
        // the shorter list.
        for (uint32_t l = 0; l < m->object_count && l < desc.lods.size(); l++) {
            ASSERT_EQ(m->objects[l].part_count, desc.lods[l].parts.size()) << name;
            for (uint32_t p = 0; p < m->objects[l].part_count; p++) {
                const ModelMesh* mesh = m->objects[l].parts[p].mesh;
                EXPECT_EQ(mesh->face_count, desc.lods[l].parts[p].mesh.faces.size()) << name;
                // Every textured material found its texture in the model's
                // own image part, not the checkered default.
                for (uint32_t k = 0; k < mesh->material_count; k++) {
                    if (mesh->materials[k].flags & PAK_MAT_TEXTURED) {
                        EXPECT_NE(mesh->materials[k].texture, PakDefaultTexture) << name << " " << mesh->materials[k].name;
                    }
                }
            }
        }
    }
    EXPECT_EQ(g_fatal_calls, 0);
    EXPECT_TRUE(plat_MessageBoxLog().empty());
    // All the models together have to fit the texture table, which works only because textures of
    // the same name share a slot.
    EXPECT_LE(PakTexture.count, PAK_TEXTURE_SLOTS);
    // The cockpit screens kept their full size at the lowest detail.
    for (const char* n : {"Q47TOPS.PCX", "Q47SCRBT.PCX"}) {
        ASSERT_NE(pak_FindTexture(n), nullptr) << n;
        // The lookup comes first, since the width read here is that of the image it found.
        EXPECT_EQ(LoadedImage.width, 128u) << n;
    }
    // The models are freed while the arenas and the loader's state that they were loaded with
    // still stand; the reset and the new arenas come after.
    for (PakModel* m : loaded) pak_Free(m);
    Pak.fatal_exit = sys_FatalExit;
    GameMode = saved_mode;
    Settings = saved_settings;
    pak_Reset();
    test_Close();
    test_InitArenas(15728640, 1048576, 1048576);
}

}  // namespace
