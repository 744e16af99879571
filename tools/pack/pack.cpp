// pack: our resource tool for "gyrfin.pff" archives.
//
//   pack build ARCHIVE FILE...      writes an archive of the files, each under
//                                   its own name without the folder part
//   pack list ARCHIVE               prints each member's name and size
//   pack extract ARCHIVE NAME FILE  copies one member out
//
// and the update wizard's three command lines, the verb last:
//
//   pack DST SRC /WORK     compares the archive DST with the source list SRC
//                          and writes "update.lst" into the current folder:
//                          [ADD] FILE=name,time,size for every member of SRC
//                          that DST lacks or holds with other bytes
//   pack DST ITEM /ENCODE  puts the file ITEM into DST as the member of that
//                          name, replacing one of the same name
//   pack DST /COMPACT      writes DST anew with no unused bytes
//
// The source list is CR LF text: [RESOURCE] FILE=name,time,size,sha256 (the
// member's SHA-256 in 64 lower-case hex digits), one line per member.
//
// Exit code 0 on success, 1 on an error (said on standard error), 2 for a
// wrong command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files/cfg.h"
#include "engine/files/pff.h"
#include "engine/files/pff_write.h"
#include "platform/plat_fileio.h"
#include "platform/plat_hash.h"
#include "platform/platform.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: pack build ARCHIVE FILE...\n"
                 "       pack list ARCHIVE\n"
                 "       pack extract ARCHIVE NAME FILE\n"
                 "       pack DST SRC /WORK\n"
                 "       pack DST ITEM /ENCODE\n"
                 "       pack DST /COMPACT\n");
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

bool same_text(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? (char)(a[i] - 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

PffMember* find_member(std::vector<PffMember>& members, const std::string& name) {
    for (PffMember& m : members)
        if (m.name.size() == name.size()) {
            char stored[PFF_NAME_SIZE] = {};
            std::memcpy(stored, m.name.data(), m.name.size());
            if (pff_NameEquals(stored, name.c_str())) return &m;
        }
    return nullptr;
}

std::string hex_digest(const std::vector<uint8_t>& data) {
    uint8_t d[PLAT_SHA256_SIZE];
    plat_Sha256(data.data(), data.size(), d);
    std::string s;
    char two[3];
    for (uint8_t b : d) {
        std::snprintf(two, sizeof two, "%02x", b);
        s += two;
    }
    return s;
}

// One FILE value of the source list: name, time, size, digest.
bool split_source(const std::string& value, std::string* name, unsigned long* time, unsigned long* size,
                  std::string* digest) {
    size_t a = value.find(','), b = a == std::string::npos ? a : value.find(',', a + 1),
           c = b == std::string::npos ? b : value.find(',', b + 1);
    if (c == std::string::npos) return false;
    *name = value.substr(0, a);
    std::string t = value.substr(a + 1, b - a - 1), z = value.substr(b + 1, c - b - 1);
    *digest = value.substr(c + 1);
    while (!digest->empty() && digest->back() == ' ') digest->pop_back();
    if (t.empty() || z.empty() || t.find_first_not_of("0123456789") != std::string::npos ||
        z.find_first_not_of("0123456789") != std::string::npos || t.size() > 10 || z.size() > 10)
        return false;
    *time = std::stoul(t);
    *size = std::stoul(z);
    if (digest->size() != 64 || digest->find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    std::string why;
    return pff_MemberNameOk(*name, &why);
}

int work(const char* dst, const char* src) {
    std::vector<PffMember> members;
    std::string why;
    if (!pff_ReadArchive(dst, &members, &why)) return fail(std::string(dst) + ": " + why);
    if (!cfg_OpenRaw(src)) return fail(std::string("cannot read ") + src);
    std::string out = "[ADD]\r\n";
    int wanted = 0, bad = 0;
    if (cfg_FindSection("RESOURCE")) {
        char value[129];
        for (;;) {
            std::memset(value, 0, sizeof value);
            if (cfg_NextValue("FILE", value, 128, nullptr) != 1) break;
            std::string name, digest;
            unsigned long time = 0, size = 0;
            if (!split_source(value, &name, &time, &size, &digest)) {
                bad++;
                continue;
            }
            const PffMember* m = find_member(members, name);
            if (m && m->data.size() == size && hex_digest(m->data) == digest) continue;
            out += "FILE=" + name + "," + std::to_string(time) + "," + std::to_string(size) + "\r\n";
            wanted++;
        }
    }
    cfg_Close();
    if (bad) return fail(std::string(src) + ": " + std::to_string(bad) + " FILE entries are not name,time,size,sha256");
    if (!plat_WriteFileAtomic("update.lst", {(const uint8_t*)out.data(), out.size()}))
        return fail("cannot write update.lst");
    std::printf("%d members to fetch\n", wanted);
    return 0;
}

int encode(const char* dst, const char* item) {
    std::vector<PffMember> members;
    std::string why;
    if (!pff_ReadArchive(dst, &members, &why)) return fail(std::string(dst) + ": " + why);
    std::string name = item;
    if (!pff_MemberNameOk(name, &why)) return fail(why);
    PffMember fresh;
    fresh.name = name;
    if (!read_file(item, &fresh.data)) return fail(std::string("cannot read ") + item);
    if (PffMember* m = find_member(members, name)) m->data = std::move(fresh.data);
    else members.push_back(std::move(fresh));
    if (!pff_WriteArchive(dst, members, &why)) return fail(why);
    std::printf("%s encoded\n", item);
    return 0;
}

int compact(const char* dst) {
    std::vector<PffMember> members;
    std::string why;
    if (!pff_ReadArchive(dst, &members, &why)) return fail(std::string(dst) + ": " + why);
    if (!pff_WriteArchive(dst, members, &why)) return fail(why);
    std::printf("%s compacted\n", dst);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string last = argv[argc - 1];
    if (same_text(last, "/WORK")) return argc == 4 ? work(argv[1], argv[2]) : usage();
    if (same_text(last, "/ENCODE")) return argc == 4 ? encode(argv[1], argv[2]) : usage();
    if (same_text(last, "/COMPACT")) return argc == 3 ? compact(argv[1]) : usage();
    std::string verb = argv[1];
    if (verb == "build" && argc >= 3) return build(argv[2], argc - 3, argv + 3);
    if (verb == "list" && argc == 3) return list(argv[2]);
    if (verb == "extract" && argc == 5) return extract(argv[2], argv[3], argv[4]);
    return usage();
}
