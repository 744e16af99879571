// What both roster screens share: the names in the nine slot files, the
// rule for a visible name, the name fields and the accept area.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/display/display.h"
#include "engine/draw/blit.h"
#include "engine/draw/font.h"
#include "engine/display/image.h"
#include "engine/files/strtab.h"
#include "engine/system/app.h"
#include "engine/memory/mem.h"
#include "frontend/menukit.h"
#include "frontend/pilot.h"
#include "render/render.h"
#include "sim/game.h"

// Reads the pilot slots into shared tables and supplies the drawing and button helpers built
// around them. newcamp_ReadSlotNames fills pilot_slot_names and pilot_slot_state, and
// roster_SlotLabel then prefers a name from that table to the menu's default text, so the read has
// to come first for names to show. The drawing helpers take text numbers and look up wording or
// position in Game.text_table, skipping what has no entry. roster_SetCampaignMission turns the
// pilot's stage and mission into level file names.
char pilot_slot_names[PILOT_SLOTS][PILOT_SLOT_NAME_SIZE];
uint32_t pilot_slot_state[PILOT_SLOTS];

// A tilde and the character after it count as nothing, so "~A" is not visible while "~AB" is,
// thanks to the B. Of the rest, only codes 34 to 127 count: a name of blanks, exclamation marks or
// bytes from 128 up is refused, as are null and empty names.
bool pilot_NameIsVisible(const char* name) {
    if (!name) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++) {
        if (*p == '~') {
            if (!p[1]) break;
            p++;
            continue;
        }
        if (*p > '!' && *p < 128) return true;
    }
    return false;
}

// Slot files are numbered from 1 and the tables from 0, hence i + 1. The name is cleared before
// the state is tested, so a slot without a pilot ends up with an empty name, which
// roster_SlotLabel takes as the sign to show the default text.
void newcamp_ReadSlotNames() {
    for (uint32_t i = 0; i < PILOT_SLOTS; i++) {
        PilotRecord scratch;
        pilot_slot_state[i] = pilot_ReadSlot(i + 1, &scratch);
        std::memset(pilot_slot_names[i], 0, PILOT_SLOT_NAME_SIZE);
        if (pilot_slot_state[i] == PILOT_FILE_PILOT)
            std::memcpy(pilot_slot_names[i], scratch.name, PILOT_NAME_MAX);
    }
}

// A name field at the position of a menu text: the text, or while typing
// the end of it that fits the width, followed by the typing mark.
void roster_DrawTextField(uint32_t position_text, const char* text, int32_t width, const BitmapFont* font,
                          uint32_t typing) {
    const StringTableEntry* e = StrTab_Entry((int32_t)position_text, Game.text_table);
    if (!e || !text || !Viewport.frame) return;
    // The sheets' own colours: white names, red while typing.
    const uint8_t colour = Render.named_colors[RENDER_RED];
    if (!typing) {
        Font_DrawString(text, font, e->x, e->y, colour, 0);
        return;
    }
    // Room for a full name, the typing mark and the terminator.
    char shown[PILOT_SLOT_NAME_SIZE + 2];
    const char* start = text;
    for (;;) {
        std::strncpy(shown, start, PILOT_SLOT_NAME_SIZE);
        // strncpy writes no terminator when the text fills the whole count, and strcat needs one.
        shown[PILOT_SLOT_NAME_SIZE] = 0;
        std::strcat(shown, "_");
        // Each pass drops one character from the front until text and mark fit. With equal glyphs
        // and room for four, "ABCDE" ends as "CDE_". Empty text stops the loop even if the mark
        // alone is too wide.
        if (!*start || Font_TextWidth(shown, font) <= width) break;
        start++;
    }
    Font_DrawString(shown, font, e->x, e->y, colour, 0);
}

// Entries corner_a and corner_b give the top left and bottom right of the area; an empty or
// reversed rectangle draws nothing. The background is copied first to wipe the old label, then the
// label is drawn, and the shade goes last so that it dims both.
void contcamp_DrawAcceptArea(const uint8_t* background, int32_t pitch, MenuButton* accept, uint32_t text,
                             uint32_t corner_a, uint32_t corner_b, uint8_t level, int32_t slot) {
    const StringTableEntry* a = StrTab_Entry((int32_t)corner_a, Game.text_table);
    const StringTableEntry* b = StrTab_Entry((int32_t)corner_b, Game.text_table);
    if (!a || !b || !Viewport.frame || b->x <= a->x || b->y <= a->y) return;
    const int32_t w = b->x - a->x, h = b->y - a->y;
    if (background) {
        blit_SetSource(background, pitch);
        blit_SetDest(Viewport.frame, 640);
        blit_CopyTransparent(a->x, a->y, w, h, a->x, a->y);
    }
    const StringTableEntry* label = StrTab_Entry((int32_t)text, Game.text_table);
    if (accept && label && label->text) {
        // A kind beyond the table gives null and falls through to the plain label.
        const ButtonKind* k = accept->kind < button_kind_count ? &ButtonKinds[accept->kind] : nullptr;
        if (k && k->draw_label) {
            const BitmapFont* font =
                (accept->highlighted && accept->state != BUTTON_DISABLED) ? k->highlight_font : k->normal_font;
            k->draw_label(label->text, font, label->x, label->y, 0, accept);
        } else {
            const uint8_t colour = Render.named_colors[accept->highlighted ? RENDER_WHITE : RENDER_GREY];
            button_DrawLabelPlain(label->text, menu_font, label->x, label->y, colour, accept);
        }
    }
    if (slot < 0) {
        // Set again because the copy above, which also sets it, is skipped without a background.
        blit_SetDest(Viewport.frame, 640);
        blit_ShadeRect(a->x, a->y, w, h, level);
    }
}

