// The in-flight chat line: the page that edits it, the exact phrases that
// run as commands instead of being sent, and the word filter the server
// passes every chat text through.
#include "render/chat.h"

#include <cstring>

#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/system/app.h"
#include "engine/draw/textfmt.h"
#include "engine/files/file.h"
#include "engine/files/strtab.h"
#include "engine/sound/midi.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "render/flight.h"
#include "render/hud.h"
#include "render/raster.h"
#include "render/render.h"
#include "sim/campaign.h"
#include "sim/client.h"
#include "sim/game.h"
#include "sim/level.h"
#include "sim/player.h"
#include "sim/trace.h"

// Keys typed in flight build up ChatLine.text, which is then either run as a command or joined to
// the pilot's name and handed to the client. Chat_DrawPage sets ChatLine.active, and
// Chat_HandleKey edits the line once that is set; Enter goes through Chat_Send, and both it and
// Escape end in chat_Close. The word filter works apart from the page: it squeezes the listed
// words and the tested text in the same way, then looks for the one inside the other. Its list is
// loaded at the first test unless a list was set before.
ChatLineRecord ChatLine;

namespace {

enum : int32_t { TEXT_TITLE_ALL = 0xE6, TEXT_TITLE_SQUADRON = 0xE7 };
enum : uint8_t { CHAR_BACKSPACE = 8, CHAR_TAB = 9, CHAR_ENTER = 13 };
constexpr uint32_t KEY_ESCAPE = 0x1B;
constexpr int32_t kBoxX = 20, kBoxY = 180, kBoxW = 600, kBoxH = 46;
constexpr int32_t kTextX = 30, kTitleY = 184, kLineY = 200;
constexpr int32_t kWidthLimit = 620;                  // pixels of the line as sent
constexpr size_t kLengthLimit = CHAT_LINE_SIZE - 1;   // characters of the line as sent

// ---- The word filter -------------------------------------------------------------------------

constexpr uint32_t kMaxWords = 16;
// A stored word keeps at most 31 squeezed letters; chat_SqueezeText cuts a longer one.
constexpr size_t kWordSize = 32;
constexpr size_t kSqueezeSize = 256;
constexpr size_t kListFileMax = 2048;
// The words are kept squeezed and upper-cased, so a plain substring search against a squeezed text
// is enough. Entries from g_word_count on are left over or half made and must not be read.
char g_words[kMaxWords][kWordSize];
uint32_t g_word_count = 0;
// Set before the list is read, so a missing file is not looked for again at each chat text.
bool g_words_tried = false;

// Letters of the game's code page: A-Z, a-z and the accented letters of
// Latin-1 (not the multiplication and division signs).
bool char_IsLetter(uint8_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    // 0xD7 and 0xF7 are the two signs that sit among the accented letters.
    return c >= 0xC0 && c != 0xD7 && c != 0xF7;
}

uint8_t char_Upper(uint8_t c) {
    // Small and capital letters lie 0x20 apart: 0xE9 becomes 0xC9. 0xDF and 0xFF have no capital
    // in Latin-1 and stay as they are.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return (uint8_t)(c - 0x20);
    return c;
}

// The characters a pilot can type into the line: those the fonts draw.
bool char_IsPrintable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// ---- The chat commands --------------------------------------------------------------------------

void cheat_Toggle(uint32_t* flag, const char* on, const char* off) {
    *flag = *flag ? 0 : 1;
    Hud_AddMessageC(*flag ? on : off);
}

// The commands that change the game itself work in single player alone.
bool single_Player() { return GameMode.single_player != 0; }

bool g_mmx_off = false;

void chat_CheatUnlimitedWeapons() {
    if (single_Player()) Player_ReloadUnlimitedC();
}
void chat_CheatInvulnerable() {
    if (single_Player()) cheat_Toggle(&Game.cheat_invulnerable, "Invulnerable: ON", "Invulnerable: OFF");
}
void chat_CheatRepair() {
    if (!single_Player()) return;
    std::memset(OwnAircraft.damage, 0, sizeof OwnAircraft.damage);
    Hud_AddMessageC("Thou is healed");
}
void chat_CheatCantBeHit() {
    if (single_Player()) cheat_Toggle(&Game.cheat_cant_be_hit, "Can't be hit: ON", "Can't be hit: OFF");
}
// Open in network games too, since it swaps the span drawing routines and leaves the game state
// alone.
void chat_CheatMmx() {
    if (!SysMgr.has_mmx) {
        Hud_AddMessageC("No MMX on this machine");
        return;
    }
    g_mmx_off = !g_mmx_off;
    if (g_mmx_off) {
        Hud_AddMessageC("MMX: OFF");
        Raster_UsePlainSpans();
    } else {
        Hud_AddMessageC("MMX: ON");
        Raster_UseMmxSpans();
    }
}
// Winning the mission by a phrase is a single-player matter: a network
// client would only mark its own game won.
void chat_CheatWinMission() {
    if (!single_Player()) return;
    Game.outcome = OUTCOME_SUCCESS;
    Game.mission_won = 1;
}
void chat_CheatMusicOff() { midi_SetMusicOn(0); }

struct ChatPhrase {
    const char* phrase;
    void (*handler)();
};
// The null phrase ends the search in chat_RunCommand, so new entries go before it. Phrases are
// compared whole, with case and punctuation.
const ChatPhrase ChatPhrases[] = {
    {"you're early", chat_CheatUnlimitedWeapons},
    {"green hills bend away", chat_CheatInvulnerable},
    {"sun melts the snow", chat_CheatRepair},
    {"pale moons drift along", chat_CheatCantBeHit},
    {"fast lane", chat_CheatMmx},
    {"we've got it made", chat_CheatWinMission},
    {"hush now", chat_CheatMusicOff},
    {nullptr, nullptr},
};

// Gives an empty text when the table or the entry is missing, so callers can draw or measure the
// result without a null test.
const char* game_Text(int32_t n) {
    const StringTableEntry* e = Game.text_table ? StrTab_Entry(n, Game.text_table) : nullptr;
    return e && e->text ? e->text : "";
}

const BitmapFont* chat_Font() { return &FlightFonts[LFONT_KEY11]; }

// The pilot's name as the settings hold it, cut to its field.
void pilot_Name(char* out, size_t capacity) {
    size_t n = strnlen(Settings.player_name, sizeof Settings.player_name - 1);
    if (n >= capacity) n = capacity - 1;
    std::memcpy(out, Settings.player_name, n);
    out[n] = 0;
}

// The line as it would go out now leaves room for one more character: it
// is narrower than the limit and shorter than 127 characters, so that with
// the character the sent line still fits its 128 bytes.
bool line_HasRoom() {
    // Two limits apply: the bare text must fit its own buffer, and the formatted line must fit the
    // message. The pilot's name counts in the second, so a long name leaves fewer characters to
    // type.
    const size_t n = strnlen(ChatLine.text, CHAT_LINE_SIZE - 1);
    if (n + 1 >= CHAT_LINE_SIZE) return false;
    char line[TEXT_SCRATCH_SIZE];
    Chat_FormatLine(ChatLine.text, ChatLine.target, line, sizeof line);
    return std::strlen(line) < kLengthLimit && Font_TextWidth(line, chat_Font()) < kWidthLimit;
}

void Chat_AppendChar(uint8_t c) {
    size_t n = strnlen(ChatLine.text, CHAT_LINE_SIZE - 1);
    // With 126 characters the new one goes to index 126 and the end mark to 127, the last byte;
    // with 127 the line is full and stays unchanged.
    if (n + 1 >= CHAT_LINE_SIZE) return;
    ChatLine.text[n] = (char)c;
    ChatLine.text[n + 1] = 0;
}

void Chat_DeleteLast() {
    size_t n = strnlen(ChatLine.text, CHAT_LINE_SIZE - 1);
    if (n) ChatLine.text[n - 1] = 0;
}

// The text itself stays in ChatLine until Chat_Reset; clearing active makes Chat_HandleKey ignore
// typing until the page is drawn again.
void chat_Close() {
    FlightDisplay_ClosePage();
    ChatLine.active = 0;
}

}  // namespace

