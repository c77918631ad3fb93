/*
 * Provides kernel32 and C-runtime string routines over 16-bit WCHAR text, and a printf engine for
 * wide formats. Every formatting entry point wraps the caller's buffer in a Sink and runs Format
 * on a va_copy of the arguments. The Sink stores what fits and counts every character, so each
 * wrapper compares Total() with its limit to choose between success, a cut result and an emptied
 * buffer. Format parses each directive into a Field, reads the matching argument, and passes
 * integers to EmitInteger and texts to EmitText, which both pad through Emit; floating-point
 * values go through snprintf. Case folding touches only ASCII letters.
 */
#include "platform/win_wide.h"
#include "platform/win_codepage.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

WCHAR LowerC(WCHAR c)
{
    // Only A-Z change; every other code unit, including letters outside ASCII, comes back
    // unchanged.
    return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c - u'A' + u'a') : c;
}

WCHAR UpperC(WCHAR c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - u'a' + u'A') : c;
}

size_t Length(const WCHAR* text)
{
    // A null text counts as empty, so lstrlenW and lstrcatW's end lookup need no null check of
    // their own.
    if (text == nullptr) {
        return 0;
    }
    size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

bool IsSpace(WCHAR c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Collects formatted output: keeps what fits in the buffer, counts all.
class Sink {
public:
    // A null buffer forces capacity 0, so the sink only counts; _vscwprintf relies on this to
    // measure.
    Sink(WCHAR* buffer, size_t capacity) : buffer_(buffer), capacity_(buffer == nullptr ? 0 : capacity) {}
    void Put(WCHAR c)
    {
        // total_ keeps growing past capacity, so callers learn the full length. With capacity 3, a
        // fifth Put stores nothing but raises the total to 5.
        if (total_ < capacity_) {
            buffer_[total_] = c;
        }
        ++total_;
    }
    void Repeat(WCHAR c, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            Put(c);
        }
    }
    size_t Total() const { return total_; }

private:
    WCHAR* buffer_;
    size_t capacity_;
    size_t total_ = 0;
};

// One parsed directive. A precision of -1 means none was given, and a width of 0 means no padding.
struct Field {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    enum Size { kDefault, kChar, kShort, kLong32, kLong64, kPointer, kLongDouble, kWide } size = kDefault;
    bool hasSize = false;
};

// Pads `body` (already including sign/prefix handling) to the width.
void Emit(Sink& sink, const Field& field, const std::basic_string<WCHAR>& prefix, const std::basic_string<WCHAR>& digits,
          bool allowZeroPad)
{
    // Width 6 with prefix "-" and digits "42" gives a pad of 3: "   -42" by default, "-00042" with
    // the zero flag, "-42   " with the left flag. The left flag wins over the zero flag.
    const size_t len = prefix.size() + digits.size();
    const size_t width = field.width > 0 ? static_cast<size_t>(field.width) : 0;
    const size_t pad = width > len ? width - len : 0;
    if (field.left) {
        for (WCHAR c : prefix) sink.Put(c);
        for (WCHAR c : digits) sink.Put(c);
        sink.Repeat(u' ', pad);
    } else if (field.zero && allowZeroPad) {
        for (WCHAR c : prefix) sink.Put(c);
        sink.Repeat(u'0', pad);
        for (WCHAR c : digits) sink.Put(c);
    } else {
        sink.Repeat(u' ', pad);
        for (WCHAR c : prefix) sink.Put(c);
        for (WCHAR c : digits) sink.Put(c);
    }
}

std::basic_string<WCHAR> Digits(unsigned long long value, unsigned base, bool upper)
{
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::basic_string<WCHAR> out;
    // The do-while emits "0" for a value of zero; inserting at the front puts the most significant
    // digit first.
    do {
        out.insert(out.begin(), static_cast<WCHAR>(set[value % base]));
        value /= base;
    } while (value != 0);
    return out;
}

void EmitInteger(Sink& sink, const Field& field, WCHAR conversion, unsigned long long magnitude, bool negative)
{
    unsigned base = 10;
    bool upper = false;
    switch (conversion) {
    case u'o': base = 8; break;
    case u'x': base = 16; break;
    case u'X': base = 16; upper = true; break;
    default: break;
    }
    std::basic_string<WCHAR> digits;
    // As in C, "%.0d" of 0 prints no digits, only padding.
    if (!(field.precision == 0 && magnitude == 0)) {
        digits = Digits(magnitude, base, upper);
    }
    // Precision pads digits with leading zeros: "%.5x" of 0x1f gives "0001f".
    if (field.precision > 0 && digits.size() < static_cast<size_t>(field.precision)) {
        digits.insert(0, static_cast<size_t>(field.precision) - digits.size(), u'0');
    }
    std::basic_string<WCHAR> prefix;
    if (conversion == u'd' || conversion == u'i') {
        if (negative) {
            prefix = u"-";
        } else if (field.plus) {
            prefix = u"+";
        } else if (field.space) {
            prefix = u" ";
        }
    } else if (field.alternate && magnitude != 0) {
        if (base == 16) {
            prefix = upper ? u"0X" : u"0x";
        } else if (base == 8 && (digits.empty() || digits[0] != u'0')) {
            prefix = u"0";
        }
    }
    // The zero flag is ignored once a precision is given.
    Emit(sink, field, prefix, digits, field.precision < 0);
}

void EmitText(Sink& sink, const Field& field, const std::basic_string<WCHAR>& text)
{
    std::basic_string<WCHAR> body = text;
    if (field.precision >= 0 && body.size() > static_cast<size_t>(field.precision)) {
        body.resize(static_cast<size_t>(field.precision));
    }
    // Text is never zero-padded, whatever the flags.
    Emit(sink, field, {}, body, false);
}

std::basic_string<WCHAR> WidenBytes(const char* text, size_t n)
{
    std::basic_string<WCHAR> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // Each byte widened as a signed 8-bit value would be by the
        // application's own conversions; ASCII maps unchanged.
        out.push_back(static_cast<WCHAR>(static_cast<unsigned char>(text[i])));
    }
    return out;
}

