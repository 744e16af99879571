// Options page 1 (display and sound) and the option records every screen
// with choices shares. Page 1 changes the volumes, the music and the
// display mode at once; its values go into Settings when it is left and
// after every knob move.
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/files/strtab.h"
#include "engine/memory/mem.h"
#include "engine/sound/audio.h"
#include "engine/sound/midi.h"
#include "engine/system/app.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "frontend/options.h"
#include "platform/platform.h"
#include "render/render.h"
#include "sim/game.h"

// ------------------------------------------------------- option records

int32_t mopt_FindOption(const OptionRecord* records, uint32_t text) {
    if (!records) return -1;
    // A count of 0 ends the table. A record is known by its first choice's text alone; its other
    // choices are not searched.
    for (int32_t i = 0; records[i].count != 0; i++)
        if (records[i].choice_texts[0] == text) return i;
    return -1;
}

void mopt_BindOptionButtons(OptionRecord* records, MenuButton* list) {
    if (!records) return;
    for (OptionRecord* r = records; r->count != 0; r++) {
        // A record's arrows carry the text numbers of its first two choices. The texture record's
        // second choice is 124 while its forward arrow is 112, so that arrow is not bound here and
        // has its own routine.
        r->back_button = button_Find(r->choice_texts[0], list);
        r->forward_button = button_Find(r->choice_texts[1], list);
    }
}

void mopt_StepOption(MenuButton* button, OptionRecord* records) {
    if (!button || !records) return;
    // The walk ends at the first record without a back button, so records that are mere labels
    // belong at the end of the table. Steps wrap: with three choices, back from 0 gives 2 and
    // forward from 2 gives 0.
    for (OptionRecord* r = records; r->count != 0 && r->back_button; r++) {
        if (button == r->back_button) r->current = r->current == 0 ? r->count - 1 : r->current - 1;
        else if (button == r->forward_button) r->current = r->current + 1 >= r->count ? 0 : r->current + 1;
    }
    menu_redraw = 1;
}

void mopt_DrawOptionLabels(const OptionRecord* records) {
    if (!records) return;
    for (const OptionRecord* r = records; r->count != 0; r++) {
        // A current choice outside the table (a damaged settings file) shows nothing.
        if (r->current >= r->count || r->current >= kOptionChoices) continue;
        const StringTableEntry* e = StrTab_GetEntry(Game.text_table, (int32_t)r->choice_texts[r->current]);
        if (!e || !e->text || !r->font) continue;
        const int32_t w = Font_TextWidth(e->text, r->font);
        const int32_t h = menu_FontHeight(r->font);
        // The text is centred in the record's rectangle, two pixels low. Between 365 and 566 a
        // text 101 wide starts at 365 + 50 = 415; between 308 and 328 a height of 12 starts at 308
        // + 2 + 4 = 314.
        Font_DrawString(e->text, r->font, r->x0 + ((r->x1 - r->x0 - w) >> 1), r->y0 + 2 + ((r->y1 - r->y0 - h) >> 1), 0,
                        0);
    }
}

uint8_t* mopt_LoadScreenPicture(const char* name) {
    uint8_t* picture = pcx_LoadImage(name);
    if (picture) {
        // The picture brings its own palette, which becomes the current one; mopt_LoadArt copies
        // it from Palette.rgb right afterwards.
        pal_SetEntries(LoadedImage.palette, 0, 256);
        display_LoadPaletteEntries(LoadedImage.palette);
        display_RealizePalette();
        return picture;
    }
    // Without the picture file the page is made from a copy of the transition's backdrop with two
    // panels drawn on it. The result is null when there is no backdrop or no memory.
    if (!MenuTransition.backdrop) return nullptr;
    picture = static_cast<uint8_t*>(mem_Alloc(kMenuFrameBytes, 4, 0, "SCREEN_PICTURE_PTR"));
    if (!picture) return nullptr;
    std::memcpy(picture, MenuTransition.backdrop, kMenuFrameBytes);
    blit_CreateShadeTable();
    // The panels' frame lines go into the frame: the picture is the frame meanwhile.
    uint8_t* frame = Viewport.frame;
    // Drawing is turned to the picture for the two panels, and the real frame is put back after
    // them; a return in between would leave Viewport.frame on the picture.
    Viewport.frame = picture;
    blit_SetDest(picture, 640);
    blit_DrawPanel(20, 70, 600, 352, 8);
    blit_SetDest(picture, 640);
    blit_DrawPanel(20, 428, 600, 42, 8);
    Viewport.frame = frame;
    // Colour 0 is see-through when the picture is drawn: the nearest dark one instead.
    for (uint32_t i = 0; i < kMenuFrameBytes; i++)
        if (picture[i] == 0) picture[i] = Render.named_colors[RENDER_BLACK];
    return picture;
}

