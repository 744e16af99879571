// Stand-in chat filter.
#include "render/chat.h"

bool chat_IsBlocked(const char*) { return false; }
