// Pictures in and out: PCX and BMP reading into 8-bit pixel blocks, PCX
// writing (screenshots and tools), halving in place.
//
// Every size in a file is checked against the file before it is used: a
// picture that its file cannot hold is refused, never read past.
#include "engine/display/image.h"

#include <cstring>
#include <utility>

#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"

// Loads a picture in two passes: the probe reads the header to learn the pixel size, a block of
// that size is allocated, and the file is opened again and decoded into it. The header readers
// fill LoadedImage and the offsets below, which the pixel and palette readers rely on, so a header
// must come first. Saving takes size and palette from LoadedImage, codes the rows through one
// buffer and gathers failed writes in a flag tested at the end. This state is shared, so only one
// picture can be handled at a time.
LoadedImageRecord LoadedImage;

namespace {

// The open file's length, and where a BMP's pixels start.
uint32_t g_file_length = 0;
uint32_t g_bmp_pixels_at = 0;
// The rows coded so far by the writer, and whether a write fell short.
uint32_t g_code_fill = 0;
bool g_write_failed = false;

inline uint32_t rd16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
inline uint32_t rd32(const uint8_t* p) { return rd16(p) | (rd16(p + 2) << 16); }
inline void wr16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

bool open_File(const char* name) {
    int32_t h = file_RawOpenEx(name);
    return h != -1 && h != 0;
}

// Leaves the position at the end of the file; the readers that follow go through read_At, which
// seeks from the start.
bool file_Length() {
    int32_t end = file_SeekEx(0, 2);
    if (end < 0) return false;
    g_file_length = (uint32_t)end;
    return true;
}

// A short read counts as a failure, so a partly filled buffer is not decoded.
bool read_At(uint32_t offset, void* buffer, uint32_t count) {
    if (file_SeekEx((int32_t)offset, 0) != (int32_t)offset) return false;
    return file_ReadEx(buffer, (int32_t)count) == (int32_t)count;
}

bool decode_Header(int32_t format) { return format == 0 ? pcx_ReadPcxHeader() : pcx_ReadBmpHeader(); }

void write_Bytes(const void* data, uint32_t count) {
    if (count && file_Write(data, (int32_t)count) != (int32_t)count) g_write_failed = true;
}

void put_Code(uint8_t* buffer, uint8_t byte) {
    buffer[g_code_fill++] = byte;
    // Emptied as soon as it is full, so a coded row may be longer than the buffer.
    if (g_code_fill == kPcxOutputBuffer) {
        pcx_FlushBuffer(buffer, g_code_fill);
        g_code_fill = 0;
    }
}

}  // namespace

int pal_ClearImagePalette() {
    LoadedImage = LoadedImageRecord{};
    return 0;
}

// ---------------------------------------------------------------------------
// Loading

uint8_t* pcx_LoadImage(const char* name) { return pcx_LoadImageEx(name, 8); }

// The caller owns the returned block and releases it with mem_Free. Null covers an unreadable or
// refused file as well as a lack of memory.
uint8_t* pcx_LoadImageEx(const char* name, uint32_t depth) {
    LoadedImage.wanted_depth = depth;
    uint32_t size = pcx_ProbeImage(name);
    if (!size) return nullptr;
    uint8_t* block = (uint8_t*)mem_Alloc(size, 4, 0, "PCX Image");
    if (!block) {
        plat_MessageBox(SysMgr.main_window, "No Mem", "Pcx loadimage");
        return nullptr;
    }
    if (pcx_ReadImage(name, block) < 0) {
        mem_Free(block);
        return nullptr;
    }
    return block;
}

uint32_t pcx_ProbeImage(const char* name) {
    if (!open_File(name)) return 0;
    int32_t format = pcx_DetectFormat();
    bool ok = format >= 0 && decode_Header(format);
    file_CloseEx();
    return ok ? LoadedImage.size : 0;
}