MenuButton mopt_Button(uint32_t text, HotSpotRoutine routine, uint32_t kind, uint32_t placement, uint32_t repeat,
                       uint32_t rect_pair, uint32_t state) {
    // The record has state before rect_pair, while the parameters have it last; the values are
    // placed by position, so the order here matters.
    return MenuButton{text, routine, 0, nullptr, kind, 0, 0, placement, state, rect_pair, 0, 0, repeat, 0};
}

namespace {
void mopt_NoAction(HotSpot*, uint32_t) {}
}  // namespace

// A caption is a button that is disabled from the start and has an empty routine, so it is placed
// and drawn with the rest of the list.
MenuButton mopt_Label(uint32_t text) { return mopt_Button(text, mopt_NoAction, 21, 6, 0, 0, BUTTON_DISABLED); }

void mopt_BeginSpots() {
    // The set is started afresh, so this has to run before the slider and button spots are made.
    hotspot_InitSet(&MenuHotSpots);
    hotspot_Attach();
    cursor_SetMoveCallback(&MenuHotSpots, nullptr);
    hotspot_Create(&MenuHotSpots, 0, 0, 640, 480, nullptr);
}

uint32_t mopt_UpdatePage(MenuButton* buttons, uint32_t repeats) {
    sys_PumpMessages();
    menu_HandleKeys();
    // Keys may have asked to leave; the page then reports it at once, without running repeats,
    // buttons or the transition again.
    if (menu_leave_now) return 1;
    if (repeats && button_repeat_armed) hotspot_RepeatTick(&MenuHotSpots);
    button_UpdateList(buttons);
    trans_Tick();
    return 0;
}

void mopt_DrawPage(void (*draw_screen)()) {
    menu_DrawFrame(draw_screen);
}

void mopt_LeavePage() {
    // The transition begins before the page's memory is released, and the background pointer is
    // cleared after it because the picture goes with that memory.
    if (MenuTransition.allocated) trans_Begin();
    mem_FreeFromAnchor(menu_screen_anchor);
    menu_screen_anchor = nullptr;
    menu_background = nullptr;
    hotspot_Detach();
}

// ------------------------------------------------------------ page 1

namespace {

void mopt_OnMainMenu(HotSpot*, uint32_t) { mopt_GoMainMenu(); }
void mopt_OnPage2(HotSpot*, uint32_t) { mopt_GoPage2(); }

constexpr uint32_t kText = 20, kRight = 1, kLeft = 2;

const BitmapFont* font_12 = &MenuFonts[MFONT_ERIE12W_];
const BitmapFont* font_21 = &MenuFonts[MFONT_ERIE21W_];

uint8_t* mopt_knob = nullptr;
uint8_t mopt_palette[768];

// These are positions in Page1Options, so moving a record there means changing its number here.
enum : uint32_t { REC_TEXTURE = 0, REC_MUSIC = 1, REC_FULL_SCREEN = 2, REC_WINDOWED = 3 };

}  // namespace

