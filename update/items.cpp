// The update item list and its processing.
#include "update/items.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "update/updcfg.h"
#include "update/update_local.h"
#include "update/verify.h"
#include "update/wizard.h"
#include "update/xfer.h"

ItemListState ItemList;

namespace {

char g_self[ITEM_NAME_SIZE] = "update";

// Files of the wizard's own that no item may fetch over or remove.
const char* const kOwnFiles[] = {
    UPD_CONFIG_FILE, UPD_SCHEDULE_FILE, UPD_LANGUAGE_FILE, UPD_MEMBER_LIST, UPD_WORK_OUTPUT,
    UPD_SCRATCH_FILE, UPD_FTP_LOG, VERIFY_MANIFEST_NAME, VERIFY_SIGNATURE_NAME, ITEM_NEW_SELF,
};

// Holds the list while an item loop runs over it.
struct InUse {
    InUse() { ItemList.in_use++; }
    ~InUse() { ItemList.in_use--; }
};

// A warning leaves the run's error flag as it was.
void warn(const char* text) {
    bool was = Transfer.error.load();
    WizMessage(text);
    Transfer.error = was;
}

void fail_item(UpdateItem* item) {
    item->failed = 1;
    Transfer.error = true;
}

// The manifest's name of an item: localised files live in the language's
// subfolder of the server folder.
std::string manifest_name(const UpdateItem* item, const char* language) {
    if (item->kind != ITEM_LOCALISED || !language[0]) return item->name;
    std::string n = language;
    if (n.back() != '/') n += '/';
    return n + item->name;
}

// Moves the fetched file into place: the wizard's own program to
// ITEM_NEW_SELF (the self-update program moves it over the wizard later),
// anything else over its local file, keeping that file's mode. True when
// the file is in place.
bool put_in_place(const UpdateItem* item, const std::string& temp) {
    char text[512];
    if (item_IsSelf(item->name)) {
        int e = upd_Delete(ITEM_NEW_SELF);
        if (e && e != UPD_ENOENT) {
            std::snprintf(text, sizeof text, "%s (Update.new) (%lu)", "WARNING: Could not delete file.", (unsigned long)e);
            warn(text);
        }
        e = upd_Move(temp.c_str(), ITEM_NEW_SELF);
        if (e) {
            std::snprintf(text, sizeof text, "%s (%lu)", "ERROR: Could not move file.", (unsigned long)e);
            WizMessage(text);
            return false;
        }
        unsigned mode = 0;
        if (upd_GetMode(item_LocalName(item->name), &mode)) upd_SetMode(ITEM_NEW_SELF, mode);
        upd_SetFileTime(ITEM_NEW_SELF, item->time);
        return true;
    }
    unsigned mode = 0644;
    bool had = upd_GetMode(item->name, &mode);
    int e = upd_Delete(item->name);
    if (e && e != UPD_ENOENT) {
        std::snprintf(text, sizeof text, "%s (%s) (%lu)", "WARNING: Could not delete file.", item->name, (unsigned long)e);
        warn(text);
    }
    e = upd_Move(temp.c_str(), item->name);
    if (e) {
        std::snprintf(text, sizeof text, "%s (%s) (%lu)", "ERROR: Could not move file.", item->name, (unsigned long)e);
        WizMessage(text);
        return false;
    }
    if (!had) mode = 0644;
    if (item->kind == ITEM_EXECUTE) mode |= 0111;  // the file has been checked against the manifest
    upd_SetMode(item->name, mode);
    return true;
}

// The language's subfolder: plain parts, a "/" at its end allowed.
bool language_ok(const char* language) {
    std::string l = language;
    if (!l.empty() && l.back() == '/') l.pop_back();
    return verify_NameOk(l.c_str());
}

// Starts a program of the folder, not waiting for it.
void start_program(const char* name) { plat_StartProgram({"./" + upd_Local(name)}, ""); }

}  // namespace

