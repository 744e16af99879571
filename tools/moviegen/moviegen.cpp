// moviegen OUTDIR: makes the game's default movies ("intro.kdv",
// "overview.kdv", "camp1.kdv" to "camp6.kdv") into OUTDIR. Each is a short
// scene drawn here: a sky whose colours move through the movie, a sun,
// ridges or the sea, jets flying across with their contrails, and a title
// card in big block letters with a shine running over it; the palette
// fades in and out. The sound is synthesized: the jets' roar and whine
// with their Doppler shift and pan, a low hit when the title lands, and a
// chord under it all. Everything is computed, so every build makes the
// same files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/kdvenc/kdv_writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Samples per second of the synthesized sound. make_Movie spells 22050 out again when it cuts the
// sound into frames, so the two must change together or sound and picture drift apart.
constexpr double kRate = 22050.0;
// Frame length in 1/120 s units: 120 / 8 = 15. make_Movie derives the frame count, each frame's
// time and its share of samples from it.
constexpr uint32_t kPeriod = 8;  // 15 frames a second
constexpr int kWidth = 320;

// Palette layout of every movie.
constexpr int kSky = 1, kSkyCount = 100;
// The ranges must not overlap, because drawing stores only indices and make_Palette recolours each
// range every frame. The sky takes 1-100, so the far ridge starts at 101 and runs to 140, and the
// near ground follows at 141.
constexpr int kFar = 101, kFarCount = 40;
constexpr int kNear = 141, kNearCount = 40;
constexpr int kJet = 181, kCanopy = 182, kTrail = 183, kTrailCount = 8, kBurner = 191;
// The gold range is split by position across the title, not by brightness. That lets the shine
// move by changing the palette alone.
constexpr int kGold = 197, kGoldCount = 24, kShadow = 221;
constexpr int kSun = 229, kSunCount = 16;
constexpr int kBlack = 245;

struct Rgb {
    double r, g, b;
};
// Linear blend that gives a at t = 0 and b at t = 1. t is not clamped, so callers keep it in
// range.
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// One flight across the picture. The sign of vx sets the direction, so a jet flying left starts
// past the right edge, as with x0 = 370 on a 320-pixel screen. climb is added to y, which grows
// downward, so -40 ends the flight 40 pixels higher.
struct Jet {
    double x0, y0, vx, climb;  // pixels, pixels a second, rise over the flight
    double scale;
    double delay;  // seconds before it enters
};

// Everything that differs between movies. The table in scenes() fills the fields by position, so a
// field added or moved here must be added or moved in every row there too.
struct Scene {
    const char* file;
    const char* title;
    // Also picks the layout: 240 gets letterbox bars and a title raised by 10 pixels, 200 gets
    // neither.
    int height;  // 240 or 200
    double seconds;
    bool stereo;
    Rgb top0, horizon0, top1, horizon1;  // sky at the start and at the end
    Rgb sun;
    // Centre and radius in pixels. The glow around the disc reaches 2.5 radii.
    double sun_x, sun_y, sun_r;
    Rgb far, near;
    // Chooses water or land below the horizon, both for the drawing and for how the near colours
    // are graded.
    bool sea;
    std::vector<Jet> jets;
    // Starts the title's letters, its shine and the low hit in the sound, which keeps them
    // together.
    double title_at;   // seconds
    double chord_hz;   // root of the chord
    bool minor;
    // Starts the random stream for the picture and, multiplied by a constant, a separate one for
    // the sound.
    uint32_t seed;
};

