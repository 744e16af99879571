// The configuration reader. Every scan is bounded by the text's buffer and
// by 127 characters per line, key, value and section name; the caller's
// strings are never written into.
#include "engine/files/cfg.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/files/cfg_local.h"
#include "platform/plat_fileio.h"

ConfigReaderState ConfigReader;

namespace {

constexpr uint32_t kLineMax = 128;  // what one read of a line takes
constexpr uint32_t kTextMax = 127;  // keys, values and section names

void (*g_release)(void*) = nullptr;

char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

// An upper-cased copy of a name, cut at 127 characters.
void upper_copy(const char* from, char (&to)[kTextMax + 1]) {
    size_t i = 0;
    for (; from && from[i] && i < kTextMax; i++) to[i] = upper(from[i]);
    to[i] = 0;
}

// Copies at most max bytes of text, then NULs up to max.
void bounded_copy(char* dest, const char* text, size_t len, uint32_t max) {
    size_t n = len < max ? len : max;
    std::memcpy(dest, text, n);
    if (n < max) std::memset(dest + n, 0, max - n);
}

// The section name of a section line ("[" and a run of A-Z, "_", 0-9), or
// false when the line is none.
bool section_name(const char* line, char (&name)[kTextMax + 1]) {
    if (line[0] != '[') return false;
    size_t n = 0;
    for (const char* p = line + 1; n < kTextMax; p++, n++) {
        char c = *p;
        if (!((c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9'))) break;
        name[n] = c;
    }
    name[n] = 0;
    return n > 0;
}

struct KeyLine {
    char key[kTextMax + 1];
    const char* value;  // after the "=", leading spaces skipped; null for none
    size_t value_len;
};

// A key line: the key runs to the first "=", CR or LF (at least one
// character), its trailing spaces removed; the value from the "=" to the
// first ";", CR or LF, its leading spaces skipped.
bool key_line(const char* line, KeyLine* out) {
    size_t k = 0;
    while (line[k] && line[k] != '=' && line[k] != '\r' && line[k] != '\n') k++;
    if (k == 0) return false;
    size_t kept = k;
    while (kept > 0 && line[kept - 1] == ' ') kept--;
    if (kept > kTextMax) kept = kTextMax;
    std::memcpy(out->key, line, kept);
    out->key[kept] = 0;
    out->value = nullptr;
    out->value_len = 0;
    if (line[k] == '=') {
        const char* v = line + k + 1;
        size_t n = 0;
        while (v[n] && v[n] != ';' && v[n] != '\r' && v[n] != '\n') n++;
        while (n > 0 && *v == ' ') v++, n--;
        if (n > kTextMax) n = kTextMax;
        out->value = v;
        out->value_len = n;
    }
    return true;
}

// The decimal number at the start of a value: a sign and digits; 0 when
// there are none; held to the 32-bit range.
int32_t decimal(const char* v, size_t len) {
    size_t i = 0;
    bool neg = false;
    if (i < len && (v[i] == '-' || v[i] == '+')) neg = v[i++] == '-';
    int64_t n = 0;
    for (; i < len && v[i] >= '0' && v[i] <= '9'; i++) {
        n = n * 10 + (v[i] - '0');
        if (n > (int64_t)INT32_MAX + 1) n = (int64_t)INT32_MAX + 1;
    }
    if (neg) n = -n;
    if (n > INT32_MAX) n = INT32_MAX;
    return (int32_t)n;
}

// Gives a found key's value to the caller's destinations. A key with no
// value gives an empty text and 0.
void give_value(const KeyLine& kl, char* str, uint32_t max, int32_t* value) {
    const char* v = kl.value ? kl.value : "";
    if (str) bounded_copy(str, v, kl.value_len, max);
    if (value) *value = decimal(v, kl.value_len);
}

// Reads the next line into a terminated buffer of kLineMax + 1.
bool next_line(char (&buf)[kLineMax + 1]) {
    if (!cfg_NextLine(buf, kLineMax)) return false;
    buf[kLineMax] = 0;
    return true;
}

void heap_free(void* p) { std::free(p); }

}  // namespace

void cfg_Attach(char* buffer, uint32_t size, bool up, void (*release)(void*)) {
    cfg_Close();
    g_release = release;
    ConfigReader.buffer = buffer;
    ConfigReader.size = size;
    ConfigReader.line = buffer;
    ConfigReader.line_index = 0;
    ConfigReader.line_count = 0;
    for (uint32_t i = 0; i < size; i++) {
        if (buffer[i] == '\r' && i + 1 < size && buffer[i + 1] == '\n') {
            buffer[i] = '\n';
            buffer[i + 1] = 0;
            ConfigReader.line_count++;
            i++;
            continue;
        }
        if (up) buffer[i] = upper(buffer[i]);
    }
}

int cfg_OpenRaw(const char* name) {
    int32_t h = plat_FileOpenRead(name);
    if (h < 0) return 0;
    int64_t size = plat_FileSeek(h, 0, 2);
    char* buffer = nullptr;
    bool ok = size >= 0 && plat_FileSeek(h, 0, 0) == 0;
    if (ok) {
        buffer = (char*)std::calloc(1, size ? (size_t)size : 1);
        ok = buffer && plat_FileRead(h, buffer, (uint32_t)size) == (int32_t)size;
    }
    plat_FileClose(h);
    if (!ok) {
        std::free(buffer);
        return 0;
    }
    cfg_Attach(buffer, (uint32_t)size, false, heap_free);
    return 1;
}

int cfg_Close() {
    if (ConfigReader.buffer && g_release) g_release(ConfigReader.buffer);
    g_release = nullptr;
    ConfigReader = ConfigReaderState{};
    return 1;
}

char* cfg_NextLine(char* dest, uint32_t max) {
    ConfigReaderState& r = ConfigReader;
    if (!r.buffer || r.line_index >= r.line_count) return nullptr;
    const char* end = r.buffer + r.size;
    const char* nul = (const char*)std::memchr(r.line, 0, (size_t)(end - r.line));
    if (!nul) {  // cannot happen while lines are left; the text's end is the limit anyway
        r.line_index = r.line_count;
        return nullptr;
    }
    if (dest) bounded_copy(dest, r.line, (size_t)(nul - r.line), max);
    r.line = nul + 1;
    r.line_index++;
    return dest;
}

const char* cfg_FindSection(const char* section) {
    char want[kTextMax + 1];
    upper_copy(section, want);
    ConfigReader.line = ConfigReader.buffer;
    ConfigReader.line_index = 0;
    char buf[kLineMax + 1];
    char name[kTextMax + 1];
    while (next_line(buf))
        if (section_name(buf, name) && std::strcmp(name, want) == 0)
            return ConfigReader.line_index < ConfigReader.line_count ? ConfigReader.line : "";
    return nullptr;
}

int cfg_GetValue(const char* section, const char* key, char* str, uint32_t max, int32_t* value) {
    if (!cfg_FindSection(section)) return 0;
    char want[kTextMax + 1];
    upper_copy(key, want);
    char buf[kLineMax + 1];
    KeyLine kl;
    while (next_line(buf)) {
        bool last = buf[0] == '[';
        if (key_line(buf, &kl) && std::strcmp(kl.key, want) == 0) {
            give_value(kl, str, max, value);
            return 1;
        }
        if (last) return 0;
    }
    return 0;
}

int cfg_NextValue(const char* key, char* str, uint32_t max, int32_t* value) {
    char want[kTextMax + 1];
    upper_copy(key, want);
    char buf[kLineMax + 1];
    KeyLine kl;
    while (next_line(buf)) {
        if (buf[0] == '[' && buf[1] && buf[1] != '\n') return 0;
        if (key_line(buf, &kl) && std::strcmp(kl.key, want) == 0) {
            give_value(kl, str, max, value);
            return 1;
        }
    }
    return 0;
}
