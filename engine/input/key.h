// The keyboard: held-key tables and the queue of key events.
#pragma once

#include <cstdint>

int key_Init();
void key_OnKeyDown(uint32_t vk, int32_t key_data);
void key_OnKeyUp(uint32_t vk, int32_t key_data);
void key_SetEventChar(uint32_t character);
uint32_t key_GetEvent();
int key_ClearStates();
void key_FlushEvents();
int key_SetNumLock(int state);
