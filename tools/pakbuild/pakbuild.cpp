// pakbuild: models (".pak" files) from a readable text source.
//
//   pakbuild [--stats] [--pictures DIR] SOURCE.txt OUT.pak
//   pakbuild [--pictures DIR] --preview OUT.png SOURCE.txt|FILE.pak
//
// --pictures: the folder of the pictures that "picture" textures import
// (by default the source's own folder).
//
// The preview is a picture of three views of the nearest level of detail
// (side, top, three-quarter) above three-quarter views of the further
// levels, flat shaded, for checking a model by eye.
//
// THE SOURCE LANGUAGE
//
// One statement a line; "#" starts a comment; words are separated by
// blanks. Lengths are in feet (16 feet are one world unit), angles in
// degrees, colours RRGGBB in hexadecimal. Axes: x right, y up, z forward;
// the model's origin is its centre of rotation.
//
// Model:
//   model NAME             the model's name (36 characters at most)
//   animation N            the animation index 0..7: engine sound and part
//                          animation (1 gear, 2 gear and turret, 3 aircraft,
//                          4 rotor, 5 twin rotor, 7 missile)
//   base FEET              height of the origin above the ground when the
//                          model stands on it; by default the depth of the
//                          nearest level of detail below the origin
//   radius FEET            bounding radius (by default from the vertices)
//   scale F                later lengths are multiplied by F (sprites that
//                          the game draws at a scale of their own)
//   include FILE           the statements of FILE, beside this one
//   exact                  every corner of every triangle is a vertex of
//                          its own and no triangle is dropped, so that
//                          sources of one build give the same vertex order
//                          (shapes the game morphs into each other)
//
// Textures (made here and carried in the model file):
//   texture NAME W H KIND ARGS... [frames N] [keep] [alternate]
//     W and H are powers of two from 4 to 256; NAME has at most 12
//     characters. With frames N, NAME holds "%d" and N textures are made,
//     frame 0 to N-1 (the kinds that animate change with the frame).
//     keep: never halved at low detail; alternate: colours matched through
//     the level's alternate table. KINDs:
//     solid C                        one colour
//     solids C0 C1 ...               colour C<frame> (with frames)
//     dither C COVER                 C on a share COVER (0..1) of the
//                                    texels, the others transparent
//     noise C1 C2 [seed S] [grain G] mottled between two colours
//     stripes C1 C2 N [vertical]     N stripe pairs
//     checker C1 C2 N                N x N squares
//     panels BASE LINE [cols N] [rows N] [seed S]   skin with panel lines
//     camo C1 C2 C3 [seed S] [grain G]              three-colour blotches
//     windows WALL GLASS [cols N] [rows N] [lit C] [seed S]  a facade
//     roof C1 C2 [rows N]            corrugated roofing
//     runway ASPHALT PAINT           a runway piece: edge lines, centre dashes
//     roundel C1 C2 C3               three rings; transparent outside
//     star C1 C2                     a star in a disc; transparent outside
//     fire, flash, smoke C, flak, dust C, spray, flames, sun, moon,
//     ring C, glow C, chute C1 C2, screen C, debris C
//                                    sprites and their animations
//     picture FILE                   an 8-bit PCX picture of exactly W x H
//                                    drawn by another tool, its indices and
//                                    palette carried as they are (no frames)
//
// Materials:
//   material NAME colour C | colours C1 C2.. | texture TEX | level N |
//            sequence M1 M2 ..
//            [FLAG...] [fixed N] [highlight GAIN POWER] [back OTHER]
//     colours: one record per colour, animated by the frame; texture TEX
//     with TEX holding "%d": one record per frame of that texture; level N:
//     a shade material whose colour is the shade level N (0..31) applied
//     to what lies under it; sequence: frames made of the materials M1,
//     M2 .. defined before (their own flags kept, words after them add to
//     every frame). FLAGs: transparent (texel 0 not drawn),
//     double (both sides), shade, shadow, translucent, jitter, shimmer,
//     alternate, sortnear, sortfar. fixed N: a fixed shade (128 draws the
//     colour as it is; 0 lit). highlight GAIN POWER: a shine (POWER 1..3).
//     back OTHER: back faces use OTHER (one record each).
//   use NAME               the material of the primitives that follow
//
// Levels of detail and parts:
//   lod FEET               a new level of detail, used while the camera is
//                          no farther than FEET (nearest level first)
//   part [at X Y Z] [turn YAW PITCH ROLL] [hidden] [nodraw] [lights C]
//        [night] [frame N] [dayonly] [noshadeoffset] [jitter N]
//     a new part of the level. Parts after the first sit at X Y Z of the
//     first part (its vector number part - 1); their primitives are given
//     about their own origin (the hinge). lights C: every vertex of the
//     part is also drawn as a light point of colour C (night: only at
//     night); nodraw: its faces are not drawn.
//   vector N X Y Z         vector N of the current part (eye points 0..7,
//                          wingtips 30 and 31 of the first part)
//
// Primitives (in the current part, with the current material). Common
// options: at X Y Z, rot YAW PITCH ROLL, mat NAME, mirror (also the mirror
// image across x = 0), flat | smooth, uv U V (texture repeats), uvoff U V.
//   box W H L [taper TX TY] [shift SX SY] [skip SIDES]
//     W along x, H along y, L along z; the front end (+z) scaled by TX, TY
//     and moved by SX, SY; SIDES a comma list of front back left right top
//     bottom to leave open.
//   wedge W H L [apex F]   a prism along x: bottom L long, ridge at F of the
//                          length from the back (0 back .. 1 front)
//   cyl R L [r2 R2] [sides N] [axis x|y|z] [nocaps]   a cylinder (or a
//                          frustum) along z unless axis says otherwise
//   cone R L [sides N] [axis x|y|z]                   point at the +end
//   sphere R [sides N] [rings N] [squash SX SY SZ]
//   sprite W H             a flat W x H card facing -z (toward a viewer for
//                          sprites drawn facing the camera)
//   hull [sides N] [power P] [nocaps]                 a lofted hull, then
//     section Z HW HH [YC [XC]]    cross-sections (half width, half height,
//                                  centre) from back to front, then
//   end
//   plate [thick T] [plane xz|yz|xy]                  a flat convex outline
//     point A B                    (x z | z y | x y) with thickness T, then
//   end
//   poly [both]                    one flat convex face, then
//     point X Y Z [U V]            its corners, then
//   end                            (it faces along cross(p1 - p0, p2 - p0),
//                                  both: also the other way)
//   lights [at X Y Z]              light points only (vertices without
//     point X Y Z                  faces), given one by one or
//     row X1 Y1 Z1 X2 Y2 Z2 N      as N points along a line, then
//   end
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tools/pakbuild/pakbuild.h"