// The empty record ends the table. The one before it has a single choice and no button: it is a
// fixed text drawn by the same routine, and being last it does not stop mopt_StepOption from
// reaching the others.
OptionRecord Page1Options[] = {
    {{113, 124, 112}, 3, 0, nullptr, nullptr, 365, 308, 566, 328, font_12},
    {{125, 126}, 2, 0, nullptr, nullptr, 365, 242, 566, 262, font_12},
    {{100, 101}, 2, 0, nullptr, nullptr, 365, 86, 566, 106, font_12},
    {{129, 130}, 2, 0, nullptr, nullptr, 365, 117, 566, 137, font_12},
    {{123}, 1, 0, nullptr, nullptr, 355, 0, 563, 58, font_21},
    {},
};

// Spot and height are filled in when the page is entered, and the knob's place is worked out from
// Settings. A zero decrease_text ends the table.
OptionSlider Page1Sliders[OPTION_SLIDERS + 1] = {
    {115, 107, 108, nullptr, kKnobLeft, 0},
    {114, 104, 105, nullptr, kKnobLeft, 0},
    {116, 119, 120, nullptr, kKnobLeft, 0},
    {},
};

// The text number ties an arrow to its slider or record: all increase arrows share one routine,
// all decrease arrows another, and mopt_FindSlider looks up which slider was meant.
MenuButton Page1Buttons[] = {
    mopt_Button(113, mopt_OnTextureDetailBack, kLeft, 1, 1),
    mopt_Button(112, mopt_OnTextureDetailForward, kRight, 2, 1),
    mopt_Button(175, mopt_OnMainMenu, kText, 8, 0, 0),
    mopt_Button(110, mopt_OnPage2, kText, 8, 0, 1),
    mopt_Button(108, mopt_OnSliderIncrease, kRight, 2, 1),
    mopt_Button(107, mopt_OnSliderDecrease, kLeft, 1, 1),
    mopt_Button(105, mopt_OnSliderIncrease, kRight, 2, 1),
    mopt_Button(104, mopt_OnSliderDecrease, kLeft, 1, 1),
    mopt_Button(120, mopt_OnSliderIncrease, kRight, 2, 1),
    mopt_Button(119, mopt_OnSliderDecrease, kLeft, 1, 1),
    mopt_Button(100, mopt_OnFullScreen, kLeft, 1, 0),
    mopt_Button(101, mopt_OnFullScreen, kRight, 2, 0),
    mopt_Label(122),
    mopt_Label(106),
    mopt_Label(103),
    mopt_Label(111),
    mopt_Label(118),
    mopt_Button(125, mopt_OnMusic, kLeft, 1, 1),
    mopt_Button(126, mopt_OnMusic, kRight, 1, 1),
    mopt_Button(129, mopt_OnWindowedMenus, kLeft, 1, 1),
    mopt_Button(130, mopt_OnWindowedMenus, kRight, 1, 1),
    mopt_Label(127),
    mopt_Label(128),
    {},
};

int32_t mopt_knob_width = 0, mopt_knob_height = 0;
// One bit for each slider moved since the page was loaded. Pixels are coarser than the values, so
// unmoved sliders are not converted back: a sound volume of 100 gives 64 pixels, and 64 pixels
// would give 99.
uint32_t mopt_knobs_moved = 0;

