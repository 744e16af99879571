// The menu screen kit: the common screen entry, the menu fonts, button
// lists, hot spots, the software pointer, the dissolve between screens, the
// popup box, the scroll frame and the screen background.
#pragma once

#include <cstdint>

#include "engine/draw/font.h"
#include "engine/sound/sndtrig.h"
#include "engine/system/app.h"  // Viewport: the frame every screen draws into
#include "frontend/menu.h"

// ---------------------------------------------------------------- hot spots

enum : uint32_t {
    // Single bits, so several events can be joined in one handler mask.
    HS_MOVE = 1,
    HS_LEFT_DOWN = 2,
    HS_LEFT_UP = 4,
    HS_RIGHT_DOWN = 8,
    HS_RIGHT_UP = 16,
    HS_LEAVE = 4096,
    HS_ENTER = 8192,
};

struct HotSpot;
struct HotSpotSet;
using HotSpotRoutine = void (*)(HotSpot* spot, uint32_t argument);
using HotSpotMoveRoutine = void (*)(int32_t x, int32_t y);

// The handlers lie inside the spot itself, so raising this number enlarges every HotSpot.
constexpr uint32_t kHotSpotHandlers = 8;

struct HotSpotHandler {
    uint32_t mask;
    HotSpotRoutine routine;
    uint32_t argument;
};

// Because both corners belong to the area, a 512 x 480 region runs from 0,0 to 511,479, not to
// 512,480.
struct HotSpot {
    HotSpotSet* set;
    int32_t x0, y0, x1, y1;  // both corners inclusive
    HotSpot* next;           // the spot created before this one
    HotSpotHandler handlers[kHotSpotHandlers];
    uint32_t handler_count;
    uint32_t enabled;
    // The pointer given to hotspot_Create. menu_CreateButtonSpots passes the MenuButton here when
    // there is no button art, so a routine can get from the spot to its button.
    void* user;
};

struct HotSpotSet {
    int32_t last_x, last_y;
    int32_t count;
    HotSpot* first;  // the newest spot
    HotSpot* current;
    uint32_t suspended;
    uint32_t buttons;  // bit 0 left, bit 1 right
    uint32_t next_repeat;
    uint32_t repeat_interval;
    // May be null: the mission map asks for no move callback.
    HotSpotMoveRoutine move_callback;
};

// One set serves the menu screens in turn. The mission map empties it with hotspot_InitSet before
// it creates its own spots.
extern HotSpotSet MenuHotSpots;
extern HotSpotSet* hotspot_current_set;

void hotspot_InitSet(HotSpotSet* set);
// Callers test the result for null, which means that no spot was made.
HotSpot* hotspot_Create(HotSpotSet* set, int32_t x0, int32_t y0, int32_t x1, int32_t y1, void* user);
// 0 when the spot is null or already holds eight handlers.
int hotspot_AddHandler(HotSpot* spot, uint32_t mask, HotSpotRoutine routine, uint32_t argument);
void hotspot_Enable(HotSpot* spot);
void hotspot_Disable(HotSpot* spot);
int hotspot_Dispatch(HotSpot* spot, uint32_t event);
void hotspot_Route(HotSpotSet* set, uint32_t event, int32_t x, int32_t y);
void hotspot_Suspend(HotSpotSet* set, uint32_t flag);
void hotspot_OnMouse(uint32_t event, uint32_t buttons);
// mismap_Enter attaches right after hotspot_InitSet, and mismap_Leave detaches as its first step,
// before it frees the screen's memory.
void hotspot_Attach();
void hotspot_Detach();
void hotspot_SetMoveCallback(HotSpotSet* set, HotSpotMoveRoutine routine);
void hotspot_RestartRepeat(HotSpotSet* set);
void hotspot_SetRepeatInterval(HotSpotSet* set, uint32_t ticks);
// Called by the screen from its update. The mission map does so while button_repeat_armed is set
// or a waypoint is being dragged.
void hotspot_RepeatTick(HotSpotSet* set);

// ------------------------------------------------------------------ buttons

constexpr uint32_t kButtonKindSlots = 24;
// Kind numbers run from 0 to 21; two of the 24 slots in ButtonKinds lie beyond them.
constexpr uint32_t kButtonKinds = 22;

struct MenuButton;
using ButtonImageRoutine = void (*)(MenuButton* button);
using ButtonLabelRoutine = void (*)(const char* text, const BitmapFont* font, int32_t x, int32_t y, uint8_t colour,
                                    MenuButton* button);
