// What the crash path needs of the system: the faulting thread's registers,
// reads that cannot fault, and file output that is safe in a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>

// The registers the crash dump shows, in its order.
enum PlatRegister {
    PLAT_REG_AX, PLAT_REG_BX, PLAT_REG_CX, PLAT_REG_DX, PLAT_REG_SI, PLAT_REG_DI,
    PLAT_REG_BP, PLAT_REG_SP, PLAT_REG_IP, PLAT_REG_FLAGS, PLAT_REG_CS, PLAT_REG_SS,
    PLAT_REG_COUNT
};

// Fills the registers from a fault's processor context (ucontext); false
// (all zero) when there is none or the processor is not known.
bool plat_ContextRegisters(const void* context, uint64_t regs[PLAT_REG_COUNT]);
// Reads a 32-bit word at addr without faulting; false when it is not readable.
bool plat_ReadWordSafe(uintptr_t addr, uint32_t* out);
// Async-signal-safe file output: create/truncate, write, close.
int plat_RawCreate(const char* name);
bool plat_RawWrite(int fd, const char* text, size_t len);
void plat_RawClose(int fd);
// Today's date in coordinated universal time, without the C library's locks.
void plat_UtcDate(unsigned* month, unsigned* day, unsigned* year);
// Stops every timer thread without waiting and without blocking (the crash
// path): a timer whose table is busy at that moment is left running.
void plat_TimersHalt();
// size readable bytes followed by a page that faults when touched; for
// checking guarded reads. Never freed.
uint8_t* plat_AllocBeforeGuardPage(size_t size);