namespace {

MenuButton* slider_Decrease(const OptionSlider& s) { return button_Find(s.decrease_text, Page1Buttons); }
MenuButton* slider_Increase(const OptionSlider& s) { return button_Find(s.increase_text, Page1Buttons); }

void set_State(MenuButton* b, uint32_t state) {
    if (b) b->state = state;
}

// The knob never leaves the screen, whatever a damaged settings file holds.
int32_t knob_Limit(uint64_t x) { return x > 548 ? 548 : (int32_t)x; }
// Negative values count as 0 before the change to unsigned. A music volume of -1 would otherwise
// become a huge number and push the knob to the far right.
uint64_t stored(int32_t v) { return v < 0 ? 0 : (uint64_t)v; }

// Sends the page's palette to the display again, needed after a switch of display mode.
void mopt_ApplyPalette() {
    pal_SetEntries(mopt_palette, 0, 256);
    display_LoadPaletteEntries(mopt_palette);
    display_RealizePalette();
}

void mopt_LoadArt() {
    Game.text_table = StrTab_Load("Q47MENU.BIN");
    menu_background = mopt_LoadScreenPicture("setmnu1.pcx");
    // Copied after the picture is loaded, because loading it is what sets the palette the page
    // uses.
    std::memcpy(mopt_palette, Palette.rgb, sizeof mopt_palette);
    menu_font = &MenuFonts[MFONT_ERIE15W_];
    mopt_knob = pcx_LoadImage("slider.pcx");
    if (!mopt_knob) mopt_knob = pcx_LoadImage("hslider.pcx");
    // The sizes come from the picture loaded last, so they are read before any other load. With no
    // knob picture they are 0, and the sliders still work without being drawn.
    mopt_knob_width = mopt_knob ? (int32_t)LoadedImage.width : 0;
    mopt_knob_height = mopt_knob ? (int32_t)LoadedImage.height : 0;
    // The knob's colours are matched to the palette now in use, so this follows the background's
    // loading.
    if (mopt_knob) pal_RemapImage(mopt_knob, LoadedImage.size);
}

void mopt_CreateSliderSpots() {
    const int32_t w = mopt_knob_width, h = mopt_knob_height;
    for (OptionSlider* s = Page1Sliders; s->decrease_text != 0; s++) {
        const StringTableEntry* e = StrTab_Entry((int32_t)s->text, Game.text_table);
        s->y = e ? e->y : 0;
        s->knob_x = e ? e->x : kKnobLeft;
        // knob_x is the knob's left edge, so the track reaches further on the right than on the
        // left to take in the knob's own width at the far end.
        s->spot = hotspot_Create(&MenuHotSpots, kKnobLeft - w, s->y - 4, kKnobRight + 2 * w, s->y + h + 4, nullptr);
        if (s->spot) hotspot_AddHandler(s->spot, HS_LEFT_DOWN, mopt_OnSliderDrag, (uint32_t)(s - Page1Sliders));
    }
}

void mopt_SetRecord(uint32_t index, uint64_t value) {
    OptionRecord& r = Page1Options[index];
    // A value outside the choices becomes the last one: 7 for the three texture choices gives 2.
    r.current = value < r.count ? (uint32_t)value : r.count - 1;
}

// After a knob move: its arrows, the redraw, the fast repeat and the values.
void mopt_KnobMoved(int32_t s) {
    // The bit is set before mopt_StoreOptions is called, which skips sliders without it.
    mopt_knobs_moved |= 1u << s;
    menu_redraw = 1;
    // Knobs repeat at interval 1 while the mouse is held; the choice arrows set it back to 10.
    hotspot_SetRepeatInterval(&MenuHotSpots, 1);
    mopt_StoreOptions();
}

void mopt_DrawSliders() {
    if (!mopt_knob || !Viewport.frame) return;
    blit_SetSource(mopt_knob, mopt_knob_width);
    blit_SetDest(Viewport.frame, 640);
    for (const OptionSlider* s = Page1Sliders; s->decrease_text != 0; s++)
        blit_CopyTransparent(s->knob_x, s->y, mopt_knob_width, mopt_knob_height, 0, 0);
}

void mopt_DrawCaptions() {
    const BitmapFont* f = &MenuFonts[MFONT_ERIE15W_];
    for (uint32_t text : {121u, 102u, 117u}) {
        const StringTableEntry* e = StrTab_GetEntry(Game.text_table, (int32_t)text);
        if (e && e->text) Font_DrawString(e->text, f, e->x, e->y, Render.named_colors[RENDER_GREY], 0);
    }
}

// The display mode chosen now: the kit's entry switches it.
void mopt_ResetMode(MenuButton* button) {
    // Without the forced reset the kit need not switch the mode. The caller has changed the
    // setting before this, and the Enter and Escape actions and the palette are set again once the
    // screen has been entered anew.
    menu_ForceModeReset();
    menu_EnterScreen();
    menu_SetEnterAction(mopt_GoPage2);
    menu_SetEscapeAction(mopt_GoMainMenu);
    mopt_ApplyPalette();
    mopt_StepOption(button, Page1Options);
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
}

MenuButton* button_OfSpot(HotSpot* spot) { return spot ? static_cast<MenuButton*>(spot->user) : nullptr; }

}  // namespace

