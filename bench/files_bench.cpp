// The resource archive: name look-up in a large directory, and loading a
// big member whole against reading the same bytes from a plain file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/files/pff_write.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "platform/plat_fileio.h"
#include "platform/platform.h"

namespace {

struct Fixture {
    std::string dir, archive, plain;
    PffArchive* pff = nullptr;
    Fixture() {
        SysMgr.main_arena_size = 32 << 20;
        SysMgr.system_arena_size = 1 << 20;
        mem_Init();
        mem_InitSystem();
        file_Init();
        dir = plat_MakeTempDir("gyrfin-bench");
        archive = dir + "/bench.pff";
        plain = dir + "/big.bin";
        std::vector<PffMember> members;
        for (int i = 0; i < 2000; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "M%05d.PCX", i);
            members.push_back({name, std::vector<uint8_t>(16, (uint8_t)i)});
        }
        std::vector<uint8_t> big(4 << 20);
        for (size_t i = 0; i < big.size(); i++) big[i] = (uint8_t)(i * 2654435761u >> 24);
        members.push_back({"BIG.KDV", big});
        std::string why;
        pff_WriteArchive(archive.c_str(), members, &why);
        plat_WriteFileAtomic(plain.c_str(), big);
        pff = pff_Open(archive.c_str());
    }
    ~Fixture() {
        if (pff) pff_Close(pff);
        plat_RunProcess({"/bin/rm", "-rf", dir}, {}, "", 10000);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ArchiveLookup2000(benchmark::State& state) {
    Fixture& f = fixture();
    const char* names[] = {"m00000.pcx", "M01000.PCX", "m01999.Pcx", "MISSING.PCX"};
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(pff_FindEntry(names[i++ & 3], f.pff));
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_ArchiveLookup2000);

// Loads the 4 MB member whole, and reads the same bytes from a plain file
// into one buffer; "ratio" is the plain read's time over the member load's
// (1.0 means as fast; the aim is 0.8 or more).
void BM_LoadMember4MB(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<uint8_t> buffer(4 << 20);
    double archive_s = 0, plain_s = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        uint8_t* b = pff_RawLoadFile("BIG.KDV", f.pff);
        benchmark::DoNotOptimize(b);
        mem_Free(b);
        auto t1 = std::chrono::steady_clock::now();
        int32_t h = plat_FileOpenRead(f.plain.c_str());
        benchmark::DoNotOptimize(plat_FileRead(h, buffer.data(), (uint32_t)buffer.size()));
        plat_FileClose(h);
        auto t2 = std::chrono::steady_clock::now();
        archive_s += std::chrono::duration<double>(t1 - t0).count();
        plain_s += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = archive_s > 0 ? plain_s / archive_s : 0;
    state.SetBytesProcessed((int64_t)state.iterations() * (4 << 20));
}
BENCHMARK(BM_LoadMember4MB)->Unit(benchmark::kMillisecond);

}  // namespace
