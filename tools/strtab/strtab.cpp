// strtab: compiles a string-table source into the ".BIN" form the game
// loads.
//
//   strtab SOURCE [MORE...] OUTPUT
//
// Several sources make one table: the first may hold sections, the others
// only numbered texts, each number given once across them all (a table's
// texts can be kept in one file per part of the game).
//
// The source is text, one entry a line:
//
//   # a comment
//   [SECTION NAME]              the keyed entries below belong to this section
//   KEY @x,y = text             a keyed entry of the current section
//   123 @x,y = text             text number 123
//
// "@x,y" is optional (0,0 when left out); the text runs from after "= "
// to the line's end, with \n, \t, \\ and \xHH read as escapes. Sections
// come first: their entries take the numbers from 0 in order. Numbered
// entries follow them in rising order; numbers left out become empty
// texts. Exit code 0, or 1 with the line named on standard error.
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/files/le.h"
#include "engine/files/strtab.h"
#include "platform/platform.h"

namespace {

struct Entry {
    std::string text;
    uint16_t x = 0, y = 0;
};
struct Section {
    std::string name;
    std::vector<std::string> keys;
};

struct Source {
    std::vector<Entry> entries;
    std::vector<bool> given;  // by entry: written in a source (not a gap)
    std::vector<Section> sections;
};

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool unescape(const std::string& in, std::string* out, std::string* why) {
    out->clear();
    for (size_t i = 0; i < in.size(); i++) {
        char c = in[i];
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (++i >= in.size()) return *why = "a \\ ends the line", false;
        char e = in[i];
        if (e == 'n') *out += '\n';
        else if (e == 't') *out += '\t';
        else if (e == '\\') *out += '\\';
        else if (e == 'x' && i + 2 < in.size() && std::isxdigit((unsigned char)in[i + 1]) &&
                 std::isxdigit((unsigned char)in[i + 2])) {
            int v = (int)std::strtol(in.substr(i + 1, 2).c_str(), nullptr, 16);
            if (v == 0) return *why = "a text cannot hold \\x00", false;
            *out += (char)v;
            i += 2;
        } else
            return *why = std::string("unknown escape \\") + e, false;
    }
    return true;
}

bool parse_position(const std::string& s, Entry* e, std::string* why) {
    int x = 0, y = 0;
    char extra = 0;
    if (std::sscanf(s.c_str(), "@%d,%d%c", &x, &y, &extra) != 2 || x < 0 || y < 0 || x > 65535 || y > 65535)
        return *why = "bad position \"" + s + "\" (want @x,y)", false;
    e->x = (uint16_t)x;
    e->y = (uint16_t)y;
    return true;
}

bool parse(std::istream& in, Source* src, std::string* why) {
    std::string raw;
    int line_no = 0;
    bool numbered = false;  // past the sections
    while (std::getline(in, raw)) {
        line_no++;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        auto bad = [&](const std::string& w) {
            *why = "line " + std::to_string(line_no) + ": " + w;
            return false;
        };
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) return bad("a section line is [NAME]");
            if (numbered) return bad("sections must come before numbered texts");
            std::string name = line.substr(1, line.size() - 2);
            for (const Section& s : src->sections)
                if (s.name == name) return bad("section \"" + name + "\" is given twice");
            src->sections.push_back(Section{name, {}});
            continue;
        }
        size_t eq = raw.find('=');
        if (eq == std::string::npos) return bad("an entry is LABEL [@x,y] = text");
        std::string head = trim(raw.substr(0, eq));
        std::string body = raw.substr(eq + 1);
        if (!body.empty() && body[0] == ' ') body.erase(0, 1);
        Entry e;
        std::string w;
        if (!unescape(body, &e.text, &w)) return bad(w);
        size_t at = head.find('@');
        if (at != std::string::npos) {
            if (!parse_position(trim(head.substr(at)), &e, &w)) return bad(w);
            head = trim(head.substr(0, at));
        }
        if (head.empty()) return bad("an entry needs a number or a key");
        bool is_number = head.find_first_not_of("0123456789") == std::string::npos;
        if (is_number) {
            unsigned long n = std::strtoul(head.c_str(), nullptr, 10);
            if (n > 65535) return bad("text number too large");
            if (n < src->entries.size())
                return bad("text " + head + " comes after text " + std::to_string(src->entries.size() - 1));
            numbered = true;
            src->entries.resize(n);  // the numbers left out stay empty
            src->given.resize(n, false);
            src->entries.push_back(e);
            src->given.push_back(true);
        } else {
            if (numbered || src->sections.empty()) return bad("key \"" + head + "\" outside a section");
            Section& s = src->sections.back();
            for (const std::string& k : s.keys)
                if (k == head) return bad("key \"" + head + "\" is given twice in its section");
            s.keys.push_back(head);
            src->entries.push_back(e);
            src->given.push_back(true);
        }
    }
    return true;
}