void mopt_GoOptions() {
    ModuleRunner.next = &OptionsModule;
    menu_leave_now = 1;
}
// The three routines only name the next screen and raise the flag. The page ends at its next
// update, and mopt_Leave then stores the options.
void mopt_GoPage2() {
    ModuleRunner.next = &Options2Module;
    menu_leave_now = 1;
}
void mopt_GoMainMenu() {
    ModuleRunner.next = &MainMenuModule;
    menu_leave_now = 1;
}

void mopt_LoadOptions() {
    mopt_BindOptionButtons(Page1Options, Page1Buttons);
    // Knobs placed from Settings do not count as moved.
    mopt_knobs_moved = 0;
    mopt_SetRecord(REC_FULL_SCREEN, Settings.full_screen != 0);
    mopt_SetRecord(REC_WINDOWED, Settings.menus_in_window != 0);
    for (const OptionSlider* s = Page1Sliders; s->decrease_text != 0; s++) {
        // Both arrows start enabled; the checks below disable the one whose end the knob stands
        // at.
        set_State(slider_Decrease(*s), BUTTON_NORMAL);
        set_State(slider_Increase(*s), BUTTON_NORMAL);
    }
    OptionSlider& sound = Page1Sliders[SLIDER_SOUND];
    // The top value is raised by one so that the knob reaches its end: 256 * 165 >> 8 is 165,
    // while 255 would stop at 164.
    uint64_t v = Settings.sound_volume == 255 ? 256 : stored(Settings.sound_volume);
    sound.knob_x = knob_Limit(kKnobLeft + ((v * 165) >> 8));
    if (sound.knob_x < kKnobLeft + 1) set_State(slider_Decrease(sound), BUTTON_DISABLED);
    if (sound.knob_x == kKnobRight) set_State(slider_Increase(sound), BUTTON_DISABLED);

    OptionSlider& music = Page1Sliders[SLIDER_MUSIC];
    // The same for music: 65536 gives the full 165 pixels and 65535 would give 164. A volume of -1
    // puts the knob at the left end.
    v = Settings.music_volume == 65535 ? 65536 : stored(Settings.music_volume);
    music.knob_x = knob_Limit(kKnobLeft + ((v * 165) >> 16));
    if (music.knob_x < kKnobLeft + 1) {
        music.knob_x = kKnobLeft;
        set_State(slider_Decrease(music), BUTTON_DISABLED);
    }
    if (music.knob_x >= kKnobRight) {
        music.knob_x = kKnobRight;
        set_State(slider_Increase(music), BUTTON_DISABLED);
    }

    OptionSlider& detail = Page1Sliders[SLIDER_DETAIL];
    // A distance of 26 stands for the end of the track: 27 * 165 / 27 is 165, while 26 would stop
    // at 158.
    v = Settings.detail_distance == 26 ? 27 : stored(Settings.detail_distance);
    detail.knob_x = knob_Limit(kKnobLeft + (v * 165) / 27);
    if (detail.knob_x == kKnobLeft) set_State(slider_Decrease(detail), BUTTON_DISABLED);
    if (detail.knob_x == kKnobRight) set_State(slider_Increase(detail), BUTTON_DISABLED);

    mopt_SetRecord(REC_TEXTURE, (uint32_t)stored(Settings.texture_detail));
    mopt_SetRecord(REC_MUSIC, Settings.music_on != 0);
}

