// The browser's tokenizer over small pages: each page's tokens are written
// as one line ("<" opening tag with its kept attributes, "/" closing tag,
// "T[...]" text) so a table of pages shows what each one must give.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "lobby/html.h"

namespace {

// Makes attribute names compare the same whatever case the token keeps them in. The cast matters
// because toupper is undefined for negative values, which a plain char above 127 can be.
std::string upper(std::string s) {
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

// Shared by the tests and overwritten by each Html_NextToken call, so anything needed from one
// token has to be read before asking for the next.
HtmlToken g_token;

// All tokens of a page held in a buffer of exactly its length (no
// terminator after it, so a read past the end is caught).
std::string tokens(const std::string& page) {
    std::vector<char> bytes(page.begin(), page.end());
    std::string out;
    // Starts at a wrong position on purpose: the pages give their first token only if Html_Begin
    // really sets it back.
    uint32_t pos = 123;
    Html_Begin(&pos);
    int guard = 0;
    // The guard ends the loop after 10000 tokens, so a tokenizer that stops advancing shows up as
    // a failed comparison and not as a hang.
    while (Html_NextToken(bytes.data(), (uint32_t)bytes.size(), &pos, &g_token) && guard++ < 10000) {
        if (!out.empty()) out += "|";
        if (g_token.code == HTML_TEXT) {
            // Uses text_length rather than the terminator, so a wrong length shows in the result.
            out += "T[" + std::string(g_token.text, g_token.text_length) + "]";
            continue;
        }
        // The open flag alone separates <B> from </B>; both carry the same tag name.
        out += g_token.open ? "<" : "/";
        out += g_token.tag;
        for (uint32_t i = 0; i < g_token.attr_count; ++i)
            out += " " + upper(g_token.attrs[i].name) + "=" + g_token.attrs[i].value;
    }
    return out;
}

// One row of the table: what labels a failure, page is the input and expect the line that tokens()
// must build, with tokens joined by "|". For example "<b>x</B >" gives "<B|T[x]|/B".
struct Case {
    const char* what;
    std::string page;
    std::string expect;
};

// Some rows depend on each other's rules. A quoted value ends at ";", and reading goes on behind
// it as a new attribute: CONTENT="5; URL=list.htm" gives CONTENT=5 and URL=list.htm, while the y
// of "x;y" is no known attribute and vanishes. Trailing spaces shrink to one, but protected spaces
// are exempt and both stay.
TEST(LobbyHtml, PagesGiveTheirTokens) {
    const Case cases[] = {
        {"line break, lower case", "<br>", "<BR"},
        {"line break, space before >", "<BR >", "<BR"},
        {"line break, line end before >", "<BR\r\n>", "<BR"},
        {"a name that only begins with BR", "<BRX>a", "T[a]"},
        {"closing tag", "<b>x</B >", "<B|T[x]|/B"},
        {"unknown tags are skipped", "<XYZ a=b>text</XYZ>", "T[text]"},
        {"an unknown tag that never closes", "a<XYZ", "T[a]"},
        {"comment holding >", "<!--a>b-->c", "<!--|T[c]"},
        {"comment with spaces", "<!-- x -->y", "<!--|T[y]"},
        {"comment never closed", "a<!-- x", "T[a]|<!--"},
        {"unquoted HREF", "<A HREF=x.htm>", "<A HREF=x.htm"},
        {"quoted HREF", "<A HREF=\"x.htm\">", "<A HREF=x.htm"},
        {"quoted value cut at ;", "<A HREF=\"x;y\">", "<A HREF=x"},
        {"attribute names in any case", "<a href=x>", "<A HREF=x"},
        {"FONT keeps only SIZE and COLOR", "<FONT FACE=Arial SIZE=+2 COLOR=#ff0000>", "<FONT SIZE=+2 COLOR=#ff0000"},
        {"attribute without =", "<OPTION SELECTED VALUE=3>", "<OPTION SELECTED= VALUE=3"},
        {"tag without attributes ignores them", "<TABLE BORDER=1>", "<TABLE"},
        {"closing tag carries no attributes", "</A HREF=x>", "/A"},
        {"refresh with its address after ;", "<META HTTP-EQUIV=\"REFRESH\" CONTENT=\"5; URL=list.htm\">",
         "<META HTTP-EQUIV=REFRESH CONTENT=5 URL=list.htm"},
        {"unquoted value ends at a quote", "<IMG SRC=a.gif\"USEMAP=#m\">", "<IMG SRC=a.gif"},
        {"image with map", "<IMG SRC=a.gif USEMAP=#m>", "<IMG SRC=a.gif USEMAP=#m"},
        {"form fields", "<INPUT TYPE=text NAME=user MAXLENGTH=12 SIZE=4>",
         "<INPUT TYPE=text NAME=user MAXLENGTH=12"},
        {"first row that matches wins", "<H1 ALIGN=center>T</H1>", "<H1 ALIGN=center|T[T]|/H1"},
        {"entities", "a&lt;b&gt;c&amp;d&quot;e", "T[a<b>c&d\"e]"},
        {"an unknown entity is kept", "a&copy;b&", "T[a&copy;b&]"},
        {"a lone protected space", "&nbsp;", "T[ ]"},
        {"protected spaces survive the trailing cut", "a&nbsp;&nbsp;", "T[a  ]"},
        {"CR LF becomes one space and eats the indent", "a\r\n    b", "T[a b]"},
        {"lone line feeds become spaces", "a\nb\n", "T[a b ]"},
        {"trailing spaces cut down to one", "abc   <P>", "T[abc ]|<P"},
        {"white space between tags", "<P>\r\n<BR>", "<P|T[ ]|<BR"},
        {"text at the very end", "<B>end", "<B|T[end]"},
        {"a tag name at the end of the page", "x<BR", "T[x]"},
        {"an attribute list at the end of the page", "<A HREF=\"abc", "<A HREF=abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(tokens(c.page), c.expect) << c.what;
}

// The page writes Size and color in mixed case and the lookups use other spellings, so neither
// side may rely on a fixed case.
TEST(LobbyHtml, AttributeLookupIgnoresCase) {
    const std::string page = "<font Size=3 color=#00ff00>";
    uint32_t pos;
    Html_Begin(&pos);
    ASSERT_TRUE(Html_NextToken(page.data(), (uint32_t)page.size(), &pos, &g_token));
    EXPECT_EQ(g_token.code, HTML_FONT);
    ASSERT_NE(Html_Attr(g_token, "SIZE"), nullptr);
    EXPECT_STREQ(Html_Attr(g_token, "SIZE"), "3");
    EXPECT_STREQ(Html_Attr(g_token, "Color"), "#00ff00");
    // An attribute the tag may have but this page does not give comes back as null, not as an
    // empty string.
    EXPECT_EQ(Html_Attr(g_token, "FACE"), nullptr);
    // The position must be behind the closing ">", or the next call would return it as text.
    EXPECT_EQ(pos, page.size());
}

// A name that is too long is dropped whole, because a shortened one could match something else,
// while a long value is cut to 255 characters. Each row puts another attribute behind the
// oversized part to show that reading resumes at the right place.
TEST(LobbyHtml, OversizedPartsStayWithinTheirFields) {
    const std::string name40(40, 'N'), name300(300, 'Z'), value300(300, 'v');
    struct Big {
        const char* what;
        std::string page;
        std::string expect;
    } cases[] = {
        {"a 40-character name is dropped", "<A " + name40 + "=1 HREF=k>", "<A HREF=k"},
        {"a 300-character name is dropped, the tag stays", "<A " + name300 + "=1 HREF=k>after", "<A HREF=k|T[after]"},
        {"a long value is cut to 255", "<A HREF=" + value300 + " SPAWN=1>", "<A HREF=" + value300.substr(0, 255) + " SPAWN=1"},
        {"a long quoted value is cut to 255", "<A HREF=\"" + value300 + "\" SPAWN=1>",
         "<A HREF=" + value300.substr(0, 255) + " SPAWN=1"},
    };
    for (const Big& c : cases) EXPECT_EQ(tokens(c.page), c.expect) << c.what;

    std::string many = "<A";
    // The values count from 0 to 69, so a kept attribute's value tells its place in the page.
    for (int i = 0; i < 70; ++i) many += " HREF=" + std::to_string(i);
    many += ">x";
    std::vector<char> bytes(many.begin(), many.end());
    uint32_t pos;
    Html_Begin(&pos);
    ASSERT_TRUE(Html_NextToken(bytes.data(), (uint32_t)bytes.size(), &pos, &g_token));
    EXPECT_EQ(g_token.attr_count, HTML_MAX_ATTRS);
    // Slot 63 holding "63" shows that the first 64 are kept in order and the six after them do not
    // overwrite the last slot.
    EXPECT_STREQ(g_token.attrs[63].value, "63");
    // The dropped attributes must still be consumed; otherwise their characters would come out
    // here as text in place of "x".
    ASSERT_TRUE(Html_NextToken(bytes.data(), (uint32_t)bytes.size(), &pos, &g_token));
    EXPECT_STREQ(g_token.text, "x");
}

// A run longer than the token's text field is split over several text tokens, with no character
// lost or repeated at the cut.
TEST(LobbyHtml, LongTextComesInPieces) {
    std::string text(5000, 'q');
    // The two letters mark both sides of the cut: A must end the first piece and B must begin the
    // second.
    text[4094] = 'A';
    text[4095] = 'B';
    std::vector<char> bytes(text.begin(), text.end());
    uint32_t pos;
    Html_Begin(&pos);
    ASSERT_TRUE(Html_NextToken(bytes.data(), (uint32_t)bytes.size(), &pos, &g_token));
    EXPECT_EQ(g_token.text_length, HTML_TEXT_MAX);
    EXPECT_EQ(g_token.text[4094], 'A');
    // The terminator follows the 4095 characters directly, so the field needs one byte more than
    // HTML_TEXT_MAX.
    EXPECT_EQ(g_token.text[4095], 0);
    ASSERT_TRUE(Html_NextToken(bytes.data(), (uint32_t)bytes.size(), &pos, &g_token));
    // 5000 - 4095 leaves 905 characters.
    EXPECT_EQ(g_token.text_length, 5000u - HTML_TEXT_MAX);
    EXPECT_EQ(g_token.text[0], 'B');
    // At the end of the page the call returns false and leaves the position at the page's length.
    EXPECT_FALSE(Html_NextToken(bytes.data(), (uint32_t)bytes.size(), &pos, &g_token));
    EXPECT_EQ(pos, 5000u);

    // Entities count as the one character they stand for.
    std::string amps;
    // 20500 bytes of source become 4100 characters, so the cut comes after 4095 of them and 5 are
    // left for the second piece.
    for (int i = 0; i < 4100; ++i) amps += "&amp;";
    EXPECT_EQ(tokens(amps), "T[" + std::string(4095, '&') + "]|T[&&&&&]");
}

// Walks the tag table and feeds each name back through the tokenizer.
TEST(LobbyHtml, TableHasEveryTagOnce) {
    int rows = 0;
    // A negative code ends the table, so the walk does not depend on HTML_TAG_COUNT and can check
    // it afterwards.
    for (const HtmlTagRow* r = HtmlTags; r->code >= 0; ++r, ++rows) {
        // A row's index must equal its code, because code such as HtmlTags[HTML_IMG] below uses
        // the code as the index.
        EXPECT_EQ(r->code, rows) << r->name;
        const std::string page = std::string("<") + r->name + ">";
        uint32_t pos;
        Html_Begin(&pos);
        ASSERT_TRUE(Html_NextToken(page.data(), (uint32_t)page.size(), &pos, &g_token)) << r->name;
        // Would fail if an earlier row caught this name, for instance through a repeated entry or
        // a match on the beginning of a name.
        EXPECT_EQ(g_token.code, r->code) << r->name;
        EXPECT_EQ(g_token.open, 1);
    }
    EXPECT_EQ(rows, HTML_TAG_COUNT);
    EXPECT_EQ(HtmlTags[HTML_IMG].kind, HTML_KIND_EMPTY);
    EXPECT_EQ(HtmlTags[HTML_TABLE].kind, HTML_KIND_CONTAINER);
}

}  // namespace
