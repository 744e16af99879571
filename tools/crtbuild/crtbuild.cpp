// crtbuild: the colour candidate table (".crt") of a palette.
//   crtbuild PALETTE.pcx OUT.crt [--use FIRST-LAST]...
//   crtbuild --every OUT.crt
// For each of the 64 colour buckets (the top two bits of red, green and
// blue) the table lists, in ascending order, every entry of 1 to 255 (or of
// the --use ranges) that can be the nearest colour of some colour in the
// bucket. The bucket is cut into cubes of 8x8x8 colours; an entry is kept
// when its least distance to one of them is no more than the smallest
// greatest distance of any entry to that cube. So the bucket search gives
// exactly what the full search over the same entries gives, ties included.
// Entry 0 is never listed. With --every every bucket lists 1 to 255: a
// table that fits any palette.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/system/app.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"

namespace {

int fail(const std::string& text) {
    std::fprintf(stderr, "crtbuild: %s\n", text.c_str());
    return 1;
}

uint32_t sq(int32_t d) { return (uint32_t)(d * d); }

// Adds to keep every allowed entry that can be nearest for some colour of
// the cube from lo to lo + side - 1 on each component.
void mark_Candidates(const uint8_t* palette, const bool allowed[256], const int32_t lo[3], int32_t side,
                     bool keep[256]) {
    uint32_t dmin[256] = {}, best_max = UINT32_MAX;
    for (int e = 1; e < 256; e++) {
        if (!allowed[e]) continue;
        uint32_t mn = 0, mx = 0;
        for (int c = 0; c < 3; c++) {
            int32_t v = palette[e * 3 + c], a = lo[c], b = lo[c] + side - 1;
            mn += v < a ? sq(a - v) : v > b ? sq(v - b) : 0;
            mx += sq(v - a) > sq(b - v) ? sq(v - a) : sq(b - v);
        }
        dmin[e] = mn;
        if (mx < best_max) best_max = mx;
    }
    for (int e = 1; e < 256; e++)
        if (allowed[e] && dmin[e] <= best_max) keep[e] = true;
}

// The candidate lists of every bucket: the union of the candidates of the
// bucket's small cubes (the smaller the cube, the closer the bound).
std::vector<std::vector<uint8_t>> build_Lists(const uint8_t* palette, const bool allowed[256]) {
    constexpr int32_t kSide = 8;
    std::vector<std::vector<uint8_t>> lists(kCrtBuckets);
    for (uint32_t k = 0; k < kCrtBuckets; k++) {
        int32_t base[3] = {(int32_t)((k >> 4) & 3) * 64, (int32_t)((k >> 2) & 3) * 64, (int32_t)(k & 3) * 64};
        bool keep[256] = {};
        for (int32_t r = 0; r < 64; r += kSide)
            for (int32_t g = 0; g < 64; g += kSide)
                for (int32_t b = 0; b < 64; b += kSide) {
                    int32_t lo[3] = {base[0] + r, base[1] + g, base[2] + b};
                    mark_Candidates(palette, allowed, lo, kSide, keep);
                }
        for (int e = 1; e < 256; e++)
            if (keep[e]) lists[k].push_back((uint8_t)e);
    }
    return lists;
}

std::vector<uint8_t> encode_Table(const std::vector<std::vector<uint8_t>>& lists) {
    std::vector<uint8_t> out(kCrtHeaderSize, 0);
    for (uint32_t k = 0; k < kCrtBuckets; k++) {
        uint32_t off = (uint32_t)out.size();
        for (int b = 0; b < 4; b++) out[k * 4 + b] = (uint8_t)(off >> (8 * b));
        out.push_back((uint8_t)lists[k].size());
        out.insert(out.end(), lists[k].begin(), lists[k].end());
    }
    return out;
}

bool parse_Range(const std::string& s, int* first, int* last) {
    char* end = nullptr;
    long a = std::strtol(s.c_str(), &end, 10);
    if (*end != '-') return false;
    long b = std::strtol(end + 1, &end, 10);
    if (*end || a < 1 || b > 255 || a > b) return false;
    *first = (int)a;
    *last = (int)b;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const char* usage = "usage: crtbuild PALETTE.pcx OUT.crt [--use FIRST-LAST]...  or  crtbuild --every OUT.crt";
    bool allowed[256] = {};
    bool every = false, ranges = false;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); i++) {
        if (args[i] == "--every") {
            every = true;
        } else if (args[i] == "--use" && i + 1 < args.size()) {
            int a, b;
            if (!parse_Range(args[++i], &a, &b)) return fail("bad range " + args[i] + " (FIRST-LAST within 1-255)");
            for (int e = a; e <= b; e++) allowed[e] = true;
            ranges = true;
        } else {
            files.push_back(args[i]);
        }
    }
    if (!ranges)
        for (int e = 1; e < 256; e++) allowed[e] = true;
    std::vector<std::vector<uint8_t>> lists;
    std::string out;
    if (every) {
        if (files.size() != 1 || ranges) return fail(usage);
        out = files[0];
        lists.assign(kCrtBuckets, {});
        for (auto& l : lists)
            for (int e = 1; e < 256; e++) l.push_back((uint8_t)e);
    } else {
        if (files.size() != 2) return fail(usage);
        out = files[1];
        app_InitToolServices(16u << 20);
        pal_ClearImagePalette();
        uint8_t* p = pcx_LoadImage(files[0].c_str());
        if (!p) return fail("cannot read the palette picture " + files[0]);
        mem_Free(p);
        lists = build_Lists(LoadedImage.palette, allowed);
    }
    std::vector<uint8_t> table = encode_Table(lists);
    if (!pal_CheckCandidateTable(table.data(), (uint32_t)table.size())) return fail("no entry to list");
    if (!plat_WriteFileAtomic(out.c_str(), table)) return fail("cannot write " + out);
    return 0;
}
