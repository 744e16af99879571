// The update wizard: options, schedule, the hidden main window, the
// information and download threads, the progress display, the resource
// step, the self-update and the end of the run.
#include "update/wizard.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/files/cfg.h"
#include "platform/plat_dialog.h"
#include "platform/plat_registry.h"
#include "update/ftp.h"
#include "update/items.h"
#include "update/restool.h"
#include "update/updcfg.h"
#include "update/update_local.h"
#include "update/verify.h"
#include "update/xfer.h"

// Drives one update run through messages posted to a hidden main window. The main thread parses
// the options, checks the schedule and shows the dialogs, while one worker thread gathers the item
// list and a second downloads the items and runs the resource tool. Workers report back by posting
// messages, and steps share their results through Wiz, Transfer and the item list. Start leads to
// the information thread, then the welcome and progress dialogs, then the download thread. Each
// ending goes through finish(), which must stop and join the workers before it frees the list,
// writes the schedule and destroys the window.
WizardState Wiz;

namespace {

constexpr uint32_t kDaySeconds = 86400;

// Declared ahead because download_thread calls it before its definition further down.
void progress_at(uint32_t now, bool final);
// In days; stands in when the configured period is zero or negative.
constexpr uint32_t kDefaultPeriod = 7;

uint32_t now_seconds() { return (uint32_t)std::time(nullptr); }

void sleep_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void copy_text(char* out, size_t cap, const char* text) { std::snprintf(out, cap, "%s", text ? text : ""); }

// Wiz_ParseCommandLine stores -1 when the command line names no usable window, so a negative value
// means the run was started without a game.
bool game_window() { return Wiz.opt.game >= 0; }
PlatHandle game_handle() { return (PlatHandle)Wiz.opt.game; }

// Shows a message with the wizard's title, without touching the error flag.
int32_t box(const char* text, uint32_t type = MB_OK) {
    return plat_MessageBoxEx(Wiz.main, text, WIZ_TITLE, type | MB_TOPMOST | MB_SETFOREGROUND);
}

// The format must hold exactly one %s, which takes the product name; the result is cut at 511
// characters.
std::string format_product(const char* fmt) {
    char text[512];
    std::snprintf(text, sizeof text, fmt, Wiz.product);
    return text;
}

// Closes the game: asks it, then asks the player while it stays.
void close_game() {
    if (!game_window()) return;
    plat_PostToWindow(game_handle(), WM_CLOSE, 0, 0);
    sleep_ms(1000);
    // Nothing but the window's disappearance ends this loop. Each pass waits for the player to
    // answer the box, then gives the game another second to go.
    while (plat_IsWindow(game_handle())) {
        box(format_product("Please close down %s.").c_str());
        sleep_ms(1000);
    }
}

// A message of the resource tool's result.
void tool_result(int32_t code, const std::vector<std::string>& argv) {
    // Zero is the one silent result. The other codes go through WizMessage, so a failed tool
    // command also marks the whole run as failed.
    if (code == 0) return;
    if (code == RES_BAD_NAME) {
        WizMessage("ERROR: Could not determine RESEXE.");
    } else if (code == RES_NOT_STARTED || code == RES_NOT_VERIFIED) {
        WizMessage("ERROR: Could not execute PACK.EXE.");
    } else {
        char text[700];
        std::snprintf(text, sizeof text, "%s %d. (%s)", "ERROR: PACK returned error code", code,
                      Res_CommandText(argv).c_str());
        WizMessage(text);
    }
}

// Runs one resource tool command hidden, its output going to a fresh
// temporary file (or the given one), the wizard at idle meanwhile.
int32_t run_tool(const std::vector<std::string>& argv, const char* output) {
    std::string out = output ? std::string(output) : upd_TempName();
    int32_t code = Res_Run(argv, out.c_str());
    // A file named by the caller stays, so its content outlives this call; wiz_exit deletes
    // UPD_WORK_OUTPUT at the end of the run.
    if (!output) upd_Delete(out.c_str());
    tool_result(code, argv);
    return code;
}

// ---------------------------------------------------------------------------
// Schedule

// 1 when a check goes ahead, 0 when the run ends here.
int load_schedule() {
    // start() has already loaded this file once for the drive mode, but this is the load that
    // reports a missing one.
    if (!updcfg_LoadConfig(UPD_CONFIG_FILE, Wiz.opt.qa)) {
        WizMessage("Configuration file not found.  Aborting.");
        return 0;
    }
    Transfer.drive_mode = UpdConf.drive[0] != 0;
    // A period of 0 becomes 7 days, so the next check falls 7 * 86400 = 604800 seconds from now.
    uint32_t period = UpdConf.period > 0 ? (uint32_t)UpdConf.period : kDefaultPeriod;
    uint32_t now = now_seconds();
    uint32_t dat = 0;
    Wiz.have_schedule = updcfg_ReadSchedule(UPD_SCHEDULE_FILE, &dat) == 1;
    Wiz.schedule = dat;
    // A run that does not check keeps the schedule it found.
    Wiz.next_due = dat;
    bool forced = false;
    // No stored time is taken as a first run: the agreement must be accepted, and the check then
    // goes ahead whatever the options say.
    if (!Wiz.have_schedule) {
        if (!wiz_ShowAgreement()) {
            Wiz.declined = true;
            return 0;
        }
        forced = true;
    }
    // A local run ignores the stored time and opens no contacting dialog, so Wiz.contact stays 0
    // and later steps must cope with that.
    if (Wiz.opt.local) {
        Wiz.next_due = now + period * kDaySeconds;
        Wiz.checked = true;
        return 1;
    }
    if (dat < now) forced = true;
    // The run stops here only when the stored time still lies ahead and no option overrides it.
    // With a time one hour ahead and no options it returns 0; with /CHECK, or with a time equal to
    // now, it goes on. Returning here leaves next_due at the stored time, which wiz_exit then
    // writes back unchanged.
    if (now < dat && !Wiz.opt.check && !Wiz.opt.force && !Wiz.opt.pack && !forced) return 0;
    Wiz.contact = wiz_OpenContacting();
    Wiz.dialog = Wiz.contact.load();
    Wiz.next_due = now + period * kDaySeconds;
    Wiz.checked = true;
    return 1;
}

// ---------------------------------------------------------------------------
// Information thread

bool add_failed(int n) {
    // A count of zero is fine, since a section of the list may add no items; just a negative
    // result is a failure.
    if (n >= 0) return false;
    WizMessage("ERROR: Could not allocate memory for ADDLINK.");
    return true;
}

bool add_value(const char* key, uint32_t kind, char* first_field) {
    char value[UPD_TEXT_MAX + 1] = "";
    if (!updcfg_Value("PRECHECK", key, value) || !value[0]) return true;
    if (first_field) {
        uint32_t t, s;
        updcfg_SplitItem(value, first_field, &t, &s);
    }
    if (!ADDLINK(value, kind)) {
        WizMessage("ERROR: Could not allocate memory for ADDLINK.");
        return false;
    }
    return true;
}

// True once the run has been cancelled, has failed or has been aborted; get_update_info tests it
// between its stages, because ItemProcess returns no result here.
bool stopped() { return Transfer.cancelled || Transfer.error || Transfer.abort; }

// Fetches the list with its manifest and signature and checks them.
bool fetch_list() {
    const char* list = UpdConf.cmd;
    if (Transfer.local) {
        // Local programs are still checked against a manifest kept here.
        if (upd_Exists(VERIFY_MANIFEST_NAME)) {
            std::string why;
            if (!Verify_Load(VERIFY_MANIFEST_NAME, VERIFY_SIGNATURE_NAME, &why)) {
                WizMessage(("ERROR: The update manifest was refused: " + why).c_str());
                return false;
            }
        }
        return true;
    }
    // The cancel flag is tested again after each call, because the user can cancel from the main
    // thread while this thread waits on the server.
    if (!FileConnect(Transfer.window, UpdConf.url) || Transfer.cancelled) return false;
    if (!FileChangeDir(Transfer.window, UpdConf.dir) || Transfer.cancelled) return false;
    PlatHandle c = Wiz.contact;
    // The handle is read once into a local, since the main thread may set Wiz.contact to 0 at the
    // same moment.
    if (c) plat_SetDlgItemText(c, 1020, "Getting update information.\n\nPlease wait.");
    // Each of the three files has its own size limit, and a negative result ends the fetch.
    if (FileGetUpTo(Transfer.window, list, list, UPD_LIST_MAX) < 0) return false;
    if (FileGetUpTo(Transfer.window, VERIFY_MANIFEST_NAME, VERIFY_MANIFEST_NAME, VERIFY_MAX_MANIFEST) < 0) return false;
    if (FileGetUpTo(Transfer.window, VERIFY_SIGNATURE_NAME, VERIFY_SIGNATURE_NAME, VERIFY_SIG_SIZE) < 0) return false;
    std::string why;
    // The order matters: the manifest must be loaded and accepted against its signature before the
    // list can be checked against it. Either refusal leaves its reason in why.
    if (!Verify_Load(VERIFY_MANIFEST_NAME, VERIFY_SIGNATURE_NAME, &why) || !Verify_File(list, list, &why)) {
        WizMessage(("ERROR: The update list was refused: " + why).c_str());
        return false;
    }
    return true;
}

// Works in two passes over the list. The first takes the PRECHECK entries and fetches them,
// because the resource tool must be present before it can be run; the second adds the ordinary
// items. Last, the tool itself names the resource members to fetch. An early return needs no
// result, as info_done judges the run by the Transfer flags.
void get_update_info() {
    if (!fetch_list()) return;
    UpdListHeader header;
    if (!updcfg_OpenList(UpdConf.cmd, &header)) {
        WizMessage("ERROR: File (update list) could not be found or opened.");
        return;
    }
    // Copied out of the header because the same variable is filled again when the list is reopened
    // below.
    copy_text(Wiz.exe, sizeof Wiz.exe, header.exe);
    copy_text(Wiz.dst, sizeof Wiz.dst, header.dst);
    copy_text(Wiz.product, sizeof Wiz.product, header.product[0] ? header.product : WIZ_DEFAULT_PRODUCT);
    if (Wiz.dst[0] && (item_NameProblem(Wiz.dst) || !upd_Exists(Wiz.dst)))
        WizMessage("ERROR: Resource file could not be found or opened.");
    // The chain stops at the first entry that cannot be added. The list has to be closed on that
    // path too before returning.
    bool ok = add_value("UPD", ITEM_PRECHECK, nullptr) && add_value("RESEXE", ITEM_PRECHECK, Wiz.tool) &&
              add_value("SRC", ITEM_PRECHECK, Wiz.source);
    if (!ok) {
        cfg_Close();
        return;
    }
    ItemPrune();
    cfg_Close();  // the list is read again below; fetching may not keep it open
    ItemProcess(ITEM_PRECHECK, Wiz.contact);
    if (!stopped()) {
        if (!updcfg_OpenList(UpdConf.cmd, &header)) {
            WizMessage("ERROR: File (update list) could not be found or opened.");
            return;
        }
        // The first failure skips the remaining sections. The result is kept in a variable so that
        // the list is closed before the function returns.
        bool failed = add_failed(updcfg_AddItems("LOCALIZATION", "LOCAL", ITEM_LOCALISED)) ||
                      add_failed(updcfg_AddItems("EXECUTE", "EXE", ITEM_EXECUTE)) ||
                      add_failed(updcfg_AddItems("COPY", "COPY", ITEM_COPY)) ||
                      add_failed(updcfg_AddItems("REMOVE", "REMOVE", ITEM_REMOVE));
        cfg_Close();
        if (failed) return;
    }
    // The resource tool lists the members of the resource file to fetch.
    if (!stopped() && (Wiz.tool[0] || Wiz.source[0]) && Wiz.dst[0]) {
        std::vector<std::string> argv;
        if (!Wiz.tool[0] || !Wiz.source[0] || !Res_WorkCommand(Wiz.tool, Wiz.dst, Wiz.source, &argv)) {
            WizMessage("ERROR: Could not determine RESEXE.");
        } else {
            // A member list left from an earlier run must not be taken for this run's output if
            // the tool writes none.
            upd_Delete(UPD_MEMBER_LIST);
            if (run_tool(argv, UPD_WORK_OUTPUT) == 0 && cfg_OpenRaw(upd_Local(UPD_MEMBER_LIST).c_str())) {
                bool failed = add_failed(updcfg_AddItems("ADD", "FILE", ITEM_RESOURCE));
                cfg_Close();
                if (failed) return;
            }
        }
    }
    // The prechecks have moved these counters; they go back to zero so that the progress display
    // starts with the main download.
    Transfer.finished_bytes = 0;
    Transfer.current_done = 0;
    Transfer.current_size = 0;
    ItemPrune();
}

// The message is posted however get_update_info ended. Without it the main thread would never
// reach info_done, and the run would hang with the contacting dialog open.
void info_thread() {
    get_update_info();
    plat_PostMessage(Wiz.main, WIZ_INFO_DONE, 0, 0);
}

// ---------------------------------------------------------------------------
// The resource step and the download thread

bool resource_kind(uint32_t k) { return k == ITEM_RESOURCE || k == ITEM_LOCALISED || k == ITEM_RESOURCE_CURRENT; }

// Writes the finished figures straight to the dialog and leaves the counters in Wiz.prog alone.
// Without a progress dialog it does nothing.
void bars_full() {
    PlatHandle d = Wiz.progress;
    if (!d) return;
    wiz_ProgressBar(1010, 100);
    wiz_ProgressBar(1012, 100);
    wiz_ProgressText(1011, "100%");
    wiz_ProgressText(1013, "100%");
    char text[128];
    std::snprintf(text, sizeof text, "%s 0", "Bytes remaining on this file:");
    wiz_ProgressText(1014, text);
    std::snprintf(text, sizeof text, "%s \t0 %s", "Estimated time left:", "minute(s)");
    wiz_ProgressText(1017, text);
    std::snprintf(text, sizeof text, "%s \t\t0", "Bytes total remaining:");
    wiz_ProgressText(1015, text);
}

// Runs on the worker thread, either after the downloads or as the whole work of a pack run. A pack
// run only compacts the resource file; otherwise each fetched member is encoded into it, one tool
// command per item.
void resource_step() {
    uint32_t n = 0;
    // Each item of a resource kind that is usable adds one, giving the number shown as files
    // remaining.
    for (const UpdateItem* p = ItemFirst(); p; p = p->next) n += resource_kind(p->kind) && ItemUsable(p);
    bool pack_only = Wiz.opt.pack;
    // A pack run goes on with a count of zero, since compacting needs no items.
    if (n == 0 && !pack_only && !Wiz.opt.compress) return;
    PlatHandle d = Wiz.progress;
    char text[160];
    std::snprintf(text, sizeof text, "%s %lu", "Updating resource.  Files remaining: ", (unsigned long)n);
    wiz_ProgressText(1005, text);
    if (d) wiz_Animate(d, 1018, 107);
    bars_full();
    std::vector<std::string> argv;
    if (!Wiz.tool[0] || !Wiz.dst[0]) {
        WizMessage("ERROR: Could not determine RESEXE.");
    } else if (pack_only) {
        if (Res_CompactCommand(Wiz.tool, Wiz.dst, &argv)) run_tool(argv, nullptr);
        else WizMessage("ERROR: Could not determine RESEXE.");
    } else {
        // Held up for the whole walk. The loop has no return inside, so the matching decrement is
        // reached even after a cancel or a failed item.
        ItemList.in_use++;
        for (UpdateItem* p = ItemFirst(); p && !Transfer.cancelled; p = p->next) {
            if (!resource_kind(p->kind) || !ItemUsable(p)) continue;
            std::snprintf(text, sizeof text, "%s %lu", "Updating resource.  Files remaining: ", (unsigned long)n);
            wiz_ProgressText(1005, text);
            if (!Res_EncodeCommand(Wiz.tool, Wiz.dst, p->name, &argv)) {
                WizMessage("ERROR: Could not determine RESEXE.");
                continue;
            }
            int32_t code = run_tool(argv, nullptr);
            sleep_ms(200);
            n--;
            // After a failed command the file stays on disk, and the loop moves on to the next
            // item.
            if (code == 0) upd_Delete(p->name);  // it lives in the resource file now
        }
        ItemList.in_use--;
        if (Wiz.opt.compress && !Transfer.cancelled) {
            wiz_ProgressText(1005, "Optimizing resource. This can take several minutes. Please wait.");
            if (Res_CompactCommand(Wiz.tool, Wiz.dst, &argv)) run_tool(argv, nullptr);
        }
    }
    if (d) wiz_Animate(d, 1018, 0);
}

// Body of the worker thread for a normal run. It must not call finish() itself, because finish()
// joins this thread; it posts WIZ_FINISH or a dialog message instead.
void download_thread() {
    PlatHandle d = Wiz.progress;
    if (!Transfer.local) {
        // The connection left by the information thread is dropped first. A failure to reconnect
        // sets just the abort flag here, and the test after the item loop turns that into an error
        // and the end of the run.
        FileDisconnect();
        if (!FileConnect(Transfer.window, UpdConf.url) || !FileChangeDir(Transfer.window, UpdConf.dir))
            Transfer.abort = true;
    }
    if (d) wiz_Animate(d, 1019, 0);
    if (d) wiz_ProgressText(1004, "Downloading new files.");
    Wiz.downloading = true;
    {
        // The progress state is also used by progress_at, possibly on another thread, so the start
        // time is set under its lock.
        std::lock_guard<std::mutex> g(Wiz.prog.lock);
        Wiz.prog.start_time = now_seconds();
    }
    if (d) wiz_Animate(d, 1020, 109);
    // Items are handled kind by kind in this order, so removals come after the other kinds have
    // been processed.
    static const uint32_t kOrder[] = {ITEM_EXECUTE, ITEM_COPY, ITEM_LOCALISED, ITEM_RESOURCE, ITEM_RESOURCE_CURRENT,
                                      ITEM_REMOVE};
    for (uint32_t k : kOrder) ItemProcess(k, d);
    // No WIZ_FINISH is posted here, because the Cancel button's handler posts it.
    if (Transfer.cancelled) {
        if (d) wiz_Animate(d, 1020, 0);
        return;
    }
    if (Transfer.abort) {
        if (d) wiz_Animate(d, 1020, 0);
        Transfer.error = true;
        plat_PostMessage(Wiz.main, WIZ_FINISH, 0, 0);
        return;
    }
    // With the current file cleared, the final refresh counts the finished bytes alone. It passes
    // final as true so that the figures are updated even if the last refresh was in the same
    // second.
    Transfer.current_done = 0;
    Transfer.current_size = 0;
    progress_at(now_seconds(), true);
    bars_full();
    if (d) wiz_Animate(d, 1020, 0);
    resource_step();
    // Starts the closing sequence in the dialog: DLG_CLEANUP posts DLG_DONE, which enables the
    // Finish button.
    if (d) plat_PostMessage(d, DLG_CLEANUP, 0, 0);
}

// The worker for a pack run: no connection and no downloads. It posts DLG_DONE directly and so
// passes over the cleanup step.
void pack_thread() {
    resource_step();
    PlatHandle d = Wiz.progress;
    if (d) plat_PostMessage(d, DLG_DONE, 0, 0);
}

// Must run on the main thread, as a thread cannot join itself. The joinable tests let it be called
// again after the threads have ended.
void join_workers() {
    if (Wiz.info.joinable()) Wiz.info.join();
    if (Wiz.work.joinable()) Wiz.work.join();
}

// Stops whatever transfer runs, so that a worker waiting on it returns.
void stop_transfers() {
    File_StopTransfer();
    FileDisconnect();
}

// The exchange takes the handle and leaves 0 in one step, so of two callers just one ends the
// dialog. Wiz.dialog is cleared only if it still names this dialog, which keeps a newer one in
// front.
void close_dialog(std::atomic<PlatHandle>& which) {
    PlatHandle d = which.exchange(0);
    if (d && plat_IsWindow(d)) plat_EndDialog(d, 0);
    if (Wiz.dialog == d) Wiz.dialog = 0;
}

// ---------------------------------------------------------------------------
// Start, information done, finish, exit

void finish();

void start() {
    // Keeps the options, the command line and the main window, which the lines below copy into the
    // freshly reset transfer state.
    Wiz_Reset();
    Transfer_Reset();
    Transfer.window = Wiz.main;
    Transfer.local = Wiz.opt.local;
    Transfer.log = Wiz.opt.log;
    Verify_Reset();
    copy_text(Wiz.product, sizeof Wiz.product, WIZ_DEFAULT_PRODUCT);
    // The mode of the transfer layer comes from the configuration.
    UpdConf = UpdConfig{};
    // Loaded before FileInit so that the drive mode is already set when the transfer layer starts.
    // A missing file passes silently here, as load_schedule loads it again and reports it.
    if (updcfg_LoadConfig(UPD_CONFIG_FILE, Wiz.opt.qa)) Transfer.drive_mode = UpdConf.drive[0] != 0;
    if (!FileInit(Wiz.main)) {
        WizMessage("ERROR: FileInit failure.");
        // WizMessage has set the error flag as well, and wiz_exit lets an error outrank a cancel,
        // so the exit code is WIZ_EXIT_ERROR.
        Transfer.cancelled = true;
        finish();
        return;
    }
    if (!ItemInit()) {
        WizMessage("ERROR: ItemInit failure.");
        Transfer.cancelled = true;
        finish();
        return;
    }
    // A pack run continues even when load_schedule returns 0, which is why a declined agreement
    // and the error flag are tested separately.
    if ((load_schedule() == 0 && !Wiz.opt.pack) || Transfer.cancelled || Transfer.error || Wiz.declined) {
        finish();
        return;
    }
    if (game_window()) {
        plat_PostToWindow(game_handle(), WM_SIZE, SIZE_MINIMIZED, 0);
        // Remembered so that WM_DESTROY restores the game's window only if this run minimised it.
        Wiz.game_minimised = true;
    }
    Wiz.info = std::thread(info_thread);
}

// Whether the run has anything to do.
bool work_to_do() {
    // Bytes to fetch are work in themselves. With none, a usable execute item or an up-to-date
    // resource member still counts, and a removal counts only while its file exists.
    if (Transfer.total > 0) return true;
    for (const UpdateItem* p = ItemFirst(); p; p = p->next) {
        if (!ItemUsable(p)) continue;
        if (p->kind == ITEM_RESOURCE_CURRENT || p->kind == ITEM_EXECUTE) return true;
        if (p->kind == ITEM_REMOVE && upd_Exists(p->name)) return true;
    }
    return false;
}

// The manifest's name of the wizard's own program: the list's entry.
std::string self_manifest_name() {
    // The new program is saved under another name than the manifest uses, so the check needs the
    // name from the list. The first matching precheck item wins, and ITEM_SELF_ITEM serves when
    // there is none.
    for (const UpdateItem* p = ItemFirst(); p; p = p->next)
        if (p->kind == ITEM_PRECHECK && item_IsSelf(p->name)) return p->name;
    return ITEM_SELF_ITEM;
}

// Runs on the main thread once the information thread has posted its message, and decides how the
// run continues: end, self-update, or the dialogs and the download.
void info_done() {
    // Posting the message is the thread's last act, so this join hardly waits. Afterwards the item
    // list belongs to the main thread until the worker starts.
    if (Wiz.info.joinable()) Wiz.info.join();
    if (Transfer.cancelled || Transfer.error || Transfer.abort) {
        finish();
        return;
    }
    if (upd_Exists(ITEM_NEW_SELF)) {
        // A new wizard can be put in place only by the separate updater program. If that is not
        // found, the new copy is deleted and the ordinary update goes on.
        if (!plat_ProgramPath(WIZ_SELF_UPDATER).empty()) {
            // The new wizard runs only once it matches the signed manifest.
            std::string why;
            if (Verify_File(ITEM_NEW_SELF, self_manifest_name().c_str(), &why)) {
                Wiz.self_update = true;
            } else {
                upd_Delete(ITEM_NEW_SELF);
                WizMessage(("ERROR: The new Update Wizard failed verification: " + why).c_str());
            }
            // Reached after success and after refusal alike, so no other item is downloaded in a
            // run that found a new wizard and its updater.
            finish();
            return;
        }
        upd_Delete(ITEM_NEW_SELF);
    }
    if (!work_to_do()) {
        finish();
        return;
    }
    close_dialog(Wiz.contact);
    // Set before the welcome dialog opens, so that wiz_exit does not add "No update needed." after
    // the user has seen a dialog.
    Wiz.dialogs_shown = true;
    if (!wiz_ShowWelcome()) {
        Transfer.cancelled = true;
        finish();
        return;
    }
    // From here the progress dialog leads: its WM_INITDIALOG starts the chain in
    // wiz_OnProgressMessage. If it cannot be opened, the run ends at once.
    Wiz.progress = wiz_OpenProgress();
    Wiz.dialog = Wiz.progress.load();
    if (!Wiz.progress) finish();
}

// Called by finish() after the workers are joined, so the flags no longer change under it. It
// settles the schedule, the closing messages, the programs to start and the exit code.
void wiz_exit() {
    Wiz.exit_code = WIZ_EXIT_DONE;
    bool error = Transfer.error, cancelled = Transfer.cancelled;
    // A failed or cancelled run writes 0, which lies before the current time, so the next run is
    // due at once instead of waiting out the period.
    updcfg_WriteSchedule(UPD_SCHEDULE_FILE, error || cancelled ? 0 : Wiz.next_due);
    if (error) box("An error occured during the update process.  Please correct the problem and re-run Update.exe.");
    if (!game_window() && !Wiz.dialogs_shown && !cancelled && !error && !Wiz.declined && !Wiz.self_update)
        box("No update needed.");
    // run_at_end is set when the progress dialog has closed the game, so the program named in the
    // list is started again only if it was running before and the update went through.
    if (Wiz.run_at_end && !error && !cancelled && Wiz.exe[0]) {
        std::vector<std::string> argv = plat_SplitCommandLine(Wiz.exe);
        // The program name comes from the list, so it must pass the name check and exist locally
        // before it is started.
        if (!argv.empty() && !item_NameProblem(argv[0].c_str()) && upd_Exists(argv[0].c_str())) {
            argv[0] = "./" + upd_Local(argv[0].c_str());
            plat_StartProgram(argv, "");
        }
    }
    if (Wiz.declined) {
        // Removes the file written a few lines above. With no stored time, the next run shows the
        // agreement again.
        upd_Delete(UPD_SCHEDULE_FILE);
        Wiz.exit_code = WIZ_EXIT_CANCELLED;
    }
    upd_Delete(UPD_SCRATCH_FILE);
    upd_Delete(UPD_WORK_OUTPUT);
    upd_Delete(UPD_MEMBER_LIST);
    // The order gives the precedence: a run both cancelled and failed ends with 2, the error code.
    if (cancelled) Wiz.exit_code = WIZ_EXIT_CANCELLED;
    if (error) Wiz.exit_code = WIZ_EXIT_ERROR;
    if (Wiz.self_update && !error && !cancelled) {
        std::string text = "A new version of the Update Wizard has been downloaded.  The new Update Wizard will now run.";
        if (game_window()) {
            text += ' ';
            text += format_product("This process will attempt to close %s if open.");
        }
        box(text.c_str());
        close_game();
        // The original command line is passed on, so the updater receives the same options and
        // game window.
        std::vector<std::string> argv = plat_SplitCommandLine(std::string(WIZ_SELF_UPDATER) + " " + Wiz.command_line);
        PlatChild child = plat_StartProgram(argv, "");
        if (child.pid < 0) {
            // The new copy goes, so that the next run fetches it again.
            upd_Delete(ITEM_NEW_SELF);
            // Replaces the future time written earlier in this function, so that the next run does
            // not wait for it.
            updcfg_WriteSchedule(UPD_SCHEDULE_FILE, 0);
            box("An error occured during the update process.  Please correct the problem and re-run Update.exe.");
            Wiz.exit_code = WIZ_EXIT_ERROR;
        } else {
            Wiz.exit_code = WIZ_EXIT_SELF_UPDATE;
        }
    }
}

// Several events can ask for the end, such as Cancel, Finish, an abort or WM_CLOSE; the exchange
// lets the first through and turns the rest away. The order is fixed: transfers stop so that
// waiting workers return, the workers are joined, and only then are the item list and the transfer
// layer released. The window goes last, because WM_DESTROY posts the exit code that wiz_exit has
// set.
void finish() {
    if (Wiz.finishing.exchange(true)) return;
    stop_transfers();
    join_workers();
    ItemFreeAll();
    FileExit();
    wiz_exit();
    close_dialog(Wiz.contact);
    close_dialog(Wiz.progress);
    plat_DestroyWindow(Wiz.main);
}

int32_t main_proc(const PlatMsg& m) {
    switch (m.message) {
    case WM_CREATE: return 0;
    case WIZ_START: start(); return 0;
    case WIZ_INFO_DONE: info_done(); return 0;
    case WIZ_FINISH: finish(); return 0;
    case WIZ_SOCKET: FtpOnSocket(m.hwnd, m.wParam, m.lParam); return 0;
    case WIZ_TRANSFER: File_OnTransfer(m.wParam, m.lParam); return 0;
    case WM_SIZE:
        // The main window is meant to stay minimised. When something restores it, it is minimised
        // again and the open dialog is brought forward instead.
        if (m.wParam != SIZE_MINIMIZED) {
            plat_ShowWindow(m.hwnd, SW_MINIMIZE);
            if (PlatHandle d = Wiz.dialog) plat_SetForegroundWindow(d);
        }
        return 0;
    case WM_CLOSE: finish(); return 0;
    case WM_DESTROY:
        if (game_window()) {
            plat_PostToWindow(game_handle(), WM_USER, 0, (int32_t)game_handle());
            if (Wiz.game_minimised) plat_PostToWindow(game_handle(), WM_SIZE, SIZE_RESTORED, 0);
        }
        // The exit code travels as the wParam of the quit message, and Wiz_Main returns it from
        // there.
        plat_PostQuitMessage(Wiz.exit_code);
        return 0;
    default: return plat_DefWindowProc(m);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Messages and progress called by the transfer layer

void WizMessage(const char* text) {
    // The flag is set after the box returns, so a caller that continues after this call finds the
    // run already marked as failed.
    box(text);
    Transfer.error = true;
}

namespace {
void progress_at(uint32_t now, bool final);
}

void wiz_ProgressAt(uint32_t now) { progress_at(now, false); }

namespace {

// final: the figures once the downloads are over, even within the same second.
void progress_at(uint32_t now, bool final) {
    // The figures and texts are worked out under the lock, and the dialog is updated after its
    // release, so no other thread waits on the lock during window calls.
    WizProgressState& p = Wiz.prog;
    char text[7][160];
    {
        std::lock_guard<std::mutex> g(p.lock);
        // The first call only records a starting point; rates need a second reading to compare
        // with.
        if (!p.started) {
            p.started = true;
            p.last_time = now;
            p.last_bytes = Transfer.finished_bytes + Transfer.current_done;
            if (!p.start_time) p.start_time = now;
            return;
        }
        if (now == p.last_time && !final) return;
        uint64_t size = Transfer.current_size, cur = Transfer.current_done, fin = Transfer.finished_bytes;
        uint64_t total = Transfer.total;
        // A clock set back yields 0 seconds instead of a huge unsigned difference.
        uint32_t elapsed = now > p.last_time ? now - p.last_time : 0;
        uint64_t bytes_now = fin + cur;
        // Only growth is added, while last_bytes follows the reading either way. If the reading
        // falls from 5000 to 4000, nothing is added; at 4600 the next refresh adds 600.
        p.done += bytes_now > p.last_bytes ? bytes_now - p.last_bytes : 0;
        p.last_bytes = bytes_now;
        // 250 of 1000 bytes gives 25. An unknown size of 0 gives 0 rather than a division by zero,
        // and both percentages are capped at 100 below.
        p.file_percent = size ? (uint32_t)(cur * 100 / size) : 0;
        p.all_percent = total ? (uint32_t)(bytes_now * 100 / total) : 0;
        if (p.file_percent > 100) p.file_percent = 100;
        if (p.all_percent > 100) p.all_percent = 100;
        // The average over the whole download: bytes over seconds.
        p.elapsed += elapsed;
        // A download that ends before a full second has been counted is taken as one second, so
        // the final display still has a rate. With no bytes done the average stays 0.
        uint32_t seconds = p.elapsed ? p.elapsed : final && p.done ? 1 : 0;
        p.average = seconds ? (double)p.done / (double)seconds : 0.0;
        uint64_t left = total > p.done ? total - p.done : 0;
        // For example, 300000 bytes in 60 seconds average 5000 per second; 450000 bytes left then
        // take 90 seconds. The display rounds up to whole minutes: (90 + 59) / 60 = 2.
        p.remaining_seconds = p.average > 0 ? (uint64_t)((double)left / p.average) : 0;
        std::snprintf(text[0], sizeof text[0], "%u%%", p.file_percent);
        std::snprintf(text[1], sizeof text[1], "%u%%", p.all_percent);
        std::snprintf(text[2], sizeof text[2], "%s %llu", "Bytes remaining on this file:",
                      (unsigned long long)(size > cur ? size - cur : 0));
        std::snprintf(text[3], sizeof text[3], "%s %llu", "Bytes total remaining:", (unsigned long long)left);
        std::snprintf(text[4], sizeof text[4], "%s \t\t%-6.2f k/sec", "Transfer rate:", p.average * 0.001);
        std::snprintf(text[5], sizeof text[5], "%s \t%llu %s", "Estimated time left:",
                      (unsigned long long)((p.remaining_seconds + 59) / 60), "minute(s)");
        // Measured from the start time, not from the summed refreshes. 3725 seconds is shown as
        // 01:02:05.
        uint32_t since = now > p.start_time ? now - p.start_time : 0;
        std::snprintf(text[6], sizeof text[6], "%s \t\t%02lu:%02lu:%02lu", "Time Elapsed:", (unsigned long)(since / 3600),
                      (unsigned long)(since / 60 % 60), (unsigned long)(since % 60));
        p.last_time = now;
    }
    PlatHandle d = Wiz.progress;
    if (!d) return;
    wiz_ProgressBar(1010, (int32_t)p.file_percent);
    wiz_ProgressBar(1012, (int32_t)p.all_percent);
    // The order matches the text array: entry i names the control that shows text[i].
    static const uint32_t ids[7] = {1011, 1013, 1014, 1015, 1021, 1017, 1016};
    for (int i = 0; i < 7; i++) wiz_ProgressText(ids[i], text[i]);
}

}  // namespace

void WizProgress() { wiz_ProgressAt(now_seconds()); }

// ---------------------------------------------------------------------------
// The options and the state

WizOptions Wiz_ParseCommandLine(const char* line) {
    WizOptions o{};
    std::string up = line ? line : "";
    // The line is raised to capitals so that options match in either case; letters outside a to z
    // stay as they are.
    for (char& c : up)
        if (c >= 'a' && c <= 'z') c = (char)(c - 32);
    // A plain substring search, so the options may stand anywhere and in any order, with or
    // without spaces between them.
    auto has = [&](const char* w) { return up.find(w) != std::string::npos; };
    o.qa = has("/QA");
    o.force = has("/FORCE");
    o.check = has("/CHECK");
    o.run = has("/RUN");
    o.log = has("/LOG");
    o.local = has("/LOCAL");
    o.pack = has("/PACK");
    // Packing always includes compacting; no separate word sets this option.
    o.compress = o.pack;
    uint64_t n = 0;
    size_t i = 0;
    while (i < up.size() && up[i] == ' ') i++;
    // The loop stops as soon as the number exceeds 32 bits, long before the 64-bit sum could
    // overflow. "131 /pack" gives game 131 with pack and compress set; 0 or a larger number than
    // 32 bits hold gives -1.
    for (; i < up.size() && up[i] >= '0' && up[i] <= '9' && n <= 0xFFFFFFFFull; i++) n = n * 10 + (uint64_t)(up[i] - '0');
    o.game = n == 0 || n > 0xFFFFFFFFull ? -1 : (int64_t)n;
    bool empty = up.find_first_not_of(" \t") == std::string::npos;
    if (empty) o.check = true;
    return o;
}

// The state holds a mutex, atomics and threads and so cannot be assigned as a whole. Each field is
// cleared by its own statement, and a field added to WizardState needs one here too. The options,
// the command line and the main window survive the reset.
void Wiz_Reset() {
    WizOptions opt = Wiz.opt;
    std::string line = Wiz.command_line;
    PlatHandle main = Wiz.main;
    Wiz.declined = Wiz.self_update = Wiz.game_minimised = Wiz.dialogs_shown = Wiz.run_at_end = Wiz.downloading = false;
    Wiz.finishing = false;
    Wiz.product[0] = Wiz.exe[0] = Wiz.dst[0] = Wiz.tool[0] = Wiz.source[0] = 0;
    Wiz.have_schedule = false;
    Wiz.schedule = Wiz.next_due = 0;
    Wiz.checked = false;
    Wiz.exit_code = 0;
    Wiz.dialog = Wiz.contact = Wiz.progress = 0;
    Wiz.connect_done = Wiz.download_done = Wiz.cleanup_done = Wiz.done_done = Wiz.pack_done = false;
    {
        std::lock_guard<std::mutex> g(Wiz.prog.lock);
        Wiz.prog.started = false;
        Wiz.prog.start_time = Wiz.prog.last_time = 0;
        Wiz.prog.last_bytes = Wiz.prog.done = 0;
        Wiz.prog.elapsed = 0;
        Wiz.prog.average = 0;
        Wiz.prog.file_percent = Wiz.prog.all_percent = 0;
        Wiz.prog.remaining_seconds = 0;
    }
    Wiz.opt = opt;
    Wiz.command_line = line;
    Wiz.main = main;
}

// ---------------------------------------------------------------------------
// What the dialogs call back

void wiz_OnProgressMessage(PlatHandle dlg, uint32_t message) {
    // Each step posts the next one, so the dialog handles its other messages in between. The done
    // flags make the steps run once even if a message arrives twice.
    switch (message) {
    case WM_INITDIALOG:
        if (game_window()) {
            // Returns only when the game's window is gone, so the message that leads to the
            // downloads is not posted before then.
            close_game();
            Wiz.run_at_end = true;
        }
        if (Wiz.opt.pack) {
            plat_PostMessage(dlg, DLG_PACKONLY, 0, 0);
        } else {
            Transfer.current_done = 0;
            Transfer.finished_bytes = 0;
            plat_PostMessage(dlg, DLG_CONNECT, 0, 0);
        }
        break;
    case DLG_CONNECT:
        if (Wiz.connect_done) break;
        Wiz.connect_done = true;
        plat_SetDlgItemText(dlg, 1004, "Contacting Hexmarrow Update Servers");
        wiz_Animate(dlg, 1019, 108);
        plat_PostMessage(dlg, DLG_DOWNLOAD, 0, 0);
        break;
    case DLG_DOWNLOAD:
        if (Wiz.download_done) break;
        Wiz.download_done = true;
        // The connection is made again by the thread, so the window stays live.
        if (!Wiz.work.joinable()) Wiz.work = std::thread(download_thread);
        break;
    case DLG_CLEANUP:
        if (Wiz.cleanup_done) break;
        Wiz.cleanup_done = true;
        plat_SetDlgItemText(dlg, 1005, "Cleaning up");
        plat_PostMessage(dlg, DLG_DONE, 0, 0);
        break;
    case DLG_DONE:
        if (Wiz.done_done) break;
        Wiz.done_done = true;
        plat_SetDlgItemText(dlg, 1005, "Update Complete!  Click Finish.");
        // Cancel is turned off and Finish turned on, as there is nothing left to interrupt.
        plat_EnableWindow(plat_GetDlgItem(dlg, 1025), false);
        plat_EnableWindow(plat_GetDlgItem(dlg, 1026), true);
        break;
    case DLG_PACKONLY:
        if (Wiz.pack_done) break;
        Wiz.pack_done = true;
        if (!Wiz.work.joinable()) Wiz.work = std::thread(pack_thread);
        break;
    case 1025:  // Cancel
        // The question does not pause the worker; on any answer but Yes the download simply
        // carries on.
        if (!wiz_AskCancel()) break;
        stop_transfers();
        Transfer.cancelled = true;
        // Posted rather than called, so that this handler can return before finish() closes the
        // dialog it belongs to.
        plat_PostMessage(Wiz.main, WIZ_FINISH, 0, 0);
        break;
    case 1026:  // Finish
        // The cancel flag stays clear on this path, so wiz_exit stores the next due time.
        stop_transfers();
        plat_PostMessage(Wiz.main, WIZ_FINISH, 0, 0);
        break;
    default: break;
    }
}

// Posts no WIZ_FINISH of its own: the information thread returns, posts WIZ_INFO_DONE, and
// info_done sees the cancel flag and ends the run. The flag is set before the transfers stop, so
// the thread finds it when its wait is broken off.
void wiz_CancelContacting() {
    Transfer.cancelled = true;
    stop_transfers();
    close_dialog(Wiz.contact);
}

bool wiz_AskCancel() {
    return box("Are you sure you want to cancel?  Doing so will leave this update incomplete and may result in "
               "product instability.  If this occurs, you will need to re-install the product.",
               MB_YESNO | MB_ICONWARNING) == IDYES;
}

int32_t Wiz_Main(const char* command_line) {
    Wiz.command_line = command_line ? command_line : "";
    Wiz.opt = Wiz_ParseCommandLine(Wiz.command_line.c_str());
    // Cleared by hand because Wiz_Reset deliberately keeps this handle.
    Wiz.main = 0;
    Wiz_Reset();
    if (!plat_RegisterClass(WIZ_CLASS, main_proc)) return WIZ_EXIT_ERROR;
    Wiz.main = plat_CreateWindow(WIZ_CLASS, WIZ_CLASS, 0, 0, 0, 0);
    if (!Wiz.main) return WIZ_EXIT_ERROR;
    plat_SetWindowTitle(Wiz.main, WIZ_TITLE);
    plat_ShowWindow(Wiz.main, SW_MINIMIZE);
    // Posted so that start() runs inside the message loop below, where the dialogs' and threads'
    // messages can be served.
    plat_PostMessage(Wiz.main, WIZ_START, 0, 0);
    PlatMsg m;
    while (plat_GetMessage(&m)) plat_DispatchMessage(m);
    // Does nothing after finish(), which has joined both threads already. It matters if the loop
    // ends another way, since destroying a joinable std::thread terminates the program.
    join_workers();
    return (int32_t)m.wParam;
}
