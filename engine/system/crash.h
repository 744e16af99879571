// The crash filter of the guarded region and the exception hook.
#pragma once

#include "platform/platform.h"

void sys_ExceptionFilter(const PlatFaultInfo& info);
void app_OnException();
