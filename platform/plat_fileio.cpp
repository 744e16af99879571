// File handles over POSIX descriptors.
#include "plat_fileio.h"

#include <cerrno>
#include <climits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"

// The checks run on the open descriptor rather than on the path, so the file examined is the very
// one later read. A refused file has its descriptor closed before -1 is returned.
int32_t plat_FileOpenRead(const char* name) {
    if (!name || !*name) return -1;
    std::string path = plat_ResolvePath(name);
    // Non-blocking so that a FIFO cannot hang the open; refused below anyway.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fd > INT32_MAX) {
        close(fd);
        return -1;
    }
    // Non-blocking mode served only the open and is cleared here. If the flags cannot be read, the
    // handle is still returned as it is.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return (int32_t)fd;
}

int32_t plat_FileCreate(const char* name) {
    if (!name || !*name) return -1;
    std::string path = plat_ResolvePath(name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    return (int32_t)fd;
}

int32_t plat_FileRead(int32_t handle, void* buffer, uint32_t count) {
    if (handle < 0 || (count && !buffer)) return -1;
    // The result is a signed 32-bit count, so a request of 0x80000000 bytes is cut to 0x7fffffff
    // and cannot come back negative.
    if (count > (uint32_t)INT32_MAX) count = (uint32_t)INT32_MAX;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = read(handle, (char*)buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // Bytes already read are reported in place of the error; -1 means that nothing was read.
        if (n < 0) return done ? (int32_t)done : -1;
        if (n == 0) break;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

int32_t plat_FileWrite(int32_t handle, const void* buffer, uint32_t count) {
    if (handle < 0 || (count && !buffer)) return -1;
    if (count > (uint32_t)INT32_MAX) count = (uint32_t)INT32_MAX;
    uint32_t done = 0;
    while (done < count) {
        // One write may accept only part of the data, so the loop resumes at buffer + done.
        ssize_t n = write(handle, (const char*)buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? (int32_t)done : -1;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

int64_t plat_FileSeek(int32_t handle, int64_t offset, int origin) {
    if (handle < 0) return -1;
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    if (origin < 0 || origin > 2) return -1;
    off_t here = lseek(handle, 0, SEEK_CUR);
    if (here < 0) return -1;
    off_t from = 0;
    if (whence == SEEK_CUR) from = here;
    if (whence == SEEK_END) {
        struct stat st;
        if (fstat(handle, &st) != 0) return -1;
        from = st.st_size;
    }
    // The target is checked before the handle moves, so a refused seek leaves the position alone.
    // In a 100-byte file, origin 2 with offset -10 gives 90, while -101 gives -1 and is refused.
    int64_t target = (int64_t)from + offset;
    if (target < 0 || target > INT32_MAX) return -1;
    if (lseek(handle, (off_t)target, SEEK_SET) < 0) return -1;
    return target;
}

int plat_FileClose(int32_t handle) {
    if (handle < 0) return -1;
    return close(handle) == 0 ? 0 : -1;
}

bool plat_WriteFilePrivate(const char* name, std::span<const uint8_t> data) {
    return plat_WriteFileReplacing(name, data, 0600);
}