void mopt_StoreOptions() {
    // The distances are unsigned, so no knob may stand left of kKnobLeft; the routines that move
    // knobs hold them there.
    const uint32_t sound_travel = (uint32_t)(Page1Sliders[SLIDER_SOUND].knob_x - kKnobLeft);
    const uint32_t music_travel = (uint32_t)(Page1Sliders[SLIDER_MUSIC].knob_x - kKnobLeft);
    const uint32_t detail_travel = (uint32_t)(Page1Sliders[SLIDER_DETAIL].knob_x - kKnobLeft);
    if (mopt_knobs_moved & (1u << SLIDER_SOUND)) {
        const uint32_t v = sound_travel * 256 / 165;
        // Undoes the scaling of mopt_LoadOptions: 80 pixels give 124, and the full 165 give 256,
        // which is stored as 255.
        Settings.sound_volume = v >= 256 ? 255 : (int32_t)v;
    }
    // Every value goes back inside its range, also one a damaged settings
    // file brought (the detail distance's default lies above its slider).
    if (Settings.sound_volume < 0) Settings.sound_volume = 0;
    if (Settings.sound_volume > 255) Settings.sound_volume = 255;
    audio_SetVolume((uint32_t)Settings.sound_volume);
    if (mopt_knobs_moved & (1u << SLIDER_MUSIC)) {
        const uint32_t v = music_travel * 65536 / 165;
        Settings.music_volume = v >= 65536 ? 65535 : (int32_t)v;
    }
    // -1 stays: the card has no volume control.
    if (Settings.music_volume > 65535) Settings.music_volume = 65535;
    if (Settings.music_volume < -1) Settings.music_volume = 0;
    // A volume of -1 is kept in Settings but not passed on to the music.
    if (Settings.music_volume >= 0) midi_SetVolume(Settings.music_volume);
    if (mopt_knobs_moved & (1u << SLIDER_DETAIL)) {
        const uint32_t v = detail_travel * 27 / 165;
        // 100 pixels give 16; the full 165 give 27, stored as 26.
        Settings.detail_distance = v >= 27 ? 26 : (int32_t)v;
    }
    if (Settings.detail_distance < 0) Settings.detail_distance = 0;
    // The limit is above the 26 a knob can give, so a larger distance from the settings file
    // survives a visit in which the slider is not touched.
    if (Settings.detail_distance > 28) Settings.detail_distance = 28;
    // Full screen and windowed menus are missing here because their own routines write them as
    // soon as they are pressed.
    Settings.texture_detail = (int32_t)Page1Options[REC_TEXTURE].current;
    Settings.music_on = (int32_t)Page1Options[REC_MUSIC].current;
}

int32_t mopt_FindSlider(HotSpot* spot) {
    if (!spot) return -1;
    const MenuButton* b = button_OfSpot(spot);
    for (int32_t i = 0; Page1Sliders[i].decrease_text != 0; i++) {
        const OptionSlider& s = Page1Sliders[i];
        // A track is matched by its spot, an arrow by the text number of the button behind its
        // spot. The result is -1 for any other spot.
        if (s.spot == spot) return i;
        if (b && s.spot != spot && (b->text == s.decrease_text || b->text == s.increase_text)) return i;
    }
    return -1;
}

void mopt_MoveKnob(int32_t s, int32_t mouse_x) {
    // This also catches the -1 mopt_FindSlider gives for an unknown spot.
    if (s < 0 || s >= (int32_t)OPTION_SLIDERS) return;
    OptionSlider& slider = Page1Sliders[s];
    set_State(slider_Decrease(slider), BUTTON_NORMAL);
    set_State(slider_Increase(slider), BUTTON_NORMAL);
    // The knob is centred under the pointer: at 400 with a knob 20 wide its left edge goes to 390.
    // Beyond either end it stops there and that side's arrow is disabled.
    slider.knob_x = mouse_x - (mopt_knob_width >> 1);
    if (slider.knob_x <= kKnobLeft) {
        slider.knob_x = kKnobLeft;
        set_State(slider_Decrease(slider), BUTTON_DISABLED);
    } else if (slider.knob_x >= kKnobRight) {
        slider.knob_x = kKnobRight;
        set_State(slider_Increase(slider), BUTTON_DISABLED);
    }
    // Arms the repeat so that the knob keeps following the pointer while the button is held.
    button_repeat_armed = 1;
    mopt_KnobMoved(s);
}

