// pakbuild: the texture generators and the palette coding of their pictures.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "tools/pakbuild/pakbuild.h"

namespace pb {

// Generates textures from a kind name and its arguments, then codes them with a palette.
// make_Texture reads the colours and options through Args, then runs one rule per texel, over the
// unit square or around the centre through radial. Randomness is a hash of position and seed, so
// equal arguments give equal pictures. Soft edges are dithered with covered, because
// quantise_Picture, the second step, knows a texel just as opaque or transparent and leaves index
// 0 to the transparent ones.
bool parse_Colour(const std::string& s, Rgba* out) {
    if (s.size() != 6) return false;
    // Each character is tested because strtoul would also take signs, leading blanks and a 0x
    // prefix.
    for (char c : s)
        if (!std::isxdigit((unsigned char)c)) return false;
    unsigned long v = std::strtoul(s.c_str(), nullptr, 16);
    // The casts drop the higher bits: FF8000 gives 255, 128 and 0.
    out->r = (uint8_t)(v >> 16);
    out->g = (uint8_t)(v >> 8);
    out->b = (uint8_t)v;
    out->a = 255;
    return true;
}

namespace {

constexpr Rgba kClear{0, 0, 0, 0};

// Works in unsigned numbers so that overflow wraps by definition and negative coordinates are
// accepted. The shifts carry high bits down into the low ones that rand01 uses.
uint32_t hash3(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = (uint32_t)x * 0x8DA6B343u ^ (uint32_t)y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x85EBCA6Bu;
    h ^= h >> 16;
    return h;
}
// 24 bits over 2 to the 24th: the result can be 0 but stays below 1.
double rand01(int32_t x, int32_t y, uint32_t seed) { return (hash3(x, y, seed) & 0xFFFFFF) / 16777216.0; }

// Value noise that repeats every `cells` cells across the unit square.
double value_Noise(double u, double v, int cells, uint32_t seed) {
    double x = u * cells, y = v * cells;
    int32_t x0 = (int32_t)std::floor(x), y0 = (int32_t)std::floor(y);
    double fx = x - x0, fy = y - y0;
    // Lattice points wrap, so the right edge meets the left: with 4 cells, point 4 is point 0 and
    // -1 is 3. cells is a divisor and must be at least 1.
    auto at = [&](int32_t i, int32_t j) {
        i = ((i % cells) + cells) % cells;
        j = ((j % cells) + cells) % cells;
        return rand01(i, j, seed);
    };
    // Eases the blend so its slope is zero at the lattice points and no cell edges show: 0.25
    // becomes about 0.156.
    double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    double a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    double b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

// Each octave doubles the cells and halves the weight. Doubling keeps the count whole, so the sum
// still tiles, and dividing by the total weight (1.75 for three octaves) keeps it within 0 to 1.
double fbm(double u, double v, int cells, uint32_t seed, int octaves = 3) {
    double sum = 0, amp = 1, total = 0;
    for (int o = 0; o < octaves; o++) {
        sum += value_Noise(u, v, cells << o, seed + (uint32_t)o * 977) * amp;
        total += amp;
        amp *= 0.5;
    }
    return sum / total;
}

// t is clamped, so callers may pass values outside 0 to 1. The result is opaque whatever alpha
// came in.
Rgba mix(Rgba a, Rgba b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return Rgba{(uint8_t)std::lround(a.r + (b.r - a.r) * t), (uint8_t)std::lround(a.g + (b.g - a.g) * t),
                (uint8_t)std::lround(a.b + (b.b - a.b) * t), 255};
}
// Unlike mix, this keeps the alpha. k may exceed 1; channels stop at 255.
Rgba scale(Rgba a, double k) {
    auto c = [&](uint8_t v) { return (uint8_t)std::clamp(std::lround(v * k), 0L, 255L); };
    return Rgba{c(a.r), c(a.g), c(a.b), a.a};
}

// 4 x 4 ordered dither: whether a pixel of coverage `alpha` (0..1) is drawn.
bool covered(uint32_t x, uint32_t y, double alpha) {
    // The thresholds run from 0.5/16 to 15.5/16: coverage 0.5 draws 8 of each 16 pixels, 0 draws
    // none and 1 draws all. The pattern is fixed to the pixel grid, not to the shape.
    static const int bayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    return alpha > (bayer[(y & 3) * 4 + (x & 3)] + 0.5) / 16.0;
}

// Holds references, so the list and the error string must outlive it.
struct Args {
    const std::vector<std::string>& a;
    std::string* error;
    // i counts from 0, the message from 1. A failure fills error, so callers can simply return
    // false.
    bool colour(size_t i, Rgba* c) const {
        if (i >= a.size() || !parse_Colour(a[i], c)) {
            *error = "texture: colour " + std::to_string(i + 1) + " missing or not RRGGBB";
            return false;
        }
        return true;
    }
    // "key value" anywhere after the colours, or the default.
    double number(const char* key, double def) const {
        // The first match wins. The loop stops one short, so a key with no value after it yields
        // the default; a value that is not a number reads as 0.
        for (size_t i = 0; i + 1 < a.size(); i++)
            if (a[i] == key) return std::atof(a[i + 1].c_str());
        return def;
    }
    bool flag(const char* key) const {
        for (const std::string& s : a)
            if (s == key) return true;
        return false;
    }
};

// Radial sprite helper: r in 0..1 from the centre to the edge.
template <typename F>
void radial(Picture* out, F f) {
    for (uint32_t y = 0; y < out->height; y++)
        for (uint32_t x = 0; x < out->width; x++) {
            // Pixel centres are mapped to -1 .. 1, with dy growing downward: in a width of 4,
            // column 0 gives -0.75. Corners lie beyond r = 1, so the round kinds cut themselves
            // off.
            double dx = (x + 0.5) / out->width * 2 - 1, dy = (y + 0.5) / out->height * 2 - 1;
            out->pixels[y * out->width + x] = f(x, y, std::sqrt(dx * dx + dy * dy), std::atan2(dy, dx), dx, dy);
        }
}

}  // namespace

bool make_Texture(const std::string& kind, const std::vector<std::string>& list, uint32_t width, uint32_t height,
                  int frame, int frames, Picture* out, std::string* error) {
    out->width = width;
    out->height = height;
    // Starts as opaque black, and out keeps that picture when a colour or the kind is refused
    // later.
    out->pixels.assign((size_t)width * height, Rgba{});
    Args a{list, error};
    uint32_t seed = (uint32_t)a.number("seed", 1);
    // Both ends are reached: with 5 frames, frame 2 is 0.5 and frame 4 is 1. A still picture stays
    // at 0.
    double t = frames > 1 ? (double)frame / (frames - 1) : 0.0;  // 0 .. 1 over the animation
    Rgba c1, c2, c3;
    auto each = [&](auto f) {
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++) {
                double u = (x + 0.5) / width, v = (y + 0.5) / height;
                out->pixels[y * width + x] = f(x, y, u, v);
            }
    };