// Length of a %s argument: up to its terminator or the precision.
template <typename Char>
size_t FieldLength(const Char* text, const Field& field)
{
    size_t n = 0;
    // The scan stops at the precision even when no terminator comes first.
    while (text[n] != 0 && (field.precision < 0 || n < static_cast<size_t>(field.precision))) {
        ++n;
    }
    return n;
}

// Formats into the sink; false on a format the layer refuses (%n, unknown
// conversions, a truncated conversion).
bool Format(Sink& sink, const WCHAR* format, va_list args)
{
    if (format == nullptr) {
        return false;
    }
    // Plain characters and "%%" go to the sink unchanged; each directive is parsed from its flags
    // onward.
    for (const WCHAR* p = format; *p != 0; ++p) {
        if (*p != u'%') {
            sink.Put(*p);
            continue;
        }
        ++p;
        if (*p == u'%') {
            sink.Put(u'%');
            continue;
        }
        Field field;
        for (;; ++p) {
            if (*p == u'-') field.left = true;
            else if (*p == u'+') field.plus = true;
            else if (*p == u' ') field.space = true;
            else if (*p == u'#') field.alternate = true;
            else if (*p == u'0') field.zero = true;
            else break;
        }
        // A negative '*' width means left alignment. INT_MIN cannot be negated, so it becomes
        // INT_MAX.
        if (*p == u'*') {
            int w = va_arg(args, int);
            if (w < 0) {
                field.left = true;
                w = (w == INT_MIN) ? INT_MAX : -w;
            }
            field.width = w;
            ++p;
        } else {
            while (*p >= u'0' && *p <= u'9') {
                // The check keeps the next step within int: at most 100000000 * 10 + 9 =
                // 1000000009.
                if (field.width > 100000000) return false;
                field.width = field.width * 10 + (*p - u'0');
                ++p;
            }
        }
        if (*p == u'.') {
            ++p;
            // A '.' with no digits means a precision of 0.
            field.precision = 0;
            if (*p == u'*') {
                const int prec = va_arg(args, int);
                // A negative '*' precision counts as no precision.
                field.precision = prec < 0 ? -1 : prec;
                ++p;
            } else {
                while (*p >= u'0' && *p <= u'9') {
                    if (field.precision > 100000000) return false;
                    field.precision = field.precision * 10 + (*p - u'0');
                    ++p;
                }
            }
        }
        // Size prefixes with the LLP64 meaning: l is 32-bit.
        if (p[0] == u'h' && p[1] == u'h') {
            // The two-character forms hh and ll are tested before h and l so they are not read as
            // single letters.
            field.size = Field::kChar; field.hasSize = true; p += 2;
        } else if (*p == u'h') {
            field.size = Field::kShort; field.hasSize = true; ++p;
        } else if (p[0] == u'l' && p[1] == u'l') {
            field.size = Field::kLong64; field.hasSize = true; p += 2;
        } else if (*p == u'l') {
            field.size = Field::kLong32; field.hasSize = true; ++p;
        } else if (*p == u'w') {
            field.size = Field::kWide; field.hasSize = true; ++p;
        } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
            field.size = Field::kLong64; field.hasSize = true; p += 3;
        } else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') {
            // I32 selects the plain int reading of the default case.
            field.size = Field::kDefault; field.hasSize = true; p += 3;
        } else if (*p == u'I' || *p == u'z' || *p == u't' || *p == u'j') {
            // I, z, t and j all read a pointer-sized argument.
            field.size = Field::kPointer; field.hasSize = true; ++p;
        } else if (*p == u'L') {
            field.size = Field::kLongDouble; field.hasSize = true; ++p;
        }
        // A '%' at the very end leaves the terminator here; it lands in the default case and is
        // refused, so the loop never steps past the NUL.
        const WCHAR conversion = *p;
        switch (conversion) {
        case u'd':
        case u'i': {
            long long value = 0;
            switch (field.size) {
            // char and short arguments arrive promoted to int and are narrowed back here.
            case Field::kChar: value = static_cast<signed char>(va_arg(args, int)); break;
            case Field::kShort: value = static_cast<short>(va_arg(args, int)); break;
            case Field::kLong64: value = va_arg(args, long long); break;
            case Field::kPointer: value = static_cast<long long>(va_arg(args, INT_PTR)); break;
            default: value = va_arg(args, int); break;
            }
            const bool negative = value < 0;
            // Subtracting from 0ULL avoids overflow for LLONG_MIN, whose magnitude
            // 9223372036854775808 fits only unsigned.
            const unsigned long long magnitude =
                negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
            EmitInteger(sink, field, conversion, magnitude, negative);
            break;
        }
        case u'u':
        case u'o':
        case u'x':
        case u'X': {
            unsigned long long value = 0;
            switch (field.size) {
            case Field::kChar: value = static_cast<unsigned char>(va_arg(args, unsigned)); break;
            case Field::kShort: value = static_cast<unsigned short>(va_arg(args, unsigned)); break;
            case Field::kLong64: value = va_arg(args, unsigned long long); break;
            case Field::kPointer: value = va_arg(args, UINT_PTR); break;
            default: value = va_arg(args, unsigned); break;
            }
            EmitInteger(sink, field, conversion, value, false);
            break;
        }
        case u'p': {
            const void* pointer = va_arg(args, void*);
            Field ptrField = field;
            // Precision 16 forces 16 uppercase hex digits: 0x1a prints as "000000000000001A"; a
            // width pads with spaces.
            ptrField.precision = 16;
            ptrField.zero = false;
            EmitInteger(sink, ptrField, u'X', reinterpret_cast<UINT_PTR>(pointer), false);
            break;
        }
        case u'c':
        case u'C': {
            // Narrow for an h prefix, or for %C without l or w; plain %c, %lc and %wc are wide.
            const bool narrow = field.size == Field::kShort || (conversion == u'C' && field.size != Field::kLong32 &&
                                                               field.size != Field::kWide);
            // The character arrives promoted to int; the narrow form keeps only its low byte.
            const int raw = va_arg(args, int);
            std::basic_string<WCHAR> one(1, narrow ? static_cast<WCHAR>(static_cast<unsigned char>(raw))
                                                   : static_cast<WCHAR>(raw));
            Field charField = field;
            // Precision has no effect on a single character.
            charField.precision = -1;
            EmitText(sink, charField, one);
            break;
        }
        case u's':
        case u'S': {
            const bool narrow = field.size == Field::kShort || (conversion == u'S' && field.size != Field::kLong32 &&
                                                               field.size != Field::kWide);
            if (narrow) {
                const char* text = va_arg(args, const char*);
                // A null pointer prints "(null)", which the precision still cuts: "%.3s" gives
                // "(nu".
                EmitText(sink, field, text == nullptr ? u"(null)" : WidenBytes(text, FieldLength(text, field)));
            } else {
                const WCHAR* text = va_arg(args, const WCHAR*);
                EmitText(sink, field,
                         text == nullptr ? u"(null)" : std::basic_string<WCHAR>(text, FieldLength(text, field)));
            }
            break;
        }
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'a':
        case u'A': {
            // The parsed field is rebuilt as a narrow format so snprintf does the floating-point
            // work; its output is then widened byte by byte.
            std::string narrowFormat = "%";
            if (field.left) narrowFormat += '-';
            if (field.plus) narrowFormat += '+';
            if (field.space) narrowFormat += ' ';
            if (field.alternate) narrowFormat += '#';
            if (field.zero) narrowFormat += '0';
            if (field.width > 0) narrowFormat += std::to_string(field.width);
            if (field.precision >= 0) narrowFormat += "." + std::to_string(field.precision);
            char out[512];
            int n = 0;
            // The L prefix reads a long double; every other size reads a double.
            if (field.size == Field::kLongDouble) {
                narrowFormat += 'L';
                narrowFormat += static_cast<char>(conversion);
                n = std::snprintf(out, sizeof(out), narrowFormat.c_str(), va_arg(args, long double));
            } else {
                narrowFormat += static_cast<char>(conversion);
                n = std::snprintf(out, sizeof(out), narrowFormat.c_str(), va_arg(args, double));
            }
            if (n < 0) {
                return false;
            }
            // snprintf reports the full length; anything beyond the 511 characters that out holds
            // is dropped, so a length of 600 keeps 511.
            const size_t kept = static_cast<size_t>(n) < sizeof(out) ? static_cast<size_t>(n) : sizeof(out) - 1;
            for (size_t i = 0; i < kept; ++i) {
                sink.Put(static_cast<WCHAR>(out[i]));
            }
            break;
        }
        default:
            // %n and unknown conversions are refused, as the Windows runtime does.
            return false;
        }
    }
    return true;
}

