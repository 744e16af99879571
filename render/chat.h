// In-flight chat line, chat commands and the word filter.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t CHAT_LINE_SIZE = 128;

struct ChatLineRecord {
    uint32_t target;  // 0 everybody, 1 the pilot's squadron
    uint8_t active;   // the page has drawn the line since it opened
    char text[CHAT_LINE_SIZE];
};
extern ChatLineRecord ChatLine;

// The content filter: true when a chat line must not be passed on. It reads
// no more than CHAT_LINE_SIZE bytes of the text, ended or not.
bool chat_IsBlocked(const char* text);
// The filter's two steps: the letters of at most size bytes of text, none
// repeated twice in a row, upper-cased into out (out_size bytes, ended);
// and whether any filter word occurs in such a squeezed text.
size_t chat_SqueezeText(const char* text, size_t size, char* out, size_t out_size);
bool chat_FindBlockedWord(const char* squeezed);
// The filter's words from a list text (one word a line, '#' starts a
// comment line); each is kept squeezed. Returns the number of words.
uint32_t chat_SetWordFilter(const char* list, size_t size);
// The word list the game ships, "CHATWORD.TXT" (disk or archive), read on
// the filter's first use; false when it cannot be read.
bool chat_LoadWordFilter();
constexpr const char* CHAT_WORD_FILE = "CHATWORD.TXT";

// Empties the line (the page opens, a mission starts).
void Chat_Reset();
// Draw and key routines of the chat page.
void Chat_DrawPage();
void Chat_HandleKey();
// Runs the line as a chat command when it is one (true: it was).
bool chat_RunCommand(const char* line);
// The line as it goes out: the pilot's name and the text for the target.
void Chat_FormatLine(const char* text, uint32_t target, char* out, size_t capacity);
// Enter on the chat page: a command runs, else in a network game the line
// is sent; the page closes.
void Chat_Send();

// With the flight trace on, a head-up message as a trace line: "message"
// with the text's length and chat_TextHash.
void chat_TraceMessage(const char* text);
// A 31-bit hash of a text (FNV-1a, top bit dropped).
int32_t chat_TextHash(const char* text);
