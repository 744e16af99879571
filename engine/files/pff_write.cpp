// Building and reading whole resource archives.
#include "engine/files/pff_write.h"

#include <cstring>

#include "engine/files/le.h"
#include "engine/files/pff.h"
#include "platform/plat_fileio.h"
#include "platform/platform.h"

namespace {
// Turns a list of members into archive bytes and back, in memory, with thin file forms around both
// directions. Building checks every name and the total size before it lays out a byte; parsing
// applies the same header and entry checks as the archive reader. Each failure returns false with
// a reason in why, which must not be null.
char fold(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }
bool same_name(const std::string& a, const std::string& b) {
    // Equal lengths keep b[i] in range below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}
}  // namespace

bool pff_MemberNameOk(const std::string& name, std::string* why) {
    // One byte less than the field, so that a stored name keeps its NUL.
    if (name.empty() || name.size() > PFF_NAME_SIZE - 1) {
        *why = "member name \"" + name + "\" must have 1 to 15 characters";
        return false;
    }
    // Unsigned, since bytes above 127 could otherwise be negative and fall under the test for
    // control characters.
    for (unsigned char c : name)
        if (c < 32 || c == '/' || c == '\\' || c == ':') {
            *why = "member name \"" + name + "\" may not hold a folder part or control characters";
            return false;
        }
    return true;
}

bool pff_BuildImage(std::span<const PffMember> members, std::vector<uint8_t>* out, std::string* why) {
    uint64_t data_bytes = 0;
    for (size_t i = 0; i < members.size(); i++) {
        if (!pff_MemberNameOk(members[i].name, why)) return false;
        // Lookup ignores case and takes the first match, so a second member of the same name could
        // not be reached.
        for (size_t j = 0; j < i; j++)
            if (same_name(members[i].name, members[j].name)) {
                *why = "member name \"" + members[i].name + "\" is given twice";
                return false;
            }
        data_bytes += members[i].data.size();
    }
    // Members of 5 and 3 bytes lie at 20 and 25, the directory at 28, and the total is 28 + 2 * 32
    // = 92.
    uint64_t dir_offset = PFF_HEADER_SIZE + data_bytes;
    uint64_t total = dir_offset + (uint64_t)members.size() * PFF_ENTRY_SIZE;
    // Tested in 64 bits before anything is narrowed, so the 32-bit casts below lose nothing.
    if (total > INT32_MAX) {
        *why = "the archive would be larger than 2 GB";
        return false;
    }
    // The zero fill supplies the reserved fields and the NULs after each name, which are not
    // written again.
    out->assign((size_t)total, 0);
    uint8_t* p = out->data();
    le_Put32(p + 8, (uint32_t)members.size());
    le_Put32(p + 16, (uint32_t)dir_offset);
    uint32_t at = PFF_HEADER_SIZE;
    for (size_t i = 0; i < members.size(); i++) {
        const PffMember& m = members[i];
        // An empty vector may give a null pointer, which memcpy must not be passed.
        if (!m.data.empty()) std::memcpy(p + at, m.data.data(), m.data.size());
        uint8_t* e = p + dir_offset + i * PFF_ENTRY_SIZE;
        le_Put32(e + 4, at);
        le_Put32(e + 8, (uint32_t)m.data.size());
        std::memcpy(e + 16, m.name.data(), m.name.size());
        at += (uint32_t)m.data.size();
    }
    return true;
}

// Copies every member out, so the result does not depend on bytes afterwards. When a later entry
// is bad, out still holds the members before it.
bool pff_ParseImage(std::span<const uint8_t> bytes, std::vector<PffMember>* out, std::string* why) {
    out->clear();
    if (bytes.size() < PFF_HEADER_SIZE) {
        *why = "the header is cut short";
        return false;
    }
    PffHeader h = pff_DecodeHeader(bytes.data());
    if (const char* bad = pff_CheckHeader(h, bytes.size())) {
        *why = bad;
        return false;
    }
    for (uint32_t i = 0; i < h.entry_count; i++) {
        PffEntry e = pff_DecodeEntry(bytes.data() + h.directory_offset + (uint64_t)i * PFF_ENTRY_SIZE);
        if (const char* bad = pff_CheckEntry(e, bytes.size())) {
            *why = bad;
            return false;
        }
        PffMember m;
        // Accepts a name that fills all 16 bytes without a NUL. Such a member can be read but not
        // built again, as pff_MemberNameOk stops at 15.
        m.name.assign(e.name, strnlen(e.name, PFF_NAME_SIZE));
        m.data.assign(bytes.begin() + e.data_offset, bytes.begin() + e.data_offset + e.data_size);
        out->push_back(std::move(m));
    }
    return true;
}

bool pff_WriteArchive(const char* path, std::span<const PffMember> members, std::string* why) {
    std::vector<uint8_t> image;
    // The image is complete before the path is touched, so bad members leave an existing file as
    // it was.
    if (!pff_BuildImage(members, &image, why)) return false;
    if (!plat_WriteFileAtomic(path, image)) {
        *why = std::string("cannot write ") + path;
        return false;
    }
    return true;
}

bool pff_ReadArchive(const char* path, std::vector<PffMember>* out, std::string* why) {
    int32_t h = plat_FileOpenRead(path);
    if (h < 0) {
        *why = std::string("cannot open ") + path;
        return false;
    }
    int64_t size = plat_FileSeek(h, 0, 2);
    // A failed seek gives an empty buffer here and is turned down by the size test in ok.
    std::vector<uint8_t> bytes(size > 0 ? (size_t)size : 0);
    bool ok = size >= 0 && plat_FileSeek(h, 0, 0) == 0 &&
              plat_FileRead(h, bytes.data(), (uint32_t)bytes.size()) == (int32_t)bytes.size();
    // Closed before ok is looked at, so both outcomes release the handle.
    plat_FileClose(h);
    if (!ok) {
        *why = std::string("cannot read ") + path;
        return false;
    }
    return pff_ParseImage(bytes, out, why);
}
