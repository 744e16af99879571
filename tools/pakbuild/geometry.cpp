// pakbuild: vector helpers, polygon emission and smooth normals.
#include <cmath>
#include <map>
#include <tuple>

#include "tools/pakbuild/pakbuild.h"

namespace pb {

// Turns polygons into triangles and gives their corners normals. emit_Poly derives an outward
// direction from a point inside the solid and hands over to emit_PolyFacing, which settles the
// winding and has fan append triangles to the caller's list. compute_Normals runs once a part's
// list is complete, because smoothing sums over the triangles of a group. The "exact" statement
// sets g_keep_all, which stops fan from dropping slivers emitted after it.
bool g_keep_all = false;

double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(Vec a) { return std::sqrt(dot(a, a)); }
Vec normalise(Vec a) {
    double l = length(a);
    // Triangles without area can get here when slivers are kept; the fixed up vector avoids a
    // division by zero.
    return l > 1e-12 ? a * (1.0 / l) : Vec{0, 1, 0};
}

Vec rotate(Vec p, double yaw, double pitch, double roll) {
    const double k = M_PI / 180.0;
    double s = std::sin(roll * k), c = std::cos(roll * k);
    // Roll about z comes first, then pitch about x, then yaw about y; another order gives another
    // pose. Yaw 90 takes (0, 0, 1) to (1, 0, 0).
    p = {p.x * c - p.y * s, p.y * c + p.x * s, p.z};
    s = std::sin(pitch * k), c = std::cos(pitch * k);
    p = {p.x, p.y * c + p.z * s, p.z * c - p.y * s};
    s = std::sin(yaw * k), c = std::cos(yaw * k);
    p = {p.x * c + p.z * s, p.y, p.z * c - p.x * s};
    return p;
}

namespace {

// Newell's normal of a polygon (unnormalised; its length is twice the area).
Vec newell(const std::vector<Vec>& p) {
    Vec n;
    for (size_t i = 0; i < p.size(); i++) {
        const Vec& a = p[i];
        const Vec& b = p[(i + 1) % p.size()];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

void fan(std::vector<Tri>& out, const Poly& poly, bool reverse, int material, int smooth) {
    size_t n = poly.p.size();
    // Reversing keeps corner 0 as the hub: with n = 4 the triangles become 0,3,2 and 0,2,1. The
    // modulo maps 0 to 0 instead of n.
    auto at = [&](size_t i) { return reverse ? (n - i) % n : i; };
    for (size_t i = 1; i + 1 < n; i++) {
        size_t idx[3] = {at(0), at(i), at(i + 1)};
        Tri t;
        for (int k = 0; k < 3; k++) {
            t.p[k] = poly.p[idx[k]];
            t.u[k] = idx[k] < poly.u.size() ? poly.u[idx[k]] : 0;
            t.v[k] = idx[k] < poly.v.size() ? poly.v[idx[k]] : 0;
        }
        Vec c = cross(t.p[1] - t.p[0], t.p[2] - t.p[0]);
        // Drop slivers: a triangle with next to no area for its size.
        double span = length(t.p[1] - t.p[0]) + length(t.p[2] - t.p[0]) + length(t.p[2] - t.p[1]);
        if (!g_keep_all && (length(c) <= 1e-9 * (span * span + 1e-12) || length(c) < 1e-10)) continue;
        t.material = material;
        t.smooth = smooth;
        out.push_back(t);
    }
}

}  // namespace

void emit_PolyFacing(std::vector<Tri>& out, const Poly& poly, Vec outward, int material, int smooth) {
    if (poly.p.size() < 3) return;
    Vec n = newell(poly.p);
    // A dot product of exactly 0 keeps the order given.
    fan(out, poly, dot(n, outward) < 0, material, smooth);
}

void emit_Poly(std::vector<Tri>& out, const Poly& poly, Vec inside, int material, int smooth) {
    if (poly.p.size() < 3) return;
    Vec centre;
    for (const Vec& p : poly.p) centre = centre + p;
    centre = centre * (1.0 / (double)poly.p.size());
    // The point must lie on the inner side of the face's plane, or the face is wound inward.
    emit_PolyFacing(out, poly, centre - inside, material, smooth);
}

void compute_Normals(std::vector<Tri>& tris) {
    // Positions are matched after rounding to 1/1024 foot.
    using Key = std::tuple<int, long long, long long, long long>;
    // The group is part of the key, so surfaces of different groups meeting at one position keep a
    // hard edge.
    auto key = [](int group, Vec p) {
        return Key{group, std::llround(p.x * 1024), std::llround(p.y * 1024), std::llround(p.z * 1024)};
    };
    std::map<Key, Vec> sums;
    for (const Tri& t : tris) {
        if (t.smooth < 0) continue;
        Vec fn = cross(t.p[1] - t.p[0], t.p[2] - t.p[0]);  // area weighted
        for (int k = 0; k < 3; k++) {
            Vec& s = sums[key(t.smooth, t.p[k])];
            s = s + fn;
        }
    }
    for (Tri& t : tris) {
        Vec fn = normalise(cross(t.p[1] - t.p[0], t.p[2] - t.p[0]));
        for (int k = 0; k < 3; k++) {
            if (t.smooth < 0) {
                t.n[k] = fn;
                continue;
            }
            // The first pass made this entry, as positions are unchanged since. The 0.35 below is
            // the cosine of about 70 degrees.
            Vec s = normalise(sums[key(t.smooth, t.p[k])]);
            // A corner whose averaged normal turns away from its own face
            // (a sharp fold) keeps the face's normal.
            t.n[k] = dot(s, fn) < 0.35 ? fn : s;
        }
    }
}

}  // namespace pb