int32_t pcx_ReadImage(const char* name, uint8_t* destination) {
    // Kept aside because decode_Header overwrites LoadedImage.size with what the file says now.
    uint32_t probed = LoadedImage.size;
    if (!destination || !open_File(name)) return -1;
    int32_t format = pcx_DetectFormat();
    // The file is read again: it must still be the picture the block was
    // made for.
    bool ok = format >= 0 && decode_Header(format) && LoadedImage.size == probed;
    if (ok) ok = format == 0 ? pcx_DecodePcx(destination) : pcx_DecodeBmp(destination);
    file_CloseEx();
    return ok ? (int32_t)LoadedImage.size : -1;
}

// Gives 0 for PCX, 1 for BMP and -1 for anything else, and rewinds the file. Only PCX version 5,
// run-length coded, with 8 bits is accepted.
int32_t pcx_DetectFormat() {
    uint8_t id[4] = {0, 0, 0, 0};
    int32_t got = file_ReadEx(id, 4);
    file_SeekEx(0, 0);
    if (got >= 4 && id[0] == 0x0A && id[1] == 0x05 && id[2] == 0x01 && id[3] == 0x08) return 0;
    if (got >= 2 && id[0] == 'B' && id[1] == 'M') return 1;
    return -1;
}

int pcx_DecodePcx(uint8_t* destination) { return pcx_ReadPcxPixels(destination) && pcx_ReadPcxPalette(); }
int pcx_DecodeBmp(uint8_t* destination) { return pcx_ReadBmpPixels(destination) && pcx_ReadBmpPalette(); }

int pcx_ReadPcxHeader() {
    uint8_t h[kPcxHeaderSize];
    if (!file_Length() || g_file_length < kPcxOverhead + 1 || !read_At(0, h, sizeof h)) return 0;
    // The width is the header's count of bytes per line, so padding at a row's end counts as
    // pixels and the decoded rows lie exactly width bytes apart.
    uint32_t width = rd16(h + 66), ymin = rd16(h + 6), ymax = rd16(h + 10);
    if (width == 0 || ymax < ymin) return 0;
    uint32_t height = ymax - ymin + 1;
    uint64_t size = (uint64_t)width * height;
    // A coded byte gives at most 63 pixels for two bytes: a picture larger
    // than the coded data can make is not whole.
    uint64_t coded = g_file_length - (kPcxOverhead - 1);
    // 63 pixels from two bytes is rounded up to 32 per byte. The shortest file accepted, 898
    // bytes, has coded = 898 - 896 = 2 and so may hold at most 64 pixels.
    if (size > coded * 32) return 0;
    LoadedImage.width = width;
    LoadedImage.height = height;
    // The cast loses nothing: both sides come from 16-bit fields, so the largest product is 65535
    // * 65536, just below 2^32.
    LoadedImage.size = (uint32_t)size;
    LoadedImage.bits_per_pixel = 8;
    return 1;
}

int pcx_ReadPcxPixels(uint8_t* destination) {
    // The coded data and the palette marker lie between header and palette.
    uint32_t coded = g_file_length - (kPcxOverhead - 1);
    uint8_t* scratch = (uint8_t*)mem_AllocNoName(coded, 4, 0);
    if (!scratch) return 0;
    bool ok = read_At(kPcxHeaderSize, scratch, coded) &&
              pcx_UnpackRle(scratch, coded, destination, LoadedImage.size) == LoadedImage.size;
    mem_Free(scratch);
    return ok;
}

int pcx_ReadPcxPalette() { return read_At(g_file_length - 768, LoadedImage.palette, 768); }

// Bytes below 0xC0 are pixels; the others carry a run length in their low six bits, so C5 20 gives
// five pixels of 20. Row ends are not looked at, so a run may cross them.
uint32_t pcx_UnpackRle(const uint8_t* source, uint32_t source_size, uint8_t* destination, uint32_t count) {
    uint32_t out = 0, in = 0;
    while (out < count && in < source_size) {
        uint8_t b = source[in++];
        if (b < 0xC0) {
            destination[out++] = b;
            continue;
        }
        if (in >= source_size) break;  // a run code without its byte
        uint8_t v = source[in++];
        uint32_t n = b - 0xC0u;
        // A run longer than the room left is cut, which keeps the write inside the destination.
        if (n > count - out) n = count - out;
        std::memset(destination + out, v, n);
        out += n;
    }
    return out;
}

