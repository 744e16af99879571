// Drawing: bitmaps with palettes, DejaVu fonts through FreeType with their
// metrics, text laid out in lines, fills, edges and blits into the 32-bit
// pictures of windows and into bitmaps.
#include "plat_dialog_local.h"
#include "platform/plat_font.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <unordered_map>

#include <png.h>

namespace {

// Draws text, fills, edges and bitmaps into 32-bit pixel arrays through a PlatDC, which carries
// the target, an origin offset, a clip box and the current colours and font. Fonts live in a
// shared table and are named by ids; a text call looks up the record, maps each byte to a code
// point and takes its glyph from a cache filled on first use. Measuring and drawing use the same
// advances, so backgrounds, alignment and line breaks agree with what is drawn. A DC must go
// through gdi_InitDC first, since the drawing code relies on its clamped clip box to stay inside
// the pixels.
const char kFontDir[] = "/usr/share/fonts/truetype/dejavu/";

// One created font: the open face, its metrics and the glyphs rendered so far. ft is null when the
// font file could not be opened; such a record still has estimated metrics, so text can be
// measured but draws no glyphs.
struct FontRec {
    std::string key;
    PlatFontHandle ft;
    bool underline = false, strike = false;
    // The character height in pixels, which for a font asked for by cell height differs from the
    // height in the key.
    int em = 0;
    PlatTextMetrics tm;
    std::unordered_map<uint32_t, PlatGlyph> glyphs;
};

std::mutex g_font_lock;
std::vector<std::unique_ptr<FontRec>> g_fonts;  // id = index + 1

// The code points of bytes 0x80..0x9F in the programs' code page.
const uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes outside 0x80..0x9F are their own code points, as in Latin-1: 0xE9 stays 0xE9, while 0x80
// becomes 0x20AC.
uint32_t code_point(uint8_t b) { return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : b; }

// Picks one of three font families by looking for words in the lower-cased face name; an unknown,
// empty or null name gets the sans family.
std::string font_file(const char* face, bool bold, bool italic) {
    std::string f;
    for (const char* p = face ? face : ""; *p; p++) f.push_back((char)std::tolower((unsigned char)*p));
    const char* family;
    const char* styles[4];  // plain, bold, italic, bold italic
    // "serif" has to be the whole name here: as a mere part it would also catch "MS Sans Serif",
    // which belongs to the sans family.
    if (f.find("times") != std::string::npos || f == "serif" || f.find("roman") != std::string::npos) {
        family = "DejaVuSerif";
        styles[0] = "";
        styles[1] = "-Bold";
        styles[2] = "-Italic";
        styles[3] = "-BoldItalic";
    } else {
        family = (f.find("courier") != std::string::npos || f.find("mono") != std::string::npos) ? "DejaVuSansMono"
                                                                                                  : "DejaVuSans";
        styles[0] = "";
        styles[1] = "-Bold";
        styles[2] = "-Oblique";
        styles[3] = "-BoldOblique";
    }
    // Bold adds 1 and italic adds 2, so bold italic is entry 3. The serif files say Italic where
    // the others say Oblique, hence the two style lists.
    return std::string(kFontDir) + family + styles[(bold ? 1 : 0) + (italic ? 2 : 0)] + ".ttf";
}

// Id 0 and ids past the end give null. The lock covers the table lookup only; the record's address
// stays the same when the table grows, because the table holds pointers.
FontRec* font_of(PlatFontId id) {
    std::lock_guard<std::mutex> g(g_font_lock);
    if (id == 0 || id > g_fonts.size()) return nullptr;
    return g_fonts[id - 1].get();
}

// Returns the cached glyph or renders it now. A character the font lacks is shown as '?', and null
// tells the caller to advance by the average width instead.
const PlatGlyph* glyph_of(FontRec* f, uint32_t cp) {
    if (!f->ft) return nullptr;
    auto it = f->glyphs.find(cp);
    // A stored glyph with no advance and no coverage marks an earlier failure and reads as null.
    // The space is let through, since having no pixels is normal for it.
    if (it != f->glyphs.end()) return it->second.advance || !it->second.coverage.empty() || cp == ' ' ? &it->second : nullptr;
    PlatGlyph g;
    if (!plat_FontRenderGlyph(f->ft.get(), cp, &g)) {
        if (cp != '?') {
            const PlatGlyph* q = glyph_of(f, '?');
            // The '?' is stored under the missing code point too, so the next lookup ends at the
            // find above without another render attempt. q stays valid through this insertion
            // because an unordered_map does not move its elements.
            f->glyphs[cp] = q ? *q : PlatGlyph{};
            return q;
        }
        g = PlatGlyph{};
    }
    auto r = f->glyphs.emplace(cp, std::move(g));
    return &r.first->second;
}

// The pen step for one byte, shared by measuring and drawing. A tab is a flat eight average widths
// here, not a tab stop, and other control bytes take no room.
int32_t advance_of(FontRec* f, uint8_t b) {
    if (b == '\t') return 8 * f->tm.ave_char_width;
    if (b < 32) return 0;
    const PlatGlyph* g = glyph_of(f, code_point(b));
    return g ? g->advance : f->tm.ave_char_width;
}

void blend(uint32_t* d, uint32_t rgb, uint32_t a) {
    if (a == 0) return;
    if (a >= 255) {
        *d = rgb;
        return;
    }
    uint32_t o = *d, r = 0;
    // Each colour channel moves from the old value towards the new by a/255. The arithmetic is
    // signed because the new value may be darker: from 255 to 0 with a = 128, (-32640 + 127) / 255
    // is -127, which leaves 128.
    for (int sh = 0; sh <= 16; sh += 8) {
        int32_t dc = (int32_t)((o >> sh) & 0xFF), sc = (int32_t)((rgb >> sh) & 0xFF);
        r |= (uint32_t)(dc + ((sc - dc) * (int32_t)a + 127) / 255) << sh;
    }
    *d = r;
}

bool inside(const PlatDC* dc, int32_t ax, int32_t ay) {
    return ax >= dc->clip[0] && ay >= dc->clip[1] && ax < dc->clip[2] && ay < dc->clip[3];
}

}  // namespace

