// Menu buttons: the 22 kinds with their pictures and routines, the button
// lists' spots, presses, toggles and hovers, label placement, and the four
// interface sounds of the menu sound bank.
#include <algorithm>
#include <cstring>

#include "engine/display/image.h"
#include "engine/draw/blit.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "sim/game.h"

// Runs the menu buttons from loading to click. Each button names a kind, an index into one shared
// table that holds its picture, fonts and routines, and a hot spot that links back to the button.
// The kit must be loaded first, then spots created, then handlers installed, because each step
// uses the one before. Mouse handlers only change a button's state; the regular list update turns
// that state into a picture frame and, for push buttons, calls the routine. When a picture fails
// to load, the shared art flag stays 0 and buttons fall back to plain text.
ButtonKind ButtonKinds[kButtonKindSlots];
uint32_t button_kind_count = 0;
// Stays 1 from the first picture that fails until the kit is released or loaded again, and keeps
// button_art_ready at 0.
uint32_t button_load_failed = 0;
uint32_t button_art_ready = 0;
// Non-null from the first load attempt until release, even when pictures failed, so it also marks
// that loading was tried.
void* button_anchor = nullptr;
// Set by pressing or entering a button whose repeat field is non-zero; leaving a button or
// pressing a non-repeating push button clears it.
uint32_t button_repeat_armed = 0;

