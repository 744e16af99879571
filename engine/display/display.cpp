// The display: modes full screen or in the window, the surfaces the game
// draws into, the present routines and the screen palette.
//
// Full screen, the primary surface is what the screen shows: whatever is
// blitted, flipped or written into it is shown through the platform with the
// full-screen palette. The 320x240 planar mode shows what the planar present
// writes into the platform's VGA memory. In the window the frame buffer is
// shown through the colour table of dib_info, stretched to the 640x480
// client area.
#include "engine/display/display.h"

#include <cstdlib>
#include <cstring>

#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "platform/plat_display.h"

DisplayState Display;

namespace {

// The identity palette handed to the desktop: entry 0 black, a grey ramp,
// entry 255 white. The desktop is true colour, so it is kept and never shown.
DisplayPaletteEntry g_gdi_entries[256];
// The changeable entries of the desktop's system palette.
DisplayPaletteEntry g_system_entries[256];

// The logical palette as the desktop takes it: version, count, entries.
struct LogicalPalette {
    uint16_t version;
    uint16_t count;
    DisplayPaletteEntry entries[256];
};

constexpr uint32_t kPlanarPage = 19200;  // one 320x240 page: 80 bytes x 240 rows a plane

DisplaySurface* surface_Create(uint32_t width, uint32_t height) {
    if (!width || !height) return nullptr;
    DisplaySurface* s = (DisplaySurface*)std::calloc(1, sizeof(DisplaySurface));
    if (!s) return nullptr;
    s->pixels = (uint8_t*)std::calloc((size_t)width * height, 1);
    if (!s->pixels) {
        std::free(s);
        return nullptr;
    }
    s->width = width;
    s->height = height;
    s->pitch = width;
    return s;
}

void surface_Release(DisplaySurface*& s) {
    if (!s) return;
    std::free(s->pixels);
    std::free(s);
    s = nullptr;
}

// The primary and its flip chain go together.
void release_Surfaces() {
    surface_Release(Display.primary);
    surface_Release(Display.back_buffer);
    surface_Release(Display.render);
}

void entries_ToRgb(const DisplayPaletteEntry* e, uint8_t rgb[768]) {
    for (int i = 0; i < 256; i++) {
        rgb[i * 3] = e[i].red;
        rgb[i * 3 + 1] = e[i].green;
        rgb[i * 3 + 2] = e[i].blue;
    }
}

// What the screen shows full screen: the primary with the full-screen palette.
void show_Primary() {
    if (!Display.primary || Display.modex) return;
    uint8_t rgb[768];
    entries_ToRgb(Display.dd_palette_entries, rgb);
    plat_PresentScreen(SysMgr.main_window, Display.primary->pixels, (int)Display.width, (int)Display.height,
                       (int)Display.primary->pitch, rgb);
}

void copy_Rect(const DisplaySurface* from, const DisplayRect& src, DisplaySurface* to, const DisplayRect& dst) {
    int32_t w = src.right - src.left, h = src.bottom - src.top;
    if (w != dst.right - dst.left || h != dst.bottom - dst.top || w <= 0 || h <= 0) return;
    if ((uint32_t)src.right > from->width || (uint32_t)src.bottom > from->height || (uint32_t)dst.right > to->width ||
        (uint32_t)dst.bottom > to->height || src.left < 0 || src.top < 0 || dst.left < 0 || dst.top < 0)
        return;
    for (int32_t y = 0; y < h; y++)
        std::memcpy(to->pixels + (size_t)(dst.top + y) * to->pitch + dst.left,
                    from->pixels + (size_t)(src.top + y) * from->pitch + src.left, (size_t)w);
}

int create_FullScreen() {
    DisplayState& d = Display;
    release_Surfaces();
    // The old surfaces are gone: nothing may be locked or presented until
    // a mode is set again.
    d.ready = 0;
    // Exclusive from here on, so that a later windowed mode gives the
    // desktop its own mode back even when this one fails.
    d.exclusive = 1;
    bool planar = false;
    if (!plat_ScreenSetMode(SysMgr.main_window, (int)d.width, (int)d.height, &planar)) return -1;

    d.primary = surface_Create(d.width, d.height);
    d.modex = planar ? 1 : 0;
    d.render = surface_Create(d.surface_width, d.surface_height);
    if (d.page_flipping && !d.modex) d.back_buffer = surface_Create(d.width, d.height);
    if (!d.dd_palette) {
        std::memcpy(d.dd_palette_entries, d.entries, sizeof d.entries);
        d.dd_palette = 1;
    }
    d.dest_rect = d.source_rect = DisplayRect{0, 0, (int32_t)d.width, (int32_t)d.height};
    if (d.frame_buffer) {
        mem_SysFree(d.frame_buffer);
        d.frame_buffer = nullptr;
    }
    sys_CaptureMouse();
    if (d.width == 320 && d.height == 240 && d.modex) {
        d.present = display_PresentModeX;
        d.modex_page = 0;
        plat_VgaReset(SysMgr.main_window);
        uint8_t rgb[768];
        entries_ToRgb(d.dd_palette_entries, rgb);
        plat_VgaSetColours(rgb);
    } else {
        d.present = display_PresentBlit;
    }
    return 0;
}

void create_Windowed() {
    DisplayState& d = Display;
    if (!d.was_windowed && d.exclusive) {
        plat_ScreenRestoreDesktop(SysMgr.main_window);
        release_Surfaces();
        d.exclusive = 0;
        const int32_t* r = SysMgr.window_rect;
        plat_MoveWindow(SysMgr.main_window, r[0], r[1], r[2] - r[0], r[3] - r[1]);
    }
    d.primary_pitch = d.width;
    DisplayBitmapHeader& h = d.dib_info.header;
    h.size = 40;
    h.width = (int32_t)d.width;
    h.height = -(int32_t)d.height;
    h.planes = 1;
    h.bit_count = (uint16_t)d.bits_per_pixel;
    h.compression = 0;
    h.image_size = d.width * d.height;
    h.x_pels_per_meter = h.y_pels_per_meter = 0;
    h.colours_used = 0;
    h.colours_important = 256;
    if (d.frame_buffer) mem_SysFree(d.frame_buffer);
    // The present reads width x height pixels, so the buffer holds at least
    // that even when a caller asks for a smaller surface.
    uint32_t w = d.surface_width > d.width ? d.surface_width : d.width;
    uint32_t hgt = d.surface_height > d.height ? d.surface_height : d.height;
    d.frame_buffer = (uint8_t*)mem_SysAllocNamed((d.bits_per_pixel / 8) * w * hgt, "Windowed OTW");
    if (d.frame_buffer) std::memset(d.frame_buffer, 0, (size_t)(d.bits_per_pixel / 8) * w * hgt);
    d.present = display_PresentWindowed;
    display_SetNoStaticPalette();
    sys_ReleaseMouse();
}

void load_Entries(const uint8_t* rgb, int32_t level) {
    DisplayState& d = Display;
    for (int i = 1; i <= 254; i++) {
        uint8_t r = (uint8_t)((rgb[i * 3] * level) >> 8);
        uint8_t g = (uint8_t)((rgb[i * 3 + 1] * level) >> 8);
        uint8_t b = (uint8_t)((rgb[i * 3 + 2] * level) >> 8);
        d.entries[i] = DisplayPaletteEntry{r, g, b, PC_RESERVED};
        d.dib_info.colours[i] = DisplayRgbQuad{b, g, r, 0};
    }
    d.entries[255] = DisplayPaletteEntry{255, 255, 255, 0};
    d.dib_info.colours[255] = DisplayRgbQuad{255, 255, 255, 0};
    if (d.gdi_palette) std::memcpy(&g_gdi_entries[1], &d.entries[1], 255 * sizeof(DisplayPaletteEntry));
}

// The fallback of a 320-wide full-screen mode the screen does not have.
int set_ModeWithFallback(int32_t width, int32_t height, int32_t sw, int32_t sh, int32_t fallback_sw,
                         int32_t fallback_sh) {
    int r = display_CreateMode(width, height, sw, sh);
    if (r == -1 && width == 320 && !Display.windowed && Display.allow_doubling) {
        r = display_CreateMode(640, 480, fallback_sw, fallback_sh);
        if (r == 0) display_UsePixelDoubling();
    }
    return r;
}

}  // namespace