using ButtonUpdateRoutine = void (*)(MenuButton* button);

// What buttons of one kind have in common. A MenuButton names its kind by index into ButtonKinds,
// and menu_DrawButtons takes the drawing routines and the font from there.
struct ButtonKind {
    uint8_t* image;
    uint32_t frames;
    uint32_t width;
    uint32_t frame_height;
    int32_t sound;
    // Null means that this part is not drawn; menu_DrawButtons tests draw_image and draw_label
    // separately.
    ButtonImageRoutine draw_image;
    ButtonLabelRoutine draw_label;
    ButtonUpdateRoutine update;
    HotSpotRoutine on_enter, on_leave, on_press;
    const BitmapFont* highlight_font;
    const BitmapFont* normal_font;
};

// States are compared as whole values, not as bits: BUTTON_HIDDEN is 5, which as bits would read
// as disabled plus hover.
enum : uint32_t {
    BUTTON_NORMAL = 0,
    BUTTON_HOVER = 1,
    BUTTON_PRESSED = 2,
    BUTTON_DISABLED = 4,
    BUTTON_HIDDEN = 5,
};

// Lists are plain arrays ended by an entry whose routine is null. Tables such as MapButtons fill
// the fields by position, so a field added or moved in the middle shifts the values of every such
// table.
struct MenuButton {
    // The number of a string table entry, which gives the label and also its x and y. The same
    // number is the key button_Find looks for, so it should be unique within a list.
    uint32_t text;
    HotSpotRoutine routine;
    uint32_t argument;
    // Filled in by menu_CreateButtonSpots; null in the tables until then, and null afterwards if
    // the spot could not be made.
    HotSpot* spot;
    uint32_t kind;
    uint32_t frame;
    // Picks the highlight font unless the button is disabled; without button art it picks white
    // instead of grey.
    uint32_t highlighted;
    uint32_t placement;
    uint32_t state;
    uint32_t rect_pair;
    uint32_t colour_a, colour_b;
    // Set to 1 in the mission map's table for the four scroll arrows, and 0 for its other buttons.
    uint32_t repeat;
    uint32_t countdown;
};

enum : int32_t {
    UI_SOUND_CLICK = 0,
    UI_SOUND_TRANSITION_OUT = 1,
    UI_SOUND_TRANSITION_IN = 2,
    UI_SOUND_SCROLL = 3,
    // Stands last, so its value is the number of sounds and the size of UiSounds; new sounds go
    // before it.
    UI_SOUNDS = 4,
};

extern ButtonKind ButtonKinds[kButtonKindSlots];
extern SoundEvent UiSounds[UI_SOUNDS];
// The limit menu_DrawButtons checks a button's kind against; a kind at or above it is not drawn.
extern uint32_t button_kind_count;
extern uint32_t button_load_failed;
// While this is 0 the menus still work: labels are drawn plain and spots call the button routines
// directly.
extern uint32_t button_art_ready;
extern void* button_anchor;
extern uint32_t button_repeat_armed;

void button_LoadKit();
int32_t button_RegisterKind(const char* picture, uint32_t frames, int32_t sound, ButtonImageRoutine draw_image,
                            ButtonLabelRoutine draw_label, ButtonUpdateRoutine update, HotSpotRoutine on_enter,
                            HotSpotRoutine on_leave, HotSpotRoutine on_press, const BitmapFont* highlight_font,
                            const BitmapFont* normal_font);
void button_ReleaseKit();
// Width and height are those of the label. menu_CreateButtonSpots gives 16 as the height and
// margins of 6 and 4.
HotSpot* button_CreateSpot(int32_t x, int32_t y, int32_t text_width, int32_t text_height, int32_t margin_x,
                           int32_t margin_y, MenuButton* button);
void button_Install(MenuButton* button, uint32_t argument);
void button_InstallList(MenuButton* list);
// Callers test the result for null, so a text number that is not in the list is simply ignored.
MenuButton* button_Find(uint32_t text, MenuButton* list);
void button_SetListState(MenuButton* list, uint32_t state, uint32_t frame);
void button_SetState(MenuButton* list, uint32_t text, uint32_t state, uint32_t frame);
void button_SetColours(MenuButton* button, uint32_t colour_a, uint32_t colour_b);
void button_UpdateList(MenuButton* list);
void button_DrawImage(MenuButton* button);
// Where a label of width w and height h goes for the button's placement.
void button_LabelPosition(const MenuButton* button, int32_t x, int32_t y, int32_t w, int32_t h, int32_t* out_x,
                          int32_t* out_y);
