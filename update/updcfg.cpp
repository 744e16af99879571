// The wizard's configuration, schedule, list and language files.
#include "update/updcfg.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/files/cfg.h"
#include "platform/platform.h"
#include "update/items.h"
#include "update/update_local.h"

// Reads the wizard's text files through the shared cfg reader, which works on one open file at a
// time. updcfg_LoadConfig and updcfg_ReadSchedule open, read and close by themselves.
// updcfg_OpenList leaves its file open, so updcfg_Value and updcfg_AddItems work on it until the
// caller closes it. The schedule is written and the language line read without that reader.
UpdConfig UpdConf;

namespace {

// cfg_GetValue into a terminated buffer of UPD_TEXT_MAX + 1.
bool get(const char* section, const char* key, char* out, uint32_t max, int32_t* number = nullptr) {
    // Clearing max + 1 bytes makes an absent key read as an empty string, so out must have room
    // for max characters and the terminator.
    std::memset(out, 0, max + 1);
    return cfg_GetValue(section, key, out, max, number) == 1;
}

// Skips spaces, then reads digits and leaves p on the first character after them, so the caller
// can go on from there. No digits give 0.
uint32_t decimal(const char*& p) {
    uint64_t n = 0;
    while (*p == ' ') p++;
    for (; *p >= '0' && *p <= '9'; p++) {
        n = n * 10 + (uint64_t)(*p - '0');
        // Holding n at the 32-bit maximum also keeps the next multiplication by 10 within 64 bits;
        // "5000000000" reads as 4294967295.
        if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
    }
    return (uint32_t)n;
}

}  // namespace

int updcfg_LoadConfig(const char* name, bool qa) {
    // The reset comes before the open, so a failed load leaves empty strings and a period of 0,
    // not 7.
    UpdConf = UpdConfig{};
    if (!cfg_OpenRaw(name)) return 0;
    get("HEADER", "CMD", UpdConf.cmd, UPD_TEXT_MAX);
    get("HEADER", "URL", UpdConf.url, UPD_TEXT_MAX);
    get("HEADER", "DRIVE", UpdConf.drive, 1);
    get("HEADER", "DIR", UpdConf.dir, UPD_TEXT_MAX);
    int32_t period = 0;
    char scratch[UPD_TEXT_MAX + 1];
    get("HEADER", "PRD", scratch, UPD_TEXT_MAX, &period);
    UpdConf.period = period > 0 ? period : 7;
    // dir has room for 128 characters, these two and the terminator.
    if (qa) std::strcat(UpdConf.dir, "qa");
    cfg_Close();
    return 1;
}

int updcfg_ReadSchedule(const char* name, uint32_t* dat) {
    if (!cfg_OpenRaw(name)) return 0;
    char text[UPD_TEXT_MAX + 1];
    bool found = get("UPDATE", "DAT", text, UPD_TEXT_MAX);
    cfg_Close();
    if (!found) return 0;
    const char* p = text;
    *dat = decimal(p);
    return 1;
}

bool updcfg_WriteSchedule(const char* name, uint32_t dat) {
    char text[64];
    // At most 26 bytes, with a ten-digit number, so text cannot be cut and n is the true length.
    int n = std::snprintf(text, sizeof text, "[UPDATE]%c%cDAT=%lu%c%c", 13, 10, (unsigned long)dat, 13, 10);
    return plat_WriteFileAtomic(upd_Local(name).c_str(), {(const uint8_t*)text, (size_t)n});
}

// "a.dat,100,2048" gives "a.dat", 100 and 2048; "a.dat,,5" gives time 0 and size 5, since an empty
// field holds no digits.
void updcfg_SplitItem(const char* value, char name[UPD_TEXT_MAX + 1], uint32_t* time, uint32_t* size) {
    size_t n = 0;
    const char* p = value;
    while (*p && *p != ',' && n < UPD_TEXT_MAX) name[n++] = *p++;
    name[n] = 0;
    while (*p && *p != ',') p++;  // a name cut at 128 characters
    *time = *size = 0;
    if (*p == ',') {
        p++;
        *time = decimal(p);
        while (*p && *p != ',') p++;
        if (*p == ',') {
            p++;
            *size = decimal(p);
        }
    }
}

bool updcfg_LanguageLine(const char* name, char out[UPD_TEXT_MAX + 1]) {
    out[0] = 0;
    std::FILE* f = std::fopen(upd_Local(name).c_str(), "rb");
    if (!f) return false;
    // Reads at most 128 bytes, which leaves the last byte of out for the terminator. A file that
    // begins with a line end gives an empty line and so false.
    size_t n = std::fread(out, 1, UPD_TEXT_MAX, f);
    std::fclose(f);
    out[n] = 0;
    for (size_t i = 0; i < n; i++)
        if (out[i] == '\r' || out[i] == '\n' || out[i] == 0) {
            out[i] = 0;
            break;
        }
    return out[0] != 0;
}

int updcfg_OpenList(const char* name, UpdListHeader* header) {
    *header = UpdListHeader{};
    if (!cfg_OpenRaw(name)) return 0;
    get("HEADER", "EXE", header->exe, UPD_TEXT_MAX);
    get("HEADER", "DST", header->dst, UPD_TEXT_MAX);
    get("HEADER", "PRODUCT", header->product, UPD_TEXT_MAX);
    return 1;
}

bool updcfg_Value(const char* section, const char* key, char out[UPD_TEXT_MAX + 1]) {
    return get(section, key, out, UPD_TEXT_MAX);
}

// cfg_FindSection selects the section, then each cfg_NextValue call gives the next value of the
// key. A missing section and one without the key both return 0.
int updcfg_AddItems(const char* section, const char* key, uint32_t kind) {
    if (!cfg_FindSection(section)) return 0;
    int added = 0;
    char value[UPD_TEXT_MAX + 1];
    for (;;) {
        std::memset(value, 0, sizeof value);
        if (cfg_NextValue(key, value, UPD_TEXT_MAX, nullptr) != 1) break;
        // Items added before the failure are not taken back here.
        if (!ADDLINK(value, kind)) return -1;
        added++;
    }
    return added;
}
