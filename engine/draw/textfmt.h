// The game's text formatter: a small printf of its own, with a 16.16
// fixed-point conversion ("%fp") and backslash escapes read from the format
// text ("\n" gives CR LF). Colour codes and tabs pass through.
//
// Conversions: %d, %x and %X (upper-case digits), %p, %c, %s (a width cuts
// or pads to exactly that many characters), %fp, %f and %lf; flags "0" and
// "+", a width and a precision. Each conversion takes one argument; an
// unknown letter is written as text and takes none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// One argument: a 32-bit word (integers, characters, other pointers), a
// floating-point value, or a text for %s.
struct StrArg {
    enum Kind : uint8_t { None, Word, Real, Text } kind = None;
    uint32_t word = 0;
    double real = 0;
    const char* text = nullptr;
};

template <class T>
StrArg str_MakeArg(T v) {
    StrArg a;
    if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        a.kind = StrArg::Text;
        a.text = v;
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        a.kind = StrArg::Text;
    } else if constexpr (std::is_floating_point_v<T>) {
        a.kind = StrArg::Real;
        a.real = (double)v;
    } else if constexpr (std::is_pointer_v<T>) {
        a.kind = StrArg::Word;
        a.word = (uint32_t)(uintptr_t)v;
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "Str_Format takes numbers, texts and pointers");
        a.kind = StrArg::Word;
        a.word = (uint32_t)v;
    }
    return a;
}

// Writes the formatted text and a NUL into destination, never more than
// capacity bytes in all: a longer text is cut. Arguments missing for a
// conversion count as 0 (or an empty text).
void Str_FormatArgs(const char* format, char* destination, size_t capacity, const StrArg* args, size_t count);

template <class... A>
void Str_Format(const char* format, char* destination, size_t capacity, A... args) {
    const StrArg list[] = {str_MakeArg(args)..., StrArg{}};
    Str_FormatArgs(format, destination, capacity, list, sizeof...(A));
}

// The per-conversion state that the number writer uses.
struct StrNumberStyle {
    char pad = ' ';
    char plus = ' ';
    char minus = '-';
    bool negative = false;
};

// Writes value in radix 10 or 16 with at least min_digits digits and pad
// characters (at most 31), the sign in front of the pad; returns the
// characters written to out (which holds 32). Sets style->negative for a
// negative value.
int32_t Str_FormatNumber(int64_t value, int32_t min_digits, int32_t radix, StrNumberStyle* style, char* out);
