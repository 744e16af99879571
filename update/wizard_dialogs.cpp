// The update wizard's dialogs: the user agreement, the welcome page, the
// progress page and the "contacting" box, with the wizard's own artwork
// (a picture of the sky and three animation clips) drawn at start.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plat_dialog.h"
#include "update/items.h"
#include "update/wizard.h"
#include "update/xfer.h"

namespace {

// ---------------------------------------------------------------------------
// Artwork

constexpr int kPictureW = 150, kPictureH = 308;
// One clip is a single bitmap with its eight frames side by side. make_strip sizes the bitmap from
// these numbers and clip_of hands the same ones on, but the shapes drawn inside a frame use fixed
// coordinates and do not follow a change here.
constexpr int kFrameW = 48, kFrameH = 32, kFrames = 8;

// Packs a colour as 0x00RRGGBB. Each channel is clamped first, because a value out of range would
// spill into its neighbour's bits: rgb(300, -5, 16) gives 0xFF0010.
uint32_t rgb(int r, int g, int b) {
    auto c = [](int v) { return (uint32_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
    return (c(r) << 16) | (c(g) << 8) | c(b);
}

// The side picture (106): a dusk sky over a ridge, a falcon's wing shape
// against the sky and the product's stripe along the bottom.
const PlatBitmap& picture() {
    // Painted on the first call and kept for the life of the program, so the address given to
    // plat_SetPicture stays valid for both pages that show it. Sky, ridge, wing and stripe are
    // tested from back to front, a later one overriding an earlier.
    static const PlatBitmap b = [] {
        PlatBitmap p = plat_MakeBitmap32(kPictureW, kPictureH);
        for (int y = 0; y < kPictureH; y++)
            for (int x = 0; x < kPictureW; x++) {
                double t = (double)y / kPictureH;
                uint32_t c = rgb((int)(20 + 200 * t * t), (int)(40 + 90 * t), (int)(110 + 60 * (1 - t)));
                double ridge = 230 + 18 * std::sin(x * 0.06) + 9 * std::sin(x * 0.17 + 1.3);
                if (y > ridge) c = rgb(24 + (y - (int)ridge) / 6, 30, 38);
                // the wing: two arcs meeting at the body
                double dx = x - 75.0, dy = y - 110.0;
                // The wing's rise above row 110 at this distance from the body: 0 in the middle,
                // 17.5 at 50 pixels out. The band around it is 8 rows tall in the middle and 5.5
                // at 50 pixels, so the wing tapers.
                double arc = std::fabs(dx) * 0.55 - 0.004 * dx * dx;
                if (std::fabs(dx) < 60 && dy > -arc - 4 && dy < -arc + 4 - std::fabs(dx) * 0.05) c = rgb(18, 18, 26);
                if (y > kPictureH - 14) c = (x / 6 + y / 6) % 2 ? rgb(160, 32, 24) : rgb(200, 160, 40);
                p.rgb[(size_t)y * kPictureW + x] = c;
            }
        return p;
    }();
    return b;
}

// A clip strip of eight frames: 107 a resource file filling up, 108 a
// signal travelling between two stations, 109 a file dropping down.
PlatBitmap make_strip(uint32_t clip) {
    PlatBitmap s = plat_MakeBitmap32(kFrameW * kFrames, kFrameH);
    for (int f = 0; f < kFrames; f++)
        for (int y = 0; y < kFrameH; y++)
            for (int x = 0; x < kFrameW; x++) {
                uint32_t c = rgb(255, 255, 255);
                if (clip == 108) {
                    bool left = x >= 2 && x < 12 && y >= 10 && y < 24, right = x >= 36 && x < 46 && y >= 10 && y < 24;
                    if (left || right) c = rgb(60, 70, 90);
                    // The dot moves from column 14 to column 35, where its four columns reach into
                    // the right station. It is tested after the stations and so is drawn over
                    // them.
                    int dot = 14 + f * 3;
                    if (y >= 15 && y < 19 && x >= dot && x < dot + 4) c = rgb(200, 40, 30);
                } else if (clip == 109) {
                    bool tray = y >= 26 && y < 30 && x >= 8 && x < 40;
                    // From frame 5 on the sheet's 12 rows reach the tray at row 26 and cover it,
                    // being painted later.
                    int top = f * 3;
                    bool sheet = x >= 18 && x < 30 && y >= top && y < top + 12;
                    if (tray) c = rgb(60, 70, 90);
                    if (sheet) c = rgb(40, 90, 200);
                } else {
                    bool frame = (x == 10 || x == 37 || y == 4 || y == 29) && x >= 10 && x <= 37 && y >= 4 && y <= 29;
                    // Frame 0 is empty, as no row lies between 28 and 29; each frame adds 3 rows,
                    // up to 21 in the last.
                    int level = 28 - f * 3;
                    bool fill = x > 10 && x < 37 && y > level && y < 29;
                    if (frame) c = rgb(60, 70, 90);
                    if (fill) c = rgb(200, 140, 30);
                }
                // Frame f starts f * 48 columns into a row of 384 pixels: frame 3, x 5, y 2 lands
                // at 2 * 384 + 144 + 5 = 917.
                s.rgb[(size_t)y * s.width + f * kFrameW + x] = c;
            }
    return s;
}

const PlatClip* clip_of(uint32_t id) {
    // The first call makes all three strips, whichever clip is asked for. They are static because
    // a PlatClip only points at its bitmap, which must outlive the controls playing it.
    static const PlatBitmap s107 = make_strip(107), s108 = make_strip(108), s109 = make_strip(109);
    static const PlatClip c107{&s107, kFrameW, kFrames, 120}, c108{&s108, kFrameW, kFrames, 120},
        c109{&s109, kFrameW, kFrames, 120};
    return id == 107 ? &c107 : id == 108 ? &c108 : id == 109 ? &c109 : nullptr;
}

// ---------------------------------------------------------------------------
// Texts

const char kAgreement[] =
    "HEXMARROW USER AGREEMENT\r\n\r\n"
    "Please read this agreement carefully before you accept it. By choosing Accept you agree to be bound by its "
    "terms. If you do not agree, choose Cancel: no update will be made.\r\n\r\n"
    "1. LICENCE. Hexmarrow grants you a personal, non-exclusive licence to install and use the updates that this "
    "wizard fetches, together with the product they belong to, on the computers you own or control. The updates "
    "are licensed, not sold, and become part of the product under its own licence.\r\n\r\n"
    "2. WHAT THE WIZARD DOES. The wizard connects to Hexmarrow's update servers, compares the files of your "
    "installation with the current ones, and replaces, adds or removes files of the product. Every file it "
    "fetches is checked against a list signed by Hexmarrow before it is used. It sends nothing about you or your "
    "computer beyond what the connection needs.\r\n\r\n"
    "3. RESTRICTIONS. You may not sell, rent or lend the updates, nor make them available to others apart from "
    "the product, nor change or take apart the files they contain, except where the law allows it.\r\n\r\n"
    "LIMITED WARRANTY\r\n\r\n"
    "4. The updates are provided \"as is\". Hexmarrow does not warrant that they will meet your needs, that they "
    "will work without interruption or error, or that every fault will be corrected. To the greatest extent the "
    "law allows, Hexmarrow disclaims all other warranties, express or implied, including warranties of "
    "merchantability and fitness for a particular purpose.\r\n\r\n"
    "5. LIMITATION OF LIABILITY. In no event shall Hexmarrow be liable for any loss of data, profits or use, or "
    "for any indirect, incidental or consequential damages arising from the use of the updates or of this "
    "wizard, even if Hexmarrow has been told of the possibility of such damages. Some places do not allow these "
    "limits, so they may not apply to you.\r\n\r\n"
    "6. An update interrupted before it is complete may leave the product unusable until the wizard has been run "
    "again or the product has been installed again.\r\n\r\n"
    "7. This agreement is the whole agreement between you and Hexmarrow about the updates. If any part of it is "
    "held unenforceable, the rest remains in force.";

// ---------------------------------------------------------------------------
// Templates (dialog units)

constexpr uint32_t kText = SS_LEFT;
constexpr uint32_t kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr uint32_t kDefault = BS_DEFPUSHBUTTON | WS_TABSTOP;

// Button ids 1 and 2 equal IDOK and IDCANCEL, so Enter and Escape arrive in license_proc as Accept
// and Cancel.
const PlatDlgItem kLicenseItems[] = {
    {PLAT_CLASS_EDIT, 1020, "", 7, 7, 280, 152, ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
    {PLAT_CLASS_BUTTON, 1, "Accept", 170, 166, 55, 15, kDefault},
    {PLAT_CLASS_BUTTON, 2, "Cancel", 232, 166, 55, 15, kButton},
};
const PlatDlgTemplate kLicense = {"Hexmarrow User Agreement", DS_CENTER | DS_SETFOREGROUND, 8, "MS Sans Serif",
                                  294, 189, kLicenseItems, sizeof kLicenseItems / sizeof kLicenseItems[0]};

// The blank texts 1004 and 1005 are filled by welcome_proc. WS_GROUP on Yes opens the radio group
// that No joins, and the two ids must stay consecutive because plat_CheckRadioButton takes them as
// a range.
const PlatDlgItem kWelcomeItems[] = {
    {PLAT_CLASS_STATIC, 106, "", 7, 7, 100, 190, SS_BITMAP | SS_SUNKEN},
    {PLAT_CLASS_STATIC, 1002,
     "Welcome to Hexmarrow's product Update Wizard.  This process will connect to Hexmarrow's update servers and "
     "download updated or new files associated with this product.",
     116, 10, 171, 48, kText},
    {PLAT_CLASS_STATIC, 1003, "Click on the Next button to proceed.", 116, 62, 171, 10, kText},
    {PLAT_CLASS_STATIC, 1004, "", 116, 80, 171, 20, kText},
    {PLAT_CLASS_STATIC, 1005, "", 116, 106, 171, 10, kText},
    {PLAT_CLASS_STATIC, 1024, "Compress resource?\n(takes longer)", 116, 128, 120, 20, kText},
    {PLAT_CLASS_BUTTON, 1022, "Yes", 122, 152, 40, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
    {PLAT_CLASS_BUTTON, 1023, "No", 170, 152, 40, 10, BS_AUTORADIOBUTTON},
    {PLAT_CLASS_BUTTON, 1025, "Cancel", 170, 203, 55, 15, kButton},
    {PLAT_CLASS_BUTTON, 1026, "Next", 232, 203, 55, 15, kDefault},
};
const PlatDlgTemplate kWelcome = {WIZ_TITLE, DS_CENTER | DS_SETFOREGROUND, 8, "MS Sans Serif", 294, 225,
                                  kWelcomeItems, sizeof kWelcomeItems / sizeof kWelcomeItems[0]};

// Bar 1010 with its percentage 1011 belongs to the current file, bar 1012 with 1013 to the whole
// download. The empty texts get their captions in progress_proc.
const PlatDlgItem kProgressItems[] = {
    {PLAT_CLASS_STATIC, 106, "", 7, 7, 100, 190, SS_BITMAP | SS_SUNKEN},
    {PLAT_CLASS_STATIC, 1004, "", 116, 8, 171, 10, kText},
    {PLAT_CLASS_PROGRESS, 1010, "", 116, 24, 171, 10, 0},
    {PLAT_CLASS_STATIC, 1011, "", 116, 37, 26, 10, kText},
    {PLAT_CLASS_STATIC, 1028, "", 144, 37, 143, 10, kText},
    {PLAT_CLASS_PROGRESS, 1012, "", 116, 52, 171, 10, 0},
    {PLAT_CLASS_STATIC, 1013, "", 116, 65, 26, 10, kText},
    {PLAT_CLASS_STATIC, 1029, "", 144, 65, 143, 10, kText},
    {PLAT_CLASS_STATIC, 1014, "", 116, 82, 171, 10, kText},
    {PLAT_CLASS_STATIC, 1015, "", 116, 94, 171, 10, kText},
    {PLAT_CLASS_STATIC, 1017, "", 116, 106, 171, 10, kText},
    {PLAT_CLASS_STATIC, 1021, "", 116, 118, 171, 10, kText},
    {PLAT_CLASS_STATIC, 1016, "", 116, 130, 171, 10, kText},
    {PLAT_CLASS_ANIMATE, 1019, "", 118, 146, 32, 22, 0},
    {PLAT_CLASS_ANIMATE, 1020, "", 186, 146, 32, 22, 0},
    {PLAT_CLASS_ANIMATE, 1018, "", 252, 146, 32, 22, 0},
    {PLAT_CLASS_STATIC, 1005, "", 116, 180, 171, 18, kText},
    {PLAT_CLASS_BUTTON, 1025, "Cancel", 170, 204, 55, 15, kButton},
    {PLAT_CLASS_BUTTON, 1026, "Finish", 232, 204, 55, 15, kDefault},
};
const PlatDlgTemplate kProgress = {WIZ_TITLE, DS_CENTER | DS_SETFOREGROUND, 8, "MS Sans Serif", 294, 226,
                                   kProgressItems, sizeof kProgressItems / sizeof kProgressItems[0]};

// Animation 1018 also exists on the progress page, so an id names a control only together with its
// dialog.
const PlatDlgItem kContactItems[] = {
    {PLAT_CLASS_STATIC, 1020, "Contacting update server.\n\nPlease wait.", 10, 6, 140, 28, SS_CENTER},
    {PLAT_CLASS_ANIMATE, 1018, "", 64, 34, 32, 22, 0},
    {PLAT_CLASS_BUTTON, 2, "Cancel", 55, 57, 50, 14, kDefault},
};
const PlatDlgTemplate kContact = {WIZ_TITLE, DS_CENTER | DS_SETFOREGROUND, 8, "MS Sans Serif", 160, 74,
                                  kContactItems, sizeof kContactItems / sizeof kContactItems[0]};

// ---------------------------------------------------------------------------
// Procedures

// Controls of the progress page that the worker threads change: their
// handles are taken once on the main thread, and the calls made with them
// may come from any thread.
const uint32_t kWorkerControls[] = {1010, 1012, 1018, 1019, 1020};
// Slot i holds the handle for kWorkerControls[i]. The size 5 is repeated in the loops of
// control_of and progress_proc, so a further control means changing all of them.
std::atomic<PlatHandle> g_worker_ctl[5];

// Finds a control by dialog and id. For the progress page the worker controls come from the stored
// handles, without asking the dialog; other ids and other dialogs go through plat_GetDlgItem.
PlatHandle control_of(PlatHandle dlg, uint32_t id) {
    if (dlg == Wiz.progress)
        for (size_t i = 0; i < 5; i++)
            if (kWorkerControls[i] == id) return g_worker_ctl[i];
    return plat_GetDlgItem(dlg, id);
}

// Ends the box with 1 for Accept and 0 for Cancel, the value wiz_ShowAgreement tests. Returning 1
// marks a message as handled, 0 leaves it to the default handling.
int32_t license_proc(const PlatMsg& m) {
    if (m.message == WM_INITDIALOG) {
        plat_SetDlgItemText(m.hwnd, 1020, kAgreement);
        Wiz.dialog = m.hwnd;
        return 1;
    }
    if (m.message == WM_COMMAND) {
        // The low word of wParam is the control's id; the high word carries the notification code
        // and has to be masked off before comparing.
        uint32_t id = m.wParam & 0xFFFF;
        if (id == 1 || id == 2) {
            plat_EndDialog(m.hwnd, id == 1 ? 1 : 0);
            return 1;
        }
    }
    return 0;
}

int32_t welcome_proc(const PlatMsg& m) {
    if (m.message == WM_INITDIALOG) {
        Wiz.dialog = m.hwnd;
        plat_SetPicture(plat_GetDlgItem(m.hwnd, 106), &picture());
        char text[256];
        if (Wiz.opt.game >= 0) {
            std::snprintf(text, sizeof text, "This process will attempt to close %s if open.", Wiz.product);
            plat_SetDlgItemText(m.hwnd, 1004, text);
        }
        // With packing forced the choice is not the user's, so both radio buttons are greyed and
        // the forced notice takes the place of the download size in text 1005.
        if (Wiz.opt.pack) {
            plat_SetDlgItemText(m.hwnd, 1005, "Resource optimization will be forced.");
            plat_EnableWindow(plat_GetDlgItem(m.hwnd, 1022), false);
            plat_EnableWindow(plat_GetDlgItem(m.hwnd, 1023), false);
        } else {
            std::snprintf(text, sizeof text, "%lu bytes will be downloaded.", (unsigned long)Transfer.total.load());
            plat_SetDlgItemText(m.hwnd, 1005, text);
        }
        plat_CheckRadioButton(m.hwnd, 1022, 1023, Wiz.opt.compress ? 1022 : 1023);
        return 1;
    }
    if (m.message == WM_COMMAND) {
        uint32_t id = m.wParam & 0xFFFF;
        if (id == 1025 || id == IDCANCEL) {
            plat_EndDialog(m.hwnd, 0);
            return 1;
        }
        // The button's own id and IDOK lead to the same end, as do 1025 and IDCANCEL above, so
        // keyboard and mouse behave alike.
        if (id == 1026 || id == IDOK) {
            if (plat_IsDlgButtonChecked(m.hwnd, 1022)) Wiz.opt.compress = true;
            plat_EndDialog(m.hwnd, 1);
            return 1;
        }
    }
    return 0;
}

int32_t progress_proc(const PlatMsg& m) {
    switch (m.message) {
    case WM_INITDIALOG: {
        PlatHandle d = m.hwnd;
        // The handles are stored before Wiz.progress is set. control_of turns to this table as
        // soon as the dialog equals Wiz.progress, so in the reverse order another thread could
        // read an empty slot and its update would be dropped.
        for (size_t i = 0; i < 5; i++) g_worker_ctl[i] = plat_GetDlgItem(d, kWorkerControls[i]);
        Wiz.progress = d;
        Wiz.dialog = d;
        plat_SetPicture(plat_GetDlgItem(d, 106), &picture());
        plat_EnableWindow(plat_GetDlgItem(d, 1026), false);
        plat_SetDlgItemText(d, 1004, "");
        plat_SetDlgItemText(d, 1005, "");
        plat_SetDlgItemText(d, 1011, "0%");
        plat_SetDlgItemText(d, 1013, "0%");
        plat_SetDlgItemText(d, 1014, "Bytes remaining on this file:");
        plat_SetDlgItemText(d, 1015, "Bytes total remaining:");
        plat_SetDlgItemText(d, 1017, "Estimated time left:");
        plat_SetDlgItemText(d, 1021, "Transfer rate:");
        plat_SetDlgItemText(d, 1016, "Time Elapsed:");
        plat_SetDlgItemText(d, 1028, "% of current file downloaded");
        plat_SetDlgItemText(d, 1029, "% of all files downloaded");
        PlatHandle bar = plat_GetDlgItem(d, 1010);
        // Both bars run from 0 to 100, so the positions passed to wiz_ProgressBar are percentages.
        plat_ProgressSetRange(bar, 0, 100);
        plat_ProgressSetStep(bar, 1);
        plat_ProgressSetPos(bar, 0);
        plat_ProgressSetRange(plat_GetDlgItem(d, 1012), 0, 100);
        plat_ProgressSetPos(plat_GetDlgItem(d, 1012), 0);
        // Passed on last, when the handles, texts and bars are all in place for whatever the
        // wizard does on its first message.
        wiz_OnProgressMessage(d, WM_INITDIALOG);
        return 1;
    }
    case DLG_CONNECT:
    case DLG_DOWNLOAD:
    case DLG_CLEANUP:
    case DLG_DONE:
    case DLG_PACKONLY: wiz_OnProgressMessage(m.hwnd, m.message); return 1;
    case WM_COMMAND: {
        uint32_t id = m.wParam & 0xFFFF;
        // Escape or closing the window means Cancel while that button is enabled and Finish once
        // it is not, so one gesture fits both stages of the page.
        if (id == IDCANCEL) id = plat_IsWindowEnabled(plat_GetDlgItem(m.hwnd, 1025)) ? 1025 : 1026;
        if (id == 1025 || id == 1026) {
            // Button ids travel in the same argument as the message numbers above, so the DLG_
            // values must stay different from 1025 and 1026 for the receiver to tell them apart.
            wiz_OnProgressMessage(m.hwnd, id);
            return 1;
        }
        return 0;
    }
    default: return 0;
    }
}

int32_t contact_proc(const PlatMsg& m) {
    if (m.message == WM_INITDIALOG) {
        wiz_Animate(m.hwnd, 1018, 108);
        return 1;
    }
    if (m.message == WM_COMMAND && (m.wParam & 0xFFFF) == IDCANCEL) {
        // The clip is stopped while its control surely still exists, before the cancel is passed
        // on. This procedure does not close the box itself.
        wiz_Animate(m.hwnd, 1018, 0);
        wiz_CancelContacting();
        return 1;
    }
    // Stops the clip however the box comes to be closed. After a cancel this is a second stop.
    if (m.message == WM_DESTROY) {
        wiz_Animate(m.hwnd, 1018, 0);
        return 0;
    }
    return 0;
}

}  // namespace

// Runs the box until it is ended. A result other than 1 counts as a refusal, so Cancel and a
// dialog that fails to open are treated alike.
bool wiz_ShowAgreement() { return plat_DialogBox(kLicense, Wiz.main, license_proc, 0) == 1; }

bool wiz_ShowWelcome() { return plat_DialogBox(kWelcome, Wiz.main, welcome_proc, 0) == 1; }

PlatHandle wiz_OpenContacting() { return plat_CreateDialog(kContact, Wiz.main, contact_proc, 0); }

// Gives back the page's handle while the page stays open. Wiz.progress is set by progress_proc,
// not here.
PlatHandle wiz_OpenProgress() { return plat_CreateDialog(kProgress, Wiz.main, progress_proc, 0); }

void wiz_ProgressText(uint32_t id, const char* text) {
    // Copied once so that the test and the call use the same handle. Without a progress page the
    // text is dropped silently.
    PlatHandle d = Wiz.progress;
    if (d) plat_SetDlgItemText(d, id, text);
}

void wiz_ProgressBar(uint32_t id, int32_t pos) {
    PlatHandle d = Wiz.progress;
    if (!d) return;
    // Looked up through control_of, so for bars 1010 and 1012 a worker thread uses the stored
    // handle.
    if (PlatHandle ctl = control_of(d, id)) plat_ProgressSetPos(ctl, pos);
}

// Plays clip 107, 108 or 109 in an animation control, or stops it when clip is 0. A control that
// cannot be found is ignored, so callers need not check that the dialog is open.
void wiz_Animate(PlatHandle dlg, uint32_t control, uint32_t clip) {
    PlatHandle ctl = control_of(dlg, control);
    if (!ctl) return;
    if (clip == 0) {
        plat_AnimateStop(ctl);
        return;
    }
    plat_AnimateOpen(ctl, clip_of(clip));
    // From frame 0 to the last one, -1 standing for the end, and repeated without limit until a
    // call with clip 0 stops it.
    plat_AnimatePlay(ctl, 0, -1, -1);
}