namespace pb {
namespace {

struct MatDef {
    std::vector<PakMaterialDesc> records;
    bool textured = false;
    std::vector<std::string> textures;  // carried by models that use it
};

struct PartBuild {
    PakPartDesc desc;  // its mesh filled at the end
    std::vector<Tri> tris;
    std::vector<Vec> lights;
    std::map<int, Vec> vectors;
    bool has_at = false;
    Vec at;
    int line = 0;
};

struct LodBuild {
    double distance = 0;
    std::vector<PartBuild> parts;
    int line = 0;
};

struct Build {
    PakModelDesc model;
    bool has_name = false, has_base = false, has_radius = false;
    bool exact = false;  // every corner its own vertex, no face dropped
    double base = 0, radius = 0;
    double scale = 1.0;
    std::vector<std::string> mat_names;        // by id
    std::map<std::string, int> mat_ids;
    std::vector<MatDef> mats;
    std::map<std::string, PakImageDesc> textures;
    std::set<std::string> used_textures;
    std::vector<LodBuild> lods;
    std::string pictures;  // folder of imported pictures, ending in '/'
    int current_mat = -1;
    int smooth_groups = 0;
    std::string error;
};

struct Source {
    std::string file;
    int line = 0;
};

bool fail(Build& b, const Source& src, const std::string& text) {
    if (b.error.empty()) b.error = src.file + ":" + std::to_string(src.line) + ": " + text;
    return false;
}

std::vector<std::string> split_Words(const std::string& line) {
    std::vector<std::string> out;
    std::string s = line.substr(0, line.find('#'));
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

bool parse_Number(const std::string& s, double* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (*end != 0 || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool parse_Int(const std::string& s, long lo, long hi, long* out) {
    double v;
    if (!parse_Number(s, &v) || v != std::floor(v) || v < lo || v > hi) return false;
    *out = (long)v;
    return true;
}

// Options of a statement: "key args..." pairs after its positional words.
struct Options {
    std::map<std::string, std::vector<std::string>> values;
    bool has(const std::string& k) const { return values.count(k) != 0; }
    const std::vector<std::string>& get(const std::string& k) const { return values.at(k); }
};

// Splits words[first..] into options by the table of {key, argument count}.
bool parse_Options(Build& b, const Source& src, const std::vector<std::string>& words, size_t first,
                   const std::vector<std::pair<const char*, int>>& table, Options* out) {
    for (size_t i = first; i < words.size();) {
        int count = -1;
        for (const auto& t : table)
            if (words[i] == t.first) count = t.second;
        if (count < 0) return fail(b, src, "unknown word \"" + words[i] + "\"");
        if (i + 1 + (size_t)count > words.size()) return fail(b, src, "\"" + words[i] + "\" needs " + std::to_string(count) + " values");
        if (out->has(words[i])) return fail(b, src, "\"" + words[i] + "\" given twice");
        out->values[words[i]] = std::vector<std::string>(words.begin() + (long)i + 1, words.begin() + (long)i + 1 + count);
        i += 1 + (size_t)count;
    }
    return true;
}

bool option_Numbers(Build& b, const Source& src, const Options& o, const char* key, double* v, int n) {
    if (!o.has(key)) return true;
    const auto& a = o.get(key);
    for (int i = 0; i < n; i++)
        if (!parse_Number(a[(size_t)i], &v[i])) return fail(b, src, std::string("bad number for \"") + key + "\"");
    return true;
}

bool positional(Build& b, const Source& src, const std::vector<std::string>& words, size_t count, double* v) {
    if (words.size() < 1 + count) return fail(b, src, "\"" + words[0] + "\" needs " + std::to_string(count) + " sizes");
    for (size_t i = 0; i < count; i++)
        if (!parse_Number(words[1 + i], &v[i])) return fail(b, src, "bad number \"" + words[1 + i] + "\"");
    return true;
}

// ---------------------------------------------------------------------------
// Primitives: each makes triangles about its own origin; place() then turns,
// moves, mirrors and appends them to the part.

// Smoothing groups of mirror images are numbered from here.
constexpr int kMirrorGroups = 1 << 24;

struct Placement {
    Vec at;
    double yaw = 0, pitch = 0, roll = 0;
    bool mirror = false;
    bool flat = false, smooth = false;
    double su = 1, sv = 1, ou = 0, ov = 0;
    int material = -1;
};

void place(Build& b, PartBuild& part, std::vector<Tri>& tris, const Placement& pl) {
    std::vector<Tri> out;
    for (Tri t : tris) {
        for (int k = 0; k < 3; k++) {
            t.p[k] = rotate(t.p[k] * b.scale, pl.yaw, pl.pitch, pl.roll) + pl.at * b.scale;
            t.u[k] = t.u[k] * pl.su + pl.ou;
            t.v[k] = t.v[k] * pl.sv + pl.ov;
        }
        if (pl.flat) t.smooth = -1;
        out.push_back(t);
        if (pl.mirror) {
            // The mirror image, wound the other way round; its smooth
            // surfaces keep to themselves.
            Tri m = t;
            for (int k = 0; k < 3; k++) {
                m.p[k].x = -m.p[k].x;
            }
            std::swap(m.p[1], m.p[2]);
            std::swap(m.u[1], m.u[2]);
            std::swap(m.v[1], m.v[2]);
            if (m.smooth >= 0) m.smooth += kMirrorGroups;
            out.push_back(m);
        }
    }
    part.tris.insert(part.tris.end(), out.begin(), out.end());
}

Poly quad(Vec a, Vec b2, Vec c, Vec d, double u0, double v0, double u1, double v1) {
    Poly p;
    p.p = {a, b2, c, d};
    p.u = {u0, u1, u1, u0};
    p.v = {v0, v0, v1, v1};
    return p;
}

void prim_Box(std::vector<Tri>& out, double w, double h, double l, double tx, double ty, double sx, double sy,
              const std::set<std::string>& skip, int mat) {
    double x = w / 2, y = h / 2, z = l / 2;
    auto bk = [&](double i, double j) { return Vec{i * x, j * y, -z}; };
    auto fr = [&](double i, double j) { return Vec{i * x * tx + sx, j * y * ty + sy, z}; };
    Vec c{sx / 2, sy / 2, 0};
    if (!skip.count("front")) emit_Poly(out, quad(fr(-1, 1), fr(1, 1), fr(1, -1), fr(-1, -1), 0, 0, 1, 1), c, mat, -1);
    if (!skip.count("back")) emit_Poly(out, quad(bk(1, 1), bk(-1, 1), bk(-1, -1), bk(1, -1), 0, 0, 1, 1), c, mat, -1);
    if (!skip.count("right")) emit_Poly(out, quad(fr(1, 1), bk(1, 1), bk(1, -1), fr(1, -1), 0, 0, 1, 1), c, mat, -1);
    if (!skip.count("left")) emit_Poly(out, quad(bk(-1, 1), fr(-1, 1), fr(-1, -1), bk(-1, -1), 0, 0, 1, 1), c, mat, -1);
    if (!skip.count("top")) emit_Poly(out, quad(bk(-1, 1), bk(1, 1), fr(1, 1), fr(-1, 1), 0, 0, 1, 1), c, mat, -1);
    if (!skip.count("bottom")) emit_Poly(out, quad(fr(-1, -1), fr(1, -1), bk(1, -1), bk(-1, -1), 0, 0, 1, 1), c, mat, -1);
}

void prim_Wedge(std::vector<Tri>& out, double w, double h, double l, double apex, int mat) {
    double x = w / 2, y = h / 2, z = l / 2;
    double za = -z + apex * l;
    Vec c{0, -y / 3, za / 3};  // the centroid of the cross-section
    Vec r0{x, -y, -z}, r1{x, -y, z}, r2{x, y, za};
    Vec l0{-x, -y, -z}, l1{-x, -y, z}, l2{-x, y, za};
    emit_Poly(out, quad(l0, r0, r1, l1, 0, 0, 1, 1), c, mat, -1);  // bottom
    emit_Poly(out, quad(l1, r1, r2, l2, 0, 0, 1, 1), c, mat, -1);  // front slope
    emit_Poly(out, quad(l2, r2, r0, l0, 0, 0, 1, 1), c, mat, -1);  // back slope
    Poly e1, e2;
    e1.p = {r0, r1, r2};
    e1.u = {0, 1, apex};
    e1.v = {1, 1, 0};
    e2.p = {l0, l1, l2};
    e2.u = e1.u;
    e2.v = e1.v;
    emit_Poly(out, e1, c, mat, -1);
    emit_Poly(out, e2, c, mat, -1);
}

// Sections of a lofted surface along z: half sizes and centres.
struct Section {
    double z, hw, hh, yc, xc;
};

void prim_Loft(Build& b, std::vector<Tri>& out, const std::vector<Section>& secs, int sides, double power, bool caps,
               int mat) {
    int group = ++b.smooth_groups;
    double e = 2.0 / power;
    auto ring = [&](const Section& s, int k) {
        double a = 2 * M_PI * k / sides;
        double c = std::cos(a), sn = std::sin(a);
        double cx = (c < 0 ? -1 : 1) * std::pow(std::fabs(c), e);
        double cy = (sn < 0 ? -1 : 1) * std::pow(std::fabs(sn), e);
        return Vec{s.xc + s.hw * cx, s.yc + s.hh * cy, s.z};
    };
    double z0 = secs.front().z, z1 = secs.back().z;
    double span = z1 - z0 != 0 ? z1 - z0 : 1;
    for (size_t i = 0; i + 1 < secs.size(); i++) {
        const Section& a = secs[i];
        const Section& c = secs[i + 1];
        Vec mid{(a.xc + c.xc) / 2, (a.yc + c.yc) / 2, (a.z + c.z) / 2};
        for (int k = 0; k < sides; k++) {
            Poly p;
            p.p = {ring(a, k), ring(a, k + 1), ring(c, k + 1), ring(c, k)};
            double u0 = (double)k / sides, u1 = (double)(k + 1) / sides;
            double v0 = (a.z - z0) / span, v1 = (c.z - z0) / span;
            p.u = {u0, u1, u1, u0};
            p.v = {v0, v0, v1, v1};
            // Outward: away from the section's axis at this spot.
            Vec centre{(a.xc + c.xc) / 2, (a.yc + c.yc) / 2, 0};
            Vec q = (p.p[0] + p.p[1] + p.p[2] + p.p[3]) * 0.25;
            Vec outward = q - Vec{centre.x, centre.y, q.z};
            if (length(outward) < 1e-9) outward = q - mid;
            emit_PolyFacing(out, p, outward, mat, group);
        }
    }
    if (!caps) return;
    for (int end = 0; end < 2; end++) {
        const Section& s = end == 0 ? secs.front() : secs.back();
        if (s.hw <= 0 || s.hh <= 0) continue;
        Poly p;
        for (int k = 0; k < sides; k++) {
            p.p.push_back(ring(s, k));
            double a = 2 * M_PI * k / sides;
            p.u.push_back(0.5 + 0.5 * std::cos(a));
            p.v.push_back(0.5 - 0.5 * std::sin(a));
        }
        emit_PolyFacing(out, p, Vec{0, 0, end == 0 ? -1.0 : 1.0}, mat, -1);
    }
}

// ---------------------------------------------------------------------------
// Statements.

const std::vector<std::pair<const char*, int>> kCommonOptions = {
    {"at", 3}, {"rot", 3}, {"mat", 1}, {"mirror", 0}, {"flat", 0}, {"smooth", 0}, {"uv", 2}, {"uvoff", 2}};

std::vector<std::pair<const char*, int>> with_Common(std::vector<std::pair<const char*, int>> extra) {
    extra.insert(extra.end(), kCommonOptions.begin(), kCommonOptions.end());
    return extra;
}

PartBuild* current_Part(Build& b, const Source& src) {
    if (b.lods.empty()) {
        fail(b, src, "geometry before the first \"lod\"");
        return nullptr;
    }
    LodBuild& lod = b.lods.back();
    if (lod.parts.empty()) {
        lod.parts.emplace_back();
        lod.parts.back().line = src.line;
    }
    return &lod.parts.back();
}

bool read_Placement(Build& b, const Source& src, const Options& o, Placement* pl) {
    double at[3] = {0, 0, 0}, rot[3] = {0, 0, 0}, uv[2] = {1, 1}, uvoff[2] = {0, 0};
    if (!option_Numbers(b, src, o, "at", at, 3) || !option_Numbers(b, src, o, "rot", rot, 3) ||
        !option_Numbers(b, src, o, "uv", uv, 2) || !option_Numbers(b, src, o, "uvoff", uvoff, 2))
        return false;
    pl->at = {at[0], at[1], at[2]};
    pl->yaw = rot[0];
    pl->pitch = rot[1];
    pl->roll = rot[2];
    pl->su = uv[0];
    pl->sv = uv[1];
    pl->ou = uvoff[0];
    pl->ov = uvoff[1];
    pl->mirror = o.has("mirror");
    pl->flat = o.has("flat");
    pl->smooth = o.has("smooth");
    pl->material = b.current_mat;
    if (o.has("mat")) {
        auto it = b.mat_ids.find(o.get("mat")[0]);
        if (it == b.mat_ids.end()) return fail(b, src, "no material \"" + o.get("mat")[0] + "\"");
        pl->material = it->second;
    }
    if (pl->material < 0) return fail(b, src, "no material chosen (\"use\" or \"mat\")");
    return true;
}

bool axis_Check(Build& b, const Source& src, const Options& o) {
    if (!o.has("axis")) return true;
    const std::string& a = o.get("axis")[0];
    if (a != "x" && a != "y" && a != "z") return fail(b, src, "axis must be x, y or z");
    return true;
}

void pre_Turn(std::vector<Tri>& tris, const Options& o) {
    if (!o.has("axis")) return;
    const std::string& a = o.get("axis")[0];
    for (Tri& t : tris)
        for (int k = 0; k < 3; k++) t.p[k] = a == "x" ? rotate(t.p[k], 90, 0, 0) : a == "y" ? rotate(t.p[k], 0, 90, 0) : t.p[k];
}

bool get_Sides(Build& b, const Source& src, const Options& o, int def, int* sides) {
    *sides = def;
    if (!o.has("sides")) return true;
    long v;
    if (!parse_Int(o.get("sides")[0], 3, 64, &v)) return fail(b, src, "sides must be 3 to 64");
    *sides = (int)v;
    return true;
}

// Reads the lines of a block up to "end".
bool read_Block(Build& b, Source& src, std::istream& in, std::vector<std::vector<std::string>>* lines) {
    std::string text;
    int start = src.line;
    while (std::getline(in, text)) {
        src.line++;
        std::vector<std::string> w = split_Words(text);
        if (w.empty()) continue;
        if (w[0] == "end") return true;
        lines->push_back(w);
        // The line number rides along as a last word "@N" (built by append:
        // "@" + to_string trips a false overlap warning at -O3).
        std::string tag(1, '@');
        tag.append(std::to_string(src.line));
        lines->back().push_back(tag);
    }
    src.line = start;
    return fail(b, src, "block without its \"end\"");
}

int block_Line(const std::vector<std::string>& w) { return std::atoi(w.back().c_str() + 1); }

bool statement(Build& b, Source& src, std::istream& in, const std::vector<std::string>& w, int depth);

bool include_File(Build& b, const Source& src, const std::string& name, int depth) {
    if (depth > 8) return fail(b, src, "includes nested too deep");
    std::string dir = src.file.substr(0, src.file.find_last_of('/') + 1);
    std::string path = dir + name;
    std::ifstream in(path);
    if (!in) return fail(b, src, "cannot read " + path);
    Source inner{path, 0};
    std::string text;
    while (std::getline(in, text)) {
        inner.line++;
        std::vector<std::string> w = split_Words(text);
        if (w.empty()) continue;
        if (!statement(b, inner, in, w, depth + 1)) return false;
    }
    return true;
}

bool stmt_Texture(Build& b, const Source& src, const std::vector<std::string>& w) {
    if (w.size() < 5) return fail(b, src, "texture NAME W H KIND ...");
    long width, height;
    if (!parse_Int(w[2], 4, 256, &width) || !parse_Int(w[3], 4, 256, &height) || (width & (width - 1)) ||
        (height & (height - 1)))
        return fail(b, src, "texture sizes must be powers of two from 4 to 256");
    std::vector<std::string> args;
    long frames = 0;
    bool keep = false, alternate = false;
    for (size_t i = 5; i < w.size(); i++) {
        if (w[i] == "frames") {
            if (i + 1 >= w.size() || !parse_Int(w[i + 1], 1, 64, &frames))
                return fail(b, src, "frames must be 1 to 64");
            i++;
        } else if (w[i] == "keep") {
            keep = true;
        } else if (w[i] == "alternate") {
            alternate = true;
        } else {
            args.push_back(w[i]);
        }
    }
    const std::string& name = w[1];
    bool numbered = name.find("%d") != std::string::npos;
    if (numbered != (frames > 0)) return fail(b, src, "a texture with frames needs \"%d\" in its name, and only then");
    int count = frames > 0 ? (int)frames : 1;
    if (w[4] == "picture") {
        if (args.size() != 1) return fail(b, src, "picture takes one file name");
        if (frames > 0) return fail(b, src, "a picture has no frames");
        if (name.size() > 12) return fail(b, src, "texture name \"" + name + "\" is longer than 12 characters");
        if (b.textures.count(name)) return fail(b, src, "texture \"" + name + "\" made twice");
        PakImageDesc img;
        std::string error;
        if (!read_Picture(b.pictures + args[0], (uint32_t)width, (uint32_t)height, &img, &error))
            return fail(b, src, error);
        img.name = name;
        if (keep) img.match_flags |= PAKIMG_KEEP_SIZE;
        if (alternate) img.match_flags |= PAKIMG_ALTERNATE;
        b.textures[name] = std::move(img);
        return true;
    }
    for (int f = 0; f < count; f++) {
        std::string n = name;
        if (numbered) n.replace(n.find("%d"), 2, std::to_string(f));
        if (n.size() > 12) return fail(b, src, "texture name \"" + n + "\" is longer than 12 characters");
        if (b.textures.count(n)) return fail(b, src, "texture \"" + n + "\" made twice");
        Picture pic;
        std::string error;
        if (!make_Texture(w[4], args, (uint32_t)width, (uint32_t)height, f, count, &pic, &error))
            return fail(b, src, error);
        PakImageDesc img;
        quantise_Picture(pic, &img);
        img.name = n;
        if (keep) img.match_flags |= PAKIMG_KEEP_SIZE;
        if (alternate) img.match_flags |= PAKIMG_ALTERNATE;
        b.textures[n] = std::move(img);
    }
    return true;
}

int log2_Of(uint32_t v) {
    int n = 0;
    while ((1u << n) < v) n++;
    return n;
}

bool stmt_Material(Build& b, const Source& src, const std::vector<std::string>& w) {
    if (w.size() < 4) return fail(b, src, "material NAME colour|colours|texture|level ...");
    const std::string& name = w[1];
    if (b.mat_ids.count(name)) return fail(b, src, "material \"" + name + "\" defined twice");
    MatDef def;
    PakMaterialDesc base;
    std::vector<PakMaterialDesc> frames;
    size_t i = 3;
    const std::string& kind = w[2];
    if (kind == "colour") {
        Rgba c;
        if (!parse_Colour(w[3], &c)) return fail(b, src, "bad colour \"" + w[3] + "\"");
        base.rgb[0] = c.r, base.rgb[1] = c.g, base.rgb[2] = c.b;
        frames.push_back(base);
        i = 4;
    } else if (kind == "colours") {
        for (i = 3; i < w.size(); i++) {
            Rgba c;
            if (!parse_Colour(w[i], &c)) break;
            PakMaterialDesc m = base;
            m.rgb[0] = c.r, m.rgb[1] = c.g, m.rgb[2] = c.b;
            frames.push_back(m);
        }
        if (frames.empty()) return fail(b, src, "colours needs at least one colour");
    } else if (kind == "level") {
        long level;
        if (!parse_Int(w[3], 0, 31, &level)) return fail(b, src, "level must be 0 to 31");
        base.rgb[0] = (uint8_t)(level * 8);
        base.flags |= PAKMAT_SHADE;
        frames.push_back(base);
        i = 4;
    } else if (kind == "texture") {
        std::string tex = w[3];
        bool numbered = tex.find("%d") != std::string::npos;
        for (int f = 0;; f++) {
            std::string n = tex;
            if (numbered) n.replace(n.find("%d"), 2, std::to_string(f));
            auto it = b.textures.find(n);
            if (it == b.textures.end()) {
                if (f == 0) return fail(b, src, "no texture \"" + n + "\"");
                break;
            }
            PakMaterialDesc m = base;
            m.name = n;
            m.flags |= PAKMAT_TEXTURED;
            m.width_log2 = (uint8_t)log2_Of(it->second.width);
            m.height_log2 = (uint8_t)log2_Of(it->second.height);
            frames.push_back(m);
            def.textures.push_back(n);
            if (!numbered) break;
        }
        def.textured = true;
        i = 4;
    } else if (kind == "sequence") {
        // Frames made of materials defined before, one record each.
        for (i = 3; i < w.size(); i++) {
            auto it = b.mat_ids.find(w[i]);
            if (it == b.mat_ids.end()) break;
            const MatDef& other = b.mats[(size_t)it->second];
            if (other.records.size() != 1) return fail(b, src, "a sequence takes materials of one record");
            frames.push_back(other.records[0]);
            def.textures.insert(def.textures.end(), other.textures.begin(), other.textures.end());
            def.textured |= other.textured;
        }
        if (frames.empty()) return fail(b, src, "sequence needs materials");
    } else {
        return fail(b, src, "material kind must be colour, colours, texture, level or sequence");
    }
    if ((frames.size() & (frames.size() - 1)) != 0) return fail(b, src, "the number of frames must be a power of two");

    uint16_t flags = 0;
    int fixed = -1, gain = -1, power = -1;  // -1: as the records have them
    std::string back;
    for (; i < w.size(); i++) {
        const std::string& f = w[i];
        long v;
        if (f == "transparent") flags |= PAKMAT_TRANSPARENT;
        else if (f == "double") flags |= PAKMAT_DOUBLE_SIDED;
        else if (f == "shade") flags |= PAKMAT_SHADE;
        else if (f == "shadow") flags |= PAKMAT_SHADOW;
        else if (f == "translucent") flags |= PAKMAT_TRANSLUCENT;
        else if (f == "jitter") flags |= PAKMAT_JITTER;
        else if (f == "shimmer") flags |= PAKMAT_SHIMMER;
        else if (f == "alternate") flags |= PAKMAT_ALTERNATE;
        else if (f == "sortnear") flags |= PAKMAT_SORT_NEAR;
        else if (f == "sortfar") flags |= PAKMAT_SORT_FAR;
        else if (f == "fixed") {
            if (i + 1 >= w.size() || !parse_Int(w[i + 1], 0, 255, &v)) return fail(b, src, "fixed must be 0 to 255");
            fixed = (int)v;
            i++;
        } else if (f == "highlight") {
            long g, p;
            if (i + 2 >= w.size() || !parse_Int(w[i + 1], 0, 15, &g) || !parse_Int(w[i + 2], 1, 3, &p))
                return fail(b, src, "highlight GAIN (0..15) POWER (1..3)");
            gain = (int)g, power = (int)p;
            i += 2;
        } else if (f == "back") {
            if (i + 1 >= w.size()) return fail(b, src, "back needs a material");
            back = w[++i];
        } else {
            return fail(b, src, "unknown word \"" + f + "\"");
        }
    }
    for (PakMaterialDesc& m : frames) {
        m.flags |= flags;
        if (fixed >= 0) m.fixed_shade = (uint8_t)fixed;
        if (gain >= 0) m.highlight_gain = (uint8_t)gain;
        if (power >= 0) m.highlight_power = (uint8_t)power;
    }
    frames[0].frames = frames.size() > 1 ? (uint8_t)frames.size() : 0;
    if (!back.empty()) {
        auto it = b.mat_ids.find(back);
        if (it == b.mat_ids.end()) return fail(b, src, "no material \"" + back + "\"");
        const MatDef& other = b.mats[(size_t)it->second];
        if (frames.size() != 1 || other.records.size() != 1)
            return fail(b, src, "back faces pair one record with one record");
        frames[0].back = PAKMAT_BACK_NEXT;
        frames.push_back(other.records[0]);
        frames[1].back = 0;
        def.textures.insert(def.textures.end(), other.textures.begin(), other.textures.end());
    }
    def.records = frames;
    b.mat_ids[name] = (int)b.mats.size();
    b.mat_names.push_back(name);
    b.mats.push_back(def);
    return true;
}

bool stmt_Part(Build& b, const Source& src, const std::vector<std::string>& w) {
    if (b.lods.empty()) return fail(b, src, "\"part\" before the first \"lod\"");
    Options o;
    if (!parse_Options(b, src, w, 1,
                       {{"at", 3}, {"turn", 3}, {"hidden", 0}, {"nodraw", 0}, {"lights", 1}, {"night", 0},
                        {"frame", 1}, {"dayonly", 0}, {"noshadeoffset", 0}, {"jitter", 1}},
                       &o))
        return false;
    LodBuild& lod = b.lods.back();
    if (lod.parts.size() >= 64) return fail(b, src, "more than 64 parts in one level of detail");
    PartBuild p;
    p.line = src.line;
    double at[3] = {0, 0, 0}, turn[3] = {0, 0, 0};
    if (!option_Numbers(b, src, o, "at", at, 3) || !option_Numbers(b, src, o, "turn", turn, 3)) return false;
    if (o.has("at")) {
        if (lod.parts.empty()) return fail(b, src, "the first part has no \"at\": it is the model's origin");
        p.has_at = true;
        p.at = Vec{at[0], at[1], at[2]} * b.scale;
    }
    auto angle = [](double deg) { return (int32_t)std::llround(deg / 360.0 * 33554432.0); };
    p.desc.yaw = angle(turn[0]);
    p.desc.pitch = angle(turn[1]);
    p.desc.roll = angle(turn[2]);
    if (o.has("hidden")) p.desc.flags |= PAKPART_HIDDEN;
    if (o.has("nodraw")) p.desc.flags |= PAKPART_NOT_DRAWN;
    if (o.has("dayonly")) p.desc.flags |= PAKPART_NOT_AT_DAY;
    if (o.has("noshadeoffset")) p.desc.flags |= PAKPART_NO_SHADE_OFFSET;
    if (o.has("lights")) {
        Rgba c;
        if (!parse_Colour(o.get("lights")[0], &c)) return fail(b, src, "bad colour for lights");
        p.desc.flags |= PAKPART_LIGHTS;
        p.desc.rgb[0] = c.r, p.desc.rgb[1] = c.g, p.desc.rgb[2] = c.b;
    }
    if (o.has("night")) {
        if (!o.has("lights")) return fail(b, src, "\"night\" goes with \"lights\"");
        p.desc.flags |= PAKPART_LIGHTS_NIGHT;
    }
    long v;
    if (o.has("frame")) {
        if (!parse_Int(o.get("frame")[0], 0, 255, &v)) return fail(b, src, "frame must be 0 to 255");
        p.desc.flags |= PAKPART_OWN_FRAME;
        p.desc.frame = (uint8_t)v;
    }
    if (o.has("jitter")) {
        if (!parse_Int(o.get("jitter")[0], 0, 7, &v)) return fail(b, src, "jitter must be 0 to 7");
        p.desc.jitter = (uint8_t)v;
    }
    lod.parts.push_back(p);
    return true;
}

bool stmt_Primitive(Build& b, Source& src, std::istream& in, const std::vector<std::string>& w) {
    const std::string& k = w[0];
    std::vector<Tri> tris;
    Options o;
    Placement pl;
    double s[3] = {0, 0, 0};
    PartBuild* part = nullptr;

    if (k == "box") {
        if (!positional(b, src, w, 3, s) ||
            !parse_Options(b, src, w, 4, with_Common({{"taper", 2}, {"shift", 2}, {"skip", 1}}), &o))
            return false;
        double taper[2] = {1, 1}, shift[2] = {0, 0};
        if (!option_Numbers(b, src, o, "taper", taper, 2) || !option_Numbers(b, src, o, "shift", shift, 2)) return false;
        std::set<std::string> skip;
        if (o.has("skip")) {
            std::stringstream ss(o.get("skip")[0]);
            std::string item;
            while (std::getline(ss, item, ',')) {
                static const std::set<std::string> sides = {"front", "back", "left", "right", "top", "bottom"};
                if (!sides.count(item)) return fail(b, src, "no side \"" + item + "\"");
                skip.insert(item);
            }
        }
        if (!read_Placement(b, src, o, &pl)) return false;
        prim_Box(tris, s[0], s[1], s[2], taper[0], taper[1], shift[0], shift[1], skip, pl.material);
    } else if (k == "wedge") {
        if (!positional(b, src, w, 3, s) || !parse_Options(b, src, w, 4, with_Common({{"apex", 1}}), &o)) return false;
        double apex = 0;
        if (!option_Numbers(b, src, o, "apex", &apex, 1)) return false;
        if (apex < 0 || apex > 1) return fail(b, src, "apex must be 0 to 1");
        if (!read_Placement(b, src, o, &pl)) return false;
        prim_Wedge(tris, s[0], s[1], s[2], apex, pl.material);
    } else if (k == "cyl" || k == "cone") {
        if (!positional(b, src, w, 2, s) ||
            !parse_Options(b, src, w, 3, with_Common({{"r2", 1}, {"sides", 1}, {"axis", 1}, {"nocaps", 0}}), &o))
            return false;
        double r2 = k == "cone" ? 0 : s[0];
        if (k == "cyl" && !option_Numbers(b, src, o, "r2", &r2, 1)) return false;
        if (k == "cone" && o.has("r2")) return fail(b, src, "a cone has no r2");
        int sides;
        if (!get_Sides(b, src, o, 12, &sides) || !axis_Check(b, src, o) || !read_Placement(b, src, o, &pl)) return false;
        std::vector<Section> secs = {{-s[1] / 2, s[0], s[0], 0, 0}, {s[1] / 2, r2, r2, 0, 0}};
        prim_Loft(b, tris, secs, sides, 2.0, !o.has("nocaps"), pl.material);
        pre_Turn(tris, o);
    } else if (k == "sphere") {
        if (!positional(b, src, w, 1, s) ||
            !parse_Options(b, src, w, 2, with_Common({{"sides", 1}, {"rings", 1}, {"squash", 3}}), &o))
            return false;
        int sides;
        long rings = 6;
        double sq[3] = {1, 1, 1};
        if (!get_Sides(b, src, o, 10, &sides) || !option_Numbers(b, src, o, "squash", sq, 3)) return false;
        if (o.has("rings") && !parse_Int(o.get("rings")[0], 2, 32, &rings)) return fail(b, src, "rings must be 2 to 32");
        if (!read_Placement(b, src, o, &pl)) return false;
        std::vector<Section> secs;
        for (long i = 0; i <= rings; i++) {
            double a = M_PI * (double)i / (double)rings - M_PI / 2;
            double r = s[0] * std::cos(a);
            if (i == 0 || i == rings) r = 0;
            secs.push_back({s[0] * std::sin(a) * sq[2], r * sq[0], r * sq[1], 0, 0});
        }
        prim_Loft(b, tris, secs, sides, 2.0, false, pl.material);
    } else if (k == "sprite") {
        if (!positional(b, src, w, 2, s) || !parse_Options(b, src, w, 3, kCommonOptions, &o) ||
            !read_Placement(b, src, o, &pl))
            return false;
        double x = s[0] / 2, y = s[1] / 2;
        Poly p = quad(Vec{-x, y, 0}, Vec{x, y, 0}, Vec{x, -y, 0}, Vec{-x, -y, 0}, 0, 0, 1, 1);
        emit_PolyFacing(tris, p, Vec{0, 0, -1}, pl.material, -1);
    } else if (k == "hull") {
        if (!parse_Options(b, src, w, 1, with_Common({{"sides", 1}, {"power", 1}, {"nocaps", 0}}), &o)) return false;
        int sides;
        double power = 2;
        if (!get_Sides(b, src, o, 10, &sides) || !option_Numbers(b, src, o, "power", &power, 1)) return false;
        if (power < 0.5 || power > 20) return fail(b, src, "power must be 0.5 to 20");
        if (!read_Placement(b, src, o, &pl)) return false;
        std::vector<std::vector<std::string>> lines;
        const Source stmt = src;
        if (!read_Block(b, src, in, &lines)) return false;
        std::vector<Section> secs;
        for (const auto& l : lines) {
            Source at{src.file, block_Line(l)};
            double v[5] = {0, 0, 0, 0, 0};
            size_t n = l.size() - 1;
            if (l[0] != "section" || n < 4 || n > 6) return fail(b, at, "section Z HW HH [YC [XC]]");
            for (size_t i = 1; i < n; i++)
                if (!parse_Number(l[i], &v[i - 1])) return fail(b, at, "bad number \"" + l[i] + "\"");
            if (v[1] < 0 || v[2] < 0) return fail(b, at, "section sizes must not be negative");
            if (!secs.empty() && v[0] < secs.back().z) return fail(b, at, "sections go from back to front");
            secs.push_back({v[0], v[1], v[2], v[3], v[4]});
        }
        if (secs.size() < 2) return fail(b, stmt, "a hull needs two sections or more");
        prim_Loft(b, tris, secs, sides, power, !o.has("nocaps"), pl.material);
    } else if (k == "plate") {
        if (!parse_Options(b, src, w, 1, with_Common({{"thick", 1}, {"plane", 1}}), &o)) return false;
        double thick = 0.5;
        if (!option_Numbers(b, src, o, "thick", &thick, 1) || !read_Placement(b, src, o, &pl)) return false;
        std::string plane = o.has("plane") ? o.get("plane")[0] : "xz";
        if (plane != "xz" && plane != "yz" && plane != "xy") return fail(b, src, "plane must be xz, yz or xy");
        std::vector<std::vector<std::string>> lines;
        const Source stmt = src;
        if (!read_Block(b, src, in, &lines)) return false;
        std::vector<std::pair<double, double>> pts;
        for (const auto& l : lines) {
            Source at{src.file, block_Line(l)};
            double a, c;
            if (l[0] != "point" || l.size() != 4 || !parse_Number(l[1], &a) || !parse_Number(l[2], &c))
                return fail(b, at, "point A B");
            pts.push_back({a, c});
        }
        if (pts.size() < 3) return fail(b, stmt, "a plate needs three points or more");
        // Convex, in one turning direction.
        double sign = 0;
        for (size_t i = 0; i < pts.size(); i++) {
            auto p0 = pts[i], p1 = pts[(i + 1) % pts.size()], p2 = pts[(i + 2) % pts.size()];
            double c = (p1.first - p0.first) * (p2.second - p1.second) - (p1.second - p0.second) * (p2.first - p1.first);
            if (std::fabs(c) < 1e-9) continue;
            if (sign == 0) sign = c;
            if (c * sign < 0) return fail(b, stmt, "a plate's outline must be convex");
        }
        double amin = 1e30, amax = -1e30, cmin = 1e30, cmax = -1e30;
        for (auto& p : pts) {
            amin = std::min(amin, p.first), amax = std::max(amax, p.first);
            cmin = std::min(cmin, p.second), cmax = std::max(cmax, p.second);
        }
        double da = amax - amin > 0 ? amax - amin : 1, dc = cmax - cmin > 0 ? cmax - cmin : 1;
        auto to3 = [&](double a, double c, double t) {
            if (plane == "xz") return Vec{a, t, c};
            if (plane == "yz") return Vec{t, c, a};
            return Vec{a, c, t};
        };
        Vec up = to3(0, 0, 1);
        Poly top, bottom;
        for (auto& p : pts) {
            top.p.push_back(to3(p.first, p.second, thick / 2));
            bottom.p.push_back(to3(p.first, p.second, -thick / 2));
            top.u.push_back((p.first - amin) / da), top.v.push_back((p.second - cmin) / dc);
        }
        bottom.u = top.u, bottom.v = top.v;
        emit_PolyFacing(tris, top, up, pl.material, -1);
        emit_PolyFacing(tris, bottom, up * -1, pl.material, -1);
        if (thick > 0) {
            Vec centre;
            for (auto& p : top.p) centre = centre + p;
            centre = centre * (1.0 / (double)top.p.size());
            for (size_t i = 0; i < pts.size(); i++) {
                size_t j = (i + 1) % pts.size();
                Poly side = quad(top.p[i], top.p[j], bottom.p[j], bottom.p[i], 0, 0, 1, 1);
                Vec mid = (top.p[i] + top.p[j]) * 0.5;
                Vec outward = mid - centre;
                outward = outward - up * dot(outward, up);
                emit_PolyFacing(tris, side, outward, pl.material, -1);
            }
        }
    } else if (k == "poly") {
        if (!parse_Options(b, src, w, 1, with_Common({{"both", 0}}), &o) || !read_Placement(b, src, o, &pl)) return false;
        std::vector<std::vector<std::string>> lines;
        const Source stmt = src;
        if (!read_Block(b, src, in, &lines)) return false;
        Poly p;
        for (const auto& l : lines) {
            Source at{src.file, block_Line(l)};
            double v[5] = {0, 0, 0, 0, 0};
            size_t n = l.size() - 1;
            if (l[0] != "point" || (n != 4 && n != 6)) return fail(b, at, "point X Y Z [U V]");
            for (size_t i = 1; i < n; i++)
                if (!parse_Number(l[i], &v[i - 1])) return fail(b, at, "bad number \"" + l[i] + "\"");
            p.p.push_back({v[0], v[1], v[2]});
            p.u.push_back(v[3]);
            p.v.push_back(v[4]);
        }
        if (p.p.size() < 3) return fail(b, stmt, "a poly needs three points or more");
        // Faces the side from which its points go counter-clockwise.
        Vec n;
        for (size_t i = 1; i + 1 < p.p.size(); i++) n = n + cross(p.p[i] - p.p[0], p.p[i + 1] - p.p[0]);
        emit_PolyFacing(tris, p, n, pl.material, -1);
        if (o.has("both")) emit_PolyFacing(tris, p, n * -1, pl.material, -1);
    } else if (k == "lights") {
        if (!parse_Options(b, src, w, 1, {{"at", 3}}, &o)) return false;
        double at[3] = {0, 0, 0};
        if (!option_Numbers(b, src, o, "at", at, 3)) return false;
        std::vector<std::vector<std::string>> lines;
        if (!read_Block(b, src, in, &lines)) return false;
        part = current_Part(b, src);
        if (!part) return false;
        Vec base{at[0], at[1], at[2]};
        for (const auto& l : lines) {
            Source where{src.file, block_Line(l)};
            size_t n = l.size() - 1;
            double v[7];
            if (l[0] == "point" && n == 4) {
                for (int i = 0; i < 3; i++)
                    if (!parse_Number(l[(size_t)i + 1], &v[i])) return fail(b, where, "bad number");
                part->lights.push_back((base + Vec{v[0], v[1], v[2]}) * b.scale);
            } else if (l[0] == "row" && n == 8) {
                for (int i = 0; i < 7; i++)
                    if (!parse_Number(l[(size_t)i + 1], &v[i])) return fail(b, where, "bad number");
                if (v[6] < 1 || v[6] > 200 || v[6] != std::floor(v[6])) return fail(b, where, "a row has 1 to 200 lights");
                int count = (int)v[6];
                for (int i = 0; i < count; i++) {
                    double t = count == 1 ? 0 : (double)i / (count - 1);
                    Vec p{v[0] + (v[3] - v[0]) * t, v[1] + (v[4] - v[1]) * t, v[2] + (v[5] - v[2]) * t};
                    part->lights.push_back((base + p) * b.scale);
                }
            } else {
                return fail(b, where, "point X Y Z or row X1 Y1 Z1 X2 Y2 Z2 N");
            }
        }
        return true;
    } else {
        return fail(b, src, "unknown statement \"" + k + "\"");
    }
    if (pl.smooth) {
        int g = ++b.smooth_groups;
        for (Tri& t : tris) t.smooth = g;
    }
    part = current_Part(b, src);
    if (!part) return false;
    place(b, *part, tris, pl);
    return true;
}

bool statement(Build& b, Source& src, std::istream& in, const std::vector<std::string>& w, int depth) {
    const std::string& k = w[0];
    auto need = [&](size_t n) {
        if (w.size() != n + 1) return fail(b, src, "\"" + k + "\" takes " + std::to_string(n) + " value" + (n == 1 ? "" : "s"));
        return true;
    };
    double v;
    long iv;
    if (k == "include") return need(1) && include_File(b, src, w[1], depth);
    if (k == "model") {
        std::string name;
        for (size_t i = 1; i < w.size(); i++) name += (i > 1 ? " " : "") + w[i];
        if (name.empty() || name.size() > 36) return fail(b, src, "a model name has 1 to 36 characters");
        b.model.name = name;
        b.has_name = true;
        return true;
    }
    if (k == "animation") {
        if (!need(1)) return false;
        if (!parse_Int(w[1], 0, 7, &iv)) return fail(b, src, "animation must be 0 to 7");
        b.model.animation = (uint32_t)iv;
        return true;
    }
    if (k == "base" || k == "radius" || k == "scale") {
        if (!need(1)) return false;
        if (!parse_Number(w[1], &v)) return fail(b, src, "bad number \"" + w[1] + "\"");
        if (k == "scale") {
            if (v <= 0) return fail(b, src, "scale must be above 0");
            b.scale = v;
        } else if (k == "base") {
            b.base = v, b.has_base = true;
        } else {
            if (v <= 0) return fail(b, src, "radius must be above 0");
            b.radius = v, b.has_radius = true;
        }
        return true;
    }
    if (k == "exact") {
        if (!need(0)) return false;
        b.exact = true;
        g_keep_all = true;
        return true;
    }
    if (k == "texture") return stmt_Texture(b, src, w);
    if (k == "material") return stmt_Material(b, src, w);
    if (k == "use") {
        if (!need(1)) return false;
        auto it = b.mat_ids.find(w[1]);
        if (it == b.mat_ids.end()) return fail(b, src, "no material \"" + w[1] + "\"");
        b.current_mat = it->second;
        return true;
    }
    if (k == "lod") {
        if (!need(1)) return false;
        if (!parse_Number(w[1], &v) || v <= 0) return fail(b, src, "a switch distance above 0 feet");
        if (!b.lods.empty() && v <= b.lods.back().distance)
            return fail(b, src, "levels of detail go from near to far");
        if (b.lods.size() >= 16) return fail(b, src, "more than 16 levels of detail");
        LodBuild lod;
        lod.distance = v;
        lod.line = src.line;
        b.lods.push_back(lod);
        return true;
    }
    if (k == "part") return stmt_Part(b, src, w);
    if (k == "vector") {
        if (w.size() != 5) return fail(b, src, "vector N X Y Z");
        if (!parse_Int(w[1], 0, 63, &iv)) return fail(b, src, "vector numbers are 0 to 63");
        double p[3];
        for (int i = 0; i < 3; i++)
            if (!parse_Number(w[(size_t)i + 2], &p[i])) return fail(b, src, "bad number \"" + w[(size_t)i + 2] + "\"");
        PartBuild* part = current_Part(b, src);
        if (!part) return false;
        if (part->vectors.count((int)iv)) return fail(b, src, "vector " + std::to_string(iv) + " given twice");
        part->vectors[(int)iv] = Vec{p[0], p[1], p[2]} * b.scale;
        return true;
    }
    return stmt_Primitive(b, src, in, w);
}

// ---------------------------------------------------------------------------
// From the parts to the file's description.

int32_t to_File(double feet) { return pak_Fixed(feet / 8.0); }

PakVec3 file_Point(Vec p) { return pak_GameToFile(to_File(p.x), to_File(p.y), to_File(p.z)); }

bool finish_Part(Build& b, PartBuild& part, const Source& src) {
    compute_Normals(part.tris);
    PakMeshDesc& mesh = part.desc.mesh;
    std::map<int, uint32_t> first_record;
    std::map<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>, uint32_t> vertex_ids;
    std::map<std::tuple<int32_t, int32_t, int32_t>, uint32_t> normal_ids;
    auto vertex = [&](Vec p, double u, double vv, bool textured) {
        PakVec3 f = file_Point(p);
        int32_t fu = textured ? pak_Fixed(u) : 0, fv = textured ? pak_Fixed(vv) : 0;
        auto key = std::make_tuple(f.x, f.y, f.z, fu, fv);
        auto it = b.exact ? vertex_ids.end() : vertex_ids.find(key);
        if (it != vertex_ids.end()) return it->second;
        PakVertexDesc d;
        d.x = f.x, d.y = f.y, d.z = f.z, d.u = fu, d.v = fv;
        mesh.vertices.push_back(d);
        return vertex_ids[key] = (uint32_t)mesh.vertices.size() - 1;
    };
    auto normal = [&](Vec n) {
        n = normalise(n);
        PakVec3 f = pak_GameToFile((int32_t)std::lround(n.x * 32768), (int32_t)std::lround(n.y * 32768),
                                   (int32_t)std::lround(n.z * 32768));
        auto key = std::make_tuple(f.x, f.y, f.z);
        auto it = normal_ids.find(key);
        if (it != normal_ids.end()) return it->second;
        mesh.normals.push_back(f);
        return normal_ids[key] = (uint32_t)mesh.normals.size() - 1;
    };
    for (const Tri& t : part.tris) {
        const MatDef& m = b.mats[(size_t)t.material];
        auto it = first_record.find(t.material);
        if (it == first_record.end()) {
            it = first_record.emplace(t.material, (uint32_t)mesh.materials.size()).first;
            mesh.materials.insert(mesh.materials.end(), m.records.begin(), m.records.end());
            b.used_textures.insert(m.textures.begin(), m.textures.end());
        }
        PakFaceDesc f;
        f.material = it->second;
        // The file winds front faces the other way round: clockwise seen
        // from outside in these axes.
        const int order[3] = {0, 2, 1};
        for (int k = 0; k < 3; k++) {
            int c = order[k];
            f.vertex[k] = vertex(t.p[c], t.u[c], t.v[c], m.textured);
            f.normal[k] = normal(t.n[c]);
        }
        mesh.faces.push_back(f);
    }
    for (const Vec& p : part.lights) {
        PakVec3 f = file_Point(p);
        PakVertexDesc d;
        d.x = f.x, d.y = f.y, d.z = f.z;
        mesh.vertices.push_back(d);
    }
    if (!part.vectors.empty()) {
        mesh.vectors.resize((size_t)part.vectors.rbegin()->first + 1);
        for (auto& [i, p] : part.vectors) mesh.vectors[(size_t)i] = file_Point(p);
    }
    (void)src;
    return true;
}

bool finish_Model(Build& b, const std::string& file, PakModelDesc* out) {
    Source src{file, 0};
    if (b.lods.empty()) return fail(b, src, "no level of detail (\"lod\")");
    double lowest = 0;
    bool any = false;
    for (size_t l = 0; l < b.lods.size(); l++) {
        LodBuild& lod = b.lods[l];
        src.line = lod.line;
        if (lod.parts.empty()) return fail(b, src, "a level of detail without parts");
        PartBuild& root = lod.parts[0];
        for (size_t i = 1; i < lod.parts.size(); i++) {
            PartBuild& p = lod.parts[i];
            int slot = (int)i - 1;
            if (root.vectors.count(slot) && p.has_at) {
                src.line = p.line;
                return fail(b, src, "part " + std::to_string(i) + " sits at vector " + std::to_string(slot) +
                                        ", which the first part also sets");
            }
            if (!root.vectors.count(slot)) root.vectors[slot] = p.at;
        }
        for (size_t i = 0; i < lod.parts.size(); i++) {
            PartBuild& p = lod.parts[i];
            Vec off = i == 0 ? Vec{} : root.vectors[(int)i - 1];
            if (l == 0)
                for (const Tri& t : p.tris)
                    for (const Vec& q : t.p) {
                        double y = q.y + off.y;
                        if (!any || y < lowest) lowest = y;
                        any = true;
                    }
        }
        PakLodDesc desc;
        desc.switch_distance = to_File(lod.distance);
        for (PartBuild& p : lod.parts) {
            if (!finish_Part(b, p, src)) return false;
            desc.parts.push_back(std::move(p.desc));
        }
        b.model.lods.push_back(std::move(desc));
    }
    b.model.base_height = to_File(b.has_base ? b.base : (any && lowest < 0 ? -lowest : 0));
    if (b.has_radius) b.model.radius = to_File(b.radius);
    if (!b.has_name) {
        std::string stem = file.substr(file.find_last_of('/') + 1);
        stem = stem.substr(0, stem.find('.'));
        b.model.name = stem.substr(0, 36);
    }
    for (const std::string& n : b.used_textures) b.model.images.push_back(b.textures[n]);
    *out = std::move(b.model);
    return true;
}

}  // namespace

// Compiles one source; false with "file:line: reason" in error. Imported
// pictures are looked up in `pictures` (empty: the source's folder).
bool compile_Source(const std::string& path, const std::string& pictures, PakModelDesc* out, std::string* error) {
    Build b;
    b.pictures = pictures.empty() ? path.substr(0, path.find_last_of('/') + 1) : pictures + "/";
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    Source src{path, 0};
    std::string text;
    while (std::getline(in, text)) {
        src.line++;
        std::vector<std::string> w = split_Words(text);
        if (w.empty()) continue;
        if (!statement(b, src, in, w, 0)) {
            *error = b.error;
            return false;
        }
    }
    if (!finish_Model(b, path, out)) {
        *error = b.error;
        return false;
    }
    return true;
}

}  // namespace pb

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: pakbuild [--stats] [--pictures DIR] SOURCE.txt OUT.pak\n"
                 "       pakbuild [--pictures DIR] --preview OUT.png SOURCE.txt|FILE.pak\n");
    return 2;
}

bool ends_With(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower((unsigned char)s[s.size() - n + i]) != tail[i]) return false;
    return true;
}

