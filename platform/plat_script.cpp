// The input script of the harness, and the key-message details it and the
// SDL backend share.
#include "platform.h"

#include <cctype>
#include <charconv>
#include <cstring>

namespace {

// The result is a view into the same characters, so it lives no longer than the script text. A
// '\r' is stripped at the back alone, which lets lines ending in CRLF parse like plain ones.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Takes the next blank-separated word off the front of *s and leaves the rest there, so repeated
// calls walk along a line. At the end of the line it returns an empty view, which the callers
// reject as a bad number, verb, answer or name.
std::string_view next_word(std::string_view* s) {
    *s = trim(*s);
    size_t n = 0;
    while (n < s->size() && (*s)[n] != ' ' && (*s)[n] != '\t') n++;
    std::string_view w = s->substr(0, n);
    s->remove_prefix(n);
    return w;
}

// A decimal or 0x-hex number no larger than max.
bool parse_number(std::string_view w, uint32_t max, uint32_t* out) {
    if (w.empty()) return false;
    int base = 10;
    // A bare "0x" is too short for this branch, so it is read as decimal and fails at the 'x'.
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
        base = 16;
        w.remove_prefix(2);
    }
    uint64_t v = 0;
    auto r = std::from_chars(w.data(), w.data() + w.size(), v, base);
    // The end pointer check refuses trailing characters, as in "12ab". Comparing in 64 bits before
    // narrowing keeps a value such as 4294967297 from wrapping to 1. *out is untouched on failure.
    if (r.ec != std::errc() || r.ptr != w.data() + w.size() || v > max) return false;
    *out = (uint32_t)v;
    return true;
}

// One row of the verb table. The count drives the shared number parsing; text, answer and snap
// have 0 because their word arguments are read separately.
struct VerbName {
    const char* name;
    PlatScriptEvent::Verb verb;
    int numbers;  // how many numeric arguments
};

const VerbName kVerbs[] = {
    {"key", PlatScriptEvent::Key, 1},     {"down", PlatScriptEvent::Down, 1},
    {"up", PlatScriptEvent::Up, 1},       {"char", PlatScriptEvent::Char, 1},
    {"text", PlatScriptEvent::Text, 0},   {"move", PlatScriptEvent::Move, 2},
    {"click", PlatScriptEvent::Click, 2}, {"rclick", PlatScriptEvent::RClick, 2},
    {"close", PlatScriptEvent::Close, 0}, {"snap", PlatScriptEvent::Snap, 0},
    {"press", PlatScriptEvent::Press, 1}, {"answer", PlatScriptEvent::Answer, 0},
};

// The buttons a message box answer may name, as their dialog results.
const struct {
    const char* word;
    // The same ids that sdl_box_ex gives its buttons, so a scripted answer and a real click yield
    // equal results.
    uint32_t id;
} kAnswers[] = {{"ok", 1}, {"cancel", 2}, {"yes", 6}, {"no", 7}};

// Accepts 1 to 64 characters with no path separator and no leading dot, so "..", ".x" and "a/b"
// are all refused.
bool valid_snap_name(std::string_view n) {
    if (n.empty() || n.size() > 64) return false;
    for (char c : n)
        if (!(std::isalnum((unsigned char)c) || c == '_' || c == '-' || c == '.')) return false;
    return n[0] != '.';
}

}  // namespace

// Turns each non-empty line into one event: "30 click 100 200" gives tick 30, Click, a = 100, b =
// 200. Parsing stops at the first bad line; *out then still holds the events of the lines before
// it. Ticks are not checked for order.
bool plat_ParseInputScript(std::string_view text, std::vector<PlatScriptEvent>* out, std::string* error) {
    out->clear();
    int line_no = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        line_no++;
        size_t hash = line.find('#');
        std::string_view body = line;
        // A '#' inside the argument of "text" is part of the text only when
        // the verb is text; everywhere else it starts a comment.
        std::string_view probe = line;
        // Peeks past the tick at the verb without consuming the line. Thus "5 key 13 # enter"
        // loses its comment, while "5 text a#b" keeps "a#b".
        next_word(&probe);
        std::string_view verb_word = next_word(&probe);
        if (verb_word != "text" && hash != std::string_view::npos) body = line.substr(0, hash);
        body = trim(body);
        // The second test is needed for a comment such as "# text foo": its second word is "text",
        // so the cut above was skipped.
        if (body.empty() || body[0] == '#') continue;
        auto fail = [&](const std::string& why) {
            if (error) *error = "line " + std::to_string(line_no) + ": " + why;
            return false;
        };
        PlatScriptEvent e;
        std::string_view w = next_word(&body);
        if (!parse_number(w, 0x7FFFFFFF, &e.tick)) return fail("the tick must be a number");
        w = next_word(&body);
        const VerbName* vn = nullptr;
        for (const VerbName& v : kVerbs)
            if (w == v.name) vn = &v;
        if (!vn) return fail("unknown verb '" + std::string(w) + "'");
        e.verb = vn->verb;
        if (vn->numbers >= 1) {
            // Coordinates stop at 0x7FFF, the largest signed 16-bit value; press takes up to 16
            // bits and the key and character verbs 8.
            uint32_t limit = (e.verb == PlatScriptEvent::Move || e.verb == PlatScriptEvent::Click ||
                              e.verb == PlatScriptEvent::RClick)
                                 ? 0x7FFF
                             : e.verb == PlatScriptEvent::Press ? 0xFFFF
                                                                : 0xFF;
            if (!parse_number(next_word(&body), limit, &e.a)) return fail(std::string(vn->name) + ": bad number");
            if (vn->numbers == 2 && !parse_number(next_word(&body), limit, &e.b))
                return fail(std::string(vn->name) + ": bad number");
        }
        if (e.verb == PlatScriptEvent::Text) {
            body = trim(body);
            e.text = std::string(body);
            // The whole rest of the line was the argument, inner blanks included; emptying body
            // lets the check for leftover words pass.
            body = {};
        } else if (e.verb == PlatScriptEvent::Answer) {
            std::string_view a = next_word(&body);
            bool known = false;
            for (const auto& k : kAnswers)
                if (a == k.word) {
                    e.a = k.id;
                    known = true;
                }
            if (!known) return fail("answer needs ok, cancel, yes or no");
        } else if (e.verb == PlatScriptEvent::Snap) {
            std::string_view n = next_word(&body);
            if (!valid_snap_name(n)) return fail("snap needs a plain file name (letters, digits, _ - .)");
            e.text = std::string(n);
        }
        if (!trim(body).empty()) return fail("too many arguments");
        out->push_back(e);
    }
    return true;
}