void mopt_OnSliderDrag(HotSpot* spot, uint32_t) {
    // The track spot belongs to no button: it is found by itself.
    mopt_MoveKnob(mopt_FindSlider(spot), MenuHotSpots.last_x);
}

void mopt_OnSliderIncrease(HotSpot* spot, uint32_t) {
    const int32_t s = mopt_FindSlider(spot);
    if (s < 0) return;
    OptionSlider& slider = Page1Sliders[s];
    // Moving up always leaves the lower end, so the decrease arrow can be used again.
    set_State(slider_Decrease(slider), BUTTON_NORMAL);
    // A press moves five pixels, about eight steps of sound volume; a knob three pixels from the
    // end stops at the end.
    slider.knob_x += 5;
    if (slider.knob_x >= kKnobRight) {
        slider.knob_x = kKnobRight;
        set_State(slider_Increase(slider), BUTTON_DISABLED);
    }
    mopt_KnobMoved(s);
}

void mopt_OnSliderDecrease(HotSpot* spot, uint32_t) {
    const int32_t s = mopt_FindSlider(spot);
    if (s < 0) return;
    OptionSlider& slider = Page1Sliders[s];
    set_State(slider_Increase(slider), BUTTON_NORMAL);
    slider.knob_x -= 5;
    if (slider.knob_x < kKnobLeft + 1) {
        slider.knob_x = kKnobLeft;
        set_State(slider_Decrease(slider), BUTTON_DISABLED);
    }
    mopt_KnobMoved(s);
}

void mopt_OnTextureDetailForward(HotSpot*, uint32_t) {
    OptionRecord& r = Page1Options[REC_TEXTURE];
    // The texture choice is stepped here and not by mopt_StepOption, since its forward arrow is
    // not bound to the record. It wraps from the last choice to the first.
    r.current = r.current + 1 >= r.count ? 0 : r.current + 1;
    menu_redraw = 1;
    Settings.texture_detail = (int32_t)r.current;
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
}

void mopt_OnTextureDetailBack(HotSpot*, uint32_t) {
    OptionRecord& r = Page1Options[REC_TEXTURE];
    // The counterpart of the forward step: from 0 it goes to the last choice.
    r.current = r.current == 0 ? r.count - 1 : r.current - 1;
    menu_redraw = 1;
    Settings.texture_detail = (int32_t)r.current;
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
}

void mopt_OnFullScreen(HotSpot* spot, uint32_t) {
    // Either arrow switches over. The setting changes before the mode reset that uses it; the
    // record is stepped inside mopt_ResetMode, and with two choices a step in either direction
    // keeps it equal to the setting.
    Settings.full_screen = Settings.full_screen == 0 ? 1 : 0;
    mopt_ResetMode(button_OfSpot(spot));
}

void mopt_OnWindowedMenus(HotSpot* spot, uint32_t) {
    MenuButton* b = button_OfSpot(spot);
    // The record is stepped first because the setting is taken from it, and the setting has to be
    // new before menu_EnterScreen runs.
    mopt_StepOption(b, Page1Options);
    Settings.menus_in_window = (int32_t)Page1Options[REC_WINDOWED].current;
    // The step is made once: the mode switch below must not make it again.
    menu_ForceModeReset();
    menu_EnterScreen();
    menu_SetEnterAction(mopt_GoPage2);
    menu_SetEscapeAction(mopt_GoMainMenu);
    mopt_ApplyPalette();
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
}

