// Byte-string helpers: end positions, chaining, and the forward copy.
#include "engine/math/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(StrCopy, ReturnsThePositionsPastBothNuls) {
    const char src[] = "ALPHA";
    std::vector<char> dst(6, 'x');  // exactly the string and its NUL
    const char* src_end = nullptr;
    char* end = Str_Copy(src, dst.data(), &src_end);
    EXPECT_STREQ(dst.data(), "ALPHA");
    EXPECT_EQ(end, dst.data() + 6);
    // Five letters and the NUL make 6, so both end positions count the terminator, unlike a strlen
    // result.
    EXPECT_EQ(src_end, src + 6);

    std::vector<char> one(1, 'x');
    EXPECT_EQ(Str_Copy("", one.data()), one.data() + 1);
    EXPECT_EQ(one[0], '\0');
}

TEST(StrCopy, ChainedCopiesLeaveNulSeparatedLines) {
    // A caller appends lines by starting each at the position the last
    // returned.
    char buf[32];
    // The fill makes untouched bytes recognisable: buf[11] must still be '#' after the last NUL.
    std::memset(buf, '#', sizeof buf);
    char* p = buf;
    for (const char* line : {"ONE", "", "THREE"}) p = Str_Copy(line, p);
    // Each line takes its length plus one: 4 + 1 + 6 = 11. The empty line still adds its NUL.
    EXPECT_EQ(p - buf, 11);
    // The explicit length is needed because a std::string built from the pointer alone would stop
    // at the first NUL.
    EXPECT_EQ(std::string(buf, 11), std::string("ONE\0\0THREE\0", 11));
    EXPECT_EQ(buf[11], '#');
}

TEST(StrCat, AppendsAtTheNulAndReturnsPastTheNewOne) {
    char a[16] = "";
    char b[16];
    char* end_cat = Str_Cat("WING", a);
    char* end_copy = Str_Copy("WING", b);
    EXPECT_STREQ(a, b);  // onto an empty string it is a copy
    EXPECT_EQ(end_cat - a, end_copy - b);

    std::vector<char> dst(10, '#');
    std::memcpy(dst.data(), "RED", 4);
    char* end = Str_Cat(" TWO", dst.data());
    EXPECT_STREQ(dst.data(), "RED TWO");
    // "RED" and " TWO" fill indexes 0 to 6 and the NUL lands on 7, so the end is 8.
    EXPECT_EQ(end, dst.data() + 8);
    EXPECT_EQ(dst[8], '#');
    end = Str_Cat("", dst.data());
    EXPECT_EQ(end, dst.data() + 8);
}

TEST(StrLen, CountsToTheNul) {
    const char* nul = nullptr;
    EXPECT_EQ(Str_Len("", &nul), 0);
    const char* text = "MAYDAY";
    EXPECT_EQ(Str_Len(text, &nul), 6);
    EXPECT_EQ(nul, text + 6);
    const char embedded[] = "AB\0CD";
    EXPECT_EQ(Str_Len(embedded), 2);
}

TEST(UtilCopyBytes, CopiesExactlyTheCount) {
    const unsigned char src[4] = {1, 2, 3, 4};
    struct Case {
        int count;
        std::vector<unsigned char> want;
    } cases[] = {
        {0, {9, 9, 9, 9}},
        {-3, {9, 9, 9, 9}},
        {1, {1, 9, 9, 9}},
        {4, {1, 2, 3, 4}},
    };
    // Zero and negative counts must both leave the four 9s alone; a count of -3 must not turn into
    // a huge unsigned one.
    for (const Case& c : cases) {
        std::vector<unsigned char> dst(4, 9);
        const unsigned char* s = src;
        unsigned char* d = dst.data();
        Util_CopyBytes(s, d, c.count);
        EXPECT_EQ(dst, c.want) << c.count;
        EXPECT_EQ(s, src);  // the caller's pointers stay as they were
        EXPECT_EQ(d, dst.data());
    }
}

TEST(UtilCopyBytes, ForwardOverlapRepeatsTheLeadingBytes) {
    unsigned char area[10] = {'A', 'B', 'C', 0, 0, 0, 0, 0, 0, 0};
    // From area[6] on, the source bytes are ones this same call wrote: area[6] takes the 'A' just
    // put in area[3]. A memmove would give "ABCABC" and four zeros instead.
    Util_CopyBytes(area, area + 3, 7);
    EXPECT_EQ(std::string((char*)area, 10), "ABCABCABCA");

    unsigned char down[6] = {'x', 'a', 'b', 'c', 'd', 'e'};  // destination below: a plain shift
    // Only indexes 0 to 4 are written, so the old 'e' at index 5 remains and appears twice.
    Util_CopyBytes(down + 1, down, 5);
    EXPECT_EQ(std::string((char*)down, 6), "abcdee");
}

}  // namespace