// Formats from a copy of the arguments, leaving the caller's list as it was.
bool FormatCopy(Sink& sink, const WCHAR* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const bool ok = Format(sink, format, copy);
    va_end(copy);
    return ok;
}

} // namespace

int lstrlenW(LPCWSTR text)
{
    const size_t n = Length(text);
    // Lengths above INT_MAX are clamped to INT_MAX.
    return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

LPWSTR lstrcpyW(LPWSTR destination, LPCWSTR source)
{
    if (destination == nullptr || source == nullptr) {
        return nullptr;
    }
    size_t i = 0;
    // The do-while copies the terminator as well.
    do {
        destination[i] = source[i];
    } while (source[i++] != 0);
    return destination;
}

LPWSTR lstrcpynW(LPWSTR destination, LPCWSTR source, int maxChars)
{
    // With maxChars 0 or less nothing is written, not even a terminator.
    if (destination == nullptr || maxChars <= 0) {
        return destination;
    }
    int i = 0;
    if (source != nullptr) {
        // A null source yields an empty string. With maxChars 4, "hello" becomes "hel".
        for (; i < maxChars - 1 && source[i] != 0; ++i) {
            destination[i] = source[i];
        }
    }
    destination[i] = 0;
    return destination;
}

LPWSTR lstrcatW(LPWSTR destination, LPCWSTR source)
{
    if (destination == nullptr || source == nullptr) {
        return nullptr;
    }
    // Copying starts at the destination's terminator, which appends the source.
    lstrcpyW(destination + Length(destination), source);
    return destination;
}

int lstrcmpW(LPCWSTR a, LPCWSTR b)
{
    const WCHAR empty = 0;
    // A null text compares as the empty string.
    a = a == nullptr ? &empty : a;
    b = b == nullptr ? &empty : b;
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    // Code units compare as unsigned values, and the result is reduced to -1, 0 or 1.
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b)
{
    const WCHAR empty = 0;
    a = a == nullptr ? &empty : a;
    b = b == nullptr ? &empty : b;
    const int r = _wcsicmp(a, b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int _wcsicmp(const WCHAR* a, const WCHAR* b)
{
    // With SIZE_MAX as the count, comparison is bounded only by the terminator check inside
    // _wcsnicmp.
    return _wcsnicmp(a, b, SIZE_MAX);
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count)
{
    // A count of 0 succeeds before the null check.
    if (count == 0) {
        return 0;
    }
    if (a == nullptr || b == nullptr) {
        errno = EINVAL;
        return INT_MAX;
    }
    for (size_t i = 0; i < count; ++i) {
        const WCHAR ca = LowerC(a[i]);
        const WCHAR cb = LowerC(b[i]);
        // "ab" against "AC" returns 'b' - 'c' = -1; a shared terminator ends the loop with 0.
        if (ca != cb || ca == 0) {
            return static_cast<int>(ca) - static_cast<int>(cb);
        }
    }
    return 0;
}

static errno_t ChangeCase(WCHAR* text, size_t size, WCHAR (*convert)(WCHAR))
{
    if (text == nullptr || size == 0) {
        return EINVAL;
    }
    const size_t n = wcsnlen_s(text, size);
    // No terminator within size: the text is emptied and EINVAL is returned.
    if (n == size) {
        text[0] = 0;
        return EINVAL;
    }
    for (size_t i = 0; i < n; ++i) {
        text[i] = convert(text[i]);
    }
    return 0;
}

errno_t _wcslwr_s(WCHAR* text, size_t size)
{
    return ChangeCase(text, size, LowerC);
}

errno_t _wcsupr_s(WCHAR* text, size_t size)
{
    return ChangeCase(text, size, UpperC);
}

size_t wcsnlen_s(const WCHAR* text, size_t size)
{
    if (text == nullptr) {
        return 0;
    }
    size_t n = 0;
    while (n < size && text[n] != 0) {
        ++n;
    }
    return n;
}

errno_t wcsncpy_s(WCHAR* destination, size_t size, const WCHAR* source, size_t count)
{
    if (destination == nullptr || size == 0) {
        return EINVAL;
    }
    if (source == nullptr) {
        destination[0] = 0;
        return EINVAL;
    }
    // _TRUNCATE removes the count limit, so only the terminator or the buffer size stops the copy.
    const size_t wanted = count == _TRUNCATE ? static_cast<size_t>(-1) : count;
    size_t n = 0;
    while (n < wanted && source[n] != 0) {
        ++n;
    }
    errno_t result = 0;
    // n >= size leaves no room for the terminator. With size 4 and "hello": _TRUNCATE gives "hel"
    // and STRUNCATE, while a count of 5 gives ERANGE and an empty buffer.
    if (n >= size) {
        if (count != _TRUNCATE) {
            destination[0] = 0;
            return ERANGE;
        }
        n = size - 1;
        result = STRUNCATE;
    }
    for (size_t i = 0; i < n; ++i) {
        destination[i] = source[i];
    }
    destination[n] = 0;
    return result;
}

errno_t wcscpy_s(WCHAR* destination, size_t size, const WCHAR* source)
{
    if (destination == nullptr || size == 0) {
        return EINVAL;
    }
    if (source == nullptr) {
        destination[0] = 0;
        return EINVAL;
    }
    const size_t n = Length(source);
    // The terminator needs one slot, so a length equal to size already fails.
    if (n >= size) {
        destination[0] = 0;
        return ERANGE;
    }
    for (size_t i = 0; i <= n; ++i) {
        destination[i] = source[i];
    }
    return 0;
}

errno_t wcsncat_s(WCHAR* destination, size_t size, const WCHAR* source, size_t count)
{
    if (destination == nullptr || size == 0) {
        return EINVAL;
    }
    const size_t used = wcsnlen_s(destination, size);
    // used == size means the destination has no terminator within its buffer.
    if (used == size) {
        destination[0] = 0;
        return EINVAL;
    }
    const errno_t result = wcsncpy_s(destination + used, size - used, source, count);
    // On failure the whole destination is emptied, not just the appended tail.
    if (result != 0 && result != STRUNCATE) {
        destination[0] = 0;
    }
    return result;
}

errno_t wcscat_s(WCHAR* destination, size_t size, const WCHAR* source)
{
    if (destination == nullptr || size == 0) {
        return EINVAL;
    }
    const size_t used = wcsnlen_s(destination, size);
    if (used == size || source == nullptr) {
        destination[0] = 0;
        return EINVAL;
    }
    // Size 8 with "abc" and "defgh": 3 + 5 = 8 leaves no room for the terminator, so ERANGE.
    if (used + Length(source) >= size) {
        destination[0] = 0;
        return ERANGE;
    }
    lstrcpyW(destination + used, source);
    return 0;
}

long _wtol(const WCHAR* text)
{
    if (text == nullptr) {
        return 0;
    }
    while (IsSpace(*text)) {
        ++text;
    }
    bool negative = false;
    if (*text == u'+' || *text == u'-') {
        negative = *text == u'-';
        ++text;
    }
    long long value = 0;
    // Capping at 0x100000000 keeps further digits from overflowing long long, and the value still
    // ends above the int32 range.
    while (*text >= u'0' && *text <= u'9') {
        value = value * 10 + (*text - u'0');
        if (value > 0xFFFFFFFFLL) {
            value = 0x100000000LL; // saturates below
        }
        ++text;
    }
    if (negative) {
        value = -value;
    }
    // "99999999999" yields INT32_MAX and "-99999999999" yields INT32_MIN, whatever the width of
    // long.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<long>(value);
}

int _wtoi(const WCHAR* text)
{
    // _wtol's result is already within the int32 range, so the narrowing keeps the value.
    return static_cast<int>(_wtol(text));
}

int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args)
{
    Sink sink(buffer, count);
    const bool ok = FormatCopy(sink, format, args);
    if (!ok || sink.Total() > static_cast<size_t>(INT_MAX)) {
        return -1;
    }
    // When there is room, the text is terminated and its length returned.
    if (sink.Total() < count) {
        buffer[sink.Total()] = 0;
        return static_cast<int>(sink.Total());
    }
    // An exact fit returns the length without a terminator: count 5 with "hello" gives 5, while
    // "hello!" gives -1 with the first 5 characters written.
    if (sink.Total() == count) {
        return static_cast<int>(sink.Total());
    }
    return -1;
}

int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return n;
}

int _vsnwprintf_s(WCHAR* buffer, size_t sizeInWords, size_t count, const WCHAR* format, va_list args)
{
    if (buffer == nullptr || sizeInWords == 0) {
        errno = EINVAL;
        return -1;
    }
    // One slot is kept for the terminator, and a count smaller than the buffer limits the output
    // further.
    const size_t limit = (count == _TRUNCATE || count >= sizeInWords) ? sizeInWords - 1 : count;
    Sink sink(buffer, limit);
    const bool ok = FormatCopy(sink, format, args);
    if (!ok) {
        buffer[0] = 0;
        errno = EINVAL;
        return -1;
    }
    if (sink.Total() <= limit) {
        buffer[sink.Total()] = 0;
        return static_cast<int>(sink.Total());
    }
    // In cutting mode the text is kept up to limit and terminated: sizeInWords 4, _TRUNCATE and
    // "hello" give "hel" and -1.
    if (count == _TRUNCATE || count < sizeInWords) {
        buffer[limit] = 0;
        return -1;
    }
    // A count at or above the buffer size without _TRUNCATE empties the buffer: sizeInWords 4,
    // count 10 and "hello" set ERANGE.
    buffer[0] = 0;
    errno = ERANGE;
    return -1;
}

int _snwprintf_s(WCHAR* buffer, size_t sizeInWords, size_t count, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = _vsnwprintf_s(buffer, sizeInWords, count, format, args);
    va_end(args);
    return n;
}

int vswprintf_s(WCHAR* buffer, size_t sizeInWords, const WCHAR* format, va_list args)
{
    if (buffer == nullptr || sizeInWords == 0) {
        errno = EINVAL;
        return -1;
    }
    // The capacity excludes one slot so the terminator always fits.
    Sink sink(buffer, sizeInWords - 1);
    const bool ok = FormatCopy(sink, format, args);
    if (!ok || sink.Total() > sizeInWords - 1) {
        buffer[0] = 0;
        // errno tells a result that was too long (ERANGE) from a refused format (EINVAL).
        errno = ok ? ERANGE : EINVAL;
        return -1;
    }
    buffer[sink.Total()] = 0;
    return static_cast<int>(sink.Total());
}

int swprintf_s(WCHAR* buffer, size_t sizeInWords, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vswprintf_s(buffer, sizeInWords, format, args);
    va_end(args);
    return n;
}

int _vscwprintf(const WCHAR* format, va_list args)
{
    // With a null buffer the sink only counts, so no buffer is needed.
    Sink sink(nullptr, 0);
    const bool ok = FormatCopy(sink, format, args);
    if (!ok || sink.Total() > static_cast<size_t>(INT_MAX)) {
        return -1;
    }
    return static_cast<int>(sink.Total());
}

int _scwprintf(const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = _vscwprintf(format, args);
    va_end(args);
    return n;
}

namespace platform::text {

std::string ToUtf8(const WCHAR* text)
{
    // A null text converts to an empty string.
    if (text == nullptr) {
        return {};
    }
    return Utf16ToUtf8(std::u16string_view(text));
}

std::string ToUtf8(const std::basic_string<WCHAR>& text)
{
    return Utf16ToUtf8(text);
}

std::basic_string<WCHAR> FromUtf8(const std::string& text)
{
    return Utf8ToUtf16(text);
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    // Texts of different lengths are unequal without scanning; otherwise only A-Z are folded
    // before comparing.
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) {
            return false;
        }
    }
    return true;
}

std::string UpperAscii(std::string text)
{
    for (char& c : text) {
        // Only a-z change; other bytes, including those above 0x7F, stay as they are.
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

} // namespace platform::text
