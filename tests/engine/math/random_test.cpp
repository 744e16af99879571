// The two generators from program start.
#include "engine/math/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The step written out with shifts: x = rol(rol(x, 11) + x, 3).
uint32_t next(uint32_t x) {
    uint32_t r = (x << 11) | (x >> 21);
    uint32_t s = r + x;
    return (s << 3) | (s >> 29);
}

// Checks, in a fresh process, the sequences from the generators' starting
// state; exits 0 when they hold, else names the first difference.
[[noreturn]] void check_from_start() {
    const uint32_t first[4] = {0x2AAA98CB, 0xFB879103, 0xC07D86F9, 0x65AAA7E5};
    for (int i = 0; i < 4; i++) {
        uint32_t v = Util_Random();
        if (v != first[i]) {
            std::fprintf(stderr, "Util_Random value %d: %08X\n", i, v);
            std::exit(1);
        }
    }
    // Generator 2 has not moved: it starts its own sequence at the same point.
    uint32_t x = 0x2B0749C1;
    for (int i = 0; i < 1000; i++) {
        x = next(x);
        uint32_t v = Util_Random2();
        if (v != x) {
            std::fprintf(stderr, "Util_Random2 value %d: %08X, want %08X\n", i, v, x);
            std::exit(2);
        }
    }
    // And generator 1 went on from its fourth value, untouched by generator 2.
    x = first[3];
    for (int i = 0; i < 1000; i++) {
        x = next(x);
        uint32_t v = Util_Random();
        if (v != x) {
            std::fprintf(stderr, "Util_Random value %d: %08X, want %08X\n", i + 4, v, x);
            std::exit(3);
        }
    }
    std::exit(0);
}

TEST(UtilRandom, SequencesFromProgramStart) {
    // The generators are never reseeded, so the check runs in a new process
    // in which no other test has drawn a number yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(check_from_start(), testing::ExitedWithCode(0), "");
}

TEST(UtilRandom, EachValueIsTheStepOfThePrevious) {
    uint32_t a = Util_Random(), b = Util_Random2();
    for (int i = 0; i < 100; i++) {
        uint32_t na = Util_Random(), nb = Util_Random2();
        ASSERT_EQ(na, next(a));
        ASSERT_EQ(nb, next(b));
        a = na;
        b = nb;
    }
}

}  // namespace