namespace {

// The name marks the sound for preloading, while the three keys go into the request that plays it.
struct UiSoundRow {
    const char* name;
    uint16_t key1, key2, key3;
};
constexpr UiSoundRow kUiSounds[UI_SOUNDS] = {
    {"BUTTON_CLICK_DOWN", 0, 0, 0},
    {"SCREEN_TRANSITION_OUT", 0, 2, 1},
    {"SCREEN_TRANSITION_IN", 3, 0, 1},
    {"SCROLL", 4, 0, 1},
};

constexpr SoundEvent ui_Request(const UiSoundRow& r) {
    SoundEvent e{};
    e.volume = 255;
    e.voice = -1;
    e.key1 = r.key1;
    e.key2 = r.key2;
    e.key3 = r.key3;
    return e;
}

// The text number pairs whose positions are a placement-8 spot's corners.
constexpr uint32_t kRectPairs[9][2] = {{71, 72}, {73, 74}, {75, 76}, {77, 78}, {79, 80},
                                       {82, 83}, {84, 85}, {86, 87}, {94, 95}};

// K_LABEL wins over K_PLAIN when both are set. Without K_IMAGE the picture is still loaded, but
// only its size is used, to place the word.
enum KindFlags : uint32_t { K_IMAGE = 1, K_LABEL = 2, K_PLAIN = 4, K_HOVER = 8, K_TOGGLE = 16, K_SILENT = 32 };

// highlight and normal are indexes into MenuFonts, not font pointers.
struct KindRow {
    const char* picture;
    uint32_t flags;
    uint32_t highlight, normal;
};
// Row order is the kind number stored in MenuButton::kind, so inserting or moving a row changes
// the look of existing buttons.
constexpr KindRow kKinds[kButtonKinds] = {
    {"center.pcx", K_IMAGE | K_LABEL, MFONT_ERIE12R_, MFONT_ERIE12W_},
    {"ritebutt.pcx", K_IMAGE, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"leftbutt.pcx", K_IMAGE, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"leftbutt.pcx", K_PLAIN | K_HOVER, MFONT_ERIE21R, MFONT_ERIE21W},
    {"ritebutt.pcx", K_IMAGE | K_PLAIN, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"leftbutt.pcx", K_IMAGE | K_PLAIN, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"upbutt.pcx", K_IMAGE | K_PLAIN, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"downbutt.pcx", K_IMAGE | K_PLAIN, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"ovlbutt.pcx", K_IMAGE | K_PLAIN, MFONT_ERIE12R_, MFONT_ERIE12W_},
    {"ovlbutt.pcx", K_IMAGE | K_PLAIN | K_TOGGLE, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"panleft.pcx", K_IMAGE | K_SILENT, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"panup.pcx", K_IMAGE | K_SILENT, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"panrite.pcx", K_IMAGE | K_SILENT, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"pandown.pcx", K_IMAGE | K_SILENT, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"wayleft.pcx", K_IMAGE, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"wayrite.pcx", K_IMAGE, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"waydot.pcx", K_IMAGE | K_LABEL, MFONT_ERIE12R_, MFONT_ERIE12W_},
    {"zoommin.pcx", K_IMAGE, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"zoompls.pcx", K_IMAGE, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"zoomdot.pcx", K_IMAGE, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"leftbutt.pcx", K_PLAIN | K_HOVER, MFONT_ERIE15R_, MFONT_ERIE15W_},
    {"leftbutt.pcx", K_PLAIN | K_HOVER, MFONT_ERIE12R_, MFONT_ERIE12W_},
};

MenuButton* button_Of(HotSpot* spot) { return spot ? static_cast<MenuButton*>(spot->user) : nullptr; }

// Gives null for a null button or a number past the registered kinds. The slot of a failed kind
// still comes back non-null, with null image and routines, so callers test those fields too.
const ButtonKind* kind_Of(const MenuButton* b) {
    return b && b->kind < button_kind_count ? &ButtonKinds[b->kind] : nullptr;
}

// Lifts the suspension that button_OnPress puts on a spot set, acting on the current set.
void button_Resume() {
    if (hotspot_current_set) hotspot_Suspend(hotspot_current_set, 0);
}

// Keeps slot k equal to row k. If row 3 fails, the count is still 3, so it is raised to 4 and row
// 4 lands in slot 4.
void button_RegisterKinds() {
    for (uint32_t k = 0; k < kButtonKinds; k++) {
        const KindRow& r = kKinds[k];
        const int32_t index = button_RegisterKind(
            r.picture, 3, (r.flags & K_SILENT) ? -1 : UI_SOUND_CLICK, (r.flags & K_IMAGE) ? button_DrawImage : nullptr,
            (r.flags & K_LABEL) ? button_DrawLabel : (r.flags & K_PLAIN) ? button_DrawLabelPlain : nullptr,
            (r.flags & K_TOGGLE) ? button_UpdateToggle : button_UpdatePush, (r.flags & K_HOVER) ? button_OnEnter : nullptr,
            (r.flags & K_HOVER) ? button_OnLeave : nullptr, (r.flags & K_TOGGLE) ? button_OnTogglePress : button_OnPress,
            &MenuFonts[r.highlight], &MenuFonts[r.normal]);
        // Every screen names its kinds by index: a kind that failed to load
        // keeps its slot empty so that the others stay where they belong,
        // and the whole kit falls back to plain text buttons.
        if (index < 0) {
            button_load_failed = 1;
            ButtonKinds[k] = ButtonKind{};
            button_kind_count = k + 1;
        }
    }
}

}  // namespace

SoundEvent UiSounds[UI_SOUNDS] = {ui_Request(kUiSounds[0]), ui_Request(kUiSounds[1]), ui_Request(kUiSounds[2]),
                                  ui_Request(kUiSounds[3])};

void util_NoAction() {}

