// The browser's tokenizer on arbitrary page text: every token is read to
// the end of the page, and each token's fields stay terminated.
#include <cstring>

#include "lobby/html.h"

static HtmlToken g_token;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > HTML_PAGE_MAX) size = HTML_PAGE_MAX;
    const char* text = (const char*)data;
    uint32_t pos;
    Html_Begin(&pos);
    uint32_t last = 0;
    while (Html_NextToken(text, (uint32_t)size, &pos, &g_token)) {
        if (pos > size || pos < last) __builtin_trap();
        if (g_token.attr_count > HTML_MAX_ATTRS) __builtin_trap();
        if (g_token.code == HTML_TEXT && std::strlen(g_token.text) > HTML_TEXT_MAX) __builtin_trap();
        for (uint32_t i = 0; i < g_token.attr_count; ++i)
            if (std::strlen(g_token.attrs[i].name) > HTML_NAME_MAX || std::strlen(g_token.attrs[i].value) > HTML_VALUE_MAX)
                __builtin_trap();
        Html_Attr(g_token, "HREF");
        last = pos;
    }
    return 0;
}