void mopt_OnMusic(HotSpot* spot, uint32_t) {
    mopt_StepOption(button_OfSpot(spot), Page1Options);
    Settings.music_on = Page1Options[REC_MUSIC].current;
    if (Settings.music_on) {
        // Passes the slider's volume on before the song starts.
        mopt_StoreOptions();
        // Switching the music off shuts the player down, so switching it on may have to start it
        // again. Music that is already playing is left alone.
        if (!Midi.initialised.load()) midi_Init();
        if (Midi.initialised.load() && !Midi.started.load()) {
            midi_CloseFile();
            if (midi_OpenFile("gmenu2.mid") == 0) {
                Midi.loop.store(1);
                midi_SetDevice(Config.midi_device);
                midi_Play();
            }
        }
    } else {
        // The new state shows while the song fades out for a second; the
        // volume the player had is given back afterwards.
        mopt_Draw();
        // Read before the volume goes to 0. A negative value means there is none to give back, and
        // the restore below is then skipped.
        const int32_t volume = midi_GetVolume();
        midi_SetVolume(0);
        midi_Stop();
        const uint32_t start_tick = SysTimer.tick_count, start_ms = plat_TimeGetTime();
        // The wait ends after 40 ticks or 1000 milliseconds, whichever comes first, or when the
        // program quits. The unsigned differences stay right when a counter wraps, and messages
        // are handled so the window keeps responding.
        while (SysTimer.tick_count - start_tick < 40 && plat_TimeGetTime() - start_ms < 1000 && !ModuleRunner.quit) {
            sys_PumpMessages();
            plat_WaitEvent(25);
        }
        // Closed only after the wait, so that the fade has its time.
        midi_CloseFile();
        midi_Shutdown();
        if (volume >= 0) midi_SetVolume(volume);
    }
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
}

void mopt_Enter() {
    menu_EnterScreen();
    trans_SetDrawRoutine(mopt_DrawScreen);
    // mopt_LeavePage releases the page's memory from this anchor, so it is made before the
    // pictures are loaded.
    menu_screen_anchor = mem_Alloc(0, 4, 0, "MOPT_MODULE_ANCHOR");
    mopt_LoadArt();
    mopt_BeginSpots();
    hotspot_SetRepeatInterval(&MenuHotSpots, 10);
    mopt_CreateSliderSpots();
    // Runs after the slider spots are made, because that step puts the knobs at their texts'
    // places and the settings have to decide in the end.
    mopt_LoadOptions();
    menu_CreateButtonSpots(Page1Buttons);
    button_InstallList(Page1Buttons);
    menu_SetEnterAction(mopt_GoPage2);
    menu_SetEscapeAction(mopt_GoMainMenu);
}

uint32_t mopt_Update() { return mopt_UpdatePage(Page1Buttons, 1); }

void mopt_DrawScreen() {
    // Knobs and choice labels are drawn on each call but leave their old image behind, so a change
    // needs menu_redraw to bring the background back. The captions do not change and are drawn
    // only along with it.
    if (menu_redraw) {
        menu_DrawBackground();
        mopt_DrawCaptions();
        menu_redraw = 0;
    }
    menu_DrawButtons(Page1Buttons);
    mopt_DrawSliders();
    mopt_DrawOptionLabels(Page1Options);
}

void mopt_Draw() { mopt_DrawPage(mopt_DrawScreen); }

void mopt_Leave() {
    // Stored while the page is still whole. Afterwards the knob picture and the spots are gone
    // with the page, so the pointers to them are cleared.
    mopt_StoreOptions();
    mopt_LeavePage();
    mopt_knob = nullptr;
    for (OptionSlider* s = Page1Sliders; s->decrease_text != 0; s++) s->spot = nullptr;
}

const ModuleRecord OptionsModule = {mopt_Enter, mopt_Update, mopt_Draw, mopt_Leave, 0};