// Titles may use only characters that glyph() knows, since others leave a gap. At the smallest
// letter size ten characters take 295 of the 320 pixels; an eleventh would need 325 and be
// clipped.
const std::vector<Scene>& scenes() {
    static const std::vector<Scene> s = {
        {"intro.kdv", "GYRFIN", 240, 4.0, true, {0.05, 0.06, 0.22}, {0.85, 0.45, 0.25}, {0.15, 0.30, 0.62},
         {0.95, 0.75, 0.50}, {1.0, 0.85, 0.55}, 250, 150, 22, {0.30, 0.22, 0.30}, {0.12, 0.09, 0.12}, false,
         {{-60, 120, 120, -40, 1.2, 0.2}}, 2.0, 110.0, false, 11},
        {"overview.kdv", "OVERVIEW", 240, 4.0, true, {0.10, 0.25, 0.60}, {0.60, 0.75, 0.90}, {0.12, 0.30, 0.66},
         {0.70, 0.82, 0.95}, {1.0, 0.98, 0.85}, 60, 70, 14, {0.35, 0.45, 0.55}, {0.12, 0.28, 0.42}, true,
         {{-50, 90, 140, -10, 0.9, 0.1}, {-90, 110, 140, -10, 0.9, 0.1}, {-130, 75, 140, -10, 0.9, 0.1}}, 1.8,
         98.0, false, 12},
        {"camp1.kdv", "CAMPAIGN 1", 200, 3.0, false, {0.12, 0.28, 0.60}, {0.65, 0.78, 0.92}, {0.10, 0.25, 0.56},
         {0.75, 0.82, 0.90}, {1.0, 0.95, 0.80}, 240, 50, 12, {0.32, 0.40, 0.45}, {0.20, 0.30, 0.18}, false,
         {{-50, 80, 150, 20, 1.0, 0.0}}, 1.2, 110.0, false, 21},
        {"camp2.kdv", "CAMPAIGN 2", 200, 3.0, false, {0.30, 0.18, 0.40}, {0.95, 0.50, 0.25}, {0.15, 0.08, 0.25},
         {0.80, 0.30, 0.18}, {1.0, 0.70, 0.35}, 90, 120, 20, {0.28, 0.18, 0.25}, {0.10, 0.10, 0.22}, true,
         {{370, 70, -150, 10, 1.0, 0.1}}, 1.2, 92.5, true, 22},
        {"camp3.kdv", "CAMPAIGN 3", 200, 3.0, false, {0.01, 0.02, 0.08}, {0.10, 0.14, 0.30}, {0.02, 0.03, 0.10},
         {0.16, 0.18, 0.36}, {0.85, 0.88, 0.95}, 70, 45, 9, {0.08, 0.10, 0.16}, {0.03, 0.04, 0.07}, false,
         {{-50, 90, 140, -15, 0.9, 0.0}, {-95, 105, 140, -15, 0.9, 0.0}}, 1.2, 82.4, true, 23},
        {"camp4.kdv", "CAMPAIGN 4", 200, 3.0, false, {0.30, 0.32, 0.36}, {0.62, 0.64, 0.66}, {0.26, 0.28, 0.32},
         {0.55, 0.58, 0.62}, {0.90, 0.90, 0.88}, 200, 40, 10, {0.30, 0.32, 0.35}, {0.18, 0.22, 0.25}, true,
         {{370, 85, -160, -20, 1.1, 0.0}}, 1.2, 87.3, true, 24},
        {"camp5.kdv", "CAMPAIGN 5", 200, 3.0, false, {0.06, 0.08, 0.25}, {0.90, 0.55, 0.35}, {0.20, 0.35, 0.65},
         {0.98, 0.82, 0.60}, {1.0, 0.88, 0.60}, 160, 135, 24, {0.30, 0.25, 0.32}, {0.14, 0.12, 0.16}, false,
         {{-60, 110, 130, -50, 1.2, 0.0}}, 1.3, 103.8, false, 25},
        {"camp6.kdv", "CAMPAIGN 6", 200, 3.0, false, {0.25, 0.10, 0.20}, {1.00, 0.55, 0.20}, {0.10, 0.05, 0.15},
         {0.90, 0.35, 0.12}, {1.0, 0.60, 0.25}, 250, 115, 26, {0.22, 0.12, 0.18}, {0.08, 0.05, 0.10}, true,
         {{-50, 70, 150, 10, 1.0, 0.0}, {-90, 85, 150, 10, 1.0, 0.0}, {-130, 55, 150, 10, 1.0, 0.0},
          {-170, 100, 150, 10, 1.0, 0.0}},
         1.2, 98.0, false, 26},
    };
    return s;
}

