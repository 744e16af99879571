// The crash path: the filter that runs once on a fault, the register and
// stack dump, and the exception hook with its diagnostic files.
#include "engine/system/crash.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/display/display.h"
#include "engine/input/mouse.h"
#include "engine/memory/mem.h"
#include "engine/net/net.h"
#include "engine/sound/midi.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "sim/game.h"

uint32_t sys_in_exception_filter = 0;

namespace {

// A small buffered writer that uses nothing but write(2): the dump runs
// inside a signal handler, where the C library's stdio may be mid-update.
struct DumpOut {
    int fd;
    char buf[256];
    size_t n = 0;
    void flush() {
        if (n) plat_RawWrite(fd, buf, n);
        n = 0;
    }
    void put(const char* s) {
        while (*s) {
            if (n == sizeof buf) flush();
            buf[n++] = *s++;
        }
    }
    void hex(uint64_t v, int digits) {
        char t[17];
        for (int i = digits - 1; i >= 0; i--) {
            t[i] = "0123456789abcdef"[v & 15];
            v >>= 4;
        }
        t[digits] = 0;
        put(t);
    }
    void dec(unsigned v) {
        char t[12];
        int i = 11;
        t[i] = 0;
        do {
            t[--i] = (char)('0' + v % 10);
            v /= 10;
        } while (v && i > 0);
        put(t + i);
    }
    // "NAME: 0<hex>h" as the dump writes its registers
    void reg(const char* name, uint64_t v, int digits) {
        put(name);
        put("0");
        hex(v, digits);
        put("h");
    }
};

}  // namespace

void sys_DumpRegisters(const uint64_t r[PLAT_REG_COUNT], const char* name) {
    int fd = plat_RawCreate(name ? name : "SYSDUMP.TXT");
    if (fd < 0) {
        plat_MessageBox(SysMgr.main_window, "System Dump file could not be opened.", "SysMgr sys_DumpException");
        return;
    }
    unsigned month, day, year;
    plat_UtcDate(&month, &day, &year);
    DumpOut o{fd, {}, 0};
    o.put("Context dump of ");
    o.put(SysMgr.app_name ? SysMgr.app_name : "");
    o.put(" (");
    o.put(SysMgr.version ? SysMgr.version : "");
    o.put(") on ");
    o.dec(month);
    o.put("/");
    o.dec(day);
    o.put("/");
    o.dec(year);
    o.put(" \n\n");
    // The 64-bit registers in the places of their 32-bit halves.
    o.reg("RAX: ", r[PLAT_REG_AX], 16); o.reg("\tRBX:", r[PLAT_REG_BX], 16); o.put("\n");
    o.reg("RCX: ", r[PLAT_REG_CX], 16); o.reg("\tRDX:", r[PLAT_REG_DX], 16); o.put("\n");
    o.reg("RSI: ", r[PLAT_REG_SI], 16); o.reg("\tRDI:", r[PLAT_REG_DI], 16); o.put("\n\n");
    o.reg("RBP: ", r[PLAT_REG_BP], 16); o.reg("\tRSP:", r[PLAT_REG_SP], 16); o.put("\n");
    o.reg("RIP: ", r[PLAT_REG_IP], 16); o.reg("\tEFlags:", r[PLAT_REG_FLAGS], 8); o.put("\n");
    o.reg("SegCS: ", r[PLAT_REG_CS], 8); o.put("\n");
    o.reg("SegSs: ", r[PLAT_REG_SS], 8); o.put("\n\n");
    o.put("Stack:");
    uintptr_t sp = (uintptr_t)r[PLAT_REG_SP];
    for (uint32_t i = 0; i < SysMgr.dump_stack_dwords; i++) {
        if (i % 8 == 0) o.put("\n");
        uint32_t word;
        if (!plat_ReadWordSafe(sp + 4 * (uintptr_t)i, &word)) {
            o.put("\nSTACK ERROR\n");
            break;
        }
        o.hex(word, 8);
        o.put(" ");
    }
    o.flush();
    plat_RawClose(fd);
}

void sys_DumpException(const PlatFaultInfo* info, const char* name) {
    uint64_t regs[PLAT_REG_COUNT];
    plat_ContextRegisters(info ? info->context : nullptr, regs);
    sys_DumpRegisters(regs, name);
}

void sys_ExceptionFilter(const PlatFaultInfo& info) {
    if (sys_in_exception_filter) return;
    sys_in_exception_filter = 1;
    if (SysMgr.dump_enabled) sys_DumpException(&info, SysMgr.dump_file_name);
    // Back to a window from full screen; a game already in its window stays
    // as it is (setting a mode allocates, which a fault inside the memory
    // manager could not survive).
    if (!Display.windowed) display_SetModeWindowed(640, 480, 1);
    mouse_ShowCursor();
    // The timer threads are told to stop; waiting for them is not safe here.
    plat_TimersHalt();
    SysTimer.running = 0;
    sys_CallExceptionHook();
}

void app_HexDumpToFile(const uint8_t* buffer, uint32_t size, uint32_t capacity, const char* name) {
    if (size > capacity) size = capacity;
    if (size == 0 || !buffer) return;
    std::FILE* f = std::fopen(name, "w+");
    if (!f) return;
    std::fprintf(f, "PACKET SIZE = %d bytes\n\n", (int)size);
    for (uint32_t o = 0; o < size; o += 16) {
        std::fprintf(f, "%08x    ", o);
        for (uint32_t g = 0; g < 16; g += 4) {
            for (uint32_t k = 0; k < 4; k++) {
                uint32_t at = o + g + k;
                if (at < capacity) std::fprintf(f, "%02x", buffer[at]);
                else std::fputs("  ", f);
            }
            std::fputc(' ', f);
        }
        std::fputs("    ", f);
        for (uint32_t k = 0; k < 16; k++) {
            uint32_t at = o + k;
            int c = at < capacity ? buffer[at] : ' ';
            std::fputc(std::isprint(c) ? c : '.', f);
        }
        std::fputc('\n', f);
    }
    std::fputc('\n', f);
    std::fclose(f);
}

void app_OnException() {
    midi_CloseFile();
    midi_SetVolume(app_saved_music_volume);
    settings_Save();
    if (!sys_stats_files) return;
    mem_DumpSysStatsToFile("SYSSTATS.TXT");
    mem_DumpStatsToFile("MEMSTATS.TXT");
    if (!GameMode.single_player) app_HexDumpToFile(Net.last_message, Net.last_size, NET_MESSAGE_MAX, "netdata.txt");
    if (GameMode.local_client)
        app_HexDumpToFile(Loopback.to_client, Loopback.to_client_size, LOOPBACK_BUFFER_SIZE, "cl_data.txt");
}
