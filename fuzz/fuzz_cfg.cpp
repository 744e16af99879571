// The configuration reader on hostile text: every lookup of the game's
// keys, the line reader and the repeated-key reader.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "engine/files/cfg.h"

// Writes the input to a scratch file, opens it as a configuration and reads it by key, by repeated
// key and by line. The readers share the opened file, so cfg_OpenRaw comes before them and
// cfg_Close after.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = plat_MakeTempDir("fuzz_cfg") + "/input.cfg";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (!cfg_OpenRaw(path.c_str())) return 0;
    char text[128];
    int32_t n = 0;
    static const char* const keys[][2] = {{"DISPLAY", "PAGE_FLIPPING"}, {"CONNECTION", "BAUDRATE"},
                                          {"LOCALE", "LANGUAGE"},       {"CONNECT", "ADDR"},
                                          {"A", "B"},                   {"", ""}};
    for (auto& k : keys) {
        cfg_GetValue(k[0], k[1], text, 127, &n);
        // The same lookup again with a limit of 3 and no length result, to reach the truncating
        // and null-pointer cases.
        cfg_GetValue(k[0], k[1], text, 3, nullptr);
    }
    if (cfg_FindSection("ADD"))
        while (cfg_NextValue("FILE", text, 127, &n)) {
        }
    cfg_FindSection("HEADER");
    while (cfg_NextLine(text, 127)) {
    }
    cfg_Close();
    return 0;
}
