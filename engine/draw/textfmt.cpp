// The text formatter.
#include "engine/draw/textfmt.h"

#include <bit>
#include <cmath>

namespace {

// Turns a format text and a list of StrArg values into a bounded, NUL-terminated text.
// Str_FormatArgs walks the format once: plain characters go straight to Output, while a conversion
// gathers its flags in a fresh StrNumberStyle and takes its argument through one of the arg_
// helpers, which share the index next. Numbers are built by Str_FormatNumber in a 32-byte scratch
// field and copied from there. Once Output is full its writes are dropped, but the format is still
// read to its end.
constexpr char kDigits[] = "0123456789ABCDEF";
// The number work field: digits, pad characters and the sign.
constexpr int32_t kNumberField = 32;
// A width or precision stops growing here; a number's is cut to the field.
constexpr int32_t kMaxWidth = 4096;

// used never passes room, so the closing NUL has a place even after text was dropped. With a
// capacity of 1, room is 0 and only the NUL is written.
struct Output {
    char* out;
    size_t used, room;  // room: bytes that may hold text (the NUL's byte kept apart)
    void put(char c) {
        if (used < room) out[used++] = c;
    }
    void put(const char* s, int32_t n) {
        for (int32_t i = 0; i < n; i++) put(s[i]);
    }
};

uint32_t arg_Word(const StrArg* args, size_t count, size_t& next) {
    if (next >= count) return 0;
    const StrArg& a = args[next++];
    if (a.kind == StrArg::Real) return (uint32_t)(int32_t)a.real;
    if (a.kind == StrArg::Text) return (uint32_t)(uintptr_t)a.text;
    return a.word;
}

double arg_Real(const StrArg* args, size_t count, size_t& next) {
    if (next >= count) return 0;
    const StrArg& a = args[next++];
    if (a.kind == StrArg::Real) return a.real;
    // A word given for %f holds the bits of a 32-bit float.
    return (double)std::bit_cast<float>(a.word);
}

// An argument of another kind is used up but gives null, so a word is never followed as an
// address.
const char* arg_Text(const StrArg* args, size_t count, size_t& next) {
    if (next >= count) return nullptr;
    const StrArg& a = args[next++];
    return a.kind == StrArg::Text ? a.text : nullptr;
}

uint64_t pow10(int32_t n) {
    uint64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

}  // namespace

// Digits come out lowest first, then the pad, then the sign, and the last loop reverses them. The
// sign is not counted in min_digits: -42 with min_digits 5 and a '0' pad gives -00042, six
// characters. A caller may set style->negative beforehand to keep the minus of a number whose
// whole part is 0.
int32_t Str_FormatNumber(int64_t value, int32_t min_digits, int32_t radix, StrNumberStyle* style, char* out) {
    uint64_t magnitude = (uint64_t)value;
    if (value < 0) {
        // Negated as unsigned, because the lowest int64_t has no positive counterpart.
        magnitude = 0 - magnitude;
        style->negative = true;
    }
    if (min_digits > kNumberField - 1) min_digits = kNumberField - 1;
    char field[kNumberField];
    int32_t n = 0;
    do {
        field[n++] = kDigits[magnitude % (uint64_t)radix];
        magnitude /= (uint64_t)radix;
    } while (magnitude && n < kNumberField - 1);
    while (n < min_digits) field[n++] = style->pad;
    const char sign = style->negative ? style->minus : style->plus;
    // A space here means no sign at all, so it takes no place in the result.
    if (sign != ' ') field[n++] = sign;
    for (int32_t i = 0; i < n; i++) out[i] = field[n - 1 - i];
    return n;
}

void Str_FormatArgs(const char* format, char* destination, size_t capacity, const StrArg* args, size_t count) {
    if (!destination || capacity == 0) return;
    Output o = {destination, 0, capacity - 1};
    size_t next = 0;
    const char* f = format ? format : "";
    char number[kNumberField];
    for (;;) {
        const char c = *f++;
        if (c == 0) break;
        if (c == '\\') {
            const char e = *f;
            // A backslash at the very end stops here, before f can step past the NUL.
            if (e == 0) break;
            f++;
            if (e == 'n') {
                o.put(13);
                o.put(10);
            } else if (e == 't') {
                o.put(9);
            } else if (e == 'r') {
                o.put(13);
            } else if (e == '\\') {
                o.put('\\');
            }
            continue;
        }
        if (c != '%') {
            o.put(c);
            continue;
        }
        // A conversion: flags, width and precision in any order, then its letter.
        int32_t width = 0, precision = 0;
        bool precision_seen = false, long_flag = false;
        StrNumberStyle style;
        bool done = false, ended = false;
        while (!done) {
            const char k = *f;
            if (k == 0) {
                ended = true;
                break;
            }
            f++;
            if (k >= '0' && k <= '9') {
                if (precision_seen) {
                    if (precision < kMaxWidth) precision = precision * 10 + (k - '0');
                } else {
                    // Only a zero ahead of the other width digits is the flag: %05d pads with
                    // zeros, while the zero in %10d just makes the width 10.
                    if (k == '0' && width == 0) style.pad = '0';
                    // The limit is tested before the multiplication, so width ends at 40959 at
                    // most and cannot overflow.
                    if (width < kMaxWidth) width = width * 10 + (k - '0');
                }
            } else if (k == '+') {
                style.plus = '+';
            } else if (k == '.') {
                precision_seen = true;
            } else if (k == 'l') {
                long_flag = true;
            } else if (k == 'd' || k == 'x' || k == 'X') {
                const int32_t v = (int32_t)arg_Word(args, count, next);
                o.put(number, Str_FormatNumber(v, width ? width : 1, k == 'd' ? 10 : 16, &style, number));
                done = true;
            } else if (k == 'p') {
                const int32_t v = (int32_t)arg_Word(args, count, next);
                // With both sign characters set to '0' the sign place becomes one more zero: the
                // word 0x1234 prints as 000001234, nine characters at the default width.
                style.pad = style.plus = style.minus = '0';
                o.put(number, Str_FormatNumber(v, width ? width : 8, 16, &style, number));
                done = true;
            } else if (k == 'c') {
                o.put((char)arg_Word(args, count, next));
                done = true;
            } else if (k == 's') {
                const char* s = arg_Text(args, count, next);
                if (!s) s = "";
                if (width == 0) {
                    while (*s) o.put(*s++);
                } else {
                    // s stays on its NUL once it gets there, so the padding reads nothing beyond
                    // the text.
                    for (int32_t i = 0; i < width; i++) o.put(*s ? *s++ : ' ');
                }
                done = true;
            } else if (k == 'f' && *f == 'p') {
                f++;
                const int32_t v = (int32_t)arg_Word(args, count, next);
                // Set here because v / 65536 is 0 for values between -1 and 0, and -0.5 would lose
                // its minus.
                if (v < 0) style.negative = true;
                const int32_t p = !precision_seen ? 2 : precision > 4 ? 4 : precision;
                o.put(number, Str_FormatNumber(v / 65536, width ? width : 1, 10, &style, number));
                o.put('.');
                // The low 16 bits scaled to p decimals and cut, not rounded: 1.75 is 0x1C000, and
                // 0xC000 * 100 >> 16 is 75.
                const uint64_t fraction = ((uint64_t)(v < 0 ? 0u - (uint32_t)v : (uint32_t)v) & 0xFFFF) * pow10(p) >> 16;
                StrNumberStyle digits;
                // Leading zeros of the fraction must show: 1.0625 has the fraction 6 at two
                // decimals and prints as 1.06.
                digits.pad = '0';
                o.put(number, Str_FormatNumber((int64_t)fraction, p, 10, &digits, number));
                done = true;
            } else if (k == 'f') {
                (void)long_flag;  // a float and a double are both taken as given
                double v = arg_Real(args, count, next);
                if (v < 0) style.negative = true;
                const int32_t p = !precision_seen ? 2 : precision > 9 ? 9 : precision;
                const uint64_t scale = pow10(p);
                // Rounded to a sixteenth of the last digit, then cut; kept
                // below 2^62 so that it stays a number.
                double scaled = std::fabs(v) * 16.0 * (double)scale;
                // The negated test also catches NaN, which prints as zero; infinity takes the
                // limit.
                if (!(scaled < 4.0e18)) scaled = std::isnan(scaled) ? 0 : 4.0e18;
                // With two decimals, 0.29 is stored slightly low, but times 1600 it rounds to 464,
                // and 464 / 16 is 29. A true 0.298 gives 477 and is still cut to 29.
                const uint64_t d = (uint64_t)std::nearbyint(scaled) / 16;
                o.put(number, Str_FormatNumber((int64_t)(d / scale), width ? width : 1, 10, &style, number));
                o.put('.');
                StrNumberStyle digits;
                digits.pad = '0';
                o.put(number, Str_FormatNumber((int64_t)(d % scale), p, 10, &digits, number));
                done = true;
            } else {
                // Not a conversion: the character is text, and nothing is taken.
                o.put(k);
                // Flags and digits read so far are dropped: %% writes one %, and %-5d writes the
                // minus, then 5d as plain text.
                done = true;
            }
        }
        if (ended) break;
    }
    destination[o.used] = 0;
}
