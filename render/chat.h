// In-flight chat line, chat commands and the word filter.
#pragma once

#include <cstdint>

constexpr uint32_t CHAT_LINE_SIZE = 128;

struct ChatLineRecord {
    uint32_t target;  // 0 everybody, 1 the pilot's squadron
    uint8_t active;   // the page has drawn the line since it opened
    char text[CHAT_LINE_SIZE];
};
extern ChatLineRecord ChatLine;

// The content filter: true when a chat line must not be passed on.
bool chat_IsBlocked(const char* text);
// Empties the line (the page opens, a mission starts).
void Chat_Reset();
// Draw and key routines of the chat page.
void Chat_DrawPage();
void Chat_HandleKey();
