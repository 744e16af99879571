/*
 * Gives a fault handler what it needs to report a crash: the interrupted registers, probes of
 * memory that may be unmapped, and file output through bare system calls, with the date worked out
 * by arithmetic. A file goes through plat_RawCreate, plat_RawWrite and plat_RawClose in that
 * order. The functions share no state, and failure comes back as false, -1 or null.
 */
#include "plat_crash.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform.h"

bool plat_ContextRegisters(const void* context, uint64_t regs[PLAT_REG_COUNT]) {
    for (int i = 0; i < PLAT_REG_COUNT; i++) regs[i] = 0;
    if (!context) return false;
#if defined(__x86_64__)
    const ucontext_t* uc = (const ucontext_t*)context;
    const greg_t* g = uc->uc_mcontext.gregs;
    regs[PLAT_REG_AX] = (uint64_t)g[REG_RAX];
    regs[PLAT_REG_BX] = (uint64_t)g[REG_RBX];
    regs[PLAT_REG_CX] = (uint64_t)g[REG_RCX];
    regs[PLAT_REG_DX] = (uint64_t)g[REG_RDX];
    regs[PLAT_REG_SI] = (uint64_t)g[REG_RSI];
    regs[PLAT_REG_DI] = (uint64_t)g[REG_RDI];
    regs[PLAT_REG_BP] = (uint64_t)g[REG_RBP];
    regs[PLAT_REG_SP] = (uint64_t)g[REG_RSP];
    regs[PLAT_REG_IP] = (uint64_t)g[REG_RIP];
    regs[PLAT_REG_FLAGS] = (uint64_t)g[REG_EFL] & 0xFFFFFFFFu;
    // The kernel packs several 16-bit selectors into this one slot, CS in the lowest bits and SS
    // in the highest.
    uint64_t csgsfs = (uint64_t)g[REG_CSGSFS];
    regs[PLAT_REG_CS] = csgsfs & 0xFFFF;
    regs[PLAT_REG_SS] = (csgsfs >> 48) & 0xFFFF;
    return true;
#else
    return false;
#endif
}

bool plat_ReadWordSafe(uintptr_t addr, uint32_t* out) {
    // The kernel copies for us and answers EFAULT instead of faulting.
    uint32_t v = 0;
    struct iovec local = {&v, sizeof v};
    struct iovec remote = {(void*)addr, sizeof v};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    // A short or failed copy leaves *out untouched.
    if (n != (ssize_t)sizeof v) return false;
    *out = v;
    return true;
}

int plat_RawCreate(const char* name) {
    if (!name) return -1;
    return open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

bool plat_RawWrite(int fd, const char* text, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, text, len);
        // A signal can interrupt the call before anything is written, so it is retried. Zero bytes
        // counts as failure, or the loop might not end.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        len -= (size_t)n;
    }
    return true;
}

void plat_RawClose(int fd) {
    if (fd >= 0) close(fd);
}

void plat_UtcDate(unsigned* month, unsigned* day, unsigned* year) {
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    long long z = (long long)time(nullptr) / 86400 + 719468;
    // Years start in March here, so the leap day comes last. Day 0 gives z 719468, era 4, doe
    // 135080, yoe 369, doy 306 and mp 10: 1 January 1970.
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = (unsigned)(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = (long long)yoe + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    *month = m;
    *day = d;
    *year = (unsigned)(y + (m <= 2 ? 1 : 0));
}

uint8_t* plat_AllocBeforeGuardPage(size_t size) {
    long page = sysconf(_SC_PAGESIZE);
    size_t span = ((size + (size_t)page - 1) / (size_t)page) * (size_t)page;
    void* p = mmap(nullptr, span + (size_t)page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    uint8_t* base = (uint8_t*)p;
    if (mprotect(base + span, (size_t)page, PROT_NONE) != 0) return nullptr;
    // With 4096-byte pages, 100 bytes start at offset 3996, so the byte after the last is in the
    // guard page.
    return base + span - size;
}
