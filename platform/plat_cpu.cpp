// What the processor offers.
#include "platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

bool plat_IsX86() {
#if defined(__x86_64__) || defined(__i386__)
    return true;
#else
    return false;
#endif
}

bool plat_CpuHasMmx() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // CPUID leaf 1 reports features in EDX, where bit 23 is MMX; a processor without that leaf
    // counts as lacking it.
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    return (d >> 23) & 1;
#else
    return false;
#endif
}