// Loads one picture holding its frames stacked top to bottom and returns the new kind's index, or
// -1 with the count unchanged.
int32_t button_RegisterKind(const char* picture, uint32_t frames, int32_t sound, ButtonImageRoutine draw_image,
                            ButtonLabelRoutine draw_label, ButtonUpdateRoutine update, HotSpotRoutine on_enter,
                            HotSpotRoutine on_leave, HotSpotRoutine on_press, const BitmapFont* highlight_font,
                            const BitmapFont* normal_font) {
    if (button_kind_count >= kButtonKindSlots || frames == 0) return -1;
    uint8_t* image = pcx_LoadImage(picture);
    // A picture with fewer rows than frames would give a frame height of 0, so it is freed and
    // counted as a failure.
    if (!image || LoadedImage.width == 0 || LoadedImage.height < frames) {
        if (image) mem_Free(image);
        button_load_failed = 1;
        return -1;
    }
    ButtonKind& k = ButtonKinds[button_kind_count];
    k = ButtonKind{};
    k.image = image;
    k.frames = frames;
    k.width = LoadedImage.width;
    // A picture 90 rows high with 3 frames gives 30 rows each; rows left over by the division are
    // not used.
    k.frame_height = LoadedImage.height / frames;
    k.sound = sound;
    k.draw_image = draw_image;
    k.draw_label = draw_label;
    k.update = update;
    k.on_enter = on_enter;
    k.on_leave = on_leave;
    k.on_press = on_press;
    k.highlight_font = highlight_font;
    k.normal_font = normal_font;
    return (int32_t)button_kind_count++;
}

void button_LoadKit() {
    if (button_art_ready || button_anchor) return;  // loaded, or tried once already this run of the menus
    std::memset(ButtonKinds, 0, sizeof ButtonKinds);
    button_kind_count = 0;
    button_load_failed = 0;
    button_repeat_armed = 0;
    // Allocated before any picture, because button_ReleaseKit frees no picture by itself and
    // relies on this one block as the starting point.
    button_anchor = mem_Alloc(0, 4, 0, "BUTTON_MODULE_ANCHOR");
    button_RegisterKinds();
    // One missing picture turns the art off for all kinds, so a menu does not mix pictures and
    // plain text.
    button_art_ready = button_load_failed ? 0 : 1;
    sndtrig_LoadBank("q47menu.pwf", &MainSoundBank);
    for (const UiSoundRow& r : kUiSounds) sndtrig_MarkPreload(r.name, &MainSoundBank);
    sndtrig_LoadMarkedSounds(&MainSoundBank);
}

// Clears the table along with the memory, since its image pointers are no longer valid. With the
// count at 0, kind_Of gives null for every button, and a null anchor lets button_LoadKit run
// again.
void button_ReleaseKit() {
    if (button_anchor) mem_FreeFromAnchor(button_anchor);
    button_anchor = nullptr;
    std::memset(ButtonKinds, 0, sizeof ButtonKinds);
    button_kind_count = 0;
    button_load_failed = 0;
    button_art_ready = 0;
    button_repeat_armed = 0;
    SoundRequest = SoundEvent{};
    sndtrig_UnloadBank(&MainSoundBank);
}

// Picks the clickable rectangle from the placement, the art flag and the kind, then ties spot and
// button together. Returns null, leaving button->spot as it was, for a null button, a bad
// rect_pair or a missing text entry.
HotSpot* button_CreateSpot(int32_t x, int32_t y, int32_t text_width, int32_t text_height, int32_t margin_x,
                           int32_t margin_y, MenuButton* button) {
    if (!button) return nullptr;
    int32_t x0, y0, x1, y1;
    const ButtonKind* k = kind_Of(button);
    if (button->placement == 8) {
        if (button->rect_pair > 8) return nullptr;
        const StringTableEntry* a = StrTab_Entry((int32_t)kRectPairs[button->rect_pair][0], Game.text_table);
        const StringTableEntry* b = StrTab_Entry((int32_t)kRectPairs[button->rect_pair][1], Game.text_table);
        if (!a || !b) return nullptr;
        x0 = a->x;
        y0 = a->y;
        x1 = b->x;
        y1 = b->y;
    } else if (button_art_ready && k && k->image && k->draw_image && button->placement != 6 && button->placement != 7) {
        x0 = x;
        y0 = y;
        x1 = x + (int32_t)k->width;
        y1 = y + (int32_t)k->frame_height;
    } else if (button_art_ready && k && k->image && !k->draw_image && button->placement == 0) {
        // A hover text button shows no picture: its spot is the word, centred
        // where the picture would stand, so the whole word takes the click.
        const int32_t h = std::max<int32_t>((int32_t)k->frame_height, text_height);
        // With a picture 100 wide, a word 60 wide and a margin of 4, the spot runs from x + 16 to
        // x + 84.
        x0 = x + (((int32_t)k->width - text_width) >> 1) - margin_x;
        x1 = x0 + text_width + 2 * margin_x;
        y0 = y - margin_y;
        y1 = y + h + margin_y;
    } else {
        // For placement 6 the given x is the right edge of the text, so it moves left by the text
        // width first.
        if (button->placement == 6) x -= text_width;
        x0 = x - margin_x;
        y0 = y - margin_y;
        x1 = x + text_width + margin_x;
        y1 = y + text_height + margin_y;
    }
    HotSpot* spot = hotspot_Create(&MenuHotSpots, x0, y0, x1, y1, button);
    button->spot = spot;
    return spot;
}