// ---- The word filter -------------------------------------------------------------------------

size_t chat_SqueezeText(const char* text, size_t size, char* out, size_t out_size) {
    // Since last survives the skipped characters, a repeat is dropped even across spaces and
    // signs: "ba-l loon" gives "BALON".
    if (!out || out_size == 0) return 0;
    size_t n = 0;
    uint8_t last = 0;
    // The smaller of the two sizes counts, less one byte for the end mark.
    const size_t limit = out_size - 1 < kSqueezeSize - 1 ? out_size - 1 : kSqueezeSize - 1;
    for (size_t i = 0; text && i < size && text[i] && n < limit; i++) {
        const uint8_t c = (uint8_t)text[i];
        if (!char_IsLetter(c) || c == last) continue;
        out[n++] = (char)c;
        last = c;
    }
    out[n] = 0;
    for (size_t i = 0; i < n; i++) out[i] = (char)char_Upper((uint8_t)out[i]);
    return n;
}

// Squeezing removed the spaces, so a word is also found inside a longer one or spread over
// several.
bool chat_FindBlockedWord(const char* squeezed) {
    if (!squeezed) return false;
    for (uint32_t i = 0; i < g_word_count; i++)
        if (std::strstr(squeezed, g_words[i])) return true;
    return false;
}

