// Local file operations through the standard library's file system calls.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/plat_hash.h"
#include "platform/platform.h"
#include "update/update_local.h"

namespace fs = std::filesystem;

// Wraps std::filesystem and stdio calls for the wizard, passing each name through upd_Local first
// so that all of them resolve it alike. The error_code overloads are used so that file system
// errors come back as results instead of exceptions. The existence and link checks and upd_Delete
// look at a link itself, while the size and mode queries follow it.
std::string upd_Local(const char* name) { return plat_ResolvePath(name); }

bool upd_Exists(const char* name) {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(upd_Local(name), ec));
}

bool upd_IsSymlink(const char* name) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(upd_Local(name), ec));
}

int64_t upd_FileSize(const char* name) {
    std::error_code ec;
    fs::path p = upd_Local(name);
    // Folders and other special files also give -1; a link to a regular file gives the size of its
    // target.
    if (!fs::is_regular_file(fs::status(p, ec))) return -1;
    uintmax_t n = fs::file_size(p, ec);
    return ec ? -1 : (int64_t)n;
}

uint32_t upd_FileTime(const char* name) {
    std::error_code ec;
    auto t = fs::last_write_time(upd_Local(name), ec);
    if (ec) return 0;
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(t).time_since_epoch());
    long long s = secs.count();
    // Times before 1970 become 0 and times past the 32-bit range become the maximum instead of
    // wrapping.
    return s <= 0 ? 0 : s > 0xFFFFFFFFll ? 0xFFFFFFFFu : (uint32_t)s;
}

int upd_SetFileTime(const char* name, uint32_t time) {
    std::error_code ec;
    auto t = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(time)));
    fs::last_write_time(upd_Local(name), t, ec);
    return ec.value();
}

int upd_Delete(const char* name) {
    std::error_code ec;
    fs::path p = upd_Local(name);
    if (!fs::exists(fs::symlink_status(p, ec))) return UPD_ENOENT;
    // remove returns false without an error when the file vanished after the check above.
    if (!fs::remove(p, ec) && !ec) return UPD_ENOENT;
    return ec.value();
}

int upd_Move(const char* from, const char* to) {
    std::error_code ec;
    fs::rename(upd_Local(from), upd_Local(to), ec);
    return ec.value();
}

int upd_Copy(const char* from, const char* to) {
    std::error_code ec;
    fs::copy_file(upd_Local(from), upd_Local(to), fs::copy_options::overwrite_existing, ec);
    return ec.value();
}

bool upd_GetMode(const char* name, unsigned* mode) {
    std::error_code ec;
    fs::file_status st = fs::status(upd_Local(name), ec);
    if (ec || !fs::exists(st)) return false;
    *mode = (unsigned)st.permissions() & 07777u;
    return true;
}

int upd_SetMode(const char* name, unsigned mode) {
    std::error_code ec;
    fs::permissions(upd_Local(name), (fs::perms)(mode & 07777u), fs::perm_options::replace, ec);
    return ec.value();
}

std::string upd_TempName() {
    for (int tries = 0; tries < 100; tries++) {
        uint32_t r = 0;
        plat_RandomBytes(&r, sizeof r);
        // The remainder keeps the number to eight digits at most, for example "WIZ1234.TMP".
        std::string name = "WIZ" + std::to_string(r % 100000000u) + ".TMP";
        if (!upd_Exists(name.c_str())) return name;
    }
    return "WIZ.TMP";
}

bool upd_ReadFile(const char* name, std::string* out, uint64_t max) {
    int64_t size = upd_FileSize(name);
    if (size < 0 || (uint64_t)size > max) return false;
    out->assign((size_t)size, '\0');
    std::FILE* f = std::fopen(upd_Local(name).c_str(), "rb");
    if (!f) return false;
    // A file that became shorter since its size was taken fails here; an empty file succeeds with
    // an empty string.
    bool ok = std::fread(out->data(), 1, out->size(), f) == out->size();
    std::fclose(f);
    return ok;
}

// Folds a-z to upper case by subtracting 32 and leaves other bytes as they are, so the result does
// not depend on the locale.
bool upd_SameText(const char* a, const char* b) {
    for (;; a++, b++) {
        char x = *a >= 'a' && *a <= 'z' ? (char)(*a - 32) : *a;
        char y = *b >= 'a' && *b <= 'z' ? (char)(*b - 32) : *b;
        if (x != y) return false;
        if (!x) return true;
    }
}