void button_DrawLabelEx(const char* text, const BitmapFont* font, int32_t x, int32_t y, uint8_t colour,
                        MenuButton* button, int32_t shadowed);
void button_DrawLabel(const char* text, const BitmapFont* font, int32_t x, int32_t y, uint8_t colour,
                      MenuButton* button);
void button_DrawLabelPlain(const char* text, const BitmapFont* font, int32_t x, int32_t y, uint8_t colour,
                           MenuButton* button);
void button_OnPress(HotSpot* spot, uint32_t argument);
void button_OnTogglePress(HotSpot* spot, uint32_t argument);
void button_OnEnter(HotSpot* spot, uint32_t argument);
void button_OnLeave(HotSpot* spot, uint32_t argument);
void button_UpdatePush(MenuButton* button);
void button_UpdateToggle(MenuButton* button);
void ui_PlaySound(int32_t index);

// ----------------------------------------------------------- software cursor

struct SoftCursor {
    void* anchor;
    uint8_t* image;
    uint8_t* stock;
    uint8_t* save_under;
    uint32_t width, height;
    uint32_t stock_width, stock_height;
    int32_t x, y;
    int32_t hot_x, hot_y;
    uint32_t active;
    uint32_t visible;
};

extern SoftCursor MenuCursor;

void cursor_Start(const char* picture, HotSpotSet* set, HotSpotMoveRoutine routine);
void cursor_Load(const char* picture);
void cursor_SetMoveCallback(HotSpotSet* set, HotSpotMoveRoutine routine);
void cursor_MoveTo(int32_t x, int32_t y);
void cursor_Show();
void cursor_Hide();
// mismap_Leave calls cursor_RestoreImage before it releases its pictures, so the pointer does not
// stay on one of a closed screen.
void cursor_SetImage(const uint8_t* pixels, uint32_t width, uint32_t height);
void cursor_RestoreImage();
void cursor_SetHotOffset(int32_t x, int32_t y);
void cursor_ClearHotOffset();
void cursor_Shutdown();
// The top-left corner the pointer is drawn at, after clamping the position.
void cursor_Clamp(int32_t frame_width, int32_t frame_height);
void cursor_PrePresent(int32_t frame_width, int32_t frame_height);
void cursor_PostPresent(int32_t frame_width, int32_t frame_height);

// --------------------------------------------- transition, popup and scroll

constexpr uint32_t kMenuFrameBytes = 640 * 480;
constexpr uint32_t kTransFieldSeed = 0x2B0749C1u;

using TransDrawRoutine = void (*)();

struct ScreenTransition {
    void* anchor;
    // The 640 x 480 frame that menu_DrawFrame copies to the display while a transition is active.
    uint8_t* page;
    uint8_t* next_frame;
    uint8_t* backdrop;
    uint8_t* field;
    uint8_t* field_copy;
    TransDrawRoutine draw_routine;
    // mismap_Leave starts a transition only when this is set.
    uint32_t allocated;
    uint32_t phase;
    uint8_t step;
    uint32_t done;
    // While set, menu_DrawFrame shows the transition in place of the screen, and the key loops and
    // the map's pan wait.
    uint32_t active;
};

struct PopupBox {
    // A pointer kept by the box, so the text has to last while the popup is in use; the mission
    // map passes its own static buffers.
    const char* text;
    const BitmapFont* font;
    int32_t x, y;
    int32_t colour;  // -1: plain white text
    int32_t shade_level;
    uint32_t ready;
};

struct ScrollFrame {
    uint8_t* picture;
    uint8_t* buffer;
    uint8_t* first_page;
    uint8_t* last_page;
    uint8_t* view_forward;
    uint8_t* view_backward;
    uint8_t* view;
    uint32_t speed;
    uint32_t pages;
    uint32_t width;
    uint32_t page_height;
    uint32_t animating;
    uint32_t step_bytes;
    uint32_t direction;  // 0 idle, 1 forward, 2 back, 3 back to the top
    uint32_t visible_width;
};

extern ScreenTransition MenuTransition;
extern PopupBox MenuPopup;
extern ScrollFrame MenuScroll;