uint32_t chat_SetWordFilter(const char* list, size_t size) {
    g_word_count = 0;
    // Marks the list as present, so that chat_IsBlocked does not replace it with the file's.
    g_words_tried = true;
    size_t i = 0;
    while (list && i < size && list[i] && g_word_count < kMaxWords) {
        size_t start = i;
        while (i < size && list[i] && list[i] != '\n' && list[i] != '\r') i++;
        const size_t length = i - start;
        while (i < size && (list[i] == '\n' || list[i] == '\r')) i++;
        // A blank line can turn up here only at the start of the list, as the loop above swallows
        // whole runs of line ends.
        if (length == 0 || list[start] == '#') continue;
        char* word = g_words[g_word_count];
        // A line without letters leaves an empty word, which strstr would find in every text. It
        // is not counted, and the next line reuses its slot.
        if (chat_SqueezeText(list + start, length, word, kWordSize) > 0) g_word_count++;
    }
    return g_word_count;
}

bool chat_LoadWordFilter() {
    static char buffer[kListFileMax];
    g_words_tried = true;
    const int32_t size = file_FileSizeEx(CHAT_WORD_FILE);
    if (size <= 0) return false;
    // Of a longer file the first 2048 bytes are used. The buffer gets no end mark, which is why
    // the size goes along to chat_SetWordFilter.
    const int32_t take = size < (int32_t)sizeof buffer ? size : (int32_t)sizeof buffer;
    if (file_RawLoadBlockEx(CHAT_WORD_FILE, buffer, 0, take) != take) return false;
    return chat_SetWordFilter(buffer, (size_t)take) > 0;
}

bool chat_IsBlocked(const char* text) {
    if (!g_words_tried) chat_LoadWordFilter();
    char squeezed[kSqueezeSize] = {};
    chat_SqueezeText(text, CHAT_LINE_SIZE, squeezed, sizeof squeezed);
    return chat_FindBlockedWord(squeezed);
}

// ---- The chat commands --------------------------------------------------------------------------

bool chat_RunCommand(const char* line) {
    if (!line) return false;
    for (const ChatPhrase* p = ChatPhrases; p->phrase; p++) {
        if (std::strcmp(p->phrase, line) != 0) continue;
        p->handler();
        return true;
    }
    return false;
}

