// The credits: nine full-screen pictures in turn, each dissolving into the
// next, until the player clicks or presses a key.
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/draw/blit.h"
#include "engine/memory/mem.h"
#include "engine/system/app.h"
#include "engine/system/sysmgr.h"
#include "frontend/mainmenu.h"
#include "frontend/menu.h"
#include "frontend/menukit.h"
#include "sim/game.h"

// Shows a table of pictures as a timed loop. Enter loads and counts the pages, Update runs down
// the current page's hold and turns to the next, and Draw shows either the running transition or
// the page itself. credit_current and credit_count tie these steps together. Mouse and key exits
// all go through credits_OnExit.
CreditPage CreditPages[10] = {
    {nullptr, "cred1.pcx", 0}, {nullptr, "cred2.pcx", 0}, {nullptr, "cred3.pcx", 0}, {nullptr, "cred4.pcx", 0},
    {nullptr, "cred5.pcx", 0}, {nullptr, "cred6.pcx", 0}, {nullptr, "cred7.pcx", 0}, {nullptr, "cred8.pcx", 0},
    {nullptr, "cred9.pcx", 0}, {nullptr, "", 0},
};
uint32_t credit_current = 0, credit_count = 0;

namespace {

void credits_DrawScreen() {
    if (!Viewport.frame) return;
    // The backdrop goes down first, because the page is copied over it with transparency and lets
    // it show through.
    if (MenuTransition.allocated && MenuTransition.backdrop)
        trans_CopyPixels(Viewport.frame, MenuTransition.backdrop, kMenuFrameBytes);
    // A null page, from an index past the count or a picture that was not kept, leaves just the
    // backdrop.
    const uint8_t* page = credit_current < credit_count ? CreditPages[credit_current].picture : nullptr;
    if (page) {
        blit_SetSource(page, 640);
        blit_SetDest(Viewport.frame, 640);
        blit_CopyTransparent(0, 0, 640, 480, 0, 0);
    }
}

void credits_OnClick(HotSpot*, uint32_t) { credits_OnExit(); }

void credits_Enter() {
    menu_music_wanted = 1;
    menu_EnterScreen();
    // Allocated before the pictures, so that credits_Leave can release them all from this anchor.
    menu_screen_anchor = mem_Alloc(0, 4, 0, "CREDITS_MODULE_ANCHOR");
    Game = GameRecord{};
    trans_SetDrawRoutine(credits_DrawScreen);
    credit_count = 0;
    credit_current = 0;
    uint32_t loaded = 0;
    for (CreditPage& p : CreditPages) {
        if (!p.name[0]) break;
        p.picture = pcx_LoadImage(p.name);
        // A page is drawn as 640 x 480 pixels: any other picture is left out.
        if (p.picture && (LoadedImage.width != 640 || LoadedImage.height != 480)) {
            mem_Free(p.picture);
            p.picture = nullptr;
        }
        if (p.picture) loaded = 1;
        p.hold = 0;
        // A page without a picture still counts and takes its full turn.
        credit_count++;
    }
    // The loop set every hold to 0; without this the first page would be turned at the first
    // update.
    CreditPages[0].hold = CREDIT_PAGE_TICKS;
    if (loaded) {
        // One palette serves all pages; it is taken from LoadedImage after the loop, not set again
        // at each page turn.
        pal_SetEntries(LoadedImage.palette, 0, 256);
        display_LoadPaletteEntries(Palette.rgb);
        display_RealizePalette();
    }
    hotspot_InitSet(&MenuHotSpots);
    hotspot_Attach();
    HotSpot* all = hotspot_Create(&MenuHotSpots, 0, 0, 639, 479, nullptr);
    hotspot_AddHandler(all, HS_LEFT_DOWN, credits_OnClick, 0);
    cursor_SetMoveCallback(&MenuHotSpots, nullptr);
    menu_SetEnterAction(credits_OnExit);
    menu_SetEscapeAction(credits_OnExit);
    menu_redraw = 1;
}

// Counts one tick per update. A hold of 2 drops to 1, then 0, and the third call turns the page.
// With nine pages, index 8 wraps to 0.
void credits_NextPage() {
    if (credit_count == 0) return;
    CreditPage& now = CreditPages[credit_current];
    if (now.hold > 0) {
        now.hold--;
        return;
    }
    now.hold = 0;
    credit_current = credit_current + 1 < credit_count ? credit_current + 1 : 0;
    CreditPages[credit_current].hold = CREDIT_PAGE_TICKS;
    menu_redraw = 1;
    // credit_current has already moved on, so credits_DrawScreen now supplies the new page.
    if (MenuTransition.allocated) trans_Begin();
}

uint32_t credits_Update() {
    sys_PumpMessages();
    menu_HandleKeys();
    if (menu_leave_now) return 1;
    credits_NextPage();
    trans_Tick();
    return 0;
}

void credits_Draw() {
    Viewport.frame = display_Lock();
    if (MenuTransition.active) {
        trans_Frame();
        trans_CopyPixels(Viewport.frame, MenuTransition.page, kMenuFrameBytes);
    } else {
        credits_DrawScreen();
    }
    display_Unlock();
    display_Present();
    menu_redraw = 0;
}

void credits_Leave() {
    if (menu_screen_anchor) mem_FreeFromAnchor(menu_screen_anchor);
    menu_screen_anchor = nullptr;
    // The pictures went with the anchor, so their pointers are just cleared.
    for (CreditPage& p : CreditPages) p.picture = nullptr;
    hotspot_Detach();
    if (MenuTransition.allocated) trans_Begin();
}

}  // namespace

void credits_OnExit() {
    // Input during a dissolve is dropped, not queued; the player must click or press again once it
    // ends.
    if (MenuTransition.active || menu_leave_now) return;
    ModuleRunner.next = &MainMenuModule;
    menu_leave_now = 1;
}

const ModuleRecord CreditsModule = {credits_Enter, credits_Update, credits_Draw, credits_Leave, 0};