// Needs the spot from button_CreateSpot; without one only the argument and highlight are stored.
// Each call adds handlers again, so a spot should be installed once.
void button_Install(MenuButton* button, uint32_t argument) {
    if (!button) return;
    button->highlighted = 0;
    button->argument = argument;
    const ButtonKind* k = kind_Of(button);
    if (!k || !button->spot) return;
    if (k->on_enter) hotspot_AddHandler(button->spot, HS_ENTER, k->on_enter, 0);
    if (k->on_leave) hotspot_AddHandler(button->spot, HS_LEAVE, k->on_leave, 0);
    // Plain text buttons act on the release their spot already handles.
    if (k->on_press && button_art_ready) hotspot_AddHandler(button->spot, HS_LEFT_DOWN, k->on_press, argument);
}

// A list ends at the first entry with a null routine, so every real button needs one, and the
// other list functions stop there too.
void button_InstallList(MenuButton* list) {
    for (MenuButton* b = list; b && b->routine; b++) button_Install(b, 0);
}

// Returns the first match only, whereas button_SetState changes every entry with the same text
// number.
MenuButton* button_Find(uint32_t text, MenuButton* list) {
    for (MenuButton* b = list; b && b->routine; b++)
        if (b->text == text) return b;
    return nullptr;
}

void button_SetListState(MenuButton* list, uint32_t state, uint32_t frame) {
    for (MenuButton* b = list; b && b->routine; b++) {
        b->state = state;
        b->frame = frame;
    }
}

void button_SetState(MenuButton* list, uint32_t text, uint32_t state, uint32_t frame) {
    for (MenuButton* b = list; b && b->routine; b++)
        if (b->text == text) {
            b->state = state;
            b->frame = frame;
        }
}

void button_SetColours(MenuButton* button, uint32_t colour_a, uint32_t colour_b) {
    if (!button) return;
    button->colour_a = colour_a;
    button->colour_b = colour_b;
}

// Has to run regularly while a menu is shown: a press recorded by button_OnPress takes effect only
// here, through the kind's update routine.
void button_UpdateList(MenuButton* list) {
    for (MenuButton* b = list; b && b->routine; b++) {
        const ButtonKind* k = kind_Of(b);
        if (k && k->update) k->update(b);
    }
}

void button_DrawImage(MenuButton* button) {
    const ButtonKind* k = kind_Of(button);
    if (!k || !k->image || !button->spot || button->state == BUTTON_HIDDEN || !Viewport.frame) return;
    // A frame number past the end shows the last frame, which is also the disabled look.
    const uint32_t frame = button->frame < k->frames ? button->frame : k->frames - 1;
    // Pixels are one byte each, so with frames of 100 by 30, frame 1 starts at byte 3000.
    blit_SetSource(k->image + (size_t)frame * k->frame_height * k->width, (int32_t)k->width);
    blit_SetDest(Viewport.frame, 640);
    blit_CopyTransparent(button->spot->x0, button->spot->y0, (int32_t)k->width, (int32_t)k->frame_height, 0, 0);
}