const char* item_NameProblem(const char* name) {
    if (!name || !name[0]) return "the name is empty";
    size_t len = std::strlen(name);
    if (len >= ITEM_NAME_SIZE) return "the name is too long";
    if (name[0] == '-' || name[0] == ' ') return "the name begins with \"-\" or a space";
    for (size_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c < 32 || c == 127) return "the name holds a control character";
        if (c == '/' || c == '\\') return "the name holds a folder part";
        if (c == ':') return "the name holds a drive";
    }
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return "the name is a folder";
    for (const char* own : kOwnFiles)
        if (upd_SameText(name, own)) return "the name is one of the wizard's own files";
    if (UpdConf.cmd[0] && upd_SameText(name, UpdConf.cmd)) return "the name is the update list";
    if (upd_IsSymlink(item_LocalName(name))) return "the name is a symbolic link";
    return nullptr;
}

bool item_IsSelf(const char* name) { return upd_SameText(name, ITEM_SELF_ITEM) || upd_SameText(name, g_self); }

const char* item_LocalName(const char* name) { return item_IsSelf(name) ? g_self : name; }

void item_SetSelfName(const char* name) {
    std::snprintf(g_self, sizeof g_self, "%s", name && name[0] ? name : "update");
}

int ItemInit() {
    if (ItemList.in_use.load() != 0) return 0;
    ItemList.head = ItemList.tail = nullptr;
    ItemList.free_list = nullptr;
    for (uint32_t i = ITEM_POOL_SIZE; i-- > 0;) {
        ItemList.pool[i] = UpdateItem{};
        ItemList.pool[i].next = ItemList.free_list;
        ItemList.free_list = &ItemList.pool[i];
    }
    return 1;
}

UpdateItem* ADDLINK(const char* value, uint32_t kind) {
    UpdateItem* item = ItemList.free_list;
    if (!item) return nullptr;
    ItemList.free_list = item->next;
    *item = UpdateItem{};
    char name[UPD_TEXT_MAX + 1];
    updcfg_SplitItem(value ? value : "", name, &item->time, &item->size);
    size_t n = std::strlen(name);
    if (n >= sizeof item->name) {  // cut, it would name another file: never used
        n = sizeof item->name - 1;
        item->failed = 1;
        Transfer.error = true;
    }
    std::memcpy(item->name, name, n);
    item->name[n] = 0;
    item->kind = kind;
    if (ItemList.tail) ItemList.tail->next = item;
    else ItemList.head = item;
    ItemList.tail = item;
    return item;
}

int ItemIsDuplicate(const UpdateItem* item) {
    for (const UpdateItem* p = ItemList.head; p && p != item; p = p->next)
        if (upd_SameText(p->name, item->name)) return 1;
    return 0;
}

UpdateItem* ItemFirst() { return ItemList.head; }

uint32_t ItemCount() {
    uint32_t n = 0;
    for (const UpdateItem* p = ItemList.head; p; p = p->next) n++;
    return n;
}

uint32_t ItemCountKind(uint32_t kind) {
    uint32_t n = 0;
    for (const UpdateItem* p = ItemList.head; p; p = p->next) n += p->kind == kind;
    return n;
}

UpdateItem* ItemRemove(UpdateItem* item) {
    UpdateItem* prev = nullptr;
    UpdateItem* p = ItemList.head;
    while (p && p != item) prev = p, p = p->next;
    if (!p) return nullptr;
    UpdateItem* next = p->next;
    if (prev) prev->next = next;
    else ItemList.head = next;
    if (ItemList.tail == p) ItemList.tail = prev;
    p->next = ItemList.free_list;
    ItemList.free_list = p;
    return next;
}

bool ItemFreeAll() {
    if (ItemList.in_use.load() != 0) return false;
    while (ItemList.head) ItemRemove(ItemList.head);
    return true;
}

void ItemPrune() {
    InUse hold;
    uint64_t total = 0;
    for (UpdateItem* item = ItemList.head; item;) {
        // A name that is not sound is left for ItemProcess to refuse; its
        // file is not even looked at, and it adds nothing to fetch.
        bool sound = item_NameProblem(item->name) == nullptr;
        // A file to remove is removed whatever its time; it adds nothing to fetch.
        if (sound && item->kind != ITEM_REMOVE) {
            uint32_t t = FileTime(item_LocalName(item->name));
            if (t != 0 && t == item->time) {
                if (item->kind == ITEM_RESOURCE) {
                    item->kind = ITEM_RESOURCE_CURRENT;
                } else {
                    item = ItemRemove(item);
                    continue;
                }
            }
        }
        if (sound && item->kind != ITEM_RESOURCE_CURRENT && item->kind != ITEM_PRECHECK && item->kind != ITEM_REMOVE)
            total += item->size;
        item = item->next;
    }
    Transfer.total = total;
}

