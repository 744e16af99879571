// pakbuild: the preview picture. The nearest level of detail from the
// side, from above and from the front three-quarter, then the further
// levels from the three-quarter view, each lit much as the game lights
// models (a diffuse floor, a ceiling, Gouraud shading) and with the game's
// back-face test, so a face wound the wrong way shows as a hole.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "platform/platform.h"
#include "tools/pakbuild/pakbuild.h"

namespace pb {
namespace {

// Draws a model description onto one 720 x 480 sheet of six square panels and writes it as a PNG.
// write_Preview has collect flatten each level into faces and lights in model space, takes one
// scale from level 0, lists the views and draws them all into a shared Canvas. A panel must go
// through background before draw_Face touches it, because that is where its depth is set to
// infinity. Lights are stamped last and ignore depth.
constexpr int kPanel = 240;
constexpr int kWidth = kPanel * 3, kHeight = kPanel * 2;

struct Corner {
    Vec p;      // model space, game axes, file units
    Vec n;      // unit
    double u, v;
};
// The pointers lead into the model's own material lists, so the model must outlive its faces.
// index and count let frame_Material step to later records without leaving the list.
struct Face {
    Corner c[3];
    const PakMaterialDesc* mat;
    const PakMaterialDesc* first;  // the mesh's materials
    size_t index, count;           // this face's record, and the mesh's count
};
struct Light {
    Vec p;
    uint8_t rgb[3];
};

// Coordinates are 16.16 fixed point, and the file's y and z trade places with one sign turned:
// (65536, 131072, 196608) becomes (1, 3, -2).
Vec game_Axes(int32_t x, int32_t y, int32_t z) { return Vec{x / 65536.0, z / 65536.0, -y / 65536.0}; }

Vec turn_Part(Vec p, int32_t yaw, int32_t pitch, int32_t roll) {
    // A full turn is 33554432 (2 to the 25th), so 8388608 comes out as 90 degrees.
    const double k = 360.0 / 33554432.0;
    return rotate(p, yaw * k, pitch * k, roll * k);
}

void collect(const PakLodDesc& lod, std::vector<Face>* faces, std::vector<Light>* lights) {
    for (size_t i = 0; i < lod.parts.size(); i++) {
        const PakPartDesc& part = lod.parts[i];
        Vec off;
        // The first part's mesh vectors hold the offsets of the others: part 3 takes vectors[2].
        // Part 0, and a part with no entry, stay at the origin. Testing i > 0 first keeps i - 1
        // from wrapping.
        if (i > 0 && i - 1 < lod.parts[0].mesh.vectors.size()) {
            const PakVec3& o = lod.parts[0].mesh.vectors[i - 1];
            off = game_Axes(o.x, o.y, o.z);
        }
        const PakMeshDesc& m = part.mesh;
        auto point = [&](const PakVertexDesc& v) {
            return turn_Part(game_Axes(v.x, v.y, v.z), part.yaw, part.pitch, part.roll) + off;
        };
        // This stands before the not-drawn test, so a hidden part still gives its lights, one at
        // each vertex.
        if (part.flags & PAKPART_LIGHTS)
            for (const PakVertexDesc& v : m.vertices) lights->push_back({point(v), {part.rgb[0], part.rgb[1], part.rgb[2]}});
        if (part.flags & PAKPART_NOT_DRAWN) continue;
        for (const PakFaceDesc& f : m.faces) {
            Face face;
            face.mat = &m.materials[f.material];
            face.first = m.materials.data();
            face.index = f.material;
            face.count = m.materials.size();
            for (int k = 0; k < 3; k++) {
                const PakVertexDesc& v = m.vertices[f.vertex[k]];
                const PakVec3& n = m.normals[f.normal[k]];
                face.c[k].p = point(v);
                // Normals turn with the part but take no offset, since they are directions.
                face.c[k].n = normalise(turn_Part(game_Axes(n.x, n.y, n.z), part.yaw, part.pitch, part.roll));
                face.c[k].u = v.u / 65536.0;
                face.c[k].v = v.v / 65536.0;
            }
            faces->push_back(face);
        }
    }
}

// Depth starts at 0 here, which would reject a face at or beyond the origin plane; background
// replaces it.
struct Canvas {
    std::vector<uint8_t> rgb = std::vector<uint8_t>((size_t)kWidth * kHeight * 3);
    std::vector<double> depth = std::vector<double>((size_t)kWidth * kHeight);
};

struct View {
    Vec right, up, forward;
    int x0, y0;     // panel corner
    double scale;   // pixels per file unit
    Vec light;      // toward the light
};

// The up axis is turned together with forward, so the two stay at right angles and the cross
// product works even looking straight down. With yaw and pitch 0, right is +x, up is +y and
// forward is +z.
View make_View(double yaw, double pitch, int px, int py, double scale) {
    View v;
    v.forward = rotate(Vec{0, 0, 1}, yaw, pitch, 0);
    v.right = normalise(cross(rotate(Vec{0, 1, 0}, yaw, pitch, 0), v.forward));
    v.up = cross(v.forward, v.right);
    v.x0 = px * kPanel;
    v.y0 = py * kPanel;
    v.scale = scale;
    // Light from behind the viewer's left shoulder and above.
    v.light = normalise(v.forward * -1.0 + v.up * 0.9 + v.right * -0.5);
    return v;
}

// A null result is normal: it sends texel to its checkered pattern.
const PakImageDesc* find_Image(const PakModelDesc& model, const std::string& name) {
    for (const PakImageDesc& img : model.images)
        if (img.name == name) return &img;
    return nullptr;
}

// Colour of a face's material at (u, v); false for a transparent texel.
bool texel(const PakModelDesc& model, const PakMaterialDesc& m, double u, double v, uint8_t out[3]) {
    if (!(m.flags & PAKMAT_TEXTURED)) {
        std::memcpy(out, m.rgb, 3);
        return true;
    }
    const PakImageDesc* img = find_Image(model, m.name);
    if (!img) {
        // Textures from outside the file: the loader's checkered default.
        int q = ((int)std::floor(u * 2) + (int)std::floor(v * 2)) & 1;
        out[0] = out[1] = out[2] = q ? 250 : 20;
        return true;
    }
    int32_t x = (int32_t)std::floor(u * img->width), y = (int32_t)std::floor(v * img->height);
    // The remainder is taken twice because % keeps the sign: at width 64, x = -1 gives -1, then
    // 63, so textures repeat on both sides of zero.
    x = ((x % (int32_t)img->width) + (int32_t)img->width) % (int32_t)img->width;
    y = ((y % (int32_t)img->height) + (int32_t)img->height) % (int32_t)img->height;
    uint8_t i = img->pixels[(size_t)y * img->width + (size_t)x];
    // Index 0 is a hole just for materials flagged transparent; for others it is palette colour 0.
    if (i == 0 && (m.flags & PAKMAT_TRANSPARENT)) return false;
    std::memcpy(out, img->palette + i * 3, 3);
    return true;
}

// Shade level of a corner as the game's drawer would light it (16 = the
// colour itself; the lit range is 5 .. 15).
double corner_Level(const PakMaterialDesc& m, Vec n, Vec light, bool back) {
    // A fixed shade bypasses the light: 120 gives level 15.
    if (m.fixed_shade) return m.fixed_shade / 8.0;
    // The back of a double-sided face is lit as if its normal pointed the other way.
    double c = dot(n, light) * (back ? -1 : 1);
    // Facing the light, 128 + 40 = 168 is cut to 120, level 15; facing away, the floor of 40 gives
    // level 5.
    double d = std::max(0.0, c * 128.0) + 40.0;
    return std::min(d, 120.0) / 8.0;
}

// The record a face shows at an animation frame, as the drawer picks it.
const PakMaterialDesc* frame_Material(const Face& f, int frame) {
    // The mask needs a frame count that is a power of two: with 4 frames, frame 5 shows the record
    // one after the face's own. A count of 0 is taken as 1.
    uint32_t frames = f.mat->frames ? f.mat->frames : 1;
    size_t at = f.index + ((uint32_t)frame & (frames - 1));
    return at < f.count ? &f.first[at] : f.mat;
}

void draw_Face(Canvas& cv, const PakModelDesc& model, const View& view, const Face& face, int frame) {
    // Works on a copy, so the stored face keeps its own material for the other shots.
    Face f = face;
    f.mat = frame_Material(face, frame);
    double sx[3], sy[3], sz[3], lv[3];
    double cx = view.x0 + kPanel / 2.0, cy = view.y0 + kPanel / 2.0;
    for (int k = 0; k < 3; k++) {
        Vec p = f.c[k].p;
        sx[k] = cx + dot(p, view.right) * view.scale;
        // Subtracted because picture rows grow downward while up grows upward.
        sy[k] = cy - dot(p, view.up) * view.scale;
        sz[k] = dot(p, view.forward);
    }
    // The game's test: front faces have (x0-x1)(y0-y2) - (y0-y1)(x0-x2) <= 0.
    double area = (sx[0] - sx[1]) * (sy[0] - sy[2]) - (sy[0] - sy[1]) * (sx[0] - sx[2]);
    // On screen, corners running clockwise give a positive area: (0,10), (5,0), (10,10) gives 100,
    // a back face.
    bool back = area > 0;
    const PakMaterialDesc& m = *f.mat;
    if (back && !(m.flags & PAKMAT_DOUBLE_SIDED)) return;
    // Must stay ahead of inv, whose divisor is this same area.
    if (std::fabs(area) < 1e-9) return;
    for (int k = 0; k < 3; k++) lv[k] = corner_Level(m, f.c[k].n, view.light, back);
    // The box is clipped to the panel, so a large face cannot spill into its neighbour.
    int xmin = std::max(view.x0, (int)std::floor(std::min({sx[0], sx[1], sx[2]})));
    int xmax = std::min(view.x0 + kPanel - 1, (int)std::ceil(std::max({sx[0], sx[1], sx[2]})));
    int ymin = std::max(view.y0, (int)std::floor(std::min({sy[0], sy[1], sy[2]})));
    int ymax = std::min(view.y0 + kPanel - 1, (int)std::ceil(std::max({sy[0], sy[1], sy[2]})));
    // inv carries the sign of the area, which makes the three weights positive inside the triangle
    // for either winding.
    double inv = 1.0 / ((sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]));
    for (int y = ymin; y <= ymax; y++)
        for (int x = xmin; x <= xmax; x++) {
            double px = x + 0.5, py = y + 0.5;
            double b1 = ((px - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (py - sy[0])) * inv;
            double b2 = ((sx[1] - sx[0]) * (py - sy[0]) - (px - sx[0]) * (sy[1] - sy[0])) * inv;
            double b0 = 1 - b1 - b2;
            if (b0 < 0 || b1 < 0 || b2 < 0) continue;
            double z = b0 * sz[0] + b1 * sz[1] + b2 * sz[2];
            size_t at = (size_t)y * kWidth + (size_t)x;
            // Smaller z is nearer. At equal depth the face drawn earlier stays.
            if (z >= cv.depth[at]) continue;
            double u = b0 * f.c[0].u + b1 * f.c[1].u + b2 * f.c[2].u;
            double v = b0 * f.c[0].v + b1 * f.c[1].v + b2 * f.c[2].v;
            uint8_t c[3];
            // Leaves before the depth is written, so what lies behind a hole can still show.
            if (!texel(model, m, u, v, c)) continue;
            uint8_t* dst = &cv.rgb[at * 3];
            if (m.flags & (PAKMAT_SHADE | PAKMAT_SHADOW)) {
                // The colour (or texel) is a shade level applied to what is there.
                double level = (m.flags & PAKMAT_TEXTURED) ? c[0] / 8.0 : m.rgb[0] / 8.0;
                // Level 15 or more changes nothing. A value of 60 is level 7.5, k = 0.5, and turns
                // a channel of 200 into 125.
                double k = std::min(level, 15.0) / 15.0;
                for (int i = 0; i < 3; i++) dst[i] = (uint8_t)(dst[i] * std::pow(k, 2.0 / 3.0));
                continue;
            }
            double level = b0 * lv[0] + b1 * lv[1] + b2 * lv[2];
            double k = std::pow(std::clamp(level, 0.0, 15.0) / 15.0, 2.0 / 3.0);
            if (level > 16) k = 1.0;
            for (int i = 0; i < 3; i++) {
                double out = c[i] * k;
                if (m.flags & PAKMAT_TRANSLUCENT) out = (out + dst[i]) / 2;
                dst[i] = (uint8_t)std::clamp(out, 0.0, 255.0);
            }
            // Translucent faces leave the depth alone, so another one behind, drawn later, is
            // still blended in.
            if (!(m.flags & PAKMAT_TRANSLUCENT)) cv.depth[at] = z;
        }
}

// Each light is a 3 x 3 dot, cut at the panel's border and visible even through faces.
void draw_Lights(Canvas& cv, const View& view, const std::vector<Light>& lights) {
    double cx = view.x0 + kPanel / 2.0, cy = view.y0 + kPanel / 2.0;
    for (const Light& l : lights) {
        int x = (int)(cx + dot(l.p, view.right) * view.scale), y = (int)(cy - dot(l.p, view.up) * view.scale);
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                int px = x + dx, py = y + dy;
                if (px < view.x0 || px >= view.x0 + kPanel || py < view.y0 || py >= view.y0 + kPanel) continue;
                std::memcpy(&cv.rgb[((size_t)py * kWidth + (size_t)px) * 3], l.rgb, 3);
            }
    }
}

// px and py count panels, not pixels: panel (2, 1) begins at pixel (480, 240).
void background(Canvas& cv, int px, int py, bool used) {
    for (int y = 0; y < kPanel; y++)
        for (int x = 0; x < kPanel; x++) {
            size_t at = (size_t)(py * kPanel + y) * kWidth + (size_t)(px * kPanel + x);
            uint8_t* d = &cv.rgb[at * 3];
            bool edge = x == 0 || y == 0;
            double t = (double)y / kPanel;
            d[0] = used ? (uint8_t)(110 + 40 * t) : 40;
            d[1] = used ? (uint8_t)(130 + 35 * t) : 40;
            d[2] = used ? (uint8_t)(160 + 20 * t) : 44;
            if (edge) d[0] = d[1] = d[2] = 20;
            cv.depth[at] = std::numeric_limits<double>::infinity();
        }
}

}  // namespace