// The stride counts pixels, not bytes. The clip box is in target coordinates, with ox and oy
// already applied, whereas the drawing calls take coordinates relative to that origin.
void gdi_InitDC(PlatDC* dc, uint32_t* px, int stride, int w, int h, int ox, int oy, const int32_t clip[4]) {
    dc->px = px;
    dc->stride = stride;
    dc->target_w = w;
    dc->target_h = h;
    dc->ox = ox;
    dc->oy = oy;
    // Clamping to the target here lets the pixel loops test against the clip box alone and still
    // stay within the buffer.
    dc->clip[0] = std::max(0, clip[0]);
    dc->clip[1] = std::max(0, clip[1]);
    dc->clip[2] = std::min(w, clip[2]);
    dc->clip[3] = std::min(h, clip[3]);
    dc->text = 0;
    dc->bk = 0xFFFFFF;
    dc->bk_mode = PLAT_OPAQUE;
    dc->font = plat_DialogFont();
}

// Left and top are included, right and bottom are not, so a width is simply r - l. The corners are
// shifted by the origin before they are cut to the clip box.
void gdi_Fill(PlatDC* dc, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t rgb) {
    if (!dc || !dc->px) return;
    int32_t x0 = std::max(l + dc->ox, dc->clip[0]), y0 = std::max(t + dc->oy, dc->clip[1]);
    int32_t x1 = std::min(r + dc->ox, dc->clip[2]), y1 = std::min(b + dc->oy, dc->clip[3]);
    for (int32_t y = y0; y < y1; y++) std::fill(dc->px + (size_t)y * dc->stride + x0, dc->px + (size_t)y * dc->stride + x1, rgb);
}

void gdi_Pixel(PlatDC* dc, int32_t x, int32_t y, uint32_t rgb) {
    if (!dc || !dc->px) return;
    int32_t ax = x + dc->ox, ay = y + dc->oy;
    if (inside(dc, ax, ay)) dc->px[(size_t)ay * dc->stride + ax] = rgb;
}

void gdi_Frame(PlatDC* dc, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t rgb) {
    gdi_Fill(dc, l, t, r, t + 1, rgb);
    gdi_Fill(dc, l, b - 1, r, b, rgb);
    gdi_Fill(dc, l, t, l + 1, b, rgb);
    gdi_Fill(dc, r - 1, t, r, b, rgb);
}