// Block letters: 5 columns by 7 rows.
const char* glyph(char c) {
    // Each string holds the 7 rows of 5 cells end to end, so the cell at row r, column c is rows[r
    // * 5 + c] and a string must have exactly 35 characters.
    static const struct {
        char c;
        const char* rows;
    } font[] = {
        {'A', ".###.#...##...#######...##...##...#"}, {'B', "####.#...##...#####.#...##...#####."},
        {'C', ".#####....#....#....#....#.....####"}, {'D', "####.#...##...##...##...##...#####."},
        {'E', "######....#....####.#....#....#####"}, {'F', "######....#....####.#....#....#...."},
        {'G', ".#####....#....#..###...##...#.###."}, {'H', "#...##...##...#######...##...##...#"},
        {'I', ".###...#....#....#....#....#...###."}, {'J', "..###...#....#....#....#.#..#..##.."},
        {'K', "#...##..#.#.#..##...#.#..#..#.#...#"}, {'L', "#....#....#....#....#....#....#####"},
        {'M', "#...###.###.#.##.#.##...##...##...#"}, {'N', "#...###..##.#.##..###...##...##...#"},
        {'O', ".###.#...##...##...##...##...#.###."}, {'P', "####.#...##...#####.#....#....#...."},
        {'Q', ".###.#...##...##...##.#.##..#..##.#"}, {'R', "####.#...##...#####.#.#..#..#.#...#"},
        {'S', ".#####....#.....###.....#....#####."}, {'T', "#####..#....#....#....#....#....#.."},
        {'U', "#...##...##...##...##...##...#.###."}, {'V', "#...##...##...##...##...#.#.#...#.."},
        {'W', "#...##...##...##.#.##.#.##.#.#.#.#."}, {'X', "#...##...#.#.#...#...#.#.#...##...#"},
        {'Y', "#...##...#.#.#...#....#....#....#.."}, {'Z', "#####....#...#...#...#...#....#####"},
        {'1', "..#...##....#....#....#....#...###."}, {'2', ".###.#...#....#...#...#...#...#####"},
        {'3', "####.....#....#.###.....#....#####."}, {'4', "...#...##..#.#.#..#.#####...#....#."},
        {'5', "######....####.....#....##...#.###."}, {'6', ".###.#....#....####.#...##...#.###."},
    };
    for (const auto& f : font)
        if (f.c == c) return f.rows;
    // A space ends up here too, and draw_Title then leaves an empty cell.
    return nullptr;
}

// A linear congruential generator on wrapping 32-bit arithmetic. Every call advances the state, so
// adding, dropping or reordering calls changes everything drawn from the stream afterwards.
struct Rng {
    uint32_t s;
    double next() {  // -1..1
        s = s * 1664525u + 1013904223u;
        // Drops the low 8 bits, which are the least random in this kind of generator. The
        // remaining 24 bits divided by 2^23 give 0 up to just under 2, hence -1 up to just under
        // 1.
        return (double)(s >> 8) / 8388608.0 - 1.0;
    }
};

// A smooth ridge: sum of a few sines with seeded phases.
struct Ridge {
    double phase[4];
    explicit Ridge(Rng& r) {
        // Maps -1..1 to a full turn, 0 to 2 pi. Building a ridge uses up four numbers of the
        // stream.
        for (double& p : phase) p = (r.next() + 1) * kPi;
    }
    double at(double x) const {
        // The weights add up to 1, so the height stays within -1..1, and callers rely on that for
        // their pixel ranges.
        return std::sin(x * 0.013 + phase[0]) * 0.45 + std::sin(x * 0.031 + phase[1]) * 0.3 +
               std::sin(x * 0.077 + phase[2]) * 0.15 + std::sin(x * 0.19 + phase[3]) * 0.1;
    }
};

// 4x4 ordered dither threshold, 0..1.
double bayer(int x, int y) {
    static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // Adding 0.5 keeps thresholds strictly between 0 and 1, so a whole shade never rounds up. A
    // fraction of 0.25 exceeds the thresholds of cells 0-3, so 4 of 16 pixels take the next shade.
    return (m[y & 3][x & 3] + 0.5) / 16.0;
}