// The field's next word after x.
uint32_t trans_FieldNext(uint32_t x);
// Runs at each screen entry, while trans_Free belongs to the release of the whole kit.
void trans_Init();
void trans_Free();
void trans_ResetField();
void trans_Begin();
void trans_SetDrawRoutine(TransDrawRoutine routine);
void trans_Tick();
void trans_Frame();
void trans_CaptureNext(TransDrawRoutine routine);
void trans_CopyPixels(uint8_t* destination, const uint8_t* source, uint32_t count);

void menu_SetupPalette(int32_t shade_level);
void popup_SetText(const char* text);
void popup_SetFont(const BitmapFont* font);
void popup_SetColour(int32_t colour);
// mismap_DrawView sets text, font and colour before it calls this, and draws after it.
void popup_Center(int32_t centre_x, int32_t centre_y);
// The rectangle the popup covers, inside the 640 x 480 frame; 0 when none.
int popup_Rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
void popup_DrawOver(const uint8_t* background, int32_t pitch);
void popup_Draw();
void popup_Clear();

void scroll_Reset();
int scroll_Load(const char* picture, uint32_t pages);
void scroll_CopyPages();
void scroll_SetSpeed(uint32_t rows);
void scroll_SetDirection(uint32_t direction);
void scroll_SetView(uint8_t* view);
void scroll_SetVisibleWidth(uint32_t width);
void scroll_AnimatePage();
void scroll_AnimateRows(uint32_t rows);

void menu_DrawBackground();

// ------------------------------------------------------------- the kit

enum : uint32_t {
    // These names index MenuFonts and must keep the order of the sheet table in menukit.cpp.
    MFONT_ERIE12W,
    MFONT_ERIE12W_,
    MFONT_ERIE12R,
    MFONT_ERIE12R_,
    MFONT_ERIE15W,
    MFONT_ERIE15R,
    MFONT_ERIE15W_,
    MFONT_ERIE15R_,
    MFONT_ERIE18R_,
    MFONT_ERIE18W_,
    MFONT_ERIE18R,
    MFONT_ERIE18W,
    MFONT_ERIE21W,
    MFONT_ERIE21R,
    MFONT_ERIE21W_,
    MFONT_SMALL640,
    // The count, 16, because it follows the last font; it sizes both the fonts and the sheet
    // table.
    MENU_FONTS
};

using MenuAction = void (*)();

// -1 asks for a fresh choice at the next screen entry; otherwise Display.windowed as the last
// entry left it.
extern int32_t menu_display_mode;
// Asks for a full redraw. The mission map clears it and turns it into a redraw of its own view.
extern uint32_t menu_redraw;
extern uint32_t menu_music_wanted;
extern MenuAction menu_enter_action;
extern MenuAction menu_escape_action;
extern const BitmapFont* menu_font;
extern BitmapFont MenuFonts[MENU_FONTS];
extern uint32_t menu_fonts_loaded;
extern void* menu_fonts_anchor;
// Taken by a screen on entry before it loads its pictures, and passed to mem_FreeFromAnchor when
// it leaves.
extern void* menu_screen_anchor;
extern uint8_t* menu_background;
extern uint32_t menu_fade_in_pending;
extern uint32_t menu_screenshot_number;
extern uint32_t menu_screenshot_failed;
extern uint32_t menu_song_started;
extern uint8_t MenuMissionData[36];
extern void* menu_mission_block;

// A font's line height (its glyph "A"), never 0: 1 for an empty font.
int32_t menu_FontHeight(const BitmapFont* font);
void menu_EnterScreen();
void menu_LoadFonts();
void menu_ReleaseFonts();
// Every part of the kit in its order of release.
void menu_ReleaseKit();
HotSpot* menu_AddSpot(int32_t x, int32_t y, int32_t width, int32_t height, int32_t margin_x, int32_t margin_y,
                      HotSpotRoutine routine, uint32_t argument, void* user);
// 0 when a spot could not be made (the screen entry fails).
int menu_CreateButtonSpots(MenuButton* list);
void menu_DrawButtons(MenuButton* list);
// A screen's frame: the dissolve's while it runs, else the screen drawn by
// draw_screen (none: nothing); the surface locked around it, then shown.
void menu_DrawFrame(void (*draw_screen)());
// Set this after menu_EnterScreen, which clears both actions.
void menu_SetEnterAction(MenuAction action);
void menu_SetEscapeAction(MenuAction action);
void menu_HandleKeys();
// 1 when the file was written.
int menu_SaveScreenshot();
void menu_StartMusic();
