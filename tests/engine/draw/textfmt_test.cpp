// The text formatter, as a table of formats, arguments and results.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/draw/textfmt.h"

namespace {

// Runs formats through Str_Format and compares the results with the wanted text. The helper fills
// its buffer with Z first, so a correct string depends on the terminator that Str_Format writes.
// The last test calls Str_Format directly with small sizes and watches the bytes around the end.
template <class... A>
std::string fmt(const char* format, A... args) {
    char out[128];
    std::memset(out, 'Z', sizeof out);
    Str_Format(format, out, sizeof out, args...);
    return out;
}

TEST(StrFormat, Conversions) {
    // The width covers the digits and not the sign: -42 in %5d is a minus, three spaces and 42.
    // Hexadecimal is signed too, so -1 stays "-1". The fp forms read 16.16 fixed point: -98304 /
    // 65536 = -1.5.
    struct Row {
        std::string got, want;
    } rows[] = {
        {fmt("%d", 0), "0"},
        {fmt("%3d", 7), "  7"},
        {fmt("%03d", 7), "007"},
        {fmt("%5d", -42), "-   42"},
        {fmt("%05d", -42), "-00042"},
        {fmt("%+d", 7), "+7"},
        {fmt("%d", INT32_MIN), "-2147483648"},
        {fmt("%d", 4294967295u), "-1"},
        {fmt("%x", -1), "-1"},
        {fmt("%x %X", 0xBEEF, 0xBEEF), "BEEF BEEF"},
        {fmt("%p", 4660), "000001234"},
        {fmt("%4p", 255), "000FF"},
        {fmt("%c%c", 'h', 0x169), "hi"},
        {fmt("%s|", "abc"), "abc|"},
        {fmt("%3s|", "abcdef"), "abc|"},
        {fmt("%3s|", "a"), "a  |"},
        {fmt("%s|", ""), "|"},
        {fmt("%fp", -98304), "-1.50"},
        {fmt("%2.3fp", 147456), " 2.250"},
        {fmt("%fp", -32768), "-0.50"},
        {fmt("%.4fp", 65536 + 1), "1.0000"},
        {fmt("%.9fp", 98304), "1.5000"},  // the precision stops at 4
        {fmt("%f", 3.14159), "3.14"},
        {fmt("%.1f", -0.25), "-0.2"},
        {fmt("%f", 0.99), "0.99"},
        {fmt("%f", 1.9999), "2.00"},
        {fmt("%lf", -0.5), "-0.50"},
        {fmt("%f", 1.5f), "1.50"},
        {fmt("%ld", 12), "12"},
        {fmt("%40d", 5), std::string(30, ' ') + "5"},  // the number field holds 31
        {fmt("%040d", -5), "-" + std::string(30, '0') + "5"},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want);
}

TEST(StrFormat, TextEscapesAndOddConversions) {
    // The doubled backslashes reach the formatter as single ones, so it resolves the escapes
    // itself, and \n becomes CR LF.
    struct Row {
        std::string got, want;
    } rows[] = {
        {fmt("a\\nb"), "a\r\nb"},
        {fmt("\\t\\r\\\\"), "\t\r\\"},
        {fmt("a\\qb"), "ab"},
        {fmt("ab\\"), "ab"},
        {fmt("100%%"), "100%"},
        {fmt("%5q", 1), "q"},        // unknown letter: written, nothing taken
        {fmt("%-5d", 9), "-5d"},     // no minus flag: text
        {fmt("%q%d", 9), "q9"},
        {fmt("end%"), "end"},
        {fmt("end%05"), "end"},
        {fmt("~3%d\t~0", 4), "~34\t~0"},
        {fmt("%d %d %s|", 1), "1 0 |"},  // missing arguments
        {fmt("%s", (const char*)nullptr), ""},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want);
}

TEST(StrFormat, TheDestinationIsNeverOverrun) {
    char out[6];
    std::memset(out, 'Z', sizeof out);
    // A size of 5 leaves room for 4 characters and the terminator; the sixth byte of the array
    // lies outside it and must stay Z.
    Str_Format("%s and %d", out, 5, "abcdef", 12345);
    EXPECT_STREQ(out, "abcd");
    EXPECT_EQ(out[5], 'Z');
    Str_Format("%99999999999d", out, sizeof out, 1);
    EXPECT_EQ(std::strlen(out), 5u);
    Str_Format("x", out, 1);
    EXPECT_STREQ(out, "");
    out[0] = 'Q';
    // With size 0 there is no room even for a terminator, so nothing may be written.
    Str_Format("x", out, 0);
    EXPECT_EQ(out[0], 'Q');
    Str_Format("%f", out, sizeof out, 1e300);
    EXPECT_EQ(std::strlen(out), 5u);
}

}  // namespace