// plat_KeyLParam sets the extended bit for these keys.
bool plat_IsExtendedKey(uint32_t vk) {
    switch (vk) {
    case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME: case VK_LEFT: case VK_UP: case VK_RIGHT:
    case VK_DOWN: case VK_INSERT: case VK_DELETE: case VK_DIVIDE: case VK_NUMLOCK: case VK_SNAPSHOT:
    case VK_LWIN: case VK_RWIN: case VK_APPS:
        return true;
    default: return false;
    }
}

namespace {
// Set-1 scan codes of the keys whose codes a game may look at.
uint32_t scan_code(uint32_t vk) {
    static const struct { uint8_t vk, sc; } table[] = {
        {VK_ESCAPE, 0x01}, {VK_BACK, 0x0E}, {VK_TAB, 0x0F}, {VK_RETURN, 0x1C}, {VK_CONTROL, 0x1D},
        {VK_SHIFT, 0x2A},  {VK_MENU, 0x38}, {VK_SPACE, 0x39}, {VK_CAPITAL, 0x3A}, {VK_NUMLOCK, 0x45},
        {VK_SCROLL, 0x46}, {VK_HOME, 0x47}, {VK_UP, 0x48}, {VK_PRIOR, 0x49}, {VK_LEFT, 0x4B},
        {VK_RIGHT, 0x4D},  {VK_END, 0x4F},  {VK_DOWN, 0x50}, {VK_NEXT, 0x51}, {VK_INSERT, 0x52},
        {VK_DELETE, 0x53},
    };
    for (auto& t : table)
        if (t.vk == vk) return t.sc;
    // The function keys run in sequence: F5 is 0x3B + 4 = 0x3F.
    if (vk >= VK_F1 && vk <= VK_F10) return 0x3B + (vk - VK_F1);
    static const char row1[] = "1234567890";
    static const char rowq[] = "QWERTYUIOP";
    static const char rowa[] = "ASDFGHJKL";
    static const char rowz[] = "ZXCVBNM";
    const char* p;
    // Letter and digit key codes equal their ASCII characters, so the position in a keyboard row
    // gives the code: 'W' is at index 1 of rowq, hence 0x11. The test of vk is needed because
    // strchr finds the closing zero byte when asked for 0.
    if ((p = std::strchr(row1, (int)vk)) && vk) return 0x02 + (uint32_t)(p - row1);
    if ((p = std::strchr(rowq, (int)vk)) && vk) return 0x10 + (uint32_t)(p - rowq);
    if ((p = std::strchr(rowa, (int)vk)) && vk) return 0x1E + (uint32_t)(p - rowa);
    if ((p = std::strchr(rowz, (int)vk)) && vk) return 0x2C + (uint32_t)(p - rowz);
    return 0;
}
}  // namespace

// Packs a repeat count of 1 in the low bits, the scan code from bit 16, Alt in bit 29, and bits 30
// and 31 for a release. Releasing Return gives 0xC01C0001, so releases come out negative. A key
// with no known scan code carries 0 there.
int32_t plat_KeyLParam(uint32_t vk, bool up, bool alt) {
    uint32_t lp = 1 | (scan_code(vk) << 16);
    if (plat_IsExtendedKey(vk)) lp |= (uint32_t)KF_EXTENDED_BIT;
    if (alt) lp |= 1u << 29;
    if (up) lp |= (1u << 30) | (1u << 31);
    return (int32_t)lp;
}
