// Building and reading whole resource archives: the core of our resource
// tool. An archive is written as its header, the members' bytes in order
// and the directory after them, to a temporary file that is then renamed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct PffMember {
    std::string name;  // 1 to 15 characters, no folder part
    std::vector<uint8_t> data;
};

// Whether a member name can be stored: 1..15 bytes, no "/", "\" or ":",
// no control characters. Sets why when it cannot.
bool pff_MemberNameOk(const std::string& name, std::string* why);
// Lays the members out as archive bytes; false (with why) for a bad or
// repeated name (names compare without regard to case) or an archive
// that would not fit 32-bit offsets.
bool pff_BuildImage(std::span<const PffMember> members, std::vector<uint8_t>* out, std::string* why);
// Reads every member of archive bytes, checking the header, the directory
// and every member against the size of the bytes.
bool pff_ParseImage(std::span<const uint8_t> bytes, std::vector<PffMember>* out, std::string* why);
// File forms of the two above.
bool pff_WriteArchive(const char* path, std::span<const PffMember> members, std::string* why);
bool pff_ReadArchive(const char* path, std::vector<PffMember>* out, std::string* why);
