// pakview: one model drawn through the game's own renderer (object
// drawing, the triangle front end and the rasteriser) on a 640 x 480 frame
// over a plain sky, written as a PNG picture.
//
//   pakview MODEL [--png FILE] [--yaw Y --pitch P --distance D] [--detail N]
//
// Run it in the game folder: the model (".pak" is added to a name without
// an extension) and region 1's day palette "pal0101.pcx", its colour
// tables and "ART.CFG" are read there, as a level load reads them.
//   --png FILE     the picture (default: the model's name with ".png")
//   --yaw Y        the heading the camera looks along, in degrees: 0 looks
//                  at the model from behind, 180 from in front (default 150)
//   --pitch P      how far the camera looks down on it, in degrees (default 20)
//   --distance D   from the camera to the model's centre, in world units
//                  (default 2.2 times the model's radius)
//   --detail N     draw level of detail N (0 nearest) whatever the distance;
//                  otherwise the distance chooses, as in the game
// The model stands at the world's origin, level and heading north, lit by
// the game's sun. Errors name the file and end with a nonzero status.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/math/math3d.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "platform/plat_image.h"
#include "platform/platform.h"
#include "render/camera.h"
#include "render/model.h"
#include "render/pak.h"
#include "render/raster.h"
#include "render/render.h"
#include "render/stars.h"
#include "sim/dcb.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/level_local.h"
#include "sim/object.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
// The art entries read here: the overhead end of the first sky ramp, the
// haze and the smoke colours.
constexpr uint32_t kArtSky = 0, kArtHaze = 8, kArtSmoke = 9;

int fail(const std::string& text) {
    std::fprintf(stderr, "pakview: %s\n", text.c_str());
    return 1;
}

int usage() {
    return fail("usage: pakview MODEL [--png FILE] [--yaw Y --pitch P --distance D] [--detail N]");
}

bool parse_Number(const char* text, double* out) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

int32_t angle_Of(double degrees) {
    double turns = std::fmod(degrees / 360.0, 1.0);
    if (turns < 0) turns += 1.0;
    return (int32_t)std::lround(turns * 0x2000000) & 0x1FFFFFF;
}

int32_t negated(int32_t a) { return (int32_t)((0u - (uint32_t)a) & 0x1FFFFFF); }

std::string with_Extension(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    bool has = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return has ? name : name + ".pak";
}

std::string png_Name(const std::string& model) {
    size_t slash = model.find_last_of('/');
    std::string base = slash == std::string::npos ? model : model.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);
    return base + ".png";
}

// The region's day palette as the screen palette (entry 255 white), as the
// level load makes it.
bool load_Palette(const char* name) {
    uint8_t* pixels = pcx_LoadImage(name);
    if (!pixels) return false;
    mem_Free(pixels);
    uint8_t rgb[768];
    std::memcpy(rgb, LoadedImage.palette, sizeof rgb);
    rgb[765] = rgb[766] = rgb[767] = 255;
    pal_SetEntries(rgb, 0, 256);
    return true;
}

const uint8_t* shades_Toward(const uint8_t* rgb0) {
    for (int i = 0; i < 3; i++) Palette.query_rgb[i] = rgb0[i];
    return pal_CreateShadeTable();
}

struct Options {
    std::string model, png;
    double yaw = 150, pitch = 20, distance = 0;
    int detail = -1;
};

bool parse_Options(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](double* out) { return i + 1 < argc && parse_Number(argv[++i], out); };
        if (a == "--png") {
            if (i + 1 >= argc) return false;
            o->png = argv[++i];
        } else if (a == "--yaw") {
            if (!value(&o->yaw)) return false;
        } else if (a == "--pitch") {
            if (!value(&o->pitch)) return false;
        } else if (a == "--distance") {
            if (!value(&o->distance) || o->distance <= 0 || o->distance > 30000) return false;
        } else if (a == "--detail") {
            double n;
            if (!value(&n) || n < 0 || n > 255 || n != std::floor(n)) return false;
            o->detail = (int)n;
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else if (o->model.empty()) {
            o->model = a;
        } else {
            return false;
        }
    }
    return !o->model.empty();
}

