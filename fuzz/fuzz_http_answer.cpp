// A server's answer and the addresses in a page on arbitrary bytes: the
// header removal stays within what was received, and a link of any form
// resolves, splits and is judged without leaving its fields.
#include <cstring>
#include <string>

#include "lobby/http.h"

static uint8_t g_page[HTTP_PAGE_SIZE];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t n = size > HTTP_PAGE_SIZE ? HTTP_PAGE_SIZE : (uint32_t)size;
    std::memcpy(g_page, data, n);
    uint32_t left = Http_StripHeaders(g_page, n);
    if (left > n) __builtin_trap();

    // The first line names the page, the second a link on it.
    std::string in((const char*)data, size > 4096 ? 4096 : size);
    size_t cut = in.find('\n');
    std::string page = in.substr(0, cut), link = cut == std::string::npos ? "" : in.substr(cut + 1);
    page = page.c_str();
    link = link.c_str();
    UrlBases bases;
    Url_ResetBases(&bases);
    Url_KeepBase(&bases, page.c_str());
    if (!std::memchr(bases.root, 0, sizeof bases.root) || !std::memchr(bases.relative, 0, sizeof bases.relative))
        __builtin_trap();
    char url[HTTP_URL_MAX];
    if (Url_Resolve(bases, link.c_str(), url, sizeof url)) {
        Url_Allowed(bases, url);
        char host[HTTP_HOST_MAX], path[HTTP_URL_MAX];
        Url_SplitHttp(url, host, sizeof host, path, sizeof path);
    }
    return 0;
}