int display_Init() {
    DisplayState& d = Display;
    d.width = d.height = d.surface_width = d.surface_height = 0;
    d.windowed = d.page_flipping = d.allow_doubling = d.modex = 0;
    d.modex_page = 0;
    d.primary_pitch = 0;
    d.dest_rect = d.source_rect = DisplayRect{0, 0, 0, 0};
    d.ready = 0;
    d.present = nullptr;
    d.pre_present_hook = d.post_present_hook = nullptr;
    if (!plat_ScreenAvailable()) {
        plat_MessageBox(SysMgr.main_window,
                        "Unable to initiate DirectDraw\n\nPlease make sure you DirectDraw was successfully installed "
                        "on this system.",
                        "Hexmarrow");
        sys_FatalExit();
    }
    d.ddraw = 1;
    display_ClearSystemPalette();
    display_CreateIdentityPalette(SysMgr.main_window);
    d.allow_doubling = 1;
    d.bits_per_pixel = 8;
    return 0;
}

void display_ClearSystemPalette() {
    LogicalPalette pal;
    pal.version = 0x300;
    pal.count = 256;
    for (DisplayPaletteEntry& e : pal.entries) e = DisplayPaletteEntry{0, 0, 0, PC_NOCOLLAPSE};
    // Realized in the foreground on the screen: every changeable entry black.
    std::memcpy(g_system_entries, pal.entries, sizeof g_system_entries);
}