bool ItemUsable(const UpdateItem* item) { return !item->failed && item_NameProblem(item->name) == nullptr; }

void ItemProcess(uint32_t kind, PlatHandle dialog) {
    (void)dialog;
    if (Transfer.abort || Transfer.cancelled || !ItemList.head) return;
    InUse hold;
    char language[UPD_TEXT_MAX + 1] = "";
    for (UpdateItem* item = ItemList.head; item && !Transfer.abort; item = item->next) {
        if (Transfer.cancelled) return;
        if (item->kind != kind || item->failed) continue;
        // a. Only plain names inside the folder; a repeated name whose file is there is done.
        if (item_NameProblem(item->name)) {
            fail_item(item);
            continue;
        }
        if (ItemIsDuplicate(item) && upd_Exists(item_LocalName(item->name))) continue;
        // b. Removal.
        if (kind == ITEM_REMOVE) {
            if (item_IsSelf(item->name)) fail_item(item);  // the running wizard stays
            else upd_Delete(item->name);
            continue;
        }
        // c. The progress of this file.
        Transfer.current_size = item->size;
        Transfer.current_done = 0;
        std::string temp;
        bool failed = false;
        language[0] = 0;
        if (kind == ITEM_LOCALISED && updcfg_LanguageLine(UPD_LANGUAGE_FILE, language) && !language_ok(language)) {
            fail_item(item);  // a language that leaves the server folder
            continue;
        }
        // d. The fetch, into a temporary file, checked against the manifest.
        if (!Transfer.local) {
            if (kind == ITEM_RESOURCE_CURRENT) {
                item->kind = ITEM_RESOURCE;
                continue;
            }
            if (kind == ITEM_LOCALISED && language[0]) {
                std::string dir = std::string(UpdConf.dir) + language;
                FileChangeDir(Transfer.window, Transfer.drive_mode ? "/" : "/");
                FileChangeDir(Transfer.window, dir.c_str());
            }
            temp = upd_TempName();
            int64_t got = FileGet(Transfer.window, item->name, temp.c_str(), item->size);
            if (got < 0) {
                if (kind == ITEM_PRECHECK) Transfer.abort = true;
                if (Transfer.cancelled) {
                    upd_Delete(temp.c_str());
                    return;
                }
                failed = true;
            } else {
                std::string why;
                if (!Verify_File(temp.c_str(), manifest_name(item, language).c_str(), &why)) {
                    char text[512];
                    std::snprintf(text, sizeof text, "ERROR: File (%s) failed verification: %s", item->name, why.c_str());
                    WizMessage(text);
                    if (kind == ITEM_PRECHECK) Transfer.abort = true;
                    failed = true;
                }
            }
            if (failed) fail_item(item);
        }
        // e. Back to the server folder.
        if (kind == ITEM_LOCALISED && language[0] && !Transfer.local) {
            FileChangeDir(Transfer.window, "/");
            FileChangeDir(Transfer.window, UpdConf.dir);
        }
        // f. Into place, stamped, started.
        if (!failed) {
            bool placed = true;
            if (!Transfer.local) placed = put_in_place(item, temp);
            if (!placed) {
                fail_item(item);
            } else if (!item_IsSelf(item->name)) {
                upd_SetFileTime(item->name, item->time);
                if (kind == ITEM_EXECUTE) {
                    std::string why;
                    if (Transfer.local && !Verify_File(item->name, item->name, &why)) {
                        char text[512];
                        std::snprintf(text, sizeof text, "ERROR: File (%s) failed verification: %s", item->name,
                                      why.c_str());
                        WizMessage(text);
                        fail_item(item);
                    } else {
                        unsigned mode = 0644;
                        if (Transfer.local && upd_GetMode(item->name, &mode)) upd_SetMode(item->name, mode | 0111);
                        start_program(item->name);
                    }
                }
            }
        }
        // g. Copies from a drive leave the total as they go.
        if (Transfer.drive_mode) {
            uint64_t t = Transfer.total, s = item->size;
            Transfer.total = t > s ? t - s : 0;
            WizProgress();
        }
        // h. The temporary file is gone after a move; else it goes now.
        if (!temp.empty()) upd_Delete(temp.c_str());
    }
    if (Transfer.abort) Transfer.error = true;
}
