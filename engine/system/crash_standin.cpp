// Stand-in for the crash filter and the exception hook: no dump yet; the
// default action still ends the process by its signal.
#include "engine/system/crash.h"
#include "engine/system/sysmgr.h"

void sys_ExceptionFilter(const PlatFaultInfo&) { sys_CallExceptionHook(); }
void app_OnException() {}