bool write_Preview(const PakModelDesc& model, const std::string& path, std::string* error) {
    if (model.lods.empty()) {
        *error = "no level of detail to show";
        return false;
    }
    std::vector<std::vector<Face>> faces(model.lods.size());
    std::vector<std::vector<Light>> lights(model.lods.size());
    for (size_t l = 0; l < model.lods.size(); l++) collect(model.lods[l], &faces[l], &lights[l]);
    // The radius is measured from the origin, not from the model's middle, because the views
    // centre the origin in their panels.
    double radius = 0, zmin = 1e30, zmax = -1e30;
    for (const Face& f : faces[0])
        for (const Corner& c : f.c) {
            radius = std::max(radius, length(c.p));
            zmin = std::min(zmin, c.p.z), zmax = std::max(zmax, c.p.z);
        }
    for (const Light& l : lights[0]) radius = std::max(radius, length(l.p));
    // A level with no extent would otherwise divide by zero in the scale.
    if (radius <= 0) radius = 1;
    // The farthest point lands at most 110.4 pixels from the centre, inside the panel's 120.
    // Further levels share this scale, so their sizes can be compared.
    double scale = kPanel * 0.46 / radius;
    bool flat = zmax - zmin < radius * 0.02;  // a card: the side view becomes the front view

    Canvas cv;
    // A bottom panel counts as used when its further level exists: two levels light up just the
    // first one.
    for (int py = 0; py < 2; py++)
        for (int px = 0; px < 3; px++) background(cv, px, py, py == 0 || (size_t)px + 1 < model.lods.size());
    // One level with animated materials: the second row shows later frames.
    int frames = 1;
    if (model.lods.size() == 1)
        for (const Face& f : faces[0]) frames = std::max(frames, (int)f.mat->frames);
    struct Shot {
        View view;
        size_t lod;
        int frame;
    };
    std::vector<Shot> views;
    views.push_back({flat ? make_View(0, 0, 0, 0, scale) : make_View(-90, 0, 0, 0, scale), 0, 0});
    views.push_back({make_View(0, -90, 1, 0, scale), 0, 0});
    views.push_back({make_View(-145, -22, 2, 0, scale), 0, 0});
    // The bottom row has room for three further levels; later ones are not shown.
    for (size_t l = 1; l < model.lods.size() && l <= 3; l++)
        views.push_back({make_View(-145, -22, (int)l - 1, 1, scale), l, 0});
    if (frames > 1)
        for (int k = 1; k <= 3; k++) {
            // Frames are picked at quarters of the animation: 8 frames show 2, 4 and 6, while the
            // top row has frame 0.
            views.push_back({flat ? make_View(0, 0, k - 1, 1, scale) : make_View(-145, -22, k - 1, 1, scale), 0,
                             frames * k / 4});
            // With a single level the first loop painted these panels as unused, so they are
            // painted again before drawing starts.
            background(cv, k - 1, 1, true);
        }
    for (const Shot& shot : views) {
        // Opaque faces first, then the see-through ones over them.
        for (int pass = 0; pass < 2; pass++)
            for (const Face& f : faces[shot.lod])
                if (((f.mat->flags & (PAKMAT_TRANSLUCENT | PAKMAT_SHADE | PAKMAT_SHADOW)) != 0) == (pass == 1))
                    draw_Face(cv, model, shot.view, f, shot.frame);
        draw_Lights(cv, shot.view, lights[shot.lod]);
    }
    std::vector<uint8_t> png = plat_EncodePngRgb(cv.rgb.data(), kWidth, kHeight);
    // An empty buffer means the encoding failed; it is reported like a failed write.
    if (png.empty() || !plat_WriteFileAtomic(path.c_str(), png)) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace pb