// Reads the 40-byte info header that follows the 14-byte file header. Negative heights, which mark
// rows stored top-down, are refused, because pcx_ReadBmpPixels flips the rows.
int pcx_ReadBmpHeader() {
    uint8_t h[40];
    if (!file_Length() || g_file_length < 54 || !read_At(14, h, sizeof h)) return 0;
    int32_t width = (int32_t)rd32(h + 4), height = (int32_t)rd32(h + 8);
    uint32_t bits = rd16(h + 14), compression = rd32(h + 16), colours = rd32(h + 32);
    if (width <= 0 || height <= 0 || compression != 0) return 0;
    if (bits != 1 && bits != 4 && bits != 8) return 0;
    if (colours == 0) colours = 256;
    if (colours > 256) return 0;
    if (((uint64_t)width * bits) % 8 != 0) return 0;  // rows of whole bytes only
    uint32_t depth = bits < 8 ? bits : LoadedImage.wanted_depth;
    uint64_t size = (uint64_t)width * (uint64_t)height * depth / 8;
    // The pixels are taken to start right after the palette: with 256 colours that is 54 + 1024 =
    // 1078.
    uint32_t pixels_at = 54 + 4 * colours;
    if (size == 0 || pixels_at > g_file_length || size > g_file_length - pixels_at) return 0;
    LoadedImage.width = (uint32_t)width;
    LoadedImage.height = (uint32_t)height;
    LoadedImage.colours = colours;
    LoadedImage.bits_per_pixel = bits;
    LoadedImage.size = (uint32_t)size;
    // pcx_FlipRows gets its row length from wanted_depth, so this must match the packed rows: 320
    // pixels of 4 bits make 160 bytes.
    if (bits < 8) LoadedImage.wanted_depth = bits;  // delivered packed as stored
    g_bmp_pixels_at = pixels_at;
    return 1;
}

int pcx_ReadBmpPixels(uint8_t* destination) {
    if (!read_At(g_bmp_pixels_at, destination, LoadedImage.size)) return 0;
    pcx_FlipRows(destination);
    return 1;
}

int pcx_ReadBmpPalette() {
    uint8_t* quads = (uint8_t*)mem_AllocNoName(1024, 4, 0);
    if (!quads) return 0;
    uint32_t n = LoadedImage.colours > 256 ? 256 : LoadedImage.colours;
    bool ok = read_At(54, quads, 4 * n);
    if (ok) {
        // Cleared only after a successful read, so a failure leaves the old palette in place.
        // Entries past the file's colour count become black, and the stored blue, green, red order
        // is turned into RGB.
        std::memset(LoadedImage.palette, 0, sizeof LoadedImage.palette);
        for (uint32_t i = 0; i < n; i++) {
            LoadedImage.palette[i * 3] = quads[i * 4 + 2];
            LoadedImage.palette[i * 3 + 1] = quads[i * 4 + 1];
            LoadedImage.palette[i * 3 + 2] = quads[i * 4];
        }
    }
    mem_Free(quads);
    return ok;
}

// Swaps rows from the outside in; with five rows 0 and 4, then 1 and 3 change places, and row 2
// stays.
void pcx_FlipRows(uint8_t* pixels) {
    size_t row = (size_t)LoadedImage.width * LoadedImage.wanted_depth / 8;
    uint32_t h = LoadedImage.height;
    for (uint32_t y = 0; y < h / 2; y++)
        std::swap_ranges(pixels + y * row, pixels + (y + 1) * row, pixels + (size_t)(h - 1 - y) * row);
}