// A picture of palette indices, stored row by row. Copying it copies the pixels, which make_Movie
// uses to start each frame from the background.
struct Canvas {
    int w, h;
    std::vector<uint8_t> px;
    // Does no bounds check, so callers must stay inside the picture or use put(), which drops
    // pixels outside.
    uint8_t& at(int x, int y) { return px[(size_t)y * w + x]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    void put(int x, int y, uint8_t c) {
        if (inside(x, y)) at(x, y) = c;
    }
    // Fills a polygon (even-odd scanlines through pixel centres).
    void polygon(const std::vector<std::pair<double, double>>& p, uint8_t c) {
        double y0 = 1e9, y1 = -1e9;
        for (auto& v : p) y0 = std::min(y0, v.second), y1 = std::max(y1, v.second);
        for (int y = std::max(0, (int)std::floor(y0)); y <= std::min(h - 1, (int)std::ceil(y1)); y++) {
            double cy = y + 0.5;
            std::vector<double> xs;
            for (size_t i = 0; i < p.size(); i++) {
                auto a = p[i], b = p[(i + 1) % p.size()];
                // Counting only one end of an edge as on the line makes a contour passing through
                // a vertex cross once. A horizontal edge never passes the test, so the division
                // below cannot be by zero.
                if ((a.second <= cy) != (b.second <= cy))
                    xs.push_back(a.first + (cy - a.second) * (b.first - a.first) / (b.second - a.second));
            }
            std::sort(xs.begin(), xs.end());
            // Crossings are taken in pairs, and a pixel is filled when its centre lies between
            // them: 2.3 and 5.6 fill pixels 2 to 5, with centres 2.5 to 5.5.
            for (size_t i = 0; i + 1 < xs.size(); i += 2)
                for (int x = std::max(0, (int)std::ceil(xs[i] - 0.5)); x <= std::min(w - 1, (int)std::floor(xs[i + 1] - 0.5));
                     x++)
                    at(x, y) = c;
        }
    }
};

// The background: sky, sun, far ridge, then the near ridge or the sea.
Canvas draw_Background(const Scene& s, Rng& rng) {
    Canvas c{kWidth, s.height, std::vector<uint8_t>((size_t)kWidth * s.height, kBlack)};
    // make_Movie uses the same two thirds of the height to keep contrails above the horizon, so
    // change both together.
    int horizon = s.height * 2 / 3;
    for (int y = 0; y < horizon; y++)
        for (int x = 0; x < c.w; x++) {
            double v = (double)y / horizon * (kSkyCount - 1);
            // Dithering: the fraction of v decides how many pixels of a 4x4 cell take the next
            // shade, which hides the steps between palette entries.
            int i = (int)v + ((v - (int)v) > bayer(x, y) ? 1 : 0);
            c.at(x, y) = (uint8_t)(kSky + std::min(i, kSkyCount - 1));
        }
    for (int y = 0; y < horizon; y++)
        for (int x = 0; x < c.w; x++) {
            double d = std::hypot(x - s.sun_x, y - s.sun_y) / s.sun_r;
            if (d < 2.5) {
                // The disc is one flat shade and the glow runs through the rest. At d = 1.75, v is
                // 0.75 / 1.5 * 15 = 7.5, so pixels alternate between shades 7 and 8.
                double v = d < 1 ? 0 : (d - 1) / 1.5 * (kSunCount - 1);
                int i = (int)v + ((v - (int)v) > bayer(x, y) ? 1 : 0);
                // The outermost shade is not drawn, leaving the sky visible there so the glow has
                // no hard rim.
                if (i < kSunCount - 1) c.at(x, y) = (uint8_t)(kSun + i);
            }
        }
    // The far ridge draws from the stream first; swapping the two would change both outlines.
    Ridge far(rng), near(rng);
    for (int x = 0; x < c.w; x++) {
        // With heights in -1..1 the crest lies 10 to 46 pixels above the horizon.
        int top = horizon - 10 - (int)(18 * (far.at(x) + 1));
        for (int y = std::max(0, top); y < horizon; y++) {
            // Lit from the sun's side: the slope picks the shade.
            double slope = far.at(x + 1) - far.at(x - 1);
            // Ground falling toward the sun is brightened and ground falling away is darkened. The
            // last term lightens the ridge by 1/60 for each pixel below its crest.
            double light = 0.5 + (s.sun_x > x ? -slope : slope) * 6 + (double)(y - top) / 60;
            int i = (int)(std::clamp(light, 0.0, 1.0) * (kFarCount - 1));
            c.at(x, y) = (uint8_t)(kFar + i);
        }
    }
    for (int y = horizon; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            double depth = (double)(y - horizon) / (c.h - horizon);
            if (s.sea) {
                // Bands of swell, and the sun's path on the water.
                double swell = std::sin(x * 0.09 + y * y * 0.02) * 0.08;
                double v = std::clamp(depth + swell, 0.0, 1.0) * (kNearCount - 1);
                int i = (int)v + ((v - (int)v) > bayer(x, y) ? 1 : 0);
                c.at(x, y) = (uint8_t)(kNear + std::min(i, kNearCount - 1));
                // Distance from the middle of the sun's path, with 1 at its edge. The half-width
                // grows from 8 pixels at the horizon to almost 38 at the bottom.
                double glint = std::abs(x - s.sun_x) / (8 + depth * 30);
                // glint is below 1, so the shade is kSun + 6 to kSun + 13 and stays inside the
                // sun's range.
                if (glint < 1 && std::sin(x * 0.7 + y * 1.3) > 0.5 - 0.4 * glint) c.at(x, y) = (uint8_t)(kSun + 6 + (int)(glint * 8));
            } else {
                // Halving x stretches the ridge to twice its width. Its edge lies between 6 pixels
                // above and 14 below the horizon; rows below the horizon but above the edge take
                // the far ridge's lightest shade.
                int top = horizon + (int)(10 * (near.at(x * 0.5) + 1)) - 6;
                double v = y < top ? 0.15 : std::clamp(depth * 0.9 + 0.1, 0.0, 1.0);
                v *= kNearCount - 1;
                int i = (int)v + ((v - (int)v) > bayer(x, y) ? 1 : 0);
                c.at(x, y) = (uint8_t)(y < top ? kFar + kFarCount - 1 : kNear + std::min(i, kNearCount - 1));
            }
        }
    // Done last, because the loop above fills the picture down to its bottom row.
    if (s.height == 240) {
        // Letterbox bars above and below the picture.
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < c.w; x++) c.at(x, y) = c.at(x, c.h - 1 - y) = kBlack;
    }
    return c;
}

