// Processor detection.
#pragma once

// Reports the processor class and whether FPU and MMX exist.
struct CpuProbeResult {
    int cpu_class;
    int fpu;
    int mmx;
};

CpuProbeResult Cpu_Probe();
void Cpu_Detect(int* cpu_class, int* fpu, int* mmx);