void display_CreateIdentityPalette(uint32_t) {
    display_SetNoStaticPalette();
    LogicalPalette* pal = (LogicalPalette*)mem_SysAllocNamed(2048, "Temp pal");
    if (!pal) return;  // no identity palette
    pal->version = 0x300;
    pal->count = 256;
    pal->entries[0] = DisplayPaletteEntry{0, 0, 0, 0};
    for (int i = 1; i <= 254; i++) pal->entries[i] = DisplayPaletteEntry{(uint8_t)i, (uint8_t)i, (uint8_t)i, PC_RESERVED};
    pal->entries[255] = DisplayPaletteEntry{255, 255, 255, 0};
    std::memcpy(g_gdi_entries, pal->entries, sizeof g_gdi_entries);
    std::memcpy(g_system_entries, pal->entries, sizeof g_system_entries);
    Display.gdi_palette = 1;
    mem_SysFree(pal);
}
static_assert(sizeof(LogicalPalette) <= 2048);

void display_SetPageFlipping(int32_t flag) { Display.page_flipping = flag ? 1 : 0; }
void display_SetPrePresentHook(DisplayHook hook) { Display.pre_present_hook = hook; }
void display_SetPostPresentHook(DisplayHook hook) { Display.post_present_hook = hook; }

int display_CreateMode(int32_t width, int32_t height, int32_t surface_width, int32_t surface_height) {
    DisplayState& d = Display;
    if (width <= 0 || height <= 0 || surface_width <= 0 || surface_height <= 0) return -1;
    d.width = (uint32_t)width;
    d.height = (uint32_t)height;
    d.surface_width = (uint32_t)surface_width;
    d.surface_height = (uint32_t)surface_height;
    if (!d.windowed) {
        if (create_FullScreen() != 0) return -1;
    } else {
        create_Windowed();
    }
    d.was_windowed = d.windowed;
    d.ready = 1;
    return 0;
}

int display_SetMode(int32_t width, int32_t height) {
    return set_ModeWithFallback(width, height, width, height, 640, 480);
}

int display_SetModeEx(int32_t width, int32_t height, int32_t surface_width, int32_t surface_height) {
    return set_ModeWithFallback(width, height, surface_width, surface_height, 640, 480);
}

int display_SetModeWindowed(int32_t width, int32_t height, int32_t windowed) {
    Display.windowed = windowed ? 1 : 0;
    return display_SetMode(width, height);
}

int display_SetModeWindowedEx(int32_t width, int32_t height, int32_t windowed, int32_t surface_width,
                              int32_t surface_height) {
    Display.windowed = windowed ? 1 : 0;
    return set_ModeWithFallback(width, height, surface_width, surface_height, surface_width, surface_height);
}

uint8_t* display_Lock() {
    if (Display.windowed) return Display.frame_buffer;
    if (!Display.render) return nullptr;
    Display.render->locked = 1;
    return Display.render->pixels;
}

void display_Unlock() {
    if (!Display.windowed && Display.render) Display.render->locked = 0;
}

uint8_t* display_LockPrimary() {
    if (Display.windowed) return Display.frame_buffer;
    display_RestoreLost();
    if (!Display.primary) return nullptr;
    Display.primary->locked = 1;
    Display.primary_pitch = Display.primary->pitch;
    return Display.primary->pixels;
}

void display_UnlockPrimary() {
    if (Display.windowed || !Display.primary) return;
    Display.primary->locked = 0;
    show_Primary();  // what is written into the primary is on the screen
}

// The surfaces live in memory that the platform never takes away, so a
// primary is never lost and there is nothing to restore.
void display_RestoreLost() {}

void display_WaitVerticalBlank() {
    if (!Display.windowed) plat_ScreenWaitVerticalBlank();
}

int display_UsePixelDoubling() {
    if (Display.windowed) return -1;
    Display.present = display_PresentDoubled;
    return 0;
}

void display_Present() {
    DisplayState& d = Display;
    if (!SysMgr.active || !d.ready) return;
    if (d.pre_present_hook) d.pre_present_hook((int32_t)d.width, (int32_t)d.height);
    if (d.present) d.present();
    if (d.post_present_hook) d.post_present_hook((int32_t)d.width, (int32_t)d.height);
}