// Camera angles that look along the heading and down by the pitch given.
// The forward direction of the view angles is (0, 0, 1) turned about z,
// then x, then y; the sign of the pitch is the one that looks down.
void camera_Angles(const Options& o, int32_t* yaw, int32_t* pitch, Vec3* forward) {
    *yaw = angle_Of(o.yaw);
    *pitch = angle_Of(o.pitch);
    for (int attempt = 0; attempt < 2; attempt++) {
        SinCosSet set;
        Math_SinCos3(*yaw, *pitch, 0, &set);
        Math_SetRotation(&set);
        Vec3 f = {0, 0, 0x10000};
        Math_RotateZ(&f, &f);
        Math_RotateX(&f, &f);
        Math_RotateY(&f, &f);
        *forward = f;
        bool looks_down = f.y < 0 || (f.y == 0 && o.pitch >= 0);
        if (looks_down == (o.pitch >= 0)) return;
        *pitch = negated(*pitch);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_Options(argc, argv, &o)) return usage();
    std::string model_name = with_Extension(o.model);
    std::string png = o.png.empty() ? png_Name(model_name) : o.png;

    app_InitToolServices(64u << 20);
    file_SetErrorBoxes(0);
    pal_ClearImagePalette();
    pal_Init();
    Settings.texture_detail = 2;
    GameMode.world_display = 1;
    LevelSelect.region = 0;
    LevelSelect.time_of_day = 0;
    LevelSelect.night = 0;

    if (!load_Palette("pal0101.pcx")) return fail("cannot read the palette pal0101.pcx");
    const char* const crt_names[] = {"pal0101a.crt", "pal0101d.crt", "pal0101e.crt", "pal0101f.crt"};
    uint8_t* crt[4];
    for (int i = 0; i < 4; i++)
        if (!(crt[i] = pal_LoadCandidateTable(crt_names[i]))) return fail(std::string("cannot read ") + crt_names[i]);
    if (!file_ExistsEx("ART.CFG")) return fail("cannot read ART.CFG");
    level_ReadArtConfig("ART.CFG");
    level_SelectArtEntries();

    pal_SetMatchMode(1);
    pal_SetCandidateTable(crt[0]);
    pak_Reset();
    if (!file_ExistsEx(model_name.c_str())) return fail("cannot read the model " + model_name);
    PakModel* model = pak_Load(model_name.c_str());
    if (!model) return fail(model_name + ": not a model that can be drawn (damaged, or of another version)");
    if (model->object_count == 0) return fail(model_name + ": the model has no level of detail");
    if (o.detail >= (int)model->object_count)
        return fail(model_name + ": no level of detail " + std::to_string(o.detail) + " (it has " +
                    std::to_string(model->object_count) + ")");

    // The scene's tables, in the level load's order.
    pal_SetCandidateTable(crt[1]);
    uint8_t sky = pal_NearestColor(Level.sky_ramps[kArtSky][0], Level.sky_ramps[kArtSky][1],
                                   Level.sky_ramps[kArtSky][2]);
    pal_SetCandidateTable(crt[2]);
    Raster.trans_table = pal_CreateTransTable();
    pal_SetCandidateTable(crt[3]);
    SceneShades.other = shades_Toward(Level.sky_ramps[kArtHaze]);
    SceneShades.smoke = shades_Toward(Level.sky_ramps[kArtSmoke]);
    if (!Raster.trans_table || !SceneShades.other || !SceneShades.smoke) return fail("no memory for the shade tables");

    std::vector<uint8_t> frame((size_t)kWidth * kHeight, sky);
    Raster_InitFpuConstants();
    Raster_UsePlainSpans();
    Viewport.frame = frame.data();
    viewport_Set(0, 0, kWidth, kHeight, kWidth, kHeight);
    Raster.tri_shade_table = SceneShades.other;

    // The camera on the model.
    double distance = o.distance > 0 ? o.distance : std::max(2.2 * model->radius / 65536.0, 1.0);
    int32_t yaw, pitch;
    Vec3 forward;
    camera_Angles(o, &yaw, &pitch, &forward);
    for (int i = 0; i < 3; i++) {
        int32_t f = i == 0 ? forward.x : i == 1 ? forward.y : forward.z;
        Render.eye[i] = (int32_t)std::lround(-(double)f * distance);
    }
    Camera_SetViewAngles(yaw, pitch, 0);
    Render.view_param = 0x4000;
    Render.shade_offset = Render.model_shade_offset = 0;
    Glare_Init();
    Object_InitLight();

    DCB object{};
    object.shape = model;
    object.scale = 0x10000;
    object.draw = Object_Draw;
    Camera_UseInverseRotation();
    Object_ToViewSpace(&object);
    if (o.detail >= 0) {
        ModelDraw.lod_object = &model->objects[o.detail];
        ModelDraw.lod = (uint32_t)o.detail;
        Render.near_z = Render.view_param;
        if (ModelDraw.lod_object->part_count <= 1) Object_DrawMesh(&object);
        else Object_DrawParts(&object);
        Camera_UseInverseRotation();
        Raster.jitter_level = 0;
    } else {
        if (Object_ChooseDetail(&object) < 0) {
            char text[160];
            std::snprintf(text, sizeof text, "%s: not drawn from %.2f units, beyond its last level of detail (%.2f)",
                          model_name.c_str(), distance,
                          model->objects[model->object_count - 1].switch_distance / 65536.0);
            return fail(text);
        }
        Object_Draw(&object);
    }

    std::vector<uint8_t> bytes = plat_EncodePngIndexed(frame.data(), kWidth, kHeight, Palette.rgb);
    if (bytes.empty() || !plat_WriteFileAtomic(png.c_str(), bytes)) return fail("cannot write " + png);
    return 0;
}