    if (kind == "solid") {
        if (!a.colour(0, &c1)) return false;
        each([&](uint32_t, uint32_t, double, double) { return c1; });
    } else if (kind == "solids") {
        // One colour per frame.
        if (!a.colour((size_t)frame % std::max<size_t>(1, list.size()), &c1)) return false;
        // Frames past the end of the list begin again: with three colours, frame 4 takes the
        // second.
        each([&](uint32_t, uint32_t, double, double) { return c1; });
    } else if (kind == "dither") {
        // A colour covering a share of the texels (rotor blur, nets).
        if (!a.colour(0, &c1)) return false;
        double cover = list.size() > 1 ? std::atof(list[1].c_str()) : 0.5;
        each([&](uint32_t x, uint32_t y, double, double) { return covered(x, y, cover) ? c1 : kClear; });
    } else if (kind == "noise") {
        if (!a.colour(0, &c1) || !a.colour(1, &c2)) return false;
        int grain = (int)a.number("grain", 4);
        // The noise gathers around its middle, so it is stretched: 0.1875 and below is pure c1,
        // 0.8125 and above pure c2.
        each([&](uint32_t, uint32_t, double u, double v) { return mix(c1, c2, fbm(u, v, grain, seed) * 1.6 - 0.3); });
    } else if (kind == "stripes") {
        if (!a.colour(0, &c1) || !a.colour(1, &c2)) return false;
        // n counts pairs of stripes: 2 gives four bands, c1 first.
        double n = list.size() > 2 ? std::max(1.0, std::atof(list[2].c_str())) : 2;
        bool vertical = a.flag("vertical");
        each([&](uint32_t, uint32_t, double u, double v) {
            double p = vertical ? u : v;
            return ((int)std::floor(p * n * 2) & 1) ? c2 : c1;
        });
    } else if (kind == "checker") {
        if (!a.colour(0, &c1) || !a.colour(1, &c2)) return false;
        // n counts squares per side. An odd n puts two like squares side by side where the texture
        // repeats.
        double n = list.size() > 2 ? std::max(1.0, std::atof(list[2].c_str())) : 4;
        each([&](uint32_t, uint32_t, double u, double v) {
            return (((int)std::floor(u * n) + (int)std::floor(v * n)) & 1) ? c2 : c1;
        });
    } else if (kind == "panels") {
        if (!a.colour(0, &c1) || !a.colour(1, &c2)) return false;
        // Both are held at 1 or more because they are divisors below.
        int cols = std::max(1, (int)a.number("cols", 4)), rows = std::max(1, (int)a.number("rows", 3));
        each([&](uint32_t x, uint32_t y, double u, double v) {
            int col = (int)(u * cols);
            // Each column slides by up to one row height, so the cross seams do not line up from
            // column to column.
            double shift = rand01(col, 0, seed) / rows;
            double vv = v + shift;
            // The floor of 1 texel keeps the remainders below defined when there are more columns
            // than texels. A width of 64 with 4 columns puts seams at x = 0, 16, 32 and 48.
            uint32_t cw = std::max(1u, width / (uint32_t)cols);
            uint32_t rh = std::max(1u, height / (uint32_t)rows);
            bool seam = x % cw == 0 || (uint32_t)(vv * height) % rh == 0;
            double n = 0.94 + 0.1 * fbm(u, v, 8, seed);
            // One random value per panel tints it as a whole; the other seed keeps the tint
            // independent of the column's shift.
            Rgba base = scale(c1, n * (0.97 + 0.06 * rand01(col, (int)(vv * rows), seed + 5)));
            if (seam) return mix(base, c2, 0.8);
            // Rivet rows beside the seams.
            if ((x % cw == 2 || (uint32_t)(vv * height) % rh == 2) && ((x + y) % 4 == 0)) return mix(base, c2, 0.35);
            return base;
        });
    } else if (kind == "camo") {
        if (!a.colour(0, &c1) || !a.colour(1, &c2) || !a.colour(2, &c3)) return false;
        int grain = (int)a.number("grain", 3);
        each([&](uint32_t, uint32_t, double u, double v) {
            // Two unrelated noises: the first gives c1 its patches, the second divides what is
            // left between c2 and c3, so any two of the colours can touch.
            double n1 = fbm(u, v, grain, seed, 3);
            double n2 = fbm(u, v, grain, seed + 101, 3);
            Rgba c = n1 < 0.45 ? c1 : (n2 < 0.5 ? c2 : c3);
            return scale(c, 0.95 + 0.08 * fbm(u, v, 16, seed + 7, 1));
        });
    } else if (kind == "windows") {
        if (!a.colour(0, &c1) || !a.colour(1, &c2)) return false;
        int cols = std::max(1, (int)a.number("cols", 4)), rows = std::max(1, (int)a.number("rows", 4));
        Rgba lit;
        bool has_lit = false;
        // A bad colour after "lit" is not an error: has_lit stays false and no window is lit.
        for (size_t i = 0; i + 1 < list.size(); i++)
            if (list[i] == "lit") has_lit = parse_Colour(list[i + 1], &lit);
        each([&](uint32_t, uint32_t, double u, double v) {
            double cu = u * cols, cv = v * rows;
            int ci = (int)cu, cj = (int)cv;
            // fu and fv are the place within one cell; the glass takes the middle 60 by 50 percent
            // and the rest is wall.
            double fu = cu - ci, fv = cv - cj;
            Rgba wall = scale(c1, 0.92 + 0.12 * fbm(u, v, 8, seed));
            if (fu > 0.2 && fu < 0.8 && fv > 0.25 && fv < 0.75) {
                // The draw depends on the cell, not the texel, so a window is lit as a whole,
                // roughly three in ten.
                if (has_lit && rand01(ci, cj, seed + 3) < 0.3) return lit;
                return scale(c2, 0.85 + 0.3 * rand01(ci, cj, seed + 9));
            }
            if (fv > 0.75 && fv < 0.82) return scale(c1, 0.7);  // sills
            return wall;
        });
    } else if (kind == "roof") {
        if (!a.colour(0, &c1) || !a.colour(1, &c2)) return false;
        double rows = a.number("rows", 8);
        each([&](uint32_t, uint32_t, double u, double v) {
            // One full wave per row across u, turned into a blend between 0 and 1.
            double s = 0.5 + 0.5 * std::sin(u * rows * 2 * M_PI);
            return scale(mix(c1, c2, s), 0.92 + 0.12 * fbm(u, v, 4, seed));
        });
    } else if (kind == "runway") {
        if (!a.colour(0, &c1) || !a.colour(1, &c2)) return false;
        each([&](uint32_t, uint32_t, double u, double v) {
            Rgba base = scale(c1, 0.85 + 0.25 * fbm(u, v, 8, seed));
            // Painted lines return before the tyre marks are tried, so the marks never darken
            // them.
            if (u < 0.04 || u > 0.96) return c2;
            // Two dashes per texture: v from 0 to 0.25 and from 0.5 to 0.75.
            if (std::fabs(u - 0.5) < 0.02 && std::fmod(v * 2, 1.0) < 0.5) return c2;
            // Tyre marks near the middle.
            if (std::fabs(u - 0.5) < 0.15 && fbm(u * 4, v, 8, seed + 2) > 0.62) return scale(base, 0.7);
            return base;
        });
    } else if (kind == "roundel") {
        if (!a.colour(0, &c1) || !a.colour(1, &c2) || !a.colour(2, &c3)) return false;
        // Tested from the centre outward: c3 is the disc, c2 the middle ring and c1 the outer one.
        radial(out, [&](uint32_t, uint32_t, double r, double, double, double) {
            return r < 0.33 ? c3 : r < 0.66 ? c2 : r < 0.96 ? c1 : kClear;
        });
    } else if (kind == "star") {
        if (!a.colour(0, &c1) || !a.colour(1, &c2)) return false;
        radial(out, [&](uint32_t, uint32_t, double r, double ang, double, double) {
            if (r >= 0.96) return kClear;
            // A five-pointed star: the outline's radius swings between the
            // points and the notches.
            double k = std::fmod(ang + M_PI / 2 + 4 * M_PI, 2 * M_PI / 5) / (2 * M_PI / 5);
            // k is 0 at a point and 0.5 at a notch, so the radius goes from 0.82 down to 0.32. The
            // quarter turn added to the angle puts a point at the top; the two full turns keep
            // fmod's input positive.
            double edge = 0.32 + 0.5 * std::fabs(k - 0.5) * 2;
            return r < edge * 0.95 ? c2 : c1;
        });
    } else if (kind == "fire") {
        // A fireball: white-hot, then orange, red and sooty as it grows.
        radial(out, [&](uint32_t x, uint32_t y, double r, double ang, double, double) {
            // The noise is read along a circle, so the outline closes without a step where the
            // angle jumps from pi to -pi. The frame in the seed gives every frame another outline.
            double n = fbm(0.5 + 0.5 * std::cos(ang), 0.5 + 0.5 * std::sin(ang), 4, seed + (uint32_t)frame, 2);
            double edge = (0.55 + 0.4 * t) * (0.8 + 0.35 * n);
            if (r > edge) return kClear;
            double k = r / edge;
            // Cools outward and with time: the centre starts at 1.2, white, and ends at 0.2, dark
            // red.
            double heat = (1 - k) * (1.2 - t);
            Rgba c;
            if (heat > 0.75) c = Rgba{255, 250, 210, 255};
            else if (heat > 0.5) c = Rgba{255, 200, 60, 255};
            else if (heat > 0.28) c = Rgba{240, 110, 20, 255};
            else if (heat > 0.12) c = Rgba{170, 40, 12, 255};
            else c = Rgba{70, 50, 45, 255};
            // Just the outer fifth is dithered: at k = 0.9 half the texels remain.
            if (k > 0.8 && !covered(x, y, (1 - k) * 5)) return kClear;
            return c;
        });
    } else if (kind == "flash") {
        radial(out, [&](uint32_t x, uint32_t y, double r, double ang, double, double) {
            // The absolute cosine peaks eight times around the circle, and the eighth power
            // narrows those peaks to rays. The seed turns them.
            double rays = 0.6 + 0.4 * std::pow(std::fabs(std::cos(ang * 4 + seed)), 8);
            double size = (1.0 - 0.55 * t) * rays;
            if (r > size) return kClear;
            double k = r / size;
            if (k > 0.6 && !covered(x, y, (1 - k) * 2.5)) return kClear;
            return k < 0.35 ? Rgba{255, 255, 235, 255} : k < 0.7 ? Rgba{255, 230, 120, 255} : Rgba{255, 170, 50, 255};
        });
    } else if (kind == "smoke" || kind == "dust" || kind == "flak") {
        // Flak brings its own colour and needs no argument.
        if (kind != "flak" && !a.colour(0, &c1)) return false;
        if (kind == "flak") c1 = Rgba{44, 40, 38, 255};
        radial(out, [&](uint32_t x, uint32_t y, double r, double ang, double, double dy) {
            // The frame is left out of the seed, so the cloud keeps its lumps while it grows.
            double n = fbm(0.5 + 0.45 * std::cos(ang) * r, 0.5 + 0.45 * std::sin(ang) * r, 4, seed, 3);
            double edge = (0.6 + 0.35 * t) * (0.75 + 0.4 * n);
            if (kind == "dust" && dy > 0.5) edge *= 0.6;  // a flatter bottom
            if (r > edge) return kClear;
            // Values above 1 are solid. The centre thins from 2.35 in the first frame to 0.7 in
            // the last, where gaps appear.
            double density = (1 - r / edge) * 2.2 * (1 - 0.75 * t) + 0.15;
            if (!covered(x, y, density)) return kClear;
            Rgba c = scale(c1, 0.75 + 0.45 * n - 0.2 * dy);
            // A burst glows in the core at first: its radius is 0.22 at t = 0, 0.11 at t = 0.25,
            // and it is gone from 0.3.
            if (kind == "flak" && t < 0.3 && r < 0.22 * (1 - 2 * t)) c = Rgba{255, 150, 40, 255};
            return c;
        });
    } else if (kind == "spray") {
        // A water splash: a white column and falling drops.
        radial(out, [&](uint32_t x, uint32_t y, double, double, double dx, double dy) {
            // This height is the column's and hides the picture's. It rises from 0.3 to 1.2 near t
            // = 0.4, then sinks to about 0.58.
            double height = 0.3 + 0.9 * std::sin(std::min(1.0, t * 1.4) * M_PI * 0.9);
            double top = 1 - height * 1.6;  // dy runs from -1 (top) to 1 (bottom)
            double down = (dy - top) / (1 - top + 1e-6);  // 0 at the top .. 1 at the foot
            // The column is 0.15 wide to each side at the foot and widens toward its top, more so
            // in later frames.
            double half = 0.15 + (0.45 + 0.4 * t) * (1 - down) * (1 - down * 0.5);
            if (dy < top || std::fabs(dx) > half) return kClear;
            double n = fbm((dx + 1) / 2, (dy + 1) / 2, 6, seed + (uint32_t)frame, 2);
            double density = (1 - std::fabs(dx) / half) * 1.8 * (1 - 0.7 * t) + (n - 0.5);
            if (!covered(x, y, density)) return kClear;
            return n > 0.55 ? Rgba{245, 250, 255, 255} : Rgba{170, 200, 220, 255};
        });
    } else if (kind == "flames") {
        // Tongues of fire rising from the bottom edge; the frames flicker.
        each([&](uint32_t x, uint32_t y, double u, double v) {
            double h = 1 - v;  // 0 bottom .. 1 top
            // The phase makes one full turn over the frames, so the swaying joins up when the
            // animation repeats.
            double phase = 2 * M_PI * frame / std::max(1, frames);
            double tongue = 0.5 + 0.5 * std::sin(u * 5 * 2 * M_PI + phase + std::sin(u * 13 + phase));
            double top = 0.35 + 0.55 * tongue * (0.7 + 0.3 * fbm(u, 0.5, 4, seed + (uint32_t)frame));
            double side = std::fabs(u - 0.5) * 2;
            // Flames at the left and right borders reach 40 percent of their height.
            top *= 1 - 0.6 * side * side;
            if (h > top) return kClear;
            double k = h / top;
            if (k > 0.7 && !covered(x, y, (1 - k) * 3.3)) return kClear;
            return k < 0.3 ? Rgba{255, 240, 160, 255} : k < 0.65 ? Rgba{255, 160, 30, 255} : Rgba{210, 60, 15, 255};
        });
    } else if (kind == "sun") {
        radial(out, [&](uint32_t x, uint32_t y, double r, double, double, double) {
            if (r < 0.3) return Rgba{255, 255, 250, 255};
            if (r < 0.42) return Rgba{255, 250, 200, 255};
            // Must precede the power below: beyond 0.98 its base is negative and the result would
            // not be a number.
            if (r > 0.98) return kClear;
            if (!covered(x, y, std::pow((0.98 - r) / 0.56, 1.5))) return kClear;
            return r < 0.7 ? Rgba{255, 225, 130, 255} : Rgba{250, 190, 90, 255};
        });
    } else if (kind == "moon") {
        radial(out, [&](uint32_t, uint32_t, double r, double, double dx, double dy) {
            if (r > 0.9) return kClear;
            double n = fbm((dx + 1) / 2, (dy + 1) / 2, 4, seed, 3);
            // Darkens toward the rim, to about 0.8 at r = 0.9.
            double limb = 1 - 0.25 * r * r;
            Rgba c = n > 0.58 ? Rgba{150, 150, 160, 255} : Rgba{225, 225, 215, 255};
            return scale(c, limb);
        });
    } else if (kind == "ring" || kind == "glow") {
        if (!a.colour(0, &c1)) return false;
        bool ring = kind == "ring";
        radial(out, [&](uint32_t x, uint32_t y, double r, double, double, double) {
            if (r > 0.97) return kClear;
            // The ring is fullest at r = 0.8 and fades to nothing at 0.66 and 0.94; the glow falls
            // evenly from the centre. The factors below widen the solid part.
            double alpha = ring ? 1 - std::fabs(r - 0.8) / 0.14 : 1 - r / 0.97;
            if (!covered(x, y, alpha * (ring ? 1.4 : 1.2))) return kClear;
            return scale(c1, ring ? 1.0 : 0.8 + 0.3 * (1 - r));
        });
    } else if (kind == "chute") {
        if (!a.colour(0, &c1) || !a.colour(1, &c2)) return false;
        double gores = a.number("gores", 4);
        each([&](uint32_t, uint32_t, double u, double v) {
            if (v > 0.9) return scale(c1, 0.8);  // the skirt band
            return ((int)std::floor(u * gores * 2) & 1) ? c2 : c1;
        });
    } else if (kind == "screen") {
        if (!a.colour(0, &c1)) return false;
        each([&](uint32_t x, uint32_t y, double, double) {
            if (x < 2 || y < 2 || x >= width - 2 || y >= height - 2) return Rgba{60, 64, 70, 255};
            // Grid lines run through every 16th texel from 8, counted in texels, so a larger
            // picture gets more lines.
            if (x % 16 == 8 || y % 16 == 8) return scale(c1, 0.45);
            return Rgba{10, 22, 14, 255};
        });
    } else if (kind == "debris") {
        if (!a.colour(0, &c1)) return false;
        each([&](uint32_t, uint32_t, double u, double v) {
            double n = fbm(u, v, 4, seed, 3);
            Rgba c = scale(c1, 0.7 + 0.5 * fbm(u, v, 16, seed + 4, 1));
            // The blend starts from 0 at the threshold, so the scorched patches have no hard edge:
            // n = 0.75 mixes in 60 percent.
            return n > 0.55 ? mix(c, Rgba{30, 26, 24, 255}, (n - 0.55) * 3) : c;
        });
    } else {
        *error = "no texture kind \"" + kind + "\"";
        return false;
    }
    return true;
}

void quantise_Picture(const Picture& pic, PakImageDesc* img) {
    img->width = pic.width;
    img->height = pic.height;
    // Every texel starts at index 0, so transparent ones can simply be skipped later.
    img->pixels.assign(pic.pixels.size(), 0);
    img->has_palette = true;
    std::fill(std::begin(img->palette), std::end(img->palette), 0);
    // Dark colours are lifted a little so that no opaque texel can match
    // the screen palette's colour 0, which transparent textures skip.
    auto lift = [](Rgba c) {
        // Applies when all three channels are dark: (3, 5, 9) becomes (10, 10, 10), while (0, 0,
        // 40) stays.
        if (c.r < 10 && c.g < 10 && c.b < 10) c.r = c.g = c.b = 10;
        return c;
    };
    // Tries full colours first and gives up one bit per channel each time there are too many. One
    // bit leaves at most 8 colours, so some round always fits and returns.
    for (int bits = 8; bits >= 1; bits--) {
        uint8_t mask = (uint8_t)(0xFF << (8 - bits));
        std::map<uint32_t, uint32_t> index;
        std::vector<uint32_t> order;
        bool fits = true;
        for (const Rgba& p : pic.pixels) {
            if (p.a < 128) continue;
            Rgba c = lift(p);
            uint32_t key = (uint32_t)(c.r & mask) << 16 | (uint32_t)(c.g & mask) << 8 | (c.b & mask);
            if (index.count(key)) continue;
            // Reached by a new colour when 255 are taken; a 256th would not fit a byte beside the
            // reserved 0.
            if (index.size() == 255) {
                fits = false;
                break;
            }
            // The right side is evaluated before index[key] inserts the entry, so the first colour
            // gets 1, not 2.
            index[key] = (uint32_t)index.size() + 1;
            order.push_back(key);
        }
        if (!fits) continue;
        // Puts each colour in the middle of the range it stands for: at 4 bits, 0x83 is cut to
        // 0x80 and stored as 0x88.
        uint8_t half = bits == 8 ? 0 : (uint8_t)(0x80 >> bits);
        for (size_t i = 0; i < order.size(); i++) {
            // Slot i + 1 matches the number given out above; slot 0 stays black.
            img->palette[(i + 1) * 3 + 0] = (uint8_t)(((order[i] >> 16) & 0xFF) | half);
            img->palette[(i + 1) * 3 + 1] = (uint8_t)(((order[i] >> 8) & 0xFF) | half);
            img->palette[(i + 1) * 3 + 2] = (uint8_t)((order[i] & 0xFF) | half);
        }
        for (size_t i = 0; i < pic.pixels.size(); i++) {
            const Rgba& p = pic.pixels[i];
            if (p.a < 128) continue;
            // Lift and mask must be the same as in the counting loop, or the lookup would add a
            // new key with index 0.
            Rgba c = lift(p);
            uint32_t key = (uint32_t)(c.r & mask) << 16 | (uint32_t)(c.g & mask) << 8 | (c.b & mask);
            img->pixels[i] = (uint8_t)index[key];
        }
        return;
    }
}

}  // namespace pb