// A fighter seen from the side, nose to the right (to the left when
// flying left), at (x, y) and the given pitch.
void draw_Jet(Canvas& c, double x, double y, double scale, double pitch, bool left, bool burner) {
    // Turns model points into screen points: mirror, rotate, scale, then move, so the jet turns
    // about the model's origin, which lands on (x, y). Mirroring also flips the angle, so both
    // directions tilt alike.
    auto place = [&](std::vector<std::pair<double, double>> p) {
        for (auto& v : p) {
            double px = left ? -v.first : v.first, py = v.second;
            double a = left ? -pitch : pitch;
            double rx = px * std::cos(a) - py * std::sin(a), ry = px * std::sin(a) + py * std::cos(a);
            v = {x + rx * scale, y + ry * scale};
        }
        return p;
    };
    c.polygon(place({{-22, -1}, {14, -2.2}, {24, 0}, {14, 2}, {-22, 2.2}}), kJet);
    c.polygon(place({{-21, -1}, {-16, -1}, {-23, -10}, {-26.5, -10}}), kJet);
    c.polygon(place({{-12, 1}, {6, 1}, {-15, 6.5}, {-20, 6.5}}), kJet);
    c.polygon(place({{-20, 1}, {-14, 1}, {-22, 4}, {-25, 4}}), kJet);
    c.polygon(place({{3, -2}, {8, -4.6}, {13, -2}}), kCanopy);
    // make_Movie passes true on even frames only, which makes the flame flicker.
    if (burner) c.polygon(place({{-22, -0.8}, {-29, 0.6}, {-22, 1.9}}), kBurner);
}

// Draws the first `letters` characters around the height cy. Size and position come from the whole
// text, so the title does not shift as letters appear.
void draw_Title(Canvas& c, const std::string& text, int letters, int cy) {
    int n = (int)text.size();
    int scale = n <= 6 ? 8 : n <= 8 ? 6 : 5;
    // Five columns plus one blank one. The last letter needs no gap, so "OVERVIEW" at scale 6 is 8
    // * 36 - 6 = 282 pixels wide and starts at x = 19.
    int advance = 6 * scale;
    int width = n * advance - scale;
    int x0 = (c.w - width) / 2, y0 = cy - 7 * scale / 2;
    for (int k = 0; k < std::min(letters, n); k++) {
        const char* g = glyph(text[k]);
        if (!g) continue;
        // Shadow and face overlap within a letter, so the whole shadow must be down before the
        // face is drawn.
        for (int pass = 0; pass < 2; pass++)  // the shadow, then the face
            for (int r = 0; r < 7; r++)
                for (int col = 0; col < 5; col++) {
                    if (g[r * 5 + col] != '#') continue;
                    for (int yy = 0; yy < scale; yy++)
                        for (int xx = 0; xx < scale; xx++) {
                            int x = x0 + k * advance + col * scale + xx, y = y0 + r * scale + yy;
                            if (pass == 0) {
                                c.put(x + scale / 3 + 1, y + scale / 3 + 1, kShadow);
                            } else {
                                // The face's colour follows its place across the title,
                                // so the shine can run over it in the palette.
                                int band = (x - x0) * kGoldCount / std::max(1, width);
                                c.put(x, y, (uint8_t)(kGold + std::clamp(band, 0, kGoldCount - 1)));
                            }
                        }
                }
    }
}

