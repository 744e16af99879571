// The HTML tokenizer.
#include "lobby/html.h"

#include <cstring>

namespace {

// Html_NextToken walks a page from a position held by the caller and gives one token per call: a
// run of text, or a tag listed in HtmlTags. The tag's row names the attributes worth keeping, and
// read_attrs drops the others. Nothing is remembered here between calls, so Html_Begin must come
// first and the same text must be passed each time. Each call writes over the token, so what is
// needed from it must be copied before the next.
const char* const kBodyAttrs[] = {"BACKGROUND", "BGCOLOR", "TEXT", "LINK", nullptr};
// Shared by MAP and SELECT. The nullptr ends the list for wanted().
const char* const kMapAttrs[] = {"NAME", nullptr};
const char* const kImgAttrs[] = {"SRC", "USEMAP", nullptr};
const char* const kMetaAttrs[] = {"HTTP-EQUIV", "CONTENT", "URL", nullptr};
const char* const kAreaAttrs[] = {"COORDS", "HREF", nullptr};
const char* const kThAttrs[] = {"ALIGN", "WIDTH", nullptr};
const char* const kFontAttrs[] = {"SIZE", "COLOR", nullptr};
const char* const kAAttrs[] = {"HREF", "SPAWN", nullptr};
const char* const kAlignAttrs[] = {"ALIGN", nullptr};
const char* const kFormAttrs[] = {"ACTION", "METHOD", nullptr};
const char* const kOptionAttrs[] = {"SELECTED", "VALUE", nullptr};
const char* const kInputAttrs[] = {"TYPE", "NAME", "VALUE", "MAXLENGTH", nullptr};

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Changes only the letters a to z, whatever the locale; other bytes pass through.
uint8_t upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? (uint8_t)(c - 'a' + 'A') : c; }

bool same_text(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (upper((uint8_t)*a) != upper((uint8_t)*b)) return false;
    // True only if both texts ended together, so "SRC" does not match "SRCSET".
    return *a == *b;
}

// Whether text at pos begins with name (any case) followed by ">" or white
// space; *after is the position after the name.
bool name_at(const char* text, uint32_t length, uint32_t pos, const char* name, uint32_t* after) {
    uint32_t n = (uint32_t)std::strlen(name);
    // The first test keeps the unsigned subtraction from wrapping. The extra character makes the
    // read after the name valid, so a name that ends the page does not match. Names in the table
    // must be upper case, as only the page's text is converted.
    if (pos > length || length - pos <= n) return false;  // the name and one more character
    for (uint32_t i = 0; i < n; ++i)
        if (upper((uint8_t)text[pos + i]) != (uint8_t)name[i]) return false;
    uint8_t next = (uint8_t)text[pos + n];
    // Without this, "<BODY>" would match the row for "B"; with it, the order of the rows does not
    // affect which tag is found.
    if (next != '>' && !is_space(next)) return false;
    *after = pos + n;
    return true;
}

// The position after the next ">" at or after pos (the end when none).
uint32_t past_close(const char* text, uint32_t length, uint32_t pos) {
    while (pos < length && text[pos] != '>') ++pos;
    return pos < length ? pos + 1 : length;
}

bool wanted(const HtmlTagRow& row, const char* name) {
    for (const char* const* a = row.attrs; a && *a; ++a)
        if (same_text(*a, name)) return true;
    return false;
}

// Reads the attributes of an opening tag from pos up to and including its
// ">", keeping those the row lists. Returns the position after the tag.
uint32_t read_attrs(const HtmlTagRow& row, const char* text, uint32_t length, uint32_t pos, HtmlToken* tok) {
    // Each round either returns or moves on by at least one character, even on a stray "=" or
    // quote, so malformed tags cannot hold the loop up.
    while (pos < length) {
        while (pos < length && is_space((uint8_t)text[pos])) ++pos;
        if (pos >= length) break;
        if (text[pos] == '>') return pos + 1;

        // The name runs up to white space, ">" or "=". Names longer than
        // any the table lists are scanned and dropped.
        char name[HTML_NAME_MAX + 1];
        uint32_t name_len = 0;
        bool name_fits = true;
        while (pos < length && !is_space((uint8_t)text[pos]) && text[pos] != '>' && text[pos] != '=') {
            if (name_len < HTML_NAME_MAX)
                name[name_len++] = text[pos];
            else
                name_fits = false;
            ++pos;
        }
        name[name_len] = 0;

        char value[HTML_VALUE_MAX + 1];
        // An attribute without "=", such as SELECTED, keeps this empty value and is still stored,
        // so its presence can be tested.
        uint32_t value_len = 0;
        if (pos < length && text[pos] == '=') {
            ++pos;
            if (pos < length && text[pos] == '"') {
                // A quoted value stops at its closing quote or its first ";"
                // (what follows the ";" is read as further attributes).
                ++pos;
                // With CONTENT="5; URL=next.htm" the value is "5". The ";" is then read as a name
                // that no row lists, and URL gets the value next.htm, which stops at the leftover
                // quote.
                while (pos < length && text[pos] != '"' && text[pos] != ';') {
                    // A value that is too long is cut, but the rest is still read past so that it
                    // is not taken for another attribute.
                    if (value_len < HTML_VALUE_MAX) value[value_len++] = text[pos];
                    ++pos;
                }
                if (pos < length && text[pos] == '"') ++pos;
            } else {
                while (pos < length && text[pos] != ';' && !is_space((uint8_t)text[pos]) && text[pos] != '"' &&
                       text[pos] != '>') {
                    if (value_len < HTML_VALUE_MAX) value[value_len++] = text[pos];
                    ++pos;
                }
            }
        }
        value[value_len] = 0;

        // A name that was cut short must not match a listed one by its first part. Repeated
        // attributes are all kept while there is room, and Html_Attr finds the first.
        if (name_fits && name_len > 0 && tok->attr_count < HTML_MAX_ATTRS && wanted(row, name)) {
            HtmlAttr& a = tok->attrs[tok->attr_count++];
            std::memcpy(a.name, name, name_len + 1);
            std::memcpy(a.value, value, value_len + 1);
        }
    }
    // The page ended inside the tag; the attributes read so far stay in the token.
    return length;
}

