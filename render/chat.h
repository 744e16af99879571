// In-flight chat line, chat commands and the word filter.
#pragma once

// The content filter: true when a chat line must not be passed on.
bool chat_IsBlocked(const char* text);