// Keeps the upper left pixel of every 2x2 group, so 5x5 becomes 2x2 and the odd row and column are
// dropped. It works in place because the read position is never behind the write position. Pixels
// must be one byte each.
void pcx_HalveImage(uint8_t* pixels) {
    uint32_t w = LoadedImage.width, h = LoadedImage.height;
    uint32_t ow = w / 2;
    for (uint32_t y = 0; y < h / 2; y++)
        for (uint32_t x = 0; x < ow; x++) pixels[(size_t)y * ow + x] = pixels[(size_t)(2 * y) * w + 2 * x];
    LoadedImage.width = ow;
    LoadedImage.height = h / 2;
}

// ---------------------------------------------------------------------------
// Writing

int pcx_SaveImage(const char* name, const uint8_t* pixels) {
    // LoadedImage must already hold the width, height and palette that belong to these pixels.
    if (file_Create(name) == -1) return -1;
    g_write_failed = false;
    uint8_t header[kPcxHeaderSize];
    pcx_MakeHeader(header);
    write_Bytes(header, sizeof header);
    pcx_WritePixels(pixels);
    pcx_WritePalette();
    file_Close();
    // Write errors are looked at only here, after the file is closed, so the steps above run to
    // the end even when one of them fails.
    return g_write_failed ? -1 : 0;
}

// The first four bytes are the ones pcx_DetectFormat looks for. The origin stays 0 from the
// memset, so a height of 480 is stored as a last row of 479 and read back as 480.
void pcx_MakeHeader(uint8_t h[kPcxHeaderSize]) {
    std::memset(h, 0, kPcxHeaderSize);
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    wr16(h + 8, LoadedImage.width - 1);
    wr16(h + 10, LoadedImage.height - 1);
    h[65] = 1;
    wr16(h + 66, LoadedImage.width);
    wr16(h + 68, 1);
    wr16(h + 70, 12);
    wr16(h + 72, 10);
}

void pcx_WritePixels(const uint8_t* pixels) {
    uint8_t* buffer = (uint8_t*)mem_AllocNoName(kPcxOutputBuffer, 4, 0);
    if (!buffer) {
        g_write_failed = true;
        return;
    }
    for (uint32_t y = 0; y < LoadedImage.height; y++)
        pcx_EncodeRow(pixels + (size_t)y * LoadedImage.width, LoadedImage.width, buffer);
    mem_Free(buffer);
}

void pcx_EncodeRow(const uint8_t* row, uint32_t width, uint8_t* buffer) {
    g_code_fill = 0;
    if (width == 0) return;
    uint8_t run = row[0];
    uint32_t len = 1;
    for (uint32_t x = 1; x < width; x++) {
        uint8_t b = row[x];
        // A run length has six bits, so 63 is the longest run: 100 equal pixels v become FF v E5
        // v, that is 63 and 37.
        if (b == run && len < 63) {
            len++;
            continue;
        }
        // Emit the run so far: a single byte below 0xC0 stands for itself.
        if (len == 1 && run < 0xC0) {
            put_Code(buffer, run);
        } else {
            // A single pixel of 0xC0 or more also needs a count, or the reader would take it for a
            // run length: 200 is written as C1 C8.
            put_Code(buffer, (uint8_t)(0xC0 | len));
            put_Code(buffer, run);
        }
        run = b;
        len = 1;
    }
    // The row's last run is always counted.
    put_Code(buffer, (uint8_t)(0xC0 | len));
    put_Code(buffer, run);
    pcx_FlushBuffer(buffer, g_code_fill);
    g_code_fill = 0;
}

void pcx_FlushBuffer(const uint8_t* buffer, uint32_t fill) { write_Bytes(buffer, fill); }

// Must be the last thing written, since pcx_ReadPcxPalette finds the palette by counting 768 bytes
// back from the end of the file.
void pcx_WritePalette() {
    uint8_t marker = 12;
    write_Bytes(&marker, 1);
    write_Bytes(LoadedImage.palette, 768);
}
