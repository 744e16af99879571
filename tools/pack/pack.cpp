// pack: our resource tool for "gyrfin.pff" archives.
//
//   pack build ARCHIVE FILE...      writes an archive of the files, each under
//                                   its own name without the folder part
//   pack list ARCHIVE               prints each member's name and size
//   pack extract ARCHIVE NAME FILE  copies one member out
//
// Exit code 0 on success, 1 on an error (said on standard error), 2 for a
// wrong command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files/pff.h"
#include "engine/files/pff_write.h"
#include "platform/plat_fileio.h"
#include "platform/platform.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: pack build ARCHIVE FILE...\n"
                 "       pack list ARCHIVE\n"
                 "       pack extract ARCHIVE NAME FILE\n");
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "pack: %s\n", why.c_str());
    return 1;
}

bool read_file(const std::string& path, std::vector<uint8_t>* out) {
    int32_t h = plat_FileOpenRead(path.c_str());
    if (h < 0) return false;
    int64_t size = plat_FileSeek(h, 0, 2);
    bool ok = size >= 0 && plat_FileSeek(h, 0, 0) == 0;
    if (ok) {
        out->resize((size_t)size);
        ok = plat_FileRead(h, out->data(), (uint32_t)size) == (int32_t)size;
    }
    plat_FileClose(h);
    return ok;
}

std::string base_name(const std::string& path) {
    size_t s = path.find_last_of("/\\");
    return s == std::string::npos ? path : path.substr(s + 1);
}

int build(const char* archive, int n, char** files) {
    std::vector<PffMember> members;
    for (int i = 0; i < n; i++) {
        PffMember m;
        m.name = base_name(files[i]);
        if (!read_file(files[i], &m.data)) return fail(std::string("cannot read ") + files[i]);
        members.push_back(std::move(m));
    }
    std::string why;
    if (!pff_WriteArchive(archive, members, &why)) return fail(why);
    return 0;
}

int list(const char* archive) {
    std::vector<PffMember> members;
    std::string why;
    if (!pff_ReadArchive(archive, &members, &why)) return fail(std::string(archive) + ": " + why);
    for (const PffMember& m : members) std::printf("%-15s %10zu\n", m.name.c_str(), m.data.size());
    return 0;
}

int extract(const char* archive, const char* name, const char* file) {
    std::vector<PffMember> members;
    std::string why;
    if (!pff_ReadArchive(archive, &members, &why)) return fail(std::string(archive) + ": " + why);
    for (const PffMember& m : members) {
        char stored[PFF_NAME_SIZE] = {};
        std::memcpy(stored, m.name.data(), m.name.size());
        if (!pff_NameEquals(stored, name)) continue;
        if (!plat_WriteFileAtomic(file, m.data)) return fail(std::string("cannot write ") + file);
        return 0;
    }
    return fail(std::string(archive) + " has no member " + name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string verb = argv[1];
    if (verb == "build" && argc >= 3) return build(argv[2], argc - 3, argv + 3);
    if (verb == "list" && argc == 3) return list(argv[2]);
    if (verb == "extract" && argc == 5) return extract(argv[2], argv[3], argv[4]);
    return usage();
}