// Builds the 256 colours for one moment, as red, green and blue bytes. u is the progress through
// the movie from 0 to 1, and shine is the place of the highlight across the title. Entries not set
// here stay black.
void make_Palette(const Scene& s, double u, double seconds_in, double seconds_left, double shine, uint8_t out[768]) {
    std::vector<Rgb> p(256, Rgb{0, 0, 0});
    Rgb top = mix(s.top0, s.top1, u), hor = mix(s.horizon0, s.horizon1, u);
    // The power keeps the upper sky's colour longer: halfway down, the blend is only about a third
    // of the way to the horizon colour.
    for (int i = 0; i < kSkyCount; i++) p[kSky + i] = mix(top, hor, std::pow((double)i / (kSkyCount - 1), 1.6));
    // The last entry equals the horizon colour, so the glow fades toward the sky.
    for (int i = 0; i < kSunCount; i++) p[kSun + i] = mix(s.sun, hor, std::pow((double)i / (kSunCount - 1), 0.7));
    for (int i = 0; i < kFarCount; i++) {
        double l = 0.55 + 0.6 * i / (kFarCount - 1);
        p[kFar + i] = mix(Rgb{s.far.r * l, s.far.g * l, s.far.b * l}, hor, 0.25);
    }
    for (int i = 0; i < kNearCount; i++) {
        double l = 1.0 - 0.5 * i / (kNearCount - 1);
        p[kNear + i] = s.sea ? mix(mix(s.near, hor, 0.35), Rgb{s.near.r * 0.6, s.near.g * 0.6, s.near.b * 0.6},
                                   (double)i / (kNearCount - 1))
                             : Rgb{s.near.r * l + 0.02, s.near.g * l + 0.02, s.near.b * l + 0.02};
    }
    p[kJet] = mix(Rgb{0.04, 0.04, 0.06}, top, 0.2);
    p[kCanopy] = mix(Rgb{0.5, 0.6, 0.7}, s.sun, 0.4);
    for (int i = 0; i < kTrailCount; i++) p[kTrail + i] = mix(Rgb{0.97, 0.97, 0.97}, hor, 0.15 + 0.08 * i);
    p[kBurner] = Rgb{1.0, 0.62, 0.2};
    for (int i = 0; i < kGoldCount; i++) {
        double d = std::abs((double)i / (kGoldCount - 1) - shine);
        // The highlight reaches one sixth of the title's width to each side of shine; beyond that
        // the letters are plain gold.
        double glow = std::max(0.0, 1 - d * 6);
        p[kGold + i] = mix(Rgb{0.95, 0.72, 0.22}, Rgb{1.0, 1.0, 0.92}, glow);
    }
    for (int i = 0; i < 8; i++) p[kShadow + i] = Rgb{0.12, 0.07, 0.03};
    p[kBlack] = Rgb{0.0, 0.0, 0.0};
    // Half a second of fading at both ends. It scales every entry, so sky, jets and title dim
    // together.
    double fade = std::clamp(std::min(seconds_in, seconds_left) / 0.5, 0.0, 1.0);
    for (int i = 0; i < 256; i++) {
        out[i * 3] = (uint8_t)std::lround(std::clamp(p[i].r * fade, 0.0, 1.0) * 255);
        out[i * 3 + 1] = (uint8_t)std::lround(std::clamp(p[i].g * fade, 0.0, 1.0) * 255);
        out[i * 3 + 2] = (uint8_t)std::lround(std::clamp(p[i].b * fade, 0.0, 1.0) * 255);
    }
}

struct JetState {
    double x, y, pitch;
    bool visible;
};
// Where a jet is at time t. Picture and sound both call this, so the roar follows the drawn jet.
JetState jet_At(const Jet& j, double t, double seconds) {
    double f = std::max(0.0, t - j.delay);
    double x = j.x0 + j.vx * f;
    // The whole distance flown, which turns the position into a 0..1 share for the climb. For the
    // intro's jet it is 120 * 3.8 = 456, so at t = 2.1 the share is 0.5, x is 168 and y is 120 -
    // 40 * 0.25 = 110.
    double span = std::abs(j.vx) * (seconds - j.delay);
    double u = span > 0 ? std::abs(x - j.x0) / span : 0;
    double y = j.y0 + j.climb * u * u;
    double pitch = -std::atan2(2 * j.climb * u / std::max(span, 1.0) * std::abs(j.vx), std::abs(j.vx)) * 0.8;
    return {x, y, pitch, t >= j.delay};
}