void roster_DrawHeadlines(uint32_t first, uint32_t second) {
    const BitmapFont* font = &MenuFonts[MFONT_ERIE21W_];
    const uint32_t texts[2] = {first, second};
    const int32_t boxes[2][4] = {{350, 20, 570, 65}, {350, 43, 570, 85}};
    for (int i = 0; i < 2; i++) {
        const StringTableEntry* e = StrTab_Entry((int32_t)texts[i], Game.text_table);
        if (!e || !e->text) continue;
        const int32_t w = Font_TextWidth(e->text, font), h = menu_FontHeight(font);
        // Centres the text in its box: in the first, 220 wide, a text of 100 starts at 350 + 60 =
        // 410. A wider text sticks out equally on both sides.
        const int32_t x = boxes[i][0] + (boxes[i][2] - boxes[i][0] - w) / 2;
        const int32_t y = boxes[i][1] + (boxes[i][3] - boxes[i][1] - h) / 2;
        Font_DrawString(e->text, font, x, y, 0, 0);
    }
}

void roster_ShowDamaged(int32_t) {
    const StringTableEntry* e = StrTab_Entry(277, Game.text_table);
    popup_SetText(e && e->text ? e->text : "");
    popup_SetFont(&MenuFonts[MFONT_ERIE12W_]);
    popup_SetColour(-1);
    popup_Center(320, 400);
    menu_redraw = 1;
}

// Returns a 640 by 480 picture that the caller must free with mem_Free, or null. LoadedImage
// describes the latest load, so its size is checked straight after each one.
uint8_t* roster_LoadBackground(const char* picture) {
    uint8_t* pixels = pcx_LoadImage(picture);
    if (pixels && LoadedImage.width == 640 && LoadedImage.height == 480) return pixels;
    if (pixels) mem_Free(pixels);
    // Without the screen's own picture: the menus' backdrop with a panel
    // behind the slots, the headline and the bottom row of buttons.
    pixels = pcx_LoadImage("eagle.pcx");
    if (!pixels) return nullptr;
    if (LoadedImage.width != 640 || LoadedImage.height != 480) {
        mem_Free(pixels);
        return nullptr;
    }
    // The panels are painted into the picture itself, so the blit destination still points there
    // on return and later drawing has to set its own.
    blit_SetDest(pixels, 640);
    blit_DrawPanel(180, 88, 290, 284, 12);
    blit_DrawPanel(340, 16, 240, 72, 12);
    blit_DrawPanel(20, 428, 600, 40, 12);
    return pixels;
}

void roster_SetSlotColours(MenuButton* list) {
    // The list ends at the first button without a routine.
    for (MenuButton* b = list; b && b->routine; b++) {
        if (b->state == BUTTON_DISABLED)
            button_SetColours(b, Render.named_colors[RENDER_GREY], Render.named_colors[RENDER_GREY]);
        else
            button_SetColours(b, Render.named_colors[RENDER_CYAN], Render.named_colors[RENDER_WHITE]);
    }
}

void roster_SetCampaignMission(int with_ref) {
    char name[32];
    std::snprintf(name, sizeof name, "C%uM%u.ORF", (unsigned)Pilot.stage, (unsigned)Pilot.mission);
    std::memset(LevelSelect.orf_name, 0, sizeof LevelSelect.orf_name);
    // Copies at most one byte less than the field, so the cleared last byte ends the name. Stage
    // 2, mission 3 gives "C2M3.ORF".
    std::memcpy(LevelSelect.orf_name, name, std::min(std::strlen(name), sizeof LevelSelect.orf_name - 1));
    // Without the flag, ref_name keeps whatever it held.
    if (!with_ref) return;
    std::snprintf(name, sizeof name, "C%uM%u.REF", (unsigned)Pilot.stage, (unsigned)Pilot.mission);
    std::memset(LevelSelect.ref_name, 0, sizeof LevelSelect.ref_name);
    std::memcpy(LevelSelect.ref_name, name, std::min(std::strlen(name), sizeof LevelSelect.ref_name - 1));
}

// The numbers jump from 259 to 270, so a slot's text can't be worked out from its index.
const uint32_t RosterSlotTexts[PILOT_SLOTS] = {253, 254, 255, 256, 257, 258, 259, 270, 271};

// Never returns null. A pilot's name is returned as a pointer into pilot_slot_names, so the next
// newcamp_ReadSlotNames changes what it shows.
const char* roster_SlotLabel(uint32_t k) {
    if (k >= PILOT_SLOTS) return "";
    if (*pilot_slot_names[k]) return pilot_slot_names[k];
    const StringTableEntry* e = StrTab_Entry((int32_t)RosterSlotTexts[k], Game.text_table);
    return e && e->text ? e->text : "";
}

MenuButton roster_CampaignButton(uint32_t text, HotSpotRoutine routine, uint32_t kind) {
    MenuButton b{};
    b.text = text;
    b.routine = routine;
    b.kind = kind;
    if (kind == 8) b.placement = text == 278 ? 2 : 5;
    return b;
}
