// The browser's HTML tokenizer: a fixed subset of 30 tags, each with the
// few attributes the layout uses. Html_NextToken walks a page text that is
// not NUL-terminated (the caller gives its length, at most 128 KB) and
// returns one token at a time: a text run, an opening tag with its kept
// attributes, or a closing tag. Unknown tags and comments are skipped and
// five character entities are decoded.
#pragma once

#include <cstdint>

// Tag codes (rows of HtmlTags).
enum : int32_t {
    HTML_HTML = 0, HTML_HEAD = 1, HTML_BODY = 2, HTML_CENTER = 3, HTML_MAP = 4,
    HTML_IMG = 5, HTML_META = 6, HTML_AREA = 7, HTML_TABLE = 8, HTML_TR = 9,
    HTML_TH = 10, HTML_TD = 11, HTML_BR = 12, HTML_FONT = 13, HTML_A = 14,
    HTML_TITLE = 15, HTML_P = 16, HTML_H1 = 17, HTML_H2 = 18, HTML_H3 = 19,
    HTML_H4 = 20, HTML_H5 = 21, HTML_H6 = 22, HTML_B = 23, HTML_I = 24,
    HTML_COMMENT = 25, HTML_FORM = 26, HTML_SELECT = 27, HTML_OPTION = 28,
    HTML_INPUT = 29,
};
// The code of a text token.
constexpr int32_t HTML_TEXT = 255;
constexpr int32_t HTML_TAG_COUNT = 30;

// Kinds of tag (carried in the table; the tokenizer treats both alike).
enum : int32_t { HTML_KIND_CONTAINER = 1, HTML_KIND_EMPTY = 2 };

constexpr uint32_t HTML_MAX_ATTRS = 64;
constexpr uint32_t HTML_NAME_MAX = 35;    // characters of an attribute name kept
constexpr uint32_t HTML_VALUE_MAX = 255;  // characters of an attribute value
constexpr uint32_t HTML_TEXT_MAX = 4095;  // characters of one text token
constexpr uint32_t HTML_PAGE_MAX = 131072;

// One row of the tag table: code, name, its attribute names (ended by a
// null) and kind. The table ends with a row of code -1.
struct HtmlTagRow {
    int32_t code;
    const char* name;
    const char* const* attrs;
    int32_t kind;
};
extern const HtmlTagRow HtmlTags[];

struct HtmlAttr {
    char value[HTML_VALUE_MAX + 1];
    char name[HTML_NAME_MAX + 1];  // in the case the page wrote it
};

struct HtmlToken {
    HtmlAttr attrs[HTML_MAX_ATTRS];
    uint32_t attr_count;
    char text[HTML_TEXT_MAX + 1];  // text tokens: the text, NUL-terminated
    uint32_t text_length;
    int32_t open;                  // 1 an opening tag, 0 a closing tag
    int32_t code;                  // the tag's code, or HTML_TEXT
    const char* tag;               // the tag's name ("" for text)
};

// Sets the read position to the start.
void Html_Begin(uint32_t* position);
// The next token from *position, which it advances; false at the end of
// the text (and when the page cannot be read any further).
bool Html_NextToken(const char* text, uint32_t length, uint32_t* position, HtmlToken* token);
// The value of a kept attribute (names compared without regard to case),
// or null when the tag has none of that name.
const char* Html_Attr(const HtmlToken& token, const char* name);