// The sound track, left and right (equal for a mono movie), -1..1.
void make_Sound(const Scene& s, std::vector<double>* left, std::vector<double>* right) {
    size_t n = (size_t)(s.seconds * kRate);
    left->assign(n, 0.0);
    right->assign(n, 0.0);
    // A stream of its own, so changes to the sound leave the ridges and contrails as they were.
    Rng rng{s.seed * 7919u};
    double lp1 = 0, lp2 = 0, whine_phase = 0;
    // Equal-tempered steps above the root: three semitones for minor or four for major, then seven
    // for the fifth.
    double chord[3] = {s.chord_hz, s.chord_hz * (s.minor ? 1.1892 : 1.2599), s.chord_hz * 1.4983};
    double chord_phase[3] = {0, 0, 0}, pad_lp = 0;
    for (size_t i = 0; i < n; i++) {
        double t = (double)i / kRate;
        double l = 0, r = 0;
        // The chord: soft saws through a low-pass that opens slowly.
        double pad = 0;
        for (int k = 0; k < 3; k++) {
            chord_phase[k] += chord[k] / kRate;
            chord_phase[k] -= std::floor(chord_phase[k]);
            // Each voice is a saw from -1 to 1 plus a half-strength one about an octave higher.
            pad += (2 * chord_phase[k] - 1) + 0.5 * (2 * std::fmod(chord_phase[k] * 2.003, 1.0) - 1);
        }
        // Opens from 300 to 1200 Hz and gets there two thirds of the way through the movie.
        double cutoff = 300 + 900 * std::min(1.0, t / s.seconds * 1.5);
        // One-pole low-pass whose step size follows from the cutoff: about 0.08 at 300 Hz and 0.29
        // at 1200 Hz.
        pad_lp += (1 - std::exp(-2 * kPi * cutoff / kRate)) * (pad - pad_lp);
        // Fades the chord over 0.6 seconds at both ends, so it starts from silence without a
        // click.
        double env = std::min(1.0, t / 0.6) * std::min(1.0, (s.seconds - t) / 0.6);
        l += pad_lp * 0.09 * env;
        r += pad_lp * 0.09 * env;
        // The jets: roar (low noise) and whine, loud as they come close.
        double noise = rng.next();
        // Two low-passes in a row turn the noise into a rumble. They run once per sample, outside
        // the jet loop, because their state must not advance once per jet.
        lp1 += 0.08 * (noise - lp1);
        lp2 += 0.08 * (lp1 - lp2);
        for (const Jet& j : s.jets) {
            JetState js = jet_At(j, t, s.seconds);
            if (!js.visible) continue;
            double dx = (js.x - kWidth / 2.0) / 120.0;
            // Loudness by distance from the screen's centre: 1 in the middle and 0.4 at 120 pixels
            // away.
            double near = 1.0 / (1.0 + dx * dx * 1.5);
            // 1 while the jet heads for the centre and -1 once it has passed it.
            double approaching = (j.vx > 0) == (js.x < kWidth / 2.0) ? 1 : -1;
            // The shift shrinks to nothing at the centre, so the pitch glides from up to 12% high
            // to 12% low instead of jumping.
            double doppler = 1.0 + 0.12 * approaching * std::min(1.0, std::abs(dx));
            whine_phase += 1800 * doppler / kRate;
            double whine = std::sin(2 * kPi * whine_phase) * 0.12 + std::sin(4 * kPi * whine_phase * 1.01) * 0.05;
            double v = (lp2 * 2.4 + whine) * near * 0.5;
            double pan = std::clamp((js.x - kWidth / 2.0) / (kWidth / 2.0), -1.0, 1.0);
            l += v * (1 - pan) * 0.7;
            r += v * (1 + pan) * 0.7;
        }
        // The hit under the title: a falling sine and a burst of noise.
        double h = t - s.title_at;
        if (h >= 0 && h < 1.2) {
            // The sine's frequency is the slope of its phase, 70 - 24h, so it falls from 70 Hz to
            // about 41 Hz over 1.2 seconds. The noise dies away much faster and gives only the
            // attack.
            double boom = std::sin(2 * kPi * (70 * h - 12 * h * h)) * std::exp(-h * 4) * 0.45 +
                          noise * std::exp(-h * 18) * 0.25;
            l += boom;
            r += boom;
        }
        (*left)[i] = l;
        (*right)[i] = r;
    }
}

// Unsigned 8-bit samples with silence at 128; -1 becomes 1 and 1 becomes 255. The sum of chord,
// jets and hit is not limited earlier, so the clamp is what prevents wrap-around.
uint8_t to_U8(double v) { return (uint8_t)std::lround(std::clamp(v, -1.0, 1.0) * 127 + 128); }