// Works out the label's top left corner from its size w by h and the spot's size, which counts as
// 0 by 0 without a spot. A null button is treated as placement 7, leaving x and y unchanged.
void button_LabelPosition(const MenuButton* button, int32_t x, int32_t y, int32_t w, int32_t h, int32_t* out_x,
                          int32_t* out_y) {
    int32_t sw = 0, sh = 0, sx0 = x, sy0 = y;
    if (button && button->spot) {
        sw = button->spot->x1 - button->spot->x0;
        sh = button->spot->y1 - button->spot->y0;
        sx0 = button->spot->x0;
        sy0 = button->spot->y0;
    }
    const uint32_t placement = button ? button->placement : 7;
    switch (placement) {
        // Centres the label in the spot: a 60 by 12 word in a 100 by 30 spot lands 20 right and 9
        // down.
        case 0: *out_x = sx0 + ((sw - w) >> 1); *out_y = sy0 + ((sh - h) >> 1); break;
        case 1:
        case 6: *out_x = x - 6 - w; *out_y = y + ((sh - h) >> 1) + 2; break;
        case 3: *out_x = x + ((sw - w) >> 1); *out_y = y - 4 - h; break;
        case 4: *out_x = x + ((sw - w) >> 1); *out_y = y + sh + 4; break;
        case 5:
        case 7: *out_x = x; *out_y = y; break;
        case 8: *out_x = sx0 + ((sw - w) >> 1); *out_y = sy0 + 2 + ((sh - h) >> 1); break;
        // Placement 2 and unlisted values put the label 6 pixels right of the spot's width,
        // measured from x.
        default: *out_x = x + sw + 6; *out_y = y + ((sh - h) >> 1) + 2; break;
    }
}

// A shadowed value above 0 draws a shadow, 0 draws none, and a negative value also stops the label
// from moving when pressed. Without button art, x and y are used exactly as given.
void button_DrawLabelEx(const char* text, const BitmapFont* font, int32_t x, int32_t y, uint8_t colour,
                        MenuButton* button, int32_t shadowed) {
    if (!font) font = menu_font;
    if (!font || !text || (button && button->placement == 5 && button_art_ready)) return;
    if (button_art_ready && button) {
        const int32_t w = Font_TextWidth(text, font);
        const int32_t h = menu_FontHeight(font);
        int32_t lx, ly;
        button_LabelPosition(button, x, y, w, h, &lx, &ly);
        // The label sinks one pixel with the pressed picture. Testing frame 1 as well keeps it
        // down after button_UpdatePush has already set the state back to normal.
        if (shadowed >= 0 && button->placement == 0 && (button->state == BUTTON_PRESSED || button->frame == 1)) ly++;
        x = lx;
        y = ly;
    }
    // Colour 0 keeps the sheet's own colours; any other colour fills the
    // glyphs with it (the plain text buttons' white and grey).
    const int32_t mode = colour ? 1 : 0;
    if (shadowed > 0) Font_DrawShadowed(text, font, x, y, colour, mode);
    else Font_DrawString(text, font, x, y, colour, mode);
}

void button_DrawLabel(const char* text, const BitmapFont* font, int32_t x, int32_t y, uint8_t colour,
                      MenuButton* button) {
    button_DrawLabelEx(text, font, x, y, colour, button, 0);
}

void button_DrawLabelPlain(const char* text, const BitmapFont* font, int32_t x, int32_t y, uint8_t colour,
                           MenuButton* button) {
    button_DrawLabelEx(text, font, x, y, colour, button, -1);
}

void ui_PlaySound(int32_t index) {
    // Silent kinds carry -1 as their sound and end here.
    if (index < 0 || index >= UI_SOUNDS) return;
    // Plays from a copy, so the table entry is not the object handed to the player.
    SoundRequest = UiSounds[index];
    sndtrig_Play(&SoundRequest, &MainSoundBank);
}

