// Pictures for the browser: PCX decoding and the picture cache.
#include "lobby/image.h"

#include <cstring>
#include <vector>

#include "lobby/http.h"

// Turns picture names from a page into cached bitmap pairs, a picture and its transparency mask,
// and draws them. Image_Get looks a name up in the cache and otherwise loads the file through
// Url_Load, decodes it with Pcx_Decode and stores it in the next free slot. The slot's index is
// the caller's handle for Image_Entry, and it holds until Image_Reset empties the cache. Images
// keeps the slot count and the bytes in use, and both are limited.
ImageCache Images;

namespace {

ImageEntry g_entries[IMAGE_CACHE_MAX];
uint8_t g_file[HTTP_PAGE_SIZE];  // the picture file being decoded

// Low byte first: the bytes 0x3F 0x01 give 319.
uint16_t u16_at(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

uint8_t upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? (uint8_t)(c - 'a' + 'A') : c; }

// Where the upper-case form of name contains ext, or -1.
int32_t find_upper(const char* name, const char* ext) {
    // Only name is folded to upper case, so ext must already be given that way.
    size_t n = std::strlen(name), e = std::strlen(ext);
    for (size_t i = 0; i + e <= n; ++i) {
        size_t k = 0;
        while (k < e && upper((uint8_t)name[i + k]) == (uint8_t)ext[k]) ++k;
        if (k == e) return (int32_t)i;
    }
    return -1;
}

// The part of a name after its last "/" or "\", when it can name a file
// in the current folder.
const char* base_name(const char* name) {
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    // A name ending in a separator leaves nothing to open; null makes Image_Get skip the local
    // try.
    if (!*base || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) return nullptr;
    for (const char* p = base; *p; ++p)
        if ((uint8_t)*p < 0x20 || *p == ':') return nullptr;
    return base;
}

}  // namespace

uint32_t Pcx_Unpack(const uint8_t* source, uint32_t source_length, uint8_t* destination, uint32_t count) {
    uint32_t in = 0, out = 0;
    while (out < count && in < source_length) {
        uint8_t b = source[in++];
        // Bytes from 192 up hold a run length, and the next byte is the value: 0xC5 0x07 writes
        // five bytes of 7. A pixel value of 192 or more must therefore be stored as a run, such as
        // 0xC1 0xC8.
        if (b >= 192) {
            uint32_t run = b - 192u;
            if (in >= source_length) break;
            uint8_t v = source[in++];
            // A run that goes past the end is clipped, so damaged data cannot write beyond count.
            if (run > count - out) run = count - out;
            std::memset(destination + out, v, run);
            out += run;
        } else {
            destination[out++] = b;
        }
    }
    // Data that ends early leaves colour 0, which Pcx_Decode turns into transparent pixels.
    if (out < count) std::memset(destination + out, 0, count - out);
    return in;
}

bool Pcx_Decode(const uint8_t* file, uint32_t length, PlatBitmap* picture, PlatBitmap* mask) {
    constexpr uint32_t kHeader = 128, kPalette = 768;
    if (!file || length < kHeader + kPalette) return false;
    if (file[0] != 10 || file[1] != 5 || file[3] != 8) return false;
    uint16_t xmin = u16_at(file + 4), ymin = u16_at(file + 6), xmax = u16_at(file + 8), ymax = u16_at(file + 10);
    if (xmax < xmin || ymax < ymin) return false;
    // The bounds are inclusive: 0 to 319 is a width of 320.
    int32_t w = xmax - xmin + 1, h = ymax - ymin + 1;
    if (w > IMAGE_SIDE_MAX || h > IMAGE_SIDE_MAX) return false;
    uint32_t bpl = u16_at(file + 66);
    // Stored rows may be padded beyond the width, but not shorter, or the pixel loop would read
    // into the next row. The upper limit bounds the allocation.
    if (bpl < (uint32_t)w || bpl > 2u * IMAGE_SIDE_MAX) return false;

    std::vector<uint8_t> pixels((size_t)bpl * (size_t)h);
    // The rows are unpacked as one stream, so a run may cross from one row into the next.
    Pcx_Unpack(file + kHeader, length - kHeader - kPalette, pixels.data(), (uint32_t)pixels.size());
    const uint8_t* pal = file + length - kPalette;

    *picture = plat_MakeBitmap32(w, h);
    *mask = plat_MakeBitmap32(w, h);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = pixels.data() + (size_t)y * bpl;
        for (int32_t x = 0; x < w; ++x) {
            uint8_t i = row[x];
            size_t at = (size_t)y * (size_t)w + (size_t)x;
            // Colour 0 is transparent whatever its palette entry says: black in the picture and
            // white in the mask. Other pixels are black in the mask.
            if (i == 0) {
                picture->rgb[at] = 0;
                mask->rgb[at] = 0xFFFFFF;
            } else {
                picture->rgb[at] = ((uint32_t)pal[i * 3] << 16) | ((uint32_t)pal[i * 3 + 1] << 8) | pal[i * 3 + 2];
                mask->rgb[at] = 0;
            }
        }
    }
    return true;
}