// ---- The page ---------------------------------------------------------------------------------

void Chat_Reset() {
    // The target is left as it is.
    ChatLine.active = 0;
    std::memset(ChatLine.text, 0, sizeof ChatLine.text);
}

void Chat_FormatLine(const char* text, uint32_t target, char* out, size_t capacity) {
    char name[sizeof Settings.player_name];
    pilot_Name(name, sizeof name);
    // A target other than 1 gets the form for everybody, and a null text counts as empty.
    Str_Format(target == 1 ? "~1[SQD] %s ~1- %s" : "%s ~0- %s", out, capacity, name, text ? text : "");
}

void Chat_DrawPage() {
    // Set even when there is no frame to draw into, so that keys are accepted from here on.
    ChatLine.active = 1;
    if (!Viewport.frame) return;
    blit_SetDest(Viewport.frame, Viewport.pitch);
    blit_DrawPanel(kBoxX, kBoxY, kBoxW, kBoxH, 8);
    const BitmapFont* font = chat_Font();
    const uint8_t black = Render.named_colors[RENDER_BLACK];
    const char* title = game_Text(ChatLine.target == 1 ? TEXT_TITLE_SQUADRON : TEXT_TITLE_ALL);
    // The black copy one pixel right and down is drawn first and forms the shadow of the second.
    Font_DrawString(title, font, kTextX + 1, kTitleY + 1, black, 1);
    Font_DrawString(title, font, kTextX, kTitleY, 0, 4);
    ChatLine.text[CHAT_LINE_SIZE - 1] = 0;
    Str_Format("~0]~5 %s_", TextScratch[0], TEXT_SCRATCH_SIZE, ChatLine.text);
    Font_DrawString(TextScratch[0], font, kTextX + 1, kLineY + 1, black, 1);
    Font_DrawString(TextScratch[0], font, kTextX, kLineY, 0, 4);
}

void Chat_Send() {
    ChatLine.text[CHAT_LINE_SIZE - 1] = 0;
    // The command test comes first in both kinds of game, so a phrase is not sent even when its
    // handler does nothing in a network game.
    if (!chat_RunCommand(ChatLine.text) && !GameMode.single_player) {
        Chat_FormatLine(ChatLine.text, ChatLine.target, TextScratch[0], TEXT_SCRATCH_SIZE);
        // The scratch buffer may hold more than a message; this cuts the line to 127 characters.
        TextScratch[0][CHAT_LINE_SIZE - 1] = 0;
        Client_SendChat(TextScratch[0], ChatLine.target, (uint32_t)Client.squadron);
    }
    chat_Close();
}

void Chat_HandleKey() {
    // Tested before active, so Escape closes the page even if it has not been drawn yet.
    if (FlightKey.last_key == KEY_ESCAPE) {
        chat_Close();
        return;
    }
    if (!ChatLine.active) return;
    const uint8_t c = FlightKey.character;
    if (c == CHAR_TAB) return;
    if (char_IsPrintable(c)) {
        if (line_HasRoom()) Chat_AppendChar(c);
    } else if (c == CHAR_BACKSPACE) {
        Chat_DeleteLast();
    } else if (c == CHAR_ENTER) {
        Chat_Send();
    }
}

// ---- The trace ---------------------------------------------------------------------------------

int32_t chat_TextHash(const char* text) {
    // A null and an empty text both give the start value without its top bit, 18652613.
    uint32_t h = 2166136261u;
    for (const char* p = text; p && *p; p++) h = (h ^ (uint8_t)*p) * 16777619u;
    return (int32_t)(h & 0x7FFFFFFF);
}

void chat_TraceMessage(const char* text) {
    if (!Trace_IsOn() || !text) return;
    Trace_Event(Client.frame, "message", (int32_t)std::strlen(text), chat_TextHash(text), 0);
}