// The text run from pos up to the next "<" (at most HTML_TEXT_MAX
// characters). Returns the position after it.
uint32_t read_text(const char* text, uint32_t length, uint32_t pos, HtmlToken* tok) {
    bool kept_space[HTML_TEXT_MAX];  // protected spaces (from "&nbsp;")
    char* out = tok->text;
    uint32_t n = 0;
    // Each round writes one character at most, so this one test protects both arrays. A longer run
    // is not lost: the next call goes on from where this one stopped.
    while (pos < length && text[pos] != '<' && n < HTML_TEXT_MAX) {
        char c = text[pos];
        if (c == '\r' && pos + 1 < length && text[pos + 1] == '\n') {
            // A line break and the indent after it become one space, so "a", a break, three spaces
            // and "b" give "a b".
            pos += 2;
            while (pos < length && is_space((uint8_t)text[pos])) ++pos;
            kept_space[n] = false;
            out[n++] = ' ';
            continue;
        }
        if (c == '&') {
            struct Entity { const char* name; uint32_t len; char ch; bool kept; };
            static const Entity kEntities[] = {
                {"&amp;", 5, '&', false}, {"&lt;", 4, '<', false}, {"&gt;", 4, '>', false},
                {"&quot;", 6, '"', false}, {"&nbsp;", 6, ' ', true},
            };
            bool decoded = false;
            for (const Entity& e : kEntities) {
                // The length is tested first so that the comparison stays inside the page. An
                // entity not in the list is kept as plain text, beginning with its "&".
                if (length - pos >= e.len && std::memcmp(text + pos, e.name, e.len) == 0) {
                    kept_space[n] = e.kept;
                    out[n++] = e.ch;
                    pos += e.len;
                    decoded = true;
                    break;
                }
            }
            if (decoded) continue;
        }
        if (c == '\r' || c == '\n' || c == '\t' || c == 0) c = ' ';
        kept_space[n] = false;
        out[n++] = c;
        ++pos;
    }
    // Trailing white space becomes one space; protected spaces stay.
    uint32_t end = n;
    while (end > 0 && out[end - 1] == ' ' && !kept_space[end - 1]) --end;
    // "abc" and three spaces give n = 6 and end = 3, so n becomes 4 and one space is left. A run
    // of nothing but plain spaces also becomes one space, which keeps words apart across tags.
    if (end < n) n = end + 1;
    for (uint32_t i = 0; i < n; ++i)
        if (kept_space[i]) out[i] = ' ';
    out[n] = 0;
    tok->text_length = n;
    return pos;
}

}  // namespace