// Draws a bevel of one or two pixel rings, swapping light and dark sides between raised and
// sunken.
void gdi_Edge(PlatDC* dc, int32_t l, int32_t t, int32_t r, int32_t b, bool raised, int thickness) {
    uint32_t tl_out = raised ? kLight : kShadow, br_out = raised ? kDark : kLight;
    uint32_t tl_in = raised ? kFace : kDark, br_in = raised ? kShadow : kFace;
    // The top and left strips stop one pixel short, which leaves the top right and bottom left
    // corners to the other colour: with l = 0 and r = 10 the top covers x 0 to 8, and x = 9
    // belongs to the right side.
    gdi_Fill(dc, l, t, r - 1, t + 1, tl_out);
    gdi_Fill(dc, l, t, l + 1, b - 1, tl_out);
    gdi_Fill(dc, l, b - 1, r, b, br_out);
    gdi_Fill(dc, r - 1, t, r, b, br_out);
    if (thickness < 2) return;
    gdi_Fill(dc, l + 1, t + 1, r - 2, t + 2, tl_in);
    gdi_Fill(dc, l + 1, t + 1, l + 2, b - 2, tl_in);
    gdi_Fill(dc, l + 1, b - 2, r - 1, b - 1, br_in);
    gdi_Fill(dc, r - 2, t + 1, r - 1, b - 1, br_in);
}

// y is the top of the line, not the baseline. Backgrounds are the caller's business; only glyph
// pixels, underline and strike-out are written.
void gdi_TextLine(PlatDC* dc, PlatFontId font, int32_t x, int32_t y, const char* text, size_t len, uint32_t rgb) {
    FontRec* f = font_of(font);
    if (!f || !dc || !dc->px || !text) return;
    int32_t pen = x;
    int32_t base = y + f->tm.ascent;
    for (size_t i = 0; i < len; i++) {
        uint8_t b = (uint8_t)text[i];
        if (b == '\t' || b < 32) {
            pen += advance_of(f, b);
            continue;
        }
        const PlatGlyph* g = glyph_of(f, code_point(b));
        if (!g) {
            pen += f->tm.ave_char_width;
            continue;
        }
        // A glyph's top counts upwards from the baseline, so it is subtracted: y = 10 and ascent
        // 11 put the baseline at 21, and a glyph with top 8 starts at row 13, before the origin is
        // added.
        int32_t gx = pen + g->left + dc->ox, gy = base - g->top + dc->oy;
        for (int row = 0; row < g->rows; row++) {
            int32_t ay = gy + row;
            if (ay < dc->clip[1] || ay >= dc->clip[3]) continue;
            for (int col = 0; col < g->width; col++) {
                int32_t ax = gx + col;
                if (ax < dc->clip[0] || ax >= dc->clip[2]) continue;
                blend(&dc->px[(size_t)ay * dc->stride + ax], rgb, g->coverage[(size_t)row * g->width + col]);
            }
        }
        pen += g->advance;
    }
    // Line thickness grows with the font but never reaches zero: em 11 gives 1, em 28 gives 2.
    // Both lines run from x to the final pen position, so they cover spaces as well.
    int32_t thick = std::max(1, f->em / 14);
    if (f->underline) gdi_Fill(dc, x, base + 1, pen, base + 1 + thick, rgb);
    if (f->strike) {
        int32_t sy = base - f->em / 4;
        gdi_Fill(dc, x, sy, pen, sy + thick, rgb);
    }
}

// The width gdi_TextLine would advance over the same bytes, with tabs at their flat width;
// gdi_TabbedWidth is the one for tab stops.
int32_t gdi_LineWidth(PlatFontId font, const char* text, size_t len) {
    FontRec* f = font_of(font);
    if (!f || !text) return 0;
    int32_t w = 0;
    for (size_t i = 0; i < len; i++) w += advance_of(f, (uint8_t)text[i]);
    return w;
}

int32_t gdi_TabbedWidth(PlatFontId font, const char* text, size_t len) {
    FontRec* f = font_of(font);
    if (!f || !text) return 0;
    // At least 1, because the width is divided by it below.
    int32_t tab = std::max(1, 8 * f->tm.ave_char_width);
    int32_t w = 0;
    for (size_t i = 0; i < len; i++) {
        uint8_t b = (uint8_t)text[i];
        // Moves to the next stop even when already on one: with stops every 48 pixels, 50 goes to
        // 96 and so does 48. Stops count from the start of the measured text.
        if (b == '\t') w = (w / tab + 1) * tab;
        else w += advance_of(f, b);
    }
    return w;
}

