// pakview run as a program: shipped models drawn through the game's own
// renderer compared byte for byte with the pictures checked in under
// tests/render/golden/, and its refusals of models it cannot draw.
//
// The pictures are made by our own code. After a change that is meant to
// alter what the renderer draws, look at the new pictures and make them the
// reference with GYRFIN_UPDATE_GOLDEN=1 (the test then writes them into
// tests/render/golden/ instead of comparing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/plat_image.h"
#include "platform/platform.h"
#include "tests/support/scratch.h"

namespace {

std::string tool_Path() { return std::string(GYRFIN_TOOLS_DIR) + "/pakview"; }

// The tool's own path becomes the first argument and args follow in order. The working folder
// defaults to the game's, and that matters: the refusal test runs the tool in an empty-handed
// scratch folder and expects it to stop over pal0101.pcx.
PlatProcessResult pakview(const std::vector<std::string>& args, const std::string& dir = GYRFIN_GAME_DIR) {
    std::vector<std::string> argv = {tool_Path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return plat_RunProcess(argv, {}, dir, 120000);
}

// A file that cannot be opened reads as an empty vector, the same as a file of no bytes. The tests
// lean on this: empty() stands for "no picture was written" and for "no golden picture yet".
std::vector<uint8_t> read_File(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool write_File(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return (bool)f;
}

// Unset, empty and exactly "0" mean compare; any other value, "no" included, makes the test
// overwrite the golden pictures.
bool updating() {
    const char* v = std::getenv("GYRFIN_UPDATE_GOLDEN");
    return v && *v && std::string(v) != "0";
}

// Angles stay text because they go unchanged both onto the command line and into the golden file's
// name.
struct View {
    const char* model;
    const char* yaw;
    const char* pitch;
    const char* extra[2];  // further arguments, or null
};

// Each row needs its own golden_Name, or two views would share one picture. The first and fourth
// rows differ only in the extra arguments, and it is the _lod ending that keeps them apart.
const View kViews[] = {
    {"fgt_a", "150", "20", {nullptr, nullptr}},
    {"fgt_a", "90", "0", {nullptr, nullptr}},
    {"fgt_a", "20", "70", {nullptr, nullptr}},
    {"fgt_a", "150", "20", {"--detail", "2"}},
    {"bomber", "140", "25", {nullptr, nullptr}},
    {"tank", "130", "30", {nullptr, nullptr}},
    {"hangar", "150", "25", {nullptr, nullptr}},
    {"sun", "0", "0", {nullptr, nullptr}},
};

// The fourth view gives pakview_fgt_a_150_20_lod2.png. Whatever the switch in extra[0] is,
// extra[1] is taken as the level of detail, so it must not be null when extra[0] is set, and
// another kind of switch would need a name of its own.
std::string golden_Name(const View& v) {
    std::string name = std::string("pakview_") + v.model + "_" + v.yaw + "_" + v.pitch;
    if (v.extra[0]) name += std::string("_lod") + v.extra[1];
    return name + ".png";
}

// Every picture must decode, have the right size and show a model before it is compared or stored,
// so that updating cannot turn a blank frame into the reference.
TEST(PakviewTool, ShippedModelsMatchTheirPictures) {
    ScratchDir out("pakview");
    const std::string golden_dir = std::string(GYRFIN_SOURCE_DIR) + "/tests/render/golden/";
    for (const View& v : kViews) {
        std::string name = golden_Name(v);
        SCOPED_TRACE(name);
        std::string png = out + "/" + name;
        std::vector<std::string> args = {v.model, "--png", png, "--yaw", v.yaw, "--pitch", v.pitch};
        for (const char* e : v.extra)
            if (e) args.push_back(e);
        PlatProcessResult r = pakview(args);
        // ASSERT leaves the whole test, so the views after a failed run are not tried. A mere
        // difference in pixels, further down, lets the loop go on.
        ASSERT_TRUE(r.exited && r.exit_code == 0) << r.output;
        std::vector<uint8_t> got = read_File(png);
        ASSERT_FALSE(got.empty());

        // The model is drawn: a good share of the frame is not sky.
        PlatRgbaImage image;
        std::string error;
        ASSERT_TRUE(plat_DecodePng(got, &image, &error)) << error;
        ASSERT_EQ(image.width, 640);
        ASSERT_EQ(image.height, 480);
        size_t model_pixels = 0;
        // The top left pixel is taken as the sky's colour, so a view must leave that corner free.
        // Only red, green and blue are compared; the fourth byte is skipped.
        for (size_t i = 0; i < image.rgba.size(); i += 4)
            model_pixels += std::memcmp(&image.rgba[i], &image.rgba[0], 3) != 0;
        // 640 * 480 / 50 is 6144 pixels, two percent of the frame.
        EXPECT_GT(model_pixels, 640u * 480 / 50) << "hardly anything drawn";

        if (updating()) {
            EXPECT_TRUE(write_File(golden_dir + name, got));
            continue;
        }
        std::vector<uint8_t> want = read_File(golden_dir + name);
        ASSERT_FALSE(want.empty()) << "no golden picture " << name << " (make it with GYRFIN_UPDATE_GOLDEN=1)";
        // The files are compared, not the pixels. A change in how the PNG is encoded fails too,
        // and then the message says that 0 pixels differ.
        if (got != want) {
            PlatRgbaImage ref;
            ASSERT_TRUE(plat_DecodePng(want, &ref, &error)) << error;
            // This count only explains the failure. The loop stops at the end of the smaller
            // picture, so a reference of another size is not read past its end.
            size_t differ = 0;
            for (size_t i = 0; i < image.rgba.size() && i < ref.rgba.size(); i += 4)
                differ += std::memcmp(&image.rgba[i], &ref.rgba[i], 3) != 0;
            ADD_FAILURE() << differ << " pixels differ from the golden picture";
        }
    }
}

// This view is not in kViews and needs no golden picture: the two runs are held against each
// other. The check for empty comes first because two unreadable files would also be equal.
TEST(PakviewTool, TheSameViewGivesTheSamePicture) {
    ScratchDir out("pakview");
    std::vector<uint8_t> pictures[2];
    for (int i = 0; i < 2; i++) {
        std::string png = out + "/p" + std::to_string(i) + ".png";
        PlatProcessResult r = pakview({"tank", "--png", png, "--yaw", "60", "--pitch", "10", "--distance", "9"});
        ASSERT_TRUE(r.exited && r.exit_code == 0) << r.output;
        pictures[i] = read_File(png);
    }
    EXPECT_FALSE(pictures[0].empty());
    EXPECT_EQ(pictures[0], pictures[1]);
}

TEST(PakviewTool, RefusesWhatItCannotDraw) {
    ScratchDir dir("pakview");
    // A damaged copy of a shipped model: its header and half its body.
    std::vector<uint8_t> model = read_File(std::string(GYRFIN_GAME_DIR) + "/fgt_a.pak");
    // More than 200 bytes ensures that bytes 4 to 7, overwritten below, exist and that the cut
    // copy still has at least 100 bytes.
    ASSERT_GT(model.size(), 200u);
    std::vector<uint8_t> cut(model.begin(), model.begin() + (long)model.size() / 2);
    ASSERT_TRUE(write_File(dir + "/cut.pak", cut));
    std::vector<uint8_t> other = model;
    // The version is stored lowest byte first. Nothing else changes, so the refusal can only be
    // about these four bytes.
    other[4] = 0x01, other[5] = 0x00, other[6] = 0x00, other[7] = 0x00;  // version 1
    ASSERT_TRUE(write_File(dir + "/old.pak", other));
    // A fixed pattern, the same on every run: 11, 48, 85 and so on. As 37 is odd, each stretch of
    // 256 bytes holds every byte value once.
    std::vector<uint8_t> noise(4096);
    for (size_t i = 0; i < noise.size(); i++) noise[i] = (uint8_t)(i * 37 + 11);
    ASSERT_TRUE(write_File(dir + "/noise.pak", noise));

    // Here folder is the directory the tool runs in, and message need only occur somewhere in the
    // output. The three damaged files are named by their scratch path, so those rows still run in
    // the game folder and fail over the model alone.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string folder;
        std::string message;  // part of what it says
    } rows[] = {
        {"missing model", {"no_such_model", "--png", dir + "/x.png"}, GYRFIN_GAME_DIR, "no_such_model.pak"},
        {"cut short", {dir + "/cut.pak", "--png", dir + "/x.png"}, GYRFIN_GAME_DIR, "cut.pak"},
        {"another version", {dir + "/old.pak", "--png", dir + "/x.png"}, GYRFIN_GAME_DIR, "old.pak"},
        {"not a model", {dir + "/noise.pak", "--png", dir + "/x.png"}, GYRFIN_GAME_DIR, "noise.pak"},
        {"no such level of detail", {"fgt_a", "--detail", "9", "--png", dir + "/x.png"}, GYRFIN_GAME_DIR,
         "level of detail 9"},
        {"too far to be drawn", {"tank", "--distance", "20000", "--png", dir + "/x.png"}, GYRFIN_GAME_DIR,
         "beyond its last level of detail"},
        {"no game folder", {"fgt_a", "--png", dir + "/x.png"}, dir, "pal0101.pcx"},
        {"no model named", {"--yaw", "10"}, GYRFIN_GAME_DIR, "usage"},
        {"a bad number", {"fgt_a", "--yaw", "north"}, GYRFIN_GAME_DIR, "usage"},
        {"an unknown switch", {"fgt_a", "--colour", "3"}, GYRFIN_GAME_DIR, "usage"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PlatProcessResult p = pakview(r.args, r.folder);
        EXPECT_TRUE(p.exited);
        EXPECT_NE(p.exit_code, 0);
        EXPECT_NE(p.output.find(r.message), std::string::npos) << p.output;
        // All rows share x.png, so a picture written by one row would make the later rows fail
        // here as well; the first row reported is the one to look at.
        EXPECT_TRUE(read_File(dir + "/x.png").empty()) << "no picture is written";
    }
}

}  // namespace