// Adds the numbered texts of a later source to the table.
bool merge(Source* table, const Source& more, std::string* why) {
    if (!more.sections.empty()) return *why = "only the first source may hold sections", false;
    if (more.entries.size() > table->entries.size()) {
        table->entries.resize(more.entries.size());
        table->given.resize(more.entries.size(), false);
    }
    for (size_t n = 0; n < more.entries.size(); n++) {
        if (!more.given[n]) continue;
        if (table->given[n]) return *why = "text " + std::to_string(n) + " is given twice", false;
        table->entries[n] = more.entries[n];
        table->given[n] = true;
    }
    return true;
}

std::vector<uint8_t> compile(const Source& src) {
    const uint32_t count = (uint32_t)src.entries.size();
    std::vector<uint8_t> out(16 + 16 * (size_t)count, 0);
    std::string strings;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t* e = out.data() + 16 + 16 * (size_t)i;
        le_Put32(e, (uint32_t)strings.size());
        le_Put16(e + 4, src.entries[i].x);
        le_Put16(e + 6, src.entries[i].y);
        strings += src.entries[i].text;
        strings += '\0';
    }
    out.insert(out.end(), strings.begin(), strings.end());
    while (out.size() % 4) out.push_back(0);
    const uint32_t index = (uint32_t)out.size();
    le_Put32(out.data() + 4, index);
    le_Put32(out.data() + 12, count);
    // Section index: count, records, names, then each section's keys.
    const uint32_t n = (uint32_t)src.sections.size();
    std::vector<uint8_t> idx(4 + 8 * (size_t)n, 0);
    le_Put32(idx.data(), n);
    for (const Section& s : src.sections) idx.insert(idx.end(), s.name.c_str(), s.name.c_str() + s.name.size() + 1);
    for (uint32_t i = 0; i < n; i++) {
        le_Put32(idx.data() + 4 + 8 * i, (uint32_t)(idx.size() - 4));
        le_Put32(idx.data() + 8 + 8 * i, (uint32_t)src.sections[i].keys.size());
        for (const std::string& k : src.sections[i].keys) idx.insert(idx.end(), k.c_str(), k.c_str() + k.size() + 1);
    }
    out.insert(out.end(), idx.begin(), idx.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: strtab SOURCE [MORE...] OUTPUT\n");
        return 2;
    }
    Source src;
    std::string why;
    for (int i = 1; i < argc - 1; i++) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "strtab: cannot read %s\n", argv[i]);
            return 1;
        }
        Source part;
        if (!parse(in, i == 1 ? &src : &part, &why) || (i > 1 && !merge(&src, part, &why))) {
            std::fprintf(stderr, "strtab: %s: %s\n", argv[i], why.c_str());
            return 1;
        }
    }
    if (src.entries.empty()) {
        std::fprintf(stderr, "strtab: %s: the table has no entries\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> bin = compile(src);
    if (const char* bad = StrTab_Check(bin.data(), (uint32_t)bin.size())) {
        std::fprintf(stderr, "strtab: %s: internal error: %s\n", argv[1], bad);
        return 1;
    }
    if (!plat_WriteFileAtomic(argv[argc - 1], bin)) {
        std::fprintf(stderr, "strtab: cannot write %s\n", argv[argc - 1]);
        return 1;
    }
    return 0;
}
