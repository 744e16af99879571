// The screen services both backends share: the picture conversion, the
// doubling of 320-wide pictures, the planar VGA memory, the headless mode
// list and the vertical-blank wait.
#include "platform/plat_display.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/plat_local.h"
#include "platform/plat_sdl_local.h"

namespace {

// Mode state of the one screen. The modes list is consulted by the headless backend alone, while
// fullscreen follows plat_ScreenSetMode and plat_ScreenRestoreDesktop on both backends.
struct ScreenState {
    bool fullscreen = false;
    std::vector<PlatScreenMode> modes = {{640, 480, false}, {320, 240, true}};
    uint32_t vblank_waits = 0;
};

ScreenState& Scr() {
    static ScreenState s;
    return s;
}

// Registers and memory behind the plat_Vga calls. The two index fields remember which register the
// last index-port write selected, because the data-port write that follows carries only a value.
struct VgaState {
    uint8_t planes[4][65536] = {};
    uint8_t map_mask = 0x0F;
    uint8_t seq_index = 0;
    uint8_t crtc_index = 0;
    uint8_t start_high = 0, start_low = 0;
    uint8_t colours[768] = {};
    PlatHandle hwnd = 0;
    // Set once a page has been presented; until then a colour load only stores the colours.
    bool shown = false;
};

VgaState& Vga() {
    // Allocated on first use and never freed, so the reference stays valid even while static
    // objects are destroyed at exit.
    static VgaState* v = new VgaState();
    return *v;
}

constexpr int kPlanarWidth = 320, kPlanarHeight = 240, kPlanarRowBytes = kPlanarWidth / 4;

// Reads the picture at the start address out of the planes and shows it.
void vga_Show() {
    VgaState& v = Vga();
    static uint8_t chunky[kPlanarWidth * kPlanarHeight];
    // With a start address of 0x4B00, pixel (5, 1) comes from plane 5 & 3 = 1 at 0x4B00 + 80 + 1 =
    // 0x4B51. The 0xFFFF mask lets a page that runs past the end of a plane continue at offset 0.
    uint32_t start = plat_VgaStartAddress();
    for (int y = 0; y < kPlanarHeight; y++)
        for (int x = 0; x < kPlanarWidth; x++)
            chunky[y * kPlanarWidth + x] = v.planes[x & 3][(start + (uint32_t)(y * kPlanarRowBytes + (x >> 2))) & 0xFFFF];
    v.shown = true;
    plat_PresentScreen(v.hwnd, chunky, kPlanarWidth, kPlanarHeight, kPlanarWidth, v.colours);
}

}  // namespace

bool plat_ScreenAvailable() {
    if (plat_Backend() == PlatBackendKind::Headless) return true;
    return plat_SdlScreenAvailable();
}

bool plat_ScreenSetMode(PlatHandle hwnd, int width, int height, bool* planar) {
    ScreenState& s = Scr();
    bool found = false, is_planar = false;
    if (plat_Backend() == PlatBackendKind::Headless) {
        // The search runs on after a match, so if a size is listed twice the last entry decides
        // whether it is planar.
        for (const PlatScreenMode& m : s.modes)
            if (m.width == width && m.height == height) {
                found = true;
                is_planar = m.planar;
            }
    } else {
        // The desktop's own mode shows any of the game's picture sizes;
        // 320x240 is the planar mode.
        found = (width == 640 && height == 480) || (width == 320 && height == 240);
        is_planar = width == 320 && height == 240;
        // Full screen is tried only for a known size, so an unsupported request leaves the window
        // as it was.
        if (found && !plat_SdlSetFullscreen(hwnd, true)) found = false;
    }
    // On failure neither *planar nor the fullscreen flag is touched.
    if (!found) return false;
    s.fullscreen = true;
    if (planar) *planar = is_planar;
    return true;
}

void plat_ScreenRestoreDesktop(PlatHandle hwnd) {
    if (plat_Backend() == PlatBackendKind::Sdl) plat_SdlSetFullscreen(hwnd, false);
    Scr().fullscreen = false;
}