int32_t Image_Get(PlatDC* device, const char* name) {
    (void)device;
    if (!name || !*name || std::strlen(name) > IMAGE_NAME_MAX) return -1;
    if (!Images.entries) Images.entries = g_entries;
    // Names are matched as the page wrote them, before the ending is changed; "a.gif" and "A.GIF"
    // take separate slots.
    for (int32_t i = 0; i < Images.count; ++i)
        if (std::strcmp(Images.entries[i].name, name) == 0) return i;
    if (Images.count >= IMAGE_CACHE_MAX) return -1;

    // Only PCX pictures are read: other endings are asked for as ".pcx".
    char changed[IMAGE_NAME_MAX + 1];
    std::memcpy(changed, name, std::strlen(name) + 1);
    for (const char* ext : {".GIF", ".JPG", ".PNG"}) {
        int32_t at = find_upper(changed, ext);
        if (at >= 0) {
            // The new ending has the same length, so it is written in place: "logo.gif" matches at
            // 4 and becomes "logo.pcx".
            std::memcpy(changed + at + 1, "pcx", 3);
            break;
        }
    }

    // First the current folder, then wherever the page's links lead.
    uint32_t size = 0;
    int32_t code = -1;
    if (const char* base = base_name(changed)) {
        char local[IMAGE_NAME_MAX + 8];
        std::memcpy(local, "FILE://", 7);
        std::memcpy(local + 7, base, std::strlen(base) + 1);
        // Fresh bases make this a local load even when the page came over HTTP, whose own bases
        // would refuse it.
        UrlBases here;
        Url_ResetBases(&here);
        size = sizeof g_file;
        code = Url_Load(&here, local, false, g_file, &size, 0, nullptr);
    }
    if (code != HTTP_OK) {
        // The failed try left size at 0, so the capacity must be set again.
        size = sizeof g_file;
        code = Url_Load(&PageBases, changed, false, g_file, &size, 0, nullptr);
    }
    // A picture cut off at the buffer's end cannot be decoded whole.
    if (code != HTTP_OK || Http.truncated) return -1;

    ImageEntry& e = Images.entries[Images.count];
    PlatBitmap picture, mask;
    // Decoded into temporaries, so a failure leaves the slot free. Failures are not remembered,
    // and the next request for the name loads again.
    if (!Pcx_Decode(g_file, size, &picture, &mask)) return -1;
    // Picture and mask take 4 bytes a pixel each: 100 by 50 counts as 40000 bytes.
    uint64_t bytes = (uint64_t)picture.width * (uint64_t)picture.height * 8u;
    if (Images.bytes + bytes > IMAGE_CACHE_BYTES) return -1;
    e.picture = std::move(picture);
    e.mask = std::move(mask);
    std::memcpy(e.name, name, std::strlen(name) + 1);
    Images.bytes += bytes;
    // Raising the count last makes the entry visible only once it is complete.
    return Images.count++;
}

const ImageEntry* Image_Entry(int32_t index) {
    if (!Images.entries || index < 0 || index >= Images.count) return nullptr;
    return &Images.entries[index];
}

void Image_Draw(PlatDC* device, const PlatBitmap& bitmap, int32_t x, int32_t y, uint32_t rop) {
    if (!device || bitmap.width <= 0 || bitmap.height <= 0) return;
    plat_BitBlt(device, x, y, bitmap.width, bitmap.height, bitmap, 0, 0, rop);
}

// Indexes and entry pointers handed out earlier no longer stand for their pictures after this.
void Image_Reset() {
    for (int32_t i = 0; i < IMAGE_CACHE_MAX; ++i) {
        g_entries[i].picture = PlatBitmap{};
        g_entries[i].mask = PlatBitmap{};
        g_entries[i].name[0] = 0;
    }
    Images.entries = g_entries;
    Images.count = 0;
    Images.bytes = 0;
}