// Only records the press; the routine runs later from button_UpdatePush. Presses are ignored
// during a transition or scroll, and while the button is already pressed, disabled or hidden.
void button_OnPress(HotSpot* spot, uint32_t) {
    MenuButton* b = button_Of(spot);
    const ButtonKind* k = kind_Of(b);
    if (MenuTransition.active || MenuScroll.animating || !b || !k) return;
    if (b->state == BUTTON_PRESSED || b->state == BUTTON_DISABLED || b->state == BUTTON_HIDDEN) return;
    if (spot->set) {
        // Holds off further input on this set until an update reaches a button that calls
        // button_Resume.
        hotspot_Suspend(spot->set, 1);
        hotspot_RestartRepeat(spot->set);
    }
    ui_PlaySound(k->sound);
    b->state = BUTTON_PRESSED;
}

// Turns the state into a frame and carries out a recorded press. Hidden buttons fall to the
// default case and keep their frame.
void button_UpdatePush(MenuButton* b) {
    const ButtonKind* k = kind_Of(b);
    if (!k) return;
    switch (b->state) {
        case BUTTON_DISABLED: b->frame = k->frames - 1; break;
        case BUTTON_HOVER:
            b->frame = 1;
            button_Resume();
            break;
        case BUTTON_NORMAL:
            // After a press the next four updates count 4 down to 0 with frame 1 still showing,
            // and the fifth returns to frame 0.
            if (b->countdown > 0) b->countdown--;
            else b->frame = 0;
            button_Resume();
            break;
        case BUTTON_PRESSED:
            b->countdown = 4;
            b->frame = 1;
            // Set before the routine is called, so that a routine which disables or hides its own
            // button is not overwritten.
            b->state = BUTTON_NORMAL;
            if (b->routine) b->routine(b->spot, b->argument);
            // The button is read again after its routine returns, so the routine must not free it.
            button_repeat_armed = b->repeat != 0;
            break;
        default: break;
    }
}

// Flips between normal and pressed, and pressed lasts until the next press. Unlike button_OnPress
// it neither suspends the set nor checks for scrolling.
void button_OnTogglePress(HotSpot* spot, uint32_t) {
    MenuButton* b = button_Of(spot);
    const ButtonKind* k = kind_Of(b);
    if (MenuTransition.active || !b || !k || b->state == BUTTON_DISABLED || b->state == BUTTON_HIDDEN) return;
    ui_PlaySound(k->sound);
    if (b->state == BUTTON_NORMAL) b->state = BUTTON_PRESSED;
    else if (b->state == BUTTON_PRESSED) b->state = BUTTON_NORMAL;
}

// Shows the state as a frame with no countdown, and does not call the button's routine.
void button_UpdateToggle(MenuButton* b) {
    const ButtonKind* k = kind_Of(b);
    button_Resume();
    if (!k) return;
    if (b->state == BUTTON_DISABLED) b->frame = k->frames - 1;
    else if (b->state == BUTTON_PRESSED) b->frame = 1;
    else if (b->state == BUTTON_NORMAL) b->frame = 0;
}

void button_OnEnter(HotSpot* spot, uint32_t) {
    MenuButton* b = button_Of(spot);
    if (!b) return;
    // Only a normal button starts to hover, so pressed, disabled and hidden states survive the
    // mouse passing over.
    if (b->state == BUTTON_NORMAL) b->state = BUTTON_HOVER;
    if (b->repeat) button_repeat_armed = 1;
    b->highlighted = 1;
}

void button_OnLeave(HotSpot* spot, uint32_t) {
    MenuButton* b = button_Of(spot);
    if (!b) return;
    // Undoes only the hover state; a press made while hovering is kept for the next update.
    if (b->state == BUTTON_HOVER) b->state = BUTTON_NORMAL;
    b->highlighted = 0;
    button_repeat_armed = 0;
}