bool read_File(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void print_Stats(const PakModelDesc& m) {
    std::printf("%s: animation %u, base %.2f, radius %.2f (world units)\n", m.name.c_str(), m.animation,
                m.base_height / 131072.0, m.radius / 131072.0);
    for (size_t l = 0; l < m.lods.size(); l++) {
        size_t faces = 0, vertices = 0, materials = 0;
        for (const PakPartDesc& p : m.lods[l].parts) {
            faces += p.mesh.faces.size();
            vertices += p.mesh.vertices.size();
            materials += p.mesh.materials.size();
        }
        std::printf("  level %zu: to %.1f, %zu parts, %zu faces, %zu vertices, %zu materials\n", l,
                    m.lods[l].switch_distance / 131072.0, m.lods[l].parts.size(), faces, vertices, materials);
        if (m.lods[l].parts.size() > 1) {
            std::printf("   ");
            for (const PakPartDesc& p : m.lods[l].parts) std::printf(" %zu", p.mesh.faces.size());
            std::printf("\n");
        }
    }
    std::printf("  %zu textures, %u table entries\n", m.images.size(), pak_TableEntries(m));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::string pictures;
    bool stats = false;
    while (!args.empty() && (args[0] == "--stats" || args[0] == "--pictures")) {
        if (args[0] == "--pictures") {
            if (args.size() < 2 || args[1].empty()) return usage();
            pictures = args[1];
            args.erase(args.begin());
        } else {
            stats = true;
        }
        args.erase(args.begin());
    }
    if (args.size() == 3 && args[0] == "--preview") {
        if (stats) return usage();
        PakModelDesc model;
        if (ends_With(args[2], ".pak")) {
            std::vector<uint8_t> bytes;
            if (!read_File(args[2], &bytes)) {
                std::fprintf(stderr, "pakbuild: cannot read %s\n", args[2].c_str());
                return 1;
            }
            if (bytes.size() > 0x7FFFFFFF || !pak_ReadModel(bytes.data(), (uint32_t)bytes.size(), &model, &error)) {
                std::fprintf(stderr, "pakbuild: %s: %s\n", args[2].c_str(), error.c_str());
                return 1;
            }
        } else if (!pb::compile_Source(args[2], pictures, &model, &error)) {
            std::fprintf(stderr, "pakbuild: %s\n", error.c_str());
            return 1;
        }
        if (!pb::write_Preview(model, args[1], &error)) {
            std::fprintf(stderr, "pakbuild: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (args.size() != 2 || args[0].empty() || args[0][0] == '-') return usage();
    PakModelDesc model;
    if (!pb::compile_Source(args[0], pictures, &model, &error)) {
        std::fprintf(stderr, "pakbuild: %s\n", error.c_str());
        return 1;
    }
    if (stats) {
        // What the file holds, with the radii the writer worked out.
        std::vector<uint8_t> bytes = pak_WriteModel(model, &error);
        PakModelDesc back;
        if (pak_ReadModel(bytes.data(), (uint32_t)bytes.size(), &back, &error)) print_Stats(back);
    }
    std::string limits = pak_CheckLimits({&model});
    if (!limits.empty()) {
        std::fprintf(stderr, "pakbuild: %s: %s\n", args[0].c_str(), limits.c_str());
        return 1;
    }
    if (!pak_SaveModel(model, args[1].c_str(), &error)) {
        std::fprintf(stderr, "pakbuild: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
