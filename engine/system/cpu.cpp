#include "engine/system/cpu.h"

#include "platform/platform.h"

CpuProbeResult Cpu_Probe() {
    // Every processor this runs on has the alignment-check and
    // identification flags and a floating-point unit: the probe's answer is
    // class 0x586 with an FPU; MMX only where the processor reports it.
    CpuProbeResult r;
    r.cpu_class = 0x586;
    r.fpu = 1;
    r.mmx = plat_IsX86() && plat_CpuHasMmx() ? 1 : 0;
    return r;
}

void Cpu_Detect(int* cpu_class, int* fpu, int* mmx) {
    CpuProbeResult r = Cpu_Probe();
    *cpu_class = r.cpu_class;
    *fpu = r.fpu;
    *mmx = r.mmx;
}
