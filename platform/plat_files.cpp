// File names as the game writes them: any case, "\" or "/" between parts.
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Follows symbolic links, so a dangling link counts as missing. On failure is_dir is left
// untouched, which is why callers set it to false first.
bool exists(const std::string& p, bool* is_dir = nullptr) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return false;
    if (is_dir) *is_dir = S_ISDIR(st.st_mode);
    return true;
}

// Finds the entry of dir whose name equals part without regard to case.
bool find_entry(const std::string& dir, const std::string& part, std::string* found) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool ok = false;
    while (dirent* e = readdir(d)) {
        // The scan goes on after a match that differs in case, so among several such names the
        // last one read is kept.
        if (strcasecmp(e->d_name, part.c_str()) == 0) {
            *found = e->d_name;
            ok = true;
            if (part == e->d_name) break;  // an exact match wins
        }
    }
    closedir(d);
    return ok;
}

}  // namespace

// Walks the name part by part, with out holding the prefix already matched on disk. If only
// data/maps exists, "Data\Maps\New.txt" becomes "data", then "data/maps", and the missing last
// part is kept as written: "data/maps/New.txt". Files about to be created therefore land in the
// existing folder.
std::string plat_ResolvePath(const char* name) {
    if (!name) return {};
    std::string n(name);
    for (char& c : n)
        if (c == '\\') c = '/';
    // A name that exists exactly as written wins over any that differs in case.
    if (n.empty() || exists(n)) return n;
    std::string out;
    size_t pos = 0;
    if (n[0] == '/') {
        out = "/";
        pos = 1;
    }
    // pos may equal the size after a trailing slash; the last part is then empty and out keeps its
    // slash.
    while (pos <= n.size()) {
        size_t slash = n.find('/', pos);
        std::string part = n.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        bool last = slash == std::string::npos;
        if (!part.empty()) {
            std::string candidate = out + part;
            std::string actual;
            if (!exists(candidate) && part != "." && part != ".." && find_entry(out, part, &actual))
                candidate = out + actual;
            else if (!exists(candidate)) {
                // Nothing on disk: keep the rest as written.
                return out + n.substr(pos);
            }
            out = candidate;
        }
        if (last) break;
        out += "/";
        pos = slash + 1;
    }
    return out;
}

bool plat_FileExists(const char* name) {
    bool dir = false;
    return exists(plat_ResolvePath(name), &dir) && !dir;
}

bool plat_DirExists(const char* name) {
    bool dir = false;
    return exists(plat_ResolvePath(name), &dir) && dir;
}

// Writes everything to a temporary file and renames it over the target only at the end, so a
// failure on the way leaves the old contents in place. The temporary sits in the target's own
// folder because rename cannot cross file systems.
bool plat_WriteFileReplacing(const char* name, std::span<const uint8_t> data, unsigned mode) {
    if (!name || !*name) return false;
    std::string path = plat_ResolvePath(name);
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    // A temporary left by a crashed run is replaced, never written through.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_EXCL, (mode_t)mode);
    if (fd < 0 && errno == EEXIST) {
        unlink(tmp.c_str());
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_EXCL, (mode_t)mode);
    }
    if (fd < 0) return false;
    fchmod(fd, (mode_t)mode);  // whatever the umask said
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        done += (size_t)n;
    }
    // The data is flushed to disk before the rename, so the final name does not come to stand for
    // contents not yet stored.
    if (fsync(fd) != 0 || close(fd) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool plat_WriteFileAtomic(const char* name, std::span<const uint8_t> data) {
    return plat_WriteFileReplacing(name, data, 0644);
}

std::string plat_ProgramDir() {
    char buf[4096];
    // readlink adds no terminating zero, so one byte of the buffer is held back for it.
    // "/opt/game/run" yields "/opt/game".
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    std::string p(buf);
    size_t s = p.rfind('/');
    return s == std::string::npos ? "." : p.substr(0, s);
}
