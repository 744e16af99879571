// Sound-trigger banks from any bytes: load, look up every trigger and name,
// load every sound, unload.
#include <cstdint>
#include <string>

#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/sound/sndtrig.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = plat_MakeTempDir("gyrfin-fuzz-bank") + "/bank.pwf";
    if (!plat_WriteFileAtomic(path.c_str(), std::span<const uint8_t>(data, size))) return 0;
    void* anchor = mem_Alloc(0, 4, 0, "FUZZ ANCHOR");
    SoundBank bank{};
    if (sndtrig_LoadBank(path.c_str(), &bank)) {
        SoundEvent e{};
        e.volume = 255;
        e.voice = -1;
        for (uint32_t i = 0; i < bank.trigger_count; i++) {
            e.key1 = bank.triggers[i].key1;
            e.key2 = bank.triggers[i].key2;
            e.key3 = bank.triggers[i].key3;
            sndtrig_Play(&e, &bank);  // sound is off: loads the sample, plays nothing
        }
        for (uint32_t i = 0; i < bank.sound_count; i++) sndtrig_LoadSound(bank.sounds[i].name, &bank);
        sndtrig_UnloadBank(&bank);
    }
    mem_FreeFromAnchor(anchor);
    plat_ClearMessageBoxLog();
    return 0;
}