// Html_NextToken takes the comment row by its index, so that row must stand at the position its
// code gives. The search through the others stops at the row with code -1.
const HtmlTagRow HtmlTags[] = {
    {HTML_HTML, "HTML", nullptr, HTML_KIND_CONTAINER},
    {HTML_HEAD, "HEAD", nullptr, HTML_KIND_CONTAINER},
    {HTML_BODY, "BODY", kBodyAttrs, HTML_KIND_CONTAINER},
    {HTML_CENTER, "CENTER", nullptr, HTML_KIND_CONTAINER},
    {HTML_MAP, "MAP", kMapAttrs, HTML_KIND_CONTAINER},
    {HTML_IMG, "IMG", kImgAttrs, HTML_KIND_EMPTY},
    {HTML_META, "META", kMetaAttrs, HTML_KIND_EMPTY},
    {HTML_AREA, "AREA", kAreaAttrs, HTML_KIND_EMPTY},
    {HTML_TABLE, "TABLE", nullptr, HTML_KIND_CONTAINER},
    {HTML_TR, "TR", nullptr, HTML_KIND_CONTAINER},
    {HTML_TH, "TH", kThAttrs, HTML_KIND_CONTAINER},
    {HTML_TD, "TD", nullptr, HTML_KIND_CONTAINER},
    {HTML_BR, "BR", nullptr, HTML_KIND_CONTAINER},
    {HTML_FONT, "FONT", kFontAttrs, HTML_KIND_CONTAINER},
    {HTML_A, "A", kAAttrs, HTML_KIND_CONTAINER},
    {HTML_TITLE, "TITLE", nullptr, HTML_KIND_CONTAINER},
    {HTML_P, "P", nullptr, HTML_KIND_CONTAINER},
    {HTML_H1, "H1", kAlignAttrs, HTML_KIND_CONTAINER},
    {HTML_H2, "H2", kAlignAttrs, HTML_KIND_CONTAINER},
    {HTML_H3, "H3", kAlignAttrs, HTML_KIND_CONTAINER},
    {HTML_H4, "H4", kAlignAttrs, HTML_KIND_CONTAINER},
    {HTML_H5, "H5", kAlignAttrs, HTML_KIND_CONTAINER},
    {HTML_H6, "H6", kAlignAttrs, HTML_KIND_CONTAINER},
    {HTML_B, "B", nullptr, HTML_KIND_CONTAINER},
    {HTML_I, "I", nullptr, HTML_KIND_CONTAINER},
    {HTML_COMMENT, "!--", nullptr, HTML_KIND_CONTAINER},
    {HTML_FORM, "FORM", kFormAttrs, HTML_KIND_CONTAINER},
    {HTML_SELECT, "SELECT", kMapAttrs, HTML_KIND_CONTAINER},
    {HTML_OPTION, "OPTION", kOptionAttrs, HTML_KIND_CONTAINER},
    {HTML_INPUT, "INPUT", kInputAttrs, HTML_KIND_CONTAINER},
    {-1, nullptr, nullptr, 0},
};
// The extra 1 is the closing row. This catches a missing or added row, but not two that have
// changed places.
static_assert(sizeof(HtmlTags) / sizeof(HtmlTags[0]) == HTML_TAG_COUNT + 1);

void Html_Begin(uint32_t* position) { *position = 0; }

bool Html_NextToken(const char* text, uint32_t length, uint32_t* position, HtmlToken* tok) {
    uint32_t pos = *position;
    // A null page is read as an empty one.
    if (!text) length = 0;
    while (pos < length) {
        // Cleared in each round, so nothing is left over from an earlier token or a tag that was
        // skipped.
        tok->attr_count = 0;
        tok->text[0] = 0;
        tok->text_length = 0;
        if (text[pos] != '<') {
            pos = read_text(text, length, pos, tok);
            // An empty text is only returned at the end of the page.
            if (tok->text_length == 0 && pos < length) continue;
            tok->open = 0;
            tok->code = HTML_TEXT;
            tok->tag = "";
            *position = pos;
            return true;
        }

        bool closing = pos + 1 < length && text[pos + 1] == '/';
        uint32_t name_pos = pos + (closing ? 2 : 1);
        const HtmlTagRow* row = nullptr;
        uint32_t after = 0;
        // A comment opens with "<!--" whatever follows it.
        if (!closing && length - name_pos >= 3 && std::memcmp(text + name_pos, "!--", 3) == 0) {
            row = &HtmlTags[HTML_COMMENT];
            after = name_pos + 3;
        } else {
            for (const HtmlTagRow* r = HtmlTags; r->code >= 0; ++r) {
                if (name_at(text, length, name_pos, r->name, &after)) {
                    row = r;
                    break;
                }
            }
        }
        // Unknown tags, and a "<" that begins no tag, give no token: everything up to the next ">"
        // is skipped.
        if (!row) {
            pos = past_close(text, length, pos + 1);
            continue;
        }

        tok->open = closing ? 0 : 1;
        tok->code = row->code;
        tok->tag = row->name;
        // A ">" or a whole tag inside a comment does not end it. If no "-->" follows, the comment
        // takes the rest of the page.
        if (row->code == HTML_COMMENT && !closing) {
            // Everything up to and including the next "-->".
            uint32_t p = after;
            while (p < length && !(length - p >= 3 && std::memcmp(text + p, "-->", 3) == 0)) ++p;
            pos = p < length ? p + 3 : length;
        } else if (!closing && row->attrs) {
            pos = read_attrs(*row, text, length, after, tok);
        } else {
            // Closing tags come here too, so they never carry attributes.
            pos = past_close(text, length, after);
        }
        *position = pos;
        return true;
    }
    *position = pos;
    // The position stays at the end, so further calls also return false.
    return false;
}

// Null means the attribute is absent, while an empty text means it was given without a value. The
// pointer leads into the token, so it holds only until the token is filled again.
const char* Html_Attr(const HtmlToken& token, const char* name) {
    for (uint32_t i = 0; i < token.attr_count && i < HTML_MAX_ATTRS; ++i)
        if (same_text(token.attrs[i].name, name)) return token.attrs[i].value;
    return nullptr;
}
