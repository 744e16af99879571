// The crash filter of the guarded region, the crash dump, the exception
// hook and the packet hex dumps.
#pragma once

#include <cstdint>

#include "platform/plat_crash.h"
#include "platform/platform.h"

extern uint32_t sys_in_exception_filter;

void sys_ExceptionFilter(const PlatFaultInfo& info);
void sys_DumpException(const PlatFaultInfo* info, const char* name);
// The dump itself from a register set (in the dump's order); the stack is
// read from regs[PLAT_REG_SP].
void sys_DumpRegisters(const uint64_t regs[PLAT_REG_COUNT], const char* name);
void app_OnException();
// Writes size bytes of buffer as a hex dump; nothing when size is 0 or the
// buffer is null. size is cut to capacity, the bytes the buffer holds.
void app_HexDumpToFile(const uint8_t* buffer, uint32_t size, uint32_t capacity, const char* name);