bool plat_ScreenIsFullscreen() { return Scr().fullscreen; }

uint32_t plat_ScreenRefreshRate() {
    uint32_t hz = plat_Backend() == PlatBackendKind::Sdl ? plat_SdlRefreshRate() : 60;
    // A rate of 0 must not get out: the vertical-blank wait divides by it.
    return hz ? hz : 60;
}

void plat_ScreenWaitVerticalBlank() {
    Scr().vblank_waits++;
    // Blanks come at whole multiples of the refresh period since start.
    uint64_t hz = plat_ScreenRefreshRate();
    uint64_t now = plat_TimeGetTime();
    // At 60 Hz and now = 100, k is 6 + 1 = 7 and the blank falls at 7000 / 60 rounded up, 117. The
    // + 1 also makes a caller standing exactly on a blank wait for the following one.
    uint64_t k = now * hz / 1000 + 1;                // the next blank's number
    uint64_t next_blank = (k * 1000 + hz - 1) / hz;  // its time, rounded up
    plat_AdvanceClock((uint32_t)(next_blank - now));  // the fast clock jumps there
    // The time is read again because the advance may already have reached the blank. The
    // comparison then skips the sleep and keeps the unsigned difference from wrapping.
    uint64_t after = plat_TimeGetTime();
    if (after < next_blank) std::this_thread::sleep_for(std::chrono::milliseconds(next_blank - after));
}

void plat_ScreenSetModes(const std::vector<PlatScreenMode>& modes) { Scr().modes = modes; }
uint32_t plat_ScreenVerticalBlankCount() { return Scr().vblank_waits; }

// ---------------------------------------------------------------------------

void plat_MakeColourTable(const uint8_t* p, uint32_t lut[256]) {
    for (int i = 0; i < 256; i++)
        lut[i] = 0xFF000000u | ((uint32_t)p[i * 3] << 16) | ((uint32_t)p[i * 3 + 1] << 8) | p[i * 3 + 2];
}

void plat_ConvertFrame(const uint8_t* src, int width, int height, int src_pitch, const uint32_t lut[256],
                       uint32_t* dst, int dst_pitch) {
    for (int y = 0; y < height; y++) {
        const uint8_t* s = src + (size_t)y * src_pitch;
        uint32_t* d = dst + (size_t)y * dst_pitch;
        // Declared outside both loops so that the second finishes what the first leaves: a width
        // of 322 takes 80 steps of four, then two single pixels.
        int x = 0;
        // Four pixels a step from one 32-bit load.
        for (; x + 4 <= width; x += 4) {
            uint32_t q;
            // memcpy allows a load from any alignment. The shifts below treat the low byte as the
            // leftmost pixel, which is little-endian order.
            std::memcpy(&q, s + x, 4);
            d[x] = lut[q & 0xFF];
            d[x + 1] = lut[(q >> 8) & 0xFF];
            d[x + 2] = lut[(q >> 16) & 0xFF];
            d[x + 3] = lut[q >> 24];
        }
        for (; x < width; x++) d[x] = lut[s[x]];
    }
}

void plat_ConvertFrameDoubled(const uint8_t* src, int width, int height, int src_pitch, const uint32_t lut[256],
                              uint32_t* dst, int dst_pitch) {
    for (int y = 0; y < height; y++) {
        const uint8_t* s = src + (size_t)y * src_pitch;
        // dst_pitch counts pixels, not bytes, and must be at least 2 * width; dst needs room for 2
        // * height rows.
        uint32_t* d0 = dst + (size_t)(2 * y) * dst_pitch;
        uint32_t* d1 = d0 + dst_pitch;
        for (int x = 0; x < width; x++) {
            uint32_t c = lut[s[x]];
            d0[2 * x] = d0[2 * x + 1] = c;
            d1[2 * x] = d1[2 * x + 1] = c;
        }
    }
}

