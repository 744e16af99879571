// Stand-in chat: no filter word yet, and a chat page that draws nothing and
// closes on Escape or Enter without sending the line.
#include <cstring>

#include "platform/platform.h"
#include "render/chat.h"
#include "render/flight.h"

ChatLineRecord ChatLine;

bool chat_IsBlocked(const char*) { return false; }

void Chat_Reset() {
    ChatLine.active = 0;
    std::memset(ChatLine.text, 0, sizeof ChatLine.text);
}

void Chat_DrawPage() { ChatLine.active = 1; }

void Chat_HandleKey() {
    if (FlightKey.last_key == VK_ESCAPE || FlightKey.last_key == VK_RETURN) {
        FlightDisplay_ClosePage();
        ChatLine.active = 0;
    }
}