void display_PresentWindowed() {
    DisplayState& d = Display;
    if (!d.frame_buffer) return;
    uint8_t rgb[768];
    for (int i = 0; i < 256; i++) {
        rgb[i * 3] = d.dib_info.colours[i].red;
        rgb[i * 3 + 1] = d.dib_info.colours[i].green;
        rgb[i * 3 + 2] = d.dib_info.colours[i].blue;
    }
    plat_PresentScreen(SysMgr.main_window, d.frame_buffer, (int)d.width, (int)d.height, (int)d.width, rgb);
}

void display_PresentBlit() {
    DisplayState& d = Display;
    display_RestoreLost();
    if (!d.render || !d.primary) return;
    if (d.page_flipping && d.back_buffer) {
        copy_Rect(d.render, d.source_rect, d.back_buffer, d.dest_rect);
        DisplaySurface* shown = d.back_buffer;  // the flip: the back buffer is shown
        d.back_buffer = d.primary;
        d.primary = shown;
    } else {
        copy_Rect(d.render, d.source_rect, d.primary, d.dest_rect);
    }
    show_Primary();
}

void display_CopyPlane(uint32_t dest_offset, const uint8_t* source, uint32_t count) {
    uint8_t plane[kPlanarPage];
    while (count) {
        uint32_t n = count < kPlanarPage ? count : kPlanarPage;
        for (uint32_t i = 0; i < n; i++) plane[i] = source[(size_t)i * 4];
        plat_VgaWrite(dest_offset, plane, n);
        dest_offset += n;
        source += (size_t)n * 4;
        count -= n;
    }
}

void display_PresentModeX() {
    DisplayState& d = Display;
    if (!d.render || (size_t)d.render->width * d.render->height < 4 * kPlanarPage) return;
    uint32_t offset = d.modex_page * kPlanarPage;
    uint8_t* pixels = display_Lock();
    for (int p = 0; p < 4; p++) {
        plat_VgaOut(0x3C4, 2);
        plat_VgaOut(0x3C5, (uint8_t)(1 << p));
        display_CopyPlane(offset, pixels + p, kPlanarPage);
    }
    plat_VgaOut(0x3D4, 0x0C);
    plat_VgaOut(0x3D5, (uint8_t)(offset >> 8));
    plat_VgaOut(0x3D4, 0x0D);
    plat_VgaOut(0x3D5, (uint8_t)offset);
    d.modex_page = (uint16_t)(d.modex_page >= 2 ? 0 : d.modex_page + 1);
    display_Unlock();
}

void display_PresentDoubled() {
    DisplayState& d = Display;
    uint8_t* src = display_Lock();
    uint8_t* dst = display_LockPrimary();
    bool fits = d.render && d.primary && (size_t)d.render->width * d.render->height >= 320 * 240 &&
                d.primary->width >= 640 && d.primary->height >= 480;
    if (src && dst && fits) {
        uint32_t pitch = d.primary_pitch;
        for (int y = 0; y < 240; y++) {
            const uint8_t* s = src + (size_t)y * 320;
            uint8_t* r0 = dst + (size_t)(2 * y) * pitch;
            uint8_t* r1 = r0 + pitch;
            for (int x = 0; x < 320; x += 4) {
                uint32_t q;
                std::memcpy(&q, s + x, 4);
                for (int k = 0; k < 4; k++) {
                    uint8_t v = (uint8_t)(q >> (8 * k));
                    uint16_t pair = (uint16_t)(v | (v << 8));
                    std::memcpy(r0 + 2 * (x + k), &pair, 2);
                    std::memcpy(r1 + 2 * (x + k), &pair, 2);
                }
            }
        }
    }
    if (dst) display_UnlockPrimary();
    if (src) display_Unlock();
}

void display_RestoreMode() {
    plat_ScreenRestoreDesktop(SysMgr.main_window);
    display_SetNoStaticPalette();
}

void display_LoadPaletteEntries(const uint8_t* rgb) { load_Entries(rgb, 256); }

void display_LoadPaletteEntriesScaled(const uint8_t* rgb, int32_t level) {
    load_Entries(rgb, level < 0 ? 0 : level > 256 ? 256 : level);
}

void display_RealizePalette() {
    DisplayState& d = Display;
    if (d.windowed) {
        // The window's picture takes its colours from dib_info at the next
        // present: the desktop is true colour.
        return;
    }
    if (!d.dd_palette) return;
    std::memcpy(d.dd_palette_entries, d.entries, sizeof d.entries);
    if (!d.ready) return;
    if (d.modex) {
        uint8_t rgb[768];
        entries_ToRgb(d.dd_palette_entries, rgb);
        plat_VgaSetColours(rgb);
    } else {
        show_Primary();
    }
}

void display_SetPalette(const uint8_t* rgb) {
    display_LoadPaletteEntries(rgb);
    display_RealizePalette();
}

// The desktop is true colour: it has no static system colours to give up.
void display_SetNoStaticPalette() {}