void plat_PresentScreen(PlatHandle hwnd, const uint8_t* pixels, int width, int height, int pitch,
                        const uint8_t* palette_rgb) {
    if (!pixels || width <= 0 || height <= 0 || pitch < width) return;
    if (width > 320) {
        plat_PresentFrame(hwnd, pixels, width, height, pitch, palette_rgb);
        return;
    }
    // A 320-wide picture fills the 640x480 client area: each pixel 2x2.
    static std::vector<uint8_t> doubled;
    // Both sides double, hence the factor 4: 320x240 becomes 307200 bytes, exactly 640x480. The
    // static vector keeps its storage from one picture to the next.
    doubled.assign((size_t)width * height * 4, 0);
    for (int y = 0; y < height; y++) {
        const uint8_t* s = pixels + (size_t)y * pitch;
        uint8_t* d0 = &doubled[(size_t)(2 * y) * (2 * width)];
        uint8_t* d1 = d0 + 2 * width;
        for (int x = 0; x < width; x++) d0[2 * x] = d0[2 * x + 1] = d1[2 * x] = d1[2 * x + 1] = s[x];
    }
    plat_PresentFrame(hwnd, doubled.data(), 2 * width, 2 * height, 2 * width, palette_rgb);
}

void plat_PresentPalette(PlatHandle hwnd, const uint8_t* palette_rgb) {
    const PlatFrame& f = plat_LastFrame();
    if (f.width <= 0 || f.height <= 0 || !palette_rgb) return;
    // Works on a copy, so the pixels being presented do not alias the stored last frame that f
    // refers to.
    std::vector<uint8_t> pixels = f.pixels;
    plat_PresentFrame(hwnd, pixels.data(), f.width, f.height, f.width, palette_rgb);
}

// ---------------------------------------------------------------------------

void plat_VgaOut(uint16_t port, uint8_t value) {
    VgaState& v = Vga();
    switch (port) {
    case 0x3C4: v.seq_index = value; break;
    case 0x3C5:
        // Bit p enables plane p; writes to other sequencer registers are ignored.
        if (v.seq_index == 2) v.map_mask = value & 0x0F;
        break;
    case 0x3D4: v.crtc_index = value; break;
    case 0x3D5:
        // The high byte alone shows nothing, so it has to be written first: 0x4B to register 0x0C,
        // then 0x00 to 0x0D, shows the page at 0x4B00. In the other order the picture would be
        // drawn with the old high byte.
        if (v.crtc_index == 0x0C) v.start_high = value;
        else if (v.crtc_index == 0x0D) {
            // The low byte completes the new start address: that page shows.
            v.start_low = value;
            vga_Show();
        }
        break;
    default: break;
    }
}

void plat_VgaWrite(uint32_t offset, const uint8_t* src, uint32_t count) {
    VgaState& v = Vga();
    for (int p = 0; p < 4; p++) {
        if (!(v.map_mask & (1 << p))) continue;
        // Each selected plane receives the same bytes, so with mask 0x0F one byte sets four
        // neighbouring pixels. Offsets wrap at 64 KB.
        for (uint32_t i = 0; i < count; i++) v.planes[p][(offset + i) & 0xFFFF] = src[i];
    }
}

void plat_VgaSetColours(const uint8_t* palette_rgb) {
    VgaState& v = Vga();
    std::memcpy(v.colours, palette_rgb, 768);
    if (v.shown) vga_Show();
}

void plat_VgaReset(PlatHandle hwnd) {
    VgaState& v = Vga();
    // The colours survive a reset. Since shown is cleared below, nothing is presented again until
    // a new start address is completed.
    std::memset(v.planes, 0, sizeof v.planes);
    v.map_mask = 0x0F;
    v.seq_index = v.crtc_index = 0;
    v.start_high = v.start_low = 0;
    v.hwnd = hwnd;
    v.shown = false;
}

uint32_t plat_VgaStartAddress() { return ((uint32_t)Vga().start_high << 8) | Vga().start_low; }
