// The HUD's message lines, as far as the rest of the game may look at them.
#pragma once

#include <cstdint>

constexpr uint32_t HUD_RECENT_MESSAGES = 8;
constexpr uint32_t HUD_MESSAGE_SIZE = 256;

// Messages shown since hudrep_Init.
uint32_t hud_MessageCount();
// The message shown back + 1 messages ago (0 the newest), or null.
const char* hud_RecentMessage(uint32_t back);