// Makes one whole movie in memory. The background and sound are made once; then each frame extends
// the contrails, draws the jets and title on a copy, and hands the writer the palette, the samples
// and the picture.
std::vector<uint8_t> make_Movie(const Scene& s) {
    Rng rng{s.seed};
    Canvas bg = draw_Background(s, rng);
    std::vector<double> left, right;
    make_Sound(s, &left, &right);
    int frames = (int)std::lround(s.seconds * 120 / kPeriod);
    KdvWriter w;
    kdv_Begin(w, kWidth, (uint32_t)s.height, kPeriod);
    uint8_t last_palette[768] = {};
    // All start invisible, so a jet's first visible frame draws no contrail: a segment needs two
    // known positions.
    std::vector<JetState> last(s.jets.size(), JetState{0, 0, 0, false});
    for (int f = 0; f < frames; f++) {
        double t = (double)f * kPeriod / 120.0;
        double u = t / s.seconds;
        // The contrails stay in the background behind each jet.
        for (size_t k = 0; k < s.jets.size(); k++) {
            JetState js = jet_At(s.jets[k], t, s.seconds);
            bool lefty = s.jets[k].vx < 0;
            double sc = s.jets[k].scale;
            // The tail lies behind the jet, so to its right when it flies left. The 24 is in the
            // units of draw_Jet's model and is scaled the same way.
            double tail = (lefty ? 24 : -24) * sc;
            if (js.visible && last[k].visible) {
                double ax = last[k].x + tail * std::cos(last[k].pitch), ay = last[k].y + tail * std::sin(last[k].pitch);
                double bx = js.x + tail * std::cos(js.pitch), by = js.y + tail * std::sin(js.pitch);
                // Steps are shorter than a pixel, so the line has no holes, and the 1 added keeps
                // the divisor above zero when the tail has not moved.
                int steps = (int)std::ceil(std::hypot(bx - ax, by - ay)) + 1;
                for (int i = 0; i <= steps; i++) {
                    double x = ax + (bx - ax) * i / steps, y = ay + (by - ay) * i / steps;
                    // Three pixels thick and cut off at the horizon. The random shade is 0 to 7,
                    // since (next() + 1) * 3.9 stays below 7.8, which fits the eight contrail
                    // colours.
                    for (int d = -1; d <= 1; d++)
                        if (bg.inside((int)x, (int)y + d) && (int)y + d < s.height * 2 / 3)
                            bg.at((int)x, (int)y + d) = (uint8_t)(kTrail + (int)((rng.next() + 1) * 3.9));
                }
            }
            // Only after the contrail is drawn, which needs the previous position. The drawing
            // loop below then reads the current one from here.
            last[k] = js;
        }
        // Jets and title go on a copy, as they would otherwise smear across later frames.
        Canvas c = bg;
        for (size_t k = 0; k < s.jets.size(); k++) {
            const JetState& js = last[k];
            if (js.visible)
                draw_Jet(c, js.x, js.y, s.jets[k].scale, js.pitch, s.jets[k].vx < 0, f % 2 == 0);
        }
        // The first letter appears at title_at and twelve more follow each second, so "CAMPAIGN 1"
        // is complete after 0.75 seconds.
        int letters = t < s.title_at ? 0 : 1 + (int)((t - s.title_at) * 12);
        if (letters) draw_Title(c, s.title, letters, s.height / 2 - (s.height == 240 ? 10 : 0));
        uint8_t pal[768];
        // Runs from -0.3 to 1.3 every two seconds. Both ends lie outside the title by more than
        // the highlight's reach, so the jump back is not seen.
        double shine = std::fmod(std::max(0.0, t - s.title_at) * 0.8, 1.6) - 0.3;
        // Times are taken at the frame's end: the first frame is already slightly lit and the last
        // one is fully black.
        make_Palette(s, u, t + kPeriod / 120.0, s.seconds - t - kPeriod / 120.0, shine, pal);
        // Only changed palettes are written. The first is written regardless, since last_palette
        // starts as zeros and would match an all-black one.
        if (f == 0 || std::memcmp(pal, last_palette, 768) != 0) {
            kdv_Palette(w, pal);
            std::memcpy(last_palette, pal, 768);
        }
        // Both ends come from the frame number, not a running sum, so ranges meet without gaps and
        // rounding cannot build up. Here each frame gets 1470 samples.
        size_t from = (size_t)((uint64_t)f * 22050 * kPeriod / 120), to = (size_t)((uint64_t)(f + 1) * 22050 * kPeriod / 120);
        to = std::min(to, left.size());
        std::vector<uint8_t> l8, r8;
        for (size_t i = from; i < to; i++) {
            // A mono movie takes the average of both sides, because the jets' pan makes them
            // differ.
            l8.push_back(to_U8(s.stereo ? left[i] : (left[i] + right[i]) * 0.5));
            r8.push_back(to_U8(right[i]));
        }
        if (s.stereo) kdv_AudioStereo(w, l8, r8);
        else kdv_AudioMono(w, l8);
        kdv_Frame(w, c.px.data());
    }
    return kdv_Finish(w);
}

}  // namespace

// Exits with 2 for wrong arguments and 1 for a failed write. It stops at the first failure,
// leaving the movies already written in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: moviegen OUTDIR\n");
        return 2;
    }
    for (const Scene& s : scenes()) {
        std::vector<uint8_t> bytes = make_Movie(s);
        std::string path = std::string(argv[1]) + "/" + s.file;
        if (!plat_WriteFileAtomic(path.c_str(), bytes)) {
            std::fprintf(stderr, "moviegen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
