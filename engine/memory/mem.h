// The named-block memory manager: three arenas of named blocks.
#pragma once

int mem_Init();
int mem_InitScratch();
int mem_InitSystem();