// Draws the runs between tabs one by one, moving the pen as gdi_TabbedWidth does, so the drawn
// text ends where the measured width says.
void gdi_TabbedLine(PlatDC* dc, PlatFontId font, int32_t x, int32_t y, const char* text, size_t len, uint32_t rgb) {
    FontRec* f = font_of(font);
    if (!f || !text) return;
    int32_t tab = std::max(1, 8 * f->tm.ave_char_width);
    int32_t pen = 0;
    size_t run = 0;
    // The extra round at i == len draws the last run, which has no tab after it; text[len] itself
    // is not read.
    for (size_t i = 0; i <= len; i++) {
        if (i == len || text[i] == '\t') {
            gdi_TextLine(dc, font, x + pen, y, text + run, i - run, rgb);
            pen += gdi_LineWidth(font, text + run, i - run);
            if (i < len) pen = (pen / tab + 1) * tab;
            run = i + 1;
        }
    }
}

// Splits text into lines given as offsets and lengths into the caller's text, without copying it.
// Line ends are '\n' with an optional '\r' before it, and neither is part of a line. In
// single_line mode the whole text is one line, line ends included.
std::vector<GdiLine> gdi_LayOut(PlatFontId font, const char* text, size_t len, int32_t width, bool wrap,
                                bool single_line) {
    std::vector<GdiLine> out;
    if (!text) return out;
    if (single_line) {
        out.push_back(GdiLine{0, len});
        return out;
    }
    size_t start = 0;
    // Running while start equals len keeps empty lines: an empty text gives one empty line, and
    // "a\n" gives "a" and an empty one.
    while (start <= len) {
        size_t end = start;
        while (end < len && text[end] != '\n') end++;
        size_t para_end = end;
        size_t trimmed = para_end;
        if (trimmed > start && text[trimmed - 1] == '\r') trimmed--;
        if (!wrap || gdi_TabbedWidth(font, text + start, trimmed - start) <= width) {
            out.push_back(GdiLine{start, trimmed - start});
        } else {
            size_t ls = start;
            while (ls < trimmed) {
                // The longest run of whole words that fits; a word alone
                // that does not fit is cut where it must be.
                size_t fit = ls, last_break = std::string::npos;
                for (size_t i = ls; i < trimmed; i++) {
                    // The first character is accepted whatever its width, so even a very narrow
                    // box makes progress. The run is measured anew from ls each time because tab
                    // stops depend on where the line starts.
                    if (gdi_TabbedWidth(font, text + ls, i + 1 - ls) > width && i > ls) break;
                    fit = i + 1;
                    if (text[i] == ' ') last_break = i;
                }
                size_t line_end = fit;
                // When the cut falls inside a word, the line goes back to the last space. With
                // "one two" and room for five characters, fit is 5 and last_break 3, so the line
                // is "one" and the next starts at "two".
                if (fit < trimmed && last_break != std::string::npos && last_break >= ls) line_end = last_break;
                // If the only space is the line's first character, going back to it would consume
                // nothing and loop forever; the line is cut at fit instead.
                if (line_end == ls) line_end = std::max(fit, ls + 1);
                // Spaces at the break are dropped from both sides: here from the end of the shown
                // line, and below from the start of the next.
                size_t shown = line_end;
                while (shown > ls && text[shown - 1] == ' ') shown--;
                out.push_back(GdiLine{ls, shown - ls});
                ls = line_end;
                while (ls < trimmed && text[ls] == ' ') ls++;
            }
            // An empty paragraph gets here only with a negative width, and the loop above adds
            // nothing for it, so its line is added here.
            if (trimmed == start) out.push_back(GdiLine{start, 0});
        }
        if (end >= len) break;
        start = end + 1;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Public: bitmaps

PlatBitmap plat_MakeBitmap8(int width, int height, const uint8_t* pixels, const uint8_t* palette_rgb) {
    // A size that is not positive returns the bitmap as constructed. Otherwise pixels holds width
    // * height indices without row padding, or is null for all zeros; palette_rgb holds 256
    // triples, or is null for a grey ramp in which entry 128 is 0x808080.
    PlatBitmap b;
    if (width <= 0 || height <= 0) return b;
    b.width = width;
    b.height = height;
    b.bits = 8;
    b.index.assign((size_t)width * height, 0);
    if (pixels) std::copy(pixels, pixels + (size_t)width * height, b.index.begin());
    for (int i = 0; i < 256; i++) {
        if (palette_rgb)
            b.palette[i] = ((uint32_t)palette_rgb[i * 3] << 16) | ((uint32_t)palette_rgb[i * 3 + 1] << 8) | palette_rgb[i * 3 + 2];
        else
            b.palette[i] = ((uint32_t)i << 16) | ((uint32_t)i << 8) | (uint32_t)i;
    }
    return b;
}

PlatBitmap plat_MakeBitmap32(int width, int height) {
    PlatBitmap b;
    if (width <= 0 || height <= 0) return b;
    b.width = width;
    b.height = height;
    b.bits = 32;
    b.rgb.assign((size_t)width * height, 0);
    return b;
}

// Reads either depth as a 24-bit colour. Points outside the bitmap, or past the end of its pixel
// data, read as 0.
uint32_t plat_BitmapPixel(const PlatBitmap& bmp, int x, int y) {
    if (x < 0 || y < 0 || x >= bmp.width || y >= bmp.height) return 0;
    size_t i = (size_t)y * bmp.width + x;
    if (bmp.bits == 8) return i < bmp.index.size() ? bmp.palette[bmp.index[i]] & 0xFFFFFF : 0;
    return i < bmp.rgb.size() ? bmp.rgb[i] & 0xFFFFFF : 0;
}

// ---------------------------------------------------------------------------
// Public: fonts

PlatFontId plat_CreateFont(const char* face, int32_t height, int32_t weight, bool italic, bool underline,
                           bool strike_out) {
    // A negative height is the character height in pixels and a positive one is the whole cell,
    // ascent plus descent. Zero stands for a character height of 11.
    if (height == 0) height = -11;
    if (height < -1000 || height > 1000) return 0;
    bool bold = weight >= 700;
    std::string file = font_file(face, bold, italic);
    // The key uses the chosen file, not the face name, so two names that lead to the same file
    // share a font. Equal requests get the same id back.
    std::string key = file + "|" + std::to_string(height) + "|" + (underline ? "u" : "") + (strike_out ? "s" : "");
    {
        std::lock_guard<std::mutex> g(g_font_lock);
        for (size_t i = 0; i < g_fonts.size(); i++)
            if (g_fonts[i]->key == key) return (PlatFontId)(i + 1);
    }
    auto f = std::make_unique<FontRec>();
    f->key = key;
    f->underline = underline;
    f->strike = strike_out;
    int em = height < 0 ? -height : height;
    std::string err;
    f->ft = plat_FontOpen(file, em, false, &err);
    PlatFontMetrics fm;
    if (f->ft && height > 0 && plat_FontGetMetrics(f->ft.get(), &fm) && fm.ascent + fm.descent > 0 &&
        fm.ascent + fm.descent != height) {
        // A cell height: the character height that gives that cell.
        em = std::max(1, (height * height + (fm.ascent + fm.descent) / 2) / (fm.ascent + fm.descent));
        f->ft = plat_FontOpen(file, em, false, &err);
    }
    f->em = em;
    if (f->ft && plat_FontGetMetrics(f->ft.get(), &fm)) {
        f->tm.ascent = fm.ascent;
        f->tm.descent = fm.descent;
        f->tm.height = fm.ascent + fm.descent;
        f->tm.internal_leading = std::max(0, f->tm.height - em);
        f->tm.external_leading = std::max(0, fm.line_height - f->tm.height);
    } else {
        // Without a face the metrics are estimated, and the caller still gets a valid id: em 11
        // gives ascent 8 and descent 3.
        f->tm.ascent = em * 4 / 5;
        f->tm.descent = em - f->tm.ascent;
        f->tm.height = em;
    }
    FontRec* raw = f.get();
    PlatFontId id;
    {
        std::lock_guard<std::mutex> g(g_font_lock);
        g_fonts.push_back(std::move(f));
        id = (PlatFontId)g_fonts.size();
    }
    // The width of 'x' serves as the average width, or half the em when there is no such glyph.
    // Tabs and missing glyphs are measured by it.
    const PlatGlyph* x = glyph_of(raw, 'x');
    raw->tm.ave_char_width = x && x->advance > 0 ? x->advance : std::max(1, em / 2);
    int32_t widest = 0;
    // Finding the widest printable ASCII character also renders them all into the cache.
    for (uint32_t c = 32; c < 127; c++) {
        const PlatGlyph* g = glyph_of(raw, c);
        if (g) widest = std::max(widest, (int32_t)g->advance);
    }
    raw->tm.max_char_width = widest ? widest : raw->tm.ave_char_width;
    return id;
}

// Created at the first call and kept, since gdi_InitDC asks for it for each DC.
PlatFontId plat_DialogFont() {
    static PlatFontId font = 0;
    if (!font) font = plat_CreateFont("MS Sans Serif", -11, 400, false, false, false);
    return font;
}

bool plat_GetTextMetrics(PlatFontId font, PlatTextMetrics* out) {
    FontRec* f = font_of(font);
    if (!f || !out) return false;
    *out = f->tm;
    return true;
}

// The height is that of one line whatever the text holds; line ends add neither height nor width.
// An unknown font gives 0 for both.
void plat_GetTextExtent(PlatFontId font, const char* text, size_t len, int32_t* cx, int32_t* cy) {
    FontRec* f = font_of(font);
    if (cx) *cx = f ? gdi_LineWidth(font, text, len) : 0;
    if (cy) *cy = f ? f->tm.height : 0;
}

// ---------------------------------------------------------------------------
// Public: drawing

PlatDC* plat_CreateBitmapDC(PlatBitmap* target) {
    if (!target || target->bits != 32 || target->width <= 0 || target->height <= 0 ||
        target->rgb.size() != (size_t)target->width * target->height)
        return nullptr;
    PlatDC* dc = new PlatDC();
    int32_t clip[4] = {0, 0, target->width, target->height};
    gdi_InitDC(dc, target->rgb.data(), target->width, target->width, target->height, 0, 0, clip);
    return dc;
}

void plat_DeleteDC(PlatDC* dc) { delete dc; }

void plat_SelectFont(PlatDC* dc, PlatFontId font) {
    // An unknown id leaves the current font selected.
    if (dc && font_of(font)) dc->font = font;
}
void plat_SetTextColor(PlatDC* dc, uint32_t c) {
    if (dc) dc->text = gdi_FromColorref(c);
}
void plat_SetBkColor(PlatDC* dc, uint32_t c) {
    if (dc) dc->bk = gdi_FromColorref(c);
}
void plat_SetBkMode(PlatDC* dc, int32_t mode) {
    if (dc && (mode == PLAT_TRANSPARENT || mode == PLAT_OPAQUE)) dc->bk_mode = mode;
}

void plat_FillRect(PlatDC* dc, const int32_t r[4], uint32_t c) {
    if (r) gdi_Fill(dc, r[0], r[1], r[2], r[3], gdi_FromColorref(c));
}

void plat_FrameRect(PlatDC* dc, const int32_t r[4], uint32_t c) {
    if (r) gdi_Frame(dc, r[0], r[1], r[2], r[3], gdi_FromColorref(c));
}

void plat_TextOut(PlatDC* dc, int32_t x, int32_t y, const char* text, size_t len) {
    if (!dc || !text) return;
    // The background goes down first, as wide as the text's advances and one line high, or it
    // would cover the glyphs.
    if (dc->bk_mode == PLAT_OPAQUE) {
        PlatTextMetrics tm;
        if (plat_GetTextMetrics(dc->font, &tm))
            gdi_Fill(dc, x, y, x + gdi_LineWidth(dc->font, text, len), y + tm.height, dc->bk);
    }
    gdi_TextLine(dc, dc->font, x, y, text, len, dc->text);
}

// Draws the laid-out lines downwards from the top of rect and returns their total height. The
// rectangle places and wraps the text but does not clip it; only the DC's clip box does.
int32_t plat_DrawText(PlatDC* dc, const char* text, size_t len, const int32_t rect[4], uint32_t flags) {
    if (!dc || !text || !rect) return 0;
    PlatTextMetrics tm;
    if (!plat_GetTextMetrics(dc->font, &tm)) return 0;
    int32_t width = rect[2] - rect[0];
    std::vector<GdiLine> lines =
        gdi_LayOut(dc->font, text, len, width, (flags & DT_WORDBREAK) != 0, (flags & DT_SINGLELINE) != 0);
    int32_t y = rect[1];
    // Vertical centring applies to single-line text only: a box 30 high and a line of 14 start it
    // 8 pixels down.
    if ((flags & DT_SINGLELINE) && (flags & DT_VCENTER)) y = rect[1] + (rect[3] - rect[1] - tm.height) / 2;
    bool tabs = (flags & DT_EXPANDTABS) != 0;
    for (const GdiLine& l : lines) {
        int32_t w = tabs ? gdi_TabbedWidth(dc->font, text + l.start, l.len) : gdi_LineWidth(dc->font, text + l.start, l.len);
        int32_t x = rect[0];
        if (flags & DT_CENTER) x = rect[0] + (width - w) / 2;
        else if (flags & DT_RIGHT) x = rect[2] - w;
        if (dc->bk_mode == PLAT_OPAQUE) gdi_Fill(dc, x, y, x + w, y + tm.height, dc->bk);
        if (tabs) gdi_TabbedLine(dc, dc->font, x, y, text + l.start, l.len, dc->text);
        else gdi_TextLine(dc, dc->font, x, y, text + l.start, l.len, dc->text);
        y += tm.height;
    }
    return (int32_t)lines.size() * tm.height;
}

// Copies or combines a source area pixel by pixel. Parts that fall outside the source or the clip
// box are skipped and leave the target as it was.
void plat_BitBlt(PlatDC* dc, int32_t x, int32_t y, int32_t w, int32_t h, const PlatBitmap& src, int32_t sx, int32_t sy,
                 uint32_t rop) {
    if (!dc || !dc->px || w <= 0 || h <= 0) return;
    if (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT) return;
    // Checked once for the whole source, so the index computed in the loop stays within its pixel
    // array.
    size_t need = (size_t)src.width * (size_t)(src.height > 0 ? src.height : 0);
    if (src.width <= 0 || src.height <= 0 || (src.bits == 8 ? src.index.size() : src.rgb.size()) < need) return;
    for (int32_t row = 0; row < h; row++) {
        int32_t syy = sy + row, ay = y + row + dc->oy;
        if (syy < 0 || syy >= src.height || ay < dc->clip[1] || ay >= dc->clip[3]) continue;
        for (int32_t col = 0; col < w; col++) {
            int32_t sxx = sx + col, ax = x + col + dc->ox;
            if (sxx < 0 || sxx >= src.width || ax < dc->clip[0] || ax >= dc->clip[2]) continue;
            size_t si = (size_t)syy * src.width + sxx;
            // Palette indices become colours before the operation, so SRCAND and SRCPAINT combine
            // colours. A black source pixel clears the target under SRCAND and leaves it unchanged
            // under SRCPAINT.
            uint32_t s = (src.bits == 8 ? src.palette[src.index[si]] : src.rgb[si]) & 0xFFFFFF;
            uint32_t& d = dc->px[(size_t)ay * dc->stride + ax];
            if (rop == SRCCOPY) d = s;
            else if (rop == SRCAND) d &= s;
            else d |= s;
        }
    }
}

// Packs the pixels to three bytes each, dropping the top byte, and has libpng encode them in
// memory. px must hold width * height pixels without row padding. If libpng fails in either step,
// plat_EncodePngRgb encodes the same bytes.
std::vector<uint8_t> gdi_EncodePng(const uint32_t* px, int width, int height) {
    std::vector<uint8_t> rgb((size_t)width * height * 3);
    for (size_t i = 0; i < (size_t)width * height; i++) {
        rgb[i * 3] = (uint8_t)(px[i] >> 16);
        rgb[i * 3 + 1] = (uint8_t)(px[i] >> 8);
        rgb[i * 3 + 2] = (uint8_t)px[i];
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With a null buffer this call only works out the size needed; the second call writes the
    // data.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) || size == 0) {
        png_image_free(&image);
        return plat_EncodePngRgb(rgb.data(), width, height);
    }
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return plat_EncodePngRgb(rgb.data(), width, height);
    }
    // The second call stores the number of bytes written in size, and the buffer is cut to that.
    out.resize(size);
    return out;
}
